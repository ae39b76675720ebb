// What the MOD knob shows: its amount (0) or its rate (1).
import { initValue, onEvent, sendEvent } from '../bridge/juce.js';
import { createStore } from './store.js';

export const modViewStore = createStore(initValue('modView') === 1 ? 1 : 0);

export function startModView() {
  onEvent('uiState', (payload) => {
    if (typeof payload?.modView === 'number') modViewStore.set(payload.modView === 1 ? 1 : 0);
  });
}

export function setModView(view) {
  modViewStore.set(view);
  sendEvent('setModView', view);
}
