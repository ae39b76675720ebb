// Places on the face that other parts fill: the painted gradients, the level meters and the
// animated background.
import { PageBackground } from '../background/PageBackground.jsx';
import { LevelMeters } from '../meters/LevelMeters.jsx';
import { readKey } from '../meters/meterLevel.js';
import { GradientCanvas } from '../paint/GradientCanvas.jsx';
import { cardGradients } from '../paint/gradient.js';

/** A gradient-painted area over a card's base colour, clipped to its corner radius. */
export function GradientArea({ name, left, top, width, height, radius = 0 }) {
  return (
    <div data-tw-slot={name} style={{ position: 'absolute', left, top, width, height, borderRadius: radius, overflow: 'hidden', pointerEvents: 'none' }}>
      <GradientCanvas width={width} height={height} gradient={cardGradients[name]} marker={name} />
    </div>
  );
}

const faceMeterBars = [
  { key: 'inL', x: 27, read: readKey('inL', 'inRms') },
  { key: 'inR', x: 42, read: readKey('inR', 'inRms') },
  { key: 'outL', x: 946, read: readKey('outL', 'outRms') },
  { key: 'outR', x: 961, read: readKey('outR', 'outRms') },
];
const cardBase = [16, 16, 16];

/** The input and output level meter bars in the main card's meter strips. */
export function FaceMeters() {
  return <LevelMeters marker="face" bars={faceMeterBars} top={73} height={336} width={12} trackBase={cardBase} />;
}

/** The background picture and its animation, under the cards. */
export function Background() {
  return <PageBackground />;
}
