// Whether a control's section is on. Sections sit on their home axes; the rack moves and
// reorders them.
import { createContext, useContext } from 'react';
import { useParameter } from '../stores/parameters.js';

const SectionContext = createContext(true);

/** On outside any section. */
export const useSectionOn = () => useContext(SectionContext);

export const sections = {
  reverb: { label: 'REVERB', switchId: 'reverb_on', axis: 280 },
  shimmer: { label: 'SHIMMER', switchId: 'shimmer_on', axis: 500 },
  character: { label: 'CHARACTER', switchId: 'character_on', axis: 721 },
};

/** A rack section: its controls are drawn for its home axis and read its switch. */
export function Section({ name, children }) {
  const section = sections[name];
  const on = useParameter(section.switchId).scaled >= 0.5;
  return (
    <div data-tw-section={name} style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
      <SectionContext.Provider value={on}>{children}</SectionContext.Provider>
    </div>
  );
}

/** Narrows a section for the controls inside it (a control hidden by the reverb type). */
export function SectionState({ on, children }) {
  const outer = useSectionOn();
  return <SectionContext.Provider value={outer && on}>{children}</SectionContext.Provider>;
}
