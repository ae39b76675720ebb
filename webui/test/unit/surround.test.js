// The surround panel as pure functions on the native side's own layouts: titles, groups and bar
// places, the pad's mode and maths, mute and solo, the speaker drawings and the channel monitor.
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { describeLayout, parseSpeakerLayout } from '../../src/stores/surround.js';
import { parseChannelMonitor } from '../../src/stores/channelMonitor.js';
import {
  drawingCentreX, meterBars, monitorState, padMode, panelTitle, rowPlaces, toggled,
} from '../../src/surround/panelLayout.js';
import { dotAt, padHalf, padPoint, picksPassive, positionAt, ringRadius, toNormalised } from '../../src/surround/padMaths.js';
import { drawingKey, drawingNames, preparedDrawing } from '../../src/surround/speakerDrawing.js';
import { drawingFolder, drawingSpeakers, drawingSvg, speakerPositions } from '../../tools/speaker-drawings.js';
import { layoutJson, loadFixture } from '../harness/fixture.js';

const dump = Boolean(loadFixture());
const onDump = dump ? describe : describe.skip;
const layoutOf = (name) => parseSpeakerLayout(layoutJson(name));
const view = (name) => {
  const layout = layoutOf(name);
  return { layout, ...describeLayout(layout) };
};

onDump('the panel on the native layouts', () => {
  it.each([
    ['Mono', 'MONO', null],
    ['Stereo', 'STEREO', null],
    ['3.1', '3.1 SURROUND', ['FRONT', 'CENTER', 'LFE']],
    ['5.1', '5.1 SURROUND', ['FRONT', 'CENTER', 'LFE', 'SURROUND']],
    ['7.1.4', '7.1.4 IMMERSIVE', ['FRONT', 'CENTER', 'LFE', 'SURROUND', 'REAR', 'TOP FRONT', 'TOP REAR']],
    ['9.1.6', '9.1.6 IMMERSIVE', ['FRONT', 'CENTER', 'LFE', 'WIDE', 'SURROUND', 'REAR', 'TOP FRONT', 'TOP MID', 'TOP REAR']],
  ])('%s is titled %s with the groups %j', (name, title, groups) => {
    const v = view(name);
    expect(panelTitle(v.layout, v)).toBe(title);
    if (groups) expect(v.groups.map((g) => g.name)).toEqual(groups);
  });

  it('the 5.1 rear pair reads SURR over its bars; the 7.1.4 sides SURR and its rears REAR', () => {
    expect(meterBars(view('5.1').groups).labels.map((l) => l.short)).toEqual(['FRONT', 'CTR', 'LFE', 'SURR']);
    expect(meterBars(view('7.1.4').groups).labels.map((l) => l.short)).toContain('REAR');
  });

  it.each([
    ['Stereo', 'line'], ['2.1', 'line'], ['3.0', 'line'], ['3.1', 'line'], ['Quad', 'ring'], ['5.1', 'ring'],
    ['5.1.2', 'ring'], ['7.1', 'ring'], ['7.1.4', 'ring'], ['9.1.6', 'ring'],
  ])('%s puts the pad in %s mode', (name, mode) => expect(padMode(layoutOf(name).speakers)).toBe(mode));

  it('5.1 has six bars 20 apart in a group and 36 between groups, centred on 500, each on its channel', () => {
    const { bars, labels } = meterBars(view('5.1').groups);
    expect(bars.map((b) => b.x)).toEqual([421, 441, 477, 513, 549, 569]);
    expect(bars.map((b) => b.speaker.abbr)).toEqual(['L', 'R', 'C', 'Lfe', 'Ls', 'Rs']);
    expect(labels.map((l) => l.centre)).toEqual([436, 482, 518, 564]);
    expect(drawingCentreX(bars)).toBe(794);
  });

  it('9.1.6 puts its 16 bars in azimuth order within each group and the drawing right of them', () => {
    const { bars } = meterBars(view('9.1.6').groups);
    expect(bars).toHaveLength(16);
    expect(bars.map((b) => b.speaker.abbr).join(' ')).toBe('L R C Lfe Wl Wr Lss Rss Lrs Rrs Tfl Tfr Tsl Tsr Trl Trr');
    expect(bars[15].x + 10 - 500).toBe(500 - bars[0].x);
    expect(drawingCentreX(bars)).toBe((bars[15].x + 10 + 974) / 2);
    expect(drawingCentreX([])).toBe(500);
  });

  it('seven group rows are centred on 648, the header 27 above the first', () => {
    const { headerY, rowY } = rowPlaces(7);
    expect([rowY(0), rowY(3), rowY(6)]).toEqual([588, 648, 708]);
    expect(headerY).toBe(561);
  });

  it('the drawings agree with the native layouts of their names', () => {
    for (const key of Object.keys(drawingSpeakers)) {
      const layout = layoutOf(key === 'quad' ? 'Quad' : key);
      const drawn = [...drawingSvg(key).matchAll(/data-speaker="(\w+)"(?: data-az="(-?\d+)")?/g)].map(([, abbr, az]) => [abbr, az === undefined ? null : Number(az)]);
      const native = layout.speakers.map((s) => [s.abbr, s.lfe ? null : s.az]);
      expect(drawn.sort(), key).toEqual(native.sort());
      expect(layout.speakers.filter((s) => s.el > 0).map((s) => s.abbr).sort(), key).toEqual(drawn.map(([a]) => a).filter((a) => speakerPositions[a]?.height).sort());
    }
  });

  it('the native 7.1.4 layout the editor sends is the dump of 7.1.4', () => {
    const fixture = loadFixture('7.1.4');
    expect(fixture.initialisationData.find(([key]) => key === 'surroundLayout')[1]).toBe(layoutJson('7.1.4'));
  });

  it('soloing C in 5.1 leaves only C audible and mutes nothing', () => {
    const { speakers } = layoutOf('5.1');
    const state = monitorState({ mute: [], solo: ['C'] }, speakers);
    expect(speakers.map((s) => [s.abbr, state(s.abbr).audible, state(s.abbr).muted])).toEqual([
      ['L', false, false], ['R', false, false], ['C', true, false], ['Lfe', false, false], ['Ls', false, false], ['Rs', false, false],
    ]);
  });
});

describe('mute and solo', () => {
  const speakers = ['L', 'R', 'C'].map((abbr) => ({ abbr }));
  it.each([
    ['nothing set', { mute: [], solo: [] }, [true, true, true]],
    ['L muted', { mute: ['L'], solo: [] }, [false, true, true]],
    ['R soloed and muted', { mute: ['R'], solo: ['R'] }, [false, false, false]],
    ['a solo of an absent speaker', { mute: [], solo: ['Tfl'] }, [true, true, true]],
  ])('%s: audible %j', (_, monitor, audible) => {
    const state = monitorState(monitor, speakers);
    expect(speakers.map((s) => state(s.abbr).audible)).toEqual(audible);
  });

  it('a toggle adds or removes one entry and keeps absent speakers in the list', () => {
    expect(toggled(['Tfl', 'L'], 'L')).toEqual(['Tfl']);
    expect(toggled(['Tfl'], 'C')).toEqual(['Tfl', 'C']);
  });

  it.each([
    [{ mute: ['L', 'Xyz'], solo: ['C'] }, { mute: ['L', 'Xyz'], solo: ['C'] }],
    [{ mute: 'L', solo: { C: true } }, { mute: [], solo: [] }],
    [null, { mute: [], solo: [] }],
    [{ mute: ['L', 3, null] }, { mute: ['L'], solo: [] }],
  ])('the store reads %j as %j', (payload, lists) => expect(parseChannelMonitor(payload)).toEqual(lists));
});

describe('layouts the panel still lays out', () => {
  it.each([
    ['speakers with fields missing', [{ abbr: 'L' }, { abbr: 'R', az: 30 }, {}, { az: 'x' }]],
    ['duplicate abbreviations', [{ abbr: 'L', az: -30 }, { abbr: 'L', az: -30 }, { abbr: 'R', az: 30 }]],
    ['24 speakers', Array.from({ length: 24 }, (_, i) => ({ abbr: ['L', 'R', 'C', 'Ls', 'Rs', '?'][i % 6], az: i * 15 - 180, el: 0, index: i }))],
  ])('%s', (_, speakers) => {
    const facts = describeLayout(parseSpeakerLayout({ name: 'x', channels: speakers.length, speakers }));
    const { bars } = meterBars(facts.groups);
    expect(bars.every((b) => Number.isFinite(b.x))).toBe(true);
    expect(Number.isFinite(drawingCentreX(bars))).toBe(true);
    expect(['line', 'ring']).toContain(padMode(speakers));
  });
});

describe('position pad', () => {
  const ring = (px, py) => positionAt([px, py], 'ring');
  it('maps the ring radius to 1, 150 % of it onto the ring in the same direction, 0.02 of it to the centre', () => {
    const r = ringRadius;
    expect(r).toBe(77.6875);
    expect(padHalf).toBe(87.6875);
    expect(ring(padHalf + r, padHalf)).toEqual({ x: 1, y: 0 });
    const outside = ring(padHalf + 1.5 * r * 0.6, padHalf - 1.5 * r * 0.8);
    expect(outside.x).toBeCloseTo(0.6, 12);
    expect(outside.y).toBeCloseTo(0.8, 12);
    expect(ring(padHalf + 0.02 * r, padHalf - 0.01 * r)).toEqual({ x: 0, y: 0 });
  });

  it.each([
    [0.03, 0], [-0.039, 0], [0.04, 0.04], [-0.5, -0.5], [2, 1], [-3, -1],
  ])('on the line x %d of the radius is %d', (x, value) => expect(positionAt([padHalf + x * ringRadius, 14], 'line').x).toBeCloseTo(value, 12));

  it('writes a position back as a normalised value, clamped', () => {
    expect([-1, 0, 0.5, 2, -7].map(toNormalised)).toEqual([0, 0.5, 0.75, 1, 0]);
  });

  it('reads the pointer through the pad rectangle and the zoom correction', () => {
    const rect = { left: 100, top: 50, width: 175.375 * 1.5 };
    expect(padPoint(100 + 87.6875 * 1.5, 50 + 10 * 1.5, rect, 1)).toEqual([87.6875, 10]);
    const zoomed = padPoint(200 + 87.6875 * 1.5, 100 + 10 * 1.5, { left: 100, top: 50, width: 175.375 * 0.75 }, 2);
    expect(zoomed[0]).toBeCloseTo(87.6875, 9);
    expect(zoomed[1]).toBeCloseTo(10, 9);
  });

  it.each([
    ['on the passive dot', [padHalf + 30, padHalf], true],
    ['9 units off it', [padHalf + 30, padHalf + 9], true],
    ['11 units off it', [padHalf + 30, padHalf + 11], false],
    ['nearer the active dot', [padHalf + 6, padHalf], false],
  ])('a point %s picks: %s', (_, point, picks) => {
    const active = dotAt({ x: 0, y: 0 }, 'ring');
    const passive = dotAt({ x: 30 / ringRadius, y: 0 }, 'ring');
    expect(picksPassive(point, active, passive)).toBe(picks);
  });

  it('dots closer than 12 units never pick', () => {
    expect(picksPassive([padHalf + 11, padHalf], dotAt({ x: 0, y: 0 }, 'ring'), dotAt({ x: 11 / ringRadius, y: 0 }, 'ring'))).toBe(false);
  });
});

describe('speaker drawings', () => {
  it.each([
    ['Quad', 'quad'], ['5.1', '5.1'], ['5.0', '5.1'], ['7.0.4', '7.1.4'], ['2.0', '2.1'], ['9.1.6', '9.1.6'],
    ['3.0', '3.1'], ['4.0', null], ['6 ch', null], ['5.2', null], ['None', null], ['Stereo', null], ['7.1.6', null],
  ])('%s draws %s', (name, key) => expect(drawingKey(name)).toBe(key));

  it('the committed drawings are the script\'s, 220 square with the ring at 169.5 of 480', () => {
    expect(drawingNames.sort()).toEqual(Object.keys(drawingSpeakers).sort());
    for (const name of drawingNames) {
      const committed = fs.readFileSync(path.join(drawingFolder, `${name}.svg`), 'utf8');
      expect(committed, name).toBe(drawingSvg(name));
      expect(committed).toMatch(/width="220" height="220" viewBox="0 0 480 480"/);
      expect(committed).toMatch(/class="ring" cx="240" cy="240" r="169.5"/);
    }
  });

  it('as shown, strokes keep their width, every speaker is plain, and the LFE goes with the layout\'s', () => {
    const raw = drawingSvg('5.1');
    expect(raw).toContain('speaker highlighted');
    const shown = preparedDrawing('5.1', false);
    expect(shown).toContain('*{vector-effect:non-scaling-stroke}');
    expect(shown).not.toContain('speaker highlighted');
    expect(shown).not.toContain('id="LFE"');
    expect(shown.match(/data-speaker="/g)).toHaveLength(5);
    expect(preparedDrawing('5.1', true)).toContain('<g id="LFE">');
  });
});
