// Where the surround and stereo panels put their parts, and what they show, as pure functions of
// the parsed speaker layout and its groups (stores/surround.js).

export const panel = {
  centreX: 500,
  titleY: 523.6,
  viewX: 95,
  linkX: 205,
  rowsCentreY: 648,
  rowPitch: 20,
  headerAbove: 27,
  barTop: 575,
  barHeight: 135,
  barWidth: 10,
  barPitch: 20,
  groupGap: 36,
  shortNameY: 564,
  buttonsTop: 717,
  buttonColumn: 16,
  drawingY: 659,
  drawingSize: 220,
  cardInnerRight: 974,
};

/** The panel's title. */
export function panelTitle(layout, { surround, immersive }) {
  if (!surround) return layout.channels === 1 ? 'MONO' : 'STEREO';
  return `${String(layout.name).toUpperCase()} ${immersive ? 'IMMERSIVE' : 'SURROUND'}`;
}

/** The centre line of each group's row, and of the header row above them. */
export function rowPlaces(groupCount) {
  const first = panel.rowsCentreY - (panel.rowPitch / 2) * (groupCount - 1);
  return {
    headerY: first - panel.headerAbove,
    rowY: (i) => first + i * panel.rowPitch,
  };
}

/**
 * One bar per speaker of the groups, in group order: its left edge, the speaker, and per group
 * the centre of its bars (for the short name). The run is centred on the panel.
 */
export function meterBars(groups) {
  const bars = [];
  const labels = [];
  let x = null;
  for (const group of groups) {
    const first = bars.length;
    group.speakers.forEach((speaker, i) => {
      x = x === null ? 0 : x + (i === 0 ? panel.groupGap : panel.barPitch);
      bars.push({ x, speaker, pair: group.pair });
    });
    if (bars.length > first) labels.push({ pair: group.pair, short: group.short, centre: (bars[first].x + x + panel.barWidth) / 2 });
  }
  if (!bars.length) return { bars, labels };
  const shift = panel.centreX - (bars[bars.length - 1].x + panel.barWidth) / 2;
  return {
    bars: bars.map((b) => ({ ...b, x: b.x + shift })),
    labels: labels.map((l) => ({ ...l, centre: l.centre + shift })),
  };
}

/** The x of the speaker drawing's centre: right of the bars, else the panel's middle. */
export function drawingCentreX(bars) {
  if (!bars.length) return panel.centreX;
  const right = bars[bars.length - 1].x + panel.barWidth;
  return Math.max((right + panel.cardInnerRight) / 2, panel.cardInnerRight - 70 - panel.drawingSize / 2);
}

/** "ring" when a speaker other than the LFE sits behind the listener at or below ear level, else "line". */
export function padMode(speakers) {
  const behind = speakers.some((s) => s && s.lfe !== true && Number(s.el) <= 0 && Math.abs(Number(s.az)) > 90);
  return behind ? 'ring' : 'line';
}

export const hasLfe = (speakers) => speakers.some((s) => s?.lfe === true);

/** The mute and solo state of each speaker: audible when not muted and solo allows it. */
export function monitorState({ mute, solo }, speakers) {
  const present = new Set(speakers.map((s) => s?.abbr));
  const anySolo = solo.some((abbr) => present.has(abbr));
  return (abbr) => {
    const muted = mute.includes(abbr);
    const soloed = solo.includes(abbr);
    return { muted, soloed, audible: !muted && (!anySolo || soloed) };
  };
}

/** The list with the abbreviation added, or taken out when it is there. */
export const toggled = (list, abbr) => (list.includes(abbr) ? list.filter((a) => a !== abbr) : [...list, abbr]);
