// The page archive: what the plug-in embeds is ASCII in every text file (WebKitGTK reads the
// page as windows-1252), holds the page at its root with its fonts and licence, and packs the
// same files into the same bytes.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { readZip } from '../harness/zip.js';
import { packFolder } from '../../tools/pack-zip.js';
import { interFaces, oflText } from '../../tools/inter-fonts.js';

const zipFile = process.env.VELLARIS_WEBUI_ZIP;

(zipFile ? describe : describe.skip)('the embedded archive', () => {
  const entries = zipFile ? readZip(zipFile) : new Map();

  it('has every byte of its text files ASCII', () => {
    const text = [...entries.keys()].filter((name) => /\.(html|js|mjs|css|svg|json|txt|map)$/.test(name));
    expect(text.length).toBeGreaterThan(4);
    const offending = text.filter((name) => entries.get(name).some((byte) => byte > 0x7e || (byte < 0x20 && ![9, 10, 13].includes(byte))));
    expect(offending).toEqual([]);
  });

  it('holds the page at its root, one script and one style sheet, and the six faces with their licence', () => {
    const names = [...entries.keys()];
    expect(names).toContain('index.html');
    expect(names.filter((n) => /^assets\/index-.*\.js$/.test(n))).toHaveLength(1);
    expect(names.filter((n) => /^assets\/style-.*\.css$/.test(n))).toHaveLength(1);
    for (const face of interFaces) expect(names).toContain(`fonts/${face}`);
    expect(entries.get('fonts/OFL.txt').toString()).toContain('SIL OPEN FONT LICENSE Version 1.1');
    const html = entries.get('index.html').toString();
    expect(html).toMatch(/src="\.\/assets\/index-[^"]+\.js"/);
    expect(html).toMatch(/href="\.\/assets\/style-[^"]+\.css"/);
  });
});

describe('packing', () => {
  it('packs the same files into the same bytes, whatever their times, and reads them back', () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vellaris-pack-'));
    fs.mkdirSync(path.join(folder, 'assets'));
    fs.writeFileSync(path.join(folder, 'index.html'), '<!DOCTYPE html>');
    fs.writeFileSync(path.join(folder, 'assets', 'b.js'), 'export const b = 1;'.repeat(50));
    fs.writeFileSync(path.join(folder, 'assets', 'a.css'), 'body{}');
    const first = packFolder(folder);
    fs.utimesSync(path.join(folder, 'index.html'), new Date(2020, 1, 1), new Date(2021, 1, 1));
    expect(packFolder(folder).equals(first)).toBe(true);
    const zip = path.join(folder, 'page.zip');
    fs.writeFileSync(zip, first);
    const entries = readZip(zip);
    expect([...entries.keys()]).toEqual(['assets/', 'assets/a.css', 'assets/b.js', 'index.html']);
    expect(entries.get('assets/b.js').toString()).toBe('export const b = 1;'.repeat(50));
    fs.rmSync(folder, { recursive: true });
  });

  it('takes the OFL text out of a Debian copyright file', () => {
    const file = 'Files: *\nCopyright: 2016 The Authors\nLicense: OFL-1.1\n\nLicense: OFL-1.1\n PREAMBLE\n .\n Text\n\nLicense: Other\n x\n';
    expect(oflText(file)).toBe('Inter\nCopyright 2016 The Authors\n\nSIL OPEN FONT LICENSE Version 1.1\n\nPREAMBLE\n\nText\n');
  });
});
