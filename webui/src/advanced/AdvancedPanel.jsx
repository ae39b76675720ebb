// The advanced panel on the lower card: tone (filters, tilt and where they sit in the signal
// path), reverb detail with the reverb light, and character detail with the drive band.
import { useContext } from 'react';
import { WordRow } from '../face/controls.jsx';
import { Knob } from '../face/Knob.jsx';
import { SectionState } from '../face/section.jsx';
import { bodyType, colours, headingType } from '../face/theme.js';
import { useTooltip } from '../face/tooltip.jsx';
import { useParameter } from '../stores/parameters.js';
import { SurroundContext } from '../stores/surround.js';
import { driveBands, driveSlopes, hiddenByReverbType, tooltipFor } from '../tables/parameters.js';
import { DriveScope } from './DriveScope.jsx';
import { PathOrder } from './PathOrder.jsx';
import { ReverbLight } from './ReverbLight.jsx';

const labelDrop = 43.5;
const innerTop = 496;
const innerHeight = 278;
const titleY = 526.2;
const toneItems = [{ key: 'tone', label: 'TONE' }, { key: 'fx', label: 'FX' }];

function Divider({ x }) {
  return <div style={{ position: 'absolute', left: x, top: innerTop, width: 1, height: innerHeight, background: colours.line }} />;
}

function Title({ text, x, on }) {
  return (
    <div style={{ ...headingType, position: 'absolute', left: x - 80, width: 160, top: titleY - 8, height: 16, lineHeight: '16px', textAlign: 'center', color: on ? colours.accent : colours.text }}>
      {text}
    </div>
  );
}

/** Hovering shows a parameter's tooltip with an empty label. */
function useParameterHover(id) {
  const { setTooltip } = useTooltip();
  return (inside) => setTooltip(inside ? { label: '', description: tooltipFor(id) } : null);
}

function Centred({ x, y, children }) {
  return <div style={{ position: 'absolute', left: x, top: y, transform: 'translate(-50%, -50%)', pointerEvents: 'auto' }}>{children}</div>;
}

function ToneColumn({ bound }) {
  const path = useParameter('filter_path');
  const hover = useParameterHover('filter_path');
  const order = path.scaled >= 0.5 ? ['fx', 'tone'] : ['tone', 'fx'];
  return (
    <>
      <Title text="TONE" x={179.9} on />
      <Knob key={`${bound}:hpf_freq`} id="hpf_freq" cx={108} cy={590} labelDrop={labelDrop} />
      <Knob key={`${bound}:lpf_freq`} id="lpf_freq" cx={251} cy={590} labelDrop={labelDrop} reversed />
      <Knob key={`${bound}:tilt_eq`} id="tilt_eq" cx={251} cy={691} labelDrop={labelDrop} bipolar />
      <div style={{ ...bodyType, position: 'absolute', left: 124 - 80, width: 160, top: 689 - 13.2, textAlign: 'center' }}>
        DRAG TO REORDER
        <br />
        TONE SIGNAL PATH
      </div>
      <PathOrder
        key={`${bound}:tone-path`}
        items={toneItems}
        order={order}
        x={124}
        y={718.5}
        marker="tone-path"
        onHover={hover}
        commit={(next) => path.state.setInGesture(next[0] === 'fx' ? 1 : 0)}
      />
    </>
  );
}

function ReverbColumn({ bound, on }) {
  const type = Math.round(useParameter('reverb_type').scaled);
  const diffusionOn = on && !(hiddenByReverbType[type] ?? []).includes('diffusion');
  return (
    <>
      <Title text="REVERB" x={500.2} on={on} />
      <Knob key={`${bound}:diffusion`} id="diffusion" cx={429} cy={590} labelDrop={labelDrop} on={diffusionOn} />
      <Knob key={`${bound}:damping`} id="damping" cx={572} cy={590} labelDrop={labelDrop} on={on} />
      <Knob key={`${bound}:predelay`} id="predelay" cx={428} cy={691} labelDrop={labelDrop} on={on} />
      <Knob key={`${bound}:ducking_amount`} id="ducking_amount" cx={572} cy={691} labelDrop={labelDrop} on={on} />
      <ReverbLight cx={499.5} cy={645} on={on} />
    </>
  );
}

function CharacterColumn({ bound, on }) {
  const band = useParameter('drive_band');
  const slope = useParameter('drive_slope');
  const frequency = useParameter('drive_freq');
  const bandHover = useParameterHover('drive_band');
  const slopeHover = useParameterHover('drive_slope');
  const bandIndex = Math.min(3, Math.max(0, Math.round(3 * band.normalised)));
  const slopeIndex = slope.normalised >= 0.5 ? 1 : 0;
  const bandOn = on && bandIndex !== 0;
  return (
    <>
      <Title text="CHARACTER" x={815.8} on={on} />
      <Knob key={`${bound}:hiss`} id="hiss" cx={744} cy={590} labelDrop={labelDrop} on={on} />
      <Knob key={`${bound}:wow_rnd`} id="wow_rnd" cx={888} cy={590} labelDrop={labelDrop} on={on} />
      <Knob key={`${bound}:drive_freq`} id="drive_freq" cx={744} cy={691} labelDrop={labelDrop} on={bandOn} />
      <SectionState on={bandOn}>
        <Centred x={801} y={691}>
          <WordRow
            words={driveSlopes}
            selected={slopeIndex}
            choose={(i) => i !== slopeIndex && slope.state.setInGesture(i)}
            onHover={slopeHover}
            marker="drive-slope"
            parameterId={slope.id}
            gap={2}
            vertical
          />
        </Centred>
      </SectionState>
      <SectionState on={on}>
        <Centred x={888} y={734.5}>
          <WordRow
            words={driveBands}
            selected={bandIndex}
            choose={(i) => i !== bandIndex && band.state.setInGesture(i / 3)}
            onHover={bandHover}
            marker="drive-band"
            parameterId={band.id}
          />
        </Centred>
      </SectionState>
      <DriveScope left={828} top={662} band={bandIndex} slope={slopeIndex} frequency={frequency.scaled} on={on} />
    </>
  );
}

export function AdvancedPanel() {
  const { bound } = useContext(SurroundContext);
  const reverbOn = useParameter('reverb_on').scaled >= 0.5;
  const characterOn = useParameter('character_on').scaled >= 0.5;
  return (
    <div data-tw-advanced="" style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
      <Divider x={344} />
      <Divider x={658.3} />
      <ToneColumn bound={bound} />
      <ReverbColumn bound={bound} on={reverbOn} />
      <CharacterColumn bound={bound} on={characterOn} />
    </div>
  );
}
