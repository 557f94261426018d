// The workbench page: the gauges as the bench draws them, the focused one
// with its variables, click areas and events beside it, flights and tools,
// over one WebSocket to the workbench server.
import {
  $, areaAt, areaName, areasOf, clearErrors, cursorOf, element, formatValue, send, showError, state,
} from './common.js';
import { fillLogFilter, logEvents, showEventTable, wireEvents } from './events.js';
import { buildAreas, setZoom, showHoveredArea, wireStage } from './stage.js';

const kStepSeconds = 0.5;
const kUrlDelayMs = 300;
// The panel takes at most this share of its column's height (the log the rest).
const kPanelShareOfColumn = 0.62;
// Labels stay legible when the sheet is shown small.
const kMinLabelPx = 9;
const kMaxLabelPx = 13;

function faultText(fault) {
  return `fault in ${fault.callback}${fault.address ? ' at ' + fault.address : ''}: ${fault.message}`;
}

// ------------------------------------------------------------ the panel

// The gauge pixel under a point of a panel canvas (shown scaled to its cell).
function canvasPixel(canvas, event) {
  const r = canvas.getBoundingClientRect();
  return { x: Math.floor(((event.clientX - r.left) * canvas.width) / r.width), y: Math.floor(((event.clientY - r.top) * canvas.height) / r.height) };
}

function addGauge(summary) {
  const name = summary.name;
  const canvas = element('canvas', { dataset: { gauge: name, frames: '0' } });
  const label = element('div', { class: 'name', textContent: name });
  const fault = element('div', { class: 'fault', hidden: true });
  const problem = element('div', { class: 'problem', hidden: true });
  const note = element('div', { class: 'note', hidden: true });
  const notes = element('div', { class: 'notes-on-card' }, [fault, problem, note]);
  const card = element('div', { class: 'card', title: `${name}: ${summary.module}`, dataset: { card: name } }, [canvas, label, notes]);
  // As in the simulator: a click on an area acts; anywhere else focuses.
  canvas.addEventListener('click', (event) => {
    const { x, y } = canvasPixel(canvas, event);
    const area = areaAt(name, x, y);
    if (area) return send({ type: 'click', gauge: name, area: area.index });
    setFocus(name);
  });
  card.addEventListener('click', (event) => { if (event.target !== canvas) setFocus(name); });
  const hoverBox = element('div', { class: 'hover-box', hidden: true });
  card.append(hoverBox);
  canvas.addEventListener('mousemove', (event) => {
    const { x, y } = canvasPixel(canvas, event);
    const area = areaAt(name, x, y);
    canvas.style.cursor = area ? cursorOf(area.cursor).css : '';
    label.replaceChildren(name, ...(area ? [' · ', element('span', { class: 'hover', textContent: `${areaName(name, area.index)} (${cursorOf(area.cursor).name})` })] : []));
    card.classList.toggle('hovering', !!area);
    outlineArea(canvas, hoverBox, area);
    if (name === state.focus) showHoveredArea(name, area);
  });
  canvas.addEventListener('mouseleave', () => {
    label.textContent = name;
    card.classList.remove('hovering');
    outlineArea(canvas, hoverBox, null);
  });
  $('sheet').append(card);
  state.gauges.set(name, { summary, card, canvas, label, faultBox: fault, problemBox: problem, noteBox: note, frame: null, blank: false });
  showFault(name, summary.fault);
}

// The cards where the bench's panel sheet puts the gauges (the server asks
// the bench for that layout), the whole sheet scaled to fit the panel's
// column: its width, and a share of its height that leaves the log room.
function placeCards() {
  const layout = state.panel;
  const panel = $('panel');
  panel.classList.toggle('flow', !layout);
  const sheet = $('sheet');
  if (!layout) {
    sheet.removeAttribute('style');
    for (const g of state.gauges.values()) placeCard(g, null, 1);
    return;
  }
  const column = panel.parentElement.getBoundingClientRect();
  const scale = Math.min(1, column.width / layout.width, roomForPanel(panel, column.height) / layout.height);
  Object.assign(sheet.style, { width: `${layout.width * scale}px`, height: `${layout.height * scale}px` });
  sheet.dataset.scale = String(scale);
  const labelPx = Math.min(kMaxLabelPx, Math.max(kMinLabelPx, layout.labelHeight * scale * 0.9));
  for (const slot of layout.gauges) {
    const g = state.gauges.get(slot.name);
    if (g) placeCard(g, slot, scale, labelPx);
  }
}

// Beside the log, a share of the column; above boxes of fixed height, what they leave.
function roomForPanel(panel, columnHeight) {
  const others = [...panel.parentElement.children].filter((e) => e !== panel);
  if (others.some((e) => e.classList.contains('log-box'))) return columnHeight * kPanelShareOfColumn;
  const gap = parseFloat(getComputedStyle(panel.parentElement).rowGap) || 0;
  return others.reduce((room, e) => room - e.getBoundingClientRect().height - gap, columnHeight);
}

// A wide screen has room for a larger panel with the focused gauge's click
// areas and frame facts under it, and for the log under the variables.
const wideScreen = window.matchMedia('(min-width: 1600px)');
function arrangeColumns() {
  const left = document.querySelector('.left');
  const side = document.querySelector('.side');
  const [log, areas, facts] = ['.log-box', '.areas-box', '.facts'].map((s) => document.querySelector(s));
  if (wideScreen.matches) {
    left.append(areas, facts);
    side.append(log);
  } else {
    left.append(log);
    side.append(areas, facts);
  }
  placeCards();
}

function placeCard(g, slot, scale, labelPx) {
  const { card, canvas, label } = g;
  if (!slot) {
    for (const e of [card, canvas, label]) e.removeAttribute('style');
    return;
  }
  const px = (v) => `${v * scale}px`;
  const pictureTop = slot.picture.y - slot.y;
  Object.assign(card.style, { left: px(slot.x), top: px(slot.y), width: px(slot.width), height: px(pictureTop + slot.picture.height) });
  Object.assign(canvas.style, { left: px(slot.picture.x - slot.x), top: px(pictureTop), width: px(slot.picture.width), height: px(slot.picture.height) });
  // The label's foot on the picture's head, as the sheet draws it.
  Object.assign(label.style, { bottom: `calc(100% - ${px(pictureTop)} + 1px)`, width: px(slot.width), fontSize: `${labelPx}px` });
}

// The area under the pointer, outlined on the panel's scaled canvas.
function outlineArea(canvas, box, area) {
  box.hidden = !area;
  if (!area) return;
  const scale = canvas.clientWidth / canvas.width;
  const [x, y, w, h] = area.box;
  Object.assign(box.style, {
    left: `${canvas.offsetLeft + x * scale}px`, top: `${canvas.offsetTop + y * scale}px`, width: `${w * scale}px`, height: `${h * scale}px`,
  });
}

function showFault(name, fault) {
  const g = state.gauges.get(name);
  if (!g) return;
  g.summary.fault = fault;
  g.card.classList.toggle('faulted', !!fault);
  g.faultBox.hidden = !fault;
  g.faultBox.textContent = fault ? faultText(fault) : '';
  g.faultBox.title = g.faultBox.textContent;
  g.card.dataset.fault = fault ? faultText(fault) : '';
  if (name === state.focus) showFocusNotes();
}

// What the bench could not draw, from loading and from the last frame.
function problemsOf(g) {
  return [...new Set([...(g.summary.info?.problems ?? []), ...(g.frame?.problems ?? [])])];
}

// Each frame asks for these; the page is laid out again only when they change.
function showCardNotes(g) {
  const problems = problemsOf(g);
  const key = `${g.blank}|${problems.join('\n')}`;
  if (g.notesKey === key) return;
  g.notesKey = key;
  g.problemBox.hidden = !problems.length;
  g.problemBox.textContent = problems.length ? `cannot draw: ${problems.join('; ')}` : '';
  g.problemBox.title = g.problemBox.textContent;
  g.card.dataset.problems = problems.join('\n');
  g.noteBox.hidden = !g.blank;
  g.noteBox.textContent = g.blank ? 'draws nothing' : '';
  g.noteBox.title = g.blank ? 'Every pixel is background at these values; the gauge may act only through the events it sends.' : '';
}

// A gauge whose every pixel is background and that shows no text draws
// nothing at these values (landcue draws nothing at all: it sends events).
function isBlank(canvas, frame) {
  if (frame.elements?.some((e) => 'text' in e && !e.hidden && e.text.trim())) return false;
  const data = canvas.getContext('2d', { willReadFrequently: true }).getImageData(0, 0, canvas.width, canvas.height).data;
  for (let i = 0; i < data.length; i += 4) if (data[i] | data[i + 1] | data[i + 2]) return false;
  return true;
}

const decoder = new TextDecoder();
// What drawing the frames costs the page, for the speed benchmark.
window.workbenchStats = { frames: 0, drawMs: 0 };

function drawFrame(data) {
  const start = performance.now();
  drawFrameNow(data);
  window.workbenchStats.frames += 1;
  window.workbenchStats.drawMs += performance.now() - start;
}

function drawFrameNow(data) {
  const view = new DataView(data);
  const headerBytes = view.getUint32(0, true);
  const header = JSON.parse(decoder.decode(new Uint8Array(data, 4, headerBytes)));
  const g = state.gauges.get(header.gauge);
  if (!g) return;
  const { canvas } = g;
  const resized = canvas.width !== header.width || canvas.height !== header.height;
  if (resized) {
    canvas.width = header.width;
    canvas.height = header.height;
  }
  // The whole frame, or the rectangle that changed since the one before.
  const { rect } = header;
  if (rect.width > 0 && rect.height > 0) {
    const pixels = new Uint8ClampedArray(data, 4 + headerBytes, rect.width * rect.height * 4);
    canvas.getContext('2d', { willReadFrequently: true }).putImageData(new ImageData(pixels, rect.width, rect.height), rect.x, rect.y);
  }
  canvas.dataset.frames = String(Number(canvas.dataset.frames) + 1);
  const first = !g.frame;
  g.frame = header;
  if (first || g.blank || resized) g.blank = isBlank(canvas, header);
  showCardNotes(g);
  if (header.gauge === state.focus) drawFocus(resized || first);
}

// ------------------------------------------------------------ the focus

function setFocus(name) {
  if (!state.gauges.has(name)) return;
  state.focus = name;
  for (const [n, g] of state.gauges) g.card.classList.toggle('focused', n === name);
  $('focus-name').textContent = name;
  $('tool-box').hidden = true;
  buildAreas();
  buildAreaList();
  drawFocus(true);
  showFocusNotes();
  filterVariables();
  noteUrl();
}

function showFocusNotes() {
  const g = state.gauges.get(state.focus);
  const fault = g?.summary.fault;
  const faultLine = fault ? faultText(fault) : '';
  if ($('focus-fault').textContent !== faultLine || $('focus-fault').hidden !== !fault) {
    $('focus-fault').hidden = !fault;
    $('focus-fault').textContent = faultLine;
  }
  if (!g) return;
  const problems = problemsOf(g);
  const key = `${g.summary.name}|${g.blank}|${problems.join('\n')}`;
  if ($('notes').dataset.key === key) return;
  $('notes').dataset.key = key;
  const notes = problems.map((p) => element('div', { class: 'problem', textContent: `cannot draw: ${p}` }));
  if (g.blank) notes.push(element('div', { class: 'note', textContent: 'This gauge draws nothing at these values: every pixel is background. It may act only through the events it sends (see the log).' }));
  $('notes').replaceChildren(...notes);
}

function drawFocus(relayout = false) {
  const g = state.gauges.get(state.focus);
  if (!g) return;
  const target = $('focus-canvas');
  const { width, height } = g.canvas;
  if (target.width !== width || target.height !== height) {
    target.width = width;
    target.height = height;
    relayout = true;
  }
  target.getContext('2d', { willReadFrequently: true }).drawImage(g.canvas, 0, 0);
  if (relayout) setZoom(state.zoom);
  const f = g.frame;
  $('cost').textContent = f ? `${f.runMicros.toFixed(0)} µs callbacks, ${f.drawMicros.toFixed(0)} µs drawing (last frame)` : '–';
  const texts = $('texts');
  const strings = (f?.elements ?? []).filter((e) => 'text' in e);
  const key = JSON.stringify(strings.map((e) => [e.text, e.hidden]));
  if (texts.dataset.key !== key) {
    texts.dataset.key = key;
    texts.replaceChildren(...strings.map((e) =>
      element('li', { class: e.hidden ? 'hidden' : '', textContent: JSON.stringify(e.text.trimEnd()) + (e.hidden ? ' (hidden)' : '') })));
    if (!texts.children.length) texts.append(element('li', { textContent: 'none' }));
  }
  showFocusNotes();
}

// What an area does, once a click has shown which event it sends: the
// event, and what the workbench's table does with it.
const areaEvents = new Map();  // "gauge/area" -> event

function effectOf(gauge, area) {
  const event = areaEvents.get(`${gauge}/${area.index}`);
  if (!event) return '';
  const entry = state.eventTable.events.find((e) => e.event === event);
  if (!entry) return `${event}, not in the event table`;
  const name = state.variables.find((v) => v.token === entry.token)?.name || `token ${entry.token}`;
  return `${event} → ${name} ${entry.step > 0 ? '+' : ''}${entry.step}`;
}

function learnAreaEvents(m) {
  if (m.area === null || !m.events.length) return;
  const key = `${m.gauge}/${m.area}`;
  const event = `0x${m.events[0].event.toString(16).toUpperCase()}`;
  if (areaEvents.get(key) === event) return;
  areaEvents.set(key, event);
  if (m.gauge === state.focus) buildAreaList();
}

function buildAreaList() {
  const list = $('area-list');
  const areas = areasOf(state.focus);
  list.replaceChildren(...areas.map((a) => {
    const click = element('button', { class: 'small', textContent: 'click' });
    click.addEventListener('click', () => send({ type: 'click', gauge: state.focus, area: a.index }));
    const item = element('li', { dataset: { area: String(a.index) }, title: `box (${a.box.join(', ')}), callback ${a.callback}` }, [
      element('span', { class: 'what', textContent: `${areaName(state.focus, a.index)}` }),
      element('span', { class: 'does', textContent: `cursor: ${cursorOf(a.cursor).name}${effectOf(state.focus, a) ? ' · ' + effectOf(state.focus, a) : ''}` }),
      click]);
    item.addEventListener('mouseenter', () => showHoveredArea(state.focus, a));
    item.addEventListener('mouseleave', () => showHoveredArea(state.focus, null));
    return item;
  }));
  const tooltip = state.gauges.get(state.focus)?.summary.info?.tooltip;
  if (tooltip) list.append(element('li', { class: 'dim', textContent: `tooltip: "${tooltip}"` }));
  if (!areas.length) list.append(element('li', { class: 'dim', textContent: 'no click areas' }));
}

// ------------------------------------------------------------ variables

function buildVariables(variables) {
  state.variables = variables;
  const box = $('variables');
  box.replaceChildren();
  for (const v of variables) {
    const label = element('span', { class: 'label', title: `token ${v.token}, read by ${v.gauges.join(', ')}` },
      [element('b', { textContent: v.token }), `${v.name || 'token ' + v.token}${v.unit ? ' (' + v.unit + ')' : ''}`]);
    const slider = element('input', { type: 'range', min: v.min, max: v.max, step: (v.max - v.min) / 1000, value: 0 });
    slider.setAttribute('aria-label', `${v.name || 'token'} ${v.token}`);
    const field = element('input', { type: 'text', inputMode: 'decimal', value: '0', dataset: { token: String(v.token) } });
    const error = element('div', { class: 'field-error', hidden: true, dataset: { errorFor: `token:${v.token}` } });
    const setTo = (value) => {
      showError('', `token:${v.token}`);
      send({ type: 'set', field: `token:${v.token}`, values: { [v.token]: value } });
    };
    slider.addEventListener('input', () => {
      field.value = formatValue(Number(slider.value));
      setTo(Number(slider.value));
    });
    // While a value is being typed, news from the server does not overwrite it.
    field.addEventListener('input', () => { field.dataset.editing = 'yes'; });
    field.addEventListener('change', () => {
      delete field.dataset.editing;
      setTo(field.value);
    });
    box.append(element('div', { class: 'variable', dataset: { gauges: v.gauges.join(' '), read: String(v.read !== false) } }, [label, slider, field, error]));
  }
  showValues(state.values);
  filterVariables();
}

// By default the variables the focused gauge's picture reads; all on request.
function filterVariables() {
  const all = $('all-variables').checked;
  for (const row of $('variables').children) {
    const mine = row.dataset.gauges.split(' ').includes(state.focus) && row.dataset.read === 'true';
    row.classList.toggle('hidden', !all && !mine);
  }
}

function showValues(values) {
  state.values = values;
  for (const field of document.querySelectorAll('input[data-token]')) {
    const raw = values[field.dataset.token] ?? 0;
    if (!field.dataset.editing) field.value = formatValue(raw);
    const slider = field.previousElementSibling;
    if (document.activeElement !== slider && typeof raw === 'number') slider.value = raw;
  }
  noteUrl();
}

// --------------------------------------------------------------- flight

let flightAsked = false;  // the flight menu closes once the flight asked for is loaded

function showFlight(flight) {
  if (flightAsked && !flight.playing && flight.t === 0) {
    flightAsked = false;
    document.querySelector('.flight-load').open = false;
  }
  state.flight = flight;
  const scrub = $('scrub');
  scrub.max = flight.end;
  if (document.activeElement !== scrub) scrub.value = flight.t;
  $('flight-time').textContent = flight.name ? `${flight.name}  ${flight.t.toFixed(1)} / ${flight.end.toFixed(1)} s` : 'no flight';
  $('flight-time').dataset.t = String(flight.t);
  $('flight-bar').dataset.playing = String(flight.playing);
  $('play').textContent = flight.playing ? 'Pause' : 'Play';
  $('speed').value = String(flight.speed);
  if (!flight.playing) noteUrl();
}

function wireFlight() {
  $('play').addEventListener('click', () => send({ type: state.flight?.playing ? 'pause' : 'play' }));
  $('step').addEventListener('click', () => send({ type: 'step', seconds: kStepSeconds }));
  $('scrub').addEventListener('input', () => send({ type: 'seek', t: Number($('scrub').value) }));
  $('speed').addEventListener('change', () => send({ type: 'speed', speed: Number($('speed').value) }));
  const load = (message) => {
    showError('', 'flight');
    flightAsked = true;
    send({ ...message, field: 'flight' });
  };
  $('shipped-flight').addEventListener('click', () => load({ type: 'shippedFlight' }));
  $('flight-paste').addEventListener('click', () => load({ type: 'flight', name: 'pasted flight', text: $('flight-text').value }));
  $('flight-file').addEventListener('change', async () => {
    const file = $('flight-file').files[0];
    if (file) load({ type: 'flight', name: file.name, text: await file.text() });
  });
}

// ------------------------------------------------- state to keep and share

function nonZeroValues() {
  return Object.entries(state.values).filter(([, v]) => v !== 0);
}

// Focus, zoom, values and flight time in the address: #focus=…&zoom=…&t=…&set=81:90,854:45
let urlTimer = null;
let urlRestored = false;
function noteUrl() {
  if (!urlRestored) return;
  clearTimeout(urlTimer);
  urlTimer = setTimeout(() => {
    const parts = new URLSearchParams();
    if (state.focus) parts.set('focus', state.focus);
    parts.set('zoom', String(state.zoom));
    if (state.flight?.name && state.flight.t > 0) parts.set('t', state.flight.t.toFixed(2));
    const set = nonZeroValues().map(([t, v]) => `${t}:${v}`).join(',');
    if (set) parts.set('set', set);
    history.replaceState(null, '', `#${parts.toString()}`);
  }, kUrlDelayMs);
}

function restoreUrl() {
  const parts = new URLSearchParams(location.hash.slice(1));
  if (parts.get('focus')) setFocus(parts.get('focus'));
  const zoom = parts.get('zoom');
  if (zoom) setZoom(zoom === 'fit' ? 'fit' : Number(zoom) || 'fit');
  const t = Number(parts.get('t'));
  if (t > 0 && state.flight?.name) send({ type: 'seek', t });
  const set = parts.get('set');
  if (set !== null) {
    const values = Object.fromEntries(set.split(',').filter(Boolean).map((pair) => pair.split(':')));
    send({ type: 'set', replace: true, values });
  }
  urlRestored = true;
  noteUrl();
}

function renderCommand() {
  const g = state.gauges.get(state.focus);
  if (!g) return '';
  const mine = new Set((g.summary.info?.tokens ?? []).map((t) => String(t.token)));
  const sets = nonZeroValues().filter(([t]) => mine.has(t)).map(([t, v]) => `--set ${t}=${v}`);
  const quote = (p) => (/^[\w./:-]+$/.test(p) ? p : `'${p.replace(/'/g, "'\\''")}'`);
  return ['tools/gaugebench render', quote(g.summary.module), '--out', `${state.focus}.png`, ...sets].join(' ');
}

function downloadPreset(name) {
  const preset = { presets: [{ name, set: Object.fromEntries(nonZeroValues()) }] };
  const link = element('a', { href: URL.createObjectURL(new Blob([JSON.stringify(preset, null, 2) + '\n'], { type: 'application/json' })), download: `${name.replace(/[^\w.-]+/g, '-') || 'preset'}.json` });
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

function wireState() {
  $('preset').addEventListener('change', () => { if ($('preset').value) send({ type: 'preset', id: $('preset').value }); $('preset').value = ''; });
  $('reset-all').addEventListener('click', () => send({ type: 'reset' }));
  $('copy-render').addEventListener('click', async () => {
    const command = renderCommand();
    $('copy-render').dataset.command = command;
    try {
      await navigator.clipboard.writeText(command);
      $('status').textContent = 'render command copied';
    } catch {
      showError(command);  // no clipboard: shown to copy by hand
    }
  });
  const name = () => $('preset-name').value.trim();
  $('preset-save').addEventListener('click', () => {
    showError('', 'preset');
    send({ type: 'savePreset', field: 'preset', name: name() });
  });
  $('preset-download').addEventListener('click', () => {
    if (!name()) return showError('a preset needs a name', 'preset');
    showError('', 'preset');
    downloadPreset(name());
  });
}

// ----------------------------------------------------------- the socket

function showPresets(presets) {
  $('preset').replaceChildren(element('option', { value: '', textContent: 'preset…' }),
    ...presets.map((p) => element('option', { value: p.id, textContent: p.label })));
}

function onHello(hello) {
  $('sheet').replaceChildren();
  state.gauges.clear();
  state.eventsFile = hello.eventsFile;
  showEventTable(hello.eventTable, hello.eventsFile);
  for (const g of hello.gauges) addGauge(g);
  state.panel = hello.panel;
  placeCards();
  fillLogFilter(hello.gauges.map((g) => g.name));
  state.values = hello.values;
  buildVariables(hello.variables);
  showPresets(hello.presets);
  $('preset-save').disabled = !hello.presetsFile;
  $('preset-save').title = hello.presetsFile ? `Kept in ${hello.presetsFile}` : 'Start the server with --presets FILE to keep presets there';
  showFlight(hello.flight);
  setFocus(state.focus && state.gauges.has(state.focus) ? state.focus : hello.gauges[0]?.name);
  if (!urlRestored) restoreUrl();
}

const handlers = {
  hello: onHello,
  values: (m) => showValues(m.values),
  gauge: (m) => {
    const g = state.gauges.get(m.gauge.name);
    if (g) g.summary = m.gauge;
    showFault(m.gauge.name, m.gauge.fault);
    if (g) showCardNotes(g);
    buildVariables(m.variables);
    if (m.gauge.name === state.focus) { buildAreas(); buildAreaList(); }
    $('status').textContent = 'live';
  },
  fault: (m) => showFault(m.gauge, m.fault),
  panel: (m) => {
    state.panel = m.panel;
    placeCards();
  },
  refused: (m) => {
    state.refused = true;
    showError(m.message);
  },
  reloading: (m) => { $('status').textContent = `reloading ${m.gauge}…`; },
  events: (m) => {
    logEvents(m);
    learnAreaEvents(m);
  },
  eventTable: (m) => {
    showEventTable(m.eventTable, state.eventsFile);
    buildAreaList();
    $('status').textContent = m.saved ? 'event table saved' : 'event table changed';
  },
  presets: (m) => showPresets(m.presets),
  flight: (m) => showFlight(m.flight),
  measure: (m) => {
    if (m.gauge === state.focus) $('cost').textContent = `${m.runMicros.toFixed(0)} µs callbacks, ${m.drawMicros.toFixed(0)} µs drawing (median of ${m.frames} real frames)`;
  },
  inspect: (m) => showTool(m, 'inspect'),
  validate: (m) => showTool(m, 'validate'),
  error: (m) => {
    showError(`${m.field ? '' : (m.request ?? 'request') + ': '}${m.message}`, m.field);
    showValues(state.values);  // a refused value goes back to the one in force
  },
};

function showTool(m, name) {
  if (m.gauge !== state.focus) return;
  $('tool-box').hidden = false;
  $('tool-title').textContent = `${name} ${m.gauge}: exit code ${m.exitCode}`;
  const out = $('tool-output');
  out.dataset.tool = name;
  out.dataset.exitCode = String(m.exitCode);
  out.textContent = `${name} ${m.gauge}: exit code ${m.exitCode}\n\n${m.output}`;
}

function connect() {
  const socket = new WebSocket(`ws://${location.host}/ws`);
  socket.binaryType = 'arraybuffer';
  state.socket = socket;
  socket.addEventListener('open', () => { $('status').textContent = 'live'; $('status').classList.add('live'); });
  socket.addEventListener('close', () => {
    $('status').classList.remove('live');
    // Turned away (too many pages open): a reload asks again.
    if (state.refused) {
      $('status').textContent = 'not served';
      return;
    }
    $('status').textContent = 'disconnected, retrying…';
    setTimeout(connect, 1000);
  });
  socket.addEventListener('message', (event) => {
    if (typeof event.data !== 'string') return drawFrame(event.data);
    const message = JSON.parse(event.data);
    if (message.type === 'hello') clearErrors();
    handlers[message.type]?.(message);
  });
}

function wireControls() {
  wireStage(noteUrl);
  $('reload').addEventListener('click', () => send({ type: 'reload', gauge: state.focus }));
  $('measure').addEventListener('click', () => {
    showError('', 'measure');
    send({ type: 'measure', field: 'measure', gauge: state.focus });
  });
  $('inspect').addEventListener('click', () => send({ type: 'inspect', gauge: state.focus }));
  $('validate').addEventListener('click', () => {
    showTool({ gauge: state.focus, exitCode: '…', output: 'validating…' }, 'validating');
    send({ type: 'validate', gauge: state.focus });
  });
  $('tool-close').addEventListener('click', () => { $('tool-box').hidden = true; });
  $('all-variables').addEventListener('change', filterVariables);
  wireFlight();
  wireEvents();
  wireState();
}

wireControls();
wideScreen.addEventListener('change', arrangeColumns);
arrangeColumns();
new ResizeObserver(placeCards).observe(document.querySelector('.left'));
connect();
