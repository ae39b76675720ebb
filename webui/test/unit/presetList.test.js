// The preset browser's model on the factory lists this build sends, with user presets: the
// tree and its categories, stepping, the list's height, the name sanitiser and the save note.
import { describe, expect, it } from 'vitest';
import {
  buildPresetList, categoryOf, listHeight, presetName, sanitisePresetName, saveNote, stepPreset,
} from '../../src/tables/presetTree.js';
import { loadFixture } from '../harness/fixture.js';

const initial = (key) => loadFixture('stereo').initialisationData.find(([k]) => k === key)[1];
const factoryNames = initial('presetNames');
const factoryFolders = initial('presetFolders');
const factory = (userNames = []) => buildPresetList(factoryNames, factoryFolders, userNames);
const users = (n) => Array.from({ length: n }, (_, i) => `Mine ${i + 1}`);

describe('the factory tree', () => {
  it('has preset 0 at the top, then Spaces, Tape & Lo-Fi and User', () => {
    const list = factory();
    expect(list.topLevel).toEqual([0]);
    expect(list.categories.map((c) => [c.path, c.depth])).toEqual([['Spaces', 0], ['Tape & Lo-Fi', 0], ['User', 0]]);
    expect(list.categories[0].presets).toEqual(Array.from({ length: 16 }, (_, i) => i + 1));
    expect(list.categories[1].presets).toEqual(Array.from({ length: 14 }, (_, i) => i + 17));
    expect(list.order).toEqual(Array.from({ length: 31 }, (_, i) => i));
  });

  it('user presets follow as 31 + i in the User category', () => {
    const list = factory(['A', 'b']);
    expect(list.categories.map((c) => c.path)).toEqual(['Spaces', 'Tape & Lo-Fi', 'User']);
    expect(list.categories[2].presets).toEqual([31, 32]);
    expect(presetName(list, 32)).toBe('b');
    expect(categoryOf(list, 31)).toBe('User');
    expect(categoryOf(list, 5)).toBe('Spaces');
    // A preset without folder, and no preset at all, open the first category.
    expect(categoryOf(list, 0)).toBe('Spaces');
    expect(categoryOf(list, -1)).toBe('Spaces');
  });
});

describe('folders nest by their cumulative path, presets before subfolders', () => {
  it.each([
    ['a//b and a/b are one folder', ['a//b', 'a/b', 'a'], [['a', 0], ['a/b', 1], ['User', 0]], [2, 0, 1]],
    ['blank and empty folders are the top level', [' / ', '', 'x'], [['x', 0], ['User', 0]], [0, 1, 2]],
    ['a folder of its own called User takes no second one', ['User', 'q/r'], [['User', 0], ['q', 0], ['q/r', 1]], [0, 1]],
    ['a preset after a folder still comes first at its level', ['a/b', 'c', ''], [['a', 0], ['a/b', 1], ['c', 0], ['User', 0]], [2, 0, 1]],
  ])('%s', (_, folders, categories, order) => {
    const list = buildPresetList(folders.map((_, i) => `P${i}`), folders);
    expect(list.categories.map((c) => [c.path, c.depth])).toEqual(categories);
    expect(list.order).toEqual(order);
  });

  it('a category holds its whole subtree in stepping order', () => {
    const list = buildPresetList(['x', 'y', 'z'], ['a/b', 'a', 'a/b/c']);
    expect(list.categories.map((c) => [c.path, c.presets])).toEqual([['a', [1, 0, 2]], ['a/b', [0, 2]], ['a/b/c', [2]], ['User', []]]);
  });
});

describe('stepping', () => {
  const list = factory(['A']);
  it.each([
    ['next from the last loads the first', 31, 1, 0],
    ['previous from the first loads the last', 0, -1, 31],
    ['next in order', 16, 1, 17],
    ['no current preset counts from the first', -1, 1, 1],
    ['an index past the list counts from the first', 99, -1, 31],
  ])('%s', (_, current, direction, next) => expect(stepPreset(list, current, direction)).toBe(next));

  it('an empty list steps nowhere, and an unknown index has no name', () => {
    expect(stepPreset(buildPresetList(), 0, 1)).toBeUndefined();
    expect(presetName(list, -1)).toBe('\u2014');
    expect(presetName(list, 32)).toBe('\u2014');
  });
});

describe('the list height', () => {
  it.each([
    ['3 rows: the minimum', buildPresetList(['a', 'b'], ['', 'f']), 140],
    ['the factory lists: 16 in Spaces', factory(), 22 * 16 + 8],
    ['17 user presets and ADD PRESET', factory(users(17)), 22 * 18 + 8],
    ['40 rows: the maximum', factory(users(39)), 404],
  ])('%s', (_, list, height) => expect(listHeight(list)).toBe(height));
});

describe('the name sanitiser', () => {
  it.each([
    ['  ..My: Room?  ', 'My Room'],
    ['....', ''],
    ['. . .Hall', 'Hall'],
    ['"#@,;:<>*^|?\\/', ''],
    ['Plate.', 'Plate.'],
    ['\u05e9\u05dc\u05d5\u05dd room', '\u05e9\u05dc\u05d5\u05dd room'],
    ['\ud83d\ude00'.repeat(60), '\ud83d\ude00'.repeat(48)],
    [`${'x'.repeat(47)} y`, `${'x'.repeat(47)}`],
    // The native side drops control characters and text-reordering controls too.
    ['Tab\tName\r\n', 'TabName'],
    ['Warm\u202elav\u202ce', 'Warmlave'],
    ['\u2066a\u2069 .Pad', 'a .Pad'],
  ])('%j saves as %j', (typed, name) => expect(sanitisePresetName(typed)).toBe(name));
});

describe('the note line', () => {
  const names = ['My Room', 'Plate'];
  it.each([
    ['my room', 'REPLACES \u201cMy Room\u201d'],
    ['  ..My: Room?  ', 'REPLACES \u201cMy Room\u201d'],
    ['  ..New: Room?  ', 'SAVES AS \u201cNew Room\u201d'],
    ['  Spaced  ', ''],
    ['New', ''],
    ['???', ''],
  ])('%j notes %j', (typed, note) => expect(saveNote(typed, names)).toBe(note));
});
