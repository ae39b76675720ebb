// The tooltip line: hovered controls name what they do.
import { createContext, useCallback, useContext, useMemo, useState } from 'react';
import { labelFor, tooltipFor } from '../tables/parameters.js';
import { bodyType, colours } from './theme.js';

const TooltipContext = createContext({ entry: null, showTooltip: () => {}, setTooltip: () => {} });
export const useTooltip = () => useContext(TooltipContext);

export function TooltipProvider({ children }) {
  const [entry, setEntry] = useState(null);
  const showTooltip = useCallback((id) => setEntry(id ? { label: labelFor(id), description: tooltipFor(id) } : null), []);
  const setTooltip = useCallback((next) => setEntry(next ?? null), []);
  const value = useMemo(() => ({ entry, showTooltip, setTooltip }), [entry, showTooltip, setTooltip]);
  return <TooltipContext.Provider value={value}>{children}</TooltipContext.Provider>;
}

export function TooltipLine() {
  const { entry } = useTooltip();
  return (
    <div data-tw-tooltip="" style={{ ...bodyType, position: 'absolute', left: 66, top: 473 - 7, height: 14, lineHeight: '14px', color: colours.light, pointerEvents: 'none' }}>
      {entry?.description ?? ''}
    </div>
  );
}
