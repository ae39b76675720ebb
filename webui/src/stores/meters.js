// The latest "meters" payload: about sixty a second, silent or not, so animation frames read it
// and React never re-renders for it.
import { onEvent } from '../bridge/juce.js';

const silent = { inRms: 0, outRms: 0, inL: 0, inR: 0, outL: 0, outR: 0, bass: 0, mid: 0, high: 0 };
let latest = silent;

export function startMeters() {
  onEvent('meters', (payload) => {
    latest = payload && typeof payload === 'object' ? payload : silent;
  });
}

/** The latest payload, whole. */
export const getMeters = () => latest;

export const useMeters = () => getMeters;
