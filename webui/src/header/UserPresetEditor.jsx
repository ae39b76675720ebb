// The top of the User category: ADD PRESET, the save prompt with its note on what a save does,
// and the remove prompt. A save or removal the native side could not do opens its prompt again
// with the reason.
import { useLayoutEffect, useRef, useState } from 'react';
import { Plus } from 'lucide-react';
import { bareButton, colours } from '../face/theme.js';
import { maxNameLength, sanitisePresetName, saveNote } from '../tables/presetTree.js';
import { rowText } from './rowStyle.js';

const line = { ...rowText, height: 22, lineHeight: '22px', paddingLeft: 8 };
const failureLine = { ...rowText, whiteSpace: 'normal', lineHeight: '14px', padding: '4px 8px', color: colours.mute };
const failedWords = { save: 'NOT SAVED', replace: 'NOT REPLACED', remove: 'NOT REMOVED' };

/** At most the longest name's number of code points: a UTF-16 cap would cut 30 emoji to 24. */
const capped = (text) => {
  const points = Array.from(text);
  return points.length > maxNameLength ? points.slice(0, maxNameLength).join('') : text;
};

/** Why the last save or removal failed, in the native side's words. */
function FailureNote({ failure }) {
  return (
    <div data-tw-preset-failure="" role="alert" style={failureLine}>
      {`${failedWords[failure.action]}: ${failure.reason}`}
    </div>
  );
}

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

function SavePrompt({ userNames, save, cancel, initialText = '', failure }) {
  const [typed, setTyped] = useState(initialText);
  const [failed, setFailed] = useState(failure);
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
          spellCheck={false}
          autoComplete="off"
          placeholder="PRESET NAME"
          onChange={(e) => {
            setTyped(capped(e.target.value));
            setFailed(undefined);
          }}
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
      {failed ? (
        <FailureNote failure={failed} />
      ) : (
        <div data-tw-save-note="" style={{ ...line, color: colours.text, visibility: note ? 'visible' : 'hidden' }}>
          {note || '\u00a0'}
        </div>
      )}
      <PromptButtons
        yes={{ label: 'SAVE', marker: 'user-preset-save', colour: name ? colours.accent : colours.line, onClick: submit }}
        no={{ label: 'CANCEL', marker: 'user-preset-cancel', colour: colours.text, onClick: cancel }}
      />
    </div>
  );
}

function RemovePrompt({ name, remove, cancel, failure }) {
  return (
    <div data-tw-remove-prompt="">
      <div style={{ ...line, display: 'flex', color: colours.light }}>
        <span style={{ flex: 'none' }}>{'REMOVE \u201c'}</span>
        <span style={{ overflow: 'hidden', textOverflow: 'ellipsis' }}>{name}</span>
        <span style={{ flex: 'none' }}>{'\u201d?'}</span>
      </div>
      {failure && <FailureNote failure={failure} />}
      <PromptButtons
        yes={{ label: 'REMOVE', marker: 'user-preset-remove-yes', colour: colours.accent, onClick: remove }}
        no={{ label: 'CANCEL', marker: 'user-preset-remove-no', colour: colours.text, onClick: cancel }}
      />
    </div>
  );
}

/**
 * prompt: null, { kind: 'save' } or { kind: 'remove', name }; after a failure also { failure:
 * { action, name, reason }, key } (a save prompt then starts from the name that failed).
 */
export function UserPresetEditor({ prompt, setPrompt, userNames, save, remove }) {
  const close = () => setPrompt(null);
  // Closed first: a failure that answers at once opens it again.
  const saveAndClose = (name) => {
    close();
    save(name);
  };
  const removeAndClose = () => {
    close();
    remove(prompt.name);
  };
  if (prompt?.kind === 'save') {
    return <SavePrompt key={prompt.key} userNames={userNames} save={saveAndClose} cancel={close} initialText={prompt.failure?.name} failure={prompt.failure} />;
  }
  if (prompt?.kind === 'remove') return <RemovePrompt key={prompt.key} name={prompt.name} remove={removeAndClose} cancel={close} failure={prompt.failure} />;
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
