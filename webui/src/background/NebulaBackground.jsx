// The moving nebula over the background picture: dye advected by a noise flow, fed by the output
// spectrum of the "meters" payload, stirred by bass hits and dithered by the front pair's DEREZ.
// At most about 30 drawn frames a second, none while the page is hidden. Nothing it fails at
// breaks the page: without WebGL2 or with a failing setup it draws nothing. On a software
// renderer it keeps the picture still: there a moving nebula costs most of a core, which the
// host's audio needs more than the background needs to move. A renderer named as one stops it at
// once; behind WebKit's masked name, its first frames taking the processor's time do.
import { useEffect, useRef, useState } from 'react';
import { getMeters } from '../stores/meters.js';
import { parameterState } from '../stores/parameters.js';
import { designWidth } from '../face/canvas.jsx';
import { NebulaMotion, derezLevels, derezThreshold, ditherCell, frameMs, framePacing } from './nebulaMotion.js';
import { clearCanvas, createNebulaRenderer } from './nebulaRenderer.js';
import { pageDiagnostics } from '../shell/pageDiagnostics.js';

export const layerSize = [1000, 800];
const dprCap = 1;

/** The drawing buffer's size: the shown size in device pixels, the pixel ratio capped at 1. */
function bufferSize() {
  const unit = (window.innerWidth / designWidth) * Math.min(window.devicePixelRatio || 1, dprCap);
  return [Math.max(1, Math.floor(layerSize[0] * unit)), Math.max(1, Math.floor(layerSize[1] * unit))];
}

/** The GL renderer's name as the driver gives it, where the browser tells it. */
export function rendererName(gl) {
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? '');
}

/** Mesa's llvmpipe and softpipe and Chromium's SwiftShader draw on the processor. */
export const isSoftwareRenderer = (name) => /llvmpipe|softpipe|swiftshader/i.test(name);

/** WebKit hides the real renderer behind this name: then only how long a frame takes tells. */
export const isMaskedRenderer = (name) => name === 'Apple GPU';

// A masked renderer's first frames are timed to their end; a median above this is drawn by
// the processor (a graphics card takes well under a millisecond for these two passes).
const timedFrames = 5;
export const softwareFrameMs = 4;

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

let stillPictureLogged = false;
function logStillPicture(reason) {
  if (!stillPictureLogged) pageDiagnostics.add(`nebula: still picture on ${reason}`);
  stillPictureLogged = true;
}

function startNebula(canvas, stayStill) {
  const gl = canvas.getContext('webgl2', { alpha: true, premultipliedAlpha: false, antialias: false, depth: false, stencil: false });
  if (!gl) {
    console.warn('[NebulaBackground] WebGL2 unavailable');
    return () => {};
  }
  const driver = rendererName(gl);
  const stop = (reason) => {
    logStillPicture(reason);
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    stayStill();
  };
  if (isSoftwareRenderer(driver)) {
    stop(`the software renderer ${driver}`);
    return () => {};
  }
  const frameTimes = isMaskedRenderer(driver) ? [] : null;
  let renderer = null;
  try {
    renderer = createNebulaRenderer(gl);
  } catch (e) {
    if (e?.stage !== 'targets') {
      console.error('[NebulaBackground] setup failed:', e?.message ?? String(e));
      return () => {};
    }
    console.error('[NebulaBackground] FBO build failed');
  }

  const derez = parameterState('derez');
  const motion = new NebulaMotion();
  const startedAt = performance.now();
  let lastDrawn = null;
  let frame = 0;
  let stopped = false;
  let measure = true;
  let size = [canvas.width, canvas.height];

  const tick = (now) => {
    frame = requestAnimationFrame(tick);
    if (measure) {
      measure = false;
      size = bufferSize();
      if (canvas.width !== size[0] || canvas.height !== size[1]) [canvas.width, canvas.height] = size;
    }
    // The first frame counts as one display frame after a drawn one.
    lastDrawn ??= now - frameMs;
    const elapsed = now - lastDrawn;
    const { draw, t } = framePacing(elapsed);
    if (!draw) return;
    lastDrawn = now;
    if (!renderer) {
      clearCanvas(gl, size[0], size[1]);
      return;
    }
    motion.step(getMeters(), derez.normalised, t);
    const drawStart = performance.now();
    renderer.draw({
      width: size[0],
      height: size[1],
      seconds: (now - startedAt) / 1000,
      t,
      motion,
      levels: derezLevels(motion.derez),
      cell: ditherCell(window.devicePixelRatio || 1),
    });
    if (frameTimes && frameTimes.length < timedFrames) {
      gl.finish();
      frameTimes.push(performance.now() - drawStart);
      if (frameTimes.length === timedFrames && median(frameTimes) > softwareFrameMs) {
        stopped = true;
        cancelAnimationFrame(frame);
        stop(`a renderer that takes ${median(frameTimes).toFixed(1)} ms a frame`);
      }
    }
  };

  const start = () => {
    if (stopped) return;
    cancelAnimationFrame(frame);
    measure = true;
    lastDrawn = null;
    frame = requestAnimationFrame(tick);
  };
  const onResize = () => (measure = true);
  const onVisibility = () => (document.hidden ? cancelAnimationFrame(frame) : start());
  window.addEventListener('resize', onResize);
  document.addEventListener('visibilitychange', onVisibility);
  if (!document.hidden) start();
  return () => {
    cancelAnimationFrame(frame);
    window.removeEventListener('resize', onResize);
    document.removeEventListener('visibilitychange', onVisibility);
  };
}

export function NebulaBackground() {
  const ref = useRef(null);
  const [still, setStill] = useState(false);
  useEffect(() => startNebula(ref.current, () => setStill(true)), []);
  if (still) return null;
  return (
    <canvas
      ref={ref}
      data-tw-nebula=""
      aria-hidden="true"
      style={{ position: 'absolute', left: 0, top: 0, width: layerSize[0], height: layerSize[1], mixBlendMode: 'overlay', pointerEvents: 'none' }}
    />
  );
}
