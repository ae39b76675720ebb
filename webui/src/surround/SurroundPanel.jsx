// The lower panel of the output layout: for mono and stereo a speaker drawing and the left/right
// position line; for surround layouts also the speaker groups to view and link, and a level meter
// with mute and solo per output channel.
import { useContext, useMemo } from 'react';
import { channelMonitorStore, setChannelMonitor } from '../stores/channelMonitor.js';
import { useStore } from '../stores/store.js';
import { SurroundContext } from '../stores/surround.js';
import { LevelMeters } from '../meters/LevelMeters.jsx';
import { readChannel } from '../meters/meterLevel.js';
import { bareButton, bodyType, centredBox, colours, headingType } from '../face/theme.js';
import { useTooltip } from '../face/tooltip.jsx';
import { drawingCentreX, hasLfe, meterBars, monitorState, padMode, panel, panelTitle, rowPlaces, toggled } from './panelLayout.js';
import { PositionPad } from './PositionPad.jsx';
import { drawingKey, drawingUrl } from './speakerDrawing.js';

const smallType = { ...bodyType, fontSize: 8, letterSpacing: 'normal' };
const wideLetters = { letterSpacing: '0.05em' };

function useHover() {
  const { setTooltip } = useTooltip();
  return (entry) => ({ onPointerEnter: () => setTooltip(entry), onPointerLeave: () => setTooltip(null) });
}

function Title({ text }) {
  return (
    <div data-tw-panel-title="" style={{ ...headingType, position: 'absolute', left: 0, width: 1000, top: panel.titleY - 8, height: 16, lineHeight: '16px', textAlign: 'center' }}>
      {text}
    </div>
  );
}

function SpeakerDrawing({ name, cx, withLfe }) {
  const key = drawingKey(name);
  const url = useMemo(() => (key ? drawingUrl(key, withLfe) : null), [key, withLfe]);
  if (!url) return null;
  return <img data-tw-drawing={key} src={url} alt="" draggable="false" style={{ ...centredBox(cx, panel.drawingY, panel.drawingSize, panel.drawingSize), pointerEvents: 'none' }} />;
}

function LinkButton({ group, linked, setLinked }) {
  const hover = useHover();
  const description = linked ? `UNLINK ${group.name} - IT KEEPS ITS SOUND` : `LINK ${group.name} TO THE LINKED GROUPS`;
  return (
    <button
      type="button"
      data-tw-control={`link-${group.pair}`}
      aria-pressed={linked}
      aria-label={`${linked ? 'Unlink' : 'Link'} ${group.name}`}
      onClick={() => setLinked(group.pair, !linked)}
      {...hover({ label: 'LINK', description })}
      style={{ ...bareButton, width: 18, height: 18, pointerEvents: 'auto' }}
    >
      <svg width="18" height="18" aria-hidden="true" style={{ display: 'block', overflow: 'visible' }}>
        <circle cx="9" cy="9" r="4.5" fill="none" stroke={colours.line} strokeWidth="1" />
        {linked && <circle cx="9" cy="9" r="5" fill={colours.accent} style={{ filter: 'drop-shadow(0 0 2px #00F6FF)' }} />}
      </svg>
    </button>
  );
}

function GroupRows({ view }) {
  const hover = useHover();
  const { headerY, rowY } = rowPlaces(view.groups.length);
  const line = (y) => ({ position: 'absolute', top: y - 7, height: 14, lineHeight: '14px' });
  return (
    <>
      <div style={{ ...bodyType, ...wideLetters, ...line(headerY), left: panel.viewX }}>VIEW</div>
      <div style={{ ...bodyType, ...wideLetters, ...line(headerY), left: panel.linkX - 40, width: 80, textAlign: 'center' }}>LINK</div>
      {view.groups.map((group, i) => (
        <div key={group.pair}>
          <button
            type="button"
            data-tw-control={`view-${group.pair}`}
            aria-pressed={view.selected === group.pair}
            onClick={() => view.select(group.pair)}
            {...hover({ label: group.name, description: `SHOW ${group.name} ON THE MAIN CARD` })}
            style={{ ...bareButton, ...bodyType, ...wideLetters, ...line(rowY(i)), left: panel.viewX, color: view.selected === group.pair ? colours.accent : colours.text, pointerEvents: 'auto' }}
          >
            {group.name}
          </button>
          <div style={{ ...centredBox(panel.linkX, rowY(i), 18, 18) }}>
            <LinkButton group={group} linked={view.isLinked(group.pair)} setLinked={view.setLinked} />
          </div>
        </div>
      ))}
    </>
  );
}

function MonitorButton({ letter, colour, marker, label, description, ariaLabel, onClick, top }) {
  const hover = useHover();
  return (
    <button
      type="button"
      data-tw-control={marker}
      aria-label={ariaLabel}
      onClick={onClick}
      {...hover({ label, description })}
      style={{ ...bareButton, ...smallType, display: 'block', width: panel.buttonColumn, height: 10, lineHeight: '10px', textAlign: 'center', color: colour, position: 'absolute', left: 0, top, pointerEvents: 'auto' }}
    >
      {letter}
    </button>
  );
}

function ChannelStrips({ bars, labels, speakers }) {
  const monitor = useStore(channelMonitorStore);
  const stateOf = monitorState(monitor, speakers);
  const meterBarsOf = useMemo(() => bars.map((b) => ({ key: b.speaker?.abbr, x: b.x, read: readChannel(b.speaker?.index) })), [bars]);
  const toggle = (list, abbr) => setChannelMonitor({ ...monitor, [list]: toggled(monitor[list], abbr) });
  return (
    <>
      <LevelMeters marker="channels" bars={meterBarsOf} top={panel.barTop} height={panel.barHeight} width={panel.barWidth} />
      {labels.map((l) => (
        <div key={l.pair} style={{ ...smallType, position: 'absolute', left: l.centre - 40, width: 80, top: panel.shortNameY - 5, height: 10, lineHeight: '10px', textAlign: 'center' }}>
          {l.short}
        </div>
      ))}
      {bars.map((b, i) => {
        const abbr = String(b.speaker?.abbr ?? '');
        const name = String(b.speaker?.name ?? abbr);
        const state = stateOf(abbr);
        return (
          <div key={i} data-tw-monitor={abbr} style={{ position: 'absolute', left: b.x + panel.barWidth / 2 - panel.buttonColumn / 2, top: panel.buttonsTop, width: panel.buttonColumn, height: 20 }}>
            <MonitorButton
              letter="M"
              top={0}
              colour={state.muted || !state.audible ? colours.mute : colours.text}
              marker={`mute-${abbr}`}
              label="MUTE"
              description={`MUTE ${name.toUpperCase()}`}
              ariaLabel={`Mute ${name}`}
              onClick={() => toggle('mute', abbr)}
            />
            <MonitorButton
              letter="S"
              top={10}
              colour={state.soloed ? colours.accent : colours.text}
              marker={`solo-${abbr}`}
              label="SOLO"
              description={`SOLO ${name.toUpperCase()}`}
              ariaLabel={`Solo ${name}`}
              onClick={() => toggle('solo', abbr)}
            />
          </div>
        );
      })}
    </>
  );
}

function SurroundContent({ view }) {
  const { layout } = view;
  const { bars, labels } = useMemo(() => meterBars(view.groups), [view.groups]);
  const cx = drawingCentreX(bars);
  const mode = padMode(layout.speakers);
  return (
    <>
      <Title text={panelTitle(layout, view)} />
      <GroupRows view={view} />
      <ChannelStrips bars={bars} labels={labels} speakers={layout.speakers} />
      <SpeakerDrawing name={layout.name} cx={cx} withLfe={hasLfe(layout.speakers)} />
      <PositionPad key={mode} cx={cx} cy={panel.drawingY} mode={mode} />
    </>
  );
}

function StereoContent({ view }) {
  return (
    <>
      <Title text={panelTitle(view.layout, view)} />
      <SpeakerDrawing name="2.0" cx={panel.centreX} withLfe={false} />
      <PositionPad cx={panel.centreX} cy={panel.drawingY} mode="line" />
    </>
  );
}

/** The panel's content on the lower card. */
export function SurroundPanel() {
  const view = useContext(SurroundContext);
  return view.surround ? <SurroundContent view={view} /> : <StereoContent view={view} />;
}
