// Small controls shared by the panels: word buttons, two-word and row selectors, value fields.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { parameterIndexAttrs } from '../bridge/juce.js';
import { beginDrag } from '../stores/drag.js';
import { useSectionOn } from './section.jsx';
import { bareButton, bodyType, colours } from './theme.js';

/** A plain word that toggles something: accent while active. */
export function TextButton({ label, active = false, onClick, onHover, style, marker, ariaLabel }) {
  return (
    <button
      type="button"
      data-tw-control={marker}
      aria-pressed={active}
      aria-label={ariaLabel}
      onClick={onClick}
      onPointerEnter={() => onHover?.(true)}
      onPointerLeave={() => onHover?.(false)}
      style={{ ...bareButton, ...bodyType, color: active ? colours.accent : colours.text, position: 'absolute', pointerEvents: 'auto', ...style }}
    >
      {label}
    </button>
  );
}

/** A selector's marker, its parameter's control index and its hover reports. */
function selectorAttributes(marker, parameterId, onHover) {
  return {
    'data-tw-control': marker,
    ...(parameterId ? parameterIndexAttrs(parameterId) : {}),
    onPointerEnter: () => onHover?.(true),
    onPointerLeave: () => onHover?.(false),
  };
}

function wordColour(selected, on) {
  if (selected) return on ? colours.accent : colours.text;
  return on ? colours.text : colours.line;
}

/** A dash, then two stacked words of which one is selected (15 px apart). */
export function WordPair({ top, bottom, selected, choose, onHover, marker, parameterId }) {
  const on = useSectionOn();
  const word = (text, index) => (
    <button
      type="button"
      aria-pressed={selected === index}
      onClick={() => choose(index)}
      style={{ ...bareButton, ...bodyType, display: 'block', height: 15, lineHeight: '15px', textAlign: 'left', color: wordColour(selected === index, on) }}
    >
      {text}
    </button>
  );
  return (
    <div
      {...selectorAttributes(marker, parameterId, onHover)}
      style={{ position: 'relative', display: 'flex', alignItems: 'center', height: 30 }}
    >
      <div style={{ width: 7, height: 1, background: colours.text, marginRight: 5 }} />
      <div>
        {word(top, 0)}
        {word(bottom, 1)}
      </div>
    </div>
  );
}

/** Words in a row (or a column), one selected, with an optional separator word between them. */
export function WordRow({ words, selected, choose, onHover, marker, parameterId, gap = 14, vertical = false, separator, style }) {
  const on = useSectionOn();
  const items = [];
  words.forEach((text, index) => {
    if (index > 0 && separator) items.push(<span key={`s${index}`} style={{ color: on ? colours.text : colours.line }}>{separator}</span>);
    items.push(
      <button
        key={text}
        type="button"
        aria-pressed={selected === index}
        onClick={() => choose(index)}
        style={{ ...bareButton, ...bodyType, color: wordColour(selected === index, on) }}
      >
        {text}
      </button>
    );
  });
  return (
    <div
      {...selectorAttributes(marker, parameterId, onHover)}
      style={{ ...bodyType, display: 'flex', flexDirection: vertical ? 'column' : 'row', gap, pointerEvents: 'auto', ...style }}
    >
      {items}
    </div>
  );
}

/** A value that turns into a text field when clicked: Enter or leaving commits, Escape cancels. */
export function ValueField({ text, display, editText: edit, parse, commit, disabled = false, style, marker }) {
  const [editing, setEditing] = useState(false);
  const canEdit = Boolean(parse) && !disabled;
  const initial = edit ?? (/\d/.test(text) ? text : '');
  return editing ? (
    <FieldInput
      initial={initial}
      style={style}
      onDone={(value) => {
        setEditing(false);
        if (value === undefined || value === initial) return;
        const parsed = parse(value);
        if (Number.isFinite(parsed)) commit(parsed);
      }}
    />
  ) : (
    <div
      data-tw-control={marker}
      onClick={() => canEdit && setEditing(true)}
      style={{ ...bodyType, cursor: canEdit ? 'text' : 'default', pointerEvents: 'auto', ...style }}
    >
      {display ?? text}
    </div>
  );
}

function FieldInput({ initial, style, onDone }) {
  const ref = useRef(null);
  const done = useRef(false);
  useLayoutEffect(() => {
    ref.current.focus();
    ref.current.select();
  }, []);
  useEffect(() => beginDrag(), []);
  const finish = (value) => {
    if (done.current) return;
    done.current = true;
    onDone(value);
  };
  return (
    <input
      ref={ref}
      type="text"
      size={9}
      defaultValue={initial}
      spellCheck={false}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') finish(e.currentTarget.value);
        else if (e.key === 'Escape') finish(undefined);
      }}
      onKeyUp={(e) => e.stopPropagation()}
      onBlur={(e) => finish(e.currentTarget.value)}
      style={{ ...bodyType, ...style, width: '9ch', padding: 0, margin: 0, border: 'none', borderBottom: `1px solid ${colours.accent}`, outline: 'none', background: 'transparent', color: colours.accent, pointerEvents: 'auto' }}
    />
  );
}
