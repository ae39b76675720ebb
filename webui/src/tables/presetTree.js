// The preset browser's model: every preset's place in the folder tree, the order the arrows step
// through, the categories of the list and its height, and the names the save prompt shows.
// A preset's index is its place in the names list (factory first, then the user presets).

export const userFolder = 'User';
export const noPresetName = '\u2014';

const rowHeight = 22;
const minRows = 6;
const maxRows = 18;
const columnPadding = 8;

/** A folder text's parts: split at "/", each trimmed, empty ones dropped. */
export function folderParts(text) {
  return String(text ?? '')
    .split('/')
    .map((part) => part.trim())
    .filter(Boolean);
}

function newFolder(path, name, depth) {
  return { path, name, depth, presets: [], folders: [] };
}

/**
 * The browser's list from the factory names and folders and the user preset names:
 * { names, folderOf (index -> deepest folder path, '' for none), topLevel (indices), order
 * (stepping order), position (index -> place in order), categories [{ path, name, depth,
 * presets (the subtree's indices in stepping order), user }] }.
 */
export function buildPresetList(factoryNames = [], factoryFolders = [], userNames = []) {
  const names = [...factoryNames, ...userNames];
  const root = newFolder('', '', -1);
  const folders = new Map([['', root]]);
  const folderOf = names.map((_, index) => {
    const parts = folderParts(index < factoryNames.length ? factoryFolders[index] : userFolder);
    let node = root;
    parts.forEach((part, depth) => {
      const path = parts.slice(0, depth + 1).join('/');
      let child = folders.get(path);
      if (!child) {
        child = newFolder(path, part, depth);
        folders.set(path, child);
        node.folders.push(child);
      }
      node = child;
    });
    node.presets.push(index);
    return node.path;
  });

  // Depth first, each level's presets before its folders; a category holds its whole subtree.
  const order = [];
  const categories = [];
  const walk = (node) => {
    order.push(...node.presets);
    for (const folder of node.folders) {
      const category = { path: folder.path, name: folder.name, depth: folder.depth, presets: null, user: folder.path === userFolder };
      categories.push(category);
      const start = order.length;
      walk(folder);
      category.presets = order.slice(start);
    }
  };
  walk(root);
  if (!folders.has(userFolder)) categories.push({ path: userFolder, name: userFolder, depth: 0, presets: [], user: true });

  const position = new Map(order.map((index, place) => [index, place]));
  return { names, folderOf, topLevel: root.presets, order, position, categories };
}

/** The list's height in design pixels: enough rows for the longer column, within 6 to 18 rows. */
export function listHeight(list) {
  let rows = list.topLevel.length + list.categories.length;
  for (const category of list.categories) rows = Math.max(rows, category.presets.length + (category.user ? 1 : 0));
  const clampedRows = Math.min(maxRows, Math.max(minRows, rows));
  return rowHeight * clampedRows + columnPadding;
}

/** The preset index one step before (-1) or after (+1) the current one; none for an empty list. */
export function stepPreset(list, current, direction) {
  const n = list.order.length;
  if (n === 0) return undefined;
  const k = list.position.get(current) ?? 0;
  return list.order[(((k + direction) % n) + n) % n];
}

/** The name shown for a preset index: "—" for none. */
export function presetName(list, index) {
  return Number.isInteger(index) && index >= 0 && index < list.names.length ? list.names[index] : noPresetName;
}

/** The category the list opens on for a preset: its deepest folder, else the first category. */
export function categoryOf(list, index) {
  const path = Number.isInteger(index) ? list.folderOf[index] : undefined;
  return path || list.categories[0]?.path;
}

// The file-name characters, and the control characters and text-reordering controls the native
// side drops too.
const droppedCharacters = /["#@,;:<>*^|?\\/\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/g;

/** The longest name, in code points as the native side counts them (not UTF-16 units). */
export const maxNameLength = 48;

/** The name a typed text is saved under, as the native side will sanitise it again. */
export function sanitisePresetName(text) {
  let name = String(text ?? '').trim().replace(droppedCharacters, '').trim();
  while (name.startsWith('.')) name = name.slice(1).trimStart();
  return Array.from(name).slice(0, maxNameLength).join('').trimEnd();
}

const sameName = (a, b) => a.toLowerCase() === b.toLowerCase();

/** The save prompt's note: what a save of the typed text replaces, or the name it saves as. */
export function saveNote(typed, userNames) {
  const name = sanitisePresetName(typed);
  const existing = name ? userNames.find((n) => sameName(n, name)) : undefined;
  if (existing !== undefined) return `REPLACES \u201c${existing}\u201d`;
  if (name && name !== String(typed ?? '').trim()) return `SAVES AS \u201c${name}\u201d`;
  return '';
}
