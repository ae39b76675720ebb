// The position pad's coordinates: pad units are design pixels across the pad, whose centre is the
// listener and whose ring (radius 77.6875) is a position of magnitude 1.

export const ringRadius = (169.5 / 480) * 220;
export const padHalf = ringRadius + 10;
export const padSize = { ring: [2 * padHalf, 2 * padHalf], line: [2 * padHalf, 28] };
export const pickDistance = 10;
export const pickSpacing = 12;
export const pickMoveDistance = 3;
const snap = 0.04;

const clamp1 = (v) => Math.min(1, Math.max(-1, v));

/** A position parameter's normalised value as a position -1..1, and back. */
export const toPosition = (normalised) => 2 * normalised - 1;
export const toNormalised = (position) => (clamp1(position) + 1) / 2;

/** The vertical middle of the pad in a mode. */
export const padMiddle = (mode) => padSize[mode][1] / 2;

/** A client point as a pad point, from the pad's client rectangle and the zoom correction k. */
export function padPoint(clientX, clientY, rect, k) {
  const s = (2 * padHalf) / (rect.width * k);
  return [(clientX - rect.left * k) * s, (clientY - rect.top * k) * s];
}

/** The position a pad point stands for: x alone on a line, or a point in the unit circle. */
export function positionAt([px, py], mode) {
  const x = (px - padHalf) / ringRadius;
  if (mode === 'line') {
    const clamped = clamp1(x);
    return { x: Math.abs(clamped) < snap ? 0 : clamped };
  }
  const y = (padMiddle(mode) - py) / ringRadius;
  const r = Math.hypot(x, y);
  if (r > 1) return { x: x / r, y: y / r };
  if (r < snap) return { x: 0, y: 0 };
  return { x, y };
}

/** Where a position's dot sits on the pad. */
export function dotAt({ x, y }, mode) {
  return [padHalf + x * ringRadius, padMiddle(mode) - (mode === 'ring' ? y * ringRadius : 0)];
}

const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1]);

/** Whether a pad point picks the passive dot rather than moving the active one. */
export function picksPassive(point, active, passive) {
  return distance(active, passive) >= pickSpacing && distance(point, passive) <= pickDistance && distance(point, passive) < distance(point, active);
}
