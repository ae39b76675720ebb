// The latest "meters" payload: about sixty a second, silent or not, so animation frames read it
// and React never re-renders for it.
import { onEvent } from '../bridge/juce.js';

const silent = { inRms: 0, outRms: 0, inL: 0, inR: 0, outL: 0, outR: 0, bass: 0, mid: 0, high: 0 };
let latest = silent;
const listeners = new Set();

export function startMeters() {
  onEvent('meters', (payload) => {
    latest = payload && typeof payload === 'object' ? payload : silent;
    for (const listener of [...listeners]) listener(latest);
  });
}

/** Calls listener with each payload as it arrives; returns the function that stops it. */
export function onMeters(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The latest payload, whole. */
export const getMeters = () => latest;

export const useMeters = () => getMeters;
