// A knob's drawing in its own square: body, edge ring, value arc and neutral tick.
import { useId } from 'react';
import { colours, dimmed } from './theme.js';

export const knobSizes = {
  hero: { diameter: 127, body: 54.7, ring: 54.82, arc: 47.7, arcWidth: 2.2, labelDrop: 68 },
  small: { diameter: 60, body: 29.4, ring: 29, arc: 24.9, arcWidth: 1.6, labelDrop: 42 },
};

const angleOf = (p) => -120 + 240 * p;

function pointAt(c, r, degrees) {
  const a = (degrees * Math.PI) / 180;
  return [c + r * Math.sin(a), c - r * Math.cos(a)];
}

function arcPath(c, r, from, to) {
  const [x1, y1] = pointAt(c, r, from);
  const [x2, y2] = pointAt(c, r, to);
  return `M ${x1} ${y1} A ${r} ${r} 0 ${to - from > 180 ? 1 : 0} 1 ${x2} ${y2}`;
}

/** The arc's span in degrees for a position, or null when none is drawn. */
export function arcSpan(p, { bipolar, reversed }) {
  const angle = angleOf(p);
  if (bipolar) {
    if (p > 0.505) return [0, angle];
    if (p < 0.495) return [angle, 0];
    return null;
  }
  if (reversed) return p < 0.995 ? [angle, 120] : null;
  return p > 0.005 ? [-120, angle] : null;
}

function arcStops({ bipolar, reversed }) {
  if (bipolar) return [[0, colours.arcEnd], [0.5, colours.arcStart], [1, colours.arcEnd]];
  const normal = [[0, colours.arcStart], [0.97, colours.arcEnd]];
  return reversed ? normal.map(([o, c]) => [1 - o, c]).reverse() : normal;
}

export function KnobGraphic({ size, p, bipolar, reversed, on }) {
  const g = knobSizes[size];
  const c = g.diameter / 2;
  const ids = useId().replace(/:/g, '');
  const span = arcSpan(p, { bipolar, reversed });
  const r = g.arc;
  const neutral = bipolar ? 0 : reversed ? 120 : -120;
  const [tx1, ty1] = pointAt(c, r - g.arcWidth / 2, neutral);
  const [tx2, ty2] = pointAt(c, r + g.arcWidth / 2, neutral);
  return (
    <svg width={g.diameter} height={g.diameter} viewBox={`0 0 ${g.diameter} ${g.diameter}`} style={{ position: 'absolute', left: 0, top: 0, overflow: 'visible' }} aria-hidden="true">
      <defs>
        <radialGradient id={`${ids}b`} cx={c} cy={c} r={g.body} gradientUnits="userSpaceOnUse">
          <stop offset="0" stopColor={colours.knobCentre} />
          <stop offset="0.9" stopColor={colours.card} />
        </radialGradient>
        <linearGradient id={`${ids}a`} gradientUnits="userSpaceOnUse" x1={c - 0.83 * r} y1={c + 0.644 * r} x2={c + 1.129 * r} y2={c + 0.361 * r}>
          {arcStops({ bipolar, reversed }).map(([offset, colour]) => (
            <stop key={offset} offset={offset} stopColor={on ? colour : dimmed(colour)} />
          ))}
        </linearGradient>
      </defs>
      <circle cx={c} cy={c} r={g.body} fill={`url(#${ids}b)`} />
      <circle cx={c} cy={c} r={g.ring} fill="none" stroke={colours.line} strokeWidth="1" />
      {span && <path data-tw-arc="" d={arcPath(c, r, span[0], span[1])} fill="none" stroke={`url(#${ids}a)`} strokeWidth={g.arcWidth} />}
      <line x1={tx1} y1={ty1} x2={tx2} y2={ty2} stroke={on ? colours.arcStart : colours.line} strokeWidth="1" />
    </svg>
  );
}
