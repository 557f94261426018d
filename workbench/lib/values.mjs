// Host variable values as the page and the bench exchange them. JSON has no
// NaN or infinities, so those travel as the strings below.
const kSpecial = new Map([
  ['nan', NaN], ['+nan', NaN], ['-nan', NaN],
  ['inf', Infinity], ['+inf', Infinity], ['infinity', Infinity], ['+infinity', Infinity],
  ['-inf', -Infinity], ['-infinity', -Infinity],
]);

export const kMaxToken = 0xffffffff;

// A number from the page: a JSON number or a numeric string; undefined when it is neither.
export function parseValue(value) {
  if (typeof value === 'number') return value;
  if (typeof value !== 'string') return undefined;
  const text = value.trim().toLowerCase();
  if (kSpecial.has(text)) return kSpecial.get(text);
  if (!/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/.test(text)) return undefined;
  return Number(text);
}

export function valueToJson(value) {
  if (Number.isNaN(value)) return 'NaN';
  if (value === Infinity) return 'Infinity';
  if (value === -Infinity) return '-Infinity';
  return value;
}

export function valuesToJson(map) {
  const out = {};
  for (const [token, value] of map) out[token] = valueToJson(value);
  return out;
}

// A token as the page names it: a decimal string of 1 to 4294967295.
export function parseToken(text) {
  if (typeof text !== 'string' || !/^[1-9]\d{0,9}$/.test(text)) return undefined;
  const token = Number(text);
  return token <= kMaxToken ? token : undefined;
}
