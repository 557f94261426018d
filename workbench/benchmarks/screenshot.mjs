// Takes the pictures of the page: docs/workbench-1280x720.png and
// docs/workbench-1920x1080.png, every gauge that the build's manifest
// (BUILD_DIR/modules/gauges.json) lists, in its panel place, in the shipped
// flight's turn, navdisc in focus after two turns of its course knob, the
// pointer over the knob; docs/workbench.png (the README's) is the 1280 x 720 one.
//
//   node workbench/benchmarks/screenshot.mjs [BUILD_DIR]
import { copyFile } from 'node:fs/promises';
import path from 'node:path';

process.env.BUILD_DIR ??= process.argv[2] ?? path.resolve('build');
const { clickPanelArea, modulePath, openWorkbench, repo, shipped } = await import('../tests/harness.mjs');

const kSizes = [{ width: 1280, height: 720 }, { width: 1920, height: 1080 }];
const kCourseRight = [43, 175, 27, 56];

// The page lays the gauges out by the manifest's panel places.
const wb = await openWorkbench(shipped.map(modulePath));
try {
  const { page } = wb;
  await page.locator('.flight-load summary').click();
  await page.locator('#shipped-flight').click();
  await page.waitForFunction(() => document.querySelector('#flight-time').textContent.includes('/'));
  await page.locator('#scrub').evaluate((s) => { s.value = 105; s.dispatchEvent(new Event('input')); });
  await page.waitForTimeout(800);
  await page.locator('canvas[data-gauge="navdisc"]').click({ position: { x: 4, y: 4 } });
  for (let i = 0; i < 2; i++) await clickPanelArea(page, 'navdisc', kCourseRight);
  await page.locator('#outlines').check();
  for (const size of kSizes) {
    await page.setViewportSize(size);
    await page.locator('#zoom').selectOption('fit');
    await page.waitForTimeout(500);
    const stage = await page.locator('#stage').boundingBox();
    const scale = await page.locator('#focus-canvas').evaluate((c) => c.getBoundingClientRect().width / c.width);
    const canvas = await page.locator('#focus-canvas').boundingBox();
    await page.mouse.move(canvas.x + (kCourseRight[0] + 13) * scale, canvas.y + (kCourseRight[1] + 28) * scale);
    await page.waitForTimeout(300);
    const out = path.join(repo, 'docs', `workbench-${size.width}x${size.height}.png`);
    await page.screenshot({ path: out });
    console.log(`wrote ${out} (stage ${Math.round(stage.width)} x ${Math.round(stage.height)})`);
  }
  await copyFile(path.join(repo, 'docs', 'workbench-1280x720.png'), path.join(repo, 'docs', 'workbench.png'));
  console.log('wrote docs/workbench.png');
} finally {
  await wb.close();
}
