// Development server only: the page runs on the tests' mock of the native side, made from the
// page fixture of a build (ctest -L webui writes it; VELLARIS_PAGE_FIXTURE_DIR picks another),
// with slowly moving meters. "?layout=7.1.4" picks that layout's fixture when one was written,
// else any layout of the dump's layouts.json ("?layout=9.1.6") on the stereo fixture.
// Nothing of this reaches the built page.
import fs from 'node:fs';
import path from 'node:path';
import { mockBridgeScript } from '../test/harness/mockBridge.js';

const meterAnimation = `
setInterval(() => {
  const t = performance.now() / 1000;
  const level = (phase) => 0.3 + 0.25 * Math.sin(t * 1.3 + phase);
  window.__vellarisMock.emit('meters', {
    inRms: level(0), outRms: level(1), inL: level(0), inR: level(0.4), outL: level(1), outR: level(1.4),
    bass: level(2), mid: level(3), high: level(4),
    spectrum: Array.from({ length: 60 }, (_, i) => Math.max(0, level(i / 6) - i / 120)),
    ch: Array.from({ length: 16 }, (_, i) => level(i / 2)),
  });
}, 16);`;

export function devMock({ fixtureDir }) {
  return {
    name: 'vellaris-dev-mock',
    apply: 'serve',
    transformIndexHtml(html, context) {
      const layout = new URL(context.originalUrl ?? '/', 'http://dev').searchParams.get('layout') ?? 'stereo';
      let file = path.join(fixtureDir, `page-${path.basename(layout).toLowerCase()}.json`);
      // Any other layout of the dump runs on the stereo fixture with that layout's JSON.
      const layouts = path.join(fixtureDir, 'layouts.json');
      const init = {};
      if (!fs.existsSync(file) && fs.existsSync(layouts)) {
        const json = Object.entries(JSON.parse(fs.readFileSync(layouts, 'utf8'))).find(([name]) => name.toLowerCase() === layout.toLowerCase());
        if (json) {
          init.surroundLayout = json[1];
          file = path.join(fixtureDir, 'page-stereo.json');
        }
      }
      if (!fs.existsSync(file)) {
        console.warn(`vellaris: no page fixture ${file}; the page runs without a native side (run ctest -L webui in the build first)`);
        return html;
      }
      const script = mockBridgeScript({ fixture: JSON.parse(fs.readFileSync(file, 'utf8')), init }) + meterAnimation;
      return { html, tags: [{ tag: 'script', children: script, injectTo: 'head-prepend' }] };
    },
  };
}
