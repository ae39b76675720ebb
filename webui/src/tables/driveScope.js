// The drive band scope's curve: the magnitude of the band the drive saturates (OFF, LPF, BPF or
// HPF at 6 or 12 dB per octave around its frequency), on a log axis from 20 Hz to 20 kHz.
const q = Math.SQRT1_2;
const points = 121;
const lowest = 20;
const decades = 1000;
const floorDb = -36;
const topMargin = 8;

/** The magnitude at frequency f of band (0 OFF, 1 LPF, 2 BPF, 3 HPF), frequency f0, slope (0 or 1). */
export function bandMagnitude(band, f0, slope, f) {
  if (band === 0) return 1;
  const x = f / Math.max(1, f0);
  const d = Math.sqrt((1 - x * x) ** 2 + (x / q) ** 2);
  const b = x / q / d;
  if (slope === 0) {
    if (band === 1) return 1 / Math.sqrt(1 + x * x);
    if (band === 2) return b;
    return x / Math.sqrt(1 + x * x);
  }
  if (band === 1) return 1 / d;
  if (band === 2) return b * b;
  return (x * x) / d;
}

export const magnitudeDb = (m) => 20 * Math.log10(Math.max(1e-6, m));

/** The frequency of point i (0..120). */
export const scopeFrequency = (i) => lowest * decades ** (i / (points - 1));

/** Where a frequency sits across a scope w wide. */
export const scopeX = (f, w) => (w * Math.log(f / lowest)) / Math.log(decades);

/** The curve's points [x, y] in a scope w x h: 0 dB 8 px below the top, -36 dB at the bottom. */
export function scopeCurve(band, f0, slope, w, h) {
  return Array.from({ length: points }, (_, i) => {
    const f = scopeFrequency(i);
    const db = Math.max(floorDb, magnitudeDb(bandMagnitude(band, f0, slope, f)));
    return [scopeX(f, w), topMargin + (db / floorDb) * (h - topMargin)];
  });
}
