// The workbench in a real browser, on the shipped modules loaded by the bench
// as the host loads them, and the fault fixture beside them.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import WebSocket from 'ws';

import {
  canvasDiffersFrom, faultyGauge, hangGauge, frames, modulePath, openWorkbench, pixelsOf, renderPng, setValues, shipped, waitForFrames,
} from './harness.mjs';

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

  test('clicks and the events landcue sends as it runs go to one log', async () => {
    await wb.page.locator('canvas[data-gauge="navdisc"]').click();
    await wb.page.locator('#areas .area[data-area="1"]').click();
    const entry = wb.page.locator('#log li[data-event="0x1007F"]');
    await entry.waitFor();
    assert.match(await entry.textContent(), /navdisc area 1: event 0x1007F \(65663\), parameter 0/);
    // Engine 1 above 95 % and token 326 above 16300: landcue sends 0x10211.
    await setValues(wb.page, { 626: 100, 326: 17000 }, ['spooldial1']);
    const sent = wb.page.locator('#log li[data-event="0x10211"]').first();
    await sent.waitFor();
    assert.match(await sent.textContent(), /landcue frame: event 0x10211 \(66065\), parameter 0/);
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

  test('the page raised no script errors', () => {
    assert.deepEqual(wb.pageErrors, []);
  });
});
