// The speaker layout, the viewed speaker pair and the link mask, and the pair whose parameters
// the page shows and edits (the bound pair).
import { createContext, createElement, useCallback, useEffect, useMemo } from 'react';
import { initValue, onEvent, sendEvent } from '../bridge/juce.js';
import { fullLinkMask, linkLeader, pairWords } from '../tables/pairs.js';
import { createStore, useStore } from './store.js';

const noneLayout = () => ({ name: 'None', channels: 0, speakers: [] });

/** The speaker layout JSON (text or object) as the page uses it; "None" when unreadable. */
export function parseSpeakerLayout(value) {
  let layout = value;
  if (typeof layout === 'string') {
    try {
      layout = JSON.parse(layout);
    } catch {
      return noneLayout();
    }
  }
  if (!layout || typeof layout !== 'object' || !Array.isArray(layout.speakers)) return noneLayout();
  return {
    name: typeof layout.name === 'string' ? layout.name : 'None',
    channels: typeof layout.channels === 'number' ? layout.channels : layout.speakers.length,
    speakers: layout.speakers,
  };
}

const pairOfSpeaker = {
  L: 'front', R: 'front', C: 'centre', Wl: 'wide', Wr: 'wide', Lss: 'side', Rss: 'side',
  Ls: 'rear', Rs: 'rear', Lrs: 'rear', Rrs: 'rear', Tfl: 'topfront', Tfr: 'topfront',
  Tsl: 'topside', Tsr: 'topside', Trl: 'toprear', Trr: 'toprear', Lfe: 'lfe', Lfe2: 'lfe',
};

const displayOrder = ['front', 'centre', 'lfe', 'wide', 'side', 'rear', 'topfront', 'topside', 'toprear'];

function groupNames(pair, hasSide) {
  switch (pair) {
    case 'front': return ['FRONT', 'FRONT'];
    case 'centre': return ['CENTER', 'CTR'];
    case 'lfe': return ['LFE', 'LFE'];
    case 'wide': return ['WIDE', 'WIDE'];
    case 'side': return ['SURROUND', 'SURR'];
    case 'rear': return hasSide ? ['REAR', 'REAR'] : ['SURROUND', 'SURR'];
    case 'topfront': return ['TOP FRONT', 'TOP FRONT'];
    case 'topside': return ['TOP MID', 'TOP MID'];
    default: return ['TOP REAR', 'TOP REAR'];
  }
}

/** Surround facts of a parsed layout: surround, immersive and the speaker groups in display order. */
export function describeLayout(layout) {
  const speakers = layout.speakers;
  const surround = layout.channels > 2;
  const immersive = surround && speakers.some((s) => Number(s?.el) > 0);
  const byPair = new Map();
  const sorted = [...speakers].sort((a, b) => Number(a?.az) - Number(b?.az));
  for (const s of sorted) {
    const pair = pairOfSpeaker[s?.abbr];
    if (!pair) continue;
    if (!byPair.has(pair)) byPair.set(pair, []);
    byPair.get(pair).push(s);
  }
  const hasSide = byPair.has('side');
  const groups = displayOrder
    .filter((pair) => byPair.has(pair))
    .map((pair) => {
      const [name, short] = groupNames(pair, hasSide);
      return { pair, index: pairWords.indexOf(pair), name, short, speakers: byPair.get(pair) };
    });
  return { surround, immersive, groups };
}

/** The pair the page edits: front outside surround; the link leader for a linked viewed pair. */
export function boundPair({ surround, viewed, linkMask }) {
  if (!surround) return 'front';
  const bit = pairWords.indexOf(viewed);
  if (bit >= 0 && (linkMask >> bit) & 1) return linkLeader(linkMask) ?? viewed;
  return viewed;
}

function initialPair() {
  const index = initValue('surroundPair');
  return Number.isInteger(index) && index >= 0 && index < pairWords.length ? pairWords[index] : 'front';
}

function initialLinkMask() {
  const mask = initValue('linkMask');
  return typeof mask === 'number' && Number.isFinite(mask) ? mask | 0 : fullLinkMask;
}

export const layoutStore = createStore(parseSpeakerLayout(initValue('surroundLayout')));
export const viewedPairStore = createStore(initialPair());
export const linkMaskStore = createStore(initialLinkMask());

export function startSurroundStores() {
  onEvent('surroundLayout', (payload) => layoutStore.set(parseSpeakerLayout(payload)));
  onEvent('linkMask', (payload) => linkMaskStore.set(Number(payload) | 0));
  onEvent('uiState', (payload) => {
    const index = payload?.surroundPair;
    if (typeof index === 'number' && Number.isInteger(index) && index >= 0 && index < pairWords.length)
      viewedPairStore.set(pairWords[index]);
  });
}

export const useSurroundLayout = () => useStore(layoutStore);

export const SurroundContext = createContext({ bound: 'front', surround: false, groups: [], selected: 'front' });

/** One per page: the surround view every panel shares. */
export function SurroundProvider({ layout, children }) {
  const viewed = useStore(viewedPairStore);
  const linkMask = useStore(linkMaskStore);
  const facts = useMemo(() => describeLayout(layout), [layout]);

  const select = useCallback((pair) => {
    viewedPairStore.set(pair);
    sendEvent('setSurroundPair', pairWords.indexOf(pair));
  }, []);

  // A viewed pair the layout does not have falls back to the front.
  useEffect(() => {
    if (viewed !== 'front' && (!facts.surround || !facts.groups.some((g) => g.pair === viewed))) select('front');
  }, [viewed, facts, select]);

  const value = useMemo(
    () => ({
      layout,
      ...facts,
      selected: viewed,
      select,
      linkMask,
      isLinked: (pair) => Boolean((linkMask >> pairWords.indexOf(pair)) & 1),
      setLinked: (pair, linked) => sendEvent('setGroupLinked', { pair: pairWords.indexOf(pair), linked }),
      bound: boundPair({ surround: facts.surround, viewed, linkMask }),
    }),
    [layout, facts, viewed, select, linkMask]
  );
  return createElement(SurroundContext.Provider, { value }, children);
}
