// The position pad: moves the reverb (FX) or the dry source across the speakers, on a line for
// layouts with nothing behind the listener, else within the ring. The other pair's dot stays and
// can be picked to move it instead. Every move is inside host gestures on the position parameters.
import { useEffect, useRef, useState } from 'react';
import { parameterIndexAttrs } from '../bridge/juce.js';
import { beginDrag } from '../stores/drag.js';
import { useParameter } from '../stores/parameters.js';
import { parseTyped, valueText } from '../tables/parameters.js';
import { useCanvas } from '../face/canvas.jsx';
import { ValueField, WordRow } from '../face/controls.jsx';
import { bodyType, centredBox, colours } from '../face/theme.js';
import { useTooltip } from '../face/tooltip.jsx';
import {
  dotAt, padHalf, padPoint, padSize, pickMoveDistance, picksPassive, positionAt, ringRadius, toNormalised, toPosition,
} from './padMaths.js';

const targets = ['FX', 'SOURCE'];
const otherOf = (target) => (target === 'FX' ? 'SOURCE' : 'FX');
const labelsY = 554;

function usePositionPair(prefix) {
  const x = useParameter(`${prefix}_pan_x`);
  const y = useParameter(`${prefix}_pan_y`);
  return { x, y, position: { x: toPosition(x.normalised), y: toPosition(y.normalised) } };
}

/** A position text with its word in the text colour and its number in the accent. */
function PositionText({ text }) {
  const cut = text.lastIndexOf(' ');
  if (cut < 0) return <span style={{ color: colours.accent }}>{text}</span>;
  return (
    <>
      <span style={{ color: colours.text }}>{text.slice(0, cut + 1)}</span>
      <span style={{ color: colours.accent }}>{text.slice(cut + 1)}</span>
    </>
  );
}

function Readout({ pair, mode, target, right }) {
  const { setTooltip } = useTooltip();
  const field = (param, lineHeight) => {
    const text = valueText(param.id, toPosition(param.normalised));
    return (
      <ValueField
        text={text}
        display={<PositionText text={text} />}
        parse={(typed) => parseTyped(param.id, typed)}
        commit={(v) => param.state.setInGesture(toNormalised(v))}
        style={{ height: lineHeight, lineHeight: `${lineHeight}px`, textAlign: 'right' }}
      />
    );
  };
  return (
    <div
      data-tw-control="wet-pan-readout"
      onPointerEnter={() => setTooltip({ label: `${target} POSITION`, description: 'CLICK A VALUE TO TYPE IT. DOUBLE-CLICK THE DOT FOR THE CENTRE' })}
      onPointerLeave={() => setTooltip(null)}
      style={{ ...bodyType, position: 'absolute', right: 1000 - right, top: labelsY - 14, display: 'flex', flexDirection: 'column', alignItems: 'flex-end', pointerEvents: 'auto' }}
    >
      {mode === 'ring' ? field(pair.y, 13) : <div style={{ height: 13 }} />}
      {field(pair.x, 15)}
    </div>
  );
}

function TargetChooser({ target, setTarget, left }) {
  const { setTooltip } = useTooltip();
  return (
    <div style={{ ...bodyType, position: 'absolute', left, top: labelsY - 13, pointerEvents: 'auto' }}>
      <div style={{ height: 13, lineHeight: '13px' }}>POSITION</div>
      <WordRow
        words={targets}
        selected={targets.indexOf(target)}
        choose={(i) => setTarget(targets[i])}
        onHover={(inside) => setTooltip(inside ? { label: 'POSITION', description: 'POSITION MOVES THE FX OR THE SOURCE' } : null)}
        marker="pan-target"
        gap={5}
        separator="/"
        style={{ height: 13, lineHeight: '13px' }}
      />
    </div>
  );
}

function PadDrawing({ mode, active, passive, passiveLit }) {
  const [w, h] = padSize[mode];
  const mid = h / 2;
  const [ax, ay] = dotAt(active, mode);
  const [px, py] = dotAt(passive, mode);
  const left = padHalf - ringRadius;
  const right = padHalf + ringRadius;
  return (
    <svg width={w} height={h} style={{ position: 'absolute', left: 0, top: 0, overflow: 'visible', pointerEvents: 'none' }} aria-hidden="true">
      {mode === 'ring' ? (
        <>
          <line x1={padHalf} y1={mid} x2={px} y2={py} stroke={colours.line} strokeWidth={1} />
          <line x1={padHalf} y1={mid} x2={ax} y2={ay} stroke={colours.line} strokeWidth={1} />
        </>
      ) : (
        <>
          <line x1={left} y1={mid} x2={right} y2={mid} stroke={colours.line} strokeWidth={1} />
          <line x1={left} y1={mid - 4} x2={left} y2={mid + 4} stroke={colours.line} strokeWidth={1} />
          <line x1={right} y1={mid - 4} x2={right} y2={mid + 4} stroke={colours.line} strokeWidth={1} />
          <line x1={padHalf} y1={mid - 4} x2={padHalf} y2={mid + 4} stroke={colours.text} strokeWidth={1} />
          <line x1={padHalf} y1={mid} x2={px} y2={mid} stroke={colours.text} strokeWidth={2} strokeLinecap="round" />
          <line x1={padHalf} y1={mid} x2={ax} y2={mid} stroke={colours.accent} strokeWidth={2} strokeLinecap="round" />
        </>
      )}
      <circle data-tw-dot="passive" cx={px} cy={py} r={4} fill={passiveLit ? colours.light : colours.text} />
      <circle data-tw-dot="active" cx={ax} cy={ay} r={5} fill={colours.accent} />
    </svg>
  );
}

/** The pad centred on (cx, cy), with its target chooser and readout. */
export function PositionPad({ cx, cy, mode }) {
  const { zoomCorrection } = useCanvas();
  const { setTooltip } = useTooltip();
  const [target, setTarget] = useState('FX');
  const [pickable, setPickable] = useState(false);
  const [dragging, setDragging] = useState(false);
  const pairs = { FX: usePositionPair('wet'), SOURCE: usePositionPair('source') };
  const active = pairs[target];
  const passive = pairs[otherOf(target)];
  const axes = mode === 'ring' ? ['x', 'y'] : ['x'];
  const [w, h] = padSize[mode];

  const latest = useRef({});
  latest.current = { pairs, target, axes };
  const drag = useRef(null);
  const hovered = useRef(false);

  const pointOf = (e) => padPoint(e.clientX, e.clientY, e.currentTarget.getBoundingClientRect(), zoomCorrection());

  const endDrag = () => {
    const current = drag.current;
    if (!current) return;
    drag.current = null;
    const pair = latest.current.pairs[current.key];
    for (const axis of Object.keys(current.open)) pair[axis].dragEnd();
    current.endCount();
    setDragging(false);
  };

  const centre = (key) => {
    const pair = latest.current.pairs[key];
    for (const axis of latest.current.axes) pair[axis].state.setInGesture(0.5);
  };

  const moveTo = (point) => {
    const current = drag.current;
    if (current.pending) {
      if (Math.hypot(point[0] - current.pending[0], point[1] - current.pending[1]) < pickMoveDistance) return;
      current.pending = null;
    }
    const pair = latest.current.pairs[current.key];
    const position = positionAt(point, mode);
    for (const axis of latest.current.axes) {
      if (!current.open[axis]) {
        current.open[axis] = true;
        pair[axis].dragStart();
      }
    }
    for (const axis of latest.current.axes) pair[axis].setNormalised(toNormalised(position[axis]));
  };

  useEffect(() => {
    const onHidden = () => document.hidden && endDrag();
    window.addEventListener('blur', endDrag);
    document.addEventListener('visibilitychange', onHidden);
    return () => {
      window.removeEventListener('blur', endDrag);
      document.removeEventListener('visibilitychange', onHidden);
      endDrag();
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const picks = (point) => picksPassive(point, dotAt(active.position, mode), dotAt(passive.position, mode));

  const onPointerDown = (e) => {
    if (e.button !== 0 || (e.ctrlKey && e.metaKey)) return;
    const point = pointOf(e);
    const picked = picks(point);
    const key = picked ? otherOf(target) : target;
    if (picked) {
      setTarget(key);
      setPickable(false);
    }
    if (e.altKey) {
      centre(key);
      return;
    }
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { key, open: {}, pending: picked ? point : null, endCount: beginDrag() };
    setDragging(true);
    setTooltip(null);
    if (!picked) moveTo(point);
  };

  const onPointerMove = (e) => {
    if (!drag.current) {
      const now = picks(pointOf(e));
      if (now !== pickable) setPickable(now);
      return;
    }
    if (e.buttons === 0) {
      endDrag();
      return;
    }
    moveTo(pointOf(e));
  };

  const other = otherOf(target);
  const hoverEntry = pickable
    ? { label: `${other} POSITION`, description: `CLICK TO PICK THE ${other}. DRAG TO MOVE IT` }
    : { label: `${target} POSITION`, description: `DRAG TO MOVE THE ${target}${mode === 'line' ? ' LEFT / RIGHT' : ''}. THE ${other} STAYS PUT` };
  useEffect(() => {
    if (hovered.current && !drag.current) setTooltip(hoverEntry);
  }, [pickable, target]); // eslint-disable-line react-hooks/exhaustive-deps

  const xText = valueText(active.x.id, active.position.x);
  const valueTextOf = mode === 'ring' ? `${xText} / ${valueText(active.y.id, active.position.y)}` : xText;
  const cursor = dragging ? 'grabbing' : pickable ? 'pointer' : mode === 'line' ? 'ew-resize' : 'grab';

  return (
    <>
      <TargetChooser target={target} setTarget={setTarget} left={cx - ringRadius - 4} />
      <Readout pair={active} mode={mode} target={target} right={cx + ringRadius + 4} />
      <div
        data-tw-control="wet-pan"
        data-tw-pad={mode}
        {...parameterIndexAttrs(active.x.id)}
        role="slider"
        aria-label={`${target} position`}
        aria-valuetext={valueTextOf}
        style={{ ...centredBox(cx, cy, w, h), borderRadius: mode === 'ring' ? '50%' : 0, cursor, pointerEvents: 'auto', touchAction: 'none' }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        onDoubleClick={() => centre(target)}
        onPointerEnter={() => {
          hovered.current = true;
          if (!drag.current) setTooltip(hoverEntry);
        }}
        onPointerLeave={() => {
          hovered.current = false;
          setPickable(false);
          if (!drag.current) setTooltip(null);
        }}
      >
        <PadDrawing mode={mode} active={active.position} passive={passive.position} passiveLit={pickable} />
      </div>
    </>
  );
}
