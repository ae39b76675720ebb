// Copies the six Inter faces the page names from the system's fonts-inter package into the
// build's fonts/ folder, with the font licence, and serves them from there in development.
import fs from 'node:fs';
import path from 'node:path';

export const interFaces = [
  'Inter-Light.otf',
  'Inter-LightItalic.otf',
  'Inter-Regular.otf',
  'Inter-Italic.otf',
  'Inter-Bold.otf',
  'InterDisplay-Light.otf',
];

const licenceSource = '/usr/share/doc/fonts-inter/copyright';

/** The OFL paragraph of a Debian copyright file, with its copyright line, as plain text. */
export function oflText(copyrightFile) {
  const lines = copyrightFile.split('\n');
  const copyright = lines.find((l) => l.startsWith('Copyright:'));
  const start = lines.findIndex((l, i) => l.trim() === 'License: OFL-1.1' && lines[i + 1]?.startsWith(' '));
  if (!copyright || start < 0) return null;
  const body = [];
  for (const line of lines.slice(start + 1)) {
    if (!line.startsWith(' ')) break;
    body.push(line.trim() === '.' ? '' : line.slice(1));
  }
  return `Inter\n${copyright.replace('Copyright:', 'Copyright').trim()}\n\nSIL OPEN FONT LICENSE Version 1.1\n\n${body.join('\n')}\n`;
}

export function interFonts({ from }) {
  const sourceOf = (name) => path.join(from, name);
  const check = () => {
    const missing = interFaces.filter((f) => !fs.existsSync(sourceOf(f)));
    if (missing.length) throw new Error(`Inter fonts missing in ${from}: ${missing.join(', ')} (install fonts-inter)`);
  };
  return {
    name: 'vellaris-inter-fonts',
    buildStart() {
      check();
    },
    // The face's own type is wanted for the first frame: fetched while the script loads.
    transformIndexHtml() {
      return [{ tag: 'link', attrs: { rel: 'preload', href: './fonts/InterDisplay-Light.otf', as: 'font', type: 'font/otf', crossorigin: '' }, injectTo: 'head' }];
    },
    generateBundle() {
      for (const face of interFaces)
        this.emitFile({ type: 'asset', fileName: `fonts/${face}`, source: fs.readFileSync(sourceOf(face)) });
      const licence = fs.existsSync(licenceSource) ? oflText(fs.readFileSync(licenceSource, 'latin1')) : null;
      if (!licence) throw new Error(`the Inter licence text was not found in ${licenceSource}`);
      this.emitFile({ type: 'asset', fileName: 'fonts/OFL.txt', source: licence });
    },
    configureServer(server) {
      server.middlewares.use('/fonts', (req, res, next) => {
        const name = path.basename(decodeURIComponent(req.url.split('?')[0]));
        if (!interFaces.includes(name)) return next();
        res.setHeader('Content-Type', 'font/otf');
        fs.createReadStream(sourceOf(name)).pipe(res);
      });
    },
  };
}
