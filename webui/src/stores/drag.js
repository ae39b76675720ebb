// The page-wide count of drags and open fields, which keep the keyboard with the page.
const listeners = new Set();
let active = 0;

export const isDragActive = () => active > 0;

export function onDragCountChange(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Counts one drag (or open field) until the returned function is called (once). */
export function beginDrag() {
  active += 1;
  for (const l of [...listeners]) l(active);
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    active = Math.max(0, active - 1);
    for (const l of [...listeners]) l(active);
  };
}
