// A gradient painted once per pixel size: the window's resizes are checked at once and again
// 150 ms after the last one, and only a new pixel size paints again.
import { useEffect, useRef } from 'react';
import { designWidth } from '../face/canvas.jsx';
import { gradientPixels } from './gradient.js';

const settleMs = 150;

/** The canvas pixels that show a design size at the window's current scale. */
export function pixelSize(width, height) {
  const unit = (window.innerWidth / designWidth) * (window.devicePixelRatio || 1);
  return [Math.max(1, Math.round(width * unit)), Math.max(1, Math.round(height * unit))];
}

export function GradientCanvas({ width, height, gradient, style, marker }) {
  const ref = useRef(null);

  useEffect(() => {
    const canvas = ref.current;
    let painted = '';
    const paint = () => {
      const [pixelWidth, pixelHeight] = pixelSize(width, height);
      if (painted === `${pixelWidth}x${pixelHeight}`) return;
      painted = `${pixelWidth}x${pixelHeight}`;
      canvas.width = pixelWidth;
      canvas.height = pixelHeight;
      const pixels = gradientPixels({ pixelWidth, pixelHeight, width, height, ...gradient });
      canvas.getContext('2d').putImageData(new ImageData(pixels, pixelWidth, pixelHeight), 0, 0);
    };
    let timer = 0;
    const onResize = () => {
      paint();
      clearTimeout(timer);
      timer = setTimeout(paint, settleMs);
    };
    paint();
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
      clearTimeout(timer);
    };
  }, [width, height, gradient]);

  return <canvas ref={ref} data-tw-gradient={marker} aria-hidden="true" style={{ display: 'block', width, height, ...style }} />;
}
