// The built page in Chromium: served from the very webui.zip the plug-in embeds, on a mock of
// the native side (mockBridge.js), at a given window width.
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { loadFixture } from './fixture.js';
import { mockBridgeScript } from './mockBridge.js';
import { mimeTypeOf, readZip } from './zip.js';

const origin = 'http://vellaris.page';
export const screenshotDir = process.env.VELLARIS_SCREENSHOTS || path.resolve('test-screenshots');

let archive;
function pageArchive() {
  const file = process.env.VELLARIS_WEBUI_ZIP;
  if (!file) throw new Error('VELLARIS_WEBUI_ZIP is not set: the page tests run from the build (ctest -L webui)');
  archive ??= readZip(file);
  return archive;
}

/** Chromium without a GPU or WebGL, so the nebula stays off; with webgl, WebGL2 runs on
    SwiftShader (costly: only for the nebula's own tests). */
export function launchBrowser({ webgl = false } = {}) {
  const graphics = webgl ? ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'] : ['--disable-gpu', '--disable-3d-apis'];
  return chromium.launch({
    executablePath: process.env.VELLARIS_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', ...graphics, '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

/**
 * Opens the page. Options: width (window width, 1000 by default), height (else the design
 * height at that width), layout (fixture layout), delay (echo delay in ms), init (initialisation
 * values to replace), garble (every initialisation value of the wrong form), bridge (false: no
 * native side at all).
 */
const contexts = new WeakMap();

// One browser context serves every page of a browser: a new context costs most of a second.
async function contextOf(browser) {
  let context = contexts.get(browser);
  if (!context) {
    context = await browser.newContext({ deviceScaleFactor: 1 });
    const files = pageArchive();
    await context.route('**/*', (route) => {
      const url = new URL(route.request().url());
      if (url.origin !== origin) return route.abort();
      let name = decodeURIComponent(url.pathname).replace(/^\//, '') || 'index.html';
      if (!files.has(name) && !name.includes('.')) name = 'index.html';
      const body = files.get(name);
      return body ? route.fulfill({ status: 200, body, contentType: mimeTypeOf(name) }) : route.fulfill({ status: 404, body: '' });
    });
    contexts.set(browser, context);
  }
  return context;
}

/**
 * Opens the page. Options: width (window width, 1000 by default), height (else the design
 * height at that width, with panelOpen the taller one), layout (fixture layout), delay (echo
 * delay in ms), init (initialisation values to replace), garble (every initialisation value of
 * the wrong form), bridge (false: no native side at all), script (a function run in the page
 * before its own scripts).
 */
export async function openPage(browser, { width = 1000, height, layout = 'stereo', delay = 0, init = {}, garble = false, bridge = true, panelOpen = false, script } = {}) {
  const page = await (await contextOf(browser)).newPage();
  await page.setViewportSize({ width, height: height ?? Math.round((width * (panelOpen ? 800 : 488)) / 1000) });
  const errors = [];
  const consoleLines = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    consoleLines.push({ type: m.type(), text: m.text() });
    if (m.type() === 'error') errors.push(m.text());
  });
  if (bridge) await page.addInitScript({ content: mockBridgeScript({ fixture: loadFixture(layout), delay, init, garble }) });
  if (script) await page.addInitScript(script);
  await page.goto(`${origin}/`);
  // A page that never boots fails here; one that boots late is a machine busy with other tests
  // (a first page on SwiftShader beside the native tests has taken over 15 s).
  await page.waitForSelector('[data-tw-face]', { timeout: 45000 });
  await page.evaluate(() => document.fonts.ready);
  return { page, errors, consoleLines, mock: new MockHandle(page) };
}

/** The node side of the page's mock native side. */
class MockHandle {
  constructor(page) {
    this.page = page;
  }
  events(name) {
    return this.page.evaluate((n) => (n ? window.__vellarisMock.named(n) : window.__vellarisMock.events), name);
  }
  messages() {
    return this.page.evaluate(() => window.__vellarisMock.messages);
  }
  log() {
    return this.page.evaluate(() => window.__vellarisMock.log);
  }
  value(id) {
    return this.page.evaluate((i) => window.__vellarisMock.values[i], id);
  }
  gestures(id) {
    return this.page.evaluate((i) => window.__vellarisMock.gestures[i] ?? { begins: 0, ends: 0, sets: 0 }, id);
  }
  emit(eventId, payload) {
    return this.page.evaluate(([e, p]) => window.__vellarisMock.emit(e, p), [eventId, payload]);
  }
  setParameter(id, value) {
    return this.page.evaluate(([i, v]) => window.__vellarisMock.setParameter(i, v), [id, value]);
  }
  setDelay(ms) {
    return this.page.evaluate((d) => (window.__vellarisMock.delay = d), ms);
  }
  /** Answers a page event in the page: `answer` is a function (payload, mock) => void. */
  answer(eventId, answer) {
    return this.page.evaluate(([e, s]) => window.__vellarisMock.answer(e, s), [eventId, String(answer)]);
  }
  /** Waits until every slider state has its range and value. */
  async settled() {
    await this.page.waitForFunction(() => document.querySelectorAll('[data-tw-knob]').length > 0);
    await this.page.waitForTimeout(50);
  }
}

/** A design point of the canvas in client pixels at the page's width. */
export async function clientPoint(page, x, y) {
  const scale = await page.evaluate(() => window.innerWidth / 1000);
  return { x: x * scale, y: y * scale };
}

/** The centre of an element in client pixels, as the pointer sees it. */
export async function centreOf(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** Waits until no CSS transition or animation is running, so what is measured is where it comes to rest. */
export async function transitionsEnded(page) {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
}

export async function screenshot(page, name) {
  fs.mkdirSync(screenshotDir, { recursive: true });
  const file = path.join(screenshotDir, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}
