// About: the maker's logo and two addresses on the maker's site. The links are buttons that ask
// the native side to open the address in the user's browser: a navigation inside the plug-in
// would take the page, and the bridge with it, away from the archive.
import { useEffect } from 'react';
import { sendEvent } from '../bridge/juce.js';
import { beginDrag } from '../stores/drag.js';
import { useCanvas } from '../face/canvas.jsx';
import { bareButton, colours, fontFamily } from '../face/theme.js';
import logo from './artwork/tarnwick-logo.svg';
import { siteLink, supportLink } from './links.js';

const text = { fontFamily, fontWeight: 300, fontSize: 12, letterSpacing: '0.18em', textTransform: 'uppercase', color: colours.text, lineHeight: 1.5 };

function LinkButton({ link, marker }) {
  return (
    <button
      type="button"
      data-tw-control={marker}
      onClick={() => sendEvent('openExternalUrl', { url: link.url })}
      style={{ ...bareButton, ...text, color: colours.accent }}
    >
      {link.text}
    </button>
  );
}

export function AboutDialog({ close }) {
  const { designHeight } = useCanvas();

  // The dialog keeps the keyboard while open, as the lists do: the page hands it back to the host
  // after every click, and Escape would then never reach the dialog.
  useEffect(() => beginDrag(), []);

  useEffect(() => {
    const onKey = (e) => {
      if (e.key !== 'Escape') return;
      e.stopImmediatePropagation();
      e.preventDefault();
      close();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [close]);

  return (
    <div
      data-tw-about=""
      onClick={close}
      style={{ position: 'absolute', left: 0, top: 0, width: 1000, height: designHeight, background: 'rgba(11, 10, 11, 0.9)', display: 'grid', placeItems: 'center', zIndex: 100, pointerEvents: 'auto' }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label="About Tarnwick"
        onClick={(e) => e.stopPropagation()}
        style={{
          width: 620,
          minHeight: 267.22,
          boxSizing: 'border-box',
          padding: '40px 64px',
          borderRadius: 22,
          background: '#0B0A0B',
          border: '1px solid rgba(255, 255, 255, 0.1)',
          boxShadow: '0 18px 50px rgba(0, 0, 0, 0.55)',
          display: 'flex',
          flexDirection: 'column',
          alignItems: 'center',
          justifyContent: 'center',
          gap: 14,
          textAlign: 'center',
        }}
      >
        <img src={logo} alt="Tarnwick" draggable="false" style={{ height: 34, marginBottom: 14 }} />
        <div style={text}>Enjoying VELLARIS? Discover more at</div>
        <LinkButton link={siteLink} marker="about-site" />
        <div style={{ ...text, marginTop: 10 }}>Need help? See our FAQ and support page:</div>
        <LinkButton link={supportLink} marker="about-support" />
      </div>
    </div>
  );
}
