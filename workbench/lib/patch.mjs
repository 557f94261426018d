// The rectangle in which two RGBA frames of the same size differ, so that a
// page that holds the first needs only that part of the second.

function rowsEqual(a, b, start, end) {
  return a.subarray(start, end).equals(b.subarray(start, end));
}

// { x, y, width, height } of the differing pixels; null when none differ.
export function changedRect(before, after, width, height) {
  const stride = width * 4;
  let top = 0;
  while (top < height && rowsEqual(before, after, top * stride, (top + 1) * stride)) top++;
  if (top === height) return null;
  let bottom = height - 1;
  while (bottom > top && rowsEqual(before, after, bottom * stride, (bottom + 1) * stride)) bottom--;
  let left = width;
  let right = -1;
  for (let y = top; y <= bottom; y++) {
    const row = y * stride;
    let x = 0;
    while (x < left && before.readUInt32LE(row + x * 4) === after.readUInt32LE(row + x * 4)) x++;
    left = Math.min(left, x);
    x = width - 1;
    while (x > right && before.readUInt32LE(row + x * 4) === after.readUInt32LE(row + x * 4)) x--;
    right = Math.max(right, x);
  }
  return { x: left, y: top, width: right - left + 1, height: bottom - top + 1 };
}

export function cropRect(rgba, width, rect) {
  const out = Buffer.allocUnsafe(rect.width * rect.height * 4);
  for (let y = 0; y < rect.height; y++) {
    const from = ((rect.y + y) * width + rect.x) * 4;
    rgba.copy(out, y * rect.width * 4, from, from + rect.width * 4);
  }
  return out;
}
