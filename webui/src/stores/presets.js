// The values of the current preset, for the knobs' reset to the preset's value.
import { initValue, onEvent } from '../bridge/juce.js';
import { createStore } from './store.js';

const listOf = (v) => (Array.isArray(v) ? v : []);

function readUserPresets(value, previous) {
  const object = value && typeof value === 'object' ? value : {};
  return {
    names: listOf(object.names).map(String),
    values: listOf(object.values),
    presetIndex: typeof object.presetIndex === 'number' ? object.presetIndex : previous?.presetIndex,
  };
}

/** User presets: { names, values, presetIndex }, replaced by every "userPresetsChanged". */
export const userPresetStore = createStore(readUserPresets(initValue('userPresets')));

const factoryValues = listOf(initValue('presetValues'));
const initialIndex = initValue('presetIndex');
export const presetIndexStore = createStore(typeof initialIndex === 'number' && Number.isFinite(initialIndex) ? initialIndex : 0);

export function startPresetValues() {
  onEvent('userPresetsChanged', (payload) => {
    const next = readUserPresets(payload, userPresetStore.get());
    userPresetStore.set(next);
    if (typeof payload?.presetIndex === 'number') presetIndexStore.set(payload.presetIndex);
  });
  onEvent('presetChanged', (payload) => {
    if (Number.isInteger(payload)) presetIndexStore.set(payload);
  });
  onEvent('uiState', (payload) => {
    if (Number.isInteger(payload?.presetIndex)) presetIndexStore.set(payload.presetIndex);
  });
}

/** The current preset's normalised value for a bare ID; undefined when it has none. */
export function presetValueFor(id, { index = presetIndexStore.get(), factory = factoryValues, user = userPresetStore.get() } = {}) {
  const preset = index < factory.length ? factory[index] : user.values[index - factory.length];
  const value = preset && typeof preset === 'object' ? preset[id] : undefined;
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}
