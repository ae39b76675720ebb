// The face shows whole or not at all: its first frame waits for the fonts it is set in and for
// every picture on it, so no fallback font, missing picture or half-built frame is ever seen. A
// font or picture that never arrives holds it back for at most a short while.
const readyCapMs = 2000;

// The face's own type; Inter behind it in the family list serves only glyphs it lacks.
const firstFrameFonts = ['300 11px "Inter Display"'];

let fontsLoading = null;

/** Starts loading the first frame's fonts (once); resolves when they are there or have failed. */
export function loadFirstFrameFonts(fonts = document.fonts) {
  fontsLoading ??= Promise.all(firstFrameFonts.map((font) => fonts?.load?.(font).catch(() => undefined)));
  return fontsLoading;
}

/** Resolves when every picture inside the element is decoded (or has failed). */
export function picturesDecoded(element) {
  return Promise.all([...element.querySelectorAll('img')].map((img) => img.decode().catch(() => undefined)));
}

/** Calls show once, when the fonts and the element's pictures are ready or after the cap. */
export function showWhenReady(element, show, { capMs = readyCapMs } = {}) {
  let shown = false;
  const once = () => {
    if (shown) return;
    shown = true;
    clearTimeout(cap);
    show();
  };
  const cap = setTimeout(once, capMs);
  Promise.all([loadFirstFrameFonts(), picturesDecoded(element)]).then(once);
  return () => {
    shown = true;
    clearTimeout(cap);
  };
}
