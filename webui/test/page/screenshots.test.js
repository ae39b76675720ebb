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
