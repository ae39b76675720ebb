// A scrolling column with the page's own scroll bar: shown only when the content is taller than
// the column, a thumb that follows the scrolling and can be dragged, wider and lighter while
// hovered or dragged.
import { forwardRef, useCallback, useImperativeHandle, useLayoutEffect, useRef, useState } from 'react';
import { useCanvas } from '../face/canvas.jsx';
import { useEndOnFocusLoss } from '../face/dismiss.js';

const inset = 3;
const minThumb = 24;

/** The thumb of a scroll area: { top, height } inside the column, or none when nothing scrolls. */
export function thumbOf({ scrollTop, scrollHeight, clientHeight }) {
  const range = scrollHeight - clientHeight;
  if (!(range > 1)) return null;
  const track = clientHeight - 2 * inset;
  const height = Math.max(minThumb, (track * clientHeight) / scrollHeight);
  return { top: inset + ((track - height) * Math.min(range, Math.max(0, scrollTop))) / range, height };
}

function ScrollBar({ target }) {
  const { scale } = useCanvas();
  const [thumb, setThumb] = useState(null);
  const [hovered, setHovered] = useState(false);
  const [dragging, setDragging] = useState(false);
  const drag = useRef(null);
  const latestScale = useRef(scale);
  latestScale.current = scale;

  const measure = useCallback(() => {
    const element = target.current;
    if (!element) return;
    const next = thumbOf(element);
    setThumb((current) => (current && next && current.top === next.top && current.height === next.height ? current : next));
  }, [target]);

  useLayoutEffect(() => {
    const element = target.current;
    measure();
    const resizes = new ResizeObserver(measure);
    resizes.observe(element);
    if (element.firstElementChild) resizes.observe(element.firstElementChild);
    element.addEventListener('scroll', measure, { passive: true });
    window.addEventListener('resize', measure);
    return () => {
      resizes.disconnect();
      element.removeEventListener('scroll', measure);
      window.removeEventListener('resize', measure);
    };
  }, [target, measure]);

  const endDrag = useCallback(() => {
    drag.current = null;
    setDragging(false);
  }, []);

  useEndOnFocusLoss(endDrag);

  if (!thumb) return null;

  const onPointerDown = (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { y: e.clientY, scrollTop: target.current.scrollTop };
    setDragging(true);
  };

  const onPointerMove = (e) => {
    const current = drag.current;
    if (!current) return;
    if (e.buttons === 0) {
      endDrag();
      return;
    }
    const element = target.current;
    const range = element.scrollHeight - element.clientHeight;
    const travel = element.clientHeight - 2 * inset - thumbOf(element).height;
    if (travel > 0) element.scrollTop = current.scrollTop + ((e.clientY - current.y) / latestScale.current) * (range / travel);
  };

  const lit = hovered || dragging;
  return (
    <div
      data-tw-scrollbar=""
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
      style={{ position: 'absolute', right: 0, top: thumb.top, width: 10, height: thumb.height, display: 'flex', justifyContent: 'center', touchAction: 'none' }}
    >
      <div
        style={{
          width: lit ? 7 : 5,
          height: '100%',
          borderRadius: 3.5,
          background: `rgba(255, 255, 255, ${lit ? 0.38 : 0.2})`,
          transition: 'width 100ms, background-color 100ms',
        }}
      />
    </div>
  );
}

/** A column of the given size whose content scrolls under the page's own scroll bar. */
export const ScrollColumn = forwardRef(function ScrollColumn({ width, height, children, style, marker }, ref) {
  const scrollRef = useRef(null);
  useImperativeHandle(ref, () => scrollRef.current, []);
  return (
    <div style={{ position: 'relative', width, height, flex: 'none', boxSizing: 'border-box', ...style }}>
      <div
        ref={scrollRef}
        className="vl-scroll"
        data-tw-scroll={marker}
        style={{ position: 'relative', height: '100%', overflowX: 'hidden', overflowY: 'auto', boxSizing: 'border-box', padding: '4px 10px 4px 0' }}
      >
        <div>{children}</div>
      </div>
      <ScrollBar target={scrollRef} />
    </div>
  );
});
