import { sendEvent } from '../bridge/juce.js';
import { createDiagnostics } from './diagnostics.js';

/** The page's diagnostic lines for this page load. */
export const pageDiagnostics = createDiagnostics({ send: (text) => sendEvent('twDiagLog', { text }) });
