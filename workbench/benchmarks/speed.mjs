// Frames per second and the latency from a control's change to the new
// pixels on the canvas, in the browser, for one gauge and for the panel of
// fifteen playing a flight that moves every gauge all the time (a gauge
// whose picture does not change gets no new frame). Prints figures; checks nothing.
//
//   node workbench/benchmarks/speed.mjs [BUILD_DIR]
import path from 'node:path';

process.env.BUILD_DIR ??= process.argv[2] ?? path.resolve('build');
const { modulePath, openWorkbench, shipped } = await import('../tests/harness.mjs');

const kLatencySamples = 40;
const kPlaySeconds = 6;
// A flight in which every gauge moves all the time, so that each frame is new.
const kMovingFlight = [
  't=0 set 81=0 854=0 39=0 61=0 116=0 78=-40 80=-40 556=-50 120=-3000 3=0 4=0 5=0',
  't=0 set 562=0 572=0 626=0 645=0 567=500 577=500 293=0 299=0 336=0',
  't=0 ramp 81=360 854=720 39=359 61=700 116=500 78=40 80=40 556=50 120=3000 3=12 4=59 5=59 over 20',
  't=0 ramp 562=900 572=900 626=100 645=100 567=1700 577=1700 293=150 299=150 336=1 over 20',
  't=20 end',
].join('\n');

// Changes a variable through its field and waits for the gauge's next frame.
async function latencies(page, gauge, token) {
  return page.evaluate(async ({ gauge, token, samples }) => {
    const canvas = document.querySelector(`canvas[data-gauge="${gauge}"]`);
    const field = document.querySelector(`input[data-token="${token}"]`);
    const out = [];
    for (let i = 0; i < samples; i++) {
      const drawn = new Promise((resolve) => {
        const watch = new MutationObserver(() => { watch.disconnect(); resolve(performance.now()); });
        watch.observe(canvas, { attributes: true, attributeFilter: ['data-frames'] });
      });
      const start = performance.now();
      field.value = String(((i + 1) * 37) % 360);  // each differs from the one before
      field.dispatchEvent(new Event('change'));
      out.push((await drawn) - start);
      await new Promise((r) => setTimeout(r, 30));
    }
    return out;
  }, { gauge, token, samples: kLatencySamples });
}

async function playbackFps(page, gauges) {
  const count = () => page.evaluate((names) => names.map((n) => Number(document.querySelector(`canvas[data-gauge="${n}"]`).dataset.frames)), gauges);
  await page.evaluate((text) => {
    document.querySelector('#flight-text').value = text;
    document.querySelector('#flight-paste').click();
  }, kMovingFlight);
  await page.waitForTimeout(500);
  await page.evaluate(() => document.querySelector('#play').click());
  await page.waitForTimeout(500);
  const before = await count();
  const stats0 = await page.evaluate(() => ({ ...window.workbenchStats }));
  await page.waitForTimeout(kPlaySeconds * 1000);
  const after = await count();
  const stats1 = await page.evaluate(() => ({ ...window.workbenchStats }));
  const frames = stats1.frames - stats0.frames;
  console.log(`  page: ${(frames / kPlaySeconds).toFixed(0)} frames/s drawn, ${((stats1.drawMs - stats0.drawMs) / frames).toFixed(2)} ms each, ${((stats1.drawMs - stats0.drawMs) / kPlaySeconds / 10).toFixed(0)}% of the page's time`);
  await page.evaluate(() => document.querySelector('#play').click());
  return after.map((a, i) => (a - before[i]) / kPlaySeconds);
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)}, p90 ${at(0.9).toFixed(1)}, min ${sorted[0].toFixed(1)}, max ${sorted.at(-1).toFixed(1)}`;
}

async function measure(label, modules, gauge, token, moving) {
  const wb = await openWorkbench(modules.map(modulePath));
  try {
    await wb.page.waitForFunction((g) => Number(document.querySelector(`canvas[data-gauge="${g}"]`).dataset.frames) > 0, gauge);
    const lat = await latencies(wb.page, gauge, token);
    const fps = await playbackFps(wb.page, moving);
    const panelFps = Math.min(...fps);
    console.log(`${label}`);
    console.log(`  control to pixels (${gauge}, token ${token}), ms: ${stats(lat)}`);
    console.log(`  playing the flight, frames per second per gauge: ${moving.map((g, i) => `${g} ${fps[i].toFixed(1)}`).join(', ')}`);
    console.log(`  slowest gauge: ${panelFps.toFixed(1)} fps`);
  } finally {
    await wb.close();
  }
}

await measure('one gauge (navdisc)', ['navdisc'], 'navdisc', 81, ['navdisc']);
const drawing = shipped.filter((g) => g !== 'landcue');  // landcue draws nothing
await measure('the panel of fifteen', shipped, 'navdisc', 81, drawing);
