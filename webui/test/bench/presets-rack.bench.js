// Not a test: prints how long the preset list takes to open with 500 user presets, and the
// longest main-thread work while opening it, hovering its categories, scrolling it and dragging
// a rack section. Run from webui/ after a build:
//   node test/bench/presets-rack.bench.js [--runs 3] [--cpu 4]
// (--cpu N slows Chromium's CPU N times; each run opens a fresh page). Tasks of 50 ms or more show as long tasks; below that
// the longest input-event handling and the longest gap between frames tell where the time goes.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(here, '../../../build');
process.env.VELLARIS_PAGE_FIXTURE_DIR ??= path.join(build, 'webui/fixture');
process.env.VELLARIS_WEBUI_ZIP ??= path.join(build, 'plugin/webui.zip');
process.env.VELLARIS_DEPS_DIR ??= path.resolve(here, '../../../.deps');
const { centreOf, launchBrowser, openPage } = await import('../harness/page.js');
const { loadFixture } = await import('../harness/fixture.js');

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const cpuRate = option('--cpu', 1);
const runs = option('--runs', 3);
const count = 500;

const factoryValues = loadFixture('stereo').initialisationData.find(([k]) => k === 'presetValues')[1][0];
const names = Array.from({ length: count }, (_, i) => `User Preset ${String(i + 1).padStart(3, '0')}`);
const userPresets = { names, values: names.map(() => ({ ...factoryValues })), presetIndex: 31 + 250 };

// In the page: long tasks, input-event handling and frame gaps, per phase.
function installProbe() {
  const probe = { phase: 'idle', records: {} };
  const record = (kind, ms) => {
    const r = (probe.records[probe.phase] ??= { longTasks: 0, longestTask: 0, longestEvent: 0, longestFrame: 0 });
    if (kind === 'task') {
      r.longTasks += 1;
      r.longestTask = Math.max(r.longestTask, ms);
    } else if (kind === 'event') r.longestEvent = Math.max(r.longestEvent, ms);
    else r.longestFrame = Math.max(r.longestFrame, ms);
  };
  new PerformanceObserver((list) => list.getEntries().forEach((e) => record('task', e.duration))).observe({ type: 'longtask' });
  new PerformanceObserver((list) => list.getEntries().forEach((e) => record('event', e.processingEnd - e.processingStart)))
    .observe({ type: 'event', durationThreshold: 16 });
  let last = performance.now();
  const frame = (now) => {
    record('frame', now - last);
    last = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.__probe = probe;
}

const phase = (page, name) => page.evaluate((n) => (window.__probe.phase = n), name);
const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 150)));

async function measure(browser) {
  const { page, mock } = await openPage(browser, { init: { userPresets, presetIndex: userPresets.presetIndex } });
  await mock.settled();
  if (cpuRate > 1) await (await page.context().newCDPSession(page)).send('Emulation.setCPUThrottlingRate', { rate: cpuRate });
  await page.evaluate(installProbe);
  await settle(page);

  // Opening on User, scrolled to the current preset; then the native side's refresh answer.
  await phase(page, 'open');
  const openMs = await page.evaluate(async () => {
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const mock = window.__vellarisMock;
    const emit = mock.emit;
    let answered;
    const refreshed = new Promise((r) => (answered = r));
    mock.emit = (id, payload) => {
      emit(id, payload);
      if (id === 'userPresetsChanged') answered();
    };
    const t0 = performance.now();
    document.querySelector('[data-tw-control="preset-name"]').click();
    await frames();
    const shown = performance.now() - t0;
    await refreshed;
    await frames();
    mock.emit = emit;
    return { shown, refreshed: performance.now() - t0 };
  });
  await settle(page);

  await phase(page, 'hover categories');
  const categories = ['Spaces', 'Tape & Lo-Fi', 'User'];
  for (let round = 0; round < 4; ++round)
    for (const c of categories) {
      const p = await centreOf(page, `[data-tw-category="${c}"]`);
      await page.mouse.move(p.x, p.y, { steps: 3 });
    }
  await settle(page);

  await phase(page, 'scroll');
  const column = await centreOf(page, '[data-tw-scroll="presets"]');
  await page.mouse.move(column.x, column.y);
  for (let i = 0; i < 30; ++i) await page.mouse.wheel(0, i < 15 ? 400 : -400);
  const thumb = await centreOf(page, '[data-tw-scrollbar]');
  await page.mouse.move(thumb.x, thumb.y);
  await page.mouse.down();
  await page.mouse.move(thumb.x, thumb.y + 150, { steps: 30 });
  await page.mouse.up();
  await settle(page);

  await page.keyboard.press('Escape');
  await settle(page);
  await phase(page, 'rack drag');
  const grip = await centreOf(page, '[data-tw-control="section-character"] span');
  await page.mouse.move(grip.x, grip.y);
  await page.mouse.down();
  await page.mouse.move(grip.x + 460, grip.y, { steps: 60 });
  await page.mouse.move(grip.x, grip.y, { steps: 60 });
  await page.mouse.up();
  await settle(page);

  const records = await page.evaluate(() => window.__probe.records);
  await page.close();
  return { openMs, records };
}

const phases = ['open', 'hover categories', 'scroll', 'rack drag'];
const round = (v) => Math.round(v * 10) / 10;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const browser = await launchBrowser();
try {
  const results = [];
  for (let i = 0; i < runs; ++i) results.push(await measure(browser));
  console.log(`user presets: ${count}, CPU slowed ${cpuRate}x, ${runs} runs (median, max)`);
  const both = (values) => `${round(median(values))}, ${round(Math.max(...values))} ms`;
  console.log(`open: list shown ${both(results.map((r) => r.openMs.shown))} after the click; refreshed list shown ${both(results.map((r) => r.openMs.refreshed))}`);
  for (const name of phases) {
    const of = (key) => results.map((r) => r.records[name]?.[key] ?? 0);
    console.log(`${name}: long tasks ${of('longTasks').join('/')}, longest ${both(of('longestTask'))}; longest input handling ${both(of('longestEvent'))}; longest frame gap ${both(of('longestFrame'))}`);
  }
} finally {
  await browser.close();
}
