// The event log (gauge, area and event named; repeats collapsed; a filter by
// gauge; a pause) and the editor of the workbench's event table.
import { $, areaName, element, hex, send, showError, state } from './common.js';

const kLogEntries = 500;  // a gauge may send an event every frame
const log = { paused: false, held: [] };

function clock(time) {
  return new Date(time).toLocaleTimeString([], { hour12: false }) + '.' + String(time % 1000).padStart(3, '0');
}

// What the workbench did with the event: the change its table made, or why
// there was none.
function showEffect(span, area, effect) {
  const name = effect && (state.variables.find((v) => v.token === effect.token)?.name || `token ${effect.token}`);
  span.classList.toggle('none', !effect);
  span.textContent = effect ? `${name} ${effect.from} → ${effect.to}`
    : area === null ? 'only logged (sent as it draws)' : 'only logged (not in the event table)';
}

function entryKey(gauge, area, e) {
  return `${gauge}|${area}|${e.event}|${e.parameter}`;
}

function addEntry({ gauge, area, event: e, effect, time }) {
  const list = $('log');
  const key = entryKey(gauge, area, e);
  const top = list.firstElementChild;
  if (top?.dataset.key === key) {
    const count = Number(top.dataset.count) + 1;
    top.dataset.count = String(count);
    top.querySelector('.when').textContent = clock(time);
    top.querySelector('.count').textContent = `×${count}`;
    showEffect(top.querySelector('.effect'), area, effect);
    return;
  }
  const event = hex(e.event);
  const where = area === null ? 'as it draws' : areaName(gauge, area);
  const known = state.eventTable.events.find((t) => t.event === event);
  const what = `${event} (${e.event})${known?.name ? ' ' + known.name : ''}${e.parameter ? `, parameter ${e.parameter}` : ''}`;
  const item = element('li', { dataset: { event, gauge, key, count: '1' } }, [
    element('span', { class: 'when', textContent: clock(time) }),
    `${gauge} · ${where} · ${what}`,
    element('span', { class: 'count' }),
    ' ',
    element('span', { class: 'effect' }),
  ]);
  showEffect(item.querySelector('.effect'), area, effect);
  item.classList.toggle('hidden', !!$('log-filter').value && $('log-filter').value !== gauge);
  list.prepend(item);
  while (list.children.length > kLogEntries) list.lastElementChild.remove();
}

export function logEvents({ gauge, area, events, effects = [], time }) {
  for (const e of events) {
    const entry = { gauge, area, event: e, effect: effects.find((f) => f.event === hex(e.event)), time };
    if (log.paused) log.held.push(entry);
    else addEntry(entry);
  }
  if (log.held.length > kLogEntries) log.held.splice(0, log.held.length - kLogEntries);
  if (log.paused) $('log-pause').parentElement.title = `${log.held.length} waiting`;
}

export function fillLogFilter(names) {
  const select = $('log-filter');
  const chosen = select.value;
  select.replaceChildren(element('option', { value: '', textContent: 'all gauges' }),
    ...names.map((n) => element('option', { value: n, textContent: n })));
  select.value = names.includes(chosen) ? chosen : '';
}

// ---------------------------------------------------------- the event table

const kFields = [
  { key: 'event', wide: false }, { key: 'name', wide: true }, { key: 'token' },
  { key: 'step' }, { key: 'min' }, { key: 'max' },
];

function row(entry) {
  const cells = kFields.map(({ key, wide }) => element('td', {}, [
    element('input', { type: 'text', defaultValue: entry[key] ?? '', class: wide ? 'wide' : '', dataset: { field: key } })]));
  const wrap = element('input', { type: 'checkbox', checked: !!entry.wrap, dataset: { field: 'wrap' } });
  const remove = element('button', { class: 'small', textContent: 'remove' });
  const tr = element('tr', {}, [...cells, element('td', {}, [wrap]), element('td', {}, [remove])]);
  remove.addEventListener('click', () => tr.remove());
  return tr;
}

export function showEventTable(table, file) {
  state.eventTable = table;
  $('event-rows').replaceChildren(...table.events.map(row));
  $('event-file').textContent = file
    ? `Kept in ${file}: the server writes each change there.`
    : 'Changes hold until the server stops; start it with --events FILE to keep them.';
}

function readRows() {
  return [...$('event-rows').children].map((tr) => {
    const entry = {};
    for (const input of tr.querySelectorAll('input')) entry[input.dataset.field] = input.type === 'checkbox' ? input.checked : input.value.trim();
    return entry;
  });
}

export function wireEvents() {
  $('log-pause').addEventListener('change', () => {
    log.paused = $('log-pause').checked;
    if (log.paused) return;
    for (const entry of log.held.splice(0)) addEntry(entry);
    $('log-pause').parentElement.title = '';
  });
  $('log-filter').addEventListener('change', () => {
    const only = $('log-filter').value;
    for (const li of $('log').children) li.classList.toggle('hidden', !!only && li.dataset.gauge !== only);
  });
  $('clear-log').addEventListener('click', () => $('log').replaceChildren());
  $('edit-events').addEventListener('click', () => {
    showEventTable(state.eventTable, state.eventsFile);
    showError('', 'eventTable');
    $('event-dialog').showModal();
  });
  $('event-add').addEventListener('click', () => $('event-rows').append(row({ step: 1, min: 0, max: 360, wrap: false })));
  $('event-apply').addEventListener('click', () => {
    showError('', 'eventTable');
    send({ type: 'eventTable', field: 'eventTable', eventTable: { areas: state.eventTable.areas, events: readRows() } });
  });
  $('event-close').addEventListener('click', () => $('event-dialog').close());
}
