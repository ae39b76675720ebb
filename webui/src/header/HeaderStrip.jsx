// The header strip on the main card: the wordmark, the version (Shift-click asks for the problem
// report), the preset browser and the maker's logo, which opens the About dialog.
import { initValue } from '../bridge/juce.js';
import { bareButton, bodyType, colours } from '../face/theme.js';
import { requestProblemReport } from '../shell/pageDiagnostics.js';
import logo from './artwork/tarnwick-logo.svg';
import { PresetBrowser } from './PresetBrowser.jsx';
import { Wordmark, wordmarkInkEnd } from './Wordmark.jsx';

const storedVersion = initValue('pluginVersion');
const version = typeof storedVersion === 'string' && storedVersion ? storedVersion : 'dev';
const testing = initValue('buildChannel') === 'testing';

function VersionText({ panel }) {
  return (
    <div style={{ position: 'absolute', left: wordmarkInkEnd + 10, top: 52, height: 12.5, display: 'flex', gap: 10, pointerEvents: 'auto' }}>
      <button
        type="button"
        data-tw-control="version"
        onClick={(e) => e.shiftKey && requestProblemReport(panel)}
        style={{ ...bareButton, ...bodyType, lineHeight: '12.5px', color: colours.light, cursor: 'default' }}
      >
        {`v${version}`}
      </button>
      {testing && <span data-tw-testing="" style={{ ...bodyType, lineHeight: '12.5px', color: colours.accent }}>TESTING</span>}
    </div>
  );
}

function LogoButton({ onClick }) {
  return (
    <button
      type="button"
      data-tw-control="about"
      aria-label="About Tarnwick"
      onClick={onClick}
      style={{ ...bareButton, position: 'absolute', left: 758, top: 32, width: 176, height: 34, pointerEvents: 'auto' }}
    >
      <img src={logo} alt="Tarnwick" draggable="false" style={{ display: 'block', width: 176, height: 34 }} />
    </button>
  );
}

export function HeaderStrip({ panel, openAbout }) {
  return (
    <div data-tw-header="" style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
      <Wordmark />
      <VersionText panel={panel} />
      <PresetBrowser />
      <LogoButton onClick={openAbout} />
    </div>
  );
}
