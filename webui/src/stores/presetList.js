// The preset browser's shared state: the factory presets of the initialisation data, the list
// they make with the user presets, and loading a preset by its index.
import { useMemo } from 'react';
import { initValue, sendEvent } from '../bridge/juce.js';
import { buildPresetList } from '../tables/presetTree.js';
import { presetIndexStore, userPresetStore } from './presets.js';
import { useStore } from './store.js';

const texts = (v) => (Array.isArray(v) ? v.map((x) => String(x ?? '')) : []);

export const factoryNames = texts(initValue('presetNames'));
const factoryFolders = texts(initValue('presetFolders'));

/** The list of every preset, rebuilt when the user presets change. */
export function usePresetList() {
  const { names } = useStore(userPresetStore);
  return useMemo(() => buildPresetList(factoryNames, factoryFolders, names), [names]);
}

/** Loads a preset: shown as current at once, then as the native side answers. */
export function loadPreset(index) {
  presetIndexStore.set(index);
  sendEvent('loadPreset', index);
}
