// The reverb light: the maker's emblem lit in the accent, with its glow, while the reverb is on.
import { colours } from '../face/theme.js';
import emblem from '../header/artwork/reverb-emblem.svg';

const width = 49;
const height = 38;
const masked = {
  position: 'absolute',
  inset: 0,
  WebkitMaskImage: `url(${emblem})`,
  maskImage: `url(${emblem})`,
  WebkitMaskSize: '100% 100%',
  maskSize: '100% 100%',
  transition: 'background-color 160ms, opacity 160ms',
};

export function ReverbLight({ cx, cy, on }) {
  return (
    <div data-tw-control="reverb-light" data-tw-on={on} style={{ position: 'absolute', left: cx - width / 2, top: cy - height / 2, width, height, pointerEvents: 'none' }}>
      <div style={{ position: 'absolute', inset: 0, filter: 'blur(3px)', opacity: on ? 1 : 0, transition: 'opacity 160ms' }}>
        <div style={{ ...masked, background: 'rgba(0, 246, 255, 0.55)' }} />
      </div>
      <div style={{ ...masked, background: on ? colours.accent : colours.line }} />
    </div>
  );
}
