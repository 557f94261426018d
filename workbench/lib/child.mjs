// One bench child process (`gaugebench serve-child`), spoken to over its
// standard input and output: length-prefixed requests, answered in order
// (bench/commands/serve/serve_protocol.h).
import { spawn } from 'node:child_process';
import { EventEmitter } from 'node:events';

export const Request = { info: 1, frame: 2, click: 3, measure: 4, flightAt: 5, flightLoad: 6, panel: 7 };

// Longer than the child's own hang watchdog, so that the child names the
// callback; only a child that cannot even do that is cut off here. The
// first answer may take longer: Wine starting in a new prefix sets it up.
const kAnswerTimeoutMs = 6000;
const kFirstAnswerTimeoutMs = 60000;

export function encodeValues(values) {
  const entries = [...values.entries()];
  const out = Buffer.alloc(4 + entries.length * 12);
  out.writeUInt32LE(entries.length, 0);
  entries.forEach(([token, value], i) => {
    out.writeUInt32LE(token, 4 + i * 12);
    out.writeDoubleLE(value, 8 + i * 12);
  });
  return out;
}

export class BenchChild extends EventEmitter {
  constructor(command, args) {
    super();
    this.pending = [];
    this.buffer = Buffer.alloc(0);
    this.exited = false;
    this.process = spawn(command[0], [...command.slice(1), ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.answered = false;
    this.process.stdout.on('data', (chunk) => this.take(chunk));
    this.process.stderr.on('data', (chunk) => { this.stderr = (this.stderr + chunk).slice(-4000); });
    this.process.stdin.on('error', () => {});
    this.process.on('error', (error) => this.ended(`cannot start the bench: ${error.message}`));
    this.process.on('exit', (code, signal) => this.ended(signal ? `ended by ${signal}` : `ended with exit code ${code}`));
  }

  take(chunk) {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    while (this.buffer.length >= 4) {
      const length = this.buffer.readUInt32LE(0);
      if (this.buffer.length < 4 + length) return;
      const body = this.buffer.subarray(4, 4 + length);
      this.buffer = this.buffer.subarray(4 + length);
      const jsonLength = body.readUInt32LE(0);
      const json = JSON.parse(body.subarray(4, 4 + jsonLength).toString('utf8'));
      const binary = body.subarray(4 + jsonLength);
      const waiting = this.pending.shift();
      this.answered = true;
      if (waiting) {
        clearTimeout(waiting.timer);
        waiting.resolve({ json, binary });
      }
    }
  }

  ended(why) {
    if (this.exited) return;
    this.exited = true;
    this.exitReason = why;
    for (const waiting of this.pending.splice(0)) {
      clearTimeout(waiting.timer);
      waiting.reject(new Error(`the bench process ${why}${this.stderr ? ': ' + this.stderr.trim() : ''}`));
    }
    this.emit('exit', why);
  }

  request(kind, payload = Buffer.alloc(0)) {
    if (this.exited) return Promise.reject(new Error(`the bench process ${this.exitReason}`));
    const header = Buffer.alloc(5);
    header.writeUInt32LE(1 + payload.length, 0);
    header.writeUInt8(kind, 4);
    const timeout = this.answered ? kAnswerTimeoutMs : kFirstAnswerTimeoutMs;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        reject(new Error(`the bench process gave no answer within ${timeout / 1000} s`));
        this.stop();
      }, timeout);
      this.pending.push({ resolve, reject, timer });
      this.process.stdin.write(Buffer.concat([header, payload]));
    });
  }

  // Ends the child: its input closes, and it is killed if it lingers.
  stop() {
    if (this.exited) return Promise.resolve();
    return new Promise((resolve) => {
      const killer = setTimeout(() => this.process.kill('SIGKILL'), 1000);
      this.once('exit', () => { clearTimeout(killer); resolve(); });
      this.process.stdin.end();
      this.process.kill('SIGTERM');
    });
  }
}
