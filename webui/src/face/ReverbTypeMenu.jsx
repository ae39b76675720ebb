// TYPE: the reverb type's name, and the list of types that opens above it.
import { useRef, useState } from 'react';
import { parameterIndexAttrs } from '../bridge/juce.js';
import { useParameter } from '../stores/parameters.js';
import { choiceText, reverbTypes, tooltipFor } from '../tables/parameters.js';
import { useOpenList } from './dismiss.js';
import { bareButton, bodyType, colours } from './theme.js';
import { useTooltip } from './tooltip.jsx';

const left = 66;
const centreY = 428.5;
const rowHeight = 18;

export function ReverbTypeMenu() {
  const param = useParameter('reverb_type');
  const { setTooltip } = useTooltip();
  const [open, setOpen] = useState(false);
  const [hovered, setHovered] = useState(-1);
  const menuRef = useRef(null);
  const index = Math.min(reverbTypes.length - 1, Math.max(0, Math.round(param.scaled)));
  const name = choiceText(reverbTypes, param.scaled);

  useOpenList(open, () => setOpen(false), menuRef);

  const choose = (i) => {
    if (i !== index) param.state.setInGesture(i / (reverbTypes.length - 1));
    setOpen(false);
  };

  const listHeight = 10 + reverbTypes.length * rowHeight + 10;
  return (
    <div ref={menuRef} style={{ position: 'absolute', left, top: centreY - 7, height: 14, pointerEvents: 'auto' }}>
      <button
        type="button"
        data-tw-control="reverb_type"
        {...parameterIndexAttrs(param.id)}
        aria-label={`Reverb type: ${name}`}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        onPointerEnter={() => setTooltip({ label: 'TYPE', description: tooltipFor('reverb_type') })}
        onPointerLeave={() => setTooltip(null)}
        style={{ ...bareButton, ...bodyType, height: 14, lineHeight: '14px', color: open ? colours.accent : colours.text }}
      >
        TYPE:<span style={{ marginLeft: 6, color: colours.accent }}>{name}</span>
      </button>
      {open && (
        <div
          role="listbox"
          data-tw-type-list=""
          style={{
            position: 'absolute',
            left: -10,
            top: 7 - 18 - listHeight,
            width: 104,
            boxSizing: 'border-box',
            padding: '10px 0',
            background: colours.card,
            border: `1px solid ${colours.line}`,
            borderRadius: 6,
            zIndex: 20,
          }}
        >
          {reverbTypes.map((type, i) => (
            <button
              key={type}
              type="button"
              role="option"
              aria-selected={i === index}
              data-tw-control={`reverb-type-${i}`}
              onClick={() => choose(i)}
              onPointerEnter={() => setHovered(i)}
              onPointerLeave={() => setHovered(-1)}
              style={{
                ...bareButton,
                ...bodyType,
                display: 'block',
                width: '100%',
                height: rowHeight,
                lineHeight: `${rowHeight}px`,
                paddingLeft: 12,
                textAlign: 'left',
                color: i === index ? colours.accent : i === hovered ? colours.light : colours.text,
              }}
            >
              {type}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
