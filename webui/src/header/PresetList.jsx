// The open preset list: top-level presets and categories on the left, the selected category's
// presets on the right, with the user preset editor on top of the User category.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Check, X } from 'lucide-react';
import { onEvent, sendEvent } from '../bridge/juce.js';
import { bareButton, colours } from '../face/theme.js';
import { userPresetStore } from '../stores/presets.js';
import { useStore } from '../stores/store.js';
import { categoryOf, listHeight, userFolder } from '../tables/presetTree.js';
import { rowText } from './rowStyle.js';
import { ScrollColumn } from './ScrollColumn.jsx';
import { UserPresetEditor } from './UserPresetEditor.jsx';

const leftWidth = 165;
const rightWidth = 215;
const fieldWidth = 193.4;
const fieldHeight = 24.9;
const rowHeight = 22;
const overscanRows = 6;
const row = { ...rowText, display: 'flex', alignItems: 'center', height: rowHeight, lineHeight: `${rowHeight}px`, width: '100%', color: colours.text };
const loaded = { color: colours.accent, background: 'rgba(255, 255, 255, 0.06)' };

/** A preset row of the left column. */
const TopLevelRow = memo(function TopLevelRow({ index, name, current, choose }) {
  const isLoaded = index === current;
  return (
    <button
      type="button"
      data-tw-control="preset"
      data-tw-preset-row={index}
      onClick={() => choose(index)}
      className={isLoaded ? undefined : 'hover:bg-[rgba(255,255,255,0.04)]'}
      style={{ ...bareButton, ...row, paddingLeft: 8, ...(isLoaded ? loaded : null) }}
    >
      <span style={{ overflow: 'hidden', textOverflow: 'ellipsis' }}>{name}</span>
    </button>
  );
});

const CategoryRow = memo(function CategoryRow({ category, selected, select, hoverSelects }) {
  return (
    <button
      type="button"
      data-tw-control="preset-category"
      data-tw-category={category.path}
      onClick={() => select(category.path)}
      onPointerEnter={() => hoverSelects && select(category.path)}
      style={{
        ...bareButton,
        ...row,
        paddingLeft: 8 + 10 * category.depth,
        ...(selected ? { color: colours.light, background: 'rgba(255, 255, 255, 0.06)' } : null),
      }}
    >
      <span style={{ overflow: 'hidden', textOverflow: 'ellipsis' }}>{category.name}</span>
    </button>
  );
});

/** A preset row of the right column: a check on the loaded one, a remove button for user presets. */
const PresetRow = memo(function PresetRow({ index, name, isLoaded, choose, askRemove, top }) {
  return (
    <div
      data-tw-preset-row={index}
      className={isLoaded ? undefined : 'hover:bg-[rgba(255,255,255,0.10)]'}
      style={{ ...row, position: 'absolute', left: 0, top, ...(isLoaded ? loaded : null) }}
    >
      <button
        type="button"
        data-tw-control="preset"
        onClick={() => choose(index)}
        style={{ ...bareButton, ...row, flex: 1, minWidth: 0, paddingLeft: 8, gap: 6, color: 'inherit' }}
      >
        <span style={{ width: 12, flex: 'none', display: 'flex' }}>{isLoaded && <Check size={12} strokeWidth={1.5} aria-hidden="true" />}</span>
        <span style={{ overflow: 'hidden', textOverflow: 'ellipsis' }}>{name}</span>
      </button>
      {askRemove && (
        <button
          type="button"
          data-tw-control="user-preset-remove"
          title="Remove"
          aria-label={`Remove ${name}`}
          onClick={() => askRemove(name)}
          className="text-[#A9A9A9] hover:text-white"
          style={{ ...bareButton, flex: 'none', width: 22, height: 22, display: 'grid', placeItems: 'center', color: undefined }}
        >
          <X size={12} strokeWidth={1.5} aria-hidden="true" />
        </button>
      )}
    </div>
  );
});

const failedActions = ['save', 'replace', 'remove'];

/** The failure a "userPresetsChanged" answer reports: { action, name, reason }, or none. */
export function failureOf(payload) {
  const failure = payload?.failure;
  if (!failure || typeof failure !== 'object' || !failedActions.includes(failure.action)) return undefined;
  return { action: failure.action, name: String(failure.name ?? ''), reason: String(failure.reason ?? '') };
}

let failureCount = 0;

/** The prompt a failed save or removal opens again, with its reason. */
function promptAfter(failure) {
  const key = `failure-${++failureCount}`;
  return failure.action === 'remove' ? { kind: 'remove', name: failure.name, failure, key } : { kind: 'save', failure, key };
}

/** Scrolls a column so that a row (its top and height inside the column) is inside it, as little as possible. */
function reveal(column, top, height) {
  if (!column || top === undefined) return;
  if (top < column.scrollTop) column.scrollTop = top;
  else if (top + height > column.scrollTop + column.clientHeight) column.scrollTop = top + height - column.clientHeight;
}

function revealElement(column, selector) {
  const target = column?.querySelector(selector);
  if (target) reveal(column, target.offsetTop, target.offsetHeight);
}

/**
 * The right column's rows: only those in view (and a few more) are made, so that a list of
 * hundreds of user presets opens, changes and scrolls at once.
 */
function VirtualRows({ block, presets, layoutKey, renderRow }) {
  const [range, setRange] = useState([0, 0]);
  useLayoutEffect(() => {
    // The column's own ref is set only after this effect runs, on the first opening.
    const element = block.current.closest('[data-tw-scroll]');
    const update = () => {
      const top = element.scrollTop - block.current.offsetTop;
      const first = Math.max(0, Math.floor(top / rowHeight) - overscanRows);
      const last = Math.min(presets.length, Math.ceil((top + element.clientHeight) / rowHeight) + overscanRows);
      setRange((current) => (current[0] === first && current[1] === last ? current : [first, last]));
    };
    update();
    element.addEventListener('scroll', update, { passive: true });
    return () => element.removeEventListener('scroll', update);
  }, [block, presets, layoutKey]);
  return (
    <div ref={block} data-tw-preset-rows="" style={{ position: 'relative', height: presets.length * rowHeight }}>
      {presets.slice(range[0], range[1]).map((index, i) => renderRow(index, (range[0] + i) * rowHeight))}
    </div>
  );
}

export function PresetList({ list, current, choose }) {
  const [selected, setSelected] = useState(() => categoryOf(list, current));
  const [prompt, setPrompt] = useState(null);
  const userNames = useStore(userPresetStore).names;
  const left = useRef(null);
  const right = useRef(null);
  const rows = useRef(null);
  const height = listHeight(list);
  const category = list.categories.find((c) => c.path === selected);
  const shown = category ? category.presets : list.topLevel;
  const user = category?.user === true;
  const askRemove = useCallback((name) => setPrompt({ kind: 'remove', name }), []);

  useEffect(() => {
    sendEvent('refreshUserPresets', {});
    const frame = requestAnimationFrame(() => {
      const folder = list.folderOf[current];
      revealElement(left.current, folder ? `[data-tw-category="${CSS.escape(folder)}"]` : `[data-tw-preset-row="${current}"]`);
      const place = shown.indexOf(current);
      if (place >= 0 && rows.current) reveal(right.current, rows.current.offsetTop + place * rowHeight, rowHeight);
    });
    return () => cancelAnimationFrame(frame);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(
    () =>
      onEvent('userPresetsChanged', (payload) => {
        const failure = failureOf(payload);
        if (!failure) return;
        setSelected(userFolder);
        setPrompt(promptAfter(failure));
        if (right.current) right.current.scrollTop = 0;
      }),
    [],
  );

  const select = (path) => {
    if (path === selected) return;
    setSelected(path);
    setPrompt(null);
    if (right.current) right.current.scrollTop = 0;
  };

  return (
    <div
      data-tw-preset-list=""
      style={{
        position: 'absolute',
        left: (fieldWidth - leftWidth - rightWidth - 2) / 2,
        top: fieldHeight + 4,
        display: 'flex',
        background: colours.card,
        border: `1px solid ${colours.line}`,
        borderRadius: 9,
        boxShadow: '0 18px 44px rgba(0, 0, 0, 0.75), 0 4px 12px rgba(0, 0, 0, 0.6)',
        overflow: 'hidden',
        zIndex: 30,
      }}
    >
      <ScrollColumn ref={left} width={leftWidth} height={height} marker="categories" style={{ borderRight: `1px solid ${colours.line}` }}>
        {list.topLevel.map((index) => (
          <TopLevelRow key={index} index={index} name={list.names[index]} current={current} choose={choose} />
        ))}
        {list.categories.map((c) => (
          <CategoryRow key={c.path} category={c} selected={c.path === selected} select={select} hoverSelects={!prompt} />
        ))}
      </ScrollColumn>
      <ScrollColumn ref={right} width={rightWidth} height={height} marker="presets">
        {user && (
          <UserPresetEditor
            prompt={prompt}
            setPrompt={setPrompt}
            userNames={userNames}
            save={(name) => sendEvent('saveUserPreset', { name })}
            remove={(name) => sendEvent('removeUserPreset', { name })}
          />
        )}
        {!(user && prompt?.kind === 'save') && (
          <VirtualRows
            block={rows}
            presets={shown}
            layoutKey={prompt?.kind}
            renderRow={(index, top) => (
              <PresetRow
                key={index}
                index={index}
                name={list.names[index]}
                isLoaded={index === current}
                choose={choose}
                askRemove={user ? askRemove : undefined}
                top={top}
              />
            )}
          />
        )}
      </ScrollColumn>
    </div>
  );
}
