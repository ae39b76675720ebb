// The page's tables against the native side of this build (the page fixture): defaults, the
// per-pair IDs, and typed percentages that survive the relay's snapping and 32-bit floats.
import { beforeAll, describe, expect, it } from 'vitest';
import { loadFixture } from '../harness/fixture.js';
import { nativeValue, withGrids } from '../harness/nativeModel.js';
import { defaultFor, gainIds, parameterTable, parseTyped, valueText } from '../../src/tables/parameters.js';
import { sliderState } from '../../src/bridge/juce.js';
import { pairParameterId, pairWords, perPairIds } from '../../src/tables/pairs.js';

const fixture = loadFixture('stereo');
const suite = fixture ? describe : describe.skip;

suite('against the native side', () => {
  let parameters;
  beforeAll(() => {
    parameters = withGrids(fixture);
  });

  // A typed value as it reaches the parameter: the page normalises it, JUCE's slider state turns
  // that back into the value it sends (snapping it in doubles), and the native side snaps it.
  const typedValue = (id, text) => {
    const entry = parameters[id];
    const state = sliderState(`typed-${id}`);
    state.properties = { ...entry.properties };
    const parsed = parseTyped(id, text);
    const { start, end, skew } = entry.properties;
    const clamped = Math.min(end, Math.max(start, parsed));
    state.setNormalisedValue(gainIds.has(id) ? Math.min(1, Math.max(0, parsed)) : ((clamped - start) / (end - start)) ** skew);
    return nativeValue(entry, state.getScaledValue());
  };

  it('the mock relay snaps every probe value as the native side did', () => {
    const misses = [];
    for (const [id, entry] of Object.entries(parameters))
      for (const [v, out] of entry.probes) if (nativeValue(entry, v) !== Math.fround(out)) misses.push(`${id}: ${v} -> ${out}`);
    expect(misses).toEqual([]);
    expect(parameters.input_gain.grid).toBe(0.001);
  });

  it('every page default is the parameter default of every pair', () => {
    const wrong = [];
    for (const id of Object.keys(parameterTable))
      for (let pair = 0; pair < pairWords.length; ++pair) {
        const entry = parameters[pairParameterId(id, pair)];
        if (entry && Math.abs(defaultFor(id) - entry.default) > 1e-6 * Math.max(1, Math.abs(entry.default))) wrong.push(`${pairParameterId(id, pair)}: ${defaultFor(id)} vs ${entry.default}`);
      }
    expect(wrong).toEqual([]);
  });

  it('the table has a row for every parameter but pairs_linked', () => {
    const bare = fixture.parameterIds.filter((id) => !pairWords.slice(1).some((w) => id.startsWith(`${w}_`)));
    expect(bare.filter((id) => !parameterTable[id])).toEqual(['pairs_linked']);
  });

  it('the per-pair IDs name a parameter for every pair, and no other ID has copies', () => {
    const missing = [];
    for (const id of perPairIds)
      for (let pair = 0; pair < pairWords.length; ++pair) if (!parameters[pairParameterId(id, pair)]) missing.push(pairParameterId(id, pair));
    expect(missing).toEqual([]);
    const copied = new Set(
      fixture.parameterIds.filter((id) => pairWords.slice(1).some((w) => id.startsWith(`${w}_`))).map((id) => id.slice(id.indexOf('_') + 1))
    );
    for (const word of pairWords.slice(1)) for (const id of copied) expect(copied.has(id) && perPairIds.includes(id) ? id : `${word}_${id}`).toBe(id);
    expect(copied.size).toBe(perPairIds.length);
  });

  const percentIds = ['ascend', 'descend', 'drive', 'nubria', 'shimmer', 'mod_depth', 'diffusion', 'damping', 'derez', 'hiss'];

  it.each(percentIds)('every whole percent typed into %s reads back unchanged', (id) => {
    const wrong = [];
    for (let n = 0; n <= 100; ++n) {
      const shown = valueText(id, typedValue(id, String(n)));
      const expected = id === 'nubria' && n === 0 ? '0%' : `${n}%`;
      if (shown !== expected) wrong.push(`${n} -> ${shown}`);
    }
    expect(wrong).toEqual([]);
  });

  it('every whole percent typed into MIX reads back unchanged above its step', () => {
    const wrong = [];
    for (let n = 3; n <= 100; ++n) {
      const shown = valueText('mix', typedValue('mix', String(n)));
      if (shown !== `${n}%`) wrong.push(`${n} -> ${shown}`);
    }
    expect(wrong).toEqual([]);
    // 1 % and 2 % are 0.0001 and 0.0004, below the relay's 0.001 step.
    expect(valueText('mix', typedValue('mix', '2'))).toBe('0%');
  });

  it('typed gains land where their text says', () => {
    for (const [typed, shown] of [['6', '+6.0dB'], ['-12', '-12.0dB'], ['0', '0.0dB'], ['off', '-\u221edB'], ['12', '+12.0dB']]) {
      expect(valueText('input_gain', typedValue('input_gain', typed))).toBe(shown);
    }
  });
});
