// Takes the README's picture of the page, docs/workbench.png: every gauge
// that the build's manifest (BUILD_DIR/modules/gauges.json) lists, in its
// panel place, in the shipped flight's turn, navdisc in focus.
//
//   node workbench/benchmarks/screenshot.mjs [BUILD_DIR]
import path from 'node:path';

process.env.BUILD_DIR ??= process.argv[2] ?? path.resolve('build');
const { modulePath, openWorkbench, repo, shipped } = await import('../tests/harness.mjs');

// The page lays the gauges out by the manifest's panel places.
const wb = await openWorkbench(shipped.map(modulePath));
try {
  const { page } = wb;
  await page.setViewportSize({ width: 1680, height: 1400 });
  await page.locator('#preset').selectOption('flight/90');
  await page.waitForTimeout(500);
  await page.locator('.flight-load summary').click();
  await page.locator('#shipped-flight').click();
  await page.locator('#scrub').evaluate((s) => { s.value = 105; s.dispatchEvent(new Event('input')); });
  await page.locator('canvas[data-gauge="navdisc"]').click();
  await page.locator('#areas .area[data-area="1"]').click();
  await page.locator('#areas .area[data-area="3"]').click();
  await page.locator('#areas .area[data-area="1"]').hover();
  await page.waitForTimeout(800);
  const out = path.join(repo, 'docs', 'workbench.png');
  await page.screenshot({ path: out, fullPage: true });
  console.log(`wrote ${out}`);
} finally {
  await wb.close();
}
