// Words in a horizontal order joined by arrows, reordered by dragging a word: it follows the
// pointer and takes the place of as many words as have their home centres left of it.
import { useLayoutEffect, useRef, useState } from 'react';
import { useCanvas } from '../face/canvas.jsx';
import { useEndOnFocusLoss } from '../face/dismiss.js';
import { bareButton, bodyType, colours } from '../face/theme.js';

const dragStartPixels = 4;
const arrowGap = 12;
const unmeasured = 30;
const arrow = '\u2192';

/** Each item's left edge for an order, centred on x: { key: left }, and each arrow's left edge. */
export function layoutPath(order, widths, arrowWidth, x) {
  const step = 2 * arrowGap + arrowWidth;
  const total = order.reduce((sum, key) => sum + widths[key], 0) + (order.length - 1) * step;
  const lefts = {};
  const arrows = [];
  let at = x - total / 2;
  order.forEach((key, i) => {
    lefts[key] = at;
    at += widths[key];
    if (i < order.length - 1) arrows.push(at + arrowGap);
    at += step;
  });
  return { lefts, arrows };
}

/** The place a word dragged to centre c takes: the number of other words whose home centres lie left of it. */
export function placeOf(order, key, c, centres) {
  return order.filter((other) => other !== key && centres[other] < c).length;
}

export function PathOrder({ items, order, on = true, x, y, commit, onHover, marker }) {
  const { scale } = useCanvas();
  const wordRefs = useRef({});
  const arrowRef = useRef(null);
  const [widths, setWidths] = useState(() => Object.fromEntries(items.map((item) => [item.key, unmeasured])));
  const [arrowWidth, setArrowWidth] = useState(unmeasured);
  const [drag, setDrag] = useState(null); // { key, centre, working }
  const gesture = useRef(null);
  const latest = useRef({});

  useLayoutEffect(() => {
    const measured = Object.fromEntries(items.map((item) => [item.key, wordRefs.current[item.key]?.offsetWidth || unmeasured]));
    if (items.some((item) => measured[item.key] !== widths[item.key])) setWidths(measured);
    const a = arrowRef.current?.offsetWidth || unmeasured;
    if (a !== arrowWidth) setArrowWidth(a);
  });

  const home = layoutPath(order, widths, arrowWidth, x);
  const centres = Object.fromEntries(order.map((key) => [key, home.lefts[key] + widths[key] / 2]));
  const shownOrder = drag ? drag.working : order;
  const shown = layoutPath(shownOrder, widths, arrowWidth, x);
  latest.current = { order, centres, scale, commit };

  const end = () => {
    const current = gesture.current;
    gesture.current = null;
    if (!current?.started) return;
    setDrag(null);
    const { order: committed, commit: apply } = latest.current;
    if (current.working.some((key, i) => key !== committed[i])) apply(current.working);
  };

  useEndOnFocusLoss(end);

  const onPointerDown = (key) => (e) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    gesture.current = { key, x0: e.clientX, scale: latest.current.scale, started: false, working: latest.current.order };
  };

  const onPointerMove = (e) => {
    const current = gesture.current;
    if (!current) return;
    if (e.buttons === 0) {
      end();
      return;
    }
    const dx = e.clientX - current.x0;
    if (!current.started && Math.abs(dx) < dragStartPixels) return;
    current.started = true;
    const { order: committed, centres: homes } = latest.current;
    const centre = homes[current.key] + dx / current.scale;
    const working = committed.filter((k) => k !== current.key);
    working.splice(placeOf(committed, current.key, centre, homes), 0, current.key);
    current.working = working;
    setDrag({ key: current.key, centre, working });
  };

  const top = y - 7;
  return (
    <div data-tw-path={marker} style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
      {shown.arrows.map((left, i) => (
        <span key={i} style={{ ...bodyType, position: 'absolute', left, top, lineHeight: '14px', color: colours.text }}>
          {arrow}
        </span>
      ))}
      <span ref={arrowRef} aria-hidden="true" style={{ ...bodyType, position: 'absolute', visibility: 'hidden' }}>
        {arrow}
      </span>
      {items.map((item) => {
        const dragged = drag?.key === item.key;
        const left = dragged ? drag.centre - widths[item.key] / 2 : shown.lefts[item.key];
        return (
          <button
            key={item.key}
            ref={(element) => (wordRefs.current[item.key] = element)}
            type="button"
            data-tw-control={marker}
            data-tw-path-item={item.key}
            aria-label={`Drag ${item.label} to reorder`}
            onPointerDown={onPointerDown(item.key)}
            onPointerMove={onPointerMove}
            onPointerUp={end}
            onPointerCancel={end}
            onPointerEnter={() => onHover?.(true)}
            onPointerLeave={() => onHover?.(false)}
            style={{
              ...bareButton,
              ...bodyType,
              position: 'absolute',
              left,
              top,
              lineHeight: '14px',
              color: on ? colours.accent : colours.text,
              cursor: dragged ? 'grabbing' : 'grab',
              transition: dragged ? 'none' : 'left 200ms cubic-bezier(0.22, 1, 0.36, 1)',
              zIndex: dragged ? 1 : undefined,
              pointerEvents: 'auto',
              touchAction: 'none',
            }}
          >
            {item.label}
          </button>
        );
      })}
    </div>
  );
}
