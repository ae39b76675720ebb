// The design canvas: 1000 design pixels wide, scaled as a whole to the window's width.
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState } from 'react';

export const designWidth = 1000;

const CanvasContext = createContext({ scale: 1, zoomCorrection: () => 1, designHeight: 488 });
export const useCanvas = () => useContext(CanvasContext);

// WebKit browsers other than Chromium's blur zoomed content below scale 1; they get a transform.
const plainWebKit = typeof navigator !== 'undefined' && /AppleWebKit/.test(navigator.userAgent) && !/Chrom(e|ium)/.test(navigator.userAgent);

/** How the browser reports the zoomed layer: 1 when its rectangles are already client pixels. */
export function zoomCorrectionFor(scale, measuredWidth) {
  if (!(measuredWidth > 0)) return 1;
  const k = (designWidth * scale) / measuredWidth;
  return Math.abs(k - 1) < 0.001 ? 1 : k;
}

export function ScaledCanvas({ designHeight, background, children }) {
  const [scale, setScale] = useState(() => window.innerWidth / designWidth);
  const [resizing, setResizing] = useState(false);
  const contentRef = useRef(null);
  const correction = useRef(1);

  useEffect(() => {
    let lastWidth = window.innerWidth;
    let timer = 0;
    const onResize = () => {
      const width = window.innerWidth;
      setScale(width / designWidth);
      if (width !== lastWidth) {
        lastWidth = width;
        setResizing(true);
        clearTimeout(timer);
        timer = setTimeout(() => setResizing(false), 180);
      }
    };
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
      clearTimeout(timer);
    };
  }, []);

  useLayoutEffect(() => {
    const width = contentRef.current?.getBoundingClientRect().width;
    correction.current = zoomCorrectionFor(scale, width);
  });

  const zoomCorrection = useCallback(() => correction.current, []);
  const transform = resizing || (plainWebKit && scale < 1);
  const layer = {
    position: 'fixed',
    left: 0,
    top: 0,
    width: designWidth,
    height: designHeight,
    ...(transform ? { transform: `scale(${scale})`, transformOrigin: '0 0' } : { zoom: scale }),
  };

  return (
    <CanvasContext.Provider value={{ scale, zoomCorrection, designHeight }}>
      <div data-tw-layer="background" style={{ ...layer, overflow: 'hidden' }}>
        {background}
      </div>
      <div data-tw-layer="content" ref={contentRef} style={layer}>
        {children}
      </div>
    </CanvasContext.Provider>
  );
}
