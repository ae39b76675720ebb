// Keeps the host usable: the keyboard goes back to the host whenever the page has no use for it,
// the page never zooms, Space never presses a page button, and the native arm click reaches
// the host for the control under the pointer.
import { controlIndexAttribute, sendEvent } from '../bridge/juce.js';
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

  let wanted = false;
  const checkWanted = () => {
    const now = isDragActive() || textFieldFocused();
    if (now !== wanted) {
      wanted = now;
      sendEvent('webViewWantsKeys', { on: now });
    }
  };

  let pointerDown = false;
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
  window.addEventListener('pointerdown', () => (pointerDown = true), true);
  window.addEventListener('pointercancel', () => (pointerDown = false), true);
  window.addEventListener(
    'pointerup',
    () => {
      pointerDown = false;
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
}
