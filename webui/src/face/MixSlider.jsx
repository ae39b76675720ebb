// MIX: a horizontal slider over a drawn track, its label and its value field.
import { useEffect, useId, useRef } from 'react';
import * as Slider from '@radix-ui/react-slider';
import { parameterIndexAttrs } from '../bridge/juce.js';
import { useParameter } from '../stores/parameters.js';
import { parseTyped, tooltipFor, valueText } from '../tables/parameters.js';
import { useCanvas } from './canvas.jsx';
import { ValueField } from './controls.jsx';
import { useSectionOn } from './section.jsx';
import { bodyType, colours } from './theme.js';
import { useTooltip } from './tooltip.jsx';

const width = 172;
const height = 22;
const x = 414;
const centreY = 429.5;

function Track({ p, on }) {
  const ids = useId().replace(/:/g, '');
  const fillEnd = 2 + 6 + p * (width - 4 - 6);
  const stops = [[0, colours.arcStart], [0.5, colours.accent], [1, colours.meterTop]];
  return (
    <svg width={width} height={height} style={{ position: 'absolute', left: 0, top: 0, overflow: 'visible', pointerEvents: 'none' }} aria-hidden="true">
      <defs>
        <linearGradient id={`${ids}g`} gradientUnits="userSpaceOnUse" x1={0.1724 * width} x2={1.1578 * width} y1="0" y2="0">
          <stop offset="0" stopColor="#4B4B4B" />
          <stop offset="1" stopColor="#D9D9D9" />
        </linearGradient>
        <linearGradient id={`${ids}f`} gradientUnits="userSpaceOnUse" x1="2" x2={fillEnd} y1="0" y2="0">
          {stops.map(([o, c]) => <stop key={o} offset={o} stopColor={on ? c : c === colours.arcStart ? colours.line : colours.text} />)}
        </linearGradient>
        <filter id={`${ids}s`} x="-20%" y="-200%" width="140%" height="500%"><feGaussianBlur stdDeviation="1.65" /></filter>
        <filter id={`${ids}b`} x="-20%" y="-200%" width="140%" height="500%"><feGaussianBlur stdDeviation="2" /></filter>
      </defs>
      <line x1="5" x2={width - 5} y1={height / 2} y2={height / 2} stroke="#000" strokeWidth="10" strokeLinecap="round" filter={`url(#${ids}s)`} />
      <line x1="5" x2={width - 5} y1={height / 2} y2={height / 2} stroke={`url(#${ids}g)`} strokeOpacity="0.5" strokeWidth="10" strokeLinecap="round" />
      <rect x="2" y={height / 2 - 4} width={fillEnd - 2 + 2} height="8" rx="4" fill={`url(#${ids}f)`} opacity="0.65" filter={`url(#${ids}b)`} />
      <rect data-tw-mix-fill="" x="2" y={height / 2 - 3} width={fillEnd - 2} height="6" rx="3" fill={`url(#${ids}f)`} />
    </svg>
  );
}

export function MixSlider() {
  const param = useParameter('mix');
  const on = useSectionOn();
  const { scale, zoomCorrection } = useCanvas();
  const { setTooltip } = useTooltip();
  const gesture = useRef(false);
  const latest = useRef(param);
  latest.current = param;

  const close = () => {
    if (!gesture.current) return;
    gesture.current = false;
    latest.current.dragEnd();
  };

  useEffect(() => {
    const onHidden = () => document.hidden && close();
    window.addEventListener('pointerup', close);
    window.addEventListener('blur', close);
    document.addEventListener('visibilitychange', onHidden);
    return () => {
      window.removeEventListener('pointerup', close);
      window.removeEventListener('blur', close);
      document.removeEventListener('visibilitychange', onHidden);
      close();
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // The slider measures itself in client pixels; under CSS zoom some browsers report the
  // unzoomed box, which the zoom correction turns into what the pointer sees.
  const measureThroughZoom = (element) => {
    if (!element || element.dataset.twZoomAware) return;
    element.dataset.twZoomAware = '1';
    element.getBoundingClientRect = function zoomCorrected() {
      const r = Element.prototype.getBoundingClientRect.call(this);
      const k = zoomCorrection();
      return k === 1 ? r : new DOMRect(r.x * k, r.y * k, r.width * k, r.height * k);
    };
  };

  const resetToDefault = () => latest.current.resetToDefault();
  const p = param.normalised;
  const text = valueText('mix', param.scaled);

  return (
    <>
      <div style={{ ...bodyType, letterSpacing: '0.05em', position: 'absolute', right: 1000 - 404, top: 428.5 - 7, height: 14, lineHeight: '14px', pointerEvents: 'none' }}>MIX</div>
      <div
        key={scale}
        data-tw-control="mix"
        {...parameterIndexAttrs(param.id)}
        style={{ position: 'absolute', left: x, top: centreY - height / 2, width, height, pointerEvents: 'auto' }}
        onPointerEnter={() => setTooltip({ label: 'MIX', description: tooltipFor('mix') })}
        onPointerLeave={() => setTooltip(null)}
        onContextMenu={(e) => e.preventDefault()}
        onDoubleClick={resetToDefault}
        onPointerDownCapture={(e) => {
          if (e.button !== 0 || (e.ctrlKey && e.metaKey)) {
            e.stopPropagation();
            return;
          }
          if (e.altKey) {
            e.stopPropagation();
            e.preventDefault();
            resetToDefault();
            return;
          }
          close();
          gesture.current = true;
          latest.current.dragStart();
        }}
        onPointerMove={(e) => e.buttons === 0 && close()}
        onPointerCancel={close}
        onLostPointerCapture={close}
      >
        <Track p={p} on={on} />
        <Slider.Root
          ref={measureThroughZoom}
          min={0}
          max={1}
          step={0.001}
          value={[p]}
          onValueChange={([value]) => {
            if (gesture.current) latest.current.setNormalised(value);
            else latest.current.state.setInGesture(value);
          }}
          style={{ position: 'absolute', inset: 0, display: 'flex', alignItems: 'center', touchAction: 'none', cursor: 'pointer' }}
        >
          <Slider.Track style={{ position: 'relative', flexGrow: 1, height }}>
            <Slider.Range style={{ position: 'absolute', height: '100%' }} />
          </Slider.Track>
          <Slider.Thumb aria-label="Mix" style={{ display: 'block', width: 6, height, outline: 'none' }} />
        </Slider.Root>
      </div>
      <ValueField
        marker="mix-value"
        text={text}
        parse={(t) => parseTyped('mix', t)}
        commit={(v) => latest.current.setScaled(v)}
        style={{ position: 'absolute', left: 595, width: 40, top: 428.5 - 7, height: 14, lineHeight: '14px', color: on ? colours.accent : colours.text }}
      />
    </>
  );
}
