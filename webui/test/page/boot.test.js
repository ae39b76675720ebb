// The page's start and its rules for the host: the boot events, bad or missing initialisation
// data, the control index under the pointer, no zoom, the keyboard going back to the host, and
// what happens to errors.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { loadFixture } from '../harness/fixture.js';
import { centreOf, launchBrowser, openPage } from '../harness/page.js';

let browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

const pageEvents = (events) => events.map((e) => e.eventId);

describe('boot', () => {
  it('says it loaded, hands the keyboard back, then mounts and reports its size and panel', async () => {
    const { page, mock, errors } = await openPage(browser);
    await mock.settled();
    await page.waitForTimeout(100);
    const events = await mock.events();
    const names = pageEvents(events);
    expect(events[0]).toMatchObject({ eventId: 'twDiagLog', payload: { text: 'loaded' } });
    expect(events[1]).toMatchObject({ eventId: 'webViewWantsKeys', payload: { on: false } });
    const at = (name) => names.indexOf(name);
    expect(at('logDpr')).toBeGreaterThan(1);
    expect(at('setEditorDesignHeight')).toBeGreaterThan(at('logDpr'));
    expect(at('setLowerPanel')).toBe(at('setEditorDesignHeight') + 1);
    expect(events[at('setEditorDesignHeight')].payload).toBe(488);
    expect(events[at('setLowerPanel')].payload).toBe(0);
    expect(names).toContain('releaseKeyboardToHost');
    const dpr = JSON.parse(events[at('logDpr')].payload);
    expect(Object.keys(dpr)).toEqual(['dpr', 'screenW', 'screenH', 'innerW', 'innerH', 'systemDpr']);
    // Every relay was asked for its first update, and the knobs show what it answered.
    const fixture = loadFixture('stereo');
    const asked = (await mock.messages()).filter((m) => m.includes('requestInitialUpdate')).length;
    expect(asked).toBeGreaterThanOrEqual(fixture.parameterIds.length);
    expect(await page.locator('[data-tw-knob="drive"] [data-tw-value]').textContent()).toBe('20%');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('every panel change sends the design height, then the panel; advanced to surround too', async () => {
    const { page, mock } = await openPage(browser, { init: { lowerPanel: 1 }, panelOpen: true });
    await mock.settled();
    await page.click('[data-tw-control="surround"]');
    await page.click('[data-tw-control="surround"]');
    await page.waitForTimeout(50);
    const sent = (await mock.events()).filter((e) => e.eventId === 'setEditorDesignHeight' || e.eventId === 'setLowerPanel');
    expect(sent.map((e) => `${e.eventId} ${e.payload}`)).toEqual([
      'setEditorDesignHeight 800', 'setLowerPanel 1',
      'setEditorDesignHeight 800', 'setLowerPanel 3',
      'setEditorDesignHeight 488', 'setLowerPanel 0',
    ]);
    await page.close();
  });

  it('Escape closes the open panel, and with the type list open closes both', async () => {
    const { page, mock } = await openPage(browser, { init: { lowerPanel: 3 }, panelOpen: true });
    await mock.settled();
    await page.click('[data-tw-control="reverb_type"]');
    await page.waitForSelector('[data-tw-type-list]');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(50);
    expect(await page.locator('[data-tw-type-list]').count()).toBe(0);
    expect(await page.getAttribute('[data-tw-app]', 'data-tw-open-panel')).toBe('');
    await page.close();
  });

  it.each([
    ['every initialisation value garbled', { garble: true }],
    ['no native side at all', { bridge: false }],
  ])('with %s the face still shows, without the error display', async (_, options) => {
    const { page, errors } = await openPage(browser, options);
    await page.waitForTimeout(200);
    expect(await page.locator('[data-tw-fatal]').count()).toBe(0);
    expect(await page.locator('[data-tw-knob]').count()).toBe(11);
    expect(errors.filter((e) => !e.includes('WebGL'))).toEqual([]);
    await page.close();
  });

  it('reports the control index under the pointer as the native side numbered it', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    const fixture = loadFixture('stereo');
    const indices = fixture.initialisationData.find(([key]) => key === 'paramIndices')[1];
    for (const id of ['mix', 'drive', 'input_gain', 'expanse', 'reverb_type']) {
      const selector = id === 'mix' || id === 'reverb_type' ? `[data-tw-control="${id}"]` : `[data-tw-knob="${id}"]`;
      const c = await centreOf(page, selector);
      await page.mouse.move(5, 5);
      await page.mouse.move(c.x, c.y);
      const reported = (await mock.events('__juce__controlParameterIndexChanged')).at(-1).payload;
      expect(Number(reported), id).toBe(indices[id]);
    }
    await page.close();
  });
});

describe('the host keeps its keys and zoom', () => {
  it('Ctrl+wheel and Ctrl+0 are refused; plain wheel and keys are not', async () => {
    const { page } = await openPage(browser);
    const refused = await page.evaluate(() => {
      const wheel = (ctrlKey) => !document.body.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, ctrlKey, bubbles: true, cancelable: true }));
      const key = (ctrlKey, k) => !document.body.dispatchEvent(new KeyboardEvent('keydown', { key: k, ctrlKey, bubbles: true, cancelable: true }));
      const drag = (type) => !document.body.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true }));
      return [wheel(true), wheel(false), key(true, '0'), key(true, '+'), key(false, '0'), drag('dragover'), drag('drop')];
    });
    // A dropped link or file would take the view, and the bridge with it, to another page.
    expect(refused).toEqual([true, false, true, true, false, true, true]);
    await page.close();
  });

  it('releases the keyboard 60 ms after a pointer-up, not while a text field has focus', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    await page.waitForTimeout(100);
    const before = (await mock.events('releaseKeyboardToHost')).length;
    await page.evaluate(() => window.addEventListener('pointerup', () => (window.lastPointerUp = performance.now())));
    await page.mouse.move(500, 470);
    await page.mouse.down();
    await page.mouse.up();
    const releasedSince = async () => (await mock.events('releaseKeyboardToHost')).slice(before);
    // A loaded machine runs the 60 ms timer late; what matters is one release, deferred, not lost.
    await expect.poll(async () => (await releasedSince()).length, { timeout: 3000 }).toBe(1);
    await page.waitForTimeout(100);
    const pointerUp = await page.evaluate(() => window.lastPointerUp);
    const released = await releasedSince();
    expect(released).toHaveLength(1);
    expect(released[0].at - pointerUp).toBeGreaterThanOrEqual(55);
    expect(released[0].at - pointerUp).toBeLessThan(1000);

    // A type-in field takes the keys: wanted, and nothing released after its pointer-up.
    const text = await centreOf(page, '[data-tw-knob="drive"] [data-tw-value]');
    await page.mouse.dblclick(text.x, text.y);
    await page.waitForSelector('[data-tw-type-in]');
    await page.waitForTimeout(150);
    const wants = await mock.events('webViewWantsKeys');
    expect(wants.at(-1).payload).toEqual({ on: true });
    const count = (await mock.events('releaseKeyboardToHost')).length;
    await page.mouse.click(text.x, text.y);
    await page.waitForTimeout(150);
    expect((await mock.events('releaseKeyboardToHost')).length).toBe(count);
    await page.keyboard.press('Escape');
    await page.waitForTimeout(100);
    expect((await mock.events('webViewWantsKeys')).at(-1).payload).toEqual({ on: false });
    expect((await mock.events('releaseKeyboardToHost')).length).toBeGreaterThan(count);
    await page.close();
  });

  it('Space presses no button', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    await page.focus('[data-tw-control="advanced"]');
    await page.keyboard.press(' ');
    await page.waitForTimeout(50);
    expect(await page.getAttribute('[data-tw-app]', 'data-tw-open-panel')).toBe('');
    await page.close();
  });
});

describe('errors', () => {
  it('sends 10 of 12 error lines, keeps the first error on the display, and sends only ASCII', async () => {
    const { page, mock } = await openPage(browser);
    await mock.settled();
    await page.evaluate(() => {
      for (let i = 1; i <= 12; ++i) console.error(`failure ${i} in Hall\u00e9 Room \u65e5\u672c`);
    });
    await page.evaluate(() => {
      setTimeout(() => { throw new Error('the first'); }, 0);
      setTimeout(() => { throw new Error('the second'); }, 10);
    });
    await page.waitForSelector('[data-tw-fatal]');
    await page.waitForTimeout(100);
    const lines = (await mock.events('twDiagLog')).map((e) => e.payload.text);
    expect(lines[0]).toBe('loaded');
    expect(lines).toHaveLength(11);
    expect(lines[1]).toMatch(/^\d\d:\d\d:\d\d\.\d{3} console\.error: failure 1 in Hall\u00e9 Room \u65e5\u672c$/);
    expect(lines[10]).toMatch(/failure 10 /);
    const fatal = await page.locator('[data-tw-fatal]').textContent();
    expect(fatal).toContain('Uncaught error');
    expect(fatal).toContain('the first');
    expect(fatal).not.toContain('the second');
    const messages = await mock.messages();
    expect(messages.filter((m) => /[^\x20-\x7e]/.test(m))).toEqual([]);
    await page.close();
  });

  it('an error line whose sending fails does not come back as another error', async () => {
    const { page } = await openPage(browser);
    const outcome = await page.evaluate(() => {
      window.__JUCE__.postMessage = () => {
        throw new Error('the pipe is gone');
      };
      console.error('first');
      console.error('second');
      return 'returned';
    });
    expect(outcome).toBe('returned');
    expect(await page.locator('[data-tw-fatal]').count()).toBe(0);
    await page.close();
  });

  it('an unhandled rejection shows its own title', async () => {
    const { page } = await openPage(browser);
    await page.evaluate(() => { Promise.reject(new Error('never caught')); });
    await page.waitForSelector('[data-tw-fatal]');
    const fatal = await page.locator('[data-tw-fatal]').textContent();
    expect(fatal).toContain('Unhandled promise rejection');
    expect(fatal).toContain('never caught');
    await page.close();
  });
});
