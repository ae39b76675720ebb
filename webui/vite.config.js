import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { interFonts } from './tools/inter-fonts.js';

const here = path.dirname(fileURLToPath(import.meta.url));

// The build passes its own folders; by hand the defaults are the checkout's.
const depsDir = process.env.VELLARIS_DEPS_DIR || path.resolve(here, '../.deps');
const juceScripts = path.join(depsDir, 'juce/usr/share/juce/modules/juce_gui_extra/native/javascript');
const outDir = process.env.VELLARIS_WEBUI_OUT || path.resolve(here, 'dist');
const interDir = process.env.VELLARIS_INTER_DIR || '/usr/share/fonts/opentype/inter';

export default defineConfig({
  base: './',
  cacheDir: process.env.VELLARIS_VITE_CACHE || 'node_modules/.vite',
  plugins: [react(), interFonts({ from: interDir })],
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
    testTimeout: 30000,
    hookTimeout: 60000,
  },
});
