// Ends that every drag and open list share: a window losing focus or a hidden document ends a
// drag (its release would never arrive), and an open list closes on a mouse-down outside it or
// Escape, keeping the keyboard while open.
import { useEffect, useRef } from 'react';
import { beginDrag } from '../stores/drag.js';

/** Calls end on a window blur or a hidden document, and atUnmount (if given) when the component goes. */
export function useEndOnFocusLoss(end, atUnmount) {
  const latest = useRef({ end, atUnmount });
  latest.current = { end, atUnmount };
  useEffect(() => {
    const onBlur = () => latest.current.end();
    const onHidden = () => document.hidden && latest.current.end();
    window.addEventListener('blur', onBlur);
    document.addEventListener('visibilitychange', onHidden);
    return () => {
      window.removeEventListener('blur', onBlur);
      document.removeEventListener('visibilitychange', onHidden);
      latest.current.atUnmount?.();
    };
  }, []);
}

/** While open: holds the drag-active counter; a mouse-down outside root, or Escape, calls close. */
export function useOpenList(open, close, root) {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => {
    if (!open) return undefined;
    const endCount = beginDrag();
    const onDown = (e) => !root.current?.contains(e.target) && latest.current();
    const onKey = (e) => e.key === 'Escape' && latest.current();
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      endCount();
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, root]);
}
