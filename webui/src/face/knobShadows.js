// The four soft shadows under a hero knob, each centred on it.
import ambient from './artwork/knob-shadow-ambient.svg';
import contact from './artwork/knob-shadow-contact.svg';
import near from './artwork/knob-shadow-near.svg';
import far from './artwork/knob-shadow-far.svg';

export default [
  { src: ambient, size: 218.234 },
  { src: contact, size: 132.1 },
  { src: near, size: 142.07 },
  { src: far, size: 152.907 },
];
