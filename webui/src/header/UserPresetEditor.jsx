// The top of the User category: ADD PRESET, the save prompt with its note on what a save does,
// and the remove prompt.
import { useLayoutEffect, useRef, useState } from 'react';
import { Plus } from 'lucide-react';
import { bareButton, colours } from '../face/theme.js';
import { sanitisePresetName, saveNote } from '../tables/presetTree.js';
import { rowText } from './rowStyle.js';

const line = { ...rowText, height: 22, lineHeight: '22px', paddingLeft: 8 };

function PromptButtons({ yes, no }) {
  return (
    <div style={{ ...line, display: 'flex', gap: 16 }}>
      {[yes, no].map((b) => (
        <button key={b.marker} type="button" data-tw-control={b.marker} onClick={b.onClick} style={{ ...bareButton, ...rowText, color: b.colour }}>
          {b.label}
        </button>
      ))}
    </div>
  );
}

function SavePrompt({ userNames, save, cancel }) {
  const [typed, setTyped] = useState('');
  const input = useRef(null);
  const name = sanitisePresetName(typed);
  const note = saveNote(typed, userNames);

  useLayoutEffect(() => input.current.focus(), []);

  const submit = () => name && save(name);
  return (
    <div data-tw-save-prompt="">
      <div style={{ ...line, color: colours.light }}>SAVE THE CURRENT SOUND AS</div>
      <div style={{ paddingLeft: 8, height: 22, display: 'flex', alignItems: 'center' }}>
        <input
          ref={input}
          type="text"
          data-tw-control="user-preset-name"
          value={typed}
          maxLength={48}
          spellCheck={false}
          autoComplete="off"
          placeholder="PRESET NAME"
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === 'Enter') submit();
            else if (e.key === 'Escape') cancel();
          }}
          onKeyUp={(e) => e.stopPropagation()}
          style={{
            ...rowText,
            width: '100%',
            height: 20,
            boxSizing: 'border-box',
            margin: 0,
            padding: '0 6px',
            background: colours.card,
            border: `1px solid ${colours.line}`,
            borderRadius: 0,
            outline: 'none',
            color: colours.light,
          }}
        />
      </div>
      <div data-tw-save-note="" style={{ ...line, color: colours.text, visibility: note ? 'visible' : 'hidden' }}>
        {note || '\u00a0'}
      </div>
      <PromptButtons
        yes={{ label: 'SAVE', marker: 'user-preset-save', colour: name ? colours.accent : colours.line, onClick: submit }}
        no={{ label: 'CANCEL', marker: 'user-preset-cancel', colour: colours.text, onClick: cancel }}
      />
    </div>
  );
}

function RemovePrompt({ name, remove, cancel }) {
  return (
    <div data-tw-remove-prompt="">
      <div style={{ ...line, display: 'flex', color: colours.light }}>
        <span style={{ flex: 'none' }}>{'REMOVE \u201c'}</span>
        <span style={{ overflow: 'hidden', textOverflow: 'ellipsis' }}>{name}</span>
        <span style={{ flex: 'none' }}>{'\u201d?'}</span>
      </div>
      <PromptButtons
        yes={{ label: 'REMOVE', marker: 'user-preset-remove-yes', colour: colours.accent, onClick: remove }}
        no={{ label: 'CANCEL', marker: 'user-preset-remove-no', colour: colours.text, onClick: cancel }}
      />
    </div>
  );
}

/** prompt: null, { kind: 'save' } or { kind: 'remove', name }. */
export function UserPresetEditor({ prompt, setPrompt, userNames, save, remove }) {
  const close = () => setPrompt(null);
  const saveAndClose = (name) => {
    save(name);
    close();
  };
  const removeAndClose = () => {
    remove(prompt.name);
    close();
  };
  if (prompt?.kind === 'save') return <SavePrompt userNames={userNames} save={saveAndClose} cancel={close} />;
  if (prompt?.kind === 'remove') return <RemovePrompt name={prompt.name} remove={removeAndClose} cancel={close} />;
  return (
    <button
      type="button"
      data-tw-control="user-preset-add"
      onClick={() => setPrompt({ kind: 'save' })}
      style={{ ...bareButton, ...line, display: 'flex', alignItems: 'center', gap: 6, width: '100%', color: colours.accent }}
    >
      <Plus size={12} strokeWidth={1.5} aria-hidden="true" />
      ADD PRESET
    </button>
  );
}
