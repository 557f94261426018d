// The workbench in a real browser, on the shipped modules loaded by the bench
// as the host loads them, and the fault fixture beside them.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import WebSocket from 'ws';

import {
  canvasDiffersFrom, clickPanelArea, valuesOf, faultyGauge, hangGauge, frames, modulePath, openWorkbench, panelOrder, pixelsOf, renderPanelPng, renderPng,
  setValues, shipped, waitForFrames,
} from './harness.mjs';

const kCourseRight = { area: 1, box: [43, 175, 27, 56] };  // CRS SEL, right half
const kCourseLeft = { area: 2, box: [11, 175, 29, 54] };
const kSpeedKnobOuter = { area: 2, box: [116, 102, 15, 27] };

describe('the workbench on the shipped modules', () => {
  let wb;
  before(async () => {
    wb = await openWorkbench([...shipped.map(modulePath), faultyGauge, hangGauge]);
    await wb.page.waitForFunction(() => [...document.querySelectorAll('canvas[data-gauge]')]
      .filter((c) => c.dataset.gauge !== 'faultygauge').every((c) => Number(c.dataset.frames) > 0));
  });
  after(async () => wb?.close());

  // Values typed as a user types them; NaN and an infinity included.
  const cases = [
    { gauge: 'navdisc', values: { 81: 90, 854: 45, 31: 12.5, 40: 60, 107: 'inf' } },
    { gauge: 'speeddial', values: { 61: 425, 116: 'NaN' } },
    { gauge: 'horizonball', values: { 78: 12, 80: -25 } },
    { gauge: 'timepiece', values: { 3: 14, 4: 5, 5: 30, 336: 0.25 } },
    { gauge: 'tankpair', values: { 293: 80, 299: -10 } },
  ];
  test('each canvas holds the same pixels as render at the same values', async () => {
    for (const { gauge, values } of cases) {
      await setValues(wb.page, values, [gauge]);
      assert.equal(await canvasDiffersFrom(wb.page, gauge, await renderPng(modulePath(gauge), values)), 0, `${gauge} at ${JSON.stringify(values)}`);
    }
  });

  test('the heading turns the card of navdisc and the strip of magcard', async () => {
    await setValues(wb.page, { 81: 0 }, ['navdisc', 'magcard']);
    const card = await pixelsOf(wb.page, 'navdisc');
    const strip = await pixelsOf(wb.page, 'magcard');
    const speed = await frames(wb.page, 'speeddial');
    await setValues(wb.page, { 81: 135 }, ['navdisc', 'magcard']);
    assert.notEqual(await pixelsOf(wb.page, 'navdisc'), card);
    assert.notEqual(await pixelsOf(wb.page, 'magcard'), strip);
    assert.equal(await frames(wb.page, 'speeddial'), speed, 'a gauge that does not read the heading is not redrawn');
    assert.equal(await canvasDiffersFrom(wb.page, 'magcard', await renderPng(modulePath('magcard'), { 81: 135 })), 0);
  });

  test('clicks and the events landcue sends as it runs go to one log, named, repeats collapsed', async () => {
    await wb.page.locator('canvas[data-gauge="navdisc"]').click();
    await setValues(wb.page, { 854: 10 }, ['navdisc']);
    await wb.page.locator('#areas .area[data-area="1"]').click();
    const entry = wb.page.locator('#log li[data-event="0x1007F"]').first();
    await entry.waitFor();
    assert.match(await entry.textContent(), /navdisc · CRS SEL, right half · 0x1007F \(65663\) course up.*course 10 → 11/);
    // The same event again is one line with a count.
    await wb.page.locator('#areas .area[data-area="1"]').click();
    await wb.page.waitForFunction(() => document.querySelector('#log li[data-event="0x1007F"]').dataset.count === '2');
    assert.equal(await wb.page.locator('#log li[data-event="0x1007F"]').count(), 1);
    assert.match(await entry.textContent(), /×2.*course 11 → 12/);
    // Engine 1 above 95 % and token 326 above 16300: landcue sends 0x10211 as it draws.
    await setValues(wb.page, { 626: 100, 326: 17000 }, ['spooldial1']);
    const sent = wb.page.locator('#log li[data-event="0x10211"]').first();
    await sent.waitFor();
    assert.match(await sent.textContent(), /landcue · as it draws · 0x10211 \(66065\)/);
    // The filter shows one gauge's events; the pause holds new ones back.
    await wb.page.locator('#log-filter').selectOption('landcue');
    assert.equal(await wb.page.locator('#log li[data-event="0x1007F"]').first().isVisible(), false);
    await wb.page.locator('#log-filter').selectOption('');
    await wb.page.locator('#log-pause').check();
    await wb.page.locator('#areas .area[data-area="2"]').click();
    await wb.page.waitForTimeout(500);
    assert.equal(await wb.page.locator('#log li[data-event="0x1007E"]').count(), 0);
    await wb.page.locator('#log-pause').uncheck();
    await wb.page.locator('#log li[data-event="0x1007E"]').waitFor();
  });

  test('a click on a panel canvas acts through its area; elsewhere it focuses the gauge', async () => {
    await setValues(wb.page, { 116: 100 }, ['speeddial']);
    await clickPanelArea(wb.page, 'speeddial', kSpeedKnobOuter.box);
    // The pointer over the area outlines it on the card and names it with its cursor.
    const canvas = await wb.page.locator('canvas[data-gauge="speeddial"]').boundingBox();
    const scale = canvas.width / await wb.page.locator('canvas[data-gauge="speeddial"]').evaluate((c) => c.width);
    const outline = await wb.page.locator('canvas[data-gauge="speeddial"] ~ .hover-box').boundingBox();
    const [x, y, w, h] = kSpeedKnobOuter.box;
    for (const [have, want] of [[outline.x, canvas.x + x * scale], [outline.y, canvas.y + y * scale], [outline.width, w * scale], [outline.height, h * scale]]) {
      assert.ok(Math.abs(have - want) < 1.5, `outline ${JSON.stringify(outline)} for the box ${kSpeedKnobOuter.box} at ${scale}`);
    }
    assert.match(await wb.page.locator('canvas[data-gauge="speeddial"] ~ .name').textContent(), /speed marker knob, outer half \(turn right\)/);
    await wb.page.locator('#log li[data-event="0x10168"]').first().waitFor();
    assert.match(await wb.page.locator('#log li[data-event="0x10168"]').first().textContent(), /speeddial · speed marker knob, outer half/);
    await wb.page.waitForFunction(() => document.querySelector('input[data-token="116"]').value === '105');
    assert.notEqual(await wb.page.locator('#focus-name').textContent(), 'speeddial', 'a click on an area does not focus');
    await wb.page.locator('canvas[data-gauge="speeddial"]').click({ position: { x: 10, y: 10 } });
    assert.equal(await wb.page.locator('#focus-name').textContent(), 'speeddial');
    await setValues(wb.page, { 116: 'NaN' }, ['speeddial']);  // as the tests after this one expect
  });

  test('a card says what the bench cannot draw and when its gauge draws nothing', async () => {
    const card = (g) => wb.page.locator(`canvas[data-gauge="${g}"]`).locator('..');
    assert.match(await card('hanggauge').getAttribute('data-problems'), /needle bitmap 256 missing/);
    assert.match(await card('hanggauge').locator('.problem').textContent(), /^cannot draw: /);
    assert.equal(await card('landcue').locator('.note').textContent(), 'draws nothing');
    assert.equal(await card('navdisc').locator('.note').isHidden(), true);
    assert.equal(await card('navdisc').getAttribute('data-problems'), '');
    await card('landcue').click();
    assert.match(await wb.page.locator('#notes').textContent(), /draws nothing at these values/);
  });

  // The course knob, as the host carries out its events: the course pointer and the readout follow.
  const knobCases = [
    { from: 45, area: kCourseRight, to: 46 },
    { from: 45, area: kCourseLeft, to: 44 },
    { from: 359, area: kCourseRight, to: 0 },
    { from: 0, area: kCourseLeft, to: 359 },
  ];
  test('the course knob turns the course pointer and the readout', async () => {
    await setValues(wb.page, { 81: 30 }, ['navdisc']);
    for (const { from, area, to } of knobCases) {
      if (await wb.page.locator('input[data-token="854"]').inputValue() !== String(from)) await setValues(wb.page, { 854: from }, ['navdisc']);
      const before = await frames(wb.page, 'navdisc');
      await clickPanelArea(wb.page, 'navdisc', area.box);
      await waitForFrames(wb.page, ['navdisc'], [before]);
      assert.equal(await wb.page.locator('input[data-token="854"]').inputValue(), String(to), `${from} by area ${area.area}`);
      assert.equal(await canvasDiffersFrom(wb.page, 'navdisc', await renderPng(modulePath('navdisc'), await valuesOf(wb.page))), 0, `${from} by area ${area.area}`);
    }
    await wb.page.locator('canvas[data-gauge="navdisc"]').click({ position: { x: 5, y: 5 } });
    assert.ok((await wb.page.locator('#texts').textContent()).includes('"359"'), 'the course readout');
  });

  test('the focused gauge, its controls, its areas and the log fit a 1280 x 720 screen without scrolling', async () => {
    for (const viewport of [{ width: 1280, height: 720 }, { width: 1920, height: 1080 }]) {
      await wb.page.setViewportSize(viewport);
      await wb.page.locator('canvas[data-gauge="navdisc"]').click({ position: { x: 5, y: 5 } });
      await wb.page.locator('#all-variables').uncheck();
      const boxes = await wb.page.evaluate(() => ['#stage', '#focus-canvas', '.controls-box', 'input[data-token="854"]', '#area-list', '.log-box', '#panel']
        .map((s) => { const r = document.querySelector(s).getBoundingClientRect(); return { s, left: r.left, top: r.top, right: r.right, bottom: r.bottom }; }));
      for (const b of boxes) {
        assert.ok(b.left >= 0 && b.top >= 0 && b.right <= viewport.width && b.bottom <= viewport.height, `${b.s} at ${JSON.stringify(b)} in ${viewport.width} x ${viewport.height}`);
      }
      const scroll = await wb.page.evaluate(() => ({ width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight }));
      assert.ok(scroll.width <= viewport.width && scroll.height <= viewport.height, JSON.stringify(scroll));
      // By default only what navdisc's picture reads: its seven variables.
      assert.deepEqual(await wb.page.locator('.variable:not(.hidden) input[data-token]').evaluateAll((l) => l.map((i) => Number(i.dataset.token))), [31, 39, 40, 41, 81, 107, 854]);
    }
    await wb.page.setViewportSize({ width: 1280, height: 720 });
  });

  // Each card's canvas, taken back to the sheet's own pixels, must lie where
  // `render --panel` draws that gauge: its pixels equal the sheet's there.
  test('the panel places the cards where the bench\'s panel sheet draws the gauges', async () => {
    for (const viewport of [{ width: 1280, height: 720 }, { width: 1920, height: 1080 }]) {
      await wb.page.setViewportSize(viewport);
      const sheet = await renderPanelPng(panelOrder.map(modulePath), await valuesOf(wb.page));
      const misplaced = await wb.page.evaluate(async ({ names, sheet }) => {
        const image = new Image();
        image.src = sheet;
        await image.decode();
        const scratch = new OffscreenCanvas(image.width, image.height).getContext('2d');
        scratch.drawImage(image, 0, 0);
        const shown = document.querySelector('#sheet');
        const origin = shown.getBoundingClientRect();
        const scale = Number(shown.dataset.scale);
        const wrong = [];
        for (const name of names) {
          const canvas = document.querySelector(`canvas[data-gauge="${name}"]`);
          const r = canvas.getBoundingClientRect();
          const x = Math.round((r.left - origin.left) / scale);
          const y = Math.round((r.top - origin.top) / scale);
          const want = scratch.getImageData(x, y, canvas.width, canvas.height).data;
          const have = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
          let differing = 0;
          for (let i = 0; i < want.length; i += 4) if (want[i] !== have[i] || want[i + 1] !== have[i + 1] || want[i + 2] !== have[i + 2]) differing++;
          if (differing || Math.abs(r.width / scale - canvas.width) > 0.5) wrong.push(`${name} at ${x}, ${y}: ${differing} pixels differ`);
        }
        return wrong;
      }, { names: panelOrder, sheet });
      assert.deepEqual(misplaced, [], `${viewport.width} x ${viewport.height}`);
    }
    await wb.page.setViewportSize({ width: 1280, height: 720 });
  });

  test('a refused value or flight is reported beside its field, and the value in force stays', async () => {
    const { page } = wb;
    await page.locator('canvas[data-gauge="navdisc"]').click({ position: { x: 5, y: 5 } });
    const field = page.locator('input[data-token="854"]');
    const held = await field.inputValue();
    await field.fill('north');
    await field.dispatchEvent('change');
    const error = page.locator('[data-error-for="token:854"]');
    await error.waitFor();
    assert.match(await error.textContent(), /token 854 is not a number: "north"/);
    assert.equal(await error.evaluate((e) => e.closest('.variable') === document.querySelector('input[data-token="854"]').closest('.variable')), true);
    await page.waitForFunction((v) => document.querySelector('input[data-token="854"]').value === v, held);
    await page.locator('.flight-load summary').click();
    await page.locator('#flight-text').fill('t=zero set 61=1');
    await page.locator('#flight-paste').click();
    const flightError = page.locator('[data-error-for="flight"]');
    await flightError.waitFor();
    assert.match(await flightError.textContent(), /flight script: line 1/);
    assert.equal(await page.locator('#error').isHidden(), true, 'not in the bar at the top');
    await page.locator('.flight-load summary').click();
  });

  test('zoom at the cursor, pan by dragging, and the pixel under the cursor', async () => {
    const { page } = wb;
    await page.locator('canvas[data-gauge="navdisc"]').click({ position: { x: 5, y: 5 } });
    await page.locator('#zoom').selectOption('4');
    const stage = await page.locator('#stage').boundingBox();
    const centre = { x: stage.x + stage.width / 2, y: stage.y + stage.height / 2 };
    await page.mouse.move(centre.x, centre.y);
    const under = await page.locator('#pixel').evaluate((p) => [Number(p.dataset.x), Number(p.dataset.y)]);
    const near = (have, want, what) => assert.ok(Math.abs(have[0] - want[0]) <= 1 && Math.abs(have[1] - want[1]) <= 1, `${what}: ${have} for ${want}`);
    // The wheel zooms about the cursor: the same gauge pixel stays under it (to within the rounding of one).
    await page.mouse.wheel(0, -100);
    await page.mouse.move(centre.x + 1, centre.y);
    await page.mouse.move(centre.x, centre.y);
    const zoomed = await page.locator('#pixel').evaluate((p) => [Number(p.dataset.x), Number(p.dataset.y)]);
    near(zoomed, under, 'after the wheel');
    // A drag of 50 screen pixels at 5x moves the picture by 10 gauge pixels.
    await page.mouse.down();
    await page.mouse.move(centre.x + 25, centre.y, { steps: 3 });
    await page.mouse.move(centre.x + 50, centre.y, { steps: 3 });
    await page.mouse.up();
    await page.mouse.move(centre.x + 1, centre.y);
    await page.mouse.move(centre.x, centre.y);
    const moved = await page.locator('#pixel').evaluate((p) => [Number(p.dataset.x), Number(p.dataset.y)]);
    near(moved, [zoomed[0] - 10, zoomed[1]], 'after the drag');
    // The colour shown is the canvas's own at that pixel.
    const shown = await page.locator('#pixel').getAttribute('data-rgb');
    const actual = await page.locator('canvas[data-gauge="navdisc"]').evaluate((c, [x, y]) => [...c.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3)].join(','), moved);
    assert.equal(shown, actual);
    await page.locator('#zoom').selectOption('fit');
  });

  test('a pasted flight plays to its end and every gauge follows', async () => {
    const script = 't=0 set 61=0 81=10\nt=0.5 ramp 61=220 81=200 over 1\nt=2 end\n';
    await wb.page.locator('.flight-load summary').click();
    await wb.page.locator('#flight-text').fill(script);
    await wb.page.locator('#flight-paste').click();
    await wb.page.locator('#speed').selectOption('2');
    await wb.page.waitForFunction(() => document.querySelector('#flight-time').textContent.startsWith('pasted flight'));
    await wb.page.locator('#play').click();
    await wb.page.waitForFunction(() => document.querySelector('#flight-bar').dataset.playing === 'true');
    await wb.page.waitForFunction(() => document.querySelector('#flight-bar').dataset.playing === 'false'
      && document.querySelector('#flight-time').dataset.t === '2', null, { timeout: 10000 });
    await wb.page.waitForFunction(() => document.querySelector('input[data-token="61"]').value === '220');
    assert.equal(await wb.page.locator('input[data-token="81"]').inputValue(), '200');
    await wb.page.waitForTimeout(300);
    const final = { 61: 220, 81: 200 };
    assert.equal(await canvasDiffersFrom(wb.page, 'speeddial', await renderPng(modulePath('speeddial'), final)), 0);
  });

  test('a faulting module is reported with callback and address while the others keep drawing', async () => {
    const card = wb.page.locator('canvas[data-gauge="faultygauge"]').locator('..');
    await wb.page.waitForFunction(() => document.querySelector('canvas[data-gauge="faultygauge"]').parentElement.dataset.fault);
    assert.match(await card.getAttribute('data-fault'), /element 5 \(needle\) value_callback at \+0x[0-9a-f]+: called host table slot 5/);
    // Its crash on a NaN comes first in the chain once the module is loaded again.
    await setValues(wb.page, { 39: 'nan' }, ['navdisc']);
    await card.click();
    await wb.page.locator('#reload').click();
    await wb.page.waitForFunction(() => /access violation/.test(document.querySelector('#focus-fault').textContent));
    assert.match(await wb.page.locator('#focus-fault').textContent(), /element 1 \(needle\) value_callback at \+0x[0-9a-f]+: crashed: access violation writing 0x00000000/);
    // A callback that never returns (on any airspeed above 0) is named too.
    await setValues(wb.page, { 61: 300 }, ['speeddial']);
    const hang = wb.page.locator('canvas[data-gauge="hanggauge"]').locator('..');
    await wb.page.waitForFunction(() => document.querySelector('canvas[data-gauge="hanggauge"]').parentElement.dataset.fault, null, { timeout: 10000 });
    assert.match(await hang.getAttribute('data-fault'), /element 0 \(needle\) value_callback at \+0x[0-9a-f]+: never returned/);
    await setValues(wb.page, { 61: 320 }, ['speeddial']);
    assert.equal(await canvasDiffersFrom(wb.page, 'speeddial', await renderPng(modulePath('speeddial'), { 61: 320, 116: 'nan' })), 0);
  });

  test('validate and inspect run on the focused module', async () => {
    await wb.page.locator('canvas[data-gauge="climbdial"]').click();
    await wb.page.locator('#inspect').click();
    await wb.page.waitForFunction(() => document.querySelector('#tool-output').dataset.tool === 'inspect');
    assert.match(await wb.page.locator('#tool-output').textContent(), /climbdial\.gau .*tooltip/s);
    await wb.page.locator('#validate').click();
    await wb.page.waitForFunction(() => document.querySelector('#tool-output').dataset.tool === 'validate', null, { timeout: 60000 });
    assert.equal(await wb.page.locator('#tool-output').getAttribute('data-exit-code'), '0');
  });

  // What the other pages wait for: a measure runs in slices and the frames
  // asked for meanwhile go between them; a second measure of the gauge is
  // refused while one runs (its figures go to every page).
  test('one page measuring cannot hold up the frames of the others', async () => {
    const { Request } = await import('../lib/child.mjs');
    const open = async () => {
      const socket = new WebSocket(`ws://127.0.0.1:${wb.port}/ws`, { origin: `http://127.0.0.1:${wb.port}` });
      const messages = [];
      socket.on('message', (data, binary) => { if (!binary) messages.push(JSON.parse(data.toString())); });
      await new Promise((resolve) => socket.once('open', resolve));
      const next = async (type) => {
        while (!messages.some((m) => m.type === type)) await new Promise((resolve) => setTimeout(resolve, 20));
        return messages.find((m) => m.type === type);
      };
      return { socket, next };
    };
    const gauge = wb.server.workbench.gauges.find((g) => g.name === 'horizonball');
    const child = gauge.child;
    const asked = [];
    const request = child.request;
    child.request = (kind, payload) => { asked.push(kind); return request.call(child, kind, payload); };
    const measurer = await open();
    const other = await open();
    const pitch = (await valuesOf(wb.page))['78'];
    try {
      measurer.socket.send(JSON.stringify({ type: 'measure', gauge: 'horizonball' }));
      while (!asked.includes(Request.measure)) await new Promise((resolve) => setTimeout(resolve, 5));
      other.socket.send(JSON.stringify({ type: 'measure', gauge: 'horizonball' }));
      other.socket.send(JSON.stringify({ type: 'set', values: { 78: 7 } }));
      assert.match((await other.next('error')).message, /horizonball is being measured already/);
      const figures = await measurer.next('measure');
      assert.equal(figures.frames, 100);
      assert.ok(figures.drawMicros > 0 && figures.runMicros > 0, JSON.stringify(figures));
      const measures = asked.flatMap((kind, i) => (kind === Request.measure ? [i] : []));
      const frame = asked.indexOf(Request.frame, measures[0]);
      assert.ok(frame > measures[0] && frame < measures.at(-1), `a frame between the slices: ${asked.join(' ')}`);
    } finally {
      child.request = request;
      measurer.socket.close();
      other.socket.close();
    }
    await setValues(wb.page, { 78: pitch }, ['horizonball']);
  });

  describe('bad requests', () => {
    function connect(origin) {
      return new WebSocket(`ws://127.0.0.1:${wb.port}/ws`, { origin });
    }
    // Answers to each message, and whether the socket was closed.
    async function exchange(messages) {
      const socket = connect(`http://127.0.0.1:${wb.port}`);
      const errors = [];
      let hello;
      socket.on('message', (data, binary) => {
        if (binary) return;
        const m = JSON.parse(data.toString());
        if (m.type === 'hello') hello = m;
        if (m.type === 'error') errors.push(m.message);
      });
      await new Promise((resolve) => socket.once('open', resolve));
      const closed = new Promise((resolve) => socket.once('close', (code) => resolve(code)));
      for (const m of messages) socket.send(m);
      await new Promise((resolve) => setTimeout(resolve, 500));
      socket.close();
      return { errors, hello, closeCode: await closed };
    }

    test('malformed messages, unknown gauges and tokens, and non-numbers get an error and change nothing', async () => {
      const values = await wb.page.evaluate(() => [...document.querySelectorAll('input[data-token]')].map((i) => i.value).join());
      const bad = [
        ['not json', /JSON/],
        [JSON.stringify([1, 2]), /"type"/],
        [JSON.stringify({ type: 'launch' }), /unknown request/],
        [JSON.stringify({ type: 'set', values: { 61: 100, 99999: 1 } }), /no loaded gauge reads token 99999/],
        [JSON.stringify({ type: 'set', values: { 61: 100, 81: 'north' } }), /token 81 is not a number/],
        [JSON.stringify({ type: 'set', values: { '0x3d': 100 } }), /not a token/],
        [JSON.stringify({ type: 'click', gauge: 'nosuchgauge', area: 1 }), /no gauge named/],
        [JSON.stringify({ type: 'click', gauge: 'navdisc', area: 0 }), /no click area 0/],
        [JSON.stringify({ type: 'flight', text: 't=zero set 61=1' }), /flight script: line 1/],
        [JSON.stringify({ type: 'speed', speed: 100 }), /speed must be/],
        [JSON.stringify({ type: 'measure', gauge: 'faultygauge' }), /faultygauge is not loaded \(.*\): reload it first/],
        [JSON.stringify({ type: 'preset', id: { toString: 1 } }), /no preset of type object/],
        [JSON.stringify({ type: 'eventTable', eventTable: { events: [{ event: '0x1007F', token: 854, step: 1, min: -1e308, max: 1e308, wrap: true }] } }), /range from min to max must be a finite number/],
        [Buffer.from([1, 2, 3]), /JSON text messages only/],
      ];
      const { errors } = await exchange(bad.map(([m]) => m));
      assert.equal(errors.length, bad.length, errors.join('\n'));
      // Answers come as each request is done, not necessarily in order.
      for (const [, pattern] of bad) assert.ok(errors.some((e) => pattern.test(e)), `no error matching ${pattern} in\n${errors.join('\n')}`);
      assert.equal(await wb.page.evaluate(() => [...document.querySelectorAll('input[data-token]')].map((i) => i.value).join()), values);
    });

    test('an oversized message closes only its own connection and the bench keeps serving', async () => {
      const { closeCode } = await exchange([JSON.stringify({ type: 'set', values: {}, pad: 'x'.repeat(2 * 1024 * 1024) })]);
      assert.equal(closeCode, 1009);
      await setValues(wb.page, { 61: 150 }, ['speeddial']);
    });

    test('a page of another origin cannot open the socket', async () => {
      for (const origin of ['http://evil.example', `http://127.0.0.1:${wb.port + 1}`, undefined]) {
        const socket = connect(origin);
        const status = await new Promise((resolve) => {
          socket.once('unexpected-response', (request, response) => resolve(response.statusCode));
          socket.once('open', () => resolve('opened'));
        });
        assert.equal(status, 401, `origin ${origin}`);
      }
    });

    test('nothing outside the page folder is served', async () => {
      const base = `http://127.0.0.1:${wb.port}`;
      for (const p of ['/../server.mjs', '/%2e%2e/server.mjs', '/..%2fserver.mjs', '/%2e%2e%2f%2e%2e%2fbench/tokens.json', '/.%2e/package.json', '/app.js%00.png']) {
        const response = await fetch(base + p, { redirect: 'manual' }).catch(() => null);
        // fetch normalises plain dot segments itself; what reaches the server must not escape
        if (response) assert.notEqual(response.status, 200, p);
      }
      const raw = await import('node:http');
      const status = await new Promise((resolve) => {
        raw.get({ host: '127.0.0.1', port: wb.port, path: '/../server.mjs' }, (r) => resolve(r.statusCode));
      });
      assert.equal(status, 404);
      const rebound = await new Promise((resolve) => {
        raw.get({ host: '127.0.0.1', port: wb.port, path: '/', headers: { host: 'attacker.example' } }, (r) => resolve(r.statusCode));
      });
      assert.equal(rebound, 421);
    });
  });

  test('every answer forbids framing and foreign scripts', async () => {
    for (const p of ['/', '/app.js', '/no-such-file']) {
      const response = await fetch(`http://127.0.0.1:${wb.port}${p}`);
      const policy = response.headers.get('content-security-policy') ?? '';
      assert.match(policy, /frame-ancestors 'none'/, p);
      assert.match(policy, /script-src 'self'/, p);
      assert.equal(response.headers.get('x-frame-options'), 'DENY', p);
    }
    // The page itself keeps to its policy: it connects and draws with nothing refused.
    const page = await wb.browser.newPage();
    const refused = [];
    page.on('console', (m) => { if (m.type() === 'error') refused.push(m.text()); });
    await page.goto(`http://127.0.0.1:${wb.port}/`);
    await page.locator('#status.live').waitFor();
    await page.locator('canvas[data-gauge="navdisc"][data-frames="1"]').waitFor();
    await page.locator('#edit-events').click();
    await page.locator('#event-close').click();
    await page.close();
    assert.deepEqual(refused, []);
  });

  test('the page raised no script errors', () => {
    assert.deepEqual(wb.pageErrors, []);
  });
});
