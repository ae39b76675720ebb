// How a level meter bar shows a linear peak level: the fill fraction of a level, the per-frame
// ballistics, and the read functions over a "meters" payload.

/** The fill fraction 0..1 of a linear peak level: -60 dB empty, -12 dB at 0.6, 0 dB at 0.9, +6 dB full. */
export function meterFraction(level) {
  if (!(level >= 0.000001)) return 0;
  const db = 20 * Math.log10(level);
  if (db <= -60) return 0;
  if (db <= -12) return ((db + 60) / 48) * 0.6;
  if (db <= 0) return 0.6 + ((db + 12) / 12) * 0.3;
  return Math.min(1, 0.9 + db / 60);
}

// Below this the shown value is the target: a falling bar comes to rest instead of creeping.
const restDistance = 1e-4;

/** One animation frame of the bar's ballistics: half the way up, a fifth of the way down. */
export function followLevel(shown, target) {
  const next = shown + (target - shown) * (target > shown ? 0.5 : 0.2);
  return Math.abs(target - next) < restDistance ? target : next;
}

/** The fill height as the bar's style gives it, in percent of the bar. */
export const fillHeight = (shown) => `${Math.round(Math.min(100, 100 * shown) * 100) / 100}%`;

/** A payload value as a level: anything but a finite number reads as 0. */
export const levelOf = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** Reads a key of the payload, or the fallback key when the payload lacks it. */
export const readKey = (key, fallback) => (payload) =>
  levelOf(payload && (key in payload || !fallback ? payload[key] : payload[fallback]));

/** Reads the level of one output channel from the payload's per-channel list. */
export const readChannel = (index) => (payload) => levelOf(Array.isArray(payload?.ch) ? payload.ch[index] : undefined);
