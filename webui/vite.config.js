import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createLogger, defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { backgroundPicture } from './tools/background-picture.js';
import { devMock } from './tools/dev-mock.js';
import { interFonts } from './tools/inter-fonts.js';

const here = path.dirname(fileURLToPath(import.meta.url));

// The build passes its own folders; by hand the defaults are the checkout's.
const depsDir = process.env.VELLARIS_DEPS_DIR || path.resolve(here, '../.deps');
const juceScripts = path.join(depsDir, 'juce/usr/share/juce/modules/juce_gui_extra/native/javascript');
const outDir = process.env.VELLARIS_WEBUI_OUT || path.resolve(here, 'dist');
const interDir = process.env.VELLARIS_INTER_DIR || '/usr/share/fonts/opentype/inter';
const fixtureDir = process.env.VELLARIS_PAGE_FIXTURE_DIR || path.resolve(here, '../build/webui/fixture');

// The fonts are not part of the module graph: their CSS addresses are meant for run time.
const logger = createLogger();
const runtimeFont = /fonts\/.*didn't resolve at build time/;
for (const level of ['warn', 'warnOnce']) {
  const write = logger[level];
  logger[level] = (message, options) => !runtimeFont.test(message) && write(message, options);
}

export default defineConfig({
  customLogger: logger,
  base: './',
  cacheDir: process.env.VELLARIS_VITE_CACHE || 'node_modules/.vite',
  plugins: [react(), interFonts({ from: interDir }), backgroundPicture(), devMock({ fixtureDir })],
  resolve: {
    // JUCE's page library must match the native relays, so it comes from the same JUCE.
    alias: { 'juce-framework-frontend': path.join(juceScripts, 'index.js') },
  },
  // WebKitGTK reads the main document and classic scripts as windows-1252: keep all text ASCII.
  esbuild: { charset: 'ascii', legalComments: 'none' },
  build: {
    outDir,
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    reportCompressedSize: false,
    rollupOptions: {
      // JUCE's interop script evaluates Android's user scripts, never reached here.
      onwarn: (warning, handle) => warning.code !== 'EVAL' && handle(warning),
      output: {
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: (asset) =>
          asset.names?.some((n) => n.endsWith('.css')) ? 'assets/style-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  server: { fs: { allow: [here, juceScripts] } },
  test: {
    include: ['test/**/*.test.js'],
    setupFiles: ['test/setup.js'],
    // A browser test on a two-core machine also running the native tests runs several times slower.
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
