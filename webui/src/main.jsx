// Boot: diagnostics first, then the rules that keep the host usable, the parameters' first values,
// the stores' native listeners, and the application.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installControlParameterIndexUpdater, sendEvent } from './bridge/juce.js';
import { installDiagnosticsHooks } from './shell/diagnostics.js';
import { loadFirstFrameFonts } from './shell/faceReady.js';
import { installKeyboardRules } from './shell/keyboard.js';
import { pageDiagnostics } from './shell/pageDiagnostics.js';
import { seedParameterStates } from './stores/parameters.js';
import { startStores } from './stores/start.js';
import { startPresetValues } from './stores/presets.js';
import App from './App.jsx';
import './styles.css';

installDiagnosticsHooks(pageDiagnostics);
loadFirstFrameFonts();
sendEvent('twDiagLog', { text: 'loaded' });
console.log('[VELLARIS] boot', { mode: import.meta.env.MODE, dev: import.meta.env.DEV, userAgent: navigator.userAgent });
installKeyboardRules();
installControlParameterIndexUpdater();
seedParameterStates();
startStores();
startPresetValues();

const root = createRoot(document.getElementById('root'));
window.__vellarisStopApp = () => root.unmount();
root.render(
  <StrictMode>
    <App />
  </StrictMode>
);
