// The workbench as a gauge developer and a user run it: a module rebuilt
// while it is shown, and `tools/gaugebench serve` started and stopped.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { promises as fs } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { chromium } from 'playwright-core';
import WebSocket from 'ws';

import {
  canvasDiffersFrom, clickPanelArea, modulePath, nativeBench, openWorkbench, renderPng, repo, setValues, waitForFrames, frames,
} from './harness.mjs';
import { Request } from '../lib/child.mjs';
import { kMaxBufferedBytes, kMaxKeptMessages } from '../lib/outbox.mjs';

test('a rebuilt module is shown again at once, at the values set before', async () => {
  const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'workbench-reload-'));
  const module = path.join(dir, 'devgauge.gau');
  await fs.copyFile(modulePath('speeddial'), module);
  const wb = await openWorkbench([module]);
  try {
    await wb.page.waitForFunction(() => Number(document.querySelector('canvas[data-gauge="devgauge"]').dataset.frames) > 0);
    await setValues(wb.page, { 61: 200 }, ['devgauge']);
    // The developer's build writes another gauge's code under the same name...
    let before = await frames(wb.page, 'devgauge');
    await fs.copyFile(modulePath('timepiece'), module);
    await waitForFrames(wb.page, ['devgauge'], [before]);
    assert.equal(await canvasDiffersFrom(wb.page, 'devgauge', await renderPng(module, {})), 0);
    // A broken build is reported, not loaded...
    await fs.writeFile(module, 'not a module');
    await wb.page.waitForFunction(() => /cannot use/.test(document.querySelector('canvas[data-gauge="devgauge"]').parentElement.dataset.fault));
    const broken = await wb.page.locator('canvas[data-gauge="devgauge"]').locator('..').getAttribute('data-fault');
    assert.ok(broken.includes('the file is too small to be a module') && broken.includes(path.basename(module)), broken);
    // ...and the next good one replaces it: the value set before still holds.
    before = await frames(wb.page, 'devgauge');
    await fs.copyFile(modulePath('speeddial'), module);
    await waitForFrames(wb.page, ['devgauge'], [before]);
    assert.equal(await wb.page.locator('input[data-token="61"]').inputValue(), '200');
    assert.equal(await canvasDiffersFrom(wb.page, 'devgauge', await renderPng(module, { 61: 200 })), 0);
    assert.equal(await wb.page.locator('canvas[data-gauge="devgauge"]').locator('..').getAttribute('data-fault'), '');
  } finally {
    await wb.close();
    await fs.rm(dir, { recursive: true, force: true });
  }
});

test('presets come from the gauge manifest beside the modules and from the shipped flight', async () => {
  const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'workbench-manifest-'));
  for (const name of ['speeddial', 'navdisc']) await fs.copyFile(modulePath(name), path.join(dir, `${name}.gau`));
  const manifest = { gauges: [
    { name: 'speeddial', folder: 'speeddial', module: 'speeddial.gau', soundBinding: true, callbackExceptions: [],
      previews: [{ state: 'idle', set: {} }, { state: 'fast', set: { 61: 310, 116: 140 } }], panel: { place: 2, set: { 61: 250 } } },
    { name: 'navdisc', folder: 'navdisc', module: 'navdisc.gau', soundBinding: true, callbackExceptions: [],
      previews: [], panel: { place: 1, set: { 81: 45 } } },
  ] };
  await fs.writeFile(path.join(dir, 'gauges.json'), JSON.stringify(manifest));
  const wb = await openWorkbench([path.join(dir, 'speeddial.gau'), path.join(dir, 'navdisc.gau')]);
  try {
    const { page } = wb;
    assert.deepEqual(await page.locator('canvas[data-gauge]').evaluateAll((cs) => cs.map((c) => c.dataset.gauge)), ['navdisc', 'speeddial'], 'panel order');
    const labels = await page.locator('#preset option').allTextContents();
    for (const label of ['panel: cruise', 'speeddial: idle', 'speeddial: fast', 'shipped flight at 90 s']) assert.ok(labels.includes(label), labels.join());
    await page.waitForFunction(() => Number(document.querySelector('canvas[data-gauge="speeddial"]').dataset.frames) > 0);
    await setValues(page, { 81: 10 }, ['navdisc']);
    // A preset is a whole state: what it does not set goes back to 0.
    let before = await frames(page, 'speeddial');
    await page.locator('#preset').selectOption('speeddial/fast');
    await waitForFrames(page, ['speeddial'], [before]);
    assert.equal(await page.locator('input[data-token="81"]').inputValue(), '0');
    assert.equal(await canvasDiffersFrom(page, 'speeddial', await renderPng(modulePath('speeddial'), { 61: 310, 116: 140 })), 0);
    before = await frames(page, 'navdisc');
    await page.locator('#preset').selectOption('panel/cruise');
    await waitForFrames(page, ['navdisc'], [before]);
    assert.equal(await canvasDiffersFrom(page, 'navdisc', await renderPng(modulePath('navdisc'), { 81: 45 })), 0);
  } finally {
    await wb.close();
    await fs.rm(dir, { recursive: true, force: true });
  }
});

test('the event table is edited in the page and kept in --events FILE; a bad entry changes nothing', async () => {
  const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'workbench-events-'));
  const file = path.join(dir, 'events.json');
  const wb = await openWorkbench([modulePath('navdisc')], { events: file });
  try {
    const { page } = wb;
    await setValues(page, { 854: 100 }, ['navdisc']);
    await page.locator('#edit-events').click();
    const row = page.locator('#event-rows tr', { has: page.locator('input[value="0x1007F"]') });
    await row.locator('input[data-field="step"]').fill('10');
    await page.locator('#event-apply').click();
    await page.waitForFunction(() => /saved/.test(document.querySelector('#status').textContent));
    const kept = JSON.parse(await fs.readFile(file, 'utf8'));
    assert.equal(kept.events.find((e) => e.event === '0x1007F').step, 10);
    assert.equal(kept.areas.navdisc['1'], 'CRS SEL, right half');
    // Refused with the reason beside the table; the table in force and the file stay.
    for (const [field, value, reason] of [['min', '400', /min must be below max/], ['token', 'course', /token must be/], ['event', '0x1007E', /named twice/]]) {
      await row.locator(`input[data-field="${field}"]`).fill(value);
      await page.locator('#event-apply').click();
      await page.waitForFunction(() => !document.querySelector('[data-error-for="eventTable"]').hidden);
      assert.match(await page.locator('[data-error-for="eventTable"]').textContent(), reason);
      await page.locator('#event-close').click();
      await page.locator('#edit-events').click();
    }
    assert.deepEqual(JSON.parse(await fs.readFile(file, 'utf8')), kept);
    await page.locator('#event-close').click();
    await clickPanelArea(page, 'navdisc', [43, 175, 27, 56]);
    await page.waitForFunction(() => document.querySelector('input[data-token="854"]').value === '110');
  } finally {
    await wb.close();
    await fs.rm(dir, { recursive: true, force: true });
  }
});

test('the address keeps focus, zoom and values; a preset is saved to --presets FILE; the render command draws the same', async () => {
  const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'workbench-state-'));
  const presets = path.join(dir, 'presets.json');
  const wb = await openWorkbench([modulePath('navdisc'), modulePath('speeddial')], { presets, hash: '#focus=speeddial&zoom=3&set=61:250,116:300,854:45' });
  try {
    const { page } = wb;
    await page.waitForFunction(() => document.querySelector('input[data-token="61"]').value === '250');
    assert.equal(await page.locator('#focus-name').textContent(), 'speeddial');
    assert.equal(await page.locator('#zoom').inputValue(), '3');
    await page.locator('#copy-render').click();
    const command = await page.locator('#copy-render').getAttribute('data-command');
    assert.match(command, /^tools\/gaugebench render \S*speeddial\.gau --out speeddial\.png --set 61=250 --set 116=300$/);
    await waitForFrames(page, ['speeddial'], [0]);
    assert.equal(await canvasDiffersFrom(page, 'speeddial', await renderPng(modulePath('speeddial'), { 61: 250, 116: 300 })), 0);
    // The address follows what changes.
    await page.locator('canvas[data-gauge="navdisc"]').click({ position: { x: 5, y: 5 } });
    await page.waitForFunction(() => location.hash.includes('focus=navdisc'));
    assert.match(await page.evaluate(() => location.hash), /set=[^&]*854%3A45/);
    // Saved, listed, and kept in the file; "reset all" and the preset bring the values back and away.
    await page.locator('.state-tools summary').click();
    await page.locator('#preset-name').fill('fast cruise');
    await page.locator('#preset-save').click();
    await page.waitForFunction(() => [...document.querySelectorAll('#preset option')].some((o) => o.textContent === 'fast cruise'));
    assert.deepEqual(JSON.parse(await fs.readFile(presets, 'utf8')).presets, [{ name: 'fast cruise', set: { 61: 250, 116: 300, 854: 45 } }]);
    await page.locator('#reset-all').click();
    await page.waitForFunction(() => document.querySelector('input[data-token="61"]').value === '0');
    await page.locator('#preset').selectOption('saved/fast cruise');
    await page.waitForFunction(() => document.querySelector('input[data-token="854"]').value === '45');
  } finally {
    await wb.close();
    await fs.rm(dir, { recursive: true, force: true });
  }
});

function childrenOf(pid) {
  try {
    return execFileSync('ps', ['-o', 'pid=', '--ppid', String(pid)]).toString().trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

test('tools/gaugebench serve prints its address and stops with its children on SIGTERM', async () => {
  const server = spawn(path.join(repo, 'tools', 'gaugebench'), ['serve', '--port', '0', modulePath('navdisc'), modulePath('magcard')],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  server.stdout.on('data', (c) => { output += c; });
  server.stderr.on('data', (c) => { output += c; });
  const exited = new Promise((resolve) => server.once('exit', (code, signal) => resolve({ code, signal })));
  const address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed: ${output}`)), 30000);
    server.stdout.on('data', () => {
      const found = output.match(/ at (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (found) { clearTimeout(timer); resolve(found[1]); }
    });
  });
  const page = await fetch(address);
  assert.equal(page.status, 200);
  const children = childrenOf(server.pid);
  assert.ok(children.length >= 3, `two gauges and the flight child, found ${children.length}`);
  server.kill('SIGTERM');
  assert.deepEqual(await exited, { code: 0, signal: null });
  assert.deepEqual(children.filter(alive), []);
});

// speeddial draws no text, so its pixels are the same on both hosts.
test('serve --host emulated runs the native bench itself, with no runner; unbuilt, it says how to build it', async () => {
  const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'workbench-emulated-'));
  const wrapper = path.join(repo, 'tools', 'gaugebench');
  const env = { ...process.env, GAUGEBENCH_NATIVE: await nativeBench(dir) };
  const server = spawn(wrapper, ['serve', '--host', 'emulated', '--port', '0', modulePath('speeddial')], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  server.stdout.on('data', (c) => { output += c; });
  server.stderr.on('data', (c) => { output += c; });
  const exited = new Promise((resolve) => server.once('exit', (code, signal) => resolve({ code, signal })));
  let browser = null;
  try {
    const address = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no address printed: ${output}`)), 30000);
      server.stdout.on('data', () => {
        const found = output.match(/ at (http:\/\/127\.0\.0\.1:\d+\/)/);
        if (found) { clearTimeout(timer); resolve(found[1]); }
      });
    });
    browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' });
    const page = await browser.newPage({ viewport: { width: 1280, height: 720 }, bypassCSP: true });
    await page.goto(address);
    await page.waitForSelector('#status.live');
    await setValues(page, { 61: 250 }, ['speeddial']);
    assert.equal(await canvasDiffersFrom(page, 'speeddial', await renderPng(modulePath('speeddial'), { 61: 250 })), 0);
  } finally {
    await browser?.close();
    server.kill('SIGTERM');
  }
  assert.deepEqual(await exited, { code: 0, signal: null });

  const missing = spawnSync(wrapper, ['serve', '--host', 'emulated', modulePath('speeddial')],
    { env: { ...env, GAUGEBENCH_NATIVE: path.join(dir, 'not-built') }, encoding: 'utf8' });
  assert.equal(missing.status, 1);
  assert.match(missing.stderr, /^tools\/gaugebench: the native bench is not built: no program at .*not-built\n.*build\.sh builds it/);
  await fs.rm(dir, { recursive: true, force: true });
});

test('a port in use is refused without a trace', async () => {
  const net = await import('node:net');
  const taken = net.createServer();
  await new Promise((resolve) => taken.listen(0, '127.0.0.1', resolve));
  const scratch = await fs.mkdtemp(path.join(os.tmpdir(), 'workbench-port-'));
  try {
    const result = await new Promise((resolve) => {
      const child = spawn(process.execPath, [path.join(repo, 'workbench', 'server.mjs'), '--port', String(taken.address().port), modulePath('navdisc')],
        { env: { ...process.env, TMPDIR: scratch } });
      let stderr = '';
      child.stderr.on('data', (c) => { stderr += c; });
      child.on('exit', (code) => resolve({ code, stderr }));
    });
    assert.equal(result.code, 1);
    assert.match(result.stderr, /^gaugebench serve: port \d+ is in use \(--port\)/);
    assert.deepEqual((await fs.readdir(scratch)).filter((n) => n.startsWith('gaugebench-serve-')), [], 'its copies of the modules are gone');
  } finally {
    taken.close();
    await fs.rm(scratch, { recursive: true, force: true });
  }
});

test('wrong options are refused with the usage', () => {
  for (const args of [['--port', '99999', modulePath('navdisc')], ['--port'], ['--max-pages', '0', modulePath('navdisc')], [], ['--frobnicate', modulePath('navdisc')], ['/nonexistent/x.gau']]) {
    let status = 0;
    let stderr = '';
    try {
      execFileSync(process.execPath, [path.join(repo, 'workbench', 'server.mjs'), ...args], { stdio: 'pipe' });
    } catch (error) {
      status = error.status;
      stderr = error.stderr.toString();
    }
    assert.notEqual(status, 0, args.join(' '));
    assert.match(stderr, /^gaugebench serve: /, args.join(' '));
  }
});

test('reloads asked for at once leave one module process', async () => {
  const wb = await openWorkbench([modulePath('navdisc')]);
  try {
    await wb.page.waitForFunction(() => Number(document.querySelector('canvas[data-gauge="navdisc"]').dataset.frames) > 0);
    const before = childrenOf(process.pid).length;
    const first = await frames(wb.page, 'navdisc');
    await wb.page.evaluate(() => { for (let i = 0; i < 3; i++) document.querySelector('#reload').click(); });
    await waitForFrames(wb.page, ['navdisc'], [first]);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(childrenOf(process.pid).length, before, 'as many processes as before the reloads');
  } finally {
    await wb.close();
  }
});

test('pages past the limit are told so and not served, and do not retry by themselves', async () => {
  const wb = await openWorkbench([modulePath('navdisc')], { maxPages: 2 });
  const second = new WebSocket(`ws://127.0.0.1:${wb.port}/ws`, { origin: `http://127.0.0.1:${wb.port}` });
  try {
    await new Promise((resolve) => second.once('message', resolve));
    const third = await wb.browser.newPage();
    await third.goto(wb.server.url);
    await third.locator('#error').filter({ hasText: 'at most 2 pages' }).waitFor();
    await third.waitForTimeout(1500);
    assert.equal(await third.locator('#status').textContent(), 'not served');
    assert.equal(wb.server.workbench.clients.size, 2);
    // Once a page has gone, a reload is served.
    second.close();
    await new Promise((resolve) => second.once('close', resolve));
    await third.reload();
    await third.locator('#status.live').waitFor();
    await third.locator('canvas[data-gauge="navdisc"][data-frames="1"]').waitFor();
  } finally {
    second.terminate();
    await wb.close();
  }
});

test('a page that stops reading costs the server a bounded amount while a flight plays', async () => {
  const wb = await openWorkbench([modulePath('navdisc'), modulePath('speeddial'), modulePath('horizonball')]);
  const socket = new WebSocket(`ws://127.0.0.1:${wb.port}/ws`, { origin: `http://127.0.0.1:${wb.port}` });
  try {
    await new Promise((resolve) => socket.once('message', resolve));
    socket._socket.pause();  // reads nothing more
    const flight = 't=0 set 61=0 81=0 78=0\nt=0 ramp 61=700 81=3600 78=40 over 20\nt=20 end\n';
    await wb.page.locator('.flight-load summary').click();
    await wb.page.locator('#flight-text').fill(flight);
    await wb.page.locator('#flight-paste').click();
    await wb.page.waitForFunction(() => document.querySelector('#flight-time').textContent.startsWith('pasted flight'));
    await wb.page.locator('#speed').selectOption('4');
    await wb.page.locator('#play').click();
    const samples = [];
    for (let i = 0; i < 8; i++) {
      await new Promise((resolve) => setTimeout(resolve, 500));
      samples.push(wb.server.workbench.backlog().reduce((worst, c) => (c.buffered > worst.buffered ? c : worst)));
    }
    const stalled = samples.at(-1);
    assert.ok(stalled.waiting > 0 || stalled.buffered > 0, 'the page was behind');
    // The socket's buffer stops at the cap plus one frame; what waits is one of each kind per gauge.
    const kLargestFrame = 300 * 320 * 4 + 4096;
    for (const s of samples) {
      assert.ok(s.buffered <= kMaxBufferedBytes + kLargestFrame, `buffered ${s.buffered}`);
      assert.ok(s.waiting <= kMaxKeptMessages + 3 + 2, `waiting ${s.waiting}`);
    }
    // The page that reads keeps getting frames.
    const before = await frames(wb.page, 'speeddial');
    await waitForFrames(wb.page, ['speeddial'], [before]);
  } finally {
    socket.terminate();
    await wb.close();
  }
});

test('a flight script is parsed once and each tick sends only the time; a lost flight process comes back with its scripts', async () => {
  const wb = await openWorkbench([modulePath('navdisc')]);
  try {
    const { page, server } = wb;
    const requests = [];
    const watch = (child) => {
      const request = child.request.bind(child);
      child.request = (kind, payload) => { requests.push({ kind, bytes: payload.length }); return request(kind, payload); };
    };
    watch(server.workbench.flightChild);
    // A script near the size limit: many steps of the heading.
    const lines = ['t=0 set 81=0 854=0'];
    for (let i = 1; lines.join('\n').length < 200 * 1024; i++) lines.push(`t=${(i * 0.005).toFixed(3)} set 81=${i % 360}`);
    const end = Math.ceil(lines.length * 0.005) + 1;
    lines.push(`t=${end} end`);
    await page.locator('.flight-load summary').click();
    await page.locator('#flight-text').evaluate((t, text) => { t.value = text; }, lines.join('\n'));  // pasted, not typed
    await page.locator('#flight-paste').click();
    await page.waitForFunction(() => document.querySelector('#flight-time').textContent.startsWith('pasted flight'));
    await page.locator('#play').click();
    await page.waitForTimeout(1500);
    await page.locator('#play').click();
    const loads = requests.filter((r) => r.kind === Request.flightLoad);
    const ticks = requests.filter((r) => r.kind === Request.flightAt);
    assert.equal(loads.length, 1);
    assert.ok(loads[0].bytes > 200 * 1024);
    assert.ok(ticks.length > 10, `${ticks.length} ticks`);
    assert.ok(ticks.every((r) => r.bytes === 12), 'a slot and a time');
    // The flight process is lost; the next seek starts another, which holds the script again.
    server.workbench.flightChild.process.kill('SIGKILL');
    await new Promise((resolve) => server.workbench.flightChild.once('exit', resolve));
    await page.locator('#scrub').evaluate((s) => { s.value = 0.5; s.dispatchEvent(new Event('input')); });
    await page.waitForFunction(() => document.querySelector('input[data-token="81"]').value === '100');
    assert.equal(await page.locator('#error').isHidden(), true);
  } finally {
    await wb.close();
  }
});
