// The product's wordmark: one outline path, its baseline and cap top on whole device pixels and
// its outline stroked so that it looks equally heavy at every scale.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useCanvas } from '../face/canvas.jsx';
import { colours } from '../face/theme.js';
import artwork from './artwork/wordmark.svg?raw';

const box = { width: 4306, height: 1000, baseline: 856.5, cap: 744, inset: 18 };
const capTop = box.baseline - box.cap;
/** Design pixels per unit: the caps 27 design pixels high. */
export const wordmarkUnit = 27 / box.cap;
const inkLeft = 68;
const capTopY = 35;
/** The design x where the ink ends. */
export const wordmarkInkEnd = inkLeft + (box.width - 2 * box.inset) * wordmarkUnit;
const settleMs = 400;

const pathData = artwork.match(/ d="([^"]+)"/)[1];

const resting = { transform: undefined, stroke: 12 };

/** The fractional shift and scale that put cap top and baseline of a box on whole device pixels. */
export function snapToDevicePixels(topDevice, heightDevice) {
  const unitDevice = heightDevice / box.height;
  const top = topDevice + capTop * unitDevice;
  const bottom = topDevice + box.baseline * unitDevice;
  const k = (Math.round(bottom) - Math.round(top)) / (bottom - top);
  const shift = (Math.round(top) - top) / unitDevice;
  return {
    transform: `translate(${box.inset} ${capTop + shift}) scale(1 ${k}) translate(${-box.inset} ${-capTop})`,
    stroke: (12 * 42) / heightDevice,
  };
}

export function Wordmark() {
  const { scale, zoomCorrection } = useCanvas();
  const ref = useRef(null);
  const [fit, setFit] = useState(resting);

  const measure = useCallback(() => {
    const rect = ref.current?.getBoundingClientRect();
    if (!rect || !(rect.height > 0)) return;
    const device = zoomCorrection() * (window.devicePixelRatio || 1);
    const next = snapToDevicePixels(rect.top * device, rect.height * device);
    setFit((current) => (current.transform === next.transform && current.stroke === next.stroke ? current : next));
  }, [zoomCorrection]);

  useLayoutEffect(measure, [measure, scale]);

  useEffect(() => {
    let timer = 0;
    const onResize = () => {
      clearTimeout(timer);
      timer = setTimeout(measure, settleMs);
    };
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
      clearTimeout(timer);
    };
  }, [measure]);

  const left = inkLeft - box.inset * wordmarkUnit;
  const top = capTopY - capTop * wordmarkUnit;
  return (
    <svg
      ref={ref}
      data-tw-wordmark=""
      role="img"
      aria-label="VELLARIS"
      viewBox={`0 0 ${box.width} ${box.height}`}
      style={{ position: 'absolute', left, top, width: box.width * wordmarkUnit, height: box.height * wordmarkUnit, overflow: 'visible', pointerEvents: 'none' }}
    >
      <path d={pathData} transform={fit.transform} fill={colours.light} stroke={colours.light} strokeWidth={fit.stroke} strokeLinejoin="round" />
    </svg>
  );
}
