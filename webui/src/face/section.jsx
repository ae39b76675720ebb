// Whether a control's section is on, and the sections as the rack shows them: drawn for their
// home axes, moved to their slots and reordered by dragging their headers.
import { createContext, useContext } from 'react';
import { RackSection } from '../rack/RackSection.jsx';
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
    <RackSection name={name} label={section.label} switchId={section.switchId} on={on}>
      <SectionContext.Provider value={on}>{children}</SectionContext.Provider>
    </RackSection>
  );
}

/** Narrows a section for the controls inside it (a control hidden by the reverb type). */
export function SectionState({ on, children }) {
  const outer = useSectionOn();
  return <SectionContext.Provider value={outer && on}>{children}</SectionContext.Provider>;
}
