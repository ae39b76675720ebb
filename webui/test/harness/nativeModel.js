// How the native side treats a value the page sets through a relay: the parameter clamps and
// snaps it in 32-bit floats (choices round halves to even), and the relay echoes the result
// when the parameter moved. A range whose interval reads 0 may still snap to a grid of its own
// (the gains do), which the fixture's probe values show.
//
// The rules are kept as source text so that the page's mock runs the very same code.
export const modelSource = `
const f = Math.fround;
const clampToRange = (v, start, end) => (v <= start || end <= start ? start : v >= end ? end : v);
function roundHalfEven(v) {
  const r = Math.round(v);
  return Math.abs(v % 1) === 0.5 && r % 2 !== 0 ? r - 1 : r;
}
function snapOnce(entry, v, grid) {
  const start = f(entry.properties.start);
  const end = f(entry.properties.end);
  const interval = f(entry.properties.interval);
  if (entry.kind === 'choice') return f(roundHalfEven(clampToRange(v, start, end)));
  if (interval > 0) v = f(start + f(interval * Math.floor(f(f(f(v - start) / interval) + 0.5))));
  else if (grid) v = f(Math.round(f(v * f(1 / grid))) / f(1 / grid));
  return f(clampToRange(v, start, end));
}
// JUCE snaps a value on its way into the parameter and again on the way back to the relay.
function nativeValue(entry, v, grid = entry.grid) {
  return snapOnce(entry, snapOnce(entry, f(v), grid), grid);
}
return { nativeValue };
`;

/** The parameter's value after the page set v, as a 32-bit float. */
export const { nativeValue } = new Function(modelSource)();

const gridCandidates = [1e-4, 1e-3, 1e-2, 0.1, 1];

/** The grid a parameter whose interval reads 0 snaps to, from its probes; 0 for none. */
export function inferGrid(entry) {
  if (entry.properties.interval > 0 || entry.kind === 'choice') return 0;
  const matches = (grid) => entry.probes.every(([v, out]) => nativeValue(entry, v, grid) === Math.fround(out));
  if (matches(0)) return 0;
  return gridCandidates.find(matches) ?? 0;
}

/** Each parameter of a fixture with the grid its probes show. */
export function withGrids(fixture) {
  const parameters = {};
  for (const [id, entry] of Object.entries(fixture.parameters)) parameters[id] = { ...entry, grid: inferGrid(entry) };
  return parameters;
}
