// The workbench's state, shared by every page that is open: the host
// variables, the gauges in their processes, the flight being played, and
// the requests a page may make.
import { promises as fs, watch } from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';

import { BenchChild, Request } from './child.mjs';
import { Gauge } from './gauge.mjs';
import { changedRect, cropRect } from './patch.mjs';
import { parseToken, parseValue, valuesToJson } from './values.mjs';

const kReloadSettleMs = 150;     // a rebuild writes the file in several steps
const kPlaybackTickMs = 16;
const kFlightSampleSeconds = 30; // presets along the shipped flight
const kMaxFlightBytes = 256 * 1024;
const kMinSpeed = 0.25;
const kMaxSpeed = 4;
const kRangeMargin = 0.1;        // beyond the tables' ends, so that clamping shows
const kToolTimeoutMs = 120000;
// A page that has this much still to take gets the newest frame of a gauge
// once it has caught up, instead of every frame in between.
const kMaxBufferedBytes = 1 << 20;
const kDrainCheckMs = 4;

export class Workbench {
  constructor({ modules, command, shadowRoot, tokenNames, manifests, shippedFlight }) {
    this.command = command;
    this.values = new Map();
    this.tokenNames = tokenNames;
    this.shippedFlight = shippedFlight;
    this.clients = new Set();
    this.gauges = modules.map((m) => new Gauge({ name: m.name, modulePath: m.path, command, shadowRoot, values: this.values }));
    this.presets = presetsFrom(manifests, this.gauges);
    this.flight = { name: '', text: '', end: 0, t: 0, playing: false, speed: 1 };
    this.flightChild = new BenchChild(command, ['serve-child']);
    this.flightBusy = false;
    this.watchers = [];
    this.reloadTimers = new Map();
    for (const g of this.gauges) this.follow(g);
  }

  follow(gauge) {
    gauge.on('frame', (g, frame) => this.broadcastFrame(g, frame));
    gauge.on('info', () => this.broadcast({ type: 'gauge', gauge: gauge.summary(), variables: this.variables() }));
    gauge.on('fault', (g, fault) => this.broadcast({ type: 'fault', gauge: g.name, fault }));
    gauge.on('events', (g, area, events) => this.broadcast({ type: 'events', gauge: g.name, area, events, time: Date.now() }));
  }

  async start() {
    await Promise.all(this.gauges.map((g) => g.start()));
    if (this.shippedFlight) {
      // Loaded but not applied: the page starts with every variable at 0.
      try {
        await this.loadFlight(this.shippedFlight.name, this.shippedFlight.text, { show: false });
        addFlightPresets(this, this.flight.end);
      } catch (error) {
        console.error(`gaugebench serve: the shipped flight: ${error.message}`);
        this.shippedFlight = null;
      }
    }
    this.watchModules();
  }

  async stop() {
    clearInterval(this.ticker);
    for (const w of this.watchers) w.close();
    await Promise.all([...this.gauges.map((g) => g.stop()), this.flightChild.stop()]);
  }

  // ---------------------------------------------------------------- pages

  hello() {
    return {
      type: 'hello',
      gauges: this.gauges.map((g) => g.summary()),
      variables: this.variables(),
      values: valuesToJson(this.values),
      presets: this.presets.map(({ id, label }) => ({ id, label })),
      flight: this.flightState(),
      shippedFlight: this.shippedFlight?.name ?? null,
    };
  }

  attach(socket) {
    this.clients.add(socket);
    socket.held = new Map();  // gauge name -> the frame this page holds
    socket.waitingFrames = new Map();
    socket.send(JSON.stringify(this.hello()));
    for (const g of this.gauges) {
      if (g.lastFrame) this.sendFrame(socket, g, g.lastFrame);
      if (g.fault) socket.send(JSON.stringify({ type: 'fault', gauge: g.name, fault: g.fault }));
    }
    socket.on('close', () => this.clients.delete(socket));
  }

  broadcast(message) {
    const text = JSON.stringify(message);
    for (const c of this.clients) c.send(text);
  }

  // Sends what the page lacks of the frame: the rectangle that differs from
  // the frame it holds of that gauge, or the whole frame when it holds none
  // of that size.
  sendFrame(client, gauge, frame) {
    const held = client.held.get(gauge.name);
    const { width, height } = frame.json;
    let patch = null;
    if (held && held.json.width === width && held.json.height === height) {
      const rect = changedRect(held.rgba, frame.rgba, width, height);
      patch = rect ? { rect, rgba: cropRect(frame.rgba, width, rect) } : { rect: { x: 0, y: 0, width: 0, height: 0 }, rgba: Buffer.alloc(0) };
    }
    client.send(frameMessage(gauge, frame, patch));
    client.held.set(gauge.name, frame);
  }

  // A page that falls behind gets the newest frame of each gauge once it has
  // caught up, never a queue of old ones.
  broadcastFrame(gauge, frame) {
    for (const c of this.clients) {
      if (c.bufferedAmount <= kMaxBufferedBytes && c.waitingFrames.size === 0) {
        this.sendFrame(c, gauge, frame);
      } else {
        c.waitingFrames.set(gauge.name, { gauge, frame });
        this.drainLater(c);
      }
    }
  }

  drainLater(client) {
    if (client.drainTimer) return;
    client.drainTimer = setTimeout(() => {
      client.drainTimer = null;
      if (client.bufferedAmount > kMaxBufferedBytes) return this.drainLater(client);
      const waiting = [...client.waitingFrames.values()];
      client.waitingFrames.clear();
      for (const { gauge, frame } of waiting) this.sendFrame(client, gauge, frame);
    }, kDrainCheckMs);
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
      return { token: v.token, name: known.name ?? '', unit: known.unit ?? '', gauges: v.gauges, min: low - margin, max: high + margin };
    });
  }

  // ------------------------------------------------------------- requests

  gaugeNamed(name) {
    const gauge = this.gauges.find((g) => g.name === name);
    if (!gauge) throw new Error(`no gauge named ${JSON.stringify(String(name)).slice(0, 80)}`);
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

  apply(changes, { replace = false } = {}) {
    const touched = new Set(changes.keys());
    if (replace) {
      for (const token of this.values.keys()) touched.add(token);
      this.values.clear();
    }
    for (const [token, value] of changes) this.values.set(token, value);
    this.broadcast({ type: 'values', values: valuesToJson(this.values) });
    for (const g of this.gauges) if (g.reads(touched)) g.requestFrame();
  }

  async handle(message) {
    switch (message.type) {
      case 'set': return this.apply(this.readChanges(message.values));
      case 'preset': return this.applyPreset(message.id);
      case 'click': return this.gaugeNamed(message.gauge).click(areaIndex(message.area));
      case 'reload': return this.gaugeNamed(message.gauge).start();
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
      default: throw new Error(`unknown request ${JSON.stringify(String(message.type)).slice(0, 40)}`);
    }
  }

  async applyPreset(id) {
    const preset = this.presets.find((p) => p.id === id);
    if (!preset) throw new Error(`no preset ${JSON.stringify(String(id)).slice(0, 60)}`);
    const set = preset.flightAt !== undefined ? (await this.flightValues(this.shippedFlight.text, preset.flightAt)).values : preset.set;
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

  async flightValues(text, t) {
    const time = Buffer.alloc(8);
    time.writeDoubleLE(t);
    const answer = await this.flightChild.request(Request.flightAt, Buffer.concat([time, Buffer.from(text, 'utf8')]));
    if (answer.json.error) throw new Error(`flight script: ${answer.json.error}`);
    return answer.json;
  }

  async loadFlight(name, text, { show = true } = {}) {
    const first = await this.flightValues(text, 0);
    this.pause();
    this.flight = { ...this.flight, name, text, end: first.end, t: 0 };
    this.broadcast({ type: 'flight', flight: this.flightState() });
    if (show) await this.showFlightAt(0);
  }

  flightState() {
    const { name, end, t, playing, speed } = this.flight;
    return { name, end, t, playing, speed };
  }

  async showFlightAt(t) {
    const { values } = await this.flightValues(this.flight.text, t);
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
    this.broadcast({ type: 'flight', flight: this.flightState() });
  }

  pause() {
    clearInterval(this.ticker);
    this.ticker = null;
    if (!this.flight.playing) return;
    this.flight.playing = false;
    this.broadcast({ type: 'flight', flight: this.flightState() });
  }

  seek(t) {
    this.requireFlight();
    this.flight.t = Math.min(Math.max(t, 0), this.flight.end);
    this.broadcast({ type: 'flight', flight: this.flightState() });
    return this.showFlightAt(this.flight.t);
  }

  setSpeed(speed) {
    if (typeof speed !== 'number' || !(speed >= kMinSpeed && speed <= kMaxSpeed)) {
      throw new Error(`speed must be a number from ${kMinSpeed} to ${kMaxSpeed}`);
    }
    this.flight.speed = speed;
    this.broadcast({ type: 'flight', flight: this.flightState() });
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
    this.broadcast({ type: 'flight', flight: this.flightState() });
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
      gauge.start();
    }, kReloadSettleMs));
  }
}

// ------------------------------------------------------------------ helpers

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
    elements: json.elements, runMicros: json.runMicros, drawMicros: json.drawMicros,
  }), 'utf8');
  const length = Buffer.alloc(4);
  length.writeUInt32LE(header.length);
  return Buffer.concat([length, header, patch?.rgba ?? frame.rgba]);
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
