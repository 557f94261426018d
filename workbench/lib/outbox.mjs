// What the server still has to send one page, bounded: a page that reads
// slowly (or not at all) gets the newest values, flight state and frame of
// each gauge once it catches up, never a queue of stale ones, and the
// messages that cannot be replaced (events, answers) are capped, the oldest
// dropped first. So a stalled page costs the server a fixed amount.

// Past this much in the socket's own buffer, messages wait here.
export const kMaxBufferedBytes = 1 << 20;
export const kMaxKeptMessages = 200;
const kDrainCheckMs = 4;

export class Outbox {
  // `render(item)` turns a queued frame into the bytes to send, at send time,
  // so that it is patched against what the page then holds.
  constructor(socket, render) {
    this.socket = socket;
    this.render = render;
    this.latest = new Map();  // key -> item; a newer one replaces it in place
    this.kept = 0;            // entries of `latest` that are not replaceable
    this.serial = 0;
    this.dropped = 0;
    this.timer = null;
    this.first = null;        // a gauge whose frames go before the others'
  }

  get waiting() {
    return this.latest.size;
  }

  // `key` names what a newer message replaces ('values', 'frame:navdisc');
  // without one the message is kept until sent, within the cap.
  send(data, key = null) {
    if (this.latest.size === 0 && this.socket.bufferedAmount <= kMaxBufferedBytes) return this.write(data);
    if (key === null) {
      key = `#${this.serial++}`;
      this.kept += 1;
      if (this.kept > kMaxKeptMessages) this.dropOldestKept();
    }
    this.latest.set(key, data);
    this.drainLater();
  }

  dropOldestKept() {
    for (const key of this.latest.keys()) {
      if (key.startsWith('#')) {
        this.latest.delete(key);
        this.kept -= 1;
        this.dropped += 1;
        return;
      }
    }
  }

  write(data) {
    if (this.socket.readyState !== 1) return;  // closing: nothing more to say
    this.socket.send(typeof data === 'object' && data.frame ? this.render(data) : data);
  }

  drainLater() {
    if (this.timer) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.drain();
    }, kDrainCheckMs);
  }

  nextKey() {
    const preferred = this.first && `frame:${this.first}`;
    return preferred && this.latest.has(preferred) ? preferred : this.latest.keys().next().value;
  }

  drain() {
    while (this.latest.size && this.socket.bufferedAmount <= kMaxBufferedBytes) {
      const key = this.nextKey();
      const data = this.latest.get(key);
      this.latest.delete(key);
      if (key.startsWith('#')) this.kept -= 1;
      this.write(data);
    }
    if (this.latest.size) this.drainLater();
  }

  close() {
    clearTimeout(this.timer);
    this.latest.clear();
    this.kept = 0;
  }
}
