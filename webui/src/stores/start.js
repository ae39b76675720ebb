import { ascendDescendLink, autoGain } from './matching.js';
import { startChannelMonitor } from './channelMonitor.js';
import { startMeters } from './meters.js';
import { startSurroundStores } from './surround.js';
import { startModView } from './view.js';

/** Subscribes the shared stores to their native events. */
export function startStores() {
  startSurroundStores();
  startMeters();
  startChannelMonitor();
  startModView();
  autoGain.start();
  ascendDescendLink.start();
}
