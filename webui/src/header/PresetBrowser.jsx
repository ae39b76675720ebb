// The preset field: previous, the current preset's name (which opens the list) and next.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { factoryNames, loadPreset, usePresetList } from '../stores/presetList.js';
import { presetIndexStore } from '../stores/presets.js';
import { useStore } from '../stores/store.js';
import { useOpenList } from '../face/dismiss.js';
import { bareButton, colours } from '../face/theme.js';
import { useTooltip } from '../face/tooltip.jsx';
import { presetName, stepPreset } from '../tables/presetTree.js';
import { PresetList } from './PresetList.jsx';
import { rowText } from './rowStyle.js';

const field = { left: 399.8, top: 36.6, width: 193.4, height: 24.9 };
const minNameScale = 0.6;
const presetText = { ...rowText, overflow: 'visible', lineHeight: 1, color: colours.accent };
const arrowText = { ...presetText, letterSpacing: 0, position: 'relative', top: '-0.08em' };
const hoverEntry = { label: 'PRESET', description: 'CHOOSE A PRESET - THE ARROWS STEP THROUGH THEM' };

/** How much a name must shrink to fit its button less 8 px; never below 0.6. */
export function nameScale(textWidth, buttonWidth) {
  const room = buttonWidth - 8;
  return textWidth > room && textWidth > 0 ? Math.max(minNameScale, room / textWidth) : 1;
}

function DefaultField() {
  const gap = '\u00a0'.repeat(12);
  return (
    <div data-tw-preset-field="" style={{ ...presetText, position: 'absolute', ...field, display: 'grid', placeItems: 'center' }}>
      {`<${gap}DEFAULT${gap}>`}
    </div>
  );
}

function NameButton({ name, open, onClick }) {
  const button = useRef(null);
  const text = useRef(null);
  const [scale, setScale] = useState(1);

  const measure = useCallback(() => {
    if (button.current && text.current) setScale(nameScale(text.current.offsetWidth, button.current.clientWidth));
  }, []);
  useLayoutEffect(measure, [name, measure]);
  useEffect(() => {
    let live = true;
    document.fonts?.ready.then(() => live && measure());
    return () => {
      live = false;
    };
  }, [measure]);

  return (
    <button
      ref={button}
      type="button"
      data-tw-control="preset-name"
      aria-expanded={open}
      onClick={onClick}
      style={{ ...bareButton, flex: 1, minWidth: 0, height: '100%', display: 'flex', alignItems: 'center', justifyContent: 'center', overflow: 'visible' }}
    >
      <span ref={text} data-tw-preset-name="" style={{ ...presetText, display: 'inline-block', transform: scale < 1 ? `scale(${scale})` : undefined, transformOrigin: 'center' }}>
        {name}
      </span>
    </button>
  );
}

function PresetField() {
  const list = usePresetList();
  const current = useStore(presetIndexStore);
  const { setTooltip } = useTooltip();
  const [open, setOpen] = useState(false);
  const root = useRef(null);

  useOpenList(open, () => setOpen(false), root);

  const step = (direction) => {
    const next = stepPreset(list, current, direction);
    if (next !== undefined) loadPreset(next);
  };
  const choose = useCallback((index) => {
    loadPreset(index);
    setOpen(false);
  }, []);

  const arrow = (label, direction, marker, text) => (
    <button
      type="button"
      data-tw-control={marker}
      aria-label={label}
      onClick={() => step(direction)}
      style={{ ...bareButton, height: '100%', padding: '0 14px', flex: 'none' }}
    >
      <span style={arrowText}>{text}</span>
    </button>
  );

  return (
    <div ref={root} data-tw-presets="" style={{ position: 'absolute', ...field, pointerEvents: 'auto' }}>
      <div
        data-tw-preset-field=""
        onPointerEnter={() => setTooltip(hoverEntry)}
        onPointerLeave={() => setTooltip(null)}
        style={{ display: 'flex', width: '100%', height: '100%', boxSizing: 'border-box', background: colours.card, border: `1px solid ${colours.line}`, borderRadius: 9 }}
      >
        {arrow('Previous preset', -1, 'preset-prev', '<')}
        <NameButton name={presetName(list, current)} open={open} onClick={() => setOpen((o) => !o)} />
        {arrow('Next preset', 1, 'preset-next', '>')}
      </div>
      {open && <PresetList list={list} current={current} choose={choose} />}
    </div>
  );
}

export function PresetBrowser() {
  return factoryNames.length > 0 ? <PresetField /> : <DefaultField />;
}
