// The speakers the user muted and soloed, by abbreviation: from the initialisation data, replaced
// whole by every "channelMonitor" payload, and changed at once by the page's own toggles.
import { initValue, onEvent, sendEvent } from '../bridge/juce.js';
import { createStore } from './store.js';

const listOf = (value) => (Array.isArray(value) ? value.filter((a) => typeof a === 'string') : []);

/** A channel monitor payload as the page keeps it: two lists of abbreviations. */
export const parseChannelMonitor = (value) => ({ mute: listOf(value?.mute), solo: listOf(value?.solo) });

export const channelMonitorStore = createStore(parseChannelMonitor(initValue('channelMonitor')));

export function startChannelMonitor() {
  onEvent('channelMonitor', (payload) => channelMonitorStore.set(parseChannelMonitor(payload)));
}

/** Applies new lists at once and sends both whole. */
export function setChannelMonitor(next) {
  channelMonitorStore.set(next);
  sendEvent('setChannelMonitor', { mute: next.mute, solo: next.solo });
}
