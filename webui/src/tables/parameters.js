// The page's own words for the parameters: labels, defaults, value texts, typed-value parsers,
// edit texts, tooltips and the choice lists. Keyed by the bare parameter ID.

export const reverbTypes = ['NUBRIA', 'HALL', 'PLATE', 'CHAMBER', 'SPRING', 'REVERSE', 'BLOOM'];
export const hiddenByReverbType = { 6: ['diffusion'] };
export const driveBands = ['OFF', 'LPF', 'BPF', 'HPF'];
export const driveSlopes = ['6dB', '12dB'];
export const driveModes = ['TAPE', 'TUBE'];
export const characterOrders = [
  ['drive', 'nubria', 'derez'],
  ['drive', 'derez', 'nubria'],
  ['nubria', 'drive', 'derez'],
  ['nubria', 'derez', 'drive'],
  ['derez', 'drive', 'nubria'],
  ['derez', 'nubria', 'drive'],
];

const ARROW = ' \u2192 ';
const INFINITY = '\u221e';

// ---------------------------------------------------------------------------------------------
// Shared rules

// The relay carries values as 32-bit floats: 0.29 arrives as 0.2899999916, so a plain floor
// would show one percent less than was typed.
const percent = (v) => `${Math.floor(100 * v + 1e-4)}%`;
const roundPercent = (v) => `${Math.round(100 * v)}%`;

export function frequencyText(v) {
  return v >= 1000 ? `${(v / 1000).toFixed(1)}kHz` : `${Math.floor(v)}Hz`;
}

export function choiceText(list, v) {
  const i = Math.min(list.length - 1, Math.max(0, Math.round(v)));
  return list[Number.isFinite(i) ? i : 0];
}

export function positionText(v, negativeWord, positiveWord) {
  const n = Math.round(100 * Math.abs(v));
  if (n === 0) return 'C';
  return `${v < 0 ? negativeWord : positiveWord} ${n}`;
}

/**
 * The first number in a typed text: commas dropped, the Unicode minus read as "-", an exponent
 * ("1e9", "2.5E-3") read with its number. Undefined when there is none, or when it is too large
 * to be finite.
 */
export function numberIn(text) {
  return numberRun(text)?.value;
}

function numberRun(text) {
  const t = String(text).replace(/,/g, '').replace(/\u2212/g, '-');
  const match = t.match(/-?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/);
  if (!match) return undefined;
  const value = Number(match[0]);
  return Number.isFinite(value) ? { value, text: match[0] } : undefined;
}

/** A frequency: "bypass" gives the bypass value; "k" or a decimal point means kHz. */
export function parseFrequency(text, bypass) {
  const t = String(text);
  if (/bypass/i.test(t)) return bypass;
  const run = numberRun(t);
  if (run === undefined) return undefined;
  // A decimal point means kHz only in a plain decimal: "1.5e3" is 1500 Hz already.
  const kilo = /[kK]/.test(t) || (run.text.includes('.') && !/[eE]/.test(run.text));
  return kilo ? run.value * 1000 : run.value;
}

/** A position -1..1 from "C", "L30", "left 30", "-30", "FRONT 20". */
export function parsePosition(text, negativeLetter) {
  const t = String(text).trim().toUpperCase();
  if (t === 'C') return 0;
  const n = numberIn(t);
  if (n === undefined) return undefined;
  const magnitude = Math.min(100, Math.abs(n)) / 100;
  return t.startsWith(negativeLetter) || n < 0 ? -magnitude : magnitude;
}

const onOff = (v) => (v >= 0.5 ? 'ON' : 'OFF');
const byNumber = (f) => (text) => {
  const n = numberIn(text);
  return n === undefined ? undefined : f(n);
};
const isOff = (text) => /off/i.test(String(text));

// ---------------------------------------------------------------------------------------------
// Gains: the knob's centre is 0 dB, which the relay's linear range puts at z.

export const gainTop = 72 / 66;
export const gainZ = 0.909 / gainTop;

/** Knob position p to the relay's linear normalised value u. */
export function gainPositionToLinear(p) {
  return p <= 0.5 ? (p / 0.5) * gainZ : gainZ + ((p - 0.5) / 0.5) * (1 - gainZ);
}

export function gainLinearToPosition(u) {
  return u <= gainZ ? (u / gainZ) * 0.5 : 0.5 + ((u - gainZ) / (1 - gainZ)) * 0.5;
}

export const gainIds = new Set(['input_gain', 'output_gain']);

function gainText(v) {
  if (v <= 0) return `-${INFINITY}dB`;
  const g = 66 * v - 60;
  if (Math.abs(g) < 0.05) return '0.0dB';
  return `${g >= 0 ? '+' : ''}${g.toFixed(1)}dB`;
}

function parseGain(text) {
  const t = String(text);
  // "inf" and the sign stand for the bottom of the range; a script's "Infinity" or "NaN" is no level.
  if (/infinity|nan/i.test(t)) return undefined;
  if (/inf|off/i.test(t) || t.includes(INFINITY)) return 0;
  const n = numberIn(t);
  if (n === undefined) return undefined;
  return Math.min(1, Math.max(0, (n + 60) / 66 / gainTop));
}

// ---------------------------------------------------------------------------------------------
// Dimension: 50 % per unit up to 100 %, 133 1/3 % per unit above. The parameter moves in steps of
// 0.01, which above 100 % are 1 1/3 % apart: whole percents are floored there, as everywhere on
// the page, and a typed percent takes the step that reads as typed, so a typed 150 (halfway
// between 2.37 and 2.38) reads back 150 and not whatever way the relay's float rounds the tie.

const dimensionStep = 0.01;

export function dimensionPercent(v) {
  return v <= 2 ? Math.round(50 * v) : Math.floor(100 + ((v - 2) * 400) / 3 + 0.01);
}

function parseDimension(n) {
  const exact = n <= 100 ? n / 50 : 2 + ((n - 100) * 3) / 400;
  const below = Math.round(Math.floor(exact / dimensionStep + 1e-9) * dimensionStep * 100) / 100;
  const above = Math.round((below + dimensionStep) * 100) / 100;
  const readsAsTyped = [below, above].find((v) => dimensionPercent(v) === n);
  if (readsAsTyped !== undefined) return readsAsTyped;
  return exact - below < above - exact ? below : above;
}

// ---------------------------------------------------------------------------------------------
// The table

const percentRow = (label, defaultValue) => ({ label, defaultValue, text: percent, parse: byNumber((n) => n / 100) });
const pathRow = (label, defaultValue, on, off) => ({ label, defaultValue, text: (v) => (v >= 0.5 ? on : off) });
const positionRow = (label, negativeWord, positiveWord, letter) => ({
  label,
  defaultValue: 0,
  text: (v) => positionText(v, negativeWord, positiveWord),
  parse: (t) => parsePosition(t, letter),
});

export const parameterTable = {
  mix: {
    label: 'MIX',
    defaultValue: 0.423,
    // Rounded, not floored: the relay's float and its 0.001 step would show 10 % as 9 %.
    text: (v) => `${Math.round(100 * Math.sqrt(Math.max(0, v)))}%`,
    // A typed value halfway between two steps (5 % is 0.0025) goes to the upper one, which
    // reads back as typed; the lower one would read one percent less.
    parse: byNumber((n) => (n / 100) ** 2 * (1 + 1e-6)),
  },
  dimension: {
    label: 'DIMENSION',
    defaultValue: 2,
    text: (v) => `${dimensionPercent(v)}%`,
    parse: byNumber(parseDimension),
  },
  expanse: {
    label: 'EXPANSE',
    defaultValue: 2.4,
    text: secondsText,
    parse: byNumber((n) => n),
  },
  timbre: { label: 'TIMBRE', defaultValue: 0.5, text: percent },
  ascend: percentRow('ASCEND', 0),
  descend: percentRow('DESCEND', 0),
  drive: percentRow('DRIVE', 0.2),
  nubria: {
    label: 'NUBRIA',
    defaultValue: 0.109,
    text: (v) => (v < 0.0105 ? '0%' : `${Math.floor(100 * v + 0.0001)}%`),
    parse: byNumber((n) => {
      const v = n / 100;
      return v > 0.005 && v < 0.0105 ? 0.011 : v;
    }),
  },
  shimmer: percentRow('FEEDBACK', 0),
  input_gain: { label: 'INPUT', defaultValue: 0.909, text: gainText, parse: parseGain },
  output_gain: { label: 'OUTPUT', defaultValue: 0.909, text: gainText, parse: parseGain },
  mod_depth: percentRow('MOD', 0.5),
  mod_rate: { label: 'MOD', defaultValue: 1, text: (v) => `${v.toFixed(2)}Hz`, parse: byNumber((n) => n) },
  diffusion: percentRow('DIFFUSION', 1),
  damping: percentRow('DAMPING', 0.8),
  hpf_freq: {
    label: 'HPF',
    defaultValue: 40,
    text: (v) => frequencyText(Math.max(20, v)),
    parse: (t) => parseFrequency(t, 20),
  },
  lpf_freq: {
    label: 'LPF',
    defaultValue: 8000,
    text: (v) => (v >= 19950 ? '20kHz' : frequencyText(v)),
    parse: (t) => parseFrequency(t, 20000),
  },
  early_mod: { label: 'EARLY MOD', defaultValue: 0, text: percent },
  ducking_amount: {
    label: 'DUCKING',
    defaultValue: 0,
    text: (v) => (v <= 0.0005 ? 'OFF' : `${(36 * v).toFixed(1)}dB`),
    parse: (t) => (isOff(t) ? 0 : byNumber((n) => Math.abs(n) / 36)(t)),
  },
  tilt_eq: {
    label: 'TILT EQ',
    defaultValue: 0,
    text: (v) => `${Math.abs(v).toFixed(1)}dB`,
    parse: byNumber((n) => n),
    edit: (v) => v.toFixed(1),
  },
  hiss: { label: 'NUBRIA HISS', defaultValue: 0, text: roundPercent, parse: byNumber((n) => n / 100) },
  saturation: { label: 'SATURATION', defaultValue: 1, text: roundPercent, parse: byNumber((n) => n / 100) },
  gate: {
    label: 'GATE',
    defaultValue: -81,
    text: (v) => (v <= -80 ? 'OFF' : `${v.toFixed(1)}dB`),
    parse: (t) => (isOff(t) ? -81 : byNumber((n) => -Math.abs(n))(t)),
  },
  wow_rate: { label: 'NUBRIA RATE', defaultValue: 0.1, text: (v) => `${(2.5 * v).toFixed(2)}Hz`, parse: byNumber((n) => n / 2.5) },
  wow_rnd: {
    label: 'NUBRIA MOD',
    defaultValue: 1,
    text: (v) => `${Math.round(100 * Math.sqrt(Math.max(0, v) / 4))}%`,
    parse: byNumber((n) => 4 * (n / 100) ** 2),
  },
  filter_path: pathRow('FILTER PATH', 0, `EFFECTS${ARROW}FILTER`, `FILTER${ARROW}EFFECTS`),
  nubria_path: pathRow('NUBRIA PATH', 0, `MIX${ARROW}NUBRIA`, `NUBRIA${ARROW}MIX`),
  shimmer_path: pathRow('SHIMMER PATH', 1, `SHIMMER${ARROW}REVERB`, `REVERB${ARROW}SHIMMER`),
  char_pos: {
    label: 'CHARACTER POSITION',
    defaultValue: 0,
    text: (v) => (v >= 1.5 ? 'CHARACTER LAST' : v >= 0.5 ? 'CHARACTER MIDDLE' : 'CHARACTER FIRST'),
  },
  derez: percentRow('DEREZ', 0),
  char_order: {
    label: 'CHARACTER ORDER',
    defaultValue: 0,
    text: (v) => choiceText(characterOrders, v).map((w) => w.toUpperCase()).join(ARROW),
  },
  predelay: {
    label: 'PRE-DELAY',
    defaultValue: 0,
    text: (v) => (v < 0.05 ? 'OFF' : `${v < 10 ? v.toFixed(1) : Math.round(v)}ms`),
    parse: (t) => (isOff(t) ? 0 : byNumber((n) => n)(t)),
  },
  reverse: { label: 'REVERSE', defaultValue: 0, text: onOff },
  drive_mode: { label: 'DRIVE MODE', defaultValue: 0, text: (v) => choiceText(driveModes, v) },
  reverb_on: { label: 'REVERB', defaultValue: 1, text: onOff },
  shimmer_on: { label: 'SHIMMER', defaultValue: 1, text: onOff },
  character_on: { label: 'CHARACTER', defaultValue: 1, text: onOff },
  reverb_type: { label: 'TYPE', defaultValue: 0, text: (v) => choiceText(reverbTypes, v) },
  drive_band: { label: 'DRIVE BAND', defaultValue: 3, text: (v) => choiceText(driveBands, v) },
  drive_freq: {
    label: 'DRIVE FREQ',
    defaultValue: 400,
    text: (v) => (v >= 1000 ? `${(v / 1000).toFixed(v >= 10000 ? 1 : 2)}kHz` : `${Math.round(v)}Hz`),
    parse: (t) => parseFrequency(t, 20),
  },
  drive_slope: { label: 'DRIVE SLOPE', defaultValue: 0, text: (v) => choiceText(driveSlopes, v) },
  wet_pan_x: positionRow('FX POSITION', 'LEFT', 'RIGHT', 'L'),
  wet_pan_y: positionRow('FX POSITION', 'BACK', 'FRONT', 'B'),
  source_pan_x: positionRow('SOURCE POSITION', 'LEFT', 'RIGHT', 'L'),
  source_pan_y: positionRow('SOURCE POSITION', 'BACK', 'FRONT', 'B'),
};

/**
 * Seconds as the expanse shows them: one decimal below 10, whole seconds from 10. What would round
 * to "10.0" already reads "10sec": one text per value, so a shown text typed back reads the same.
 */
export function secondsText(s) {
  return s < 9.95 ? `${Math.max(0.1, s).toFixed(1)}sec` : `${Math.max(10, Math.floor(s + 0.005))}sec`;
}

export const tooltips = {
  mod_depth: 'REVERB MODULATION & CHORUSING',
  dimension: 'SPATIAL SIZE',
  expanse: 'LENGTH OF REVERB',
  ascend: 'OCTAVE UP HARMONICS',
  descend: 'OCTAVE DOWN HARMONICS',
  shimmer: 'SHIMMER RECIRCULATION',
  drive: 'TAPE OR TUBE SATURATION',
  mix: 'DRY / WET BLEND',
  nubria: 'SECRET SAUCE - TURN IT UP',
  hpf_freq: 'LOW FREQUENCY CUTOFF',
  lpf_freq: 'HIGH FREQUENCY CUTOFF',
  diffusion: 'EARLY REFLECTION DENSITY AND SCATTERING',
  ducking_amount: 'REVERB DIPS UNDER THE INPUT, SMOOTH RECOVERY',
  damping: 'REVERB HIGH FREQUENCY DECAY SHELF',
  mod_rate: 'REVERB MODULATION SPEED',
  tilt_eq: 'ADD LOW-END OR HIGH-END',
  hiss: 'NUBRIA KNOB HISS LEVEL',
  saturation: 'NUBRIA KNOB SATURATION LEVEL',
  gate: 'SILENCES OUTPUT BELOW THE THRESHOLD',
  wow_rate: 'TAPE WOW SPEED',
  wow_rnd: 'TAPE WOW OSTREL / RANDOMNESS',
  filter_path: 'DRAG TO PUT TONE BEFORE OR AFTER THE EFFECTS',
  nubria_path: 'RUN THE NUBRIA CIRCUIT BEFORE OR AFTER THE MIX',
  shimmer_path: 'SHIMMER ON TOP OF THE REVERB, OR FED INTO IT',
  char_pos: 'WHERE CHARACTER SITS IN THE SIGNAL PATH',
  derez: 'LO-FI BIT CRUSH - MORE IS CRUNCHIER',
  char_order: 'DRAG TO REORDER THE CHARACTER SIGNAL PATH',
  predelay: 'THE REVERB ARRIVES LATER - DRY UNTOUCHED',
  reverse: 'REVERSE SWELL - EXPANSE SETS ITS LENGTH',
  drive_mode: 'DRIVE AS TAPE OR AS TUBE',
  reverb_on: 'SWITCH THE REVERB SECTION ON OR OFF',
  shimmer_on: 'SWITCH THE SHIMMER SECTION ON OR OFF',
  character_on: 'SWITCH THE CHARACTER SECTION ON OR OFF',
  reverb_type: "THE REVERB'S SOUND - CLICK TO CHOOSE",
  drive_band: 'THE BAND DRIVE SATURATES - THE REST STAYS CLEAN',
  drive_freq: 'WHERE THE DRIVE BAND STARTS OR SITS',
  drive_slope: 'DRIVE BAND SLOPE - 6 OR 12 DB PER OCTAVE',
  wet_pan_x: 'MOVES THE FX LEFT OR RIGHT. THE SOURCE STAYS PUT',
  wet_pan_y: 'MOVES THE FX FRONT OR BACK. THE SOURCE STAYS PUT',
  source_pan_x: 'MOVES THE SOURCE LEFT OR RIGHT. THE FX STAYS PUT',
  source_pan_y: 'MOVES THE SOURCE FRONT OR BACK. THE FX STAYS PUT',
};

/** The bare ID of a per-pair ID ("centre_mix" -> "mix"). */
export function bareId(id) {
  if (parameterTable[id]) return id;
  const cut = id.indexOf('_');
  const rest = cut > 0 ? id.slice(cut + 1) : id;
  return parameterTable[rest] ? rest : id;
}

export const labelFor = (id) => parameterTable[bareId(id)]?.label ?? id;
export const defaultFor = (id) => parameterTable[bareId(id)]?.defaultValue;
export const tooltipFor = (id) => tooltips[bareId(id)] ?? '';

export function valueText(id, v) {
  const row = parameterTable[bareId(id)];
  if (!row) return String(v);
  return row.text(Number.isFinite(v) ? v : 0);
}

/** The value a typed text stands for; for the gains, the relay's linear normalised value. */
export function parseTyped(id, text) {
  const row = parameterTable[bareId(id)];
  if (!row?.parse) return undefined;
  const value = row.parse(String(text ?? ''));
  return Number.isFinite(value) ? value : undefined;
}

export const hasParser = (id) => Boolean(parameterTable[bareId(id)]?.parse);

export function editText(id, v) {
  const row = parameterTable[bareId(id)];
  return row?.edit ? row.edit(v) : undefined;
}
