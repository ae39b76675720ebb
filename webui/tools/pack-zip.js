// node pack-zip.js <folder> <zip>
// A zip of a folder that is the same, byte for byte, for the same files: folder and file entries
// in sorted order, one fixed time, no extra fields, deflate.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

export function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** Entry names under a folder, folders with a trailing slash, in sorted order. */
export function listEntries(folder, prefix = '') {
  const names = fs.readdirSync(path.join(folder, prefix), { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  const entries = [];
  for (const d of names) {
    const name = `${prefix}${d.name}`;
    if (d.isDirectory()) entries.push(`${name}/`, ...listEntries(folder, `${name}/`));
    else if (d.isFile()) entries.push(name);
  }
  return entries;
}

// 2000-01-01 00:00:00 as a DOS date and time.
const dosTime = 0;
const dosDate = ((2000 - 1980) << 9) | (1 << 5) | 1;

export function packFolder(folder) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const name of listEntries(folder)) {
    const isFolder = name.endsWith('/');
    const data = isFolder ? Buffer.alloc(0) : fs.readFileSync(path.join(folder, name));
    const compressed = isFolder ? data : zlib.deflateRawSync(data, { level: 9 });
    const method = isFolder ? 0 : 8;
    const nameBytes = Buffer.from(name, 'utf8');
    const crc = crc32(data);

    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6);
    local.writeUInt16LE(method, 8);
    local.writeUInt16LE(dosTime, 10);
    local.writeUInt16LE(dosDate, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(compressed.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    local.writeUInt16LE(0, 28);

    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE((3 << 8) | 20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(method, 10);
    central.writeUInt16LE(dosTime, 12);
    central.writeUInt16LE(dosDate, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(compressed.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(((isFolder ? 0o40755 : 0o100644) << 16) >>> 0, 38);
    central.writeUInt32LE(offset, 42);

    locals.push(local, nameBytes, compressed);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + compressed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(centrals.length / 2, 8);
  end.writeUInt16LE(centrals.length / 2, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  const [folder, output] = process.argv.slice(2);
  if (!folder || !output) {
    console.error('usage: node pack-zip.js <folder> <zip>');
    process.exit(2);
  }
  fs.writeFileSync(output, packFolder(folder));
}
