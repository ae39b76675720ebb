// The header against the mock native side: stepping through presets, the list with its
// categories, heights and scrolling, saving, replacing and removing user presets and what the
// page says when the folder refuses them, the name's length cap, names from disk shown as text
// and in scripts Inter lacks, the version's problem report and the About dialog.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { loadFixture } from '../harness/fixture.js';
import { launchBrowser, openPage, screenshot } from '../harness/page.js';

let browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

const initial = (key) => loadFixture('stereo').initialisationData.find(([k]) => k === key)[1];
const userPresets = (names, presetIndex = 0) => ({ names, values: names.map(() => ({ drive: 0.7 })), presetIndex });
const control = (name) => `[data-tw-control="${name}"]`;
const list = '[data-tw-preset-list]';
const shownName = (page) => page.locator('[data-tw-preset-name]').textContent();
const payloads = async (mock, name) => (await mock.events(name)).map((e) => e.payload);

async function openList(page) {
  await page.click(control('preset-name'));
  await page.waitForSelector(list);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

/** Whether a row lies wholly inside its scrolling column. */
function rowInView(page, column, index) {
  return page.evaluate(([c, i]) => {
    const scroller = document.querySelector(`[data-tw-scroll="${c}"]`);
    const row = scroller.querySelector(i);
    return row.offsetTop >= scroller.scrollTop && row.offsetTop + row.offsetHeight <= scroller.scrollTop + scroller.clientHeight;
  }, [column, index]);
}

describe('the preset field', () => {
  it('Next on the last preset loads the first; the native side names the current preset; "—" steps from the first', async () => {
    const { page, mock, errors } = await openPage(browser, { init: { presetIndex: 30 } });
    await mock.settled();
    expect(await shownName(page)).toBe(initial('presetNames')[30]);
    await page.click(control('preset-next'));
    await page.waitForTimeout(50);
    expect(await payloads(mock, 'loadPreset')).toEqual([0]);
    expect(await shownName(page)).toBe('Default');
    // The factory row reached the parameters through the relays.
    const row = initial('presetValues')[0];
    expect(await page.evaluate(() => window.__vellarisMock.values.expanse)).toBeCloseTo(0.1 + 39.9 * row.expanse ** 2, 1);

    await mock.emit('presetChanged', 5);
    await page.waitForTimeout(30);
    expect(await shownName(page)).toBe(initial('presetNames')[5]);
    await mock.emit('presetChanged', -1);
    await page.waitForTimeout(30);
    expect(await shownName(page)).toBe('\u2014');
    await page.click(control('preset-prev'));
    await page.waitForTimeout(50);
    expect((await payloads(mock, 'loadPreset')).at(-1)).toBe(30);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a long name shrinks to the field, not below 0.6', async () => {
    const long = 'A Very Long Preset Name Indeed';
    const { page, mock } = await openPage(browser, { init: { userPresets: userPresets([long, 'W'.repeat(48)], 31), presetIndex: 31 } });
    await mock.settled();
    const scaleOf = () => page.locator('[data-tw-preset-name]').evaluate((e) => new DOMMatrix(getComputedStyle(e).transform).a);
    const fits = await page.evaluate(() => {
      const name = document.querySelector('[data-tw-preset-name]');
      return name.getBoundingClientRect().width <= name.parentElement.getBoundingClientRect().width - 8 + 0.5;
    });
    expect(await scaleOf()).toBeLessThan(1);
    expect(fits).toBe(true);
    await page.click(control('preset-next'));
    await page.waitForTimeout(50);
    expect(await scaleOf()).toBeCloseTo(0.6, 5);
    await page.close();
  });
});

describe('the preset list', () => {
  it('opening refreshes the user presets and shows the current preset in Spaces; one Escape closes list and panel', async () => {
    const { page, mock } = await openPage(browser, { init: { presetIndex: 16, lowerPanel: 1 }, panelOpen: true });
    await mock.settled();
    await openList(page);
    expect(await payloads(mock, 'refreshUserPresets')).toEqual([{}]);
    expect(await page.locator(`${list} [data-tw-category]`).evaluateAll((rows) => rows.map((r) => r.textContent))).toEqual(['Spaces', 'Tape & Lo-Fi', 'User']);
    expect(await page.locator(`${list} [data-tw-scroll="categories"] [data-tw-preset-row]`).allTextContents()).toEqual(['Default']);
    expect(await page.locator('[data-tw-category="Spaces"]').evaluate((e) => getComputedStyle(e).color)).toBe('rgb(241, 241, 238)');
    expect(await rowInView(page, 'presets', '[data-tw-preset-row="16"]')).toBe(true);
    expect(await page.locator(list).evaluate((e) => e.getBoundingClientRect().height)).toBe(22 * 16 + 8 + 2);

    // Hovering a category selects it; choosing a preset loads it and closes the list.
    await page.hover('[data-tw-category="Tape & Lo-Fi"]');
    expect(await page.locator(`[data-tw-scroll="presets"] [data-tw-preset-row]`).count()).toBe(14);
    await page.click('[data-tw-scroll="presets"] [data-tw-preset-row="20"] button');
    expect((await payloads(mock, 'loadPreset')).at(-1)).toBe(20);
    expect(await page.locator(list).count()).toBe(0);

    await openList(page);
    await page.keyboard.press('Escape');
    await page.waitForTimeout(50);
    expect(await page.locator(list).count()).toBe(0);
    expect(await page.getAttribute('[data-tw-app]', 'data-tw-open-panel')).toBe('');
    await page.close();
  });

  it.each([
    ['3 rows is 140 high', { presetNames: ['Init', 'Plate'], presetFolders: ['', 'Rooms'], presetValues: [], presetIndex: 1 }, 140, false],
    ['40 rows is 404 high and scrolls to the current user preset', {
      userPresets: userPresets(Array.from({ length: 39 }, (_, i) => `Mine ${i + 1}`), 65), presetIndex: 65,
    }, 404, true],
  ])('%s', async (_, init, height, scrolls) => {
    const { page, mock } = await openPage(browser, { init });
    await mock.settled();
    await openList(page);
    expect(await page.locator(list).evaluate((e) => e.getBoundingClientRect().height)).toBe(height + 2);
    expect(await page.locator('[data-tw-scrollbar]').count()).toBe(scrolls ? 1 : 0);
    if (scrolls) {
      expect(await page.locator('[data-tw-category="User"]').evaluate((e) => getComputedStyle(e).color)).toBe('rgb(241, 241, 238)');
      expect(await page.locator('[data-tw-scroll="presets"]').evaluate((e) => e.scrollTop)).toBeGreaterThan(0);
      expect(await rowInView(page, 'presets', '[data-tw-preset-row="65"]')).toBe(true);
    }
    await page.close();
  });

  it('saves a typed name as the native side sanitises it, notes a replacement, and removes', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    await openList(page);
    await page.click('[data-tw-category="User"]');
    await page.click(control('user-preset-add'));
    expect(await page.evaluate(() => document.activeElement?.dataset.twControl)).toBe('user-preset-name');
    expect(await page.locator('[data-tw-save-note]').evaluate((e) => getComputedStyle(e).visibility)).toBe('hidden');
    await page.keyboard.type('  ..My: Room?  ');
    expect(await page.locator('[data-tw-save-note]').textContent()).toBe('SAVES AS \u201cMy Room\u201d');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-tw-scroll="presets"] [data-tw-preset-row="31"]');
    expect(await payloads(mock, 'saveUserPreset')).toEqual([{ name: 'My Room' }]);
    expect(await page.locator('[data-tw-preset-row="31"]').textContent()).toBe('My Room');
    expect(await shownName(page)).toBe('My Room');

    // The same name in another case replaces it; Escape leaves the prompt and keeps the list.
    await page.click(control('user-preset-add'));
    await page.keyboard.type('my room');
    expect(await page.locator('[data-tw-save-note]').textContent()).toBe('REPLACES \u201cMy Room\u201d');
    await page.keyboard.press('Escape');
    expect(await page.locator(list).count()).toBe(1);
    expect(await page.locator('[data-tw-save-prompt]').count()).toBe(0);

    await page.click(control('user-preset-remove'));
    expect(await page.locator('[data-tw-remove-prompt] > div').first().textContent()).toBe('REMOVE \u201cMy Room\u201d?');
    await page.click(control('user-preset-remove-yes'));
    await page.waitForFunction(() => !document.querySelector('[data-tw-preset-row="31"]'));
    expect(await payloads(mock, 'removeUserPreset')).toEqual([{ name: 'My Room' }]);
    expect(await shownName(page)).toBe('\u2014');
    expect(await page.locator(list).count()).toBe(1);
    await page.close();
  });

  it('names from disk are text cut with an ellipsis; a misshapen answer falls back', async () => {
    // In the native side's order, which the refresh on opening keeps.
    const names = ['<b>bold</b><img src=x onerror="window.hit=1">', 'Star \ud83d\ude00 Hall', 'x'.repeat(1000), '\u05e9\u05dc\u05d5\u05dd Room'];
    const { page, mock, errors } = await openPage(browser, { init: { userPresets: userPresets(names) } });
    await mock.settled();
    await openList(page);
    await page.click('[data-tw-category="User"]');
    const rows = page.locator('[data-tw-scroll="presets"] [data-tw-preset-row]');
    expect(await rows.allTextContents()).toEqual(names);
    expect(await page.locator(`${list} b, ${list} img`).count()).toBe(0);
    const long = await page.locator('[data-tw-preset-row="33"] button span').last().evaluate((e) => ({ cut: e.scrollWidth > e.clientWidth, overflow: getComputedStyle(e).textOverflow }));
    expect(long).toEqual({ cut: true, overflow: 'ellipsis' });
    expect(await page.evaluate(() => window.hit)).toBeUndefined();

    await mock.emit('userPresetsChanged', { names: 'not a list', values: [1, null], presetIndex: 'x' });
    await page.waitForTimeout(30);
    expect(await rows.count()).toBe(0);
    expect(await shownName(page)).toBe('Default');
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('user presets the native side cannot save or remove', () => {
  const readOnly = 'the preset folder is read-only';
  const setFault = (page, reason) => page.evaluate((r) => (window.__vellarisMock.presetFolderFault = r), reason);
  const failureText = (page) => page.locator('[data-tw-preset-failure]').textContent();

  it('a save, replacement or removal the folder refuses opens its prompt again with the reason', async () => {
    const { page, mock, errors } = await openPage(browser, { init: { userPresets: userPresets(['Hall']) } });
    await mock.settled();
    await openList(page);
    await page.click('[data-tw-category="User"]');
    await setFault(page, readOnly);

    await page.click(control('user-preset-add'));
    await page.keyboard.type('Room');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-tw-preset-failure]');
    expect(await failureText(page)).toBe(`NOT SAVED: ${readOnly}`);
    expect(await page.locator('[data-tw-preset-failure]').evaluate((e) => getComputedStyle(e).textTransform)).toBe('uppercase');
    expect(await page.inputValue(control('user-preset-name'))).toBe('Room');
    expect(await page.evaluate(() => document.activeElement?.dataset.twControl)).toBe('user-preset-name');
    await screenshot(page, 'header-preset-not-saved');

    // Typing on gives the usual note; once the folder takes it, Enter saves.
    await page.keyboard.type(' 2');
    expect(await page.locator('[data-tw-preset-failure]').count()).toBe(0);
    await setFault(page, null);
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-tw-scroll="presets"] [data-tw-preset-row="32"]');
    expect(await page.locator('[data-tw-save-prompt]').count()).toBe(0);

    await setFault(page, 'the disk is full');
    await page.click(control('user-preset-add'));
    await page.keyboard.type('hall');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-tw-preset-failure]');
    expect(await failureText(page)).toBe('NOT REPLACED: the disk is full');
    await page.keyboard.press('Escape');

    await setFault(page, readOnly);
    await page.click(`[data-tw-preset-row="31"] ${control('user-preset-remove')}`);
    await page.click(control('user-preset-remove-yes'));
    await page.waitForSelector('[data-tw-remove-prompt] [data-tw-preset-failure]');
    expect(await failureText(page)).toBe(`NOT REMOVED: ${readOnly}`);
    expect(await page.locator('[data-tw-remove-prompt] > div').first().textContent()).toBe('REMOVE \u201cHall\u201d?');
    await screenshot(page, 'header-preset-not-removed');
    await page.click(control('user-preset-remove-no'));
    expect(await page.locator('[data-tw-scroll="presets"] [data-tw-preset-row]').allTextContents()).toEqual(['Hall', 'Room 2']);
    expect(await payloads(mock, 'saveUserPreset')).toEqual([{ name: 'Room' }, { name: 'Room 2' }, { name: 'hall' }]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('the name field counts code points as the native side does: 30 keys are kept, 60 are cut to 48', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    await openList(page);
    await page.click('[data-tw-category="User"]');
    const key = '\ud83c\udfb9';
    for (const count of [30, 60]) {
      await page.click(control('user-preset-add'));
      await page.keyboard.insertText(key.repeat(count));
      expect(Array.from(await page.inputValue(control('user-preset-name')))).toHaveLength(Math.min(count, 48));
      await page.keyboard.press('Enter');
      await page.waitForTimeout(50);
    }
    expect(await payloads(mock, 'saveUserPreset')).toEqual([{ name: key.repeat(30) }, { name: key.repeat(48) }]);
    await page.close();
  });
});

describe('names in scripts Inter lacks', () => {
  /** The fonts the browser drew a node's text with: [{ familyName, glyphCount }]. */
  async function fontsDrawing(page, selector) {
    const session = await page.context().newCDPSession(page);
    await session.send('DOM.enable');
    await session.send('CSS.enable');
    const { root } = await session.send('DOM.getDocument', { depth: -1 });
    const { nodeId } = await session.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    const { fonts } = await session.send('CSS.getPlatformFontsForNode', { nodeId });
    await session.detach();
    return fonts.map(({ familyName, glyphCount }) => ({ familyName, glyphCount }));
  }

  it('draw every character from a CJK font the stack names, not as boxes', async () => {
    const names = ['\u65e5\u672c\u8a9e', '\ud55c\uad6d\uc5b4 \ud640', '\u3072\u3089\u304c\u306a'];
    const { page, mock } = await openPage(browser, { init: { userPresets: userPresets(names, 31), presetIndex: 31 } });
    await mock.settled();
    await openList(page);
    await page.click('[data-tw-category="User"]');
    const stack = await page.locator('[data-tw-preset-row="31"] button span').last().evaluate((e) => getComputedStyle(e).fontFamily);
    const named = stack.split(',').map((f) => f.trim().replace(/^"|"$/g, ''));

    // In the native side's order, which the refresh on opening may change.
    for (const index of [31, 32, 33]) {
      const text = `[data-tw-preset-row="${index}"] button span:last-child`;
      const name = await page.locator(text).textContent();
      const fonts = await fontsDrawing(page, text);
      const cjk = fonts.filter((f) => !f.familyName.startsWith('Inter'));
      expect(cjk.map((f) => named.includes(f.familyName)), JSON.stringify(fonts)).not.toContain(false);
      expect(cjk.reduce((n, f) => n + f.glyphCount, 0), `${name}: ${JSON.stringify(fonts)}`).toBe(Array.from(name.replace(/ /g, '')).length);
    }
    await screenshot(page, 'header-preset-list-cjk');
    await page.close();
  });
});

describe('version and About', () => {
  it('Shift-click on the version asks for the problem report; About opens from the logo, its links ask the native side for addresses it allows, and its Escape closes only it', async () => {
    const { page, mock } = await openPage(browser, { init: { lowerPanel: 1, buildChannel: 'testing' }, panelOpen: true });
    await mock.settled();
    expect(await page.locator(control('version')).textContent()).toBe(`v${initial('pluginVersion')}`);
    expect(await page.locator('[data-tw-testing]').textContent()).toBe('TESTING');
    await page.click(control('version'));
    await page.click(control('version'), { modifiers: ['Shift'] });
    const reports = await payloads(mock, 'twBugReport');
    expect(reports).toHaveLength(1);
    expect(Object.keys(reports[0].page)).toEqual(['userAgent', 'dpr', 'viewport', 'uptimeMs', 'panel', 'errors']);
    expect(reports[0].page).toMatchObject({ panel: 'advanced', viewport: '1000 x 800', errors: [] });

    await page.click(control('about'));
    await page.waitForSelector('[role="dialog"][aria-label="About Tarnwick"]');
    // It keeps the keyboard, or inside the plug-in its Escape would go to the host.
    expect((await payloads(mock, 'webViewWantsKeys')).at(-1)).toEqual({ on: true });
    await page.click(control('about-site'));
    await page.click(control('about-support'));
    const urls = (await payloads(mock, 'openExternalUrl')).map((p) => p.url);
    expect(urls).toHaveLength(2);
    for (const url of urls) {
      expect(url.startsWith('https://tarnwick.com/') || url.startsWith('https://www.tarnwick.com/')).toBe(true);
      expect(Object.fromEntries(new URL(url).searchParams)).toEqual({ utm_source: 'VELLARIS', utm_medium: 'plugin', utm_content: 'about_panel' });
    }
    expect(new Set(urls).size).toBe(2);
    expect(await page.locator('a[href]').count()).toBe(0);

    await page.keyboard.press('Escape');
    await page.waitForTimeout(30);
    expect(await page.locator('[data-tw-about]').count()).toBe(0);
    expect(await page.getAttribute('[data-tw-app]', 'data-tw-open-panel')).toBe('advanced');
    expect((await payloads(mock, 'webViewWantsKeys')).at(-1)).toEqual({ on: false });

    // A click on the dimmed area closes it; one inside the card does not.
    await page.click(control('about'));
    await page.click('[role="dialog"]');
    expect(await page.locator('[data-tw-about]').count()).toBe(1);
    await page.mouse.click(20, 20);
    expect(await page.locator('[data-tw-about]').count()).toBe(0);
    await page.close();
  });
});
