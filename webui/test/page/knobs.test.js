// The face's controls against the mock native side: drags, wheel, resets and typing, each in
// one host gesture, late echoes, the level matching, the type list and MIX.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { loadFixture } from '../harness/fixture.js';
import { centreOf, launchBrowser, openPage, transitionsEnded } from '../harness/page.js';

let browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

// Echoes and repaints come late on a busy machine: what must change is awaited, not timed.
const POLL = { timeout: 3000 };
const knob = (id) => `[data-tw-knob="${id}"]`;
const initial = (key) => loadFixture('stereo').initialisationData.find(([k]) => k === key)[1];

async function drag(page, from, dy, { shift = false, steps = 10 } = {}) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  if (shift) await page.keyboard.down('Shift');
  await page.mouse.move(from.x, from.y - dy, { steps });
  await page.mouse.up();
  if (shift) await page.keyboard.up('Shift');
}

describe('knob drag', () => {
  it.each([
    ['at scale 1', 1000, false, 0.5],
    ['with Shift', 1000, true, 0.125],
    ['at width 1500', 1500, false, 1 / 3],
  ])('100 pixels up %s move DRIVE by the travel', async (_, width, shift, change) => {
    const { page, mock } = await openPage(browser, { width });
    await mock.settled();
    await drag(page, await centreOf(page, knob('drive')), 100, { shift });
    await page.waitForTimeout(50);
    await expect.poll(() => mock.value('drive'), POLL).toBeCloseTo(0.2 + change, 2);
    expect(await mock.gestures('drive')).toMatchObject({ begins: 1, ends: 1 });
    await page.close();
  });

  it('a 2 pixel move sends nothing; a drag ended by losing focus closes its gesture', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    const c = await centreOf(page, knob('drive'));
    await drag(page, c, 2, { steps: 2 });
    expect(await mock.gestures('drive')).toEqual({ begins: 0, ends: 0, sets: 0 });

    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x, c.y - 40, { steps: 4 });
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    const afterBlur = await mock.gestures('drive');
    await page.mouse.move(c.x, c.y - 80, { steps: 4 });
    await page.mouse.up();
    expect(afterBlur).toMatchObject({ begins: 1, ends: 1 });
    expect(await mock.gestures('drive')).toEqual(afterBlur);
    await page.close();
  });

  it('with echoes 30 ms late a dragged knob never moves back', async () => {
    const { page, mock } = await openPage(browser, { delay: 30 });
    await mock.settled();
    await page.evaluate(() => {
      const element = document.querySelector('[data-tw-knob="shimmer"]');
      window.shown = [];
      new MutationObserver(() => window.shown.push(Number(element.getAttribute('aria-valuenow')))).observe(element, { attributes: true, attributeFilter: ['aria-valuenow'] });
    });
    const c = await centreOf(page, knob('shimmer'));
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    for (let y = 4; y <= 120; y += 4) {
      await page.mouse.move(c.x, c.y - y);
      await page.waitForTimeout(7);
    }
    await page.mouse.up();
    await page.waitForTimeout(200);
    const shown = await page.evaluate(() => window.shown);
    expect(shown.length).toBeGreaterThan(10);
    const backwards = shown.filter((v, i) => i > 0 && v < shown[i - 1]);
    expect(backwards).toEqual([]);
    expect(shown.at(-1)).toBeCloseTo(0.6, 2);
    await page.close();
  });

  it('ten wheel steps make one gesture; a step past the end makes none', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    const c = await centreOf(page, knob('drive'));
    await page.mouse.move(c.x, c.y);
    // The ten steps go in one turn of the page's event loop, so a loaded machine can't space
    // them beyond the gesture's 250 ms.
    await page.evaluate(({ x, y }) => {
      const target = document.elementFromPoint(x, y);
      for (let i = 0; i < 10; ++i)
        target.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, clientX: x, clientY: y, bubbles: true, cancelable: true }));
    }, c);
    await page.waitForTimeout(350);
    await expect.poll(() => mock.value('drive'), POLL).toBeCloseTo(0.3, 3);
    expect(await mock.gestures('drive')).toMatchObject({ begins: 1, ends: 1, sets: 10 });

    await mock.setParameter('derez', 0);
    const d = await centreOf(page, knob('derez'));
    await page.mouse.move(d.x, d.y);
    await page.mouse.wheel(0, 100);
    await page.waitForTimeout(350);
    await expect.poll(() => mock.gestures('derez'), POLL).toEqual({ begins: 0, ends: 0, sets: 0 });
    await page.close();
  });

  it('Ctrl+Meta pointer-down is the host\'s arm click: the knob does nothing', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    const c = await centreOf(page, knob('drive'));
    await page.mouse.move(c.x, c.y);
    await page.keyboard.down('Control');
    await page.keyboard.down('Meta');
    await page.mouse.down();
    await page.mouse.move(c.x, c.y - 50, { steps: 5 });
    await page.mouse.up();
    await page.keyboard.up('Meta');
    await page.keyboard.up('Control');
    const [click] = await mock.events('proToolsArmClick');
    expect(click.payload.index).toBe(initial('paramIndices').drive);
    expect(click.payload.x).toBeCloseTo(c.x, 0);
    expect(click.payload.y).toBeCloseTo(c.y, 0);
    expect(await mock.gestures('drive')).toEqual({ begins: 0, ends: 0, sets: 0 });
    await page.close();
  });
});

describe('resets and typing', () => {
  it('Alt-click and double-click give the preset value; MIX gives its default', async () => {
    const { page, mock } = await openPage(browser, { init: { presetIndex: 3 } });
    await mock.settled();
    const preset = initial('presetValues')[3];
    const c = await centreOf(page, knob('drive'));
    await drag(page, c, 60);
    await page.keyboard.down('Alt');
    await page.mouse.click(c.x, c.y);
    await page.keyboard.up('Alt');
    await page.waitForTimeout(50);
    await expect.poll(() => mock.value('drive'), POLL).toBeCloseTo(preset.drive, 3);
    await drag(page, c, 60);
    await page.mouse.dblclick(c.x, c.y + 20);
    await page.waitForTimeout(50);
    await expect.poll(() => mock.value('drive'), POLL).toBeCloseTo(preset.drive, 3);
    expect(await mock.gestures('drive')).toMatchObject({ begins: 4, ends: 4 });

    const mix = await centreOf(page, '[data-tw-control="mix"]');
    await page.mouse.click(mix.x + 60, mix.y);
    await page.keyboard.down('Alt');
    await page.mouse.click(mix.x - 40, mix.y);
    await page.keyboard.up('Alt');
    await page.waitForTimeout(50);
    await expect.poll(() => mock.value('mix'), POLL).toBeCloseTo(0.423, 3);
    await page.close();
  });

  it('INPUT takes typed gains, "off" as the bottom, and ignores garbage, each in one gesture', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    const shown = () => page.locator(`${knob('input_gain')} [data-tw-value]`).textContent();
    const field = await centreOf(page, `${knob('input_gain')} [data-tw-value]`);
    let gestures = 0;
    for (const [typed, value, text, initialText] of [
      ['6', 1, '+6.0dB', '0.0dB'],
      ['off', 0, '-\u221edB', '+6.0dB'],
      ['-3.5', 0.856, '-3.5dB', ''],
      ['nonsense', 0.856, '-3.5dB', '-3.5dB'],
    ]) {
      await page.mouse.dblclick(field.x, field.y);
      await page.waitForSelector('[data-tw-type-in]');
      expect(await page.inputValue('[data-tw-type-in]')).toBe(initialText);
      await page.keyboard.type(typed);
      await page.keyboard.press('Enter');
      await page.waitForTimeout(80);
      if (typed !== 'nonsense') gestures += 1;
      await expect.poll(() => mock.value('input_gain'), { ...POLL, message: typed }).toBeCloseTo(value, 3);
      expect(await shown()).toBe(text);
      expect(await mock.gestures('input_gain')).toMatchObject({ begins: gestures, ends: gestures });
    }
    await page.close();
  });

  it('typed MIX goes through its parser; typed garbage changes nothing', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    for (const [typed, value] of [['50', 0.25], ['abc', 0.25], ['5', 0.003]]) {
      await page.click('[data-tw-control="mix-value"]');
      await page.keyboard.press('Control+A');
      await page.keyboard.type(typed);
      await page.keyboard.press('Enter');
      await page.waitForTimeout(50);
      await expect.poll(() => mock.value('mix'), POLL).toBeCloseTo(value, 4);
    }
    expect(await page.locator('[data-tw-control="mix-value"]').textContent()).toBe('5%');
    await page.close();
  });
});

describe('couplings, choices and MIX', () => {
  it('AUTO moves OUTPUT against INPUT within one gesture each, stopping the input at the end', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    await mock.setParameter('output_gain', 0.05);
    await page.click('[data-tw-control="auto"]');
    expect((await mock.events('setAutoGainEnabled')).at(-1).payload).toBe(true);
    await drag(page, await centreOf(page, knob('input_gain')), 60);
    await page.waitForTimeout(80);
    // OUTPUT started 0.05 above its bottom, so INPUT stops that far above 0 dB.
    await expect.poll(() => mock.value('output_gain'), POLL).toBeCloseTo(0, 3);
    expect(await mock.value('input_gain')).toBeCloseTo(0.909 + 0.05, 2);
    expect(await mock.gestures('input_gain')).toMatchObject({ begins: 1, ends: 1 });
    expect(await mock.gestures('output_gain')).toMatchObject({ begins: 1, ends: 1 });
    await page.close();
  });

  it('the type list sets the type in one gesture and closes', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    await page.click('[data-tw-control="reverb_type"]');
    await page.click('[data-tw-control="reverb-type-2"]');
    await page.waitForTimeout(50);
    await expect.poll(() => mock.value('reverb_type'), POLL).toBe(2);
    expect(await mock.gestures('reverb_type')).toEqual({ begins: 1, ends: 1, sets: 1 });
    expect(await page.locator('[data-tw-type-list]').count()).toBe(0);
    expect(await page.getAttribute('[data-tw-control="reverb_type"]', 'aria-label')).toBe('Reverb type: PLATE');
    await page.close();
  });

  it('a click at the middle of the MIX track at width 1500 gives 0.5 in one gesture', async () => {
    const { page, mock } = await openPage(browser, { width: 1500 });
    await mock.settled();
    await page.mouse.click(500 * 1.5, 429.5 * 1.5);
    await page.waitForTimeout(50);
    await expect.poll(async () => Math.sqrt(await mock.value('mix')), POLL).toBeCloseTo(0.5, 2);
    expect(await mock.gestures('mix')).toMatchObject({ begins: 1, ends: 1 });
    await page.close();
  });

  it('a section switched off by the host dims its values', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    const colour = () => page.locator(`${knob('nubria')} [data-tw-value]`).evaluate((e) => getComputedStyle(e).color);
    expect(await colour()).toBe('rgb(0, 246, 255)');
    await mock.setParameter('character_on', 0);
    await page.waitForTimeout(30);
    await expect.poll(() => colour(), POLL).toBe('rgb(169, 169, 169)');
    await page.close();
  });
});

describe('the rack', () => {
  const header = (section) => `[data-tw-control="section-${section}"] span`;
  const axisOf = (page, section) => page.locator(`[data-tw-section="${section}"]`).evaluate((e) => Number(e.dataset.twSectionAxis));
  const axes = async (page) => Object.fromEntries(await Promise.all(['reverb', 'shimmer', 'character'].map(async (s) => [s, await axisOf(page, s)])));

  async function homeOrder(page, mock) {
    await mock.setParameter('shimmer_path', 0);
    await mock.setParameter('char_pos', 2);
    await page.waitForTimeout(30);
    await expect.poll(() => axes(page), POLL).toEqual({ reverb: 280, shimmer: 500, character: 721 });
    // A section still sliding to its slot can pass under another's header and take its click.
    await transitionsEnded(page);
  }

  async function dragHeader(page, section, dx, { release = true } = {}) {
    const c = await centreOf(page, header(section));
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x + dx, c.y, { steps: Math.max(1, Math.round(Math.abs(dx) / 10)) });
    if (release) await page.mouse.up();
  }

  it('reads CHARACTER, SHIMMER, REVERB at the defaults; from the home order SHIMMER dragged 200 left loops into the reverb', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    expect(await axes(page)).toEqual({ character: 280, shimmer: 500, reverb: 721 });
    await homeOrder(page, mock);
    await dragHeader(page, 'shimmer', -200);
    await page.waitForTimeout(50);
    await expect.poll(async () => (await mock.events('setRackOrder')).map((e) => e.payload), POLL).toEqual([{ shimmerLoop: true, charPos: 2 }]);
    await expect.poll(async () => [await mock.value('shimmer_path'), await mock.value('char_pos')], POLL).toEqual([1, 2]);
    await expect.poll(() => axes(page), POLL).toEqual({ shimmer: 280, reverb: 500, character: 721 });
    // The page never sets the routing parameters itself.
    expect(await mock.gestures('shimmer_path')).toEqual({ begins: 0, ends: 0, sets: 0 });
    await page.close();
  });

  it('a 5 px drag changes nothing; a drag lost to a blur commits; an order not applied returns after 1500 ms', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    await homeOrder(page, mock);
    await dragHeader(page, 'character', -5);
    await page.waitForTimeout(50);
    await expect.poll(() => mock.events('setRackOrder'), POLL).toEqual([]);
    expect(await mock.gestures('character_on')).toEqual({ begins: 0, ends: 0, sets: 0 });

    await dragHeader(page, 'character', -150, { release: false });
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await page.mouse.up();
    await page.waitForTimeout(50);
    await expect.poll(async () => (await mock.events('setRackOrder')).map((e) => e.payload), POLL).toEqual([{ shimmerLoop: false, charPos: 1 }]);
    await expect.poll(() => axisOf(page, 'character'), POLL).toBe(500);
    await transitionsEnded(page);

    await mock.answer('setRackOrder', () => {});
    await dragHeader(page, 'character', 200);
    await page.waitForTimeout(50);
    await expect.poll(() => axisOf(page, 'character'), POLL).toBe(721);
    await page.waitForTimeout(1550);
    await expect.poll(() => axisOf(page, 'character'), POLL).toBe(500);
    await page.close();
  });

  it('the switch toggles by click, Enter and Space, one gesture each, and starts no drag', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    const toggle = '[data-tw-control="reverb_on"]';
    expect(await page.getAttribute(toggle, 'controlparameterindex')).toBe(String(initial('paramIndices').reverb_on));
    await page.click(toggle);
    await page.waitForTimeout(30);
    await expect.poll(() => mock.value('reverb_on'), POLL).toBe(0);
    expect(await page.getAttribute(toggle, 'aria-label')).toBe('REVERB off');
    await page.focus(toggle);
    await page.keyboard.press('Enter');
    await page.waitForTimeout(30);
    await expect.poll(() => mock.value('reverb_on'), POLL).toBe(1);
    await page.focus(toggle);
    await page.keyboard.press(' ');
    await page.waitForTimeout(30);
    await expect.poll(() => mock.value('reverb_on'), POLL).toBe(0);
    expect(await mock.gestures('reverb_on')).toEqual({ begins: 3, ends: 3, sets: 3 });
    expect(await mock.events('setRackOrder')).toEqual([]);
    await page.close();
  });
});

describe('the advanced panel', () => {
  it('the tone path puts FX first in one gesture; band OFF dims DRIVE FREQ and the slope and flattens the scope', async () => {
    const { page, mock } = await openPage(browser, { init: { lowerPanel: 1 }, panelOpen: true });
    await mock.settled();
    const tone = await centreOf(page, '[data-tw-path-item="tone"]');
    await page.mouse.move(tone.x, tone.y);
    await page.mouse.down();
    await page.mouse.move(tone.x + 60, tone.y, { steps: 6 });
    await page.mouse.up();
    await page.waitForTimeout(50);
    await expect.poll(() => mock.value('filter_path'), POLL).toBe(1);
    expect(await mock.gestures('filter_path')).toEqual({ begins: 1, ends: 1, sets: 1 });

    const colour = (selector) => page.locator(selector).evaluate((e) => getComputedStyle(e).color);
    expect(await colour('[data-tw-knob="drive_freq"] [data-tw-value]')).toBe('rgb(0, 246, 255)');
    await page.click('[data-tw-control="drive-band"] button:text-is("OFF")');
    await page.waitForTimeout(50);
    await expect.poll(() => mock.value('drive_band'), POLL).toBe(0);
    expect(await mock.gestures('drive_band')).toEqual({ begins: 1, ends: 1, sets: 1 });
    expect(await colour('[data-tw-knob="drive_freq"] [data-tw-value]')).toBe('rgb(169, 169, 169)');
    expect(await colour('[data-tw-control="drive-slope"] button:text-is("6dB")')).toBe('rgb(169, 169, 169)');
    expect(await colour('[data-tw-control="drive-slope"] button:text-is("12dB")')).toBe('rgb(78, 76, 76)');
    const curve = await page.getAttribute('[data-tw-scope-curve]', 'd');
    expect(new Set(curve.match(/ [\d.]+/g))).toEqual(new Set([' 8.00']));
    expect(await page.locator('[data-tw-scope-frequency]').count()).toBe(0);
    await page.close();
  });

  it('EXPANSE shows and takes seconds of RT60 from the calibration', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    const text = () => page.locator('[data-tw-knob="expanse"] [data-tw-value]').textContent();
    expect(await text()).toMatch(/^\d+\.\dsec$/);
    const field = await centreOf(page, '[data-tw-knob="expanse"] [data-tw-value]');
    await page.mouse.dblclick(field.x, field.y);
    await page.waitForSelector('[data-tw-type-in]');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('3.5sec');
    await page.keyboard.press('Enter');
    await page.waitForTimeout(80);
    await expect.poll(() => text(), POLL).toBe('3.5sec');
    expect(await mock.value('expanse')).not.toBeCloseTo(3.5, 1);
    await page.close();
  });
});
