// One state per parameter ID over JUCE's slider state. Values set by the page are shown at once;
// the relay echoes them late, as 32-bit floats, and an echo of an earlier value must not pull a
// control back: the page's own value is shown until the relay reports it (or, should the native
// side have changed it, until a short hold runs out).
import { useContext, useMemo, useSyncExternalStore } from 'react';
import { initValue, sliderState } from '../bridge/juce.js';
import { defaultFor } from '../tables/parameters.js';
import { pairParameterId } from '../tables/pairs.js';
import { SurroundContext } from './surround.js';

const holdMs = 600;
const finite = (v, fallback = 0) => (Number.isFinite(v) ? v : fallback);

export function usableRange({ start, end }) {
  return Number.isFinite(start) && Number.isFinite(end) && end > start;
}

/** Real value to normalised, as JUCE's slider state does it. */
export function toNormalised(value, { start, end, skew }) {
  const linear = (value - start) / (end - start);
  return Number.isFinite(skew) && skew !== 1 ? Math.pow(linear, skew) : linear;
}

/** Whether an echoed value is the one the page set, within the relay's snapping and float. */
export function isEchoOf(echo, sent, { start, end, interval }) {
  const span = Math.abs(finite(end, 1) - finite(start, 0));
  const tolerance = Math.max(finite(interval), span * 1e-3) * 0.5 + span * 1e-6;
  return Math.abs(echo - sent) <= tolerance;
}

class ParameterState {
  constructor(id) {
    this.id = id;
    this.state = sliderState(id);
    this.pending = null;
    this.version = 0;
    this.listeners = new Set();
    this.holdTimer = 0;
    this.state.valueChangedEvent.addListener(() => this.relayValueArrived());
    this.state.propertiesChangedEvent.addListener(() => this.changed());
  }

  subscribe = (listener) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getVersion = () => this.version;

  changed() {
    this.version += 1;
    for (const l of [...this.listeners]) l();
  }

  relayValueArrived() {
    if (this.pending && isEchoOf(this.state.scaledValue, this.pending.scaled, this.state.properties)) this.dropPending();
    this.changed();
  }

  dropPending() {
    this.pending = null;
    clearTimeout(this.holdTimer);
  }

  get properties() {
    return this.state.properties;
  }

  get scaled() {
    return finite(this.pending ? this.pending.scaled : this.state.scaledValue);
  }

  get normalised() {
    const p = this.properties;
    if (!usableRange(p)) return 0;
    return finite(toNormalised(this.scaled, p));
  }

  setNormalised(n) {
    this.state.setNormalisedValue(Math.min(1, Math.max(0, finite(n))));
    this.pending = { scaled: this.state.scaledValue };
    clearTimeout(this.holdTimer);
    this.holdTimer = setTimeout(() => {
      this.pending = null;
      this.changed();
    }, holdMs);
    this.changed();
  }

  dragStart() {
    this.state.sliderDragStarted();
  }

  dragEnd() {
    this.state.sliderDragEnded();
  }

  /** Sets a normalised value inside one gesture. */
  setInGesture(n) {
    this.dragStart();
    this.setNormalised(n);
    this.dragEnd();
    return n;
  }

  /** The page's default for the bare ID, inside one gesture; undefined when the range is unusable. */
  resetToDefault(bare) {
    const p = this.properties;
    const value = defaultFor(bare);
    if (!usableRange(p) || value === undefined) return undefined;
    return this.setInGesture(toNormalised(value, p));
  }

  /** A real value, clamped into the range, inside one gesture. */
  setScaled(v) {
    const p = this.properties;
    if (!usableRange(p) || !Number.isFinite(v)) return undefined;
    const clamped = Math.min(p.end, Math.max(p.start, v));
    return this.setInGesture(toNormalised(clamped, p));
  }
}

/**
 * Starts JUCE's slider states from the initialisation data's "parameterStates" (ID -> the relay's
 * properties and real value), as though every relay had answered already, so that the first
 * frame shows the real values and the rack its real order. Called while the page's script first
 * runs, before any relay's answer can arrive; the answers then only confirm what is shown.
 */
export function seedParameterStates(entries = initValue('parameterStates')) {
  if (!entries || typeof entries !== 'object' || Array.isArray(entries)) return;
  for (const [id, entry] of Object.entries(entries)) {
    if (!entry || typeof entry !== 'object' || !Number.isFinite(entry.value)) continue;
    const { value, ...properties } = entry;
    if (!usableRange(properties)) continue;
    const state = sliderState(id);
    state.properties = { ...state.properties, ...properties };
    state.scaledValue = value;
  }
}

const states = new Map();

/** The page's state of one resolved parameter ID, made on first use and kept for the page's life. */
export function parameterState(id) {
  let s = states.get(id);
  if (!s) {
    s = new ParameterState(id);
    states.set(id, s);
  }
  return s;
}

/** A control's parameter: per-pair IDs resolve to the bound pair's copy. */
export function useParameter(id) {
  const { bound } = useContext(SurroundContext);
  const resolvedId = pairParameterId(id, bound);
  const s = parameterState(resolvedId);
  useSyncExternalStore(s.subscribe, s.getVersion, s.getVersion);
  const p = s.properties;
  const range = usableRange(p);
  return useMemo(
    () => ({
      id: resolvedId,
      bareId: id,
      state: s,
      normalised: s.normalised,
      scaled: s.scaled,
      label: p.name || id,
      min: range ? p.start : 0,
      max: range ? p.end : 1,
      setNormalised: (n) => s.setNormalised(n),
      dragStart: () => s.dragStart(),
      dragEnd: () => s.dragEnd(),
      resetToDefault: () => s.resetToDefault(id),
      setScaled: (v) => s.setScaled(v),
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [s, s.version, id]
  );
}
