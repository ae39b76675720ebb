// Pictures of the face to look at (not compared with anything): three widths, a section off,
// a type-in field, the open type list, the open lower card and the fatal error display.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { centreOf, launchBrowser, openPage, screenshot } from '../harness/page.js';

let browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

describe('screenshots', () => {
  it('the face at widths 650, 1000 and 1500', async () => {
    const { page, mock, errors } = await openPage(browser, { width: 650 });
    await mock.settled();
    for (const width of [650, 1000, 1500]) {
      await page.setViewportSize({ width, height: Math.round(width * 0.488) });
      await page.waitForTimeout(300);
      await screenshot(page, `face-${width}`);
    }
    expect(errors).toEqual([]);
    await page.close();
  });

  it('the character section switched off', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    await mock.setParameter('character_on', 0);
    await page.waitForTimeout(50);
    await screenshot(page, 'section-off');
    await page.close();
  });

  it('a type-in field on INPUT and the open type list', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    const text = await centreOf(page, '[data-tw-knob="input_gain"] [data-tw-value]');
    await page.mouse.dblclick(text.x, text.y);
    await page.waitForSelector('[data-tw-type-in]');
    await screenshot(page, 'type-in');
    await page.keyboard.press('Escape');
    await page.click('[data-tw-control="reverb_type"]');
    await page.waitForSelector('[data-tw-type-list]');
    await screenshot(page, 'type-list');
    await page.close();
  });

  it('the open lower card', async () => {
    const { page, mock } = await openPage(browser, { panelOpen: true, init: { lowerPanel: 1 } });
    await mock.settled();
    await screenshot(page, 'lower-card');
    await page.close();
  });

  it('the fatal error display', async () => {
    const { page } = await openPage(browser);
    await page.evaluate(() => setTimeout(() => { throw new Error('first <b>failure</b>'); }, 0));
    await page.waitForSelector('[data-tw-fatal]');
    await screenshot(page, 'fatal');
    await page.close();
  });
});

describe('screenshots of the header, the rack and the advanced panel', () => {
  // Nine screenshots from one page: on a loaded machine they outlast the usual 30 s bound.
  it('a long name shrunk, the list on User with its prompts and on Spaces, About, the drive band at BPF 12 dB and OFF, all sections off, a rack drag', async () => {
    const names = ['A Very Long Preset Name Indeed', 'Morning Room', 'x'.repeat(60)];
    const userPresets = { names, values: names.map(() => ({})), presetIndex: 31 };
    const { page, mock, errors } = await openPage(browser, { panelOpen: true, init: { lowerPanel: 1, userPresets, presetIndex: 31 } });
    await mock.settled();
    await screenshot(page, 'header-long-name');

    await page.click('[data-tw-control="preset-name"]');
    await page.waitForSelector('[data-tw-preset-list]');
    await page.click('[data-tw-control="user-preset-add"]');
    await page.keyboard.type('  ..My: Room?  ');
    await screenshot(page, 'preset-list-user-save');
    await page.keyboard.press('Escape');
    await page.click('[data-tw-preset-row="32"] [data-tw-control="user-preset-remove"]');
    await screenshot(page, 'preset-list-user-remove');
    await page.click('[data-tw-category="Spaces"]');
    await page.hover('[data-tw-preset-row="3"]');
    await screenshot(page, 'preset-list-spaces');
    await page.keyboard.press('Escape');

    await page.click('[data-tw-control="about"]');
    await page.waitForSelector('[data-tw-about]');
    await screenshot(page, 'about');
    await page.keyboard.press('Escape');
    await page.click('[data-tw-control="advanced"]');
    await page.waitForSelector('[data-tw-advanced]');

    await mock.setParameter('drive_band', 2);
    await mock.setParameter('drive_slope', 1);
    await mock.setParameter('drive_freq', 1200);
    await page.mouse.move(5, 790);
    await page.waitForTimeout(50);
    await screenshot(page, 'advanced-bpf-12db');
    await mock.setParameter('drive_band', 0);
    await page.waitForTimeout(50);
    await screenshot(page, 'advanced-band-off');

    for (const id of ['reverb_on', 'shimmer_on', 'character_on']) await mock.setParameter(id, 0);
    await page.waitForTimeout(50);
    await screenshot(page, 'sections-off');

    for (const id of ['reverb_on', 'shimmer_on', 'character_on']) await mock.setParameter(id, 1);
    const grip = await centreOf(page, '[data-tw-control="section-character"] span');
    await page.mouse.move(grip.x, grip.y);
    await page.mouse.down();
    await page.mouse.move(grip.x + 130, grip.y, { steps: 13 });
    await page.waitForTimeout(300);
    await screenshot(page, 'rack-mid-drag');
    await page.mouse.up();
    expect(errors).toEqual([]);
    await page.close();
  }, 90000);
});
