// The dithered gradient painter: a CSS-style linear gradient, its stops blended over an opaque
// base, with triangular noise of one level so that long, faint gradients show no bands. The noise
// starts from the same seed at every paint, so a repaint gives the same bytes.

const seed = 0x9e3779b9;

/** Stops {offset, rgb: [r, g, b], alpha} as opaque colours over the base, in offset order. */
export function blendedStops(stops, base) {
  return [...stops]
    .sort((a, b) => a.offset - b.offset)
    .map(({ offset, rgb, alpha }) => ({ offset, rgb: rgb.map((c, i) => c * alpha + base[i] * (1 - alpha)) }));
}

/** The colour of the blended stops at gradient position t, written into out. */
export function colourAt(stops, t, out = [0, 0, 0]) {
  const last = stops[stops.length - 1];
  let a = stops[0];
  let b = a;
  let f = 0;
  if (t >= last.offset) a = b = last;
  else if (t > a.offset) {
    let i = 1;
    while (stops[i].offset < t) ++i;
    a = stops[i - 1];
    b = stops[i];
    f = b.offset > a.offset ? (t - a.offset) / (b.offset - a.offset) : 1;
  }
  for (let k = 0; k < 3; ++k) out[k] = a.rgb[k] + (b.rgb[k] - a.rgb[k]) * f;
  return out;
}

/**
 * The RGBA bytes of a gradient painted into pixelWidth x pixelHeight pixels that show a
 * width x height design area. The angle runs as in CSS: 0 toward the top, turning clockwise.
 */
export function gradientPixels({ pixelWidth, pixelHeight, width, height, angle, stops, base }) {
  const blended = blendedStops(stops, base);
  const radians = (angle * Math.PI) / 180;
  const s = Math.sin(radians);
  const c = -Math.cos(radians);
  const length = Math.abs(width * s) + Math.abs(height * c);
  const sx = width / pixelWidth;
  const sy = height / pixelHeight;
  const bytes = new Uint8Array(pixelWidth * pixelHeight * 4);
  const rgb = [0, 0, 0];
  // This loop runs for every pixel of a card at every new size, so the generator is inline: a
  // 32-bit xorshift (13, 17, 5), two outputs per channel, each divided by 2^32.
  let x32 = seed;
  let at = 0;
  for (let y = 0; y < pixelHeight; ++y) {
    const dy = ((y + 0.5) * sy - height / 2) * c;
    for (let x = 0; x < pixelWidth; ++x) {
      colourAt(blended, (((x + 0.5) * sx - width / 2) * s + dy) / length + 0.5, rgb);
      for (let k = 0; k < 3; ++k) {
        x32 ^= x32 << 13;
        x32 ^= x32 >>> 17;
        x32 ^= x32 << 5;
        const a = (x32 >>> 0) / 4294967296;
        x32 ^= x32 << 13;
        x32 ^= x32 >>> 17;
        x32 ^= x32 << 5;
        const v = Math.floor(rgb[k] + a + (x32 >>> 0) / 4294967296 - 0.5);
        bytes[at + k] = v < 0 ? 0 : v > 255 ? 255 : v;
      }
      bytes[at + 3] = 255;
      at += 4;
    }
  }
  return new Uint8ClampedArray(bytes.buffer);
}

/** The gradients the cards and meter tracks are painted with. */
export const cardGradients = {
  'face-gradient': {
    angle: 137.43,
    stops: [{ offset: 0.074987, rgb: [106, 106, 106], alpha: 0.2 }, { offset: 0.91761, rgb: [16, 16, 16], alpha: 0.2 }],
    base: [16, 16, 16],
  },
  'lower-gradient': {
    angle: 151.32,
    stops: [{ offset: 0.042414, rgb: [241, 241, 238], alpha: 0.1 }, { offset: 0.69416, rgb: [16, 16, 16], alpha: 0.1 }],
    base: [16, 16, 16],
  },
};

/** A meter track: the plain track's two stops from top to bottom over a base colour. */
export const meterTrackGradient = (base) => ({
  angle: 180,
  stops: [{ offset: 0, rgb: [214, 214, 214], alpha: 0.18 }, { offset: 1, rgb: [110, 110, 110], alpha: 0.08 }],
  base,
});
