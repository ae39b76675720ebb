// A few of the core's decays measured on its rendered impulses (the full set, through the whole
// plug-in, is scripts/nubria-checks.sh).
#include "CoreImpulse.h"
#include "DecayAnalysis.h"
#include "dsp/core/DecayCalibration.h"
#include "ReferenceRt60.h"

#include <gtest/gtest.h>

using namespace vellaris::measure;
namespace cal = twdsp::DecayCalibration;

namespace
{
double bandRt60 (const AudioData& audio, double band)
{
    const auto fit = t30 (channelEnergy (audio.channels, audio.sampleRate, band), audio.sampleRate);
    return fit.valid ? fit.rt60 : 0.0;
}

double rt60Of (const AudioData& audio)
{
    return midFrequencyRt60 (audio.channels, audio.sampleRate);
}
} // namespace

TEST (CoreDecay, ReferenceSettingsMeetTheReferenceAndTheTable)
{
    const CoreRenderSettings settings;
    // diffusion index, size index, setting index: short, middle and long settings of the
    // reference rows (the full set, through the whole plug-in, is in scripts/nubria-checks.sh).
    const int points[][3] { { 0, 0, 3 }, { 0, 0, 9 }, { 0, 4, 4 }, { 2, 2, 4 }, { 2, 2, 8 }, { 2, 4, 2 }, { 1, 4, 10 } };
    for (const auto& p : points)
    {
        const double setting = cal::settingGrid[(size_t) p[2]], size = cal::sizeGrid[(size_t) p[1]], diffusion = cal::diffusionGrid[(size_t) p[0]];
        const double measured = rt60Of (renderCoreImpulse (settings, (float) setting, (float) size, (float) diffusion, 0.0f));
        double reference = 0.0;
        for (const auto& row : referenceRows)
            if (row.diffusionIndex == p[0] && row.sizeIndex == p[1])
                reference = row.rt60[(size_t) p[2]];
        EXPECT_NEAR (measured, reference, 0.1 * reference) << setting << " " << size << " " << diffusion;
        const double table = cal::measuredRt60 (setting, size, diffusion, 0.0);
        EXPECT_NEAR (measured, table, 0.02 * table) << setting << " " << size << " " << diffusion;
    }
}

TEST (CoreDecay, HighsDieFirstAndTheRateDoesNotMatter)
{
    CoreRenderSettings settings;
    const auto at48 = renderCoreImpulse (settings, 2.4f, 2.0f, 1.0f, 0.5f);
    const double low = bandRt60 (at48, 125.0), mid = bandRt60 (at48, 1000.0), high = bandRt60 (at48, 8000.0);
    EXPECT_LT (high, mid);
    EXPECT_LT (mid, low);

    settings.sampleRate = 96000.0;
    const auto at96 = renderCoreImpulse (settings, 2.4f, 2.0f, 1.0f, 0.5f);
    EXPECT_NEAR (rt60Of (at96), rt60Of (at48), 0.02 * rt60Of (at48));
}
