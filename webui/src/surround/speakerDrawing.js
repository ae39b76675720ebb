// The speaker drawings of the surround and stereo panels: which drawing a layout name shows, and
// the drawing as the page shows it (strokes that keep their width when scaled, no LFE speaker for
// a layout without one, every speaker plain).
const drawings = Object.fromEntries(
  Object.entries(import.meta.glob('./artwork/speakers/*.svg', { query: '?raw', import: 'default', eager: true })).map(([file, text]) => [
    file.slice(file.lastIndexOf('/') + 1, -'.svg'.length),
    text,
  ])
);

export const drawingNames = Object.keys(drawings);

/** The drawing of a layout name: "Quad", or bed.0 / bed.1 with an optional height count. */
export function drawingKey(name) {
  if (name === 'Quad') return 'quad';
  const match = /^(\d+)\.[01](\.\d+)?$/.exec(String(name));
  if (!match) return null;
  const key = `${match[1]}.1${match[2] ?? ''}`;
  return drawings[key] ? key : null;
}

/** The SVG text of a drawing as the page shows it. */
export function preparedDrawing(key, withLfe) {
  let svg = drawings[key];
  if (!svg) return null;
  svg = svg.replace('<style>', '<style>*{vector-effect:non-scaling-stroke}');
  if (!withLfe) svg = svg.replace(/<g id="LFE">.*?<\/g><\/g>/s, '');
  return svg.replace(/class="speaker highlighted"/g, 'class="speaker plain"');
}

/** The prepared drawing as an image address. */
export function drawingUrl(key, withLfe) {
  const svg = preparedDrawing(key, withLfe);
  return svg ? `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}` : null;
}
