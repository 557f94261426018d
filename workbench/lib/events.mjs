// The workbench's stand-in for the simulator: what the events that the
// click areas send do to the host variables, and what each area is called.
// The real effect is the simulator's to decide; this table says only what a
// user of the workbench expects, and only what it names is carried out.
//
// File (workbench/events.json, or --events FILE):
//   { "areas":  { GAUGE: { AREA_INDEX: "name" } },
//     "events": [ { "event": "0x1007F", "name": "course up", "token": 854,
//                   "step": 1, "min": 0, "max": 360, "wrap": true } ] }
// With `wrap` a value leaving [min, max) comes back in at the other end;
// without, it stops at min or max.
import { promises as fs } from 'node:fs';

import { parseToken } from './values.mjs';

const kMaxEntries = 256;
const kMaxNameLength = 80;

function fail(where, what) {
  throw new Error(`${where}: ${what}`);
}

function eventNumber(raw, where) {
  const text = typeof raw === 'number' ? String(raw) : typeof raw === 'string' ? raw.trim() : '';
  const value = /^0x[0-9a-f]{1,8}$/i.test(text) ? parseInt(text, 16) : /^\d{1,10}$/.test(text) ? Number(text) : NaN;
  if (!(value >= 1 && value <= 0xffffffff)) fail(where, 'event must be a number such as 0x1007F or 65663');
  return value;
}

function finite(raw, where, field) {
  const value = typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : raw;
  if (typeof value !== 'number' || !Number.isFinite(value)) fail(where, `${field} must be a finite number`);
  return value;
}

function label(raw, where) {
  if (raw === undefined || raw === null || raw === '') return '';
  if (typeof raw !== 'string') fail(where, 'a name is text');
  return raw.slice(0, kMaxNameLength);
}

// One entry, checked; throws with what is wrong and where.
export function readEntry(raw, index) {
  const where = `event table entry ${index + 1}`;
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) fail(where, 'an entry is an object');
  const token = parseToken(String(raw.token ?? ''));
  if (token === undefined) fail(where, 'token must be a decimal number from 1');
  const entry = {
    event: eventNumber(raw.event, where), name: label(raw.name, where), token,
    step: finite(raw.step, where, 'step'), min: finite(raw.min, where, 'min'), max: finite(raw.max, where, 'max'),
    wrap: raw.wrap === true || raw.wrap === 'true',
  };
  if (entry.step === 0) fail(where, 'step must not be 0');
  if (!(entry.min < entry.max)) fail(where, 'min must be below max');
  if (!Number.isFinite(entry.max - entry.min)) fail(where, 'the range from min to max must be a finite number');
  return entry;
}

function readAreas(raw) {
  const areas = Object.create(null);  // gauge names are the page's: "__proto__" is one more name
  if (raw === undefined) return areas;
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) fail('areas', 'an object of GAUGE: {AREA: name}');
  for (const [gauge, names] of Object.entries(raw)) {
    if (!names || typeof names !== 'object') fail(`areas of ${gauge}`, 'an object of AREA: name');
    areas[gauge] = Object.create(null);
    for (const [area, name] of Object.entries(names)) {
      if (!/^\d{1,5}$/.test(area)) fail(`areas of ${gauge}`, `${area} is not an area index`);
      areas[gauge][area] = label(name, `area ${area} of ${gauge}`);
    }
  }
  return areas;
}

// The whole table from its JSON form; throws on the first fault, so that a
// bad table changes nothing.
export function readTable(json) {
  if (!json || typeof json !== 'object' || Array.isArray(json)) fail('event table', 'an object with "events"');
  const list = json.events ?? [];
  if (!Array.isArray(list)) fail('event table', '"events" is a list');
  if (list.length > kMaxEntries) fail('event table', `at most ${kMaxEntries} entries`);
  const events = list.map(readEntry);
  const seen = new Set();
  for (const [i, e] of events.entries()) {
    if (seen.has(e.event)) fail(`event table entry ${i + 1}`, `event ${hex(e.event)} is named twice`);
    seen.add(e.event);
  }
  return { areas: readAreas(json.areas), events };
}

export function hex(event) {
  return `0x${event.toString(16).toUpperCase()}`;
}

export function tableToJson(table) {
  return {
    areas: table.areas,
    events: table.events.map((e) => ({ ...e, event: hex(e.event) })),
  };
}

export async function loadTable(file) {
  let text;
  try {
    text = await fs.readFile(file, 'utf8');
  } catch (error) {
    throw new Error(`cannot read the event table ${file}: ${error.code ?? error.message}`);
  }
  try {
    return readTable(JSON.parse(text));
  } catch (error) {
    throw new Error(`${file}: ${error.message}`);
  }
}

export async function saveTable(file, table) {
  const text = JSON.stringify(tableToJson(table), null, 2) + '\n';
  const scratch = `${file}.saving`;
  await fs.writeFile(scratch, text);
  await fs.rename(scratch, file);  // never half a table on disk
}

// The new value of the entry's token, from the one in force.
export function carryOut(entry, value) {
  const current = Number.isFinite(value) ? value : entry.min;
  const next = current + entry.step;
  if (!entry.wrap) return Math.min(entry.max, Math.max(entry.min, next));
  const span = entry.max - entry.min;
  const wrapped = ((((next - entry.min) % span) + span) % span) + entry.min;
  return Math.round(wrapped * 1e9) / 1e9;  // 0.1 steps stay 0.1 steps
}
