// The workbench's state, shared by every page that is open: the host
// variables, the gauges in their processes, the flight being played, and
// the requests a page may make.
import { promises as fs, watch } from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';

import { BenchChild, Request } from './child.mjs';
import { carryOut, hex, readTable, saveTable, tableToJson } from './events.mjs';
import { Gauge } from './gauge.mjs';
import { Outbox } from './outbox.mjs';
import { changedRect, cropRect } from './patch.mjs';
import { parseToken, parseValue, valueToJson, valuesToJson } from './values.mjs';

const kReloadSettleMs = 150;     // a rebuild writes the file in several steps
const kPlaybackTickMs = 16;
const kFlightSampleSeconds = 30; // presets along the shipped flight
const kMaxFlightBytes = 256 * 1024;
const kMinSpeed = 0.25;
const kMaxSpeed = 4;
const kRangeMargin = 0.1;        // beyond the tables' ends, so that clamping shows
const kToolTimeoutMs = 120000;
// The frames of a gauge being controlled go first; the others wait for
// them at most this long.
const kMaxPriorityMs = 60;
const kMaxSavedPresets = 200;
const kValuesWindowMs = 16;
// Flight scripts the flight child holds: the one played, and the shipped
// one that the presets along it are taken from.
const kPlayedFlight = 0;
const kShippedFlight = 1;
// The card of a gauge whose size is not known (its module could not be
// loaded) holds a place of this size on the panel.
const kUnknownPictureSide = 64;

export class Workbench {
  constructor({ modules, command, shadowRoot, tokenNames, manifests, shippedFlight, eventTable, eventsFile, savedPresets, presetsFile }) {
    this.command = command;
    this.values = new Map();
    this.tokenNames = tokenNames;
    this.shippedFlight = shippedFlight;
    this.clients = new Set();
    this.gauges = modules.map((m) => new Gauge({ name: m.name, modulePath: m.path, command, shadowRoot, values: this.values }));
    this.presets = presetsFrom(manifests, this.gauges);
    this.eventTable = eventTable ?? { areas: {}, events: [] };
    this.eventsFile = eventsFile ?? null;    // where edits of the table are kept
    this.presetsFile = presetsFile ?? null;  // where saved presets are kept
    this.savedPresets = savedPresets ?? [];
    this.priority = new Set();  // gauges whose next frame goes first
    this.deferred = new Set();  // gauges waiting for those frames

    this.flight = { name: '', text: '', end: 0, t: 0, playing: false, speed: 1 };
    // The child without a module: it holds the flight scripts and lays out the panel.
    this.flightChild = new BenchChild(command, ['serve-child']);
    this.flightScripts = [];  // slot -> the text its child parsed
    this.flightBusy = false;
    this.watchers = [];
    this.reloadTimers = new Map();
    for (const g of this.gauges) this.follow(g);
  }

  follow(gauge) {
    gauge.on('frame', (g, frame) => this.broadcastFrame(g, frame));
    gauge.on('info', () => {
      this.broadcast({ type: 'gauge', gauge: gauge.summary(), variables: this.variables() });
      this.layOutPanel();
    });
    gauge.on('fault', (g, fault) => this.broadcast({ type: 'fault', gauge: g.name, fault }));
    gauge.on('events', (g, area, events) => this.onEvents(g, area, events));
    gauge.on('drawn', (g) => this.priorityDrawn(g));
  }

  async start() {
    await Promise.all(this.gauges.map((g) => g.start()));
    await this.layOutPanel();  // before any page connects
    if (this.shippedFlight) {
      // Loaded but not applied: the page starts with every variable at 0.
      try {
        const end = await this.loadScript(kShippedFlight, this.shippedFlight.text);
        await this.loadFlight(this.shippedFlight.name, this.shippedFlight.text, { show: false });
        addFlightPresets(this, end);
      } catch (error) {
        console.error(`gaugebench serve: the shipped flight: ${error.message}`);
        this.shippedFlight = null;
      }
    }
    this.watchModules();
  }

  async stop() {
    this.stopped = true;
    clearInterval(this.ticker);
    clearTimeout(this.valuesTimer);
    clearTimeout(this.priorityTimer);
    for (const w of this.watchers) w.close();
    await this.flightRestart?.catch(() => {});
    await Promise.all([...this.gauges.map((g) => g.close()), this.flightChild.stop()]);
  }

  // ---------------------------------------------------------------- pages

  hello() {
    return {
      type: 'hello',
      gauges: this.gauges.map((g) => g.summary()),
      variables: this.variables(),
      values: valuesToJson(this.values),
      presets: this.presetList(),
      eventTable: tableToJson(this.eventTable),
      eventsFile: this.eventsFile,
      presetsFile: this.presetsFile,
      flight: this.flightState(),
      panel: this.panel ?? null,
      shippedFlight: this.shippedFlight?.name ?? null,
    };
  }

  attach(socket) {
    this.clients.add(socket);
    socket.held = new Map();  // gauge name -> the frame this page holds
    socket.outbox = new Outbox(socket, ({ gauge, frame }) => this.frameBytes(socket, gauge, frame));
    socket.send(JSON.stringify(this.hello()));
    for (const g of this.gauges) {
      if (g.lastFrame) this.sendFrame(socket, g, g.lastFrame);
      if (g.fault) socket.send(JSON.stringify({ type: 'fault', gauge: g.name, fault: g.fault }));
    }
    socket.on('close', () => {
      this.clients.delete(socket);
      socket.outbox.close();
    });
  }

  // `key` marks a message that a newer one of the same key makes stale.
  broadcast(message, key = null) {
    const text = JSON.stringify(message);
    for (const c of this.clients) c.outbox.send(text, key);
  }

  sendFrame(client, gauge, frame) {
    client.outbox.send({ frame: true, gauge, frame }, `frame:${gauge.name}`);
  }

  // What the page lacks of the frame: the rectangle that differs from the
  // frame it holds of that gauge, or the whole frame when it holds none of
  // that size.
  frameBytes(client, gauge, frame) {
    const held = client.held.get(gauge.name);
    const { width, height } = frame.json;
    let patch = null;
    if (held && held.json.width === width && held.json.height === height) {
      const rect = changedRect(held.rgba, frame.rgba, width, height);
      patch = rect ? { rect, rgba: cropRect(frame.rgba, width, rect) } : { rect: { x: 0, y: 0, width: 0, height: 0 }, rgba: Buffer.alloc(0) };
    }
    client.held.set(gauge.name, frame);
    return frameMessage(gauge, frame, patch);
  }

  broadcastFrame(gauge, frame) {
    for (const c of this.clients) this.sendFrame(c, gauge, frame);
    if (this.priority.has(gauge.name)) this.priorityDrawn(gauge);
  }

  // What the server holds for the pages that have not taken it yet.
  backlog() {
    return [...this.clients].map((c) => ({ buffered: c.bufferedAmount, waiting: c.outbox.waiting, dropped: c.outbox.dropped }));
  }

  // Every variable a loaded gauge reads, with its name and a control range.
  variables() {
    const byToken = new Map();
    for (const g of this.gauges) {
      for (const use of g.info?.tokens ?? []) {
        const v = byToken.get(use.token) ?? { token: use.token, gauges: [], ranges: [] };
        if (!v.gauges.includes(g.name)) v.gauges.push(g.name);
        if (use.range && use.range.every(Number.isFinite)) v.ranges.push(use.range);
        byToken.set(use.token, v);
      }
    }
    return [...byToken.values()].sort((a, b) => a.token - b.token).map((v) => {
      const known = this.tokenNames[v.token] ?? {};
      const [low, high] = known.range ?? spanOf(v.ranges) ?? [-100, 100];
      const margin = (high - low) * kRangeMargin || 1;
      // `read: false`: refreshed by a gauge but read by none of its pictures.
      return { token: v.token, name: known.name ?? '', unit: known.unit ?? '', read: known.read !== false, gauges: v.gauges, min: low - margin, max: high + margin };
    });
  }

  // ------------------------------------------------------------- requests

  gaugeNamed(name) {
    const gauge = this.gauges.find((g) => g.name === name);
    if (!gauge) throw new Error(`no gauge named ${quoted(name, 80)}`);
    return gauge;
  }

  // Checks every change before making any: a bad one changes nothing.
  readChanges(values) {
    if (!values || typeof values !== 'object' || Array.isArray(values)) throw new Error('values must be an object of TOKEN: VALUE');
    const known = new Set(this.variables().map((v) => v.token));
    const changes = new Map();
    for (const [key, raw] of Object.entries(values)) {
      const token = parseToken(key);
      if (token === undefined) throw new Error(`${JSON.stringify(key).slice(0, 40)} is not a token (a decimal number)`);
      if (!known.has(token)) throw new Error(`no loaded gauge reads token ${token}`);
      const value = parseValue(raw);
      if (value === undefined) throw new Error(`the value for token ${token} is not a number: ${JSON.stringify(raw).slice(0, 40)}`);
      changes.set(token, value);
    }
    return changes;
  }

  // `controlled`: a change made by hand, whose gauges draw first.
  apply(changes, { replace = false, controlled = false } = {}) {
    const touched = new Set(changes.keys());
    if (replace) {
      for (const token of this.values.keys()) touched.add(token);
      this.values.clear();
    }
    for (const [token, value] of changes) this.values.set(token, value);
    this.broadcastValues();
    const readers = this.gauges.filter((g) => g.reads(touched));
    if (controlled) this.prioritise(readers);
    for (const g of readers) this.requestFrame(g);
  }

  // The values at once, then at most once a window: a burst of changes
  // costs the pages one message per window, not one per change.
  broadcastValues() {
    if (this.valuesTimer) {
      this.valuesPending = true;
      return;
    }
    this.broadcast({ type: 'values', values: valuesToJson(this.values) }, 'values');
    this.valuesTimer = setTimeout(() => {
      this.valuesTimer = null;
      if (this.valuesPending) {
        this.valuesPending = false;
        this.broadcastValues();
      }
    }, kValuesWindowMs);
  }

  // ------------------------------------------------------- frame priority

  requestFrame(gauge) {
    if (this.priority.size && !this.priority.has(gauge.name)) return this.deferred.add(gauge);
    gauge.requestFrame();
  }

  prioritise(gauges) {
    if (!gauges.length) return;
    for (const g of gauges) this.priority.add(g.name);
    for (const c of this.clients) c.outbox.first = gauges[0].name;
    clearTimeout(this.priorityTimer);
    this.priorityTimer = setTimeout(() => this.releaseDeferred(), kMaxPriorityMs);
  }

  priorityDrawn(gauge) {
    if (!this.priority.delete(gauge.name) || this.priority.size) return;
    this.releaseDeferred();
  }

  releaseDeferred() {
    clearTimeout(this.priorityTimer);
    this.priority.clear();
    const waiting = [...this.deferred];
    this.deferred.clear();
    for (const g of waiting) g.requestFrame();
  }

  // ---------------------------------------------------------------- panel

  // Where each gauge's card goes: the panel sheet's layout, asked of the
  // bench, which measures the labels as it draws them. Laid out again when
  // a gauge's size changes; pages hear of it only then.
  layOutPanel() {
    const pictures = this.gauges.map((g) => ({
      name: g.name,
      width: g.info?.width ?? kUnknownPictureSide,
      height: g.info?.height ?? kUnknownPictureSide,
    }));
    const key = JSON.stringify(pictures);
    if (key !== this.panelKey) {
      this.panelKey = key;
      this.panelLaidOut = this.askPanel(pictures, key);
    }
    return this.panelLaidOut;
  }

  async askPanel(pictures, key) {
    try {
      await this.ensureFlightChild();
      const answer = await this.flightChild.request(Request.panel, encodePictures(pictures));
      if (answer.json.error) throw new Error(answer.json.error);
      if (key !== this.panelKey) return;  // a newer layout is on its way
      const { width, height, labelHeight, slots } = answer.json;
      this.panel = {
        width, height, labelHeight,
        gauges: pictures.map((p, i) => ({
          name: p.name, x: slots[i].x, y: slots[i].y, width: slots[i].width,
          picture: { x: slots[i].picture[0], y: slots[i].picture[1], width: p.width, height: p.height },
        })),
      };
      this.broadcast({ type: 'panel', panel: this.panel }, 'panel');
    } catch (error) {
      if (key === this.panelKey) this.panelKey = null;  // asked again at the next change
      console.error(`gaugebench serve: cannot lay out the panel: ${error.message}`);
    }
  }

  // --------------------------------------------------------------- events

  // Events of a click are carried out through the event table; those a
  // gauge sends as it draws are only logged (the table acting on them
  // could feed a gauge its own events for ever).
  onEvents(gauge, area, events) {
    const effects = [];
    if (area !== null) {
      const changes = new Map();
      for (const e of events) {
        const entry = this.eventTable.events.find((t) => t.event === e.event);
        if (!entry) continue;
        const before = changes.get(entry.token) ?? this.values.get(entry.token) ?? 0;
        const after = carryOut(entry, before);
        changes.set(entry.token, after);
        effects.push({ event: hex(e.event), name: entry.name, token: entry.token, from: valueToJson(before), to: after });
      }
      if (changes.size) this.apply(changes, { controlled: true });
    }
    this.broadcast({ type: 'events', gauge: gauge.name, area, events, effects, time: Date.now() });
  }

  async setEventTable(json) {
    const table = readTable(json);
    if (this.eventsFile) await saveTable(this.eventsFile, table);
    this.eventTable = table;
    this.broadcast({ type: 'eventTable', eventTable: tableToJson(table), saved: !!this.eventsFile });
  }

  // -------------------------------------------------------------- presets

  presetList() {
    return [...this.savedPresets, ...this.presets].map(({ id, label }) => ({ id, label }));
  }

  findPreset(id) {
    return this.savedPresets.find((p) => p.id === id) ?? this.presets.find((p) => p.id === id);
  }

  // The values in force kept as a preset in --presets FILE.
  async savePreset(name) {
    if (!this.presetsFile) throw new Error('no presets file: start the workbench with --presets FILE, or download the preset');
    if (typeof name !== 'string' || !name.trim()) throw new Error('a preset needs a name');
    const label = name.trim().slice(0, 80);
    const preset = { id: `saved/${label}`, label, set: valuesToJson(this.values) };
    const others = this.savedPresets.filter((p) => p.id !== preset.id);
    if (others.length >= kMaxSavedPresets) throw new Error(`at most ${kMaxSavedPresets} saved presets`);
    const all = [preset, ...others];
    await savePresetsFile(this.presetsFile, all);
    this.savedPresets = all;
    this.broadcast({ type: 'presets', presets: this.presetList() });
  }

  async handle(message) {
    switch (message.type) {
      case 'set': return this.apply(this.readChanges(message.values), { controlled: true, replace: message.replace === true });
      case 'reset': return this.apply(new Map(), { replace: true });
      case 'eventTable': return this.setEventTable(message.eventTable);
      case 'savePreset': return this.savePreset(message.name);
      case 'preset': return this.applyPreset(message.id);
      case 'click': return this.gaugeNamed(message.gauge).click(areaIndex(message.area));
      case 'reload': {
        // Not waited for, so that reloads asked for meanwhile join this one.
        this.gaugeNamed(message.gauge).reload();
        return;
      }
      case 'measure': return this.measure(this.gaugeNamed(message.gauge));
      case 'validate': return this.runTool(this.gaugeNamed(message.gauge), 'validate');
      case 'inspect': return this.runTool(this.gaugeNamed(message.gauge), 'inspect');
      case 'flight': return this.loadFlight(flightName(message.name), flightText(message.text));
      case 'shippedFlight':
        if (!this.shippedFlight) throw new Error('no flight was shipped with this workbench');
        return this.loadFlight(this.shippedFlight.name, this.shippedFlight.text);
      case 'play': return this.play();
      case 'pause': return this.pause();
      case 'seek': return this.seek(seconds(message.t));
      case 'step': return this.seek(this.flight.t + seconds(message.seconds ?? 1, true));
      case 'speed': return this.setSpeed(message.speed);
      default: throw new Error(`unknown request ${quoted(message.type, 40)}`);
    }
  }

  async applyPreset(id) {
    const preset = this.findPreset(id);
    if (!preset) throw new Error(`no preset ${quoted(id, 60)}`);
    const set = preset.flightAt !== undefined ? (await this.flightValues(kShippedFlight, preset.flightAt)).values : preset.set;
    const changes = new Map();
    for (const [key, value] of Object.entries(set)) {
      const token = parseToken(key);
      const v = parseValue(value);
      if (token !== undefined && v !== undefined) changes.set(token, v);
    }
    this.apply(changes, { replace: true });
  }

  async measure(gauge) {
    const result = await gauge.measure();
    if (result) this.broadcast({ type: 'measure', gauge: gauge.name, ...result });
  }

  // inspect and validate run as the commands they are, in their own process.
  runTool(gauge, command) {
    if (gauge[command]) throw new Error(`${command} is already running on ${gauge.name}`);
    const args = command === 'inspect' ? ['inspect', gauge.modulePath] : ['validate', gauge.modulePath, '--rounds', '100', '--cycles', '20'];
    gauge[command] = true;
    const child = spawn(this.command[0], [...this.command.slice(1), ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (c) => { output += c; });
    child.stderr.on('data', (c) => { output += c; });
    const timer = setTimeout(() => child.kill('SIGKILL'), kToolTimeoutMs);
    const done = (code) => {
      clearTimeout(timer);
      gauge[command] = false;
      this.broadcast({ type: command, gauge: gauge.name, exitCode: code, output: output.replace(/\r\n/g, '\n') });
    };
    child.on('error', (e) => { output += e.message; done(-1); });
    child.on('close', (code) => done(code));
  }

  // --------------------------------------------------------------- flight

  // The flight child parses a script once; after that only the time goes.
  async ensureFlightChild() {
    if (this.flightChild.exited || this.flightRestart) await this.restartFlightChild();
  }

  async loadScript(slot, text) {
    await this.ensureFlightChild();
    const end = await this.parseScript(slot, text);
    this.flightScripts[slot] = text;
    return end;
  }

  async parseScript(slot, text) {
    const head = Buffer.alloc(4);
    head.writeUInt32LE(slot);
    const answer = await this.flightChild.request(Request.flightLoad, Buffer.concat([head, Buffer.from(text, 'utf8')]));
    if (answer.json.error) throw new Error(`flight script: ${answer.json.error}`);
    return answer.json.end;
  }

  async flightValues(slot, t) {
    await this.ensureFlightChild();
    const payload = Buffer.alloc(12);
    payload.writeUInt32LE(slot, 0);
    payload.writeDoubleLE(t, 4);
    const answer = await this.flightChild.request(Request.flightAt, payload);
    if (answer.json.error) throw new Error(`flight script: ${answer.json.error}`);
    return answer.json;
  }

  // A flight child that ended (killed, or cut off when it did not answer)
  // is started again with the scripts it held, so that one lost process
  // does not end flights for the rest of the session.
  restartFlightChild() {
    this.flightRestart ??= (async () => {
      if (this.stopped) throw new Error('the workbench is stopping');
      this.flightChild = new BenchChild(this.command, ['serve-child']);
      for (const [slot, text] of this.flightScripts.entries()) if (text !== undefined) await this.parseScript(slot, text);
    })().finally(() => { this.flightRestart = null; });
    return this.flightRestart;
  }

  // A script the bench refuses leaves the flight in hand as it was.
  async loadFlight(name, text, { show = true } = {}) {
    const end = await this.loadScript(kPlayedFlight, text);
    this.pause();
    this.flight = { ...this.flight, name, text, end, t: 0 };
    this.broadcast({ type: 'flight', flight: this.flightState() }, 'flight');
    if (show) await this.showFlightAt(0);
  }

  flightState() {
    const { name, end, t, playing, speed } = this.flight;
    return { name, end, t, playing, speed };
  }

  async showFlightAt(t) {
    const { values } = await this.flightValues(kPlayedFlight, t);
    const changes = new Map();
    for (const [key, value] of Object.entries(values)) changes.set(Number(key), parseValue(value));
    this.apply(changes);
  }

  requireFlight() {
    if (!this.flight.text) throw new Error('no flight loaded');
  }

  play() {
    this.requireFlight();
    if (this.flight.t >= this.flight.end) this.flight.t = 0;
    this.flight.playing = true;
    this.lastTick = performance.now();
    clearInterval(this.ticker);
    this.ticker = setInterval(() => this.tick(), kPlaybackTickMs);
    this.broadcast({ type: 'flight', flight: this.flightState() }, 'flight');
  }

  pause() {
    clearInterval(this.ticker);
    this.ticker = null;
    if (!this.flight.playing) return;
    this.flight.playing = false;
    this.broadcast({ type: 'flight', flight: this.flightState() }, 'flight');
  }

  seek(t) {
    this.requireFlight();
    this.flight.t = Math.min(Math.max(t, 0), this.flight.end);
    this.broadcast({ type: 'flight', flight: this.flightState() }, 'flight');
    return this.showFlightAt(this.flight.t);
  }

  setSpeed(speed) {
    if (typeof speed !== 'number' || !(speed >= kMinSpeed && speed <= kMaxSpeed)) {
      throw new Error(`speed must be a number from ${kMinSpeed} to ${kMaxSpeed}`);
    }
    this.flight.speed = speed;
    this.broadcast({ type: 'flight', flight: this.flightState() }, 'flight');
  }

  // Advances the flight; a sample still on its way makes this tick wait.
  tick() {
    const now = performance.now();
    this.flight.t = Math.min(this.flight.end, this.flight.t + ((now - this.lastTick) / 1000) * this.flight.speed);
    this.lastTick = now;
    if (this.flightBusy) return;
    const ended = this.flight.t >= this.flight.end;
    this.flightBusy = true;
    this.showFlightAt(this.flight.t)
      .catch(() => this.pause())
      .finally(() => { this.flightBusy = false; });
    if (ended) this.pause();
    this.broadcast({ type: 'flight', flight: this.flightState() }, 'flight');
  }

  // ---------------------------------------------------------- live reload

  watchModules() {
    const folders = new Map();
    for (const g of this.gauges) {
      const dir = path.dirname(g.modulePath);
      if (!folders.has(dir)) folders.set(dir, []);
      folders.get(dir).push(g);
    }
    for (const [dir, gauges] of folders) {
      try {
        this.watchers.push(watch(dir, (event, file) => {
          for (const g of gauges) if (!file || file === path.basename(g.modulePath)) this.reloadSoon(g);
        }));
      } catch (error) {
        console.error(`gaugebench serve: cannot watch ${dir}: ${error.message}`);
      }
    }
  }

  reloadSoon(gauge) {
    clearTimeout(this.reloadTimers.get(gauge));
    this.reloadTimers.set(gauge, setTimeout(async () => {
      try {
        await fs.access(gauge.modulePath);
      } catch {
        return;  // removed for now; the rebuild will write it again
      }
      this.broadcast({ type: 'reloading', gauge: gauge.name });
      gauge.reload();
    }, kReloadSettleMs));
  }
}

// ------------------------------------------------------------------ helpers

// A name from a request, as an error shows it: a page may send any JSON there.
function quoted(value, length) {
  return typeof value === 'string' || typeof value === 'number' ? JSON.stringify(String(value)).slice(0, length) : `of type ${value === null ? 'null' : typeof value}`;
}

function spanOf(ranges) {
  if (!ranges.length) return null;
  return [Math.min(...ranges.map((r) => r[0])), Math.max(...ranges.map((r) => r[1]))];
}

// A binary message: u32 length of a JSON header, the header, then RGBA
// pixels of the rectangle `rect` of the gauge (the whole gauge unless patched).
function frameMessage(gauge, frame, patch) {
  const { json, seq } = frame;
  const rect = patch?.rect ?? { x: 0, y: 0, width: json.width, height: json.height };
  const header = Buffer.from(JSON.stringify({
    gauge: gauge.name, seq, width: json.width, height: json.height, rect,
    elements: json.elements, runMicros: json.runMicros, drawMicros: json.drawMicros, problems: json.problems ?? [],
  }), 'utf8');
  const length = Buffer.alloc(4);
  length.writeUInt32LE(header.length);
  return Buffer.concat([length, header, patch?.rgba ?? frame.rgba]);
}

// A panel request: per picture its width, height and name.
function encodePictures(pictures) {
  const parts = [Buffer.from(Uint32Array.of(pictures.length).buffer)];
  for (const p of pictures) {
    const name = Buffer.from(p.name, 'utf8');
    parts.push(Buffer.from(Uint32Array.of(p.width, p.height, name.length).buffer), name);
  }
  return Buffer.concat(parts);
}

function areaIndex(area) {
  if (!Number.isInteger(area) || area < 0 || area > 0xffff) throw new Error('area must be the index of a click area');
  return area;
}

function seconds(t, allowNegative = false) {
  if (typeof t !== 'number' || !Number.isFinite(t) || (!allowNegative && t < 0)) throw new Error('a time must be a finite number of seconds');
  return t;
}

function flightText(text) {
  if (typeof text !== 'string' || !text.trim()) throw new Error('a flight needs the text of its script');
  if (Buffer.byteLength(text) > kMaxFlightBytes) throw new Error(`a flight script may be at most ${kMaxFlightBytes / 1024} KiB`);
  return text;
}

function flightName(name) {
  return typeof name === 'string' && name ? name.slice(0, 100) : 'pasted flight';
}

// Presets: each gauge's preview states and the panel's cruise state from the
// gauge manifest, and states along the shipped flight.
function presetsFrom(manifests, gauges) {
  const presets = [];
  const panel = {};
  for (const g of gauges) {
    const entry = manifests.get(g.name);
    if (!entry) continue;
    for (const p of Array.isArray(entry.previews) ? entry.previews : []) {
      if (typeof p?.state === 'string' && p.set && typeof p.set === 'object') {
        presets.push({ id: `${g.name}/${p.state}`, label: `${g.name}: ${p.state}`, set: p.set });
      }
    }
    if (entry.panel?.set && typeof entry.panel.set === 'object') Object.assign(panel, entry.panel.set);
  }
  if (Object.keys(panel).length) presets.unshift({ id: 'panel/cruise', label: 'panel: cruise', set: panel });
  return presets;
}

function addFlightPresets(workbench, end) {
  for (let t = 0; t <= end; t += kFlightSampleSeconds) {
    workbench.presets.push({ id: `flight/${t}`, label: `shipped flight at ${t} s`, flightAt: t });
  }
}

async function savePresetsFile(file, presets) {
  const text = JSON.stringify({ presets: presets.map(({ label, set }) => ({ name: label, set })) }, null, 2) + '\n';
  await fs.writeFile(`${file}.saving`, text);
  await fs.rename(`${file}.saving`, file);
}

// Presets saved before: { presets: [{ name, set: {TOKEN: VALUE} }] }.
export function readSavedPresets(json) {
  const list = json?.presets;
  if (!Array.isArray(list)) throw new Error('a presets file is {"presets": [{"name", "set"}]}');
  return list.map((p, i) => {
    if (typeof p?.name !== 'string' || !p.name.trim() || !p.set || typeof p.set !== 'object' || Array.isArray(p.set)) {
      throw new Error(`preset ${i + 1} needs a "name" and a "set" of TOKEN: VALUE`);
    }
    for (const [token, value] of Object.entries(p.set)) {
      if (parseToken(token) === undefined || parseValue(value) === undefined) throw new Error(`preset ${i + 1}: ${token}=${JSON.stringify(value)} is not TOKEN: number`);
    }
    const label = p.name.trim().slice(0, 80);
    return { id: `saved/${label}`, label, set: p.set };
  });
}
