// A rack section's frame: its box, its header with grip, label and switch, and the drag that
// reorders the sections. The content is drawn for the section's home axis and shifted to the
// axis of its slot.
import { useEffect, useRef } from 'react';
import { useEndOnFocusLoss } from '../face/dismiss.js';
import { parameterIndexAttrs, sendEvent } from '../bridge/juce.js';
import { useCanvas } from '../face/canvas.jsx';
import { bareButton, centredBox, colours, glow, headingType } from '../face/theme.js';
import { useTooltip } from '../face/tooltip.jsx';
import { useParameter } from '../stores/parameters.js';
import { useStore } from '../stores/store.js';
import { tooltipFor } from '../tables/parameters.js';
import {
  chooseSlot, dragCentre, homeAxis, moveToSlot, routingOf, sameOrder, slotAxes,
} from '../tables/rackOrder.js';
import { rackStore, setDrag, setHovered, setPending, useRackOrder } from './rackStore.js';

const dragStartPixels = 6;
const leaveText = 'DRAG TO REORDER THE SIGNAL PATH';
const dotSize = 13 * 0.7275;
const switchMargin = 7;
const headerTop = 88;
const headerLine = 104;

const markerOf = (section) => `section-${section}`;

function grabbing(on) {
  document.body.classList.toggle('vl-grabbing', on);
}

function Grip({ colour }) {
  return (
    <svg width="5.6" height="9.3" viewBox="0 0 5.6 9.3" aria-hidden="true" style={{ display: 'block', flex: 'none' }}>
      {[0.9, 4.7].flatMap((x) => [0.9, 4.65, 8.4].map((y) => <circle key={`${x}:${y}`} cx={x} cy={y} r="0.9" fill={colour} />))}
    </svg>
  );
}

function SectionSwitch({ label, switchId, on, entry }) {
  const param = useParameter(switchId);
  const { setTooltip } = useTooltip();
  const toggle = () => param.state.setInGesture(on ? 0 : 1);
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={`${label} ${on ? 'on' : 'off'}`}
      data-tw-control={switchId}
      {...parameterIndexAttrs(param.id)}
      onPointerDown={(e) => e.stopPropagation()}
      onClick={toggle}
      onKeyDown={(e) => {
        if (e.key !== 'Enter' && e.key !== ' ' && e.key !== 'Spacebar') return;
        e.preventDefault();
        e.stopPropagation();
        toggle();
      }}
      onPointerEnter={() => setTooltip({ label, description: tooltipFor(switchId) })}
      onPointerLeave={() => setTooltip(entry)}
      style={{ ...bareButton, flex: 'none', width: dotSize + 2 * switchMargin, height: dotSize + 2 * switchMargin, margin: -switchMargin, display: 'grid', placeItems: 'center', cursor: 'pointer' }}
    >
      <span
        style={{
          width: dotSize,
          height: dotSize,
          boxSizing: 'border-box',
          borderRadius: '50%',
          background: on ? colours.accent : 'none',
          border: on ? 'none' : `1px solid ${colours.text}`,
          filter: on ? glow : 'none',
        }}
      />
    </button>
  );
}

/** The header's drag: the pointer's start, the canvas scale and the start axis once it moved 6 px. */
function useHeaderDrag(section, shownOrder, parameterOrder) {
  const { scale } = useCanvas();
  const drag = useRef(null);
  const latest = useRef({});
  latest.current = { scale, shownOrder, parameterOrder };

  const end = (commit = true) => {
    const current = drag.current;
    if (!current) return;
    drag.current = null;
    if (!current.started) return;
    grabbing(false);
    const { working } = rackStore.get().drag ?? {};
    setDrag(null);
    const { shownOrder: shown, parameterOrder } = latest.current;
    if (!commit || !working || sameOrder(working, shown)) return;
    setPending(working);
    const routing = routingOf(working);
    const now = routingOf(parameterOrder);
    if (routing.shimmerLoop !== now.shimmerLoop || routing.charPos !== now.charPos) sendEvent('setRackOrder', routing);
  };

  useEndOnFocusLoss(() => end(), () => end(false));

  const onPointerDown = (e) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { x0: e.clientX, scale: latest.current.scale, started: false, working: [...latest.current.shownOrder] };
  };

  const onPointerMove = (e) => {
    const current = drag.current;
    if (!current) return;
    if (e.buttons === 0) {
      end();
      return;
    }
    if (!current.started) {
      if (Math.abs(e.clientX - current.x0) < dragStartPixels) return;
      current.started = true;
      current.startAxis = slotAxes[current.working.indexOf(section)];
      grabbing(true);
    }
    const c = dragCentre(current.startAxis, (e.clientX - current.x0) / current.scale);
    const slot = current.working.indexOf(section);
    const next = chooseSlot(slot, c);
    if (next !== slot) current.working = moveToSlot(current.working, section, next);
    setDrag({ section, c, working: current.working });
  };

  const onPointerCancel = () => {
    end();
    setHovered(null);
  };
  return { onPointerDown, onPointerMove, onPointerUp: () => end(), onPointerCancel };
}

/** Hovering a header: its entry in the tooltip line, until the pointer is elsewhere or gone. */
function useHeaderHover(section, entry) {
  const { entry: shown, setTooltip } = useTooltip();
  const latest = useRef({});
  latest.current = { shown, setTooltip };

  const start = () => {
    setHovered(section);
    setTooltip(entry);
  };

  useEffect(() => {
    const stop = () => {
      if (rackStore.get().hovered !== section) return;
      setHovered(null);
      if (latest.current.shown === entry) latest.current.setTooltip(null);
    };
    const onMove = (e) => {
      if (rackStore.get().drag) return;
      if (!e.target?.closest?.(`[data-tw-control="${markerOf(section)}"]`)) stop();
    };
    const onHidden = () => document.hidden && stop();
    const onOut = (e) => !e.relatedTarget && stop();
    window.addEventListener('pointermove', onMove);
    window.addEventListener('blur', stop);
    document.addEventListener('visibilitychange', onHidden);
    document.addEventListener('pointerout', onOut);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('blur', stop);
      document.removeEventListener('visibilitychange', onHidden);
      document.removeEventListener('pointerout', onOut);
    };
  }, [section, entry]);

  return { onPointerEnter: start, onPointerMoveHover: () => !rackStore.get().drag && rackStore.get().hovered !== section && start() };
}

function SectionBox({ axis, hovered, dragged }) {
  return (
    <div
      data-tw-section-box=""
      style={{
        position: 'absolute',
        left: axis - 104,
        top: 84,
        width: 208,
        height: 312,
        boxSizing: 'border-box',
        borderRadius: 18,
        opacity: hovered || dragged ? 1 : 0,
        transition: 'opacity 160ms',
        background: dragged ? colours.card : 'none',
        border: `1px solid ${dragged ? 'rgba(0, 246, 255, 0.35)' : 'rgba(169, 169, 169, 0.3)'}`,
        boxShadow: dragged ? '0 8px 26px rgba(0, 0, 0, 0.6)' : 'none',
        pointerEvents: 'none',
      }}
    />
  );
}

export function RackSection({ name, label, switchId, on, children }) {
  const { hovered, drag } = useStore(rackStore);
  const { parameterOrder, shown } = useRackOrder();
  const entry = useRef({ label, description: leaveText }).current;
  const dragHandlers = useHeaderDrag(name, shown, parameterOrder);
  const hover = useHeaderHover(name, entry);

  const home = homeAxis(name);
  const dragged = drag?.section === name;
  const axis = dragged ? drag.c : slotAxes[(drag ? drag.working : shown).indexOf(name)];
  const colour = on ? colours.accent : colours.text;

  return (
    <div
      data-tw-section={name}
      data-tw-section-axis={axis}
      style={{
        position: 'absolute',
        inset: 0,
        pointerEvents: 'none',
        transform: `translate(${axis - home}px, ${dragged ? -2 : 0}px)`,
        transition: dragged ? 'none' : 'transform 240ms cubic-bezier(0.22, 1, 0.36, 1)',
        zIndex: dragged ? 2 : undefined,
      }}
    >
      <SectionBox axis={home} hovered={hovered === name} dragged={dragged} />
      <div
        data-tw-control={markerOf(name)}
        onPointerDown={dragHandlers.onPointerDown}
        onPointerMove={(e) => {
          hover.onPointerMoveHover();
          dragHandlers.onPointerMove(e);
        }}
        onPointerUp={dragHandlers.onPointerUp}
        onPointerCancel={dragHandlers.onPointerCancel}
        onPointerEnter={hover.onPointerEnter}
        style={{
          ...centredBox(home, headerTop + 16, 200, 32),
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          gap: 13,
          cursor: dragged ? 'grabbing' : 'grab',
          pointerEvents: 'auto',
          touchAction: 'none',
        }}
      >
        <Grip colour={colour} />
        <span style={{ ...headingType, color: colour, lineHeight: '16px' }}>{label}</span>
        <SectionSwitch label={label} switchId={switchId} on={on} entry={entry} />
      </div>
      {children}
    </div>
  );
}
