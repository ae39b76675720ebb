// The page fixture that vellaris-page-fixture wrote from this build (never a committed copy).
import fs from 'node:fs';
import path from 'node:path';

export const fixtureDir = process.env.VELLARIS_PAGE_FIXTURE_DIR;

/** The fixture of one output layout ("stereo", "7.1.4"); undefined outside the build's tests. */
export function loadFixture(layout = 'stereo') {
  if (!fixtureDir) return undefined;
  const file = path.join(fixtureDir, `page-${layout.toLowerCase()}.json`);
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

/** The initialisation data grouped per key, each key's values in one array, as JUCE hands it over. */
export function initialisationObject(fixture) {
  const data = {};
  for (const [key, value] of fixture.initialisationData) (data[key] ??= []).push(value);
  return data;
}

/** The speaker layout JSON text the native side sends for a layout ("5.1", "Mono"), from the dump. */
export function layoutJson(name) {
  if (!fixtureDir) return undefined;
  const layouts = JSON.parse(fs.readFileSync(path.join(fixtureDir, 'layouts.json'), 'utf8'));
  if (!(name in layouts)) throw new Error(`the fixture has no layout ${name}`);
  return layouts[name];
}
