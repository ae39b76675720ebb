// A few of the core's decays measured on its rendered impulses (the full set, through the whole
// plug-in, is scripts/nubria-checks.sh).
#include "CoreImpulse.h"
#include "DecayAnalysis.h"
#include "ReferenceRt60.h"
#include "dsp/DecayCalibration.h"

#include <gtest/gtest.h>

using namespace vellaris::measure;
namespace cal = twdsp::DecayCalibration;

namespace
{
double rt60Of (const AudioData& audio, double band = 0.0)
{
    const auto fit = t30 (channelEnergy (audio.channels, audio.sampleRate, band), audio.sampleRate);
    return fit.valid ? fit.rt60 : 0.0;
}
} // namespace

TEST (CoreDecay, ShortReferenceSettingsMeetTheReferenceAndTheTable)
{
    const CoreRenderSettings settings;
    // diffusion index, size index, setting index: points whose reference lies within reach.
    const int points[][3] { { 0, 0, 3 }, { 0, 4, 4 }, { 2, 2, 4 }, { 2, 4, 2 } };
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
    const double low = rt60Of (at48, 125.0), mid = rt60Of (at48, 1000.0), high = rt60Of (at48, 8000.0);
    EXPECT_LT (high, mid);
    EXPECT_LT (mid, low);

    settings.sampleRate = 96000.0;
    const auto at96 = renderCoreImpulse (settings, 2.4f, 2.0f, 1.0f, 0.5f);
    EXPECT_NEAR (rt60Of (at96), rt60Of (at48), 0.02 * rt60Of (at48));
}
