// The editor asks the page before it closes and waits a moment for the answer. The answer leaves
// after everything the page still had to handle, so what a last key press asked for (the save of
// a preset, say) reaches the native side before the browser goes.
import { onEvent, sendEvent } from '../bridge/juce.js';

export function installClosingAnswer() {
  onEvent('editorClosing', () => sendEvent('pageReadyToClose', {}));
}
