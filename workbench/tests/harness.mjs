// What the workbench tests share: a server on the shipped modules, a real
// browser on its page, and `render` to compare the canvases with.
import { execFile } from 'node:child_process';
import { constants as fsConstants, promises as fs } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';

import { startServer } from '../server.mjs';

const run = promisify(execFile);
export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const build = process.env.BUILD_DIR ?? path.join(repo, 'build');
export const bench = process.env.GAUGEBENCH_EXE ?? path.join(build, 'bench', 'gaugebench.exe');
export const modulesDir = path.join(build, 'modules');
export const faultyGauge = path.join(build, 'bench', 'fixtures', 'faultygauge.gau');
export const hangGauge = path.join(build, 'bench', 'fixtures', 'hanggauge.gau');
export const runner = path.join(repo, 'tools', 'build', 'wine-run.sh');

// The native bench, run with no runner: the build's when it is built, else a
// stand-in in `dir` that runs this bench under Wine, so that the server's
// no-runner path is what is tested either way.
export async function nativeBench(dir) {
  const built = process.env.GAUGEBENCH_NATIVE ?? path.join(build, 'native', 'bench', 'gaugebench');
  try {
    await fs.access(built, fsConstants.X_OK);
    return built;
  } catch {
    const standIn = path.join(dir, 'gaugebench');
    await fs.writeFile(standIn, `#!/bin/sh\nexec '${runner}' '${bench}' "$@"\n`, { mode: 0o755 });
    return standIn;
  }
}
// The shipped gauges, as the build's manifest lists them, and in their panel places.
const manifest = JSON.parse(await fs.readFile(path.join(modulesDir, 'gauges.json'), 'utf8')).gauges;
export const shipped = manifest.map((g) => g.name);
export const panelOrder = [...manifest].sort((a, b) => a.panel.place - b.panel.place).map((g) => g.name);

export function modulePath(name) {
  return path.join(modulesDir, `${name}.gau`);
}

// The server on these modules and the page at the smallest screen it is
// made for. Playwright's waiting evaluates strings, which the page's own
// policy forbids: the test that holds the page to it opens its own.
export async function openWorkbench(modules, { hash = '', ...options } = {}) {
  const server = await startServer({
    port: 0, bench, runner, modules, flight: path.join(repo, 'bench', 'flights', 'short-flight.txt'), tokens: path.join(repo, 'bench', 'tokens.json'), ...options,
  });
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' });
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 }, bypassCSP: true });
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
  await page.goto(server.url + hash);
  await page.waitForSelector('#status.live');
  return {
    port: server.port, server, browser, page, pageErrors,
    async close() {
      await browser.close();
      await server.stop();
    },
  };
}

// The gauge's `render` PNG at these values, as a data URL.
export async function renderPng(module, values) {
  const out = path.join(os.tmpdir(), `workbench-render-${process.pid}-${path.basename(module, '.gau')}.png`);
  const sets = Object.entries(values).flatMap(([t, v]) => ['--set', `${t}=${v}`]);
  await run(runner, [bench, 'render', module, '--out', out, ...sets]);
  const data = await fs.readFile(out);
  await fs.rm(out, { force: true });
  return `data:image/png;base64,${data.toString('base64')}`;
}

// The panel sheet `render --panel` draws of these modules, in this order.
export async function renderPanelPng(modules, values) {
  const out = path.join(os.tmpdir(), `workbench-panel-${process.pid}.png`);
  const sets = Object.entries(values).flatMap(([t, v]) => ['--set', `${t}=${v}`]);
  await run(runner, [bench, 'render', '--panel', out, ...sets, ...modules]);
  const data = await fs.readFile(out);
  await fs.rm(out, { force: true });
  return `data:image/png;base64,${data.toString('base64')}`;
}

export function frames(page, gauge) {
  return page.locator(`canvas[data-gauge="${gauge}"]`).evaluate((c) => Number(c.dataset.frames));
}

// Types each value into its field and waits until every gauge named has
// drawn a frame since.
export async function setValues(page, values, gauges) {
  await page.locator('#all-variables').check();  // every variable's control, not only the focused gauge's
  const before = await Promise.all(gauges.map((g) => frames(page, g)));
  for (const [token, value] of Object.entries(values)) {
    await page.locator(`input[data-token="${token}"]`).fill(String(value));
    await page.locator(`input[data-token="${token}"]`).dispatchEvent('change');
  }
  await waitForFrames(page, gauges, before);
}

export async function waitForFrames(page, gauges, before) {
  await page.waitForFunction(({ gauges, before }) => gauges.every((g, i) =>
    Number(document.querySelector(`canvas[data-gauge="${g}"]`).dataset.frames) > before[i]), { gauges, before });
  // Later frames of the same changes may follow: wait until none has come for a while.
  let seen = await Promise.all(gauges.map((g) => frames(page, g)));
  for (;;) {
    await page.waitForTimeout(kQuietMs);
    const now = await Promise.all(gauges.map((g) => frames(page, g)));
    if (now.every((n, i) => n === seen[i])) return;
    seen = now;
  }
}

const kQuietMs = 250;

// How many pixels of the canvas differ from the PNG (or from another canvas's pixels).
export function canvasDiffersFrom(page, gauge, pngUrl) {
  return page.evaluate(async ({ gauge, pngUrl }) => {
    const canvas = document.querySelector(`canvas[data-gauge="${gauge}"]`);
    const image = new Image();
    image.src = pngUrl;
    await image.decode();
    if (image.width !== canvas.width || image.height !== canvas.height) {
      return `size ${canvas.width} x ${canvas.height}, render ${image.width} x ${image.height}`;
    }
    const scratch = new OffscreenCanvas(image.width, image.height).getContext('2d');
    scratch.drawImage(image, 0, 0);
    const want = scratch.getImageData(0, 0, image.width, image.height).data;
    const have = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let differing = 0;
    for (let i = 0; i < want.length; i += 4) {
      if (want[i] !== have[i] || want[i + 1] !== have[i + 1] || want[i + 2] !== have[i + 2]) differing++;
    }
    return differing;
  }, { gauge, pngUrl });
}

export function pixelsOf(page, gauge) {
  return page.locator(`canvas[data-gauge="${gauge}"]`).evaluate((c) =>
    Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data).join(','));
}

// Clicks a gauge's click area where it lies on the panel's (scaled) canvas.
export async function clickPanelArea(page, gauge, box) {
  const canvas = page.locator(`canvas[data-gauge="${gauge}"]`);
  const size = await canvas.evaluate((c) => ({ width: c.width, height: c.height, shown: c.getBoundingClientRect().width }));
  const scale = size.shown / size.width;
  const [x, y, w, h] = box;
  await canvas.click({ position: { x: (x + w / 2) * scale, y: (y + h / 2) * scale } });
}

// The values in force, as the page's fields show them.
export function valuesOf(page) {
  return page.evaluate(() => Object.fromEntries([...document.querySelectorAll('input[data-token]')].map((i) => [i.dataset.token, i.value])));
}
