// The rack's order from the two routing parameters and back, the slot a dragged section takes,
// and the drive band scope's curve.
import { describe, expect, it } from 'vitest';
import { chooseSlot, dragCentre, moveToSlot, orderFromParameters, routingOf } from '../../src/tables/rackOrder.js';
import { bandMagnitude, magnitudeDb, scopeCurve } from '../../src/tables/driveScope.js';

describe('the rack order', () => {
  // char_pos is a choice of three: its normalised value is position / 2.
  it.each([
    [1, 0, ['character', 'shimmer', 'reverb']], // the defaults
    [1, 0.5, ['shimmer', 'character', 'reverb']],
    [1, 1, ['shimmer', 'reverb', 'character']],
    [0, 0, ['character', 'reverb', 'shimmer']],
    [0, 0.5, ['reverb', 'character', 'shimmer']],
    [0, 1, ['reverb', 'shimmer', 'character']], // the home order
  ])('shimmer_path %d, char_pos %d reads %j and sends it back unchanged', (shimmerPath, charPos, order) => {
    expect(orderFromParameters(shimmerPath, charPos)).toEqual(order);
    expect(routingOf(order)).toEqual({ shimmerLoop: shimmerPath === 1, charPos: 2 * charPos });
  });

  it('SHIMMER moved to the first slot of the home order loops into the reverb, character last', () => {
    expect(routingOf(moveToSlot(['reverb', 'shimmer', 'character'], 'shimmer', 0))).toEqual({ shimmerLoop: true, charPos: 2 });
  });
});

describe('the slot a dragged section takes', () => {
  it.each([
    ['CHARACTER at 603 stays last', 2, 603, 2],
    ['at 602 it takes the middle', 2, 602, 1],
    ['from the middle, 618.5 is not yet beyond', 1, 618.5, 1],
    ['beyond 618.5 it returns', 1, 618.6, 2],
    ['far left it takes the first', 2, 250, 0],
    ['on its own axis it stays', 0, 280, 0],
  ])('%s', (_, current, c, slot) => expect(chooseSlot(current, c)).toBe(slot));

  it.each([
    [721, 200, 751],
    [280, -200, 250],
    [500, -118, 382],
  ])('from axis %d a move of %d puts the centre at %d', (axis, dx, c) => expect(dragCentre(axis, dx)).toBe(c));
});

describe('the drive band scope', () => {
  const db = (band, slope, f) => magnitudeDb(bandMagnitude(band, 1000, slope, f));
  it.each([
    ['BPF 6 dB', 2, 0, 0],
    ['BPF 12 dB', 2, 1, 0],
    ['LPF 6 dB', 1, 0, -3.0103],
    ['LPF 12 dB', 1, 1, -3.0103],
    ['HPF 6 dB', 3, 0, -3.0103],
    ['HPF 12 dB', 3, 1, -3.0103],
  ])('%s reads %d dB at its frequency', (_, band, slope, expected) => expect(db(band, slope, 1000)).toBeCloseTo(expected, 3));

  it('12 dB falls twice as fast as 6 dB, two decades out', () => {
    expect(db(1, 0, 100000)).toBeCloseTo(-40, 0);
    expect(db(1, 1, 100000)).toBeCloseTo(-80, 0);
    expect(db(3, 1, 10)).toBeCloseTo(-80, 0);
  });

  it('has 121 points from 20 Hz to 20 kHz; OFF is flat 8 px below the top; the floor is -36 dB', () => {
    const off = scopeCurve(0, 400, 0, 120, 58);
    expect(off).toHaveLength(121);
    expect(off[0][0]).toBeCloseTo(0, 9);
    expect(off[120][0]).toBeCloseTo(120, 9);
    expect(new Set(off.map(([, y]) => y))).toEqual(new Set([8]));
    const hpf = scopeCurve(3, 20000, 1, 120, 58);
    expect(hpf[0][1]).toBe(58);
  });
});
