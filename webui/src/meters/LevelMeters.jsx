// Level meter bars. The "meters" payload arrives about sixty times a second; one animation-frame
// loop per group of bars reads the latest and changes only each fill's height, so React never
// renders for it. The loop runs only while a bar moves: bars at rest on an unchanged level (an
// idle editor's silence) cost no frames at all.
import { useEffect, useMemo, useRef } from 'react';
import { getMeters, onMeters } from '../stores/meters.js';
import { GradientCanvas } from '../paint/GradientCanvas.jsx';
import { meterTrackGradient } from '../paint/gradient.js';
import { fillHeight, followLevel, meterFraction } from './meterLevel.js';

const plainTrack = 'linear-gradient(to bottom, rgba(214,214,214,0.18), rgba(110,110,110,0.08))';
const fillColours = 'linear-gradient(to bottom, #00FFD9 0%, #39658F 50%, #BD5578 100%)';

/**
 * Moves the fills toward what read(payload) gives, a frame at a time while any of them moves,
 * and again when a payload gives one of them a new place; returns its stop. The frame source is
 * a parameter for tests.
 */
export function runMeterLoop(fills, reads, { subscribe = onMeters, frames = window } = {}) {
  const shown = fills.map(() => 0);
  const written = fills.map(() => '');
  let frame = 0;
  const target = (i, payload) => {
    const read = reads.current[i];
    return meterFraction(read ? read(payload) : 0);
  };
  const tick = () => {
    frame = 0;
    const payload = getMeters();
    let moving = false;
    for (let i = 0; i < fills.length; ++i) {
      const goal = target(i, payload);
      shown[i] = followLevel(shown[i], goal);
      moving ||= shown[i] !== goal;
      const height = fillHeight(shown[i]);
      if (height !== written[i]) {
        written[i] = height;
        fills[i].style.height = height;
      }
    }
    if (moving) frame = frames.requestAnimationFrame(tick);
  };
  const wake = (payload) => {
    if (frame === 0 && fills.some((_, i) => shown[i] !== target(i, payload))) frame = frames.requestAnimationFrame(tick);
  };
  wake(getMeters());
  const unsubscribe = subscribe(wake);
  return () => {
    frames.cancelAnimationFrame(frame);
    unsubscribe();
  };
}

/**
 * Bars at their x (left edge) with their read function, all with the same top, height and
 * width. With a track base colour the track is painted over it; else it is the plain track.
 */
export function LevelMeters({ bars, top, height, width, trackBase, marker }) {
  const fills = useRef([]);
  const reads = useRef([]);
  reads.current = bars.map((b) => b.read);

  useEffect(() => runMeterLoop(fills.current.slice(0, bars.length), reads), [bars.length]);

  const baseKey = trackBase?.join(',');
  const track = useMemo(() => (trackBase ? meterTrackGradient(trackBase) : null), [baseKey]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <div data-tw-meters={marker} style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
      {bars.map((bar, i) => (
        <div
          key={i}
          data-tw-meter-bar={bar.key ?? i}
          style={{ position: 'absolute', left: bar.x, top, width, height, overflow: 'hidden', background: track ? undefined : plainTrack }}
        >
          {track && <GradientCanvas width={width} height={height} gradient={track} style={{ position: 'absolute', left: 0, top: 0 }} />}
          <div
            ref={(el) => (fills.current[i] = el)}
            data-tw-meter-fill=""
            style={{
              position: 'absolute', left: 0, bottom: 0, width: '100%', height: '0%',
              background: fillColours, backgroundSize: `100% ${height}px`, backgroundPosition: 'bottom', willChange: 'height',
            }}
          />
        </div>
      ))}
    </div>
  );
}
