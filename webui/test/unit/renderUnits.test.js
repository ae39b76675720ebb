// The render tool's `--set id=<number><unit>` against the page. The tool keeps its own copy of the
// page's parsers and of EXPANSE's readout; these tests run the page's own code (its parsers, its
// parameter store and JUCE's page script, which snaps what the relay sends) and ask the native
// side of this build (vellaris_webui_settings_reader) what the tool reads and where the relay's
// value lands, and hold the page's readout to the plug-in's decay calibration.
import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { expanseForRt60, expanseText, readCalibration, rt60ForExpanse, typedSeconds } from '../../src/tables/expanse.js';
import { bareId, editText, gainIds, hasParser, parseTyped, valueText } from '../../src/tables/parameters.js';
import { parameterState, seedParameterStates } from '../../src/stores/parameters.js';
import { pairParameterId } from '../../src/tables/pairs.js';
import { initialisationObject, loadFixture } from '../harness/fixture.js';

const fixture = loadFixture('stereo');
const reader = process.env.VELLARIS_SETTINGS_READER;
const suite = fixture && reader ? describe : describe.skip;

/** The native side's answers to a list of requests (SettingsReader.cpp lists them). */
function ask(requests) {
  const run = spawnSync(reader, [], { input: JSON.stringify(requests), encoding: 'utf8', maxBuffer: 1 << 28 });
  if (run.status !== 0) throw new Error(`${reader} failed: ${run.stderr}`);
  return JSON.parse(run.stdout);
}

const clamp01 = (v) => Math.min(1, Math.max(0, v));
const tidy = (x) => Number(x.toFixed(6));

// The page offers no typing for TIMBRE and EARLY MOD; the tool reads their percent as the page
// reads the other plain percent knobs.
const pageParser = (id) => (hasParser(id) ? (t) => parseTyped(id, t) : (t) => parseTyped('drive', t));

/**
 * What the relay sends when `text` is typed into the control of `id`, committed as the knobs and
 * value fields commit it (the levels by their normalised value, the others by their real value);
 * none when the page reads no value from the text.
 */
function relayValueOfTyped(id, text, parse = pageParser(id)) {
  const parsed = parse(text);
  if (!Number.isFinite(parsed)) return undefined;
  const sent = [];
  const post = window.__JUCE__.postMessage;
  window.__JUCE__.postMessage = (message) => sent.push(JSON.parse(message));
  try {
    const state = parameterState(id);
    if (gainIds.has(bareId(id))) state.setInGesture(clamp01(parsed));
    else state.setScaled(parsed);
  } finally {
    window.__JUCE__.postMessage = post;
  }
  return sent.filter((m) => m.eventId === `__juce__slider${id}` && m.payload?.eventType === 'valueChanged').at(-1)?.payload.value;
}

/**
 * Each case's reading by the tool (`tool`, or its `error`) and by the page (`page`: where the
 * value the page's relay sends lands; undefined when the page reads nothing), from one run of the
 * native side. A case is { id, text, settings (further --set pairs), parse (the page's parser) }.
 */
function read(cases) {
  const relayed = cases.map(({ id, text, parse }) => relayValueOfTyped(id, text, parse));
  const answers = ask([
    ...cases.map(({ id, text, settings = [] }) => ({ set: [...settings, [id, text]] })),
    ...cases.map(({ id }, i) => ({ relay: id, value: relayed[i] ?? 0 })),
  ]);
  return cases.map((c, i) => ({
    id: c.id,
    text: c.text,
    tool: answers[i].values?.[c.id],
    error: answers[i].error,
    page: relayed[i] === undefined ? undefined : answers[cases.length + i].value,
  }));
}

const landedApart = (results) => results.filter((r) => r.tool === undefined || r.tool !== r.page).map((r) => `${r.id}=${r.text}: tool ${r.tool ?? r.error}, page ${r.page}`);

suite('the render tool and the editor', () => {
  let units;
  let properties;
  let calibration;

  beforeAll(() => {
    vi.useFakeTimers();
    const data = initialisationObject(fixture);
    window.__JUCE__.initialisationData.__juce__sliders = data.__juce__sliders;
    [properties] = data.parameterStates;
    seedParameterStates(properties);
    calibration = readCalibration(data.expanseCal[0]);
    [{ units }] = ask([{ units: true }]);
  });
  afterAll(() => vi.useRealTimers());

  const middle = (id) => (properties[id].start + properties[id].end) / 2;
  const withUnit = () => Object.keys(units).filter((id) => bareId(id) === id && id !== 'expanse');

  describe('a number with a unit', () => {
    it('comes in the unit the page shows, for every parameter the page shows in one', () => {
      const shownIn = { '%': /\d%$/, Hz: /\dk?Hz$/, dB: /\ddB$/, ms: /\dms$/, s: /\dsec$/ };
      const shownWithUnit = Object.keys(properties).filter(
        (id) => fixture.parameters[id].kind === 'float' && /\d(%|k?Hz|dB|ms|sec)$/.test(valueText(id, middle(id))),
      );
      expect(shownWithUnit.filter((id) => !units[id])).toEqual([]);
      expect(Object.keys(units).filter((id) => !shownIn[units[id][0]].test(valueText(id, middle(id))))).toEqual([]);
    });

    it('lands where the page lands it: every shown text typed back, and numbers across each range', () => {
      const cases = [];
      for (const id of withUnit()) {
        const { start, end, skew } = properties[id];
        for (let k = 0; k <= 100; ++k) {
          const v = start + (end - start) * (k / 100) ** (1 / skew);
          const edit = editText(id, v);
          const shown = edit !== undefined ? `${edit}dB` : valueText(id, v);
          // The tool reads numbers; the page's words (OFF, -\u221edB, bypass) are not among them.
          if (/\d/.test(shown)) cases.push({ id, text: shown });
        }
        const [symbol, lowest, highest] = units[id];
        const span = highest - lowest;
        const step = { '%': 0.5, dB: 0.1, ms: 0.5 }[symbol] ?? (span <= 20 ? 0.01 : span / 300);
        for (let n = lowest; n <= highest + 1e-9; n += step) {
          const number = tidy(symbol === 'Hz' && span > 20 ? Math.round(n) : n);
          cases.push({ id, text: `${number}${symbol}` });
          if (symbol === 'Hz' && number >= 1000) cases.push({ id, text: `${tidy(number / 1000)} kHz` });
        }
      }
      // Speaker pairs' copies read as their bare IDs do.
      for (const bare of ['mix', 'dimension', 'input_gain', 'hpf_freq', 'wow_rnd'])
        for (const pair of ['centre', 'toprear']) cases.push({ id: pairParameterId(bare, pair), text: valueText(bare, middle(bare)) });

      const results = read(cases);
      expect(landedApart(results)).toEqual([]);
    });

    // The page clamps a number beyond the range into it, and ignores the sign the range has no
    // room for (gate=40dB is -40 dB, ducking_amount=-12dB is 12 dB, mix=-5% is 5 %); a script
    // that writes such a value has made a mistake the tool names.
    it('is refused beyond the range and with a sign the range has no room for, which the page would change', () => {
      const cases = [];
      for (const id of withUnit()) {
        const [symbol, lowest, highest] = units[id];
        const beyond = Math.max(0.5, (highest - lowest) / 100);
        cases.push({ id, text: `${tidy(lowest - beyond)}${symbol}` }, { id, text: `${tidy(highest + beyond)} ${symbol}` });
        if (lowest >= 0) cases.push({ id, text: `-${tidy((lowest + highest) / 3)}${symbol}` });
        if (highest <= 0) cases.push({ id, text: `${tidy(-(lowest + highest) / 3)}${symbol}` });
      }
      cases.push({ id: 'centre_mix', text: '-1%' });

      const results = read(cases);
      const accepted = results.filter((r) => r.error === undefined).map((r) => `${r.id}=${r.text}`);
      expect(accepted).toEqual([]);
      const unnamed = results.filter((r) => !r.error.includes(`outside ${r.id}'s range`) || !r.error.endsWith(units[r.id][0]));
      expect(unnamed.map((r) => r.error)).toEqual([]);
      expect(results.filter((r) => r.page === undefined).map((r) => `${r.id}=${r.text}`)).toEqual([]);
    });

    // The page reads a decimal point in a typed frequency as kHz ("40.5" is 40.5 kHz, clamped to
    // 1 kHz); a number the tool is given in Hz is hertz.
    it('in Hz with a decimal point is hertz, where the page reads kHz', () => {
      const cases = [['hpf_freq', 40.5], ['hpf_freq', 123.4], ['lpf_freq', 1234.5], ['drive_freq', 632.4]].map(([id, hertz]) => ({
        id,
        text: `${hertz}Hz`,
        parse: () => hertz,
      }));
      const results = read(cases);
      expect(landedApart(results)).toEqual([]);
      for (const { id, text } of cases) expect(parseTyped(id, text)).toBeCloseTo(1000 * Number.parseFloat(text), 6);
    });
  });

  describe('EXPANSE in seconds', () => {
    const sounds = [];
    for (const type of [0, 1, 2, 3, 4, 5, 6])
      for (const dimension of [0.5, 1.37, 2, 3.5, 5])
        for (const diffusion of [0, 0.3, 1]) for (const modDepth of [0, 0.6, 1]) sounds.push({ type, dimension, diffusion, modDepth });

    /** Each sound as the tool sets it for a pair, with the real values the parameters then hold. */
    function soundsAsSet(prefix) {
      const settings = sounds.map((s) => [
        [`${prefix}reverb_type`, String(s.type)], [`${prefix}dimension`, String(s.dimension)],
        [`${prefix}diffusion`, String(s.diffusion)], [`${prefix}mod_depth`, String(s.modDepth)],
      ]);
      const answers = ask(settings.map((set) => ({ set })));
      return settings.map((set, i) => {
        const v = answers[i].values;
        return {
          settings: set,
          type: v[`${prefix}reverb_type`],
          readout: { dimension: v[`${prefix}dimension`], diffusion: v[`${prefix}diffusion`], modDepth: v[`${prefix}mod_depth`] },
        };
      });
    }

    it("is read at the pair's final sound whatever the order of the settings, as the page reads it", () => {
      const cases = [];
      const beyond = [];
      for (const prefix of ['', 'side_']) {
        const id = `${prefix}expanse`;
        soundsAsSet(prefix).forEach(({ settings, type, readout }, i) => {
          const parse = (t) => expanseForRt60(calibration, type, typedSeconds(t), readout);
          for (const e of [0.1, 0.23, 0.7, 1.5, 2.4, 5, 12, 40]) {
            const text = expanseText(calibration, type, e, readout).replace('sec', i % 2 ? ' s' : 'sec');
            // Half the sounds are set before the seconds, half after them.
            cases.push(i % 2 ? { id, text, parse, before: settings, after: [] } : { id, text, parse, before: [], after: settings });
          }
          const top = rt60ForExpanse(calibration, type, 40, readout);
          for (const text of [`${tidy(top * 1.2)}s`, '0s', '-2.5s']) beyond.push({ id, text, parse, settings });
        });
      }
      const relayed = cases.map(({ id, text, parse }) => relayValueOfTyped(id, text, parse));
      const answers = ask([
        ...cases.map(({ id, text, before, after }) => ({ set: [...before, [id, text], ...after] })),
        ...cases.map(({ id }, i) => ({ relay: id, value: relayed[i] })),
      ]);
      const apart = cases
        .map((c, i) => ({ c, tool: answers[i].values?.[c.id] ?? answers[i].error, page: answers[cases.length + i].value }))
        .filter(({ tool, page }) => tool !== page)
        .map(({ c, tool, page }) => `${JSON.stringify([...c.before, ...c.after])} ${c.id}=${c.text}: tool ${tool}, page ${page}`);
      expect(apart).toEqual([]);

      // The page clamps seconds beyond the decays it can show into them, and drops a sign.
      const refused = read(beyond).filter((r) => r.error === undefined || !r.error.includes(`outside ${r.id}'s range`));
      expect(refused.map((r) => `${r.id}=${r.text}: ${r.tool}`)).toEqual([]);
    });

    // The page shows no algorithm type's decay below the shortest that type rings for (a few
    // tenths of a second at most, by type and dimension), where the plug-in's calibration asks
    // the type for less. Everywhere else the readout is the calibration's decay.
    it("is the plug-in's decay calibration, but never below an algorithm type's shortest decay", () => {
      const grid = [];
      for (const type of [0, 1, 2, 3, 4, 5, 6])
        for (const dimension of [0.5, 0.8, 1.2, 2, 3.5, 4.3, 4.7, 5])
          for (const diffusion of [0, 0.25, 0.5, 1])
            for (const modDepth of [0, 0.25, 0.6, 1])
              for (let k = 0; k <= 20; ++k) grid.push({ type, setting: k === 20 ? 80 : 0.1 * 400 ** (k / 19), dimension, diffusion, modDepth });
      const answers = ask(grid.map((g) => ({ decay: [g.type, g.setting, g.dimension, g.diffusion, g.modDepth] })));
      const near = (a, b) => Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(b));
      const apart = [];
      let floored = 0;
      grid.forEach((g, i) => {
        const page = rt60ForExpanse(calibration, g.type, g.setting, g);
        const { plugin, tool } = answers[i];
        if (!near(tool, page)) apart.push({ ...g, page, tool, side: 'tool' });
        if (near(plugin, page)) return;
        const shortestDecay = page > plugin && page <= 0.2 && g.type !== 0 && g.type !== 5;
        if (shortestDecay) floored += 1;
        else apart.push({ ...g, page, plugin, side: 'plug-in' });
      });
      expect(apart).toEqual([]);
      expect(floored).toBeGreaterThan(0);
    });
  });
});
