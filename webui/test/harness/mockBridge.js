// A stand-in for the editor's native side, run inside the page before its scripts, built as the
// Linux editor builds window.__JUCE__: its postMessage, JUCE's own check_native_interop.js, and
// the initialisation data of the page fixture, each key's values in one array. It answers the
// slider states' requests for their first update, echoes every value set (clamped, snapped,
// 32-bit, after an adjustable delay) when the parameter moved, records events and gestures, and
// can emit any native event. It answers the preset events and setRackOrder as the editor does
// (nativePresets.js); tests add or replace answers to page events with `answer`.
import fs from 'node:fs';
import path from 'node:path';
import { initialisationObject } from './fixture.js';
import * as model from './nativeModel.js';
import { presetSideSource } from './nativePresets.js';

const juceScripts = () =>
  path.join(process.env.VELLARIS_DEPS_DIR || path.resolve(import.meta.dirname ?? new URL('.', import.meta.url).pathname, '../../../.deps'),
    'juce/usr/share/juce/modules/juce_gui_extra/native/javascript');

// Runs in the page: no closures over this module.
function installMock(config) {
  const { nativeValue } = new Function(config.model)();
  const mock = {
    delay: config.delay,
    messages: [],
    events: [],
    log: [],
    gestures: {},
    values: {},
    answers: {},
    receive(message) {
      mock.messages.push(message);
      const { eventId, payload } = JSON.parse(message);
      const at = performance.now();
      if (typeof eventId === 'string' && eventId.startsWith('__juce__slider')) {
        mock.relay(eventId.slice('__juce__slider'.length), payload, at);
        return;
      }
      mock.events.push({ eventId, payload, at });
      const answer = mock.answers[eventId];
      if (answer) setTimeout(() => answer(payload, mock), 0);
    },
    emit(eventId, payload) {
      window.__JUCE__.backend.emitByBackend(eventId, JSON.stringify(payload));
    },
    later(fn) {
      setTimeout(fn, mock.delay);
    },
    relay(id, event, at) {
      const entry = config.parameters[id];
      const identifier = `__juce__slider${id}`;
      const gesture = (mock.gestures[id] ??= { begins: 0, ends: 0, sets: 0 });
      switch (event?.eventType) {
        case 'requestInitialUpdate':
          if (!entry) return;
          mock.values[id] ??= entry.value;
          setTimeout(() => {
            mock.emit(identifier, { eventType: 'propertiesChanged', ...entry.properties });
            mock.emit(identifier, { eventType: 'valueChanged', value: mock.values[id] });
          }, 0);
          return;
        case 'sliderDragStarted':
          gesture.begins += 1;
          mock.log.push({ type: 'begin', id, at });
          return;
        case 'sliderDragEnded':
          gesture.ends += 1;
          mock.log.push({ type: 'end', id, at });
          return;
        case 'valueChanged': {
          gesture.sets += 1;
          mock.log.push({ type: 'set', id, value: event.value, at, inGesture: gesture.begins > gesture.ends });
          if (!entry) return;
          const next = nativeValue(entry, event.value);
          const current = mock.values[id] ?? entry.value;
          if (Math.abs(next - current) <= 1e-7 * Math.max(1, Math.abs(current))) return;
          mock.values[id] = next;
          mock.later(() => mock.emit(identifier, { eventType: 'valueChanged', value: next }));
          return;
        }
        default:
      }
    },
    /** Sets a parameter as the host would: the page hears of it through its relay. */
    setParameter(id, value) {
      mock.values[id] = value;
      mock.emit(`__juce__slider${id}`, { eventType: 'valueChanged', value });
    },
    answer(eventId, source) {
      mock.answers[eventId] = (0, eval)(`(${source})`);
    },
    named(eventId) {
      return mock.events.filter((e) => e.eventId === eventId);
    },
  };
  mock.presetSide = new Function(config.presetSide)()(mock, config.parameters, nativeValue);
  window.__vellarisMock = mock;
  window.__JUCE__ = {
    postMessage: function postMessageToTheMockNativeSide(message) {
      window.__vellarisMock.receive(message);
    },
  };
}

/** The init script that makes the page believe it runs in the editor. */
export function mockBridgeScript({ fixture, delay = 0, init = {}, garble = false }) {
  const parameters = model.withGrids(fixture);
  const data = initialisationObject(fixture);
  data.__juce__platform = ['linux'];
  for (const [key, value] of Object.entries(init)) data[key] = [value];
  if (garble) for (const key of Object.keys(data)) if (!key.startsWith('__juce__')) data[key] = garbled(key);
  const config = { delay, parameters, model: model.modelSource, presetSide: presetSideSource };
  const interop = fs.readFileSync(path.join(juceScripts(), 'check_native_interop.js'), 'utf8');
  const install = String(installMock);
  const dataScripts = Object.entries(data).map(([key, values]) => `window.__JUCE__.initialisationData[${JSON.stringify(key)}] = ${JSON.stringify(values)};`);
  const events = JSON.stringify(fixture.events);
  return [
    `(${install})(${JSON.stringify(config)});`,
    interop,
    ...dataScripts,
    `window.__JUCE__.initialisationData.__juce__registeredGlobalEventIds = ${events};`,
  ].join('\n');
}

// Every key with a value of the wrong form: the page must fall back, never fail.
function garbled(key) {
  const forms = [['not', 'an', 'object'], 'text', 12345, { nested: { deeper: true } }, null, true, -1];
  return [forms[key.length % forms.length]];
}
