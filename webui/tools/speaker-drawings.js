// node tools/speaker-drawings.js
// Writes the 13 speaker drawings of the surround panel (src/surround/artwork/speakers/) from one
// table of speaker positions, the same azimuths as the plug-in's speaker table. Each drawing is
// 220 x 220 on a 480 x 480 view box: a listener in the middle, the ear-level speakers on a ring of
// radius 169.5 facing the listener, the height speakers on an inner ring, and the LFE speaker in a
// group of its own (id "LFE") that the page removes for layouts without one. Speakers have one of
// two styles, plain or highlighted; the front pair is highlighted.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

/** Azimuth in degrees (0 ahead, negative left) and whether the speaker is above ear level. */
export const speakerPositions = {
  L: { az: -30 }, R: { az: 30 }, C: { az: 0 },
  Ls: { az: -110 }, Rs: { az: 110 }, Lss: { az: -90 }, Rss: { az: 90 }, Lrs: { az: -150 }, Rrs: { az: 150 },
  Wl: { az: -60 }, Wr: { az: 60 },
  Tfl: { az: -45, height: true }, Tfr: { az: 45, height: true },
  Tsl: { az: -90, height: true }, Tsr: { az: 90, height: true },
  Trl: { az: -135, height: true }, Trr: { az: 135, height: true },
};

const bed71 = 'L R C Lfe Lss Rss Lrs Rrs';
const bed91 = `${bed71} Wl Wr`;
const topFourth = 'Tfl Tfr Trl Trr';

/** The speakers of each drawing, by abbreviation. */
export const drawingSpeakers = {
  '2.1': 'L R Lfe',
  '3.1': 'L R C Lfe',
  quad: 'L R Ls Rs',
  '5.1': 'L R C Lfe Ls Rs',
  '5.1.2': 'L R C Lfe Ls Rs Tsl Tsr',
  '5.1.4': `L R C Lfe Ls Rs ${topFourth}`,
  '7.1': bed71,
  '7.1.2': `${bed71} Tsl Tsr`,
  '7.1.4': `${bed71} ${topFourth}`,
  '9.1': bed91,
  '9.1.2': `${bed91} Tsl Tsr`,
  '9.1.4': `${bed91} ${topFourth}`,
  '9.1.6': `${bed91} ${topFourth} Tsl Tsr`,
};

export const viewBox = 480;
export const ringRadius = 169.5;
const centre = viewBox / 2;
const heightRadius = 96;
const highlighted = new Set(['L', 'R']);

const fixed = (v) => String(Math.round(v * 100) / 100);

function bedSpeaker(abbr, az) {
  const a = (az * Math.PI) / 180;
  const x = centre + ringRadius * Math.sin(a);
  const y = centre - ringRadius * Math.cos(a);
  const style = highlighted.has(abbr) ? 'highlighted' : 'plain';
  // A cabinet with its cone toward the listener.
  return `<path class="speaker ${style}" data-speaker="${abbr}" data-az="${az}" transform="translate(${fixed(x)} ${fixed(y)}) rotate(${az})" d="M-9 -15H9V-5L15 7H-15L-9 -5Z"/>`;
}

function heightSpeaker(abbr, az) {
  const a = (az * Math.PI) / 180;
  const x = fixed(centre + heightRadius * Math.sin(a));
  const y = fixed(centre - heightRadius * Math.cos(a));
  return `<g class="speaker plain" data-speaker="${abbr}" data-az="${az}" data-height=""><circle cx="${x}" cy="${y}" r="12"/><circle cx="${x}" cy="${y}" r="5"/></g>`;
}

const lfeSpeaker = '<g id="LFE"><g class="speaker plain" data-speaker="Lfe"><rect x="388" y="388" width="40" height="40" rx="6"/><circle cx="408" cy="408" r="12"/></g></g>';

/** The SVG text of one drawing. */
export function drawingSvg(name) {
  const abbrs = drawingSpeakers[name].split(' ');
  const speakers = abbrs
    .filter((abbr) => abbr !== 'Lfe')
    .map((abbr) => (speakerPositions[abbr].height ? heightSpeaker : bedSpeaker)(abbr, speakerPositions[abbr].az));
  return [
    `<svg xmlns="http://www.w3.org/2000/svg" width="220" height="220" viewBox="0 0 ${viewBox} ${viewBox}">`,
    '<style>.plain{fill:#101010;stroke:#A8A8A4;stroke-width:1.5}.highlighted{fill:#00F6FF;fill-opacity:0.272;stroke:#2FB3BD;stroke-width:1.5}.ring{fill:none;stroke:#4E4C4C;stroke-width:1.5}.listener{fill:#101010;stroke:#A8A8A4;stroke-width:1.5}</style>',
    `<circle class="ring" cx="${centre}" cy="${centre}" r="${ringRadius}"/>`,
    `<path class="listener" d="M${centre - 7} ${centre - 19}L${centre} ${centre - 30}L${centre + 7} ${centre - 19}"/>`,
    `<circle class="listener" cx="${centre}" cy="${centre}" r="20"/>`,
    ...speakers,
    ...(abbrs.includes('Lfe') ? [lfeSpeaker] : []),
    '</svg>',
    '',
  ].join('\n');
}

export const drawingFolder = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src/surround/artwork/speakers');

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  fs.mkdirSync(drawingFolder, { recursive: true });
  for (const name of Object.keys(drawingSpeakers)) fs.writeFileSync(path.join(drawingFolder, `${name}.svg`), drawingSvg(name));
  console.log(`wrote ${Object.keys(drawingSpeakers).length} drawings to ${drawingFolder}`);
}
