// The workbench server: the page's files and one WebSocket on 127.0.0.1,
// each gauge module in its own bench process (`gaugebench serve-child`).
//
//   node server.mjs [--port N] [--bench gaugebench.exe] [--runner CMD | --no-runner] [--flight FILE]
//                   [--events FILE] [--presets FILE] [--max-pages N] MODULE.gau ...
//
// On Windows the bench runs as it is; elsewhere through --runner (the
// project's tools/build/wine-run.sh by default), or as it is with
// --no-runner: a native bench (`tools/gaugebench serve --host emulated`).
import http from 'node:http';
import { existsSync, readFileSync, readdirSync, rmSync, mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';

import { loadTable, readTable } from './lib/events.mjs';
import { kSecurityHeaders, servePage } from './lib/static.mjs';
import { readSavedPresets, Workbench } from './lib/workbench.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const kDefaultPort = 8717;
const kHost = '127.0.0.1';
const kMaxMessageBytes = 1024 * 1024;
const kUsage = 'usage: gaugebench serve [--port N] [--bench EXE] [--runner CMD | --no-runner] [--flight FILE] [--events FILE] [--presets FILE] [--max-pages N] MODULE.gau ...';
// A page's requests wait in its own queue, handled one at a time and in
// turn with the other pages'; past this many its socket is read no further
// until the queue has room again.
const kMaxQueuedRequests = 1000;
// Pages open at once: each holds a frame of every gauge and a share of the
// bench's time. One more is told so and closed.
export const kDefaultMaxPages = 8;
const kTooManyPages = 1013;  // WebSocket close code: try again later

function firstExisting(...candidates) {
  return candidates.find((c) => existsSync(c));
}

function parseArguments(argv) {
  const options = {
    port: kDefaultPort,
    bench: process.env.GAUGEBENCH_EXE || firstExisting(path.join(here, '..', 'build', 'bench', 'gaugebench.exe'),
                                                     path.join(here, '..', 'bench', 'gaugebench.exe')),
    runner: process.platform === 'win32' ? null : firstExisting(path.join(here, '..', 'tools', 'build', 'wine-run.sh')) ?? 'wine',
    flight: firstExisting(path.join(here, '..', 'bench', 'flights', 'short-flight.txt'), path.join(here, 'flights', 'short-flight.txt')),
    tokens: firstExisting(path.join(here, '..', 'bench', 'tokens.json'), path.join(here, 'tokens.json')),
    shippedEvents: path.join(here, 'events.json'),
    events: null,
    presets: null,
    maxPages: kDefaultMaxPages,
    modules: [],
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === '--port') {
      const text = value();
      options.port = Number(text);
      if (!/^\d+$/.test(text) || options.port > 65535) throw new Error('--port takes a number from 1 to 65535 (0: any free port)');
    } else if (arg === '--bench') options.bench = value();
    else if (arg === '--runner') options.runner = value() || null;
    else if (arg === '--no-runner') options.runner = null;
    else if (arg === '--flight') options.flight = value();
    else if (arg === '--events') options.events = value();
    else if (arg === '--presets') options.presets = value();
    else if (arg === '--max-pages') {
      const text = value();
      options.maxPages = Number(text);
      if (!/^\d+$/.test(text) || options.maxPages < 1 || options.maxPages > 1000) throw new Error('--max-pages takes a number from 1 to 1000');
    }
    else if (arg.startsWith('--')) throw new Error(`unknown option ${arg}`);
    else options.modules.push(arg);
  }
  if (!options.modules.length) throw new Error('name at least one module');
  if (!options.bench || !existsSync(options.bench)) throw new Error(`cannot find the bench program${options.bench ? ' ' + options.bench : ''} (--bench)`);
  return options;
}

// Windows' shell leaves `*.gau` to the program: a name with * or ? that is
// not a file stands for the files of its folder that match it.
function expandWildcards(paths) {
  return paths.flatMap((p) => {
    if (!/[*?]/.test(path.basename(p)) || existsSync(p)) return [p];
    const dir = path.dirname(p);
    const pattern = new RegExp('^' + path.basename(p).replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.') + '$', 'i');
    let names = [];
    try {
      names = readdirSync(dir).filter((n) => pattern.test(n)).sort();
    } catch {
      throw new Error(`cannot read the folder ${dir}`);
    }
    if (!names.length) throw new Error(`no module matches ${p}`);
    return names.map((n) => path.join(dir, n));
  });
}

function readModules(paths) {
  const seen = new Set();
  return expandWildcards(paths).map((p) => {
    const full = path.resolve(p);
    const name = path.basename(full).replace(/\.gau$/i, '');
    if (!/\.gau$/i.test(full)) throw new Error(`${p} is not a .gau module`);
    if (!existsSync(full)) throw new Error(`cannot find ${p}`);
    if (seen.has(name)) throw new Error(`two modules are named ${name}`);
    seen.add(name);
    return { name, path: full };
  });
}

// The gauge manifest beside each module folder, when there is one.
function readManifests(modules) {
  const entries = new Map();
  for (const dir of new Set(modules.map((m) => path.dirname(m.path)))) {
    const file = path.join(dir, 'gauges.json');
    if (!existsSync(file)) continue;
    try {
      for (const g of JSON.parse(readFileSync(file, 'utf8')).gauges ?? []) {
        if (typeof g?.name === 'string' && !entries.has(g.name)) entries.set(g.name, g);
      }
    } catch (error) {
      console.error(`gaugebench serve: ignoring ${file}: ${error.message}`);
    }
  }
  return entries;
}

function readOptionalText(file) {
  return file && existsSync(file) ? readFileSync(file, 'utf8') : null;
}

// Requests must come from the page this server serves: an other site's page
// must not reach the bench, nor a name that merely resolves to this address.
function allowedOrigins(port) {
  return new Set([`http://${kHost}:${port}`, `http://localhost:${port}`]);
}

function allowedHost(host, port) {
  return host === `${kHost}:${port}` || host === `localhost:${port}`;
}

// The page's files and the WebSocket, on 127.0.0.1 only.
async function listen(requestedPort, workbench, maxPages) {
  const pageRoot = path.join(here, 'page');
  let port = requestedPort;  // known once listening, when 0 asked for any free one
  const server = http.createServer((request, response) => {
    if (!allowedHost(request.headers.host, port)) {
      response.writeHead(421, { 'Content-Type': 'text/plain', ...kSecurityHeaders });
      return response.end('this server answers only to 127.0.0.1 and localhost\n');
    }
    servePage(pageRoot, request, response).catch(() => {
      if (!response.headersSent) response.writeHead(500);
      response.end();
    });
  });
  const sockets = new WebSocketServer({
    server, path: '/ws', maxPayload: kMaxMessageBytes,
    verifyClient: ({ origin, req }) => allowedOrigins(port).has(origin) && allowedHost(req.headers.host, port),
  });
  sockets.on('error', () => {});  // the server's own errors, handled at listening below
  sockets.on('connection', (socket) => {
    if (workbench.clients.size >= maxPages) {
      const message = `the workbench serves at most ${maxPages} pages at once: close one of them and reload this page`;
      socket.send(JSON.stringify({ type: 'refused', message }));
      socket.close(kTooManyPages, 'too many pages');
      return;
    }
    workbench.attach(socket);
    // A message too large or malformed at the protocol level: ws closes this
    // connection (1009, 1002) and only this one.
    socket.on('error', () => {});
    socket.inbox = [];
    socket.on('message', (data, isBinary) => queueRequest(workbench, socket, data, isBinary));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(requestedPort, kHost, resolve);
  });
  port = server.address().port;
  return { server, sockets, port };
}

// The event table: --events FILE (the shipped one until FILE exists; edits
// from the page are written there), else the shipped one, edits kept for
// this run only.
async function readEventTable(options) {
  if (options.events && existsSync(options.events)) return loadTable(options.events);
  const shipped = options.shippedEvents ?? path.join(here, 'events.json');
  if (existsSync(shipped)) return loadTable(shipped);
  return readTable({ events: [] });
}

function readPresetsFile(file) {
  if (!file || !existsSync(file)) return [];
  try {
    return readSavedPresets(JSON.parse(readFileSync(file, 'utf8')));
  } catch (error) {
    throw new Error(`${file}: ${error.message}`);
  }
}

export async function startServer(options) {
  const manifests = readManifests(readModules(options.modules));
  // In the panel's order where the manifest gives one, else as named.
  const place = (m) => manifests.get(m.name)?.panel?.place ?? Infinity;
  const modules = readModules(options.modules).sort((a, b) => place(a) - place(b));
  const tokens = JSON.parse(readOptionalText(options.tokens) ?? '{"tokens": {}}').tokens;
  const flightText = readOptionalText(options.flight);
  const eventTable = await readEventTable(options);
  const savedPresets = readPresetsFile(options.presets);
  const shadowRoot = mkdtempSync(path.join(os.tmpdir(), 'gaugebench-serve-'));
  const command = options.runner ? [options.runner, options.bench] : [options.bench];
  const workbench = new Workbench({
    modules, command, shadowRoot, tokenNames: tokens, manifests,
    eventTable, eventsFile: options.events ?? null, savedPresets, presetsFile: options.presets ?? null,
    shippedFlight: flightText ? { name: path.basename(options.flight), text: flightText } : null,
  });
  await workbench.start();

  let listening;
  try {
    listening = await listen(options.port, workbench, options.maxPages ?? kDefaultMaxPages);
  } catch (error) {
    await workbench.stop();
    rmSync(shadowRoot, { recursive: true, force: true });
    throw error;
  }
  const { server, sockets, port } = listening;
  let stopping = null;
  const stop = () => {
    stopping ??= (async () => {
      for (const c of sockets.clients) c.terminate();
      sockets.close();
      server.close();
      await workbench.stop();
      rmSync(shadowRoot, { recursive: true, force: true });
    })();
    return stopping;
  };
  return { workbench, server, stop, port, url: `http://${kHost}:${port}/` };
}

function queueRequest(workbench, socket, data, isBinary) {
  socket.inbox.push({ data, isBinary });
  if (socket.inbox.length >= kMaxQueuedRequests) socket._socket?.pause();
  if (!socket.serving) serveRequests(workbench, socket);
}

const nextTurn = () => new Promise((resolve) => setImmediate(resolve));

// One request at a time per page, each followed by a turn of the event
// loop: a page that sends a burst waits for its own answers, not the others.
async function serveRequests(workbench, socket) {
  socket.serving = true;
  while (socket.inbox.length) {
    const { data, isBinary } = socket.inbox.shift();
    if (socket.inbox.length < kMaxQueuedRequests / 2) socket._socket?.resume();
    await onMessage(workbench, socket, data, isBinary);
    await nextTurn();
  }
  socket.serving = false;
}

async function onMessage(workbench, socket, data, isBinary) {
  let message;
  try {
    if (isBinary) throw new Error('the workbench takes JSON text messages only');
    message = JSON.parse(data.toString('utf8'));
    if (!message || typeof message !== 'object' || typeof message.type !== 'string') throw new Error('a message is a JSON object with a "type"');
    await workbench.handle(message);
  } catch (error) {
    const request = typeof message?.type === 'string' ? message.type.slice(0, 40) : null;
    // The field that caused it, when the request names one, so that the page
    // shows the error beside it.
    const field = typeof message?.field === 'string' ? message.field.slice(0, 80) : null;
    socket.outbox.send(JSON.stringify({ type: 'error', request, field, message: error.message }));
  }
}

async function main() {
  let options;
  try {
    options = parseArguments(process.argv.slice(2));
  } catch (error) {
    console.error(`gaugebench serve: ${error.message}\n${kUsage}`);
    process.exit(2);
  }
  let running;
  try {
    running = await startServer(options);
  } catch (error) {
    console.error(`gaugebench serve: ${error.code === 'EADDRINUSE' ? `port ${options.port} is in use (--port)` : error.message}`);
    process.exit(1);
  }
  console.log(`gaugebench serve: ${running.workbench.gauges.length} module(s) at ${running.url}  (Ctrl-C stops)`);
  const quit = () => running.stop().then(() => process.exit(0));
  process.on('SIGINT', quit);
  process.on('SIGTERM', quit);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
