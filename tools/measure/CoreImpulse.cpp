/*
 * Renders the reverb core's impulse response for given expanse, size, diffusion and modulation
 * settings. The decay is calibrated from the three controls, and size and diffusion are reshaped
 * for short decays before the core host is configured. A unit impulse in both channels is fed in
 * the first block, then silent blocks follow, and every output sample is appended. Rendering stops
 * once the energy of the last second falls `floorDb` below the loudest second seen, though never
 * before 2 s, or when `maxSeconds` is reached.
 */
#include "CoreImpulse.h"

#include "dsp/core/CoreCalibration.h"
#include "dsp/core/ReverbCoreHost.h"
#include "dsp/core/ShortDecayShaping.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vellaris::measure
{
AudioData renderCoreImpulse (const CoreRenderSettings& s, float expanse, float size, float diffusion, float modDepth)
{
    // Default-constructed shaping settings are used, both for size and for diffusion.
    const twdsp::ShortDecaySettings shaping;
    const float decay = twdsp::calibratedCoreDecay (expanse, size, diffusion);
    const float shapedSize = twdsp::shapeSizeForShortDecay (shaping, decay, size);
    const float shapedDiffusion = twdsp::shapeDiffusionForShortDecay (shaping, decay, diffusion);

    twdsp::ReverbCoreHost host;
    host.prepare (s.sampleRate, s.blockSize);
    host.setParameters (decay, shapedSize, s.damping, shapedDiffusion, modDepth, s.modRate, nullptr, nullptr);

    AudioData audio;
    audio.sampleRate = s.sampleRate;
    audio.channels.resize (2);
    // Block buffers are reused, cleared and refilled for every block.
    std::vector<double> left ((size_t) s.blockSize), right ((size_t) s.blockSize);

    // Sparse responses (little diffusion, large sizes) leave whole windows empty between echoes,
    // so the level is judged over the last second, in 50 ms steps.
    const auto window = (size_t) (0.05 * s.sampleRate);
    // 20 windows of 50 ms each make one second. At 48 kHz a window holds 2400 samples.
    constexpr size_t windowsPerJudgement = 20;
    // At 48 kHz this is 96000 samples, the least that is ever rendered unless maxSamples is
    // smaller.
    const auto minSamples = (size_t) (2.0 * s.sampleRate);
    const auto maxSamples = (size_t) (s.maxSeconds * s.sampleRate);
    // This is an energy ratio, hence the division by 10: -90 dB gives 1e-9.
    const double floorRatio = std::pow (10.0, s.floorDb / 10.0);
    std::vector<double> windows;
    double loudest = 0.0, windowEnergy = 0.0;
    size_t inWindow = 0;
    bool first = true;
    // The limit is checked only between blocks, so the output can exceed maxSamples by up to
    // blockSize − 1 samples.
    while (audio.channels[0].size() < maxSamples)
    {
        std::fill (left.begin(), left.end(), 0.0);
        std::fill (right.begin(), right.end(), 0.0);
        // Only the first sample of the first block carries the impulse. Everything after it is the
        // core's own ringing.
        if (first)
            left[0] = right[0] = 1.0;
        first = false;
        host.process (left.data(), right.data(), s.blockSize);

        bool quiet = false;
        for (int i = 0; i < s.blockSize; ++i)
        {
            audio.channels[0].push_back (left[(size_t) i]);
            audio.channels[1].push_back (right[(size_t) i]);
            // The energy of both channels is summed into one measure.
            windowEnergy += left[(size_t) i] * left[(size_t) i] + right[(size_t) i] * right[(size_t) i];
            if (++inWindow < window)
                continue;
            windows.push_back (windowEnergy);
            windowEnergy = 0.0;
            inWindow = 0;
            // No judgement is made until a full second of windows exists.
            if (windows.size() < windowsPerJudgement)
                continue;
            double recent = 0.0;
            // A sliding one-second sum that advances by one window each time a window completes.
            for (size_t k = windows.size() - windowsPerJudgement; k < windows.size(); ++k)
                recent += windows[k];
            loudest = std::max (loudest, recent);
            // Quiet is reassessed after each completed window, so the last judgement in a block
            // decides. All-silent output keeps loudest at 0 and runs to maxSeconds.
            quiet = audio.channels[0].size() >= minSamples && loudest > 0.0 && recent < loudest * floorRatio;
        }
        // The whole block has already been appended, so the response ends at a block boundary.
        if (quiet)
            break;
    }
    return audio;
}
} // namespace vellaris::measure
