// The main card: the three effect sections, the level knobs, and the row of type, mix and panels.
import { useContext } from 'react';
import { Link2 } from 'lucide-react';
import { parameterState, useParameter } from '../stores/parameters.js';
import { ascendDescendLink, autoGain } from '../stores/matching.js';
import { useStore } from '../stores/store.js';
import { SurroundContext } from '../stores/surround.js';
import { modViewStore, setModView } from '../stores/view.js';
import { hiddenByReverbType, tooltipFor } from '../tables/parameters.js';
import { pairParameterId } from '../tables/pairs.js';
import sectionArrow from './artwork/section-arrow.svg';
import { TextButton, WordPair } from './controls.jsx';
import { Knob } from './Knob.jsx';
import { MixSlider } from './MixSlider.jsx';
import { ReverbTypeMenu } from './ReverbTypeMenu.jsx';
import { HeaderStrip } from '../header/HeaderStrip.jsx';
import { useRackActive } from '../rack/rackStore.js';
import { useExpanseReadout } from '../stores/expanseReadout.js';
import { Section, SectionState, useSectionOn } from './section.jsx';
import { FaceMeters, GradientArea } from './slots.jsx';
import { bareButton, centredBox, colours, glow } from './theme.js';
import { useTooltip } from './tooltip.jsx';

function CardFrame() {
  const line = (y) => <div style={{ position: 'absolute', left: 26, top: y, width: 948, height: 1, background: colours.line }} />;
  return (
    <div data-tw-frame="" style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
      <div style={{ position: 'absolute', left: 18, top: 18, width: 964, height: 440, borderRadius: 50, background: colours.card }} />
      <GradientArea name="face-gradient" left={27} top={72} width={947} height={337} />
      <div style={{ position: 'absolute', left: 26, top: 26, width: 948, height: 424, borderRadius: 42, border: `1px solid ${colours.line}`, boxSizing: 'border-box' }} />
      {line(72)}
      {line(409)}
      <div style={{ position: 'absolute', left: 27, top: 73, width: 26, height: 336, background: colours.card }} />
      <div style={{ position: 'absolute', left: 947, top: 73, width: 26, height: 336, background: colours.card }} />
    </div>
  );
}

function SectionArrows({ hidden }) {
  return [391.8, 609.7].map((cx) => (
    <img
      key={cx}
      src={sectionArrow}
      alt=""
      draggable="false"
      data-tw-arrow=""
      style={{ ...centredBox(cx, 258.4, 25.8, 20.8), opacity: hidden ? 0 : 1, transition: 'opacity 300ms ease-in-out', pointerEvents: 'none' }}
    />
  ));
}

function useHover(entry) {
  const { setTooltip } = useTooltip();
  return (inside) => setTooltip(inside ? entry : null);
}

function ReverbSection({ bound }) {
  const modView = useStore(modViewStore);
  const type = Math.round(useParameter('reverb_type').scaled);
  const hidden = hiddenByReverbType[type] ?? [];
  const modId = modView === 1 ? 'mod_rate' : 'mod_depth';
  const modHover = useHover({ label: 'MOD', description: 'MOD KNOB SHOWS RATE OR AMOUNT' });
  const expanse = useExpanseReadout();
  return (
    <Section name="reverb">
      <SectionState on={!hidden.includes(modId)}>
        <Knob
          key={`${bound}:${modId}`}
          id={modId}
          cx={219}
          cy={170.9}
          label="MOD"
          side={<WordPair top="AMT" bottom="RATE" selected={modView} choose={setModView} onHover={modHover} marker="mod-view" />}
        />
      </SectionState>
      <SectionState on={!hidden.includes('dimension')}>
        <Knob key={`${bound}:dimension`} id="dimension" cx={341} cy={170.9} />
      </SectionState>
      <Knob key={`${bound}:expanse`} id="expanse" size="hero" cx={280.4} cy={305.4} format={expanse.format} parse={expanse.parse} />
    </Section>
  );
}

function LinkButton() {
  const on = useSectionOn();
  const linked = useStore(ascendDescendLink.enabled);
  const hover = useHover({ label: 'LINK', description: 'LINK ASCEND AND DESCEND' });
  const lit = linked && on;
  return (
    <button
      type="button"
      data-tw-control="ascend-descend-link"
      aria-pressed={linked}
      aria-label={linked ? 'Unlink ASCEND and DESCEND' : 'Link ASCEND and DESCEND'}
      onClick={() => ascendDescendLink.setEnabled(!linked)}
      onPointerEnter={() => hover(true)}
      onPointerLeave={() => hover(false)}
      style={{ ...bareButton, ...centredBox(500.5, 330.9, 18, 18), display: 'grid', placeItems: 'center', pointerEvents: 'auto' }}
    >
      <Link2 size={15} strokeWidth={1.75} color={lit ? colours.accent : colours.text} style={{ filter: lit ? glow : 'none' }} />
    </button>
  );
}

function ShimmerSection({ bound }) {
  const ascend = parameterState(pairParameterId('ascend', bound));
  const descend = parameterState(pairParameterId('descend', bound));
  return (
    <Section name="shimmer">
      <Knob key={`${bound}:shimmer`} id="shimmer" size="hero" cx={499.8} cy={195.5} />
      <Knob key={`${bound}:ascend`} id="ascend" cx={439} cy={330.9} hooks={ascendDescendLink.hooks('a', ascend, descend)} />
      <Knob key={`${bound}:descend`} id="descend" cx={562} cy={330.9} hooks={ascendDescendLink.hooks('b', ascend, descend)} />
      <LinkButton />
    </Section>
  );
}

function DriveMode() {
  const mode = useParameter('drive_mode');
  const hover = useHover({ label: 'DRIVE', description: tooltipFor('drive_mode') });
  const selected = mode.scaled >= 0.5 ? 1 : 0;
  return (
    <WordPair
      top="TAPE"
      bottom="TUBE"
      selected={selected}
      choose={(i) => i !== selected && mode.state.setInGesture(i)}
      onHover={hover}
      marker="drive-mode"
      parameterId={mode.id}
    />
  );
}

function CharacterSection({ bound }) {
  return (
    <Section name="character">
      <Knob key={`${bound}:drive`} id="drive" cx={660} cy={170.9} side={<DriveMode />} />
      <Knob key={`${bound}:derez`} id="derez" cx={782} cy={170.9} />
      <Knob key={`${bound}:nubria`} id="nubria" size="hero" cx={721.7} cy={305.4} />
    </Section>
  );
}

function LevelKnobs({ bound }) {
  const matching = useStore(autoGain.enabled);
  const input = parameterState(pairParameterId('input_gain', bound));
  const output = parameterState(pairParameterId('output_gain', bound));
  const hover = useHover({ label: 'AUTO', description: 'AUTOMATIC INPUT / OUTPUT LEVEL MATCHING' });
  return (
    <>
      <Knob key={`${bound}:input_gain`} id="input_gain" cx={121} cy={248.9} bipolar tooltip="INPUT LEVEL" hooks={autoGain.hooks('a', input, output)} />
      <Knob key={`${bound}:output_gain`} id="output_gain" cx={880} cy={249} bipolar tooltip="OUTPUT LEVEL" hooks={autoGain.hooks('b', input, output)} />
      <TextButton
        label="AUTO"
        active={matching}
        marker="auto"
        onClick={() => autoGain.setEnabled(!matching)}
        onHover={hover}
        style={{ ...centredBox(121.5, 203.9, 40, 14), textAlign: 'center', lineHeight: '14px' }}
      />
    </>
  );
}

function positionLabel({ surround, immersive, groups, selected }) {
  if (!surround) return 'POSITION';
  const group = groups.find((g) => g.pair === selected);
  return `${immersive ? 'IMMERSIVE' : 'SURROUND'} - ${group?.name ?? 'FRONT'}`;
}

function BottomRow({ panel, togglePanel }) {
  const surroundView = useContext(SurroundContext);
  const positionHover = useHover(
    surroundView.surround
      ? { label: surroundView.immersive ? 'IMMERSIVE' : 'SURROUND', description: 'VIEW, LINK, MUTE AND SOLO THE SPEAKER GROUPS. MOVE THE FX OR THE SOURCE' }
      : { label: 'POSITION', description: 'MOVE THE FX OR THE SOURCE LEFT / RIGHT' }
  );
  const advancedHover = useHover({ label: 'ADVANCED', description: 'TONE, REVERB AND CHARACTER DETAIL' });
  const rowText = { top: 428.5 - 7, height: 14, lineHeight: '14px' };
  return (
    <>
      <ReverbTypeMenu key={`${surroundView.bound}:type`} />
      <MixSlider key={`${surroundView.bound}:mix`} />
      <TextButton
        label={positionLabel(surroundView)}
        active={panel === 'surround'}
        marker="surround"
        onClick={() => togglePanel('surround')}
        onHover={positionHover}
        style={{ ...rowText, right: 1000 - 850 }}
      />
      <TextButton
        label="ADVANCED"
        active={panel === 'advanced'}
        marker="advanced"
        onClick={() => togglePanel('advanced')}
        onHover={advancedHover}
        style={{ ...rowText, right: 1000 - 934 }}
      />
    </>
  );
}

export function MainFace({ panel, togglePanel, openAbout }) {
  const { bound } = useContext(SurroundContext);
  const rackActive = useRackActive();
  return (
    <div data-tw-face="" style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
      <CardFrame />
      <FaceMeters />
      <HeaderStrip panel={panel} openAbout={openAbout} />
      <SectionArrows hidden={rackActive} />
      <ReverbSection bound={bound} />
      <ShimmerSection bound={bound} />
      <CharacterSection bound={bound} />
      <LevelKnobs bound={bound} />
      <BottomRow panel={panel} togglePanel={togglePanel} />
    </div>
  );
}
