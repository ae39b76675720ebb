// EXPANSE in seconds of RT60 from the decay calibration this build sends: the shortest setting
// stretched to half a second, shown seconds that never fall as the expanse rises, typed texts
// that read back as typed, and misshapen calibrations that count as none.
import { describe, expect, it } from 'vitest';
import {
  expanseForRt60, expanseText, readCalibration, rt60ForExpanse, typedSeconds,
} from '../../src/tables/expanse.js';
import { reverbTypes } from '../../src/tables/parameters.js';
import { loadFixture } from '../harness/fixture.js';

const sent = loadFixture('stereo').initialisationData.find(([k]) => k === 'expanseCal')[1];
const real = readCalibration(sent);
const defaults = { dimension: 2, diffusion: 1, modDepth: 0.5 };

/** The sent axes with every row a power law from r0 seconds at expanse 0.1. */
function powerLawCalibration(r0) {
  const row = sent.t.map((t) => r0 * (t / 0.1) ** 0.8);
  const grid = (lengths) => (lengths.length ? Array.from({ length: lengths[0] }, () => grid(lengths.slice(1))) : null);
  const rt60 = grid([sent.mod.length, sent.diff.length, sent.dim.length]).map((m) => m.map((f) => f.map(() => row)));
  return { ...sent, rt60 };
}

describe('the calibration', () => {
  it('reads the one this build sends', () => expect(real).toBeDefined());

  const broken = (change) => {
    const copy = structuredClone(sent);
    change(copy);
    return copy;
  };
  it.each([
    ['absent', undefined],
    ['not an object', 'text'],
    ['an empty rt60', { ...sent, rt60: [] }],
    ['a row too short', broken((c) => c.rt60[1][2][3].pop())],
    ['a value that is no number', broken((c) => (c.rt60[0][0][0][4] = null))],
    ['a text among the numbers', broken((c) => (c.rt60[3][2][4][11] = '4.2'))],
    ['an axis that does not ascend', broken((c) => (c.dim = [...c.dim].reverse()))],
    ['a time axis from 0', broken((c) => (c.t[0] = 0))],
  ])('%s counts as none, and the expanse shows as itself', (_, value) => {
    const cal = readCalibration(value);
    expect(cal).toBeUndefined();
    expect(expanseText(cal, 0, 2.4, defaults)).toBe('2.4sec');
    expect(expanseForRt60(cal, 0, 3.5, defaults)).toBe(3.5);
  });
});

describe('the shortest settings', () => {
  it('R(0.1) of 0.45 s reads 0.5sec for NUBRIA', () => {
    expect(expanseText(readCalibration(powerLawCalibration(0.45)), 0, 0.1, defaults)).toBe('0.5sec');
  });

  it('R(0.1) of 0.35 s, beyond 20 % of 0.5, is shown as it is', () => {
    expect(expanseText(readCalibration(powerLawCalibration(0.35)), 0, 0.1, defaults)).toBe('0.3sec');
  });

  it.each([1, 2, 3, 4, 6])('type %d reads 0.5sec at the shortest setting', (type) => {
    expect(rt60ForExpanse(real, type, 0.1, defaults)).toBeCloseTo(0.5, 6);
  });
});

describe('with the calibration this build sends', () => {
  const settingsGrid = [];
  for (const dimension of [0.5, 0.8, 2, 3.5, 5])
    for (const diffusion of [0, 0.3, 1])
      for (const modDepth of [0, 0.6, 1]) settingsGrid.push({ dimension, diffusion, modDepth });
  const expanses = Array.from({ length: 100 }, (_, i) => 0.1 * 400 ** (i / 99));

  it('shown seconds never fall as the expanse rises, for every type', () => {
    const falls = [];
    reverbTypes.forEach((_, type) => {
      for (const settings of settingsGrid) {
        let previous = 0;
        for (const e of expanses) {
          const shown = Number(expanseText(real, type, e, settings).replace('sec', ''));
          if (shown < previous) falls.push({ type, settings, e, shown, previous });
          previous = shown;
        }
      }
    });
    expect(falls).toEqual([]);
  });

  it('typing a shown text back gives the same text, for every type', () => {
    const changed = [];
    reverbTypes.forEach((_, type) => {
      for (const settings of settingsGrid)
        for (const e of expanses) {
          const text = expanseText(real, type, e, settings);
          const again = expanseText(real, type, expanseForRt60(real, type, typedSeconds(text), settings), settings);
          if (again !== text) changed.push({ type, settings, e, text, again });
        }
    });
    expect(changed).toEqual([]);
  });

  it.each(reverbTypes.map((name, type) => [name, type]))('typing 3.5sec into %s reads 3.5sec', (_, type) => {
    const e = expanseForRt60(real, type, typedSeconds('3.5sec'), defaults);
    expect(expanseText(real, type, e, defaults)).toBe('3.5sec');
  });
});

describe('typed texts', () => {
  it.each([
    ['3.5sec', 3.5],
    [' 12 s', 12],
    ['1.2.3', 1.2],
    ['-4', 4],
    ['\u22124', 4],
    ['1e9', 1e9],
    ['1e1sec', 10],
    ['1e999', undefined],
    ['Infinity', undefined],
    ['abc', undefined],
    ['', undefined],
    ['.', undefined],
  ])('%j reads %j', (text, seconds) => expect(typedSeconds(text)).toBe(seconds));
});
