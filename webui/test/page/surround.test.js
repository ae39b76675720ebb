// The surround and stereo panels and the level meters against the mock native side, fed the
// native side's own layout JSON: titles and bars, mute and solo, VIEW and LINK, the position pad;
// meters that converge and change nothing but their fills; the page without WebGL2. Screenshots
// of the panels and of moving meters are written on the way.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { layoutJson } from '../harness/fixture.js';
import { centreOf, launchBrowser, openPage, screenshot } from '../harness/page.js';

let browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

const mutedColour = 'rgb(189, 85, 120)';
const textColour = 'rgb(169, 169, 169)';
const accentColour = 'rgb(0, 246, 255)';
const control = (name) => `[data-tw-control="${name}"]`;

function openPanel(options = {}) {
  return openPage(browser, { panelOpen: true, ...options, init: { lowerPanel: 3, ...options.init } });
}

const colourOf = (page, selector) => page.$eval(selector, (e) => getComputedStyle(e).color);

/** The client point of a pad point (pad units are design pixels across the pad). */
async function padClient(page, px, py) {
  const box = await page.locator('[data-tw-pad]').boundingBox();
  const unit = box.width / 175.375;
  return { x: box.x + px * unit, y: box.y + py * unit };
}

/** A pad point at position (x, y) in ring mode. */
const ringPoint = (x, y) => [87.6875 + x * 77.6875, 87.6875 - y * 77.6875];

async function dragOnPad(page, from, to, steps = 8) {
  const a = await padClient(page, ...from);
  const b = await padClient(page, ...to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps });
  await page.mouse.up();
  await page.waitForTimeout(50);
}

describe('panels', () => {
  it('titles, bars, drawings and pad modes follow the layout the native side sends', async () => {
    const { page, mock, errors } = await openPanel();
    await mock.settled();
    const cases = [
      ['Stereo', 'STEREO', 0, '2.1', 'line', 'panel-stereo'],
      ['Mono', 'MONO', 0, '2.1', 'line', 'panel-mono'],
      ['5.1', '5.1 SURROUND', 6, '5.1', 'ring', 'panel-5.1'],
      ['3.1', '3.1 SURROUND', 4, '3.1', 'line', 'panel-3.1-line-pad'],
      ['9.1.6', '9.1.6 IMMERSIVE', 16, '9.1.6', 'ring', 'panel-9.1.6'],
      ['7.0.4', '7.0.4 IMMERSIVE', 11, '7.1.4', 'ring', null],
    ];
    for (const [name, title, bars, drawing, mode, shot] of cases) {
      await mock.emit('surroundLayout', layoutJson(name));
      await page.waitForTimeout(50);
      expect(await page.textContent('[data-tw-panel-title]'), name).toBe(title);
      expect(await page.locator('[data-tw-meters="channels"] [data-tw-meter-bar]').count(), name).toBe(bars);
      expect(await page.getAttribute('[data-tw-drawing]', 'data-tw-drawing'), name).toBe(drawing);
      expect(await page.getAttribute('[data-tw-pad]', 'data-tw-pad'), name).toBe(mode);
      if (shot) await screenshot(page, shot);
    }
    // A discrete layout has no drawing, yet the pad works; a layout that is not JSON is stereo.
    const sixChannels = { name: '6 ch', channels: 6, speakers: Array.from({ length: 6 }, (_, i) => ({ abbr: '?', name: 'Unpositioned', az: 0, el: 0, tier: 'bed', lfe: false, index: i })) };
    await mock.emit('surroundLayout', JSON.stringify(sixChannels));
    await page.waitForTimeout(50);
    expect(await page.locator('[data-tw-drawing]').count()).toBe(0);
    await dragOnPad(page, [87.6875, 14], [140, 14]);
    expect(await mock.value('wet_pan_x')).toBeGreaterThan(0.5);
    await mock.emit('surroundLayout', 'not json');
    await page.waitForTimeout(50);
    expect(await page.textContent('[data-tw-panel-title]')).toBe('STEREO');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('mute and solo: soloing C greys every other speaker without muting it; payloads carry both whole lists', async () => {
    const { page, mock } = await openPanel({ layout: '7.1.4' });
    await mock.settled();
    await page.click(control('solo-C'));
    await page.waitForTimeout(30);
    expect((await mock.events('setChannelMonitor')).map((e) => e.payload)).toEqual([{ mute: [], solo: ['C'] }]);
    expect(await colourOf(page, control('mute-C'))).toBe(textColour);
    expect(await colourOf(page, control('solo-C'))).toBe(accentColour);
    for (const abbr of ['L', 'Lfe', 'Trr']) expect(await colourOf(page, control(`mute-${abbr}`)), abbr).toBe(mutedColour);
    await page.mouse.move(0, 0);
    await screenshot(page, 'panel-7.1.4-solo');

    // The native state replaces the store; a toggle then sends it back with the change, unknown
    // abbreviations and all.
    await mock.emit('channelMonitor', { mute: ['L', 'Xyz'], solo: [] });
    await page.waitForTimeout(30);
    expect(await colourOf(page, control('mute-L'))).toBe(mutedColour);
    expect(await colourOf(page, control('mute-R'))).toBe(textColour);
    await page.click(control('mute-R'));
    await page.waitForTimeout(30);
    expect((await mock.events('setChannelMonitor')).at(-1).payload).toEqual({ mute: ['L', 'Xyz', 'R'], solo: [] });
    await page.close();
  });

  it('VIEW and LINK: the knobs follow the viewed pair or its leader; LINK waits for the native mask', async () => {
    const { page, mock } = await openPanel({ layout: '7.1.4' });
    await mock.settled();
    const dragDrive = async () => {
      const c = await centreOf(page, '[data-tw-knob="drive"]');
      await page.mouse.move(c.x, c.y);
      await page.mouse.down();
      await page.mouse.move(c.x, c.y - 30, { steps: 4 });
      await page.mouse.up();
      await page.waitForTimeout(30);
    };

    await page.click(control('view-side'));
    expect((await mock.events('setSurroundPair')).map((e) => e.payload)).toEqual([2]);
    expect(await colourOf(page, control('view-side'))).toBe(accentColour);
    await dragDrive();
    expect(await mock.gestures('drive')).toMatchObject({ begins: 1, ends: 1 });
    expect(await mock.gestures('side_drive')).toMatchObject({ begins: 0 });

    await page.click(control('link-side'));
    expect((await mock.events('setGroupLinked')).map((e) => e.payload)).toEqual([{ pair: 2, linked: false }]);
    await page.waitForTimeout(50);
    expect(await page.getAttribute(control('link-side'), 'aria-pressed')).toBe('true');
    await mock.emit('linkMask', 511 & ~4);
    await page.waitForTimeout(50);
    expect(await page.getAttribute(control('link-side'), 'aria-pressed')).toBe('false');
    expect(await page.getAttribute(control('link-side'), 'aria-label')).toBe('Link SURROUND');
    await dragDrive();
    expect(await mock.gestures('side_drive')).toMatchObject({ begins: 1, ends: 1 });

    // A layout without the viewed pair puts the view back on the front pair, once.
    await mock.emit('surroundLayout', layoutJson('5.1'));
    await page.waitForTimeout(100);
    expect((await mock.events('setSurroundPair')).map((e) => e.payload)).toEqual([2, 0]);
    expect(await page.textContent(control('surround'))).toBe('SURROUND - FRONT');
    await page.close();
  });
});

describe('position pad', () => {
  it('a drag moves the FX in one gesture per axis, and beyond the ring stays on it', async () => {
    const { page, mock } = await openPanel({ layout: '7.1.4' });
    await mock.settled();
    await dragOnPad(page, ringPoint(0, 0), ringPoint(0.3, 0.4));
    expect(await mock.value('wet_pan_x')).toBeCloseTo(0.3, 2);
    expect(await mock.value('wet_pan_y')).toBeCloseTo(0.4, 2);
    for (const id of ['wet_pan_x', 'wet_pan_y']) expect(await mock.gestures(id), id).toMatchObject({ begins: 1, ends: 1 });
    expect(await mock.gestures('source_pan_x')).toMatchObject({ sets: 0 });

    await dragOnPad(page, ringPoint(0.3, 0.4), ringPoint(1.5 * -0.8, 1.5 * 0.6));
    const [x, y] = [await mock.value('wet_pan_x'), await mock.value('wet_pan_y')];
    expect(x).toBeCloseTo(-0.8, 2);
    expect(y).toBeCloseTo(0.6, 2);
    expect(await page.getAttribute(control('wet-pan'), 'aria-valuetext')).toBe('LEFT 80 / FRONT 60');
    await page.close();
  });

  it('clicking the passive dot only switches the target; Alt-click centres; typed L30 is -0.3', async () => {
    const { page, mock } = await openPanel({ layout: '7.1.4' });
    await mock.settled();
    await dragOnPad(page, ringPoint(0, 0), ringPoint(0.5, 0));
    const before = await mock.log();
    const source = await padClient(page, ...ringPoint(0, 0));
    await page.mouse.click(source.x, source.y);
    await page.waitForTimeout(50);
    expect(await page.getAttribute(control('wet-pan'), 'aria-label')).toBe('SOURCE position');
    expect((await mock.log()).slice(before.length)).toEqual([]);
    expect(await colourOf(page, `${control('pan-target')} button:nth-of-type(2)`)).toBe(accentColour);

    await dragOnPad(page, ringPoint(0, 0), ringPoint(0, -0.5));
    expect(await mock.value('source_pan_y')).toBeCloseTo(-0.5, 2);
    expect(await mock.value('wet_pan_x')).toBeCloseTo(0.5, 2);

    const somewhere = await padClient(page, ...ringPoint(0.2, 0.7));
    await page.keyboard.down('Alt');
    await page.mouse.click(somewhere.x, somewhere.y);
    await page.keyboard.up('Alt');
    await page.waitForTimeout(50);
    expect(await mock.value('source_pan_y')).toBe(0);
    expect(await mock.gestures('source_pan_y')).toMatchObject({ begins: 2, ends: 2 });

    await page.click(`${control('pan-target')} button:nth-of-type(1)`);
    const xField = page.locator(`${control('wet-pan-readout')} > div`).nth(1);
    await xField.click();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('L30');
    await page.keyboard.press('Enter');
    await page.waitForTimeout(50);
    expect(await mock.value('wet_pan_x')).toBeCloseTo(-0.3, 3);
    expect(await page.textContent(control('wet-pan-readout'))).toContain('LEFT 30');
    await page.close();
  });

  it('the stereo panel\'s line snaps near the centre and moves x alone', async () => {
    const { page, mock } = await openPanel();
    await mock.settled();
    await dragOnPad(page, [87.6875, 14], [87.6875 + 0.5 * 77.6875, 30]);
    expect(await mock.value('wet_pan_x')).toBeCloseTo(0.5, 2);
    await dragOnPad(page, [87.6875 + 0.5 * 77.6875, 14], [87.6875 + 0.03 * 77.6875, 14]);
    expect(await mock.value('wet_pan_x')).toBe(0);
    expect(await mock.gestures('wet_pan_y')).toMatchObject({ begins: 0, sets: 0 });
    await page.close();
  });
});

describe('meters', () => {
  const sixtyHertz = (mock, payload, count) =>
    mock.page.evaluate(
      ([p, n]) =>
        new Promise((resolve) => {
          let sent = 0;
          const timer = setInterval(() => {
            window.__vellarisMock.emit('meters', p);
            if (++sent >= n) {
              clearInterval(timer);
              resolve();
            }
          }, 1000 / 60);
        }),
      [payload, count]
    );

  it('converge to 90 % at full scale; 120 payloads change nothing but the fills; no WebGL2 warns once', async () => {
    const { page, mock, errors, consoleLines } = await openPanel({ layout: '7.1.4' });
    await mock.settled();
    await page.evaluate(() => {
      window.changed = new Set();
      new MutationObserver((records) => {
        for (const r of records) {
          const t = r.target.nodeType === 1 ? r.target : r.target.parentElement;
          window.changed.add(t.hasAttribute('data-tw-meter-fill') ? 'fill' : t.hasAttribute('data-tw-nebula') ? 'nebula' : t.outerHTML.slice(0, 80));
        }
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    const full = { inRms: 1, outRms: 1, inL: 1, inR: 1, outL: 1, outR: 1, bass: 0.5, mid: 0.5, high: 0.5, spectrum: new Array(60).fill(0.5), ch: new Array(12).fill(1) };
    await sixtyHertz(mock, full, 120);
    await page.waitForTimeout(100);
    expect(await page.evaluate(() => [...window.changed])).toEqual(['fill']);
    const heights = await page.$$eval('[data-tw-meter-fill]', (fills) => fills.map((f) => f.style.height));
    expect(heights).toHaveLength(4 + 12);
    expect(new Set(heights)).toEqual(new Set(['90%']));

    await page.evaluate(() => {
      window.wave = (i) => ({
        inL: 0.5 + 0.4 * Math.sin(i / 9), inR: 0.4, outL: 0.8, outR: 0.2 + 0.2 * Math.sin(i / 5),
        ch: Array.from({ length: 12 }, (_, k) => 0.5 + 0.45 * Math.sin(i / 7 + k)),
      });
    });
    await page.evaluate(() => new Promise((resolve) => {
      let i = 0;
      const timer = setInterval(() => {
        window.__vellarisMock.emit('meters', window.wave(i));
        if (++i >= 40) {
          clearInterval(timer);
          resolve();
        }
      }, 1000 / 60);
    }));
    await screenshot(page, 'meters-moving');
    expect(consoleLines.filter((l) => l.text.includes('[NebulaBackground]'))).toEqual([{ type: 'warning', text: '[NebulaBackground] WebGL2 unavailable' }]);
    expect(await page.locator('[data-tw-knob]').count()).toBe(11);
    expect(errors).toEqual([]);
    await page.close();
  });
});
