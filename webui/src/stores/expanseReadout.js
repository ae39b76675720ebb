// EXPANSE's text and typed seconds for the bound pair's reverb type, dimension, diffusion and
// modulation depth, from the decay calibration read once at load.
import { useMemo } from 'react';
import { initValue } from '../bridge/juce.js';
import { expanseForRt60, expanseText, readCalibration, typedSeconds } from '../tables/expanse.js';
import { useParameter } from './parameters.js';

const calibration = readCalibration(initValue('expanseCal'));

export function useExpanseReadout() {
  const type = Math.round(useParameter('reverb_type').scaled);
  const dimension = useParameter('dimension').scaled;
  const diffusion = useParameter('diffusion').scaled;
  const modDepth = useParameter('mod_depth').scaled;
  return useMemo(() => {
    const settings = { dimension, diffusion, modDepth };
    return {
      format: (e) => expanseText(calibration, type, e, settings),
      parse: (text) => expanseForRt60(calibration, type, typedSeconds(text), settings),
    };
  }, [type, dimension, diffusion, modDepth]);
}
