// Speaker pairs as the page names them, and the parameter IDs each pair has a copy of.
export const pairWords = ['front', 'centre', 'side', 'rear', 'wide', 'topfront', 'topside', 'toprear', 'lfe'];

export const fullLinkMask = 511;

export const perPairIds = [
  'mix', 'dimension', 'expanse', 'ascend', 'descend', 'drive', 'nubria', 'shimmer', 'mod_depth', 'mod_rate',
  'diffusion', 'damping', 'hpf_freq', 'lpf_freq', 'ducking_amount', 'tilt_eq', 'hiss', 'wow_rnd', 'derez',
  'filter_path', 'input_gain', 'output_gain', 'predelay', 'reverse', 'drive_mode', 'reverb_on', 'shimmer_on',
  'character_on', 'reverb_type', 'drive_band', 'drive_freq', 'drive_slope',
];

const perPair = new Set(perPairIds);

/** The ID a control of `id` uses for a speaker pair (its word or index). */
export function pairParameterId(id, pair) {
  const index = typeof pair === 'number' ? pair : pairWords.indexOf(pair);
  if (index <= 0 || index >= pairWords.length || !perPair.has(id)) return id;
  return `${pairWords[index]}_${id}`;
}

/** The first pair in index order whose bit is set; none for an empty mask. */
export function linkLeader(mask) {
  for (let i = 0; i < pairWords.length; ++i) if ((mask >> i) & 1) return pairWords[i];
  return undefined;
}
