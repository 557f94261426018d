// The changed rectangle that a page patches its canvas with.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { changedRect, cropRect } from '../lib/patch.mjs';

const W = 5;
const H = 4;

function frameWith(changes) {
  const rgba = Buffer.alloc(W * H * 4, 7);
  for (const [x, y] of changes) rgba[(y * W + x) * 4 + 1] = 200;  // only green differs
  return rgba;
}

test('the rectangle spans exactly the changed pixels, at every edge', () => {
  const cases = [
    { changes: [], rect: null },
    { changes: [[0, 0]], rect: { x: 0, y: 0, width: 1, height: 1 } },
    { changes: [[4, 3]], rect: { x: 4, y: 3, width: 1, height: 1 } },
    { changes: [[4, 0], [0, 3]], rect: { x: 0, y: 0, width: 5, height: 4 } },
    { changes: [[3, 1], [1, 2]], rect: { x: 1, y: 1, width: 3, height: 2 } },
  ];
  const before = frameWith([]);
  for (const { changes, rect } of cases) {
    const after = frameWith(changes);
    const found = changedRect(before, after, W, H);
    assert.deepEqual(found, rect, JSON.stringify(changes));
    if (!found) continue;
    // Pasting the crop over the old frame gives the new one.
    const crop = cropRect(after, W, found);
    const pasted = Buffer.from(before);
    for (let y = 0; y < found.height; y++) {
      crop.copy(pasted, ((found.y + y) * W + found.x) * 4, y * found.width * 4, (y + 1) * found.width * 4);
    }
    assert.ok(pasted.equals(after), JSON.stringify(changes));
  }
});
