// The page's thin layer over JUCE's page library: events both ways, the initialisation data,
// the slider states behind the parameter relays and the control parameter index attribute.
import { getSliderState, ControlParameterIndexUpdater } from 'juce-framework-frontend';
import { asciiJson } from './ascii.js';

const juce = () => window.__JUCE__;

/** Inside the plug-in: JUCE's placeholder for a missing native side is a short empty function. */
export const isNative = (() => {
  const post = juce()?.postMessage;
  return typeof post === 'function' && String(post).length > 30;
})();

/** Sends one event; nothing without a backend. Every character above 0x7F goes as an escape. */
export function sendEvent(name, payload) {
  const bridge = juce();
  if (!bridge?.backend || typeof bridge.postMessage !== 'function') return;
  bridge.postMessage(asciiJson({ eventId: name, payload }));
}

// JUCE's own listener removal does not work (it passes its token apart), so each event name gets
// one JUCE listener that calls the page's handlers.
const handlersByEvent = new Map();

/** Calls handler with each payload of the event; returns the function that stops it. */
export function onEvent(name, handler) {
  const backend = juce()?.backend;
  if (!backend) return undefined;
  let handlers = handlersByEvent.get(name);
  if (!handlers) {
    handlers = new Set();
    handlersByEvent.set(name, handlers);
    backend.addEventListener(name, (payload) => {
      for (const h of [...handlers]) h(payload);
    });
  }
  handlers.add(handler);
  return () => handlers.delete(handler);
}

/** A value of the initialisation data: JUCE wraps each in an array, whose first element it is. */
export function initValue(key) {
  const data = juce()?.initialisationData;
  if (!data || typeof data !== 'object' || !Object.prototype.hasOwnProperty.call(data, key)) return undefined;
  return unwrapInitValue(data[key]);
}

export function unwrapInitValue(value) {
  return Array.isArray(value) && value.length > 0 ? value[0] : value;
}

/** JUCE's slider state for the relay of a parameter ID, made on first use. */
export function sliderState(id) {
  return getSliderState(id);
}

export const controlIndexAttribute = 'controlparameterindex';

let paramIndices;
function parameterIndices() {
  if (paramIndices === undefined) {
    const value = initValue('paramIndices');
    paramIndices = value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  }
  return paramIndices;
}

/** The control parameter index attribute of a parameter ID, when the native side gave one. */
export function parameterIndexAttrs(id) {
  const index = parameterIndices()[id];
  return typeof index === 'number' && Number.isInteger(index) && index >= 0 ? { [controlIndexAttribute]: String(index) } : {};
}

/** JUCE's updater that reports the control under the pointer; only inside the plug-in. */
export function installControlParameterIndexUpdater() {
  if (!isNative) return;
  const updater = new ControlParameterIndexUpdater(controlIndexAttribute);
  window.addEventListener('mousemove', (event) => updater.handleMouseMove(event));
}
