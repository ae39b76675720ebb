// Places on the face that other parts fill: the painted gradients, the level meters and the
// animated background. Until then they hold nothing but their place.
import { colours } from './theme.js';

/** A gradient-painted area over a card's base colour. */
export function GradientArea({ name, left, top, width, height, radius = 0 }) {
  return <div data-tw-slot={name} style={{ position: 'absolute', left, top, width, height, borderRadius: radius, background: colours.card, pointerEvents: 'none' }} />;
}

/** The input and output level meter bars. */
export function FaceMeters() {
  return <div data-tw-slot="meters" style={{ display: 'none' }} />;
}

/** The background picture and its animation, under the cards. */
export function Background() {
  return <div data-tw-slot="background" style={{ position: 'absolute', inset: 0 }} />;
}
