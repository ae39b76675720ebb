// The drive band scope: a sketch of the band the drive saturates, redrawn as its controls move.
import { useId } from 'react';
import { colours } from '../face/theme.js';
import { useTooltip } from '../face/tooltip.jsx';
import { scopeCurve, scopeX } from '../tables/driveScope.js';

const width = 120;
const height = 58;
const hoverEntry = { label: 'DRIVE BAND', description: 'WHERE DRIVE SATURATES - THE REST STAYS CLEAN' };

export function DriveScope({ left, top, band, slope, frequency, on }) {
  const ids = useId().replace(/:/g, '');
  const { setTooltip } = useTooltip();
  const points = scopeCurve(band, frequency, slope, width, height);
  const curve = points.map(([x, y], i) => `${i ? 'L' : 'M'}${x.toFixed(2)} ${y.toFixed(2)}`).join('');
  const area = `${curve}L${width} ${height}L0 ${height}Z`;
  const colour = on ? colours.accent : colours.text;
  const markerX = scopeX(Math.min(20000, Math.max(20, frequency)), width);
  return (
    <svg
      data-tw-control="drive-band-scope"
      width={width}
      height={height}
      onPointerEnter={() => setTooltip(hoverEntry)}
      onPointerLeave={() => setTooltip(null)}
      style={{ position: 'absolute', left, top, overflow: 'visible', pointerEvents: 'auto' }}
    >
      <defs>
        <clipPath id={`${ids}c`}>
          <rect width={width} height={height} rx="6" />
        </clipPath>
        <linearGradient id={`${ids}g`} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor={colour} stopOpacity={on ? 0.42 : 0.22} />
          <stop offset="1" stopColor={colour} stopOpacity="0.03" />
        </linearGradient>
        <filter id={`${ids}b`} x="-10%" y="-30%" width="120%" height="160%">
          <feGaussianBlur stdDeviation="1.4" />
        </filter>
      </defs>
      <g clipPath={`url(#${ids}c)`}>
        <rect width={width} height={height} fill={colours.card} />
        {[100, 1000, 10000].map((f) => (
          <line key={f} x1={scopeX(f, width)} x2={scopeX(f, width)} y1="0" y2={height} stroke={colours.line} strokeOpacity="0.55" strokeWidth="1" />
        ))}
        <path d={area} fill={`url(#${ids}g)`} />
        {band !== 0 && (
          <line data-tw-scope-frequency="" x1={markerX} x2={markerX} y1="0" y2={height} stroke={on ? '#39658F' : colours.line} strokeWidth="1" strokeDasharray="2 2" />
        )}
        <path d={curve} fill="none" stroke={colour} strokeWidth="1.25" opacity="0.8" filter={`url(#${ids}b)`} />
        <path data-tw-scope-curve="" d={curve} fill="none" stroke={colour} strokeWidth="1.25" />
      </g>
      <rect x="0.5" y="0.5" width={width - 1} height={height - 1} rx="6" fill="none" stroke={colours.line} strokeWidth="1" />
    </svg>
  );
}
