// EXPANSE in seconds of RT60: the native side's decay calibration (expanseCal) read back as the
// decay the reverb really has, with the short settings stretched so that the scale starts at half
// a second, and each algorithm type's short-decay knee. Without a usable calibration the expanse
// value itself is shown as seconds.
import { numberIn, secondsText } from './parameters.js';

const shortest = 0.1;
const longest = 40;
const floorShortest = 0.5;
const kneeFactor = 1.3;
const floorDimensions = [0.5, 1, 1.5, 2, 3, 4, 5];

/** Per reverb type index: the short-decay floor over floorDimensions. NUBRIA and REVERSE have none. */
const floors = {
  1: [0.108, 0.108, 0.087, 0.11, 0.173, 0.186, 0.186], // HALL
  2: [0.141, 0.131, 0.126, 0.125, 0.128, 0.128, 0.127], // PLATE
  3: [0.097, 0.096, 0.111, 0.125, 0.156, 0.177, 0.177], // CHAMBER
  4: [0.074, 0.073, 0.074, 0.08, 0.08, 0.07, 0.071], // SPRING
  6: [0.183, 0.183, 0.183, 0.183, 0.183, 0.183, 0.183], // BLOOM
};

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const lerp = (a, b, f) => a + (b - a) * f;

function isAxis(axis) {
  return Array.isArray(axis) && axis.length >= 2 && axis.every((v, i) => Number.isFinite(v) && (i === 0 || v > axis[i - 1]));
}

function isGrid(value, lengths) {
  if (lengths.length === 0) return Number.isFinite(value);
  return Array.isArray(value) && value.length === lengths[0] && value.every((inner) => isGrid(inner, lengths.slice(1)));
}

/** The calibration when every axis ascends and rt60 holds a finite number per grid point; else none. */
export function readCalibration(value) {
  if (!value || typeof value !== 'object') return undefined;
  const { t, dim, diff, mod, rt60 } = value;
  if (![t, dim, diff, mod].every(isAxis) || !(t[0] > 0)) return undefined;
  if (!isGrid(rt60, [mod.length, diff.length, dim.length, t.length])) return undefined;
  return { t, dim, diff, mod, rt60 };
}

/** The segment of an ascending axis holding v (clamped) and the fraction within it. */
export function locate(axis, v, logarithmic = false) {
  const x = clamp(v, axis[0], axis[axis.length - 1]);
  let k = 0;
  while (k < axis.length - 2 && x > axis[k + 1]) k += 1;
  const a = axis[k];
  const b = axis[k + 1];
  return [k, logarithmic ? Math.log(x / a) / Math.log(b / a) : (x - a) / (b - a)];
}

/** R(e): the calibrated RT60 of expanse e at the settings; undefined without a calibration. */
export function calibratedRt60(cal, e, { dimension, diffusion, modDepth }) {
  if (!cal || ![e, dimension, diffusion, modDepth].every(Number.isFinite)) return undefined;
  const [kt, ft] = locate(cal.t, e, true);
  const [kd, fd] = locate(cal.dim, dimension);
  const [kf, ff] = locate(cal.diff, diffusion);
  const [km, fm] = locate(cal.mod, modDepth);
  const ln = (m, f, d, t) => Math.log(Math.max(0.001, cal.rt60[m][f][d][t]));
  const alongTime = (m, f, d) => lerp(ln(m, f, d, kt), ln(m, f, d, kt + 1), ft);
  const alongDimension = (m, f) => lerp(alongTime(m, f, kd), alongTime(m, f, kd + 1), fd);
  const alongDiffusion = (m) => lerp(alongDimension(m, kf), alongDimension(m, kf + 1), ff);
  const r = Math.exp(lerp(alongDiffusion(km), alongDiffusion(km + 1), fm));
  const last = cal.t[cal.t.length - 1];
  return e > last ? (r * e) / last : r;
}

/** S(e): R(e) with settings near the shortest stretched so that expanse 0.1 reads 0.5 s. */
export function correctedRt60(cal, e, settings) {
  const r = calibratedRt60(cal, e, settings);
  const n = calibratedRt60(cal, shortest, settings);
  if (r === undefined || n === undefined || Math.abs(n / 0.5 - 1) > 0.2) return r;
  const o = 2 * Math.max(n, 0.5);
  if (r >= o) return r;
  const i = clamp(Math.log(o / Math.max(r, 1e-6)) / Math.log(o / n), 0, 1);
  return r * (0.5 / n) ** i;
}

/** E(t): the expanse whose S is t seconds, along the calibration's time axis. */
export function expanseForCorrected(cal, t, settings) {
  let e0 = shortest;
  let s0 = correctedRt60(cal, e0, settings);
  if (s0 === undefined) return undefined;
  if (t <= s0) return shortest;
  for (const e1 of cal.t.slice(1)) {
    const s1 = correctedRt60(cal, e1, settings);
    if (t <= s1 && s1 > s0 * 1.000001) return clamp(e0 * (e1 / e0) ** (Math.log(t / s0) / Math.log(s1 / s0)), shortest, longest);
    e0 = e1;
    s0 = Math.max(s0, s1);
  }
  return longest;
}

function floorFor(type, dimension) {
  const row = floors[type];
  if (!row) return undefined;
  const [k, f] = locate(floorDimensions, dimension);
  return lerp(row[k], row[k + 1], f);
}

/** A floored type's knee: settings 0.1 to xk map onto 0.5 s to the knee's seconds by a power law. */
function kneeOf(cal, type, settings) {
  if (!floors[type]) return undefined;
  const knee = kneeFactor * correctedRt60(cal, shortest, settings);
  if (!(knee > floorShortest)) return undefined;
  const xk = expanseForCorrected(cal, knee, settings);
  if (xk === undefined || xk <= shortest) return undefined;
  return { knee, xk, exponent: Math.log(knee / floorShortest) / Math.log(xk / shortest) };
}

/** The seconds EXPANSE shows for expanse e of a type (index) at the settings. */
export function rt60ForExpanse(cal, type, e, settings) {
  const s = correctedRt60(cal, e, settings);
  if (s === undefined) return e;
  const floor = floorFor(type, settings.dimension);
  if (floor === undefined) return s;
  const knee = kneeOf(cal, type, settings);
  if (!knee || e >= knee.xk) return Math.max(s, floor);
  return Math.max(floor, knee.knee * (Math.max(shortest, e) / knee.xk) ** knee.exponent);
}

/** The expanse whose shown seconds are t: the inverse of rt60ForExpanse. */
export function expanseForRt60(cal, type, t, settings) {
  if (!Number.isFinite(t)) return undefined;
  if (!readyFor(cal, settings)) return t;
  const knee = kneeOf(cal, type, settings);
  if (knee && t < knee.knee) return clamp(knee.xk * (Math.max(0.001, t) / knee.knee) ** (1 / knee.exponent), shortest, longest);
  return expanseForCorrected(cal, t, settings);
}

function readyFor(cal, settings) {
  return calibratedRt60(cal, shortest, settings) !== undefined;
}

/** EXPANSE's text for expanse e. */
export function expanseText(cal, type, e, settings) {
  return secondsText(rt60ForExpanse(cal, type, e, settings));
}

/** The seconds in a typed EXPANSE text: its first number, exponent and all, without a sign. */
export function typedSeconds(text) {
  const n = numberIn(text ?? '');
  return n === undefined ? undefined : Math.abs(n);
}
