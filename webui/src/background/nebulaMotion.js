// What the nebula's shaders are fed, worked out on the CPU once per drawn frame: the pacing, the
// 12 smoothed band levels, the smoothed bass and high levels, the vortex a bass hit throws in,
// and the retro dither that DEREZ turns up.

export const frameMs = 1000 / 60;
export const throttledFrameMs = 1000 / 30;
export const hitThreshold = 0.32;
export const hitRise = 0.08;
export const injectionFloor = 0.06;
export const derezThreshold = 0.003;
export const bandCount = 12;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const finiteOr0 = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** A level 0..1 for the nebula: a soft logarithmic curve of a linear value. */
export function level(e) {
  const v = finiteOr0(e);
  return v <= 0 ? 0 : clamp(Math.log10(10 * v + 1) / 2, 0, 1);
}

/** The share of the way a smoothed value moves in a frame of scale t, for a per-frame share a. */
export const towards = (a, t) => 1 - Math.pow(1 - a, t);

/** Whether a frame elapsed ms after the last drawn one is drawn, and its scale t. */
export function framePacing(elapsed, throttle = true) {
  return {
    draw: !throttle || elapsed + 1 >= throttledFrameMs,
    t: clamp(elapsed / frameMs, 0.25, 3),
  };
}

/** The 12 band targets: the spectrum averaged in 12 runs, or the bass, mid and high levels. */
export function bandTargets(payload) {
  const spectrum = payload?.spectrum;
  if (Array.isArray(spectrum) && spectrum.length >= bandCount) {
    const n = spectrum.length;
    return Array.from({ length: bandCount }, (_, i) => {
      const from = Math.floor((i * n) / bandCount);
      const to = Math.floor(((i + 1) * n) / bandCount);
      let sum = 0;
      for (let k = from; k < to; ++k) sum += finiteOr0(spectrum[k]);
      return sum / (to - from);
    });
  }
  const words = [level(payload?.bass), level(payload?.mid), level(payload?.high)];
  return Array.from({ length: bandCount }, (_, i) => words[Math.floor(i / 4)]);
}

/** Moves a smoothed value toward its target with one share rising and another falling. */
const follow = (value, target, rising, falling, t) => value + (target - value) * towards(target > value ? rising : falling, t);

/** Whether the bass level's step from the previous frame is a hit. */
export function isHit(bassLevel, previousBassLevel, t) {
  const rise = Math.max(0, (bassLevel - previousBassLevel) / Math.max(1, t));
  return rise > hitRise && bassLevel > hitThreshold;
}

/** The standard 4 x 4 Bayer matrix, row by row. */
export const bayer4 = [0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5];

/** The dither threshold of a cell. */
export const bayerThreshold = (cellX, cellY) => (bayer4[(cellY % 4) * 4 + (cellX % 4)] + 0.5) / 16;

/** The quantisation levels at a derez amount: 48 with none, 7 at full. */
export const derezLevels = (derez) => 48 + (7 - 48) * derez;

/** The dither cell's size in device pixels. */
export const ditherCell = (dpr) => Math.max(2, Math.round(2 * Math.min(finiteOr0(dpr) || 1, 1)));

/** A colour or alpha value quantised as the display pass does it. */
export const quantise = (value, levels, threshold) => Math.floor(value * levels + threshold) / levels;

/** The animation's state between frames. */
export class NebulaMotion {
  constructor(random = Math.random) {
    this.random = random;
    this.bands = new Array(bandCount).fill(0);
    this.bass = 0;
    this.high = 0;
    this.previousBass = 0;
    this.vortex = [0.5, 0.5];
    this.vortexAmplitude = 0;
    this.derez = 0;
  }

  /** One drawn frame of scale t with the latest payload and the derez knob's normalised value. */
  step(payload, derezValue, t) {
    const targets = bandTargets(payload);
    for (let i = 0; i < bandCount; ++i) this.bands[i] = follow(this.bands[i], targets[i], 0.18, 0.06, t);

    const bass = level(payload?.bass);
    const high = level(payload?.high);
    this.bass = follow(this.bass, bass, 0.08, 0.04, t);
    this.high = follow(this.high, high, 0.1, 0.04, t);

    if (isHit(bass, this.previousBass, t)) {
      this.vortex = [0.15 + 0.7 * this.random(), 0.15 + 0.7 * this.random()];
      this.vortexAmplitude = 0.6;
    } else {
      this.vortexAmplitude *= Math.pow(0.94, t);
    }
    this.previousBass = bass;

    const derezTarget = clamp(finiteOr0(derezValue), 0, 1);
    this.derez += (derezTarget - this.derez) * towards(0.2, t);
    return this;
  }
}
