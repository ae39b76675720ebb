// What the page draws on its own, as pure functions: the level meters' scale and ballistics, the
// nebula's CPU side, the dithered gradient painter and the background picture.
import zlib from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { fillHeight, followLevel, meterFraction, readChannel, readKey } from '../../src/meters/meterLevel.js';
import {
  NebulaMotion, bandTargets, bayerThreshold, derezLevels, ditherCell, framePacing, isHit, level, quantise, towards,
} from '../../src/background/nebulaMotion.js';
import { blendedStops, cardGradients, gradientPixels, meterTrackGradient } from '../../src/paint/gradient.js';
import { backgroundPicturePng, pictureSize } from '../../tools/background-picture.js';
import { runMeterLoop } from '../../src/meters/LevelMeters.jsx';

describe('level meters', () => {
  it.each([
    [1.0, 0.9], [2.0, 1], [10, 1], [0.001, 0], [0.0000005, 0], [0, 0], [-1, 0], [NaN, 0],
    [10 ** (-12 / 20), 0.6], [10 ** (-36 / 20), 0.3], [10 ** (-6 / 20), 0.75], [10 ** (3 / 20), 0.95],
  ])('level %d fills %d of the bar', (e, fraction) => expect(meterFraction(e)).toBeCloseTo(fraction, 9));

  it('from empty a constant full-scale level shows 45 %, then 67.5 %; falling moves a fifth of the way', () => {
    const target = meterFraction(1.0);
    const first = followLevel(0, target);
    const second = followLevel(first, target);
    expect([fillHeight(first), fillHeight(second)]).toEqual(['45%', '67.5%']);
    expect(followLevel(0.5, 0)).toBeCloseTo(0.4, 12);
  });

  it('a falling bar comes to rest at its target instead of creeping', () => {
    let shown = 1;
    for (let i = 0; i < 60; ++i) shown = followLevel(shown, 0);
    expect(shown).toBe(0);
  });

  it('asks for animation frames only while a bar moves: silence and a held level cost none', () => {
    const requested = [];
    const frames = { requestAnimationFrame: (f) => requested.push(f), cancelAnimationFrame: () => {} };
    let deliver;
    const subscribe = (listener) => ((deliver = listener), () => {});
    let level = 0;
    const fills = [{ style: {} }, { style: {} }];
    runMeterLoop(fills, { current: [() => level, () => 0] }, { subscribe, frames });
    const runFrames = () => {
      let count = 0;
      while (requested.length) {
        requested.shift()();
        count += 1;
      }
      return count;
    };

    for (let i = 0; i < 60; ++i) deliver({});
    expect(requested).toHaveLength(0);

    level = 1;
    deliver({});
    deliver({});
    expect(requested).toHaveLength(1);
    expect(runFrames()).toBeGreaterThan(5);
    expect(fills.map((f) => f.style.height)).toEqual(['90%', '0%']);
    for (let i = 0; i < 60; ++i) deliver({});
    expect(requested).toHaveLength(0);

    level = 0;
    deliver({});
    expect(runFrames()).toBeGreaterThan(5);
    expect(fills[0].style.height).toBe('0%');
  });

  it('reads the payload\'s keys and channels; anything but a number reads 0; a missing key falls back', () => {
    const inL = readKey('inL', 'inRms');
    expect(inL({ inL: 0.5, inRms: 0.2 })).toBe(0.5);
    expect(inL({ inRms: 0.2 })).toBe(0.2);
    expect(inL({ inL: '0.5', inRms: 0.2 })).toBe(0);
    expect(inL({})).toBe(0);
    expect(readChannel(5)({ ch: [1, 1] })).toBe(0);
    expect(readChannel(1)({ ch: [1, 'x'] })).toBe(0);
    expect(readChannel(1)({ ch: [1, 0.25, 3, 4] })).toBe(0.25);
    expect(readChannel(0)({ ch: 'nope' })).toBe(0);
    expect(readChannel(undefined)({ ch: [1] })).toBe(0);
  });
});

describe('nebula motion', () => {
  it('levels and time-scaled smoothing', () => {
    expect([level(0), level(-1), level('x'), level(0.5), level(9.9), level(100)].map((v) => Number(v.toFixed(4)))).toEqual([0, 0, 0, 0.3891, 1, 1]);
    expect(towards(0.2, 1)).toBeCloseTo(0.2, 12);
    expect(towards(0.2, 2)).toBeCloseTo(0.36, 12);
    expect(towards(0.2, 0)).toBe(0);
  });

  it.each([
    [1000 / 60, false, 1], [1000 / 30 - 1, true, 1.94], [40, true, 2.4], [500, true, 3], [2, false, 0.25],
  ])('a frame %d ms after the last drawn one: drawn %s at t %d', (elapsed, draw, t) => {
    const pacing = framePacing(elapsed);
    expect(pacing.draw).toBe(draw);
    expect(pacing.t).toBeCloseTo(t, 9);
  });

  it('averages 60 spectrum values in 12 runs of five; a short spectrum gives bass, mid and high by fours', () => {
    const spectrum = Array.from({ length: 60 }, (_, i) => (i % 5 === 0 ? 0.5 : 0));
    spectrum[59] = 'x';
    expect(bandTargets({ spectrum })).toEqual(new Array(12).fill(0.1));
    const bands = bandTargets({ spectrum: [1, 1, 1], bass: 0.5, mid: 0, high: 9.9 });
    expect(bands.map((b) => Number(b.toFixed(4)))).toEqual([...new Array(4).fill(0.3891), 0, 0, 0, 0, 1, 1, 1, 1]);
    expect(bandTargets(undefined)).toEqual(new Array(12).fill(0));
  });

  it('a bass step from 0 to 0.5 in one frame hits; the same step over 10 frames does not', () => {
    expect(isHit(level(0.5), level(0), 1)).toBe(true);
    const motion = new NebulaMotion(() => 0.5);
    let hits = 0;
    for (let i = 1; i <= 10; ++i) {
      motion.step({ bass: 0.05 * i }, 0, 1);
      hits += motion.vortexAmplitude === 0.6 ? 1 : 0;
    }
    expect(hits).toBe(0);
    motion.step({ bass: 0 }, 0, 1);
    motion.step({ bass: 0.5 }, 0, 1);
    expect(motion.vortexAmplitude).toBe(0.6);
    expect(motion.vortex).toEqual([0.5, 0.5]);
    motion.step({ bass: 0.5 }, 0, 2);
    expect(motion.vortexAmplitude).toBeCloseTo(0.6 * 0.94 ** 2, 12);
  });

  it('a rise counts per frame: at t 3 the same step is a third of a rise', () => {
    expect(isHit(0.4, 0.2, 1)).toBe(true);
    expect(isHit(0.4, 0.2, 3)).toBe(false);
    expect(isHit(0.3, 0, 1)).toBe(false);
  });

  it('smooths bands, bass, high and derez toward their targets, rising faster than falling', () => {
    const motion = new NebulaMotion();
    motion.step({ spectrum: new Array(60).fill(1), bass: 9.9, high: 9.9 }, 1, 1);
    expect(motion.bands[0]).toBeCloseTo(0.18, 12);
    expect(motion.bass).toBeCloseTo(0.08, 12);
    expect(motion.high).toBeCloseTo(0.1, 12);
    expect(motion.derez).toBeCloseTo(0.2, 12);
    motion.step({ spectrum: new Array(60).fill(0) }, NaN, 1);
    expect(motion.bands[0]).toBeCloseTo(0.18 * 0.94, 12);
    expect(motion.derez).toBeCloseTo(0.16, 12);
  });

  it('derez quantises from 48 levels to 7 with a 4 x 4 Bayer threshold in cells of 2 pixels', () => {
    expect([derezLevels(0), derezLevels(1), derezLevels(0.5)]).toEqual([48, 7, 27.5]);
    expect([ditherCell(1), ditherCell(2), ditherCell(0.5), ditherCell(0.25)]).toEqual([2, 2, 2, 2]);
    const thresholds = [];
    for (let y = 0; y < 4; ++y) for (let x = 0; x < 4; ++x) thresholds.push(bayerThreshold(x, y) * 16 - 0.5);
    expect(thresholds).toEqual([0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5]);
    expect(bayerThreshold(5, 6)).toBe(bayerThreshold(1, 2));
    const values = new Set();
    for (let v = 0; v <= 1; v += 0.001) for (let c = 0; c < 16; ++c) values.add(quantise(v, 7, bayerThreshold(c % 4, c >> 2)));
    expect([...values].sort()).toEqual([0, 1, 2, 3, 4, 5, 6, 7].map((k) => k / 7));
  });
});

describe('gradient painter', () => {
  const paint = (gradient, pixelWidth, pixelHeight, width = pixelWidth, height = pixelHeight) =>
    gradientPixels({ pixelWidth, pixelHeight, width, height, ...gradient });
  const at = (pixels, width, x, y) => Array.from(pixels.slice((y * width + x) * 4, (y * width + x) * 4 + 4));
  const near = (rgba, rgb) => rgb.every((c, k) => Math.abs(rgba[k] - c) <= 1) && rgba[3] === 255;

  it('adds a + b - 1 to each channel from a 32-bit xorshift (13, 17, 5) seeded 9E3779B9 at every paint', () => {
    let x = 0x9e3779b9;
    const next = () => {
      x = (x ^ (x << 13)) >>> 0;
      x = (x ^ (x >>> 17)) >>> 0;
      x = (x ^ (x << 5)) >>> 0;
      return x / 2 ** 32;
    };
    const flat = { angle: 90, stops: [{ offset: 0, rgb: [101, 101, 101], alpha: 0.5 }], base: [100, 100, 100] };
    const expected = [];
    for (let pixel = 0; pixel < 8; ++pixel) {
      for (let k = 0; k < 3; ++k) expected.push(Math.round(100.5 + next() + next() - 1));
      expected.push(255);
    }
    expect(Array.from(paint(flat, 8, 1))).toEqual(expected);
    expect(Array.from(paint(flat, 8, 1))).toEqual(expected);
  });

  it('a meter track at 180 degrees runs from its first stop at the top to its last at the bottom, over the base', () => {
    const gradient = meterTrackGradient([16, 16, 16]);
    const [top, bottom] = blendedStops(gradient.stops, gradient.base).map((s) => s.rgb.map(Math.round));
    expect(top).toEqual([52, 52, 52]);
    expect(bottom).toEqual([24, 24, 24]);
    const pixels = paint(gradient, 12, 336);
    for (let x = 0; x < 12; ++x) {
      expect(near(at(pixels, 12, x, 0), top)).toBe(true);
      expect(near(at(pixels, 12, x, 335), bottom)).toBe(true);
    }
  });

  it.each([
    [0, 'bottom', 'top'], [90, 'left', 'right'], [180, 'top', 'bottom'], [270, 'right', 'left'],
  ])('at %d degrees the gradient runs from %s to %s', (angle, from, to) => {
    const gradient = { angle, stops: [{ offset: 0, rgb: [0, 0, 0], alpha: 1 }, { offset: 1, rgb: [200, 200, 200], alpha: 1 }], base: [0, 0, 0] };
    const pixels = paint(gradient, 40, 40);
    const edge = { top: [20, 0], bottom: [20, 39], left: [0, 20], right: [39, 20] };
    expect(at(pixels, 40, ...edge[from])[0]).toBeLessThan(10);
    expect(at(pixels, 40, ...edge[to])[0]).toBeGreaterThan(190);
  });

  it('the face overlay: corners at the pre-blended stops, the same bytes at every paint, at any pixel density', () => {
    const face = cardGradients['face-gradient'];
    const [first, last] = blendedStops(face.stops, face.base).map((s) => s.rgb);
    const once = paint(face, 947, 337);
    expect(near(at(once, 947, 0, 0), first)).toBe(true);
    expect(near(at(once, 947, 946, 336), last)).toBe(true);
    expect(Buffer.from(paint(face, 947, 337)).equals(Buffer.from(once))).toBe(true);
    const dense = paint(face, 1894, 674, 947, 337);
    expect(near(at(dense, 1894, 0, 0), first)).toBe(true);
  });

  it('the dither spreads by at most one level around the gradient', () => {
    const flat = { angle: 180, stops: [{ offset: 0, rgb: [100, 100, 100], alpha: 0.5 }], base: [20, 20, 20] };
    const pixels = paint(flat, 64, 64);
    const values = new Set();
    for (let i = 0; i < pixels.length; i += 4) values.add(pixels[i]);
    expect([...values].sort()).toEqual([59, 60, 61]);
  });
});

describe('background picture', () => {
  it('is a 500 x 400 RGB PNG for the 1000 x 800 layer, dark, and the same bytes every time', () => {
    const png = backgroundPicturePng();
    expect(png.subarray(1, 4).toString()).toBe('PNG');
    expect(pictureSize).toEqual([500, 400]);
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual(pictureSize);
    const idat = png.subarray(png.indexOf('IDAT') + 4, png.indexOf('IEND') - 8);
    const raw = zlib.inflateSync(idat);
    let sum = 0;
    for (let y = 0; y < 400; ++y) for (let i = 1; i <= 1500; ++i) sum += raw[y * 1501 + i];
    expect(sum / (400 * 1500)).toBeLessThan(50);
    expect(backgroundPicturePng().equals(png)).toBe(true);
  });
});
