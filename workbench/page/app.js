// The workbench page: the gauges as the bench draws them, their variables,
// clicks, flights and tools, over one WebSocket to the workbench server.
const $ = (id) => document.getElementById(id);
const kZooms = [1, 2, 3, 4, 5, 6, 7, 8];
const kStepSeconds = 0.5;
const kLogEntries = 500;  // a gauge may send an event every frame

const state = {
  socket: null,
  gauges: new Map(),   // name -> { summary, card, canvas, frame }
  variables: [],
  focus: null,
  zoom: 2,
  flight: null,
  values: {},          // token -> value, as the server last said
};

function send(message) {
  if (state.socket?.readyState === WebSocket.OPEN) state.socket.send(JSON.stringify(message));
}

function element(tag, props = {}, children = []) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'dataset') Object.assign(e.dataset, v);
    else if (k === 'class') e.className = v;
    else e[k] = v;
  }
  for (const c of children) e.append(c);
  return e;
}

function showError(text) {
  const box = $('error');
  box.textContent = text;
  box.hidden = !text;
}

// ------------------------------------------------------------------ gauges

function faultText(fault) {
  return `fault in ${fault.callback}${fault.address ? ' at ' + fault.address : ''}: ${fault.message}`;
}

function addGauge(summary) {
  const canvas = element('canvas', { dataset: { gauge: summary.name, frames: '0' } });
  const fault = element('div', { class: 'fault', hidden: true });
  const card = element('div', { class: 'card', title: summary.module }, [canvas, element('div', { class: 'name', textContent: summary.name }), fault]);
  card.addEventListener('click', () => setFocus(summary.name));
  $('panel').append(card);
  state.gauges.set(summary.name, { summary, card, canvas, faultBox: fault, frame: null });
  showFault(summary.name, summary.fault);
}

function showFault(name, fault) {
  const g = state.gauges.get(name);
  if (!g) return;
  g.summary.fault = fault;
  g.card.classList.toggle('faulted', !!fault);
  g.faultBox.hidden = !fault;
  g.faultBox.textContent = fault ? faultText(fault) : '';
  g.card.dataset.fault = fault ? faultText(fault) : '';
  if (name === state.focus) showFocusFault();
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
  if (canvas.width !== header.width || canvas.height !== header.height) {
    canvas.width = header.width;
    canvas.height = header.height;
    canvas.style.width = `${Math.round(header.width * cardScale(header.width))}px`;
  }
  // The whole frame, or the rectangle that changed since the one before.
  const { rect } = header;
  if (rect.width > 0 && rect.height > 0) {
    const pixels = new Uint8ClampedArray(data, 4 + headerBytes, rect.width * rect.height * 4);
    canvas.getContext('2d', { willReadFrequently: true }).putImageData(new ImageData(pixels, rect.width, rect.height), rect.x, rect.y);
  }
  canvas.dataset.frames = String(Number(canvas.dataset.frames) + 1);
  g.frame = header;
  if (header.gauge === state.focus) drawFocus();
}

// Panel cards at the gauges' own size; the small ones doubled, pixels kept sharp.
const kDoubleBelowWidth = 160;
function cardScale(width) {
  return width < kDoubleBelowWidth ? 2 : 1;
}

// -------------------------------------------------------------- focus view

function setFocus(name) {
  state.focus = name;
  for (const [n, g] of state.gauges) g.card.classList.toggle('focused', n === name);
  $('focus-name').textContent = name;
  $('tool-output').hidden = true;
  buildAreas();
  drawFocus();
  showFocusFault();
  filterVariables();
}

function showFocusFault() {
  const fault = state.gauges.get(state.focus)?.summary.fault;
  $('focus-fault').hidden = !fault;
  $('focus-fault').textContent = fault ? faultText(fault) : '';
}

function drawFocus() {
  const g = state.gauges.get(state.focus);
  if (!g) return;
  const target = $('focus-canvas');
  const { width, height } = g.canvas;
  if (target.width !== width || target.height !== height) {
    target.width = width;
    target.height = height;
  }
  target.style.width = `${width * state.zoom}px`;
  target.style.height = `${height * state.zoom}px`;
  target.getContext('2d', { willReadFrequently: true }).drawImage(g.canvas, 0, 0);
  const f = g.frame;
  $('cost').textContent = f ? `${f.runMicros.toFixed(0)} µs callbacks, ${f.drawMicros.toFixed(0)} µs drawing (last frame)` : '–';
  const texts = $('texts');
  texts.replaceChildren(...(f?.elements ?? []).filter((e) => 'text' in e).map((e) =>
    element('li', { class: e.hidden ? 'hidden' : '', textContent: JSON.stringify(e.text.trimEnd()) + (e.hidden ? ' (hidden)' : '') })));
  if (!texts.children.length) texts.append(element('li', { textContent: 'none' }));
}

function buildAreas() {
  const g = state.gauges.get(state.focus);
  const layer = $('areas');
  layer.replaceChildren();
  $('stage').title = g?.summary.info?.tooltip ?? '';
  for (const a of g?.summary.info?.areas ?? []) {
    const [x, y, w, h] = a.box;
    const box = element('div', { class: 'area', dataset: { area: String(a.index) } });
    Object.assign(box.style, { left: `${x * state.zoom}px`, top: `${y * state.zoom}px`, width: `${w * state.zoom}px`, height: `${h * state.zoom}px`, cursor: a.cursor === 5 ? 'crosshair' : 'pointer' });
    const caption = `area ${a.index}: box (${a.box.join(', ')}), cursor ${a.cursor}, callback ${a.callback}`;
    box.title = g.summary.info.tooltip ? `${g.summary.info.tooltip} — ${caption}` : caption;
    box.addEventListener('mouseenter', () => { $('area-caption').textContent = caption; });
    box.addEventListener('mouseleave', () => { $('area-caption').textContent = '\u00a0'; });
    box.addEventListener('click', () => send({ type: 'click', gauge: g.summary.name, area: a.index }));
    layer.append(box);
  }
}

// --------------------------------------------------------------- variables

function formatValue(v) {
  if (typeof v === 'string') return v;
  return String(Math.round(v * 1000) / 1000);
}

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
    slider.addEventListener('input', () => {
      field.value = formatValue(Number(slider.value));
      send({ type: 'set', values: { [v.token]: Number(slider.value) } });
    });
    // While a value is being typed, news from the server does not overwrite it.
    field.addEventListener('input', () => { field.dataset.editing = 'yes'; });
    field.addEventListener('change', () => {
      delete field.dataset.editing;
      send({ type: 'set', values: { [v.token]: field.value } });
    });
    box.append(element('div', { class: 'variable', dataset: { gauges: v.gauges.join(' ') } }, [label, slider, field]));
  }
  showValues(state.values);
  filterVariables();
}

function filterVariables() {
  const only = $('only-focus').checked;
  for (const row of $('variables').children) {
    row.classList.toggle('unused', only && !row.dataset.gauges.split(' ').includes(state.focus));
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
}

// ------------------------------------------------------------------ events

function logEvents({ gauge, area, events, time }) {
  const log = $('log');
  for (const e of events) {
    const hex = `0x${e.event.toString(16).toUpperCase()}`;
    const when = new Date(time).toLocaleTimeString([], { hour12: false }) + '.' + String(time % 1000).padStart(3, '0');
    const where = area === null ? 'frame' : `area ${area}`;
    log.prepend(element('li', { dataset: { event: hex, gauge } }, [
      element('span', { class: 'when', textContent: when }), `${gauge} ${where}: event ${hex} (${e.event}), parameter ${e.parameter}`]));
  }
  while (log.children.length > kLogEntries) log.lastElementChild.remove();
}

// ------------------------------------------------------------------ flight

function showFlight(flight) {
  state.flight = flight;
  const scrub = $('scrub');
  scrub.max = flight.end;
  if (document.activeElement !== scrub) scrub.value = flight.t;
  $('flight-time').textContent = flight.name ? `${flight.name}  ${flight.t.toFixed(1)} / ${flight.end.toFixed(1)} s` : 'no flight';
  $('flight-time').dataset.t = String(flight.t);
  $('flight-bar').dataset.playing = String(flight.playing);
  $('play').textContent = flight.playing ? 'Pause' : 'Play';
  $('speed').value = String(flight.speed);
}

function wireFlight() {
  $('play').addEventListener('click', () => send({ type: state.flight?.playing ? 'pause' : 'play' }));
  $('step').addEventListener('click', () => send({ type: 'step', seconds: kStepSeconds }));
  $('scrub').addEventListener('input', () => send({ type: 'seek', t: Number($('scrub').value) }));
  $('speed').addEventListener('change', () => send({ type: 'speed', speed: Number($('speed').value) }));
  const load = (message) => {
    send(message);
    document.querySelector('.flight-load').open = false;
  };
  $('shipped-flight').addEventListener('click', () => load({ type: 'shippedFlight' }));
  $('flight-paste').addEventListener('click', () => load({ type: 'flight', name: 'pasted flight', text: $('flight-text').value }));
  $('flight-file').addEventListener('change', async () => {
    const file = $('flight-file').files[0];
    if (file) load({ type: 'flight', name: file.name, text: await file.text() });
  });
}

// -------------------------------------------------------------- the socket

function onHello(hello) {
  $('panel').replaceChildren();
  state.gauges.clear();
  for (const g of hello.gauges) addGauge(g);
  state.values = hello.values;
  buildVariables(hello.variables);
  const presets = $('preset');
  presets.replaceChildren(element('option', { value: '', textContent: 'choose a state…' }),
    ...hello.presets.map((p) => element('option', { value: p.id, textContent: p.label })));
  showFlight(hello.flight);
  setFocus(state.focus && state.gauges.has(state.focus) ? state.focus : hello.gauges[0]?.name);
}

const handlers = {
  hello: onHello,
  values: (m) => showValues(m.values),
  gauge: (m) => {
    const g = state.gauges.get(m.gauge.name);
    if (g) g.summary = m.gauge;
    showFault(m.gauge.name, m.gauge.fault);
    buildVariables(m.variables);
    if (m.gauge.name === state.focus) buildAreas();
  },
  fault: (m) => showFault(m.gauge, m.fault),
  reloading: (m) => { $('status').textContent = `reloading ${m.gauge}…`; },
  events: logEvents,
  flight: (m) => showFlight(m.flight),
  measure: (m) => {
    if (m.gauge === state.focus) $('cost').textContent = `${m.runMicros.toFixed(0)} µs callbacks, ${m.drawMicros.toFixed(0)} µs drawing (median of ${m.frames} frames)`;
  },
  inspect: (m) => showTool(m, 'inspect'),
  validate: (m) => showTool(m, 'validate'),
  error: (m) => {
    showError(`${m.request ?? 'request'}: ${m.message}`);
    showValues(state.values);  // a refused value goes back to the one in force
  },
};

function showTool(m, name) {
  if (m.gauge !== state.focus) return;
  const out = $('tool-output');
  out.hidden = false;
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
    $('status').textContent = 'disconnected, retrying…';
    $('status').classList.remove('live');
    setTimeout(connect, 1000);
  });
  socket.addEventListener('message', (event) => {
    if (typeof event.data !== 'string') return drawFrame(event.data);
    const message = JSON.parse(event.data);
    if (message.type !== 'error' && message.type !== 'values') showError('');
    if (message.type === 'gauge' || message.type === 'hello') $('status').textContent = 'live';
    handlers[message.type]?.(message);
  });
}

function wireControls() {
  $('zoom').append(...kZooms.map((z) => element('option', { value: z, textContent: `${z}×`, selected: z === state.zoom })));
  $('zoom').addEventListener('change', () => { state.zoom = Number($('zoom').value); buildAreas(); drawFocus(); });
  $('preset').addEventListener('change', () => { if ($('preset').value) send({ type: 'preset', id: $('preset').value }); });
  $('reload').addEventListener('click', () => send({ type: 'reload', gauge: state.focus }));
  $('measure').addEventListener('click', () => send({ type: 'measure', gauge: state.focus }));
  $('inspect').addEventListener('click', () => send({ type: 'inspect', gauge: state.focus }));
  $('validate').addEventListener('click', () => {
    $('tool-output').hidden = false;
    $('tool-output').textContent = 'validating…';
    send({ type: 'validate', gauge: state.focus });
  });
  $('only-focus').addEventListener('change', filterVariables);
  $('clear-log').addEventListener('click', () => $('log').replaceChildren());
  wireFlight();
}

wireControls();
connect();
