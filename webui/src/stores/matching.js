// Automatic level matching (INPUT and OUTPUT) and the ascend/descend link: moving one knob
// moves its partner from where both stood when the gesture began.
import { initValue, onEvent, sendEvent } from '../bridge/juce.js';
import { createStore } from './store.js';

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

/** Level matching: the partner moves the other way; returns the change both take. */
export function levelMatchChange(moved, snapshotMoved, snapshotPartner) {
  const y = moved - snapshotMoved;
  return clamp(y, Math.max(-snapshotMoved, snapshotPartner - 1), Math.min(1 - snapshotMoved, snapshotPartner));
}

/** The link: the partner moves the same way; returns the change both take. */
export function linkedChange(moved, snapshotMoved, snapshotPartner) {
  const y = moved - snapshotMoved;
  return clamp(y, Math.max(-snapshotMoved, -snapshotPartner), Math.min(1 - snapshotMoved, 1 - snapshotPartner));
}

/** What the two knobs become when one moves to x: { moved, partner, clamped }. */
export function followMove(kind, x, snapshotMoved, snapshotPartner) {
  const change = (kind === 'match' ? levelMatchChange : linkedChange)(x, snapshotMoved, snapshotPartner);
  const partner = kind === 'match' ? snapshotPartner - change : snapshotPartner + change;
  return { moved: snapshotMoved + change, partner, clamped: change !== x - snapshotMoved };
}

/**
 * A pair of knobs that move together while `enabled` is on. `kind` is 'match' (the partner moves
 * the other way) or 'link' (the same way).
 */
export function createCoupling({ kind, initialKey, updateKey, event }) {
  const enabled = createStore(initValue(initialKey) === true);
  let snapshot = null;
  let states = null; // { a, b }: the two parameter states of the bound pair

  const takeSnapshot = () => {
    if (states) snapshot = { a: states.a.normalised, b: states.b.normalised };
  };

  return {
    enabled,
    start() {
      onEvent('uiState', (payload) => {
        if (typeof payload?.[updateKey] === 'boolean') enabled.set(payload[updateKey]);
      });
    },
    setEnabled(on) {
      enabled.set(on);
      snapshot = null;
      if (on) takeSnapshot();
      sendEvent(event, on);
    },
    /** The knob hooks of one side ('a' or 'b') for the given parameter states. */
    hooks(side, stateA, stateB) {
      const other = side === 'a' ? 'b' : 'a';
      const bind = () => {
        if (!states || states.a !== stateA || states.b !== stateB) {
          states = { a: stateA, b: stateB };
          snapshot = null;
        }
      };
      return {
        afterGestureStart() {
          bind();
          takeSnapshot();
          if (enabled.get()) states[other].dragStart();
        },
        afterChange(value) {
          bind();
          if (!enabled.get() || !snapshot) return;
          const result = followMove(kind, value, snapshot[side], snapshot[other]);
          states[other].setNormalised(result.partner);
          if (result.clamped) states[side].setNormalised(result.moved);
        },
        afterGestureEnd() {
          bind();
          if (enabled.get()) states[other].dragEnd();
        },
      };
    },
  };
}

export const autoGain = createCoupling({
  kind: 'match',
  initialKey: 'autoGainEnabled',
  updateKey: 'autoGainEnabled',
  event: 'setAutoGainEnabled',
});

export const ascendDescendLink = createCoupling({
  kind: 'link',
  initialKey: 'ascendDescendLinked',
  updateKey: 'ascendDescendLinked',
  event: 'setAscendDescendLinked',
});
