import { isNative, sendEvent } from '../bridge/juce.js';
import { createDiagnostics } from './diagnostics.js';

const loadedAt = performance.now();

/** The page's diagnostic lines for this page load. */
export const pageDiagnostics = createDiagnostics({ send: (text) => sendEvent('twDiagLog', { text }) });

/** Asks the native side for the problem report, with what the page knows of itself. */
export function requestProblemReport(panel) {
  if (!isNative) return;
  sendEvent('twBugReport', {
    page: {
      userAgent: navigator.userAgent,
      dpr: window.devicePixelRatio,
      viewport: `${window.innerWidth} x ${window.innerHeight}`,
      uptimeMs: Math.round(performance.now() - loadedAt),
      panel: panel ?? '',
      errors: pageDiagnostics.lines(),
    },
  });
}
