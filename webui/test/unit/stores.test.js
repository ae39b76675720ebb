// The bridge and the stores as pure functions: initialisation values, speaker layouts, the
// bound pair, the level-matching and link clamps, and the page's diagnostic lines.
import { describe, expect, it } from 'vitest';
import { asciiJson } from '../../src/bridge/ascii.js';
import { initValue, unwrapInitValue } from '../../src/bridge/juce.js';
import { boundPair, describeLayout, parseSpeakerLayout } from '../../src/stores/surround.js';
import { followMove } from '../../src/stores/matching.js';
import { beginDrag, isDragActive } from '../../src/stores/drag.js';
import { presetValueFor } from '../../src/stores/presets.js';
import { createDiagnostics, diagnosticLine } from '../../src/shell/diagnostics.js';
import { pairParameterId } from '../../src/tables/pairs.js';
import { loadFixture } from '../harness/fixture.js';

describe('initialisation values', () => {
  it.each([
    [[5], 5], [[[1, 2]], [1, 2]], [[], []], [7, 7], ['text', 'text'], [[{ a: 1 }, 2], { a: 1 }], [undefined, undefined],
  ])('%j reads as %j', (stored, value) => expect(unwrapInitValue(stored)).toEqual(value));

  it('reads the first element under a key, and nothing for a missing key', () => {
    window.__JUCE__.initialisationData.linkMask = [496];
    expect(initValue('linkMask')).toBe(496);
    expect(initValue('noSuchKey')).toBeUndefined();
    expect(initValue('toString')).toBeUndefined();
  });
});

describe('speaker layouts', () => {
  const none = { name: 'None', channels: 0, speakers: [] };
  it.each([
    ['not json', none],
    ['{"name":"5.1"}', none],
    [null, none],
    [42, none],
    [{ speakers: 'L R' }, none],
    ['{"speakers":[{"abbr":"L"},{"abbr":"R"}]}', { name: 'None', channels: 2, speakers: [{ abbr: 'L' }, { abbr: 'R' }] }],
    [{ name: 'Mono', channels: 1, speakers: [{ abbr: 'C' }] }, { name: 'Mono', channels: 1, speakers: [{ abbr: 'C' }] }],
  ])('%j parses as %j', (value, layout) => expect(parseSpeakerLayout(value)).toEqual(layout));

  const layoutOf = (abbrs, el = {}) => ({
    name: 'x', channels: abbrs.length, speakers: abbrs.map((abbr, i) => ({ abbr, az: i * 10 - 40, el: el[abbr] ?? 0 })),
  });

  it('5.1 has its rear pair as SURROUND and is not immersive', () => {
    const facts = describeLayout(layoutOf(['L', 'R', 'C', 'Lfe', 'Ls', 'Rs']));
    expect(facts.surround).toBe(true);
    expect(facts.immersive).toBe(false);
    expect(facts.groups.map((g) => [g.pair, g.name, g.short])).toEqual([
      ['front', 'FRONT', 'FRONT'], ['centre', 'CENTER', 'CTR'], ['lfe', 'LFE', 'LFE'], ['rear', 'SURROUND', 'SURR'],
    ]);
  });

  it('with a side pair the rear pair is REAR; heights make it immersive; unknown speakers join no group', () => {
    const facts = describeLayout(layoutOf(['L', 'R', 'Lss', 'Rss', 'Lrs', 'Rrs', 'Tfl', 'Tfr', 'Xx'], { Tfl: 45, Tfr: 45 }));
    expect(facts.immersive).toBe(true);
    expect(facts.groups.map((g) => g.name)).toEqual(['FRONT', 'SURROUND', 'REAR', 'TOP FRONT']);
  });

  it('stereo is not surround', () => expect(describeLayout(layoutOf(['L', 'R'])).surround).toBe(false));

  const fixture = loadFixture('7.1.4');
  (fixture ? it : it.skip)("the native 7.1.4 layout groups as the page names them", () => {
    const layout = parseSpeakerLayout(fixture.initialisationData.find(([key]) => key === 'surroundLayout')[1]);
    const facts = describeLayout(layout);
    expect(facts.immersive).toBe(true);
    expect(facts.groups.map((g) => g.name)).toEqual(['FRONT', 'CENTER', 'LFE', 'SURROUND', 'REAR', 'TOP FRONT', 'TOP REAR']);
  });
});

describe('bound pair', () => {
  it.each([
    [false, 'wide', 511, 'front'],
    [true, 'wide', 511, 'front'],
    [true, 'wide', 0, 'wide'],
    [true, 'wide', 0b110000, 'wide'],
    [true, 'wide', 0b110100, 'side'],
    [true, 'rear', 0b110100, 'rear'],
    [true, 'front', 0b000110, 'front'],
  ])('surround %s, viewing %s with mask %i: %s', (surround, viewed, linkMask, bound) =>
    expect(boundPair({ surround, viewed, linkMask })).toBe(bound));

  it.each([
    ['mix', 'front', 'mix'], ['mix', 'centre', 'centre_mix'], ['reverb_on', 8, 'lfe_reverb_on'],
    ['wet_pan_x', 'side', 'wet_pan_x'], ['gate', 'rear', 'gate'], ['input_gain', 'toprear', 'toprear_input_gain'],
  ])('%s of %s is %s', (id, pair, resolved) => expect(pairParameterId(id, pair)).toBe(resolved));
});

describe('level matching and the ascend/descend link', () => {
  it.each([
    ['match', 0.2, 0.5, 0.9, { moved: 0.4, partner: 1.0, clamped: true }],
    ['match', 0.4, 0.9, 0.2, { moved: 0.4, partner: 0.7, clamped: false }],
    ['match', 0.6, 0.5, 0.5, { moved: 0.6, partner: 0.4, clamped: false }],
    ['match', 1.0, 0.5, 0.2, { moved: 0.7, partner: 0.0, clamped: true }],
    ['link', 0.9, 0.5, 0.7, { moved: 0.8, partner: 1.0, clamped: true }],
    ['link', 0.1, 0.5, 0.3, { moved: 0.2, partner: 0.0, clamped: true }],
    ['link', 0.6, 0.5, 0.3, { moved: 0.6, partner: 0.4, clamped: false }],
  ])('%s: moved to %s from %s with the partner at %s', (kind, x, m0, p0, result) => {
    const got = followMove(kind, x, m0, p0);
    expect(got.moved).toBeCloseTo(result.moved, 12);
    expect(got.partner).toBeCloseTo(result.partner, 12);
    expect(got.clamped).toBe(result.clamped);
  });
});

describe('page diagnostics', () => {
  it('lines carry the local time to the millisecond and are cut to 300 characters', () => {
    const at = new Date(2024, 0, 2, 3, 4, 5, 6);
    expect(diagnosticLine(at, 'boom')).toBe('03:04:05.006 boom');
    const long = diagnosticLine(at, 'x'.repeat(400));
    expect(long).toHaveLength(300);
    expect(long.startsWith('03:04:05.006 xxx')).toBe(true);
  });

  it('keeps the last 20 lines and sends the first 10', () => {
    const sent = [];
    const diagnostics = createDiagnostics({ send: (line) => sent.push(line), now: () => new Date(2024, 0, 1) });
    for (let i = 1; i <= 25; ++i) diagnostics.add(`line ${i}`);
    expect(sent.map((l) => l.slice(13))).toEqual(Array.from({ length: 10 }, (_, i) => `line ${i + 1}`));
    expect(diagnostics.lines().map((l) => l.slice(13))).toEqual(Array.from({ length: 20 }, (_, i) => `line ${i + 6}`));
  });
});

describe('bridge and shared counters', () => {
  it('JSON for the pipe is ASCII and reads back the same', () => {
    const value = { name: 'Hall\u00e9 Room', other: '\u00dcn\u00efcode \u65e5\u672c\u8a9e \ud83c\udfb9', n: 1 };
    const text = asciiJson(value);
    expect(/^[\x20-\x7e]*$/.test(text)).toBe(true);
    expect(JSON.parse(text)).toEqual(value);
  });

  it('a lone surrogate crosses the pipe as the replacement character', () => {
    const text = asciiJson({ name: 'a\ud83c b \udfb9c \\ud800' });
    expect(/^[\x20-\x7e]*$/.test(text)).toBe(true);
    expect(JSON.parse(text)).toEqual({ name: 'a\ufffd b \ufffdc \\ud800' });
  });

  it('a drag counts once however often its end is called', () => {
    const end1 = beginDrag();
    const end2 = beginDrag();
    end1();
    end1();
    expect(isDragActive()).toBe(true);
    end2();
    expect(isDragActive()).toBe(false);
  });

  it('the preset value comes from the factory or the user preset at the index', () => {
    const factory = [{ mix: 0.3 }, { mix: 'x' }];
    const user = { values: [{ mix: 0.7, drive: null }] };
    expect(presetValueFor('mix', { index: 0, factory, user })).toBe(0.3);
    expect(presetValueFor('mix', { index: 1, factory, user })).toBeUndefined();
    expect(presetValueFor('mix', { index: 2, factory, user })).toBe(0.7);
    expect(presetValueFor('drive', { index: 2, factory, user })).toBeUndefined();
    expect(presetValueFor('mix', { index: 3, factory, user })).toBeUndefined();
    expect(presetValueFor('mix', { index: -1, factory, user })).toBeUndefined();
  });
});
