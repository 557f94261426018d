// One gauge module in its own bench process: frames asked for with the
// current values (only the latest when several changes come while one is
// drawn), clicks, measurements, and the fault that ends it.
import { promises as fs } from 'node:fs';
import path from 'node:path';
import { EventEmitter } from 'node:events';

import { BenchChild, Request, encodeValues } from './child.mjs';

const kMeasureFrames = 100;
const kMeasureSliceMs = 50;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : 0;
}

function escaped(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

export class Gauge extends EventEmitter {
  constructor({ name, modulePath, command, shadowRoot, values }) {
    super();
    this.name = name;
    this.modulePath = modulePath;
    this.command = command;
    this.shadowRoot = shadowRoot;
    this.values = values;  // the workbench's values, shared by every gauge
    this.generation = 0;
    this.child = null;
    this.info = null;
    this.fault = null;
    this.busy = false;
    this.dirty = false;
    this.seq = 0;
    this.lastFrame = null;
  }

  // Loads the module again, one load at a time: a request while one is under
  // way makes one more load after it (the file may have changed since), so
  // a double click or a burst of rebuild writes leaves one process.
  reload() {
    if (this.loading) {
      this.loadAgain = true;
      return this.loading;
    }
    this.loading = (async () => {
      do {
        this.loadAgain = false;
        await this.start();
      } while (this.loadAgain);
      this.loading = null;
    })();
    return this.loading;
  }

  // Starts (or restarts) the module's process on a fresh copy of the file,
  // so that a rebuild can replace the file while it is loaded.
  async start() {
    await this.stop();
    this.fault = null;
    this.generation += 1;
    const dir = path.join(this.shadowRoot, `${this.name}-${this.generation}`);
    await fs.mkdir(dir, { recursive: true });
    const copy = path.join(dir, path.basename(this.modulePath));
    try {
      await fs.copyFile(this.modulePath, copy);
    } catch (error) {
      return this.failed({ callback: 'loading', address: '', message: `cannot read ${this.modulePath}: ${error.message}` });
    }
    if (this.closed) return null;  // the workbench stopped meanwhile
    const child = new BenchChild(this.command, ['serve-child', copy]);
    this.child = child;
    child.on('exit', (why) => {
      if (this.child !== child) return;
      this.child = null;
      // The child names the copy it loaded; the user knows the module's own path.
      const copyName = new RegExp(`\\S*${escaped(`${this.name}-${this.generation}`)}[\\\\/]${escaped(path.basename(this.modulePath))}`, 'g');
      const said = child.stderr.trim().replace(copyName, this.modulePath);
      if (!this.fault) this.failed({ callback: 'the module process', address: '', message: `${why}${said ? ': ' + said : ''}` });
    });
    this.busy = true;  // changes meanwhile wait for the first frame
    this.dirty = false;
    const first = await this.ask(Request.frame, encodeValues(this.values));
    if (!first) return;
    const info = await this.ask(Request.info);
    if (!info) return;
    this.info = info.json;
    this.emit('info', this);
    this.deliver(first);
    this.busy = false;
    if (this.dirty) this.requestFrame();
  }

  // For good: no load starts after this, and the one under way is waited for.
  async close() {
    this.closed = true;
    await this.loading;
    await this.stop();
  }

  async stop() {
    const child = this.child;
    this.child = null;
    if (child) await child.stop();
  }

  failed(fault) {
    this.fault = fault;
    this.busy = false;
    const child = this.child;
    this.child = null;
    if (child) child.stop();
    this.emit('fault', this, fault);
    return null;
  }

  // One request; null when the child answered with a fault, an error or not at all.
  async ask(kind, payload) {
    const child = this.child;
    if (!child) return null;
    try {
      const answer = await child.request(kind, payload);
      if (answer.json.fault) return this.failed(answer.json.fault);
      if (answer.json.error) throw new Error(answer.json.error);
      return answer;
    } catch (error) {
      if (this.child === child && !this.fault) this.failed({ callback: 'the module process', address: '', message: error.message });
      return null;
    }
  }

  reads(tokens) {
    if (!this.info) return true;
    return this.info.tokens.some((t) => tokens.has(t.token));
  }

  // Draws the gauge at the current values, once the frame in hand is done.
  requestFrame() {
    if (!this.child || this.fault) return;
    if (this.busy) {
      this.dirty = true;
      return;
    }
    this.busy = true;
    this.dirty = false;
    this.ask(Request.frame, encodeValues(this.values)).then((answer) => {
      this.busy = false;
      if (answer) this.deliver(answer, { onlyIfChanged: true });
      if (this.dirty) this.requestFrame();
      else this.emit('drawn', this);
    });
  }

  // A frame that shows and says the same as the one before is not sent again.
  deliver(answer, { onlyIfChanged = false } = {}) {
    if (answer.json.events.length) this.emit('events', this, null, answer.json.events);
    const last = this.lastFrame;
    if (onlyIfChanged && last && last.rgba.equals(answer.binary)
        && JSON.stringify(last.json.elements) === JSON.stringify(answer.json.elements)) return;
    this.seq += 1;
    this.lastFrame = { json: answer.json, rgba: answer.binary, seq: this.seq };
    this.emit('frame', this, this.lastFrame);
  }

  async click(area) {
    if (!this.info?.areas.some((a) => a.index === area)) throw new Error(`${this.name} has no click area ${area}`);
    const answer = await this.ask(Request.click, Buffer.from(Uint32Array.of(area).buffer));
    if (answer) this.emit('events', this, area, answer.json.events);
  }

  // Real frames timed in the bench, one measure of a gauge at a time (every
  // page hears its figures). It runs in slices of about kMeasureSliceMs, so
  // that the frames the pages are waiting for go between them: a page that
  // measures again and again slows this gauge's frames, it does not stop them.
  async measure() {
    if (this.measuring) throw new Error(`${this.name} is being measured already: its figures go to every page`);
    const child = this.child;
    if (!child || this.fault) throw new Error(`${this.name} is not loaded${this.fault ? ` (${this.fault.message})` : ''}: reload it first`);
    this.measuring = true;
    try {
      const values = encodeValues(this.values);  // the values when asked, for every slice
      const run = [];
      const draw = [];
      let slice = 1;  // the first frame tells how long one takes
      while (run.length < kMeasureFrames) {
        const frames = Math.min(slice, kMeasureFrames - run.length);
        const started = performance.now();
        const answer = await this.ask(Request.measure, Buffer.concat([Buffer.from(Uint32Array.of(frames).buffer), values]));
        if (!answer) return null;
        if (this.child !== child) throw new Error(`${this.name} was loaded again while it was measured: measure it again`);
        run.push(...answer.json.run);
        draw.push(...answer.json.draw);
        const perFrame = (performance.now() - started) / frames;
        slice = Math.max(1, Math.floor(kMeasureSliceMs / Math.max(perFrame, 0.001)));
      }
      return { frames: run.length, runMicros: median(run), drawMicros: median(draw) };
    } finally {
      this.measuring = false;
    }
  }

  summary() {
    return { name: this.name, info: this.info, fault: this.fault, module: this.modulePath };
  }
}
