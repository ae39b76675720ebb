// The page's background picture, painted by this script at every page build (never stored): a
// dark field in the page's colours, with a few soft glows, a vignette and a fine grain, the same
// bytes every time, written as a PNG with node's zlib. It covers the 1000 x 800 background layer
// but holds 500 x 400 pixels, which the browser doubles: its soft glows lose nothing, and the
// grain, which no compression can shrink, costs a quarter of the bytes on the editor's slow way
// from the plug-in to its browser.
import zlib from 'node:zlib';
import { backgroundPictureName } from '../src/background/picture.js';
import { crc32 } from './pack-zip.js';

export const layerSize = [1000, 800];
export const pictureSize = [500, 400];

const base = [24, 22, 23];
// Colour, centre, radius (the glow's standard deviation) and strength over the base.
const glows = [
  { rgb: [57, 101, 143], at: [250, 170], radius: 330, strength: 0.42 },
  { rgb: [0, 246, 255], at: [820, 640], radius: 240, strength: 0.07 },
  { rgb: [189, 85, 120], at: [880, 120], radius: 210, strength: 0.08 },
  { rgb: [241, 241, 238], at: [520, 420], radius: 380, strength: 0.035 },
];

/** The colour before the grain at a point of the 1000 x 800 layer. */
export function pictureColour(x, y) {
  const [width, height] = layerSize;
  const rgb = [...base];
  for (const g of glows) {
    const dx = x - g.at[0];
    const dy = y - g.at[1];
    const weight = g.strength * Math.exp(-(dx * dx + dy * dy) / (2 * g.radius * g.radius));
    for (let k = 0; k < 3; ++k) rgb[k] += (g.rgb[k] - rgb[k]) * weight;
  }
  const u = x / width - 0.5;
  const v = y / height - 0.5;
  const vignette = 1 - 0.45 * Math.min(1, (u * u + v * v) * 2.2);
  return rgb.map((c) => c * vignette);
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** A PNG of 8-bit RGB rows (each row's first byte its filter, 0). */
export function encodePng(width, height, rgbRows) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([
    signature,
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rgbRows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** The picture's PNG bytes. */
export function backgroundPicturePng() {
  const [width, height] = pictureSize;
  const rows = Buffer.alloc(height * (1 + 3 * width));
  let state = 0x2545f491;
  const grain = () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state / 4294967296;
  };
  let at = 0;
  for (let y = 0; y < height; ++y) {
    rows[at++] = 0;
    for (let x = 0; x < width; ++x) {
      const rgb = pictureColour(((x + 0.5) * layerSize[0]) / width, ((y + 0.5) * layerSize[1]) / height);
      const noise = 1.0 * (grain() + grain() - 1);
      for (let k = 0; k < 3; ++k) rows[at++] = Math.min(255, Math.max(0, Math.round(rgb[k] + noise)));
    }
  }
  return encodePng(width, height, rows);
}

/** Vite: the picture goes into the build and is served by the development server. */
export function backgroundPicture() {
  let png;
  const bytes = () => (png ??= backgroundPicturePng());
  return {
    name: 'vellaris-background-picture',
    // The first frame waits for the picture: fetched while the script loads.
    transformIndexHtml() {
      return [{ tag: 'link', attrs: { rel: 'preload', href: `./${backgroundPictureName}`, as: 'image' }, injectTo: 'head' }];
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: backgroundPictureName, source: bytes() });
    },
    configureServer(server) {
      server.middlewares.use(`/${backgroundPictureName}`, (req, res) => {
        res.setHeader('Content-Type', 'image/png');
        res.end(bytes());
      });
    },
  };
}
