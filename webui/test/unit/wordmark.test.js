// The wordmark's snap: cap top and baseline on whole device pixels at any position and size.
import { describe, expect, it } from 'vitest';
import { snapToDevicePixels } from '../../src/header/Wordmark.jsx';

const capTop = 112.5;
const baseline = 856.5;

describe('the wordmark on device pixels', () => {
  it.each([
    [30.92, 36.29],
    [46.38, 54.43],
    [61.84, 72.58],
    [38.65, 45.36],
    [7.3, 21.77],
  ])('a box at %d, %d device pixels high, puts cap top and baseline on whole pixels', (top, height) => {
    const { transform, stroke } = snapToDevicePixels(top, height);
    const [, shift, k] = transform.match(/translate\(18 ([-\d.e]+)\) scale\(1 ([-\d.e]+)\)/).map(Number);
    const unit = height / 1000;
    // y' = shift + k (y - capTop), in units, then to device pixels.
    const device = (y) => top + (shift + k * (y - capTop)) * unit;
    const offGrid = (v) => Math.abs(v - Math.round(v));
    expect(offGrid(device(capTop))).toBeCloseTo(0, 6);
    expect(offGrid(device(baseline))).toBeCloseTo(0, 6);
    expect(Math.abs(device(capTop) - (top + capTop * unit))).toBeLessThanOrEqual(0.5);
    expect(stroke * unit).toBeCloseTo(0.504, 6);
  });
});
