// The focused gauge on its stage: zoom (fit or 1x to 16x, the wheel zooms at
// the cursor), pan by dragging, the gauge pixel and its colour under the
// cursor, and the click areas, outlined on request.
import { $, areaAt, areaName, areasOf, cursorOf, element, send, state } from './common.js';

export const kZooms = ['fit', 1, 2, 3, 4, 6, 8, 12, 16];
const kWheelStep = 1.25;
const kMinZoom = 0.25;
const kMaxZoom = 32;
const kDragThreshold = 3;  // pixels moved before a press counts as a drag

const view = { scale: 1, x: 0, y: 0, drag: null, hover: null, onChange: () => {} };

function focusSize() {
  const c = $('focus-canvas');
  return { width: c.width || 1, height: c.height || 1 };
}

function fitScale() {
  const stage = $('stage').getBoundingClientRect();
  const { width, height } = focusSize();
  return Math.max(kMinZoom, Math.min(stage.width / width, stage.height / height) * 0.96);
}

function place() {
  $('plane').style.transform = `translate(${view.x}px, ${view.y}px) scale(${view.scale})`;
}

// The zoom of the zoom list (or of the URL): centred on the stage.
export function setZoom(zoom) {
  state.zoom = zoom;
  const stage = $('stage').getBoundingClientRect();
  const { width, height } = focusSize();
  view.scale = zoom === 'fit' ? fitScale() : Number(zoom);
  view.x = (stage.width - width * view.scale) / 2;
  view.y = (stage.height - height * view.scale) / 2;
  place();
  const select = $('zoom');
  if (![...select.options].some((o) => o.value === String(zoom))) select.append(element('option', { value: String(zoom), textContent: `${zoom}×` }));
  select.value = String(zoom);
  view.onChange();
}

function zoomAt(clientX, clientY, factor) {
  const stage = $('stage').getBoundingClientRect();
  const next = Math.min(kMaxZoom, Math.max(kMinZoom, view.scale * factor));
  const px = clientX - stage.left;
  const py = clientY - stage.top;
  view.x = px - ((px - view.x) * next) / view.scale;
  view.y = py - ((py - view.y) * next) / view.scale;
  view.scale = next;
  state.zoom = Math.round(next * 100) / 100;
  place();
  const select = $('zoom');
  if (!kZooms.includes(state.zoom)) {
    for (const o of [...select.options]) if (!kZooms.map(String).includes(o.value)) o.remove();
    select.append(element('option', { value: String(state.zoom), textContent: `${state.zoom}×` }));
  }
  select.value = String(state.zoom);
  view.onChange();
}

// The gauge pixel under a point of the page, or null off the gauge.
function gaugePixel(clientX, clientY) {
  const stage = $('stage').getBoundingClientRect();
  const x = Math.floor((clientX - stage.left - view.x) / view.scale);
  const y = Math.floor((clientY - stage.top - view.y) / view.scale);
  const { width, height } = focusSize();
  return x >= 0 && y >= 0 && x < width && y < height ? { x, y } : null;
}

function showPixel(at) {
  const out = $('pixel');
  if (!at) {
    out.textContent = '–';
    return;
  }
  const [r, g, b] = $('focus-canvas').getContext('2d', { willReadFrequently: true }).getImageData(at.x, at.y, 1, 1).data;
  const colour = `#${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase()}`;
  const swatch = element('span', { class: 'swatch' });
  swatch.style.background = colour;
  out.replaceChildren(swatch,
    `x ${at.x}, y ${at.y}   rgb(${r}, ${g}, ${b}) ${colour}`);
  out.dataset.x = String(at.x);
  out.dataset.y = String(at.y);
  out.dataset.rgb = `${r},${g},${b}`;
}

export function showHoveredArea(gauge, area) {
  view.hover = area?.index ?? null;
  for (const box of document.querySelectorAll('#areas .area')) box.classList.toggle('hovered', Number(box.dataset.area) === view.hover && gauge === state.focus);
  for (const row of document.querySelectorAll('#area-list li')) row.classList.toggle('hovered', Number(row.dataset.area) === view.hover && gauge === state.focus);
  $('area-caption').textContent = area && gauge === state.focus ? `${areaName(gauge, area.index)} · cursor: ${cursorOf(area.cursor).name}` : '';
}

function onMove(event) {
  if (view.drag) {
    const dx = event.clientX - view.drag.x;
    const dy = event.clientY - view.drag.y;
    if (!view.drag.moved && Math.hypot(dx, dy) < kDragThreshold) return;
    view.drag.moved = true;
    $('stage').classList.add('dragging');
    view.x = view.drag.viewX + dx;
    view.y = view.drag.viewY + dy;
    place();
    return;
  }
  const at = gaugePixel(event.clientX, event.clientY);
  showPixel(at);
  const area = at && areaAt(state.focus, at.x, at.y);
  $('stage').style.cursor = area ? cursorOf(area.cursor).css : '';
  showHoveredArea(state.focus, area);
}

// A press that did not move is a click: on an area it acts, as in the simulator.
function onUp(event) {
  const drag = view.drag;
  view.drag = null;
  $('stage').classList.remove('dragging');
  if (!drag) return;
  if (drag.moved) return view.onChange();
  const at = gaugePixel(event.clientX, event.clientY);
  const area = at && areaAt(state.focus, at.x, at.y);
  if (area) send({ type: 'click', gauge: state.focus, area: area.index });
}

export function buildAreas() {
  const layer = $('areas');
  layer.replaceChildren(...areasOf(state.focus).map((a) => {
    const [x, y, w, h] = a.box;
    const box = element('div', { class: 'area', dataset: { area: String(a.index) } });
    Object.assign(box.style, { left: `${x}px`, top: `${y}px`, width: `${w}px`, height: `${h}px` });
    return box;
  }));
}

export function wireStage(onChange) {
  view.onChange = onChange;
  const stage = $('stage');
  $('zoom').append(...kZooms.map((z) => element('option', { value: String(z), textContent: z === 'fit' ? 'fit' : `${z}×` })));
  $('zoom').addEventListener('change', () => setZoom($('zoom').value === 'fit' ? 'fit' : Number($('zoom').value)));
  $('outlines').addEventListener('change', () => { $('plane').classList.toggle('outlines', $('outlines').checked); onChange(); });
  stage.addEventListener('wheel', (event) => {
    event.preventDefault();
    zoomAt(event.clientX, event.clientY, event.deltaY < 0 ? kWheelStep : 1 / kWheelStep);
  }, { passive: false });
  stage.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    stage.setPointerCapture(event.pointerId);
    view.drag = { x: event.clientX, y: event.clientY, viewX: view.x, viewY: view.y, moved: false };
  });
  stage.addEventListener('pointermove', onMove);
  stage.addEventListener('pointerup', onUp);
  stage.addEventListener('pointerleave', () => { if (!view.drag) { showPixel(null); showHoveredArea(state.focus, null); } });
  new ResizeObserver(() => { if (state.zoom === 'fit') setZoom('fit'); }).observe(stage);
}
