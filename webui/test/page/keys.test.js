// The page and the editor's window share the keyboard: a press on the page asks for the keys, an
// Escape the window got while the host had them closes what the page's own Escape closes, and
// the editor's question before it closes is answered after everything the page had still to send.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openPage } from '../harness/page.js';

let browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

const control = (name) => `[data-tw-control="${name}"]`;
const openPanel = (page) => page.getAttribute('[data-tw-app]', 'data-tw-open-panel');
const count = (page, selector) => page.locator(selector).count();

describe('the keyboard between the page and the window', () => {
  it('a press on the page asks for the keys again after the page let them go', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    const wants = async () => (await mock.events()).filter((e) => e.eventId === 'webViewWantsKeys' || e.eventId === 'releaseKeyboardToHost');
    await page.mouse.move(300, 473);
    await page.mouse.down();
    expect((await wants()).at(-1)).toMatchObject({ eventId: 'webViewWantsKeys', payload: { on: true } });
    await page.mouse.up();
    await expect.poll(async () => (await wants()).at(-1).eventId).toBe('releaseKeyboardToHost');
    expect((await wants()).slice(-2)[0]).toMatchObject({ eventId: 'webViewWantsKeys', payload: { on: false } });
    await page.mouse.down();
    expect((await wants()).at(-1)).toMatchObject({ eventId: 'webViewWantsKeys', payload: { on: true } });
    await page.mouse.up();
    await page.close();
  });

  it('an Escape from the window closes About first, then the panel; with the type list open, both', async () => {
    const { page, mock } = await openPage(browser, { init: { lowerPanel: 1 }, panelOpen: true });
    await mock.settled();
    const escapeFromWindow = async () => {
      await mock.emit('hostKeyDown', { key: 'Escape' });
      await page.waitForTimeout(30);
    };

    await page.click(control('about'));
    await page.waitForSelector('[data-tw-about]');
    await escapeFromWindow();
    expect(await count(page, '[data-tw-about]')).toBe(0);
    expect(await openPanel(page)).toBe('advanced');
    await escapeFromWindow();
    expect(await openPanel(page)).toBe('');

    await page.click(control('surround'));
    await page.click(control('reverb_type'));
    await page.waitForSelector('[data-tw-type-list]');
    await escapeFromWindow();
    expect(await count(page, '[data-tw-type-list]')).toBe(0);
    expect(await openPanel(page)).toBe('');

    // Nothing but a named key.
    await page.click(control('surround'));
    for (const payload of [{}, { key: '' }, { key: 5 }, null]) await mock.emit('hostKeyDown', payload);
    await page.waitForTimeout(30);
    expect(await openPanel(page)).toBe('surround');
    await page.close();
  });

  it('answers the closing question after the save its last Enter asked for', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    await page.click(control('preset-name'));
    await page.click('[data-tw-category="User"]');
    await page.click(control('user-preset-add'));
    await page.keyboard.type('Last Room');
    await page.keyboard.press('Enter');
    await mock.emit('editorClosing', {});
    await expect.poll(async () => (await mock.events('pageReadyToClose')).length).toBe(1);
    const order = (await mock.events()).map((e) => e.eventId).filter((name) => name === 'saveUserPreset' || name === 'pageReadyToClose');
    expect(order).toEqual(['saveUserPreset', 'pageReadyToClose']);
    await page.close();
  });
});
