// What the page's parts share: the element helper, the socket, and names.
export const $ = (id) => document.getElementById(id);

export function element(tag, props = {}, children = []) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'dataset') Object.assign(e.dataset, v);
    else if (k === 'class') e.className = v;
    else e[k] = v;
  }
  for (const c of children) e.append(c);
  return e;
}

export const state = {
  socket: null,
  gauges: new Map(),   // name -> { summary, card, canvas, frame, ... }
  variables: [],
  focus: null,
  zoom: 'fit',
  flight: null,
  values: {},          // token -> value, as the server last said
  eventTable: { areas: {}, events: [] },
  panel: null,         // where the bench's panel sheet puts each gauge
  refused: false,      // the server serves no more pages
};

export function send(message) {
  if (state.socket?.readyState === WebSocket.OPEN) state.socket.send(JSON.stringify(message));
}

export function hex(event) {
  return `0x${event.toString(16).toUpperCase()}`;
}

// The host's cursor numbers as the areas use them: 1 on the right-hand area
// of a pair, 2 on the left-hand one, 5 on a single area.
const kCursors = {
  1: { name: 'turn right', css: 'e-resize' },
  2: { name: 'turn left', css: 'w-resize' },
  5: { name: 'hand', css: 'pointer' },
};

export function cursorOf(number) {
  return kCursors[number] ?? { name: `cursor ${number}`, css: 'pointer' };
}

export function areaName(gauge, index) {
  return state.eventTable.areas?.[gauge]?.[index] ?? `area ${index}`;
}

export function areasOf(gauge) {
  return state.gauges.get(gauge)?.summary.info?.areas ?? [];
}

// The click area under a point of the gauge, in the host's list order.
export function areaAt(gauge, x, y) {
  return areasOf(gauge).find(({ box: [ax, ay, w, h] }) => x >= ax && x < ax + w && y >= ay && y < ay + h) ?? null;
}

export function formatValue(v) {
  if (typeof v === 'string') return v;
  return String(Math.round(v * 1000) / 1000);
}

// An error beside the field that caused it (data-error-for), else at the top.
export function showError(text, field = null) {
  const box = field && document.querySelector(`[data-error-for="${CSS.escape(field)}"]`);
  if (box) {
    box.textContent = text;
    box.hidden = !text;
    box.closest('.variable')?.querySelector('input[data-token]')?.classList.toggle('refused', !!text);
    return;
  }
  $('error').textContent = text;
  $('error').hidden = !text;
}

export function clearErrors() {
  for (const box of document.querySelectorAll('[data-error-for]')) box.hidden = true;
  for (const input of document.querySelectorAll('input.refused')) input.classList.remove('refused');
  $('error').hidden = true;
}
