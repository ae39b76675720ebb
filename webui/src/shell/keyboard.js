// Keeps the host usable: the keyboard goes back to the host whenever the page has no use for it,
// the page never zooms, Space never presses a page button, and the native arm click reaches
// the host for the control under the pointer. An Escape the editor's window got while the host
// had the keyboard comes back to the page as its own key.
import { controlIndexAttribute, onEvent, sendEvent } from '../bridge/juce.js';
import { isDragActive, onDragCountChange } from '../stores/drag.js';

const textInputTypes = new Set(['text', 'search', 'email', 'tel', 'url', 'password', 'number']);

export function isTextField(element) {
  if (!element) return false;
  if (element.tagName === 'TEXTAREA' || element.tagName === 'SELECT' || element.isContentEditable) return true;
  if (element.tagName !== 'INPUT') return false;
  const type = (element.getAttribute('type') || 'text').toLowerCase();
  return textInputTypes.has(type);
}

const textFieldFocused = () => isTextField(document.activeElement);

/** The control parameter index of the nearest element at or above target that has one; -1 else. */
export function controlIndexAt(target) {
  const element = target?.closest?.(`[${controlIndexAttribute}]`);
  const text = element?.getAttribute(controlIndexAttribute);
  const index = Number(text);
  return text != null && text.trim() !== '' && Number.isInteger(index) ? index : -1;
}

export function installKeyboardRules() {
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  window.addEventListener('wheel', (e) => e.ctrlKey && e.preventDefault(), { passive: false });
  window.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && ['+', '-', '=', '0'].includes(e.key)) e.preventDefault();
  });
  // A dropped link or file would take the view to another page, which the bridge would serve too.
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => e.preventDefault());

  // A pointer held down on the page wants the keys too: the native side hears the page's words
  // late, and a press tells it, in order, that the page is in use again after it let the
  // keyboard go (the second click of a double-click that opens a field, say).
  let pointerDown = false;
  let wanted = false;
  const checkWanted = () => {
    const now = pointerDown || isDragActive() || textFieldFocused();
    if (now !== wanted) {
      wanted = now;
      sendEvent('webViewWantsKeys', { on: now });
    }
  };

  const checkRelease = () => {
    if (!pointerDown && !isDragActive() && !textFieldFocused()) sendEvent('releaseKeyboardToHost', {});
  };

  sendEvent('webViewWantsKeys', { on: false });

  onDragCountChange((count) => {
    checkWanted();
    if (count === 0) checkRelease();
  });
  document.addEventListener('focusin', checkWanted, true);
  document.addEventListener(
    'focusout',
    () => {
      checkWanted();
      setTimeout(checkRelease, 0);
    },
    true
  );
  window.addEventListener(
    'pointerdown',
    () => {
      pointerDown = true;
      checkWanted();
    },
    true
  );
  window.addEventListener(
    'pointercancel',
    () => {
      pointerDown = false;
      checkWanted();
    },
    true
  );
  window.addEventListener(
    'pointerup',
    () => {
      pointerDown = false;
      checkWanted();
      setTimeout(checkRelease, 60);
    },
    true
  );
  setTimeout(checkRelease, 0);

  window.addEventListener(
    'keydown',
    (e) => {
      if ((e.key === ' ' || e.key === 'Spacebar') && !textFieldFocused()) {
        const focused = document.activeElement;
        if (focused && focused !== document.body) focused.blur();
        e.preventDefault();
      }
    },
    true
  );

  window.addEventListener(
    'pointerdown',
    (e) => {
      if (e.ctrlKey && e.metaKey) sendEvent('proToolsArmClick', { x: e.clientX, y: e.clientY, index: controlIndexAt(e.target) });
    },
    true
  );

  onEvent('hostKeyDown', (payload) => dispatchHostKey(payload?.key));
}

/** A key that reached the editor's window outside the page, as the page's own key-down. */
function dispatchHostKey(key) {
  if (typeof key !== 'string' || key === '') return;
  const target = document.activeElement ?? document.body;
  target.dispatchEvent(new KeyboardEvent('keydown', { key, code: key, bubbles: true, cancelable: true }));
}
