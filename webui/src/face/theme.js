// The colours, type and small helpers every panel draws with. Geometry is in design pixels.
export const colours = {
  accent: '#00F6FF',
  text: '#A9A9A9',
  light: '#F1F1EE',
  line: '#4E4C4C',
  mute: '#BD5578',
  card: '#101010',
  arcStart: '#39658F',
  meterTop: '#00FFD9',
  arcEnd: '#00E1FF',
  knobCentre: '#2A2A2A',
  page: '#181617',
};

const dimmedColours = { '#39658F': '#4E4C4C', '#00FFD9': '#A9A9A9', '#00F6FF': '#F1F1EE', '#00E1FF': '#F1F1EE' };

/** A gradient colour as a switched-off section shows it. */
export const dimmed = (colour) => dimmedColours[colour.toUpperCase()] ?? colour;

// After Inter, fonts for the scripts it lacks (CJK), on Linux, Windows and macOS, before the
// system's own: a name in them draws from these rather than as boxes. Kept in step with styles.css.
export const fontFamily =
  '"Inter Display", "Inter", "Noto Sans CJK JP", "WenQuanYi Micro Hei", "Microsoft YaHei", "Malgun Gothic", "PingFang SC", "Hiragino Sans", system-ui, sans-serif';

export const bodyType = {
  fontFamily,
  fontWeight: 300,
  fontSize: 11,
  lineHeight: 1.2,
  letterSpacing: '0.03em',
  whiteSpace: 'nowrap',
  color: colours.text,
};

export const headingType = { ...bodyType, fontSize: 13, letterSpacing: '0.05em' };

/** The glow of lit switches and icons: the accent at 0.55, blurred with a deviation of 3. */
export const glow = 'drop-shadow(0 0 6px rgba(0, 246, 255, 0.55))';

/** An absolutely placed box centred on (cx, cy). */
export const centredBox = (cx, cy, width, height) => ({
  position: 'absolute',
  left: cx - width / 2,
  top: cy - height / 2,
  width,
  height,
});

/** A button with no look of its own. */
export const bareButton = {
  appearance: 'none',
  background: 'none',
  border: 'none',
  padding: 0,
  margin: 0,
  font: 'inherit',
  letterSpacing: 'inherit',
  color: 'inherit',
  cursor: 'pointer',
  outline: 'none',
};
