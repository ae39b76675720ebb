// The page's parameter words: every row's value text and parser at the points where its rules
// change, and the shared rules they are built from.
import { describe, expect, it } from 'vitest';
import {
  choiceText, editText, frequencyText, gainLinearToPosition, gainPositionToLinear, gainZ, hasParser,
  numberIn, parameterTable, parsePosition, parseTyped, positionText, reverbTypes, valueText,
} from '../../src/tables/parameters.js';

const textCases = [
  ['mix', 0, '0%'], ['mix', 0.25, '50%'], ['mix', 0.01, '10%'], ['mix', 1, '100%'],
  ['dimension', 0.5, '25%'], ['dimension', 2, '100%'], ['dimension', 5, '500%'], ['dimension', 3.5, '300%'],
  ['expanse', 0.05, '0.1sec'], ['expanse', 2.4, '2.4sec'], ['expanse', 9.94, '9.9sec'], ['expanse', 9.96, '10sec'], ['expanse', 10, '10sec'],
  ['expanse', 39.996, '40sec'], ['expanse', 12.994, '12sec'],
  ['timbre', 0.5, '50%'], ['ascend', 0.29, '29%'], ['ascend', Math.fround(0.29), '29%'], ['drive', 0.999, '99%'],
  ['nubria', 0.01, '0%'], ['nubria', 0.0104, '0%'], ['nubria', 0.011, '1%'], ['nubria', 0.109, '10%'],
  ['shimmer', 1, '100%'],
  ['input_gain', 0, '-\u221edB'], ['input_gain', 0.909, '0.0dB'], ['input_gain', 72 / 66, '+12.0dB'],
  ['input_gain', 0.5, '-27.0dB'], ['output_gain', 0.9105, '+0.1dB'], ['output_gain', 0.9085, '0.0dB'],
  ['mod_depth', 0.5, '50%'], ['mod_rate', 1, '1.00Hz'], ['mod_rate', 0.126, '0.13Hz'],
  ['diffusion', 1, '100%'], ['damping', 0.8, '80%'],
  ['hpf_freq', 10, '20Hz'], ['hpf_freq', 40.7, '40Hz'], ['hpf_freq', 1000, '1.0kHz'],
  ['lpf_freq', 19950, '20kHz'], ['lpf_freq', 19949, '19.9kHz'], ['lpf_freq', 1234, '1.2kHz'], ['lpf_freq', 999.9, '999Hz'],
  ['early_mod', 0.3, '30%'],
  ['ducking_amount', 0.0005, 'OFF'], ['ducking_amount', 0.5, '18.0dB'], ['ducking_amount', 1, '36.0dB'],
  ['tilt_eq', -6, '6.0dB'], ['tilt_eq', 6, '6.0dB'], ['tilt_eq', 0, '0.0dB'],
  ['hiss', 0.125, '13%'], ['saturation', 1, '100%'],
  ['gate', -80, 'OFF'], ['gate', -81, 'OFF'], ['gate', -79.95, '-80.0dB'], ['gate', -12, '-12.0dB'],
  ['wow_rate', 0.1, '0.25Hz'], ['wow_rnd', 1, '50%'], ['wow_rnd', 4, '100%'], ['wow_rnd', -1, '0%'],
  ['filter_path', 0, 'FILTER \u2192 EFFECTS'], ['filter_path', 1, 'EFFECTS \u2192 FILTER'],
  ['nubria_path', 0.5, 'MIX \u2192 NUBRIA'], ['shimmer_path', 0.49, 'REVERB \u2192 SHIMMER'],
  ['char_pos', 0, 'CHARACTER FIRST'], ['char_pos', 0.5, 'CHARACTER MIDDLE'], ['char_pos', 1.5, 'CHARACTER LAST'],
  ['derez', 0.42, '42%'],
  ['char_order', 0, 'DRIVE \u2192 NUBRIA \u2192 DEREZ'], ['char_order', 5, 'DEREZ \u2192 NUBRIA \u2192 DRIVE'],
  ['char_order', 9, 'DEREZ \u2192 NUBRIA \u2192 DRIVE'],
  ['predelay', 0.04, 'OFF'], ['predelay', 0.05, '0.1ms'], ['predelay', 9.94, '9.9ms'], ['predelay', 123.6, '124ms'],
  ['reverse', 0.5, 'ON'], ['reverse', 0, 'OFF'],
  ['drive_mode', 1, 'TUBE'], ['reverb_on', 1, 'ON'], ['shimmer_on', 0, 'OFF'], ['character_on', 1, 'ON'],
  ['reverb_type', 6, 'BLOOM'], ['reverb_type', 7, 'BLOOM'], ['reverb_type', -1, 'NUBRIA'], ['reverb_type', 2.4, 'PLATE'],
  ['drive_band', 3, 'HPF'], ['drive_slope', 1, '12dB'],
  ['drive_freq', 12345, '12.3kHz'], ['drive_freq', 1234, '1.23kHz'], ['drive_freq', 632.4, '632Hz'],
  ['wet_pan_x', -0.004, 'C'], ['wet_pan_x', -0.3, 'LEFT 30'], ['wet_pan_y', 1, 'FRONT 100'],
  ['source_pan_x', 0.25, 'RIGHT 25'], ['source_pan_y', -0.5, 'BACK 50'],
];

const parseCases = [
  ['mix', '50', 0.25], ['mix', '100%', 1],
  ['dimension', '500', 5], ['dimension', '100', 2], ['dimension', '25%', 0.5], ['dimension', '250', 3.13],
  ['expanse', '3.5 sec', 3.5],
  ['ascend', '29', 0.29], ['ascend', 'abc', undefined], ['ascend', '', undefined], ['ascend', '-', undefined],
  ['nubria', '1', 0.011], ['nubria', '0.5', 0.005], ['nubria', '0.6', 0.011], ['nubria', '1.05', 0.0105],
  ['input_gain', '6', 66 / 72], ['input_gain', 'off', 0], ['input_gain', 'OFF', 0], ['input_gain', '-inf', 0],
  ['input_gain', '\u221e', 0], ['input_gain', '0', 60 / 72], ['input_gain', '-70', 0], ['input_gain', '40', 1],
  ['mod_rate', '2.5Hz', 2.5],
  ['hpf_freq', '100', 100], ['hpf_freq', 'bypass', 20], ['hpf_freq', '99.5', 99500], ['hpf_freq', '1k', 1000],
  ['lpf_freq', '1.5', 1500], ['lpf_freq', '1500', 1500], ['lpf_freq', 'BYPASS', 20000], ['lpf_freq', '1,500', 1500],
  ['lpf_freq', '2 kHz', 2000],
  ['ducking_amount', 'off', 0], ['ducking_amount', '-18', 0.5],
  ['tilt_eq', '-6', -6], ['tilt_eq', '+3.5', 3.5],
  ['hiss', '12', 0.12], ['saturation', '50', 0.5],
  ['gate', 'off', -81], ['gate', '12', -12], ['gate', '-12', -12],
  ['wow_rate', '0.25', 0.1], ['wow_rnd', '50', 1],
  ['derez', '100', 1],
  ['predelay', 'off', 0], ['predelay', '12.5ms', 12.5],
  ['drive_freq', '2.5k', 2500], ['drive_freq', 'bypass', 20],
  ['wet_pan_x', 'L30', -0.3], ['wet_pan_x', 'left 30', -0.3], ['wet_pan_x', '-30', -0.3], ['wet_pan_x', '150', 1],
  ['wet_pan_x', ' c ', 0], ['wet_pan_x', 'R 20', 0.2], ['wet_pan_x', 'LEFT', undefined],
  ['wet_pan_y', 'B20', -0.2], ['source_pan_y', 'front 40', 0.4],
];

describe('value texts', () => {
  it.each(textCases)('%s at %s reads %s', (id, v, text) => {
    expect(valueText(id, v)).toBe(text);
  });

  it('a per-pair ID reads through its bare ID', () => {
    expect(valueText('centre_mix', 0.25)).toBe('50%');
    expect(valueText('topfront_mod_depth', 0.5)).toBe('50%');
  });
});

describe('parsers', () => {
  it.each(parseCases)('%s typed %j gives %s', (id, text, value) => {
    const parsed = parseTyped(id, text);
    if (value === undefined) expect(parsed).toBeUndefined();
    else expect(parsed).toBeCloseTo(value, 5);
  });

  it('only parameters with a parser offer typing', () => {
    const withoutParser = Object.keys(parameterTable).filter((id) => !hasParser(id)).sort();
    expect(withoutParser).toEqual(
      ['char_order', 'char_pos', 'character_on', 'drive_band', 'drive_mode', 'drive_slope', 'early_mod', 'filter_path',
        'nubria_path', 'reverb_on', 'reverb_type', 'reverse', 'shimmer_on', 'shimmer_path', 'timbre'].sort()
    );
  });

  it('tilt_eq alone starts its field from an edit text, signed', () => {
    expect(editText('tilt_eq', -6)).toBe('-6.0');
    expect(editText('tilt_eq', 6)).toBe('6.0');
    expect(editText('mix', 0.5)).toBeUndefined();
  });
});

// Texts typed as a user or a pasted script writes numbers: the Unicode minus is a minus, an
// exponent belongs to its number (or the text is refused when it leaves the finite numbers), and
// no word for infinity or not-a-number becomes a value; each next to the plain form it must match.
const MINUS = '\u2212';
const typedNumberCases = [
  ['input_gain', `${MINUS}6`, 54 / 72], ['input_gain', '-6', 54 / 72], ['input_gain', '6', 66 / 72],
  ['input_gain', 'Infinity', undefined], ['input_gain', '-Infinity', undefined], ['input_gain', 'NaN', undefined],
  ['input_gain', '-inf', 0], ['input_gain', '1e9', 1], ['input_gain', '-1e9', 0], ['input_gain', '1e999', undefined],
  ['output_gain', `${MINUS}12`, 48 / 72], ['output_gain', 'infinity', undefined],
  ['tilt_eq', `${MINUS}6`, -6], ['tilt_eq', `${MINUS}6.5dB`, -6.5], ['tilt_eq', '1e1', 10], ['tilt_eq', '5E-1', 0.5],
  ['tilt_eq', 'Infinity', undefined], ['tilt_eq', 'NaN', undefined],
  ['gate', `${MINUS}12`, -12], ['ducking_amount', `${MINUS}18`, 0.5],
  ['wet_pan_x', `${MINUS}30`, -0.3], ['wet_pan_x', '-30', -0.3], ['source_pan_y', `${MINUS}40`, -0.4],
  ['mix', '5e1', 0.25], ['mix', '1e999', undefined], ['ascend', '2.9e1', 0.29], ['ascend', 'Infinity', undefined],
  ['expanse', '1e1', 10], ['expanse', '2.4e0sec', 2.4], ['expanse', '3.5sec', 3.5],
  ['predelay', '1.25e2ms', 125], ['mod_rate', '2.5e0Hz', 2.5],
  ['hpf_freq', '1e2', 100], ['hpf_freq', '1.5e2', 150], ['hpf_freq', '1.5', 1500], ['hpf_freq', '1e-1k', 100],
  ['lpf_freq', '1.5e3', 1500], ['lpf_freq', '1.5', 1500], ['drive_freq', '2e3', 2000],
  ['nubria', '1e0', 0.011], ['wow_rnd', '5e1', 1],
];

// DIMENSION moves in steps of 0.01, 1 1/3 % apart above 100 %: a typed percent takes the step
// that reads as typed, and what a step reads, typed back, gives that step.
const dimensionCases = [
  ['100', 2, '100%'], ['101', 2.01, '101%'], ['102', 2.02, '102%'], ['104', 2.03, '104%'],
  ['149', 2.37, '149%'], ['150', 2.38, '150%'], ['151', 2.38, '150%'], ['152', 2.39, '152%'],
  ['500', 5, '500%'], ['250', 3.13, '250%'], ['99', 1.98, '99%'], ['25', 0.5, '25%'],
];

describe('typed numbers', () => {
  it.each(typedNumberCases)('%s typed %j gives %s', (id, text, value) => {
    const parsed = parseTyped(id, text);
    if (value === undefined) expect(parsed).toBeUndefined();
    else expect(parsed).toBeCloseTo(value, 5);
  });

  it.each(dimensionCases)('DIMENSION typed %s takes %s and reads %s', (text, value, shown) => {
    const parsed = parseTyped('dimension', text);
    expect(parsed).toBeCloseTo(value, 9);
    expect(valueText('dimension', Math.fround(parsed))).toBe(shown);
  });

  it('what any DIMENSION step reads, typed back, reads the same', () => {
    for (let k = 50; k <= 500; k += 1) {
      const shown = valueText('dimension', Math.fround(k / 100));
      expect(valueText('dimension', Math.fround(parseTyped('dimension', shown))), `${k / 100}`).toBe(shown);
    }
  });
});

describe('shared rules', () => {
  it.each([
    ['12.5', 12.5], ['-3', -3], ['.5', 0.5], ['5.', 5], ['a-b7', 7], ['1,234.5', 1234.5], ['--4', -4], ['', undefined],
    ['-', undefined], ['.', undefined], ['x', undefined],
  ])('the number in %j is %s', (text, n) => expect(numberIn(text)).toBe(n));

  it.each([[999.9, '999Hz'], [1000, '1.0kHz'], [19999, '20.0kHz']])('frequency %s reads %s', (v, t) => expect(frequencyText(v)).toBe(t));

  it.each([[-0.5, 'NUBRIA'], [0.49, 'NUBRIA'], [0.5, 'HALL'], [99, 'BLOOM'], [NaN, 'NUBRIA']])(
    'choice %s of the reverb types is %s', (v, t) => expect(choiceText(reverbTypes, v)).toBe(t));

  it.each([[0.004, 'C'], [0.005, 'R 1'], [-1, 'L 100']])('position %s reads %s', (v, t) => expect(positionText(v, 'L', 'R')).toBe(t));

  it('a position reads "C" as the centre and its negative letter as the sign', () => {
    expect(parsePosition('c', 'L')).toBe(0);
    expect(parsePosition('BACK 10', 'B')).toBe(-0.1);
    expect(parsePosition('LEFT 10', 'B')).toBe(0.1);
  });

  it('the gain knob puts 0 dB at its centre and keeps both ends', () => {
    for (const [p, u] of [[0, 0], [0.5, gainZ], [1, 1], [0.25, gainZ / 2]]) {
      expect(gainPositionToLinear(p)).toBeCloseTo(u, 12);
      expect(gainLinearToPosition(u)).toBeCloseTo(p, 12);
    }
    expect(gainZ).toBeCloseTo(0.83325, 12);
  });
});
