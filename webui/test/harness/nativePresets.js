// The mock native side's preset and routing answers, as the editor gives them: loading a factory
// row or a user preset through the parameters, saving, removing and listing user presets (the
// user preset folder is a list in the mock, starting from the initialisation data's), and
// setRackOrder setting shimmer_path and char_pos. While mock.presetFolderFault holds a reason, the
// folder takes no change: saves and removals fail with it, as the editor reports them. Kept as
// source text: it runs in the page,
// installed by mockBridge.js with the mock, its parameters and their snapping.
export const presetSideSource = `
const firstUserPreset = 31;
const init = (key) => {
  const v = window.__JUCE__.initialisationData[key];
  return Array.isArray(v) && v.length > 0 ? v[0] : undefined;
};
const list = (v) => (Array.isArray(v) ? v : []);

// juce::var's conversions of a payload.
const toInt = (v) => (typeof v === 'boolean' ? Number(v) : Math.trunc(Number(v)) || 0);
const toBool = (v) => (typeof v === 'string' ? v.toLowerCase() === 'true' || toInt(v) !== 0 : Boolean(v));
const field = (payload, key, fallback) =>
  payload && typeof payload === 'object' && !Array.isArray(payload) && key in payload ? payload[key] : fallback;

// The native name sanitiser: no file-name characters or control characters, no leading dots, 48 characters.
function sanitise(text) {
  let name = String(text).trim().replace(/["#@,;:<>*^|?\\\\/]|[\\u0000-\\u001f\\u007f-\\u009f\\u202a-\\u202e\\u2066-\\u2069]/g, '').trim();
  while (name.startsWith('.')) name = name.slice(1).trimStart();
  return Array.from(name).slice(0, 48).join('').trimEnd();
}

const collator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });
const naturalOrder = (a, b) => collator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);
const sameName = (a, b) => a.toLowerCase() === b.toLowerCase();

function normalisedOf(entry, scaled) {
  const { start, end, skew } = entry.properties;
  const linear = Math.min(1, Math.max(0, (scaled - start) / (end - start)));
  return skew > 0 && skew !== 1 ? linear ** skew : linear;
}

function scaledOf(entry, normalised) {
  const { start, end, skew } = entry.properties;
  const n = Math.min(1, Math.max(0, normalised));
  return start + (end - start) * (skew > 0 && skew !== 1 ? n ** (1 / skew) : n);
}

return function installPresetSide(mock, parameters, nativeValue) {
  let disk;
  const state = () => {
    if (!disk) {
      const stored = init('userPresets') ?? {};
      const names = list(stored.names).map(String);
      const values = list(stored.values);
      disk = new Map(names.map((name, i) => [name, values[i] && typeof values[i] === 'object' ? values[i] : {}]));
      const index = init('presetIndex');
      mock.presets = { userPresetName: index >= firstUserPreset ? names[index - firstUserPreset] ?? '' : '', presetIndex: index ?? 0 };
    }
    return disk;
  };
  const factoryRows = () => list(init('presetValues'));
  const presetIds = () => Object.keys(factoryRows()[0] ?? {});
  const names = () => [...state().keys()].sort(naturalOrder);

  const currentIndex = () => {
    const { userPresetName, presetIndex } = mock.presets;
    if (!userPresetName) return presetIndex >= 0 && presetIndex < firstUserPreset ? presetIndex : -1;
    const k = names().findIndex((n) => sameName(n, userPresetName));
    return k >= 0 ? firstUserPreset + k : -1;
  };

  const sendUserPresets = (failure) => {
    const sorted = names();
    const list = { names: sorted, values: sorted.map((n) => state().get(n)), presetIndex: currentIndex() };
    mock.emit('userPresetsChanged', failure ? { ...list, failure } : list);
  };
  const failed = (action, name, reason = mock.presetFolderFault) => sendUserPresets({ action, name, reason });

  // Each value set as the host would, snapped by the parameter; the relay echoes a change.
  const apply = (values, ids) => {
    for (const [id, normalised] of Object.entries(values)) {
      const entry = parameters[id];
      if (!entry || !ids.includes(id) || typeof normalised !== 'number') continue;
      const value = nativeValue(entry, scaledOf(entry, normalised));
      if (value !== (mock.values[id] ?? entry.value)) mock.setParameter(id, value);
    }
  };

  const answers = {
    loadPreset(payload) {
      const index = toInt(payload);
      state();
      if (index >= firstUserPreset) {
        const name = names()[index - firstUserPreset];
        if (name === undefined) return;
        const values = state().get(name);
        if (Object.keys(values).length === 0) {
          sendUserPresets();
          return;
        }
        apply(values, presetIds());
        Object.assign(mock.presets, { userPresetName: name, presetIndex: index });
        mock.emit('presetChanged', index);
        sendUserPresets();
      } else if (index >= 0 && index < factoryRows().length) {
        const row = factoryRows()[index];
        apply(row, Object.keys(row));
        Object.assign(mock.presets, { userPresetName: '', presetIndex: index });
        // The page never reads the hiss flag; the mock has no factory table to take it from.
        mock.emit('hissChanged', false);
        mock.emit('presetChanged', index);
      }
    },
    saveUserPreset(payload) {
      const name = sanitise(field(payload, 'name', '') ?? '');
      if (!name) {
        failed('save', '', 'the name is empty');
        return;
      }
      if (mock.presetFolderFault) {
        failed(names().some((n) => sameName(n, name)) ? 'replace' : 'save', name);
        return;
      }
      const values = {};
      for (const id of presetIds()) {
        const entry = parameters[id];
        if (entry) values[id] = normalisedOf(entry, mock.values[id] ?? entry.value);
      }
      // An existing name in another letter case keeps its file, so its name.
      const stored = names().find((n) => sameName(n, name)) ?? name;
      state().set(stored, values);
      Object.assign(mock.presets, { userPresetName: name });
      mock.presets.presetIndex = currentIndex();
      sendUserPresets();
    },
    removeUserPreset(payload) {
      const name = String(field(payload, 'name', '') ?? '');
      const stored = names().find((n) => sameName(n, name));
      if (stored === undefined) return;
      if (mock.presetFolderFault) {
        failed('remove', name);
        return;
      }
      state().delete(stored);
      sendUserPresets();
    },
    refreshUserPresets() {
      state();
      sendUserPresets();
    },
    setRackOrder(payload) {
      if (!payload || typeof payload !== 'object' || Array.isArray(payload)) return;
      const shimmerPath = toBool(field(payload, 'shimmerLoop', false)) ? 1 : 0;
      const charPos = Math.min(2, Math.max(0, toInt(field(payload, 'charPos', 2))));
      if ((mock.values.shimmer_path ?? parameters.shimmer_path.value) !== shimmerPath) mock.setParameter('shimmer_path', shimmerPath);
      if ((mock.values.char_pos ?? parameters.char_pos.value) !== charPos) mock.setParameter('char_pos', charPos);
    },
  };
  Object.assign(mock.answers, answers);
  return { userPresetNames: names, currentIndex };
};
`;
