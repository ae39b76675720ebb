// The page: the open lower panel and the design height it needs, mirrored to the native side.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { initValue, sendEvent } from './bridge/juce.js';
import { AdvancedPanel } from './advanced/AdvancedPanel.jsx';
import { ScaledCanvas } from './face/canvas.jsx';
import { LowerCard } from './face/LowerCard.jsx';
import { MainFace } from './face/MainFace.jsx';
import { ResizeHandle } from './face/ResizeHandle.jsx';
import { Background } from './face/slots.jsx';
import { colours, fontFamily } from './face/theme.js';
import { TooltipLine, TooltipProvider } from './face/tooltip.jsx';
import { AboutDialog } from './header/AboutDialog.jsx';
import { showWhenReady } from './shell/faceReady.js';
import { useStore } from './stores/store.js';
import { SurroundProvider, layoutStore } from './stores/surround.js';
import { SurroundPanel } from './surround/SurroundPanel.jsx';

const panelNumbers = { advanced: 1, surround: 3 };

function initialPanel() {
  const stored = initValue('lowerPanel');
  return stored === 1 ? 'advanced' : stored === 3 ? 'surround' : null;
}

const theme = {
  '--bg': '#181617',
  '--fg': '#FFFFFF',
  '--fg-muted': 'rgba(255,255,255,0.7)',
  '--accent': '#00F6FF',
  '--card': 'rgba(21,20,20,0.50)',
  '--card-border': 'rgba(255,255,255,0.10)',
  '--chrome-bg': '#181617',
  '--chrome-fg': '#FFFFFF',
  '--chrome-fg-muted': 'rgba(255,255,255,0.7)',
};

export default function App() {
  const [panel, setPanel] = useState(initialPanel);
  const [about, setAbout] = useState(false);
  const [ready, setReady] = useState(false);
  const app = useRef(null);
  const layout = useStore(layoutStore);
  const designHeight = panel ? 800 : 488;

  const togglePanel = useCallback((p) => setPanel((open) => (open === p ? null : p)), []);
  const closePanel = useCallback(() => setPanel(null), []);
  const openAbout = useCallback(() => setAbout(true), []);
  const closeAbout = useCallback(() => setAbout(false), []);

  useLayoutEffect(() => showWhenReady(app.current, () => setReady(true)), []);

  useEffect(() => {
    sendEvent(
      'logDpr',
      JSON.stringify({
        dpr: window.devicePixelRatio,
        screenW: window.screen.width,
        screenH: window.screen.height,
        innerW: window.innerWidth,
        innerH: window.innerHeight,
        systemDpr: initValue('systemDpr'),
      })
    );
  }, []);

  useEffect(() => {
    sendEvent('setEditorDesignHeight', designHeight);
    sendEvent('setLowerPanel', panelNumbers[panel] ?? 0);
  }, [panel]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const onKey = (e) => e.key === 'Escape' && (about ? closeAbout() : closePanel());
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [about, closeAbout, closePanel]);

  const background = (
    <div style={{ position: 'absolute', left: 0, top: 0, width: 1000, height: 800, background: 'var(--bg)' }}>
      <Background />
    </div>
  );

  return (
    <div ref={app} data-tw-app="" data-tw-open-panel={panel ?? ''} style={{ ...theme, color: colours.text, fontFamily, fontWeight: 300, visibility: ready ? undefined : 'hidden' }}>
      <ScaledCanvas designHeight={designHeight} background={background}>
        <SurroundProvider layout={layout}>
          <TooltipProvider>
            <MainFace panel={panel} togglePanel={togglePanel} openAbout={openAbout} />
            <TooltipLine />
            {panel === 'advanced' && <LowerCard marker="advanced-panel"><AdvancedPanel /></LowerCard>}
            {panel === 'surround' && <LowerCard marker="surround-panel"><SurroundPanel /></LowerCard>}
            <ResizeHandle />
            {about && <AboutDialog close={closeAbout} />}
          </TooltipProvider>
        </SurroundProvider>
      </ScaledCanvas>
    </div>
  );
}
