// The rack's order of its three sections, as the two routing parameters give it and as the page
// sends it back (setRackOrder), and which slot a dragged section takes.

/** The slots' axes, left to right; each section's home slot is its place in homeOrder. */
export const slotAxes = [280, 500, 721];
export const homeOrder = ['reverb', 'shimmer', 'character'];
export const homeAxis = (section) => slotAxes[homeOrder.indexOf(section)];

export const dragRange = [slotAxes[0] - 30, slotAxes[2] + 30];
const hysteresis = 16;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

/** The order from shimmer_path and char_pos, both normalised. */
export function orderFromParameters(shimmerPath, charPos) {
  const order = shimmerPath >= 0.5 ? ['shimmer', 'reverb'] : ['reverb', 'shimmer'];
  const position = clamp(Math.round(2 * charPos), 0, 2);
  order.splice(Number.isFinite(position) ? position : 0, 0, 'character');
  return order;
}

/** setRackOrder's payload for an order. */
export function routingOf(order) {
  const others = order.filter((s) => s !== 'character');
  return { shimmerLoop: others[0] === 'shimmer', charPos: order.indexOf('character') };
}

export const sameOrder = (a, b) => a.length === b.length && a.every((s, i) => s === b[i]);

/** The slot a section dragged to centre c takes from its current slot: another only when nearer by more than 16. */
export function chooseSlot(current, c) {
  let best = current;
  let score = Math.abs(slotAxes[current] - c) - hysteresis;
  slotAxes.forEach((axis, slot) => {
    if (slot !== current && Math.abs(axis - c) < score) {
      best = slot;
      score = Math.abs(axis - c);
    }
  });
  return best;
}

/** The dragged section's centre for a movement of dx design pixels from its start axis. */
export const dragCentre = (startAxis, dx) => clamp(startAxis + dx, dragRange[0], dragRange[1]);

/** The order with section moved to slot, the others closing up. */
export function moveToSlot(order, section, slot) {
  const rest = order.filter((s) => s !== section);
  rest.splice(slot, 0, section);
  return rest;
}
