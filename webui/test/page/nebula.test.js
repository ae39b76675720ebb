// The nebula in Chromium with WebGL2 on SwiftShader: as a software renderer it keeps the picture
// still and says so once; told it runs on a GPU, it draws, DEREZ quantises it to the retro
// levels, and a failing shader or framebuffer becomes a diagnostic line while the page goes on.
// Skipped where this Chromium has no WebGL2 even so. Writes the nebula's screenshots.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openPage, screenshot } from '../harness/page.js';

let browser;
beforeAll(async () => {
  browser = await launchBrowser({ webgl: true });
});
afterAll(() => browser?.close());

// Keeps the drawn frame readable after it was shown.
function keepDrawingBuffer() {
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, attributes) {
    return getContext.call(this, type, type === 'webgl2' ? { ...attributes, preserveDrawingBuffer: true } : attributes);
  };
}

// Names a GPU as the renderer, so the nebula runs on SwiftShader as it would on hardware.
function namedGpu() {
  const getParameter = WebGL2RenderingContext.prototype.getParameter;
  WebGL2RenderingContext.prototype.getParameter = function (name) {
    const info = this.getExtension('WEBGL_debug_renderer_info');
    if (name === this.RENDERER || (info && name === info.UNMASKED_RENDERER_WEBGL)) return 'Test GPU';
    return getParameter.call(this, name);
  };
}

const scripts = (...fns) => ({ content: fns.map((f) => `(${f})();`).join('\n') });

const hasWebgl2 = (page) => page.evaluate(() => Boolean(document.createElement('canvas').getContext('webgl2')));

/** Distinct values per channel (RGBA) in a 200 x 160 region of the nebula's canvas, in the page. */
function regionLevelsInPage() {
  const canvas = document.querySelector('[data-tw-nebula]');
  const gl = canvas.getContext('webgl2');
  const pixels = new Uint8Array(200 * 160 * 4);
  gl.readPixels(100, 100, 200, 160, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
  const channels = [new Set(), new Set(), new Set(), new Set()];
  pixels.forEach((v, i) => channels[i % 4].add(v));
  return channels.map((c) => [...c].sort((a, b) => a - b));
}

/** Meters with a moving spectrum and bass, 60 a second, until the page closes. */
function feedMeters(page) {
  return page.evaluate(() => {
    const start = performance.now();
    setInterval(() => {
      const t = (performance.now() - start) / 1000;
      window.__vellarisMock.emit('meters', {
        bass: 0.3 + 0.3 * Math.sin(t * 7), mid: 0.3, high: 0.4,
        spectrum: Array.from({ length: 60 }, (_, i) => 0.7 - i / 100 + 0.2 * Math.sin(t * 3 + i / 5)),
      });
    }, 1000 / 60);
  });
}

async function backgroundShot(page, name) {
  await screenshot(page, name);
  await page.evaluate(() => (document.querySelector('[data-tw-layer="content"]').style.opacity = '0'));
  await screenshot(page, `${name}-background`);
  await page.evaluate(() => (document.querySelector('[data-tw-layer="content"]').style.opacity = ''));
}

describe('nebula', () => {
  it('stays a still picture on a software renderer and says so in one diagnostic line', { timeout: 90000 }, async (context) => {
    const { page, mock, errors } = await openPage(browser);
    const renderer = await page.evaluate(() => {
      const gl = document.createElement('canvas').getContext('webgl2');
      const info = gl?.getExtension('WEBGL_debug_renderer_info');
      return gl ? String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER)) : '';
    });
    if (!/swiftshader/i.test(renderer)) context.skip();
    await mock.settled();
    await feedMeters(page);
    await page.waitForTimeout(300);
    const lines = (await mock.events('twDiagLog')).map((e) => e.payload.text).filter((t) => t.includes('nebula'));
    expect(lines).toHaveLength(1);
    expect(lines[0].slice(13)).toMatch(/^nebula: still picture on the software renderer .*SwiftShader/i);
    expect(await page.locator('[data-tw-nebula]').count()).toBe(0);
    expect(await page.locator('[data-tw-background] img').evaluate((img) => img.complete && img.naturalWidth > 0)).toBe(true);
    expect(errors).toEqual([]);
    await page.close();
  });

  // At the narrowest window: SwiftShader draws every pixel on the CPU.
  it('draws, smooth at DEREZ 0 and on the 7-level grid at DEREZ 1', { timeout: 90000 }, async (context) => {
    const { page, mock, errors } = await openPage(browser, { width: 650, script: scripts(keepDrawingBuffer, namedGpu) });
    if (!(await hasWebgl2(page))) context.skip();
    await mock.settled();
    await mock.setParameter('derez', 0);
    await feedMeters(page);
    // Smooth: many values in some channel once the dye has spread.
    await page.waitForFunction(`(${regionLevelsInPage})().some((c) => c.length > 20)`, null, { timeout: 30000 });
    expect((await page.evaluate(regionLevelsInPage))[3].at(-1)).toBeGreaterThan(0);
    await backgroundShot(page, 'nebula-derez-0');

    // DEREZ glides to its value over a few drawn frames, however slowly SwiftShader draws them.
    await mock.setParameter('derez', 1);
    await page.waitForFunction(`(${regionLevelsInPage})().every((c) => c.length <= 8)`, null, { timeout: 30000 });
    const retro = await page.evaluate(regionLevelsInPage);
    for (const channel of retro) {
      for (const v of channel) expect(Math.abs((v / 255) * 7 - Math.round((v / 255) * 7))).toBeLessThan(0.03);
    }
    await backgroundShot(page, 'nebula-derez-1');
    expect(errors).toEqual([]);
    await page.close();
  });

  it.for([
    [
      'a shader that does not compile',
      () => {
        const shaderSource = WebGL2RenderingContext.prototype.shaderSource;
        WebGL2RenderingContext.prototype.shaderSource = function (shader) {
          shaderSource.call(this, shader, '#version 300 es\nthis does not compile');
        };
      },
      'console.error: [NebulaBackground] setup failed: Shader compile failed: ',
    ],
    [
      'a framebuffer that is incomplete',
      () => {
        WebGL2RenderingContext.prototype.checkFramebufferStatus = () => 0;
      },
      'console.error: [NebulaBackground] FBO build failed',
    ],
  ])('%s gives one diagnostic line and leaves the page working', async ([, script, line], context) => {
    const { page, mock } = await openPage(browser, { script: scripts(script, namedGpu) });
    if (!(await hasWebgl2(page))) context.skip();
    await mock.settled();
    await page.waitForTimeout(200);
    const lines = (await mock.events('twDiagLog')).map((e) => e.payload.text).filter((t) => t.includes('[NebulaBackground]'));
    expect(lines).toHaveLength(1);
    expect(lines[0].slice(13).startsWith(line)).toBe(true);
    expect(await page.locator('[data-tw-fatal]').count()).toBe(0);
    expect(await page.locator('[data-tw-knob]').count()).toBe(11);
    await page.close();
  });
});
