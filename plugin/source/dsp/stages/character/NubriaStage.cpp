/*
 * Runs one speaker pair through the tape character. Each block is cut into 32-sample runs, and
 * each run gets controls interpolated from the block's start and end knob values before it passes
 * through both tape channels and then both degraders, processed as lane pairs. A DC blocker
 * follows over the whole block, plus a tone section when the end amount calls for it, and over the
 * first percent of the amount the result is crossfaded with the dry input. prepare must come
 * first: it sets the coefficients and sizes the dry buffers, and process and idle never handle
 * more than that prepared block size. idle moves the noise, wander and wear memories as silence
 * would, without making output.
 */
#include "dsp/stages/character/NubriaStage.h"

#include "dsp/common/Lanes.h"
#include "dsp/stages/character/NubriaMacroMap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
    constexpr double twoPi = 2.0 * std::numbers::pi;
    // Controls change in steps every 32 samples instead of every sample.
    constexpr int runLength = 32;

    std::uint32_t nonZero (std::uint32_t v) noexcept
    {
        // A zero noise state is replaced by 1, because an xorshift generator held at zero stays at
        // zero.
        return v == 0 ? 1u : v;
    }
} // namespace

void NubriaStage::prepare (double rate, int maxBlockSize)
{
    sampleRate = rate;
    // At least 1, so the dry buffers are never empty.
    maxBlock = std::max (maxBlockSize, 1);

    for (auto& c : channel)
        c.prepare (rate);

    // seed draws each degrader's fixed offsets from these seeds. reseed below may later replace
    // only the noise state, so those offsets stay.
    degrader[0].seed (701);
    degrader[1].seed (811);
    for (auto& d : degrader)
        d.prepare (rate);

    for (auto& t : tone)
        t = {};
    for (auto& d : dc)
        d = {};
    // One-pole coefficient near 60 Hz; at 48 kHz, exp(-2π·60/48000) ≈ 0.9922.
    dcCoeff = std::exp (-twoPi * 60.0 / rate);

    dryLeft.assign ((size_t) maxBlock, 0.0);
    dryRight.assign ((size_t) maxBlock, 0.0);
    // Comes after the channels' prepare, which resets their noise to the default seed.
    reseed();
}

void NubriaStage::reset() noexcept
{
    for (auto& c : channel)
        c.reset();
    for (auto& d : degrader)
        d.reset();
    for (auto& t : tone)
        t = {};
    for (auto& d : dc)
        d = {};
    // Channel reset puts the noise back to the default, so the pair seed is applied again.
    reseed();
}

void NubriaStage::setPairSeed (std::uint32_t seed) noexcept
{
    pairSeed = seed;
    reseed();
}

void NubriaStage::reseed() noexcept
{
    // With seed 0 the channels keep the default noise state, and the degraders keep whatever their
    // seeding left.
    if (pairSeed == 0)
        return;

    // Each generator gets its own multiplier, so all four states differ for one seed; the unsigned
    // product wraps modulo 2^32.
    channel[0].setNoiseState (nonZero ((pairSeed * 2246822507u) ^ 3735928559u));
    channel[1].setNoiseState (nonZero ((pairSeed * 3266489909u) ^ 3735928559u));
    degrader[0].setNoiseState (nonZero ((pairSeed * 668265263u) ^ 305419896u));
    degrader[1].setNoiseState (nonZero ((pairSeed * 374761393u) ^ 305419896u));
}

void NubriaStage::setControls (double aStart, double aEnd, double hStart, double hEnd, double sStart,
                               double sEnd) noexcept
{
    // Only stored here; the values reach the channels and degraders through setRunControls at the
    // next process or idle.
    amountStart = aStart;
    amountEnd = aEnd;
    hissStart = hStart;
    hissEnd = hEnd;
    satStart = sStart;
    satEnd = sEnd;
}

void NubriaStage::process (double* left, double* right, int numSamples) noexcept
{
    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return;
    // When both ends of the amount are below the threshold, the block passes unchanged and no
    // memory moves.
    if (! isAudible())
        return;

    const auto n = std::min (numSamples, maxBlock);
    // The first percent of the knob fades the stage in, so that switching it on never clicks.
    const auto gStart = std::min (amountStart / 0.01, 1.0);
    const auto gEnd = std::min (amountEnd / 0.01, 1.0);
    // The dry input is copied only when a crossfade will need it.
    const bool fading = gStart < 1.0 || gEnd < 1.0;
    if (fading)
    {
        std::copy (left, left + n, dryLeft.begin());
        std::copy (right, right + n, dryRight.begin());
    }

    for (int start = 0; start < n; start += runLength)
    {
        // Each run takes the controls at its own start; with n = 128, the run at 64 uses the
        // values halfway between start and end.
        setRunControls (start, n);
        const auto len = std::min (runLength, n - start);
        // Channels first, then degraders, each over the same run before the next run begins.
        TapeChannel::processPair (channel[0], channel[1], left + start, right + start, len);
        TapeDegrader::processPair (degrader[0], degrader[1], left + start, right + start, len);
    }

    // Taken from the block's end amount only, and applied with fixed coefficients over the whole
    // block.
    const auto power = NubriaMacroMap::tonePower (amountEnd);
    if (power > 1e-4)
    {
        // Low-pass cutoff 20000·0.05^power, floored at 800 Hz. For power 0.45 this is about 5190
        // Hz; the high-pass sits at 65 Hz and the lift is 0.18.
        const auto cLp = std::exp (-twoPi * std::max (800.0, 20000.0 * std::pow (0.05, power)) / sampleRate);
        const auto cHp = std::exp (-twoPi * (100.0 * power + 20.0) / sampleRate);
        const auto cLift = std::exp (-twoPi * 1200.0 / sampleRate);
        applyDcBlockerAndTone<true> (left, right, n, cLp, cHp, cLift, 0.4 * power);
    }
    else
    {
        // The DC blocker still runs; the tone memories are left untouched on this path.
        applyDcBlockerAndTone<false> (left, right, n, 0.0, 0.0, 0.0, 0.0);
    }

    if (fading)
    {
        // A linear gain ramp from gStart at the first sample to gEnd at the last; a one-sample
        // block uses gStart.
        const auto step = n < 2 ? 0.0 : (gEnd - gStart) / (n - 1);
        for (int i = 0; i < n; ++i)
        {
            const auto g = gStart + step * i;
            left[i] = (1.0 - g) * dryLeft[(size_t) i] + g * left[i];
            right[i] = (1.0 - g) * dryRight[(size_t) i] + g * right[i];
        }
    }
}

bool NubriaStage::idle (int numSamples, WowDelay::Wanders* alongside) noexcept
{
    // Returns false without moving anything when the stage is inaudible.
    if (numSamples <= 0 || ! isAudible())
        return false;

    // Steady controls over resting envelopes give every run the same controls, and an idle in
    // one piece leaves what its runs would: one run then spans the block.
    const auto n = std::min (numSamples, maxBlock);
    const bool steady = amountStart == amountEnd && satStart == satEnd && hissStart == hissEnd
                        && degrader[0].envelopeRests() && degrader[1].envelopeRests();
    // With steady controls one run spans the block, so the degraders can idle it in a single call.
    const auto run = steady ? n : runLength;
    bool movedAlongside = false;
    for (int start = 0; start < n; start += run)
    {
        setRunControls (start, n);
        const auto len = std::min (run, n - start);
        for (auto& c : channel)
            c.idle (len);
        // The wow's wanders are passed only when steady and the whole request fits in n, because
        // they must move numSamples steps. With steady there is one run, so the result comes from
        // that one call.
        movedAlongside = TapeDegrader::idlePair (degrader[0], degrader[1], len,
                                                 steady && n == numSamples ? alongside : nullptr);
    }

    // Silent input whose filters have died leaves these memories at zero.
    for (auto& t : tone)
        t = {};
    for (auto& d : dc)
        d = {};
    return movedAlongside;
}

void NubriaStage::setRunControls (int start, int n) noexcept
{
    // The run's position in the block, from 0 up to (n - 32)/n; blocks under 2 samples use the
    // start values.
    const auto f = n < 2 ? 0.0 : (double) start / n;
    const auto amount = amountStart + (amountEnd - amountStart) * f;
    const auto sat = satStart + (satEnd - satStart) * f;
    const auto hiss = hissStart + (hissEnd - hissStart) * f;
    const auto macro = NubriaMacroMap::at (amount);

    for (auto& c : channel)
    {
        // Drive runs from 1 up to 1 + 5 × 0.45 = 3.25 at full amount and saturation 1.
        c.drive = 1.0 + 5.0 * macro.channelDrive * sat;
        c.emphasis = macro.emphasis;
        c.hissAmount = macro.hissAmount;
        // The hiss knob works on a squared scale, held within 0 to 1.
        c.hissLevel = std::clamp (hiss * hiss, 0.0, 1.0);
    }
    for (auto& d : degrader)
    {
        d.satDrive = macro.degraderDrive * sat;
        // The wander depth takes the interpolated amount itself.
        d.wanderDepth = amount;
        d.toneLoss = macro.toneLoss;
        d.wear = macro.wear;
    }
}

// The template drops the tone section at compile time when it is off.
template <bool withTone>
void NubriaStage::applyDcBlockerAndTone (double* left, double* right, int numSamples, double cLp, double cHp,
                                         double cLift, double lift) noexcept
{
    using namespace lanes;

    // Both channels in the lanes of one register, each as its own filters would run it.
    Double2 prevIn { dc[0].prevIn, dc[1].prevIn }, prevOut { dc[0].prevOut, dc[1].prevOut };
    Double2 lp1 { tone[0].lp1, tone[1].lp1 }, lp2 { tone[0].lp2, tone[1].lp2 }, lp3 { tone[0].lp3, tone[1].lp3 };
    Double2 hp { tone[0].hp, tone[1].hp }, lifted { tone[0].lift, tone[1].lift };

    for (int i = 0; i < numSamples; ++i)
    {
        const Double2 x { left[i], right[i] };
        // DC blocker: y = x − previous x + dcCoeff × previous y.
        auto y = x - prevIn + dcCoeff * prevOut;
        prevIn = x;
        prevOut = y;

        if constexpr (withTone)
        {
            // Three equal one-pole low-passes in series.
            lp1 = (1.0 - cLp) * y + cLp * lp1;
            lp2 = (1.0 - cLp) * lp1 + cLp * lp2;
            lp3 = (1.0 - cLp) * lp2 + cLp * lp3;
            // hp is a slow low-pass of lp3, so lp3 − hp removes what lies below the high-pass
            // corner.
            hp = (1.0 - cHp) * lp3 + cHp * hp;
            y = lp3 - hp;
            lifted = (1.0 - cLift) * y + cLift * lifted;
            // Adds lift times the part above the 1200 Hz low-pass, raising the highs.
            y += (y - lifted) * lift;
        }

        left[i] = y[0];
        right[i] = y[1];
    }

    // Lanes go back to their channels. Without tone, the tone memories stay as they were.
    for (int ch = 0; ch < 2; ++ch)
    {
        dc[ch] = { prevIn[ch], prevOut[ch] };
        if constexpr (withTone)
            tone[ch] = { lp1[ch], lp2[ch], lp3[ch], hp[ch], lifted[ch] };
    }
}
} // namespace twdsp
