// What reaches the screen, measured in the browser at each animation frame:
//  - from a control's change to the first animation frame at which the
//    gauge's canvas shows different pixels (p50, p90, p99);
//  - visible frames per second while a flight plays: animation frames at
//    which a gauge's pixels differ from the animation frame before, so a
//    frame delivered but equal, or overwritten before it was shown, does
//    not count;
// for one gauge alone (and playing a script of 250 KiB), and for the panel
// of fifteen while the flight moves every other gauge; and the same control
// while another page sends a burst of requests. Prints figures; checks
// nothing.
//
//   node workbench/benchmarks/speed.mjs [BUILD_DIR]
import path from 'node:path';
import WebSocket from 'ws';

process.env.BUILD_DIR ??= process.argv[2] ?? path.resolve('build');
const { modulePath, openWorkbench, shipped } = await import('../tests/harness.mjs');

const kLatencySamples = 100;
const kFramePeriodMs = 17;  // about one animation frame
const kBurstRequests = 100000;
const kPlaySeconds = 8;
const kControlled = { gauge: 'navdisc', token: 854 };  // the course
// Every gauge moves all the time, so that each frame is new.
const kEveryGauge = [
  't=0 set 81=0 854=0 39=0 61=0 116=0 78=-40 80=-40 556=-50 120=-3000 3=0 4=0 5=0',
  't=0 set 562=0 572=0 626=0 645=0 567=500 577=500 293=0 299=0 336=0',
  't=0 ramp 81=360 854=720 39=359 61=700 116=500 78=40 80=40 556=50 120=3000 3=12 4=59 5=59 over 20',
  't=0 ramp 562=900 572=900 626=100 645=100 567=1700 577=1700 293=150 299=150 336=1 over 20',
  't=20 end',
].join('\n');
// Everything but what the controlled gauge reads, so that its pixels change
// only when the control does.
const kAllButNavdisc = [
  't=0 set 61=0 116=0 78=-40 80=-40 556=-50 120=-3000 3=0 4=0 5=0',
  't=0 set 562=0 572=0 626=0 645=0 567=500 577=500 293=0 299=0 336=0',
  't=0 ramp 61=700 116=500 78=40 80=40 556=50 120=3000 3=12 4=59 5=59 over 40',
  't=0 ramp 562=900 572=900 626=100 645=100 567=1700 577=1700 293=150 299=150 336=1 over 40',
  't=40 end',
].join('\n');

// A script of 250 KiB: the heading stepped every 5 ms, so that each
// animation frame shows a new picture when each tick is evaluated in time.
function largeScript() {
  const lines = ['t=0 set 81=0'];
  let bytes = lines[0].length;
  for (let i = 1; bytes < 250 * 1024 - 100; i++) {
    const line = `t=${(i * 0.005).toFixed(3)} set 81=${(i * 0.7) % 360}`;
    lines.push(line);
    bytes += line.length + 1;
  }
  lines.push(`t=${Math.ceil(lines.length * 0.005)} end`);
  return lines.join('\n');
}

// The page side: snapshots of canvases, compared at animation frames.
function installProbe(page) {
  return page.evaluate(() => {
    const pixels = (c) => new Uint32Array(c.getContext('2d', { willReadFrequently: true }).getImageData(0, 0, c.width, c.height).data.buffer);
    const same = (a, b) => {
      if (a.length !== b.length) return false;
      for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
      return true;
    };
    window.speedProbe = {
      // ms from `change()` to the first animation frame showing new pixels.
      async latency(gauge, change) {
        const canvas = document.querySelector(`canvas[data-gauge="${gauge}"]`);
        const before = pixels(canvas);
        const start = performance.now();
        change();
        for (;;) {
          const now = await new Promise((resolve) => requestAnimationFrame(resolve));
          if (!same(before, pixels(canvas))) return now - start;
          if (now - start > 5000) return Infinity;
        }
      },
      // Animation frames at which each gauge's pixels changed, over `ms`.
      async visible(gauges, ms) {
        const canvases = gauges.map((g) => document.querySelector(`canvas[data-gauge="${g}"]`));
        let last = canvases.map(pixels);
        const counts = gauges.map(() => 0);
        const start = performance.now();
        let frames = 0;
        while (performance.now() - start < ms) {
          await new Promise((resolve) => requestAnimationFrame(resolve));
          frames += 1;
          const now = canvases.map(pixels);
          now.forEach((p, i) => { if (!same(p, last[i])) counts[i] += 1; });
          last = now;
        }
        const seconds = (performance.now() - start) / 1000;
        return { perSecond: counts.map((c) => c / seconds), animationFrames: frames / seconds };
      },
    };
  });
}

function setControl(page, token, value) {
  return page.evaluate(({ gauge, token, value }) => window.speedProbe.latency(gauge, () => {
    const field = document.querySelector(`input[data-token="${token}"]`);
    field.value = String(value);
    field.dispatchEvent(new Event('change'));
  }), { gauge: kControlled.gauge, token, value });
}

async function latencies(page) {
  const out = [];
  for (let i = 0; i < kLatencySamples; i++) {
    out.push(await setControl(page, kControlled.token, ((i + 1) * 37) % 360));  // each differs from the one before
    // Changes fall at every point of the display's frame, not in step with it.
    await page.waitForTimeout(20 + ((i * 7) % kFramePeriodMs));
  }
  return out;
}

async function loadFlight(page, text) {
  await page.evaluate((script) => {
    document.querySelector('#flight-text').value = script;
    document.querySelector('#flight-paste').click();
  }, text);
  await page.waitForTimeout(500);
}

const play = (page) => page.evaluate(() => document.querySelector('#play').click());

function percentiles(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `p50 ${at(0.5).toFixed(1)}, p90 ${at(0.9).toFixed(1)}, p99 ${at(0.99).toFixed(1)} (${sorted.length} changes)`;
}

async function visibleWhilePlaying(page, gauges, flight) {
  await loadFlight(page, flight);
  await play(page);
  await page.waitForTimeout(500);
  const result = await page.evaluate(({ gauges, ms }) => window.speedProbe.visible(gauges, ms), { gauges, ms: kPlaySeconds * 1000 });
  await play(page);  // pause
  return result;
}

async function open(modules) {
  const wb = await openWorkbench(modules.map(modulePath));
  await wb.page.setViewportSize({ width: 1280, height: 720 });
  await wb.page.waitForFunction((g) => Number(document.querySelector(`canvas[data-gauge="${g}"]`).dataset.frames) > 0, kControlled.gauge);
  await installProbe(wb.page);
  return wb;
}

async function oneGauge() {
  const wb = await open([kControlled.gauge]);
  try {
    console.log('one gauge (navdisc)');
    console.log(`  control to changed pixels, ms: ${percentiles(await latencies(wb.page))}`);
    const { perSecond, animationFrames } = await visibleWhilePlaying(wb.page, [kControlled.gauge], kEveryGauge);
    console.log(`  visible frames per second playing a flight: ${perSecond[0].toFixed(1)} (of ${animationFrames.toFixed(0)} animation frames)`);
    const large = await visibleWhilePlaying(wb.page, [kControlled.gauge], largeScript());
    console.log(`  visible frames per second playing a 250 KiB script: ${large.perSecond[0].toFixed(1)} (of ${large.animationFrames.toFixed(0)} animation frames)`);
  } finally {
    await wb.close();
  }
}

async function panel() {
  const wb = await open(shipped);
  try {
    console.log('the panel of fifteen');
    const drawing = shipped.filter((g) => g !== 'landcue');  // landcue draws nothing
    const { perSecond, animationFrames } = await visibleWhilePlaying(wb.page, drawing, kEveryGauge);
    const sorted = [...perSecond].sort((a, b) => a - b);
    console.log(`  visible frames per second playing a flight that moves every gauge (of ${animationFrames.toFixed(0)} animation frames):`);
    console.log(`    slowest ${sorted[0].toFixed(1)}, median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)}; ${drawing.map((g, i) => `${g} ${perSecond[i].toFixed(0)}`).join(', ')}`);
    await loadFlight(wb.page, kAllButNavdisc);
    await play(wb.page);
    await wb.page.waitForTimeout(500);
    console.log(`  control to changed pixels on navdisc while the flight moves the others, ms: ${percentiles(await latencies(wb.page))}`);
    await play(wb.page);
  } finally {
    await wb.close();
  }
}

// Another page floods the server; this page's changes should not wait for it.
async function burst() {
  const wb = await open([kControlled.gauge, 'speeddial']);
  const flood = new WebSocket(`ws://127.0.0.1:${wb.port}/ws`, { origin: `http://127.0.0.1:${wb.port}` });
  try {
    await new Promise((resolve) => flood.once('open', resolve));
    const start = performance.now();
    for (let i = 0; i < kBurstRequests; i++) flood.send(JSON.stringify({ type: 'set', values: { 61: i % 700 } }));
    const samples = [];
    for (let i = 0; i < 20; i++) samples.push(await setControl(wb.page, kControlled.token, ((i + 1) * 37) % 360));
    console.log(`another page sends ${kBurstRequests} requests at once (${((performance.now() - start) / 1000).toFixed(1)} s so far)`);
    console.log(`  control to changed pixels on navdisc meanwhile, ms: ${percentiles(samples)}`);
  } finally {
    flood.terminate();
    await wb.close();
  }
}

await oneGauge();
await panel();
await burst();
