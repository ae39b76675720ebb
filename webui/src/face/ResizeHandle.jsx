// The window's resize grip in the canvas's bottom right corner.
import { useRef } from 'react';
import { sendEvent } from '../bridge/juce.js';
import { useCanvas } from './canvas.jsx';
import { useEndOnFocusLoss } from './dismiss.js';
import { colours } from './theme.js';

const dots = [[1.5, 11.5], [6.5, 11.5], [11.5, 11.5], [11.5, 6.5], [11.5, 1.5], [6.5, 6.5]];

export function ResizeHandle() {
  const { designHeight } = useCanvas();
  const drag = useRef(null);

  const end = () => {
    const d = drag.current;
    if (!d) return;
    cancelAnimationFrame(d.frame);
    drag.current = null;
  };

  useEndOnFocusLoss(end, end);

  return (
    <div
      data-tw-control="reset-size"
      style={{ position: 'absolute', left: 984, top: designHeight - 16, width: 16, height: 16, cursor: 'nwse-resize', pointerEvents: 'auto', touchAction: 'none' }}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.currentTarget.setPointerCapture?.(e.pointerId);
        drag.current = { x: e.screenX, y: e.screenY, w: window.innerWidth, h: window.innerHeight, frame: 0, wanted: null };
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d) return;
        if (e.buttons === 0) {
          end();
          return;
        }
        d.wanted = { w: Math.round(d.w + e.screenX - d.x), h: Math.round(d.h + e.screenY - d.y) };
        if (!d.frame)
          d.frame = requestAnimationFrame(() => {
            d.frame = 0;
            if (d.wanted) sendEvent('resizeWindowTo', d.wanted);
          });
      }}
      onPointerUp={end}
      onPointerCancel={end}
      onLostPointerCapture={end}
      onDoubleClick={() => sendEvent('resetWindowSize', {})}
    >
      <svg width="13" height="13" style={{ position: 'absolute', left: 1, top: 1 }} aria-hidden="true">
        {dots.map(([x, y]) => <circle key={`${x},${y}`} cx={x} cy={y} r="1.5" fill={colours.text} />)}
      </svg>
    </div>
  );
}
