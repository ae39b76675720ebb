// The rotary knob: drag, wheel, reset and type-in, each change inside a host gesture.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { parameterIndexAttrs } from '../bridge/juce.js';
import { beginDrag, isDragActive } from '../stores/drag.js';
import { useParameter } from '../stores/parameters.js';
import { presetValueFor } from '../stores/presets.js';
import {
  editText, gainIds, gainLinearToPosition, gainPositionToLinear, hasParser, labelFor, parseTyped, tooltipFor, valueText,
} from '../tables/parameters.js';
import { useCanvas } from './canvas.jsx';
import { KnobGraphic, knobSizes } from './KnobGraphic.jsx';
import heroShadows from './knobShadows.js';
import { useSectionOn } from './section.jsx';
import { bodyType, colours, fontFamily } from './theme.js';
import { useTooltip } from './tooltip.jsx';

const dragStartDistance = 3;
const wheelGestureMs = 250;
const clamp01 = (v) => Math.min(1, Math.max(0, v));
const noHooks = {};

let measureContext;
function textWidth(text) {
  measureContext ??= document.createElement('canvas').getContext('2d');
  measureContext.font = `300 11px ${fontFamily}`;
  return measureContext.measureText(text).width + 0.33 * text.length;
}

function snapToDevicePixel(v, scale) {
  const unit = scale * (window.devicePixelRatio || 1);
  return Math.round(v * unit) / unit;
}

function grabbing(on) {
  document.body.classList.toggle('vl-grabbing', on);
}

export function Knob({
  id, size = 'small', cx, cy, label, labelDrop, side, bipolar = false, reversed = false, tooltip,
  hooks = noHooks, format, parse, on: ownOn = true, control,
}) {
  const param = useParameter(id);
  const sectionOn = useSectionOn();
  const on = sectionOn && ownOn;
  const { scale, zoomCorrection } = useCanvas();
  const { setTooltip } = useTooltip();
  const geometry = knobSizes[size];
  const d = geometry.diameter;
  const gain = gainIds.has(id);
  const p = gain ? gainLinearToPosition(param.normalised) : param.normalised;
  const shownText = format ? format(param.scaled) : valueText(id, param.scaled);
  const canType = Boolean(parse) || hasParser(id);
  const entry = { label: label ?? labelFor(id), description: tooltip ?? tooltipFor(id) };

  const latest = useRef({});
  latest.current = { param, p, hooks, entry, scale, shownText };

  const rootRef = useRef(null);
  const textRef = useRef(null);
  const drag = useRef(null);
  const wheel = useRef({ timer: 0, open: false });
  const [editing, setEditing] = useState(false);

  const setPosition = (position) => {
    const { param: current, hooks: h } = latest.current;
    const u = gain ? gainPositionToLinear(clamp01(position)) : clamp01(position);
    // Wheel steps faster than React renders build on each other, not on the last render.
    latest.current.p = clamp01(position);
    current.setNormalised(u);
    h.afterChange?.(u);
  };

  const closeWheelGesture = () => {
    const w = wheel.current;
    clearTimeout(w.timer);
    if (!w.open) return;
    w.open = false;
    latest.current.param.dragEnd();
    latest.current.hooks.afterGestureEnd?.();
  };

  const reset = () => {
    const { param: current, hooks: h } = latest.current;
    h.afterGestureStart?.();
    const preset = presetValueFor(id);
    const value = preset !== undefined ? current.state.setInGesture(preset) : current.resetToDefault();
    if (value !== undefined) h.afterChange?.(value);
    h.afterGestureEnd?.();
  };

  const endDrag = () => {
    const current = drag.current;
    if (!current) return;
    drag.current = null;
    if (!current.started) return;
    current.endCount();
    grabbing(false);
    latest.current.param.dragEnd();
    latest.current.hooks.afterGestureEnd?.();
  };

  useEffect(() => {
    const onHidden = () => document.hidden && endDrag();
    window.addEventListener('blur', endDrag);
    document.addEventListener('visibilitychange', onHidden);
    const element = rootRef.current;
    const onWheel = (e) => {
      e.preventDefault();
      const direction = e.deltaY < 0 ? 1 : e.deltaY > 0 ? -1 : 0;
      const position = latest.current.p;
      if (direction === 0 || (direction > 0 && position >= 1) || (direction < 0 && position <= 0)) return;
      const w = wheel.current;
      if (!w.open) {
        w.open = true;
        setTooltip(latest.current.entry);
        latest.current.param.dragStart();
        latest.current.hooks.afterGestureStart?.();
      }
      setPosition(position + direction * (e.shiftKey ? 0.002 : 0.01));
      clearTimeout(w.timer);
      w.timer = setTimeout(closeWheelGesture, wheelGestureMs);
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => {
      element.removeEventListener('wheel', onWheel);
      window.removeEventListener('blur', endDrag);
      document.removeEventListener('visibilitychange', onHidden);
      endDrag();
      closeWheelGesture();
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const onPointerDown = (e) => {
    if (e.button !== 0 || (e.ctrlKey && e.metaKey)) return;
    if (document.activeElement?.dataset?.twTypeIn !== undefined) document.activeElement.blur();
    closeWheelGesture();
    if (e.altKey) {
      reset();
      return;
    }
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { x0: e.clientX, y0: e.clientY, p0: latest.current.p, started: false };
  };

  const onPointerMove = (e) => {
    const current = drag.current;
    if (!current) return;
    if (e.buttons === 0) {
      endDrag();
      return;
    }
    if (!current.started) {
      if (Math.hypot(e.clientX - current.x0, e.clientY - current.y0) < dragStartDistance) return;
      current.started = true;
      current.endCount = beginDrag();
      grabbing(true);
      setTooltip(latest.current.entry);
      latest.current.param.dragStart();
      latest.current.hooks.afterGestureStart?.();
    }
    const travel = (e.shiftKey ? 800 : 200) * latest.current.scale;
    setPosition(current.p0 + (current.y0 - e.clientY) / travel);
  };

  const onDoubleClick = (e) => {
    if (canType && textRef.current) {
      const k = zoomCorrection();
      const r = textRef.current.getBoundingClientRect();
      if (e.clientX >= r.left * k && e.clientX <= r.right * k && e.clientY >= r.top * k && e.clientY <= r.bottom * k) {
        setEditing(true);
        return;
      }
    }
    reset();
  };

  const commitTyped = (text) => {
    const { param: current, hooks: h } = latest.current;
    const parsed = parse ? parse(text) : parseTyped(id, text);
    if (!Number.isFinite(parsed)) return;
    h.afterGestureStart?.();
    const value = gain ? current.state.setInGesture(clamp01(parsed)) : current.setScaled(parsed);
    if (value !== undefined) h.afterChange?.(value);
    h.afterGestureEnd?.();
  };

  const sideLeft = snapToDevicePixel(cx + d / 2 + 7, scale);
  const sideTop = snapToDevicePixel(cy - 15, scale);
  const drop = labelDrop ?? geometry.labelDrop;
  const initialText = editText(id, param.scaled) ?? (/\d/.test(shownText) ? shownText : '');

  return (
    <>
      {size === 'hero' && heroShadows.map((s) => (
        <img key={s.src} src={s.src} alt="" draggable="false" style={{ position: 'absolute', left: cx - s.size / 2, top: cy - s.size / 2, width: s.size, height: s.size, pointerEvents: 'none' }} />
      ))}
      <div
        ref={rootRef}
        data-tw-control={control ?? id}
        data-tw-knob={id}
        {...parameterIndexAttrs(param.id)}
        role="slider"
        aria-label={entry.label}
        aria-valuemin={0}
        aria-valuemax={1}
        aria-valuenow={Number(p.toFixed(4))}
        aria-valuetext={shownText}
        style={{ position: 'absolute', left: cx - d / 2, top: cy - d / 2, width: d, height: d, borderRadius: '50%', cursor: 'grab', pointerEvents: 'auto', touchAction: 'none' }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        onDoubleClick={onDoubleClick}
        onPointerEnter={() => setTooltip(entry)}
        onPointerLeave={() => !isDragActive() && setTooltip(null)}
      >
        <KnobGraphic size={size} p={p} bipolar={bipolar} reversed={reversed} on={on} />
        <div
          ref={textRef}
          data-tw-value=""
          style={{ ...bodyType, position: 'absolute', left: 0, width: d, top: d / 2 - 6, height: 12, lineHeight: '12px', textAlign: 'center', color: on ? colours.accent : colours.text, visibility: editing ? 'hidden' : undefined }}
        >
          {shownText}
        </div>
      </div>
      {label !== 'none' && (
        <div data-tw-label={id} style={{ ...bodyType, position: 'absolute', left: cx - 60, width: 120, top: cy + drop - 7, height: 14, lineHeight: '14px', textAlign: 'center', pointerEvents: 'none' }}>
          {entry.label}
        </div>
      )}
      {side && <div style={{ position: 'absolute', left: sideLeft, top: sideTop, height: 30, pointerEvents: 'auto' }}>{side}</div>}
      {editing && (
        <TypeInField
          cx={cx}
          cy={cy}
          maxWidth={d - (size === 'hero' ? 24 : 10)}
          initialText={initialText}
          onCommit={commitTyped}
          onClose={() => setEditing(false)}
        />
      )}
    </>
  );
}

function TypeInField({ cx, cy, maxWidth, initialText, onCommit, onClose }) {
  const [text, setText] = useState(initialText);
  const inputRef = useRef(null);
  const done = useRef(false);

  useLayoutEffect(() => {
    const input = inputRef.current;
    input.focus();
    input.select();
  }, []);

  useEffect(() => beginDrag(), []);

  const finish = (commit) => {
    if (done.current) return;
    done.current = true;
    if (commit && inputRef.current.value !== initialText) onCommit(inputRef.current.value);
    onClose();
  };

  const width = Math.min(maxWidth, Math.max(12, textWidth(text) + 4));
  const stop = (e) => e.stopPropagation();
  return (
    <input
      ref={inputRef}
      data-tw-type-in=""
      type="text"
      value={text}
      spellCheck={false}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') finish(true);
        else if (e.key === 'Escape') finish(false);
      }}
      onKeyUp={stop}
      onPointerDown={stop}
      onDoubleClick={stop}
      onBlur={() => finish(true)}
      style={{
        ...bodyType,
        position: 'absolute',
        left: cx - width / 2,
        top: cy - 8,
        width,
        height: 16,
        padding: 0,
        margin: 0,
        border: 'none',
        borderBottom: `1px solid ${colours.accent}`,
        borderRadius: 0,
        outline: 'none',
        background: 'transparent',
        color: colours.accent,
        textAlign: 'center',
        boxSizing: 'border-box',
        pointerEvents: 'auto',
      }}
    />
  );
}
