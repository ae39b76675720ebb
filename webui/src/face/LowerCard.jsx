// The card under the main card that the lower panels are drawn on.
import { GradientArea } from './slots.jsx';
import { colours } from './theme.js';

export function LowerCard({ marker, children }) {
  return (
    <div data-tw-panel={marker} style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
      <div style={{ position: 'absolute', left: 18, top: 488, width: 964, height: 294, borderRadius: 50, background: colours.card }} />
      <GradientArea name="lower-gradient" left={26} top={496} width={948} height={278} radius={42} />
      <div style={{ position: 'absolute', left: 26, top: 496, width: 948, height: 278, borderRadius: 42, border: `1px solid ${colours.line}`, boxSizing: 'border-box' }} />
      {children}
    </div>
  );
}
