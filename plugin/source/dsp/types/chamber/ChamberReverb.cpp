/*
 * Processes stereo audio through the Chamber. Each block of at most maxBlock samples is written
 * into two input rings and tapped by an early and a diffuse tap set into float scratch rows. The
 * rows then pass in order through the early path, the shaping of the diffuse groups into the line
 * bank's late input, the line bank in runs, and the tail's filters. updateParameters runs at the
 * start of every block: it glides the decay, recomputes the lines' loss shelves, and rebuilds a
 * tap set into its spare copy when size, decay or tables move, so the next block crossfades
 * between copies. prepare must run before process; reset clears state without reallocating,
 * releaseMemory frees the rings, and idle advances the glides and oscillators in silence.
 */
#include "dsp/types/chamber/ChamberReverb.h"

#include "dsp/types/shared/ReverbTypeSupport.h"
#include "dsp/types/shared/ScaledModDepth.h"
#include "dsp/types/shared/StereoSectionChain.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
constexpr double pi = std::numbers::pi;

// The initial copy of the decay table, unlike any real row, so the first block builds the taps.

void setFirstOrderLowPass (BiquadSection& s, double t) noexcept
{
    // A first-order bilinear low-pass from t = tan(pi f / fs): the gain (b0 + b1) / (1 + a1) is 1
    // at DC, and b0 - b1 = 0 leaves nothing at Nyquist.
    s.b0 = s.b1 = t / (t + 1.0);
    s.b2 = 0.0;
    s.a1 = (t - 1.0) / (t + 1.0);
    s.a2 = 0.0;
}

void setIdentity (BiquadSection& s) noexcept
{
    s.b0 = 1.0;
    s.b1 = s.b2 = s.a1 = s.a2 = 0.0;
}
} // namespace

void ChamberReverb::prepare (double newSampleRate, int newMaxBlock)
{
    // A non-positive rate falls back to 48000 Hz, so later divisions by fs stay finite.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    maxBlock = std::max (newMaxBlock, 1);
    blockSize = maxBlock;
    const auto fs = sampleRate;

    lines.allocate (ringSizeFor ((int) std::ceil (0.2234 * fs) + 616));
    for (int i = 0; i < numLines; ++i)
    {
        // The diffuser's ring has room beyond its delay; the delay itself is set per block.
        auto& diffuser = lines.diffusers[(size_t) i];
        // updateParameters sets the real delay whenever lineTimesRate reports a new rate, rounding
        // it and clamping it to the ring's mask.
        diffuser.resize ((int) std::ceil (chamber::diffuserTimesMs[i] * 0.001 * fs) + 3);
        diffuser.delay = 1;

        // The cosine and sine of each line's four phase offsets, which the bank weighs against the
        // oscillators' cosine and sine.
        const auto offsets = linePhaseOffsets (i);
        for (int j = 0; j < 4; ++j)
        {
            lines.offsetCos[j][i] = std::cos (offsets[j]);
            lines.offsetSin[j][i] = std::sin (offsets[j]);
        }
    }

    // The first maxBlock samples repeat past the end, so that a block's run of a tap never wraps.
    const auto inputLength = ringSizeFor (maxBlock + (int) std::ceil (1.504 * fs) + 4);
    // Each buffer is the ring plus maxBlock repeated samples, so tapRun can hand out a pointer to
    // as many as maxBlock consecutive samples from any start.
    for (auto& ring : inputRings)
        ring.resize ((size_t) (inputLength + maxBlock));
    inputMask = inputLength - 1;
    runs.assign ((size_t) (2 * ChamberEarlyTapSet::maxTaps), {});
    pairRuns.assign ((size_t) (2 * ChamberDiffuseTapSet::tapsPerGroup), {});

    scratch.assign ((size_t) numRows * (size_t) maxBlock, 0.0f);
    wideScratch.assign ((size_t) numWideRows * (size_t) maxBlock, 0.0);

    for (int set = 0; set < 2; ++set)
        for (int c = 0; c < 2; ++c)
        {
            const auto& times = set == 0 ? chamber::earlyAllpassMs : chamber::lateAllpassMs;
            const auto stretch = c == 0 ? 1.0 : chamber::rightAllpassStretch;
            // The right channel's stages are stretched by rightAllpassStretch, so the two sides'
            // delays differ.
            for (int k = 0; k < 3; ++k)
                allpasses[set][c][k].resize ((int) std::lround (times[k] * stretch * 0.001 * fs));
        }

    currentSize = targetSize = 1.0;
    // A one-pole glide coefficient with a time constant of 0.08 * fs samples; at 48000 Hz it is
    // about 1 / 3840 per sample.
    sizeCoeff = 1.0 - std::exp (-1.0 / (0.08 * fs));
    // -1 is outside any real size or decay, so the first update rebuilds both tap sets.
    sizeAtEarlyRebuild = -1.0;
    t60AtDiffuseRebuild = -1.0;
    lineTimesRate.forget();
    crossoverTan.forget();
    lineLossSettings.forget();
    earlyEnergy.forget();
    diffuseShape.forget();
    initialised = false;
    ringsHoldSignal = false; // all just allocated as zeros
    reset();
}

void ChamberReverb::reset()
{
    // Rings that have not run since they were cleared are still silent; clearing them again would
    // only cost time on the audio thread when the type starts.
    if (ringsHoldSignal)
    {
        for (auto& ring : inputRings)
            ring.zero();
        lines.clear();
        for (auto& set : allpasses)
            for (auto& channel : set)
                for (auto& stage : channel)
                    stage.clear();
        ringsHoldSignal = false;
    }
    groupShelves.reset();
    for (auto& s : sections)
        s.reset();
    inputWrite = 0;
    lfo.resetPhases();
    // A non-positive t60 makes the next update jump to the decay instead of gliding.
    t60 = -1.0;
    currentSize = targetSize;
    // Not initialised: the next update builds both tap sets into their current copies without a
    // fade.
    initialised = false;
    filterDesign.forget();
    earlyFading = diffuseFading = false;
}

void ChamberReverb::releaseMemory()
{
    for (auto& ring : inputRings)
        ring.release();
    lines.releaseRings();
    for (auto& set : allpasses)
        for (auto& channel : set)
            for (auto& stage : channel)
                stage.clear();
    // The rings have been released, so reset must not zero them.
    ringsHoldSignal = false;
    reset();
}

void ChamberReverb::setPhases (const double (&angles)[4]) noexcept
{
    for (int k = 0; k < 4; ++k)
        lfo.phase[k] = angles[k];
}

void ChamberReverb::designFilters (double damping) noexcept
{
    const auto& t = tuning;
    const auto fs = sampleRate;
    // w gives the angular frequency for the biquad designs and tanHalf the prewarped tangent for
    // the first-order ones; both cap the frequency at 0.45 fs.
    const auto w = [fs] (double hz) { return 2.0 * pi * std::min (hz, 0.45 * fs) / fs; };
    const auto tanHalf = [fs] (double hz) { return std::tan (pi * std::min (hz, 0.45 * fs) / fs); };
    for (int c = 0; c < 2; ++c)
    {
        // Sections come in left/right pairs: 0 to 7 form the early path (high-pass, low-pass,
        // later-tap low-pass, peak) and 8 to 15 the tail (high-pass, low-pass, peak, high shelf).
        sections[(size_t) (0 + c)].setHighPass (w (t.earlyHpFreq), t.earlyHpQ);
        setFirstOrderLowPass (sections[(size_t) (2 + c)], tanHalf (t.earlyLpFreq));
        setFirstOrderLowPass (sections[(size_t) (4 + c)], tanHalf (t.lateTapLpFreq));
        // A peak of 0 dB becomes an identity section, as do the tail's peak and shelf below.
        if (t.earlyPeakGainDb != 0.0)
            sections[(size_t) (6 + c)].setPeak (w (t.earlyPeakFreq), t.earlyPeakQ, t.earlyPeakGainDb);
        else
            setIdentity (sections[(size_t) (6 + c)]);

        sections[(size_t) (8 + c)].setHighPass (w (t.lateHpFreq), t.lateHpQ);
        // Damping moves the tail's low-pass by half an octave per unit: damping 1 multiplies the
        // frequency by 2^-0.5 ≈ 0.707, damping -1 by about 1.414.
        sections[(size_t) (10 + c)].setLowPass (w (t.lateLpFreq * std::pow (2.0, -damping / 2.0)), t.lateLpQ);
        if (t.latePeakGainDb != 0.0)
            sections[(size_t) (12 + c)].setPeak (w (t.latePeakFreq), t.latePeakQ, t.latePeakGainDb);
        else
            setIdentity (sections[(size_t) (12 + c)]);
        // Shelf slope 1.
        if (t.lateShelfGainDb != 0.0)
            sections[(size_t) (14 + c)].setHighShelf (w (t.lateShelfFreq), std::sqrt (0.5), t.lateShelfGainDb);
        else
            setIdentity (sections[(size_t) (14 + c)]);
    }
}

void ChamberReverb::updateParameters (const ChamberParams& p) noexcept
{
    const auto& t = tuning;
    const auto fs = sampleRate;
    blockSize = std::clamp (blockSize, 1, maxBlock);

    const auto damping = std::clamp (finiteControl (p.damping, 0.0), -1.0, 1.0);
    const auto diffusion = std::clamp (finiteControl (p.diffusion, 1.0), 0.0, 1.5);
    const auto decay = std::clamp (finiteControl (p.decay, 2.0), 0.05, 90.0);

    // The decay glides in the log domain with a 40 ms time constant per block.
    if (t60 <= 0.0)
        t60 = decay;
    else if (t60 != decay) // at the decay the glide lands on it again
    {
        // At 48000 Hz with 512-sample blocks, alpha = 1 - exp(-512 / 1920) ≈ 0.234, so a move from
        // 2 s to 4 s first lands near 2 * 2^0.234 ≈ 2.35 s.
        const auto alpha = 1.0 - std::exp (-blockSize / (0.04 * fs));
        t60 = std::exp (std::log (t60) + alpha * (std::log (decay) - std::log (t60)));
        // The snap ends the glide, after which the t60 != decay test no longer runs it.
        if (std::abs (t60 / decay - 1.0) < 1e-6)
            t60 = decay;
    }

    targetSize = std::clamp (finiteControl (p.size, 1.0), 0.5, 2.0);
    // Before the first update, the size starts at its target without gliding.
    if (! initialised)
        currentSize = targetSize;

    // Only on a new rate: base delays in samples, and diffuser delays rounded and kept within 1
    // and the ring's mask.
    if (lineTimesRate.changed (fs))
        for (int i = 0; i < numLines; ++i)
        {
            lines.baseDelay[i] = chamber::lineTimesMs[i] * 0.001 * fs;
            auto& diffuser = lines.diffusers[(size_t) i];
            diffuser.delay = std::clamp ((int) std::lround (chamber::diffuserTimesMs[i] * 0.001 * fs), 1, diffuser.mask);
        }

    diffuserCoeff = (float) std::clamp (t.diffuserCoeffPerDiffusion * diffusion, 0.0, 0.85);
    earlyAllpassCoeff = (float) std::clamp (t.earlyAllpassCoeff, 0.0, 0.8);
    lateAllpassCoeff = (float) std::clamp (t.lateAllpassCoeff, 0.0, 0.8);

    // High frequencies lose their 60 dB (1 + H) times as fast.
    const auto g = damping >= 0.0 ? 3.0 * damping : damping;
    hfRatio = (1.0 + g) * t.hfRatioScale;

    // The crossover's prewarped tangent: it falls 1.5 octaves per unit of positive damping and is
    // never taken above 0.45 of the rate.
    const auto I = crossoverTan.get ([] (double d, double hz, double rate)
                                     { return std::tan (pi * std::min (0.45 * rate, hz * std::pow (2.0, -1.5 * std::max (d, 0.0))) / rate); },
                                     damping, t.crossoverFreq, fs);
    // The pole of a bilinear shelf whose crossover tangent is I; the lines and the group shelves
    // share it.
    absorptionA1 = (I - 1.0) / (I + 1.0);
    if (lineLossSettings.changed (t60, hfRatio, currentSize, I, t.t60Scale, fs))
        for (int i = 0; i < numLines; ++i)
        {
            // L is -3 times the loop time in seconds, the line plus its diffuser, so O = 10^(L /
            // T60) takes 60 dB off over T60: a 0.05 s loop at T60 2 s and t60Scale 1 gives O =
            // 10^-0.075 ≈ 0.841.
            const auto L = -3.0 * (lines.baseDelay[i] * currentSize + lines.diffusers[(size_t) i].delay) / fs;
            const auto O = std::pow (10.0, L / (t60 * t.t60Scale));
            const auto P = std::pow (10.0, hfRatio * L / t60);
            // With a1 = (I - 1) / (I + 1), the shelf's gain is (b0 + b1) / (1 + a1) = O at DC and
            // (b0 - b1) / (1 - a1) = O * P at Nyquist.
            lines.b0[i] = O * (I + P) / (I + 1.0);
            lines.b1[i] = O * (I - P) / (I + 1.0);
        }

    // Passed to the tap builders as the longest delay the input ring allows.
    const auto maxDelay = inputMask - 1;
    // The size must drift more than 0.002 from the last rebuild before the tap sets are rebuilt
    // for it.
    const auto sizeMoved = ! initialised || std::abs (currentSize - sizeAtEarlyRebuild) > 0.002;
    const auto energyChanged = earlyEnergy.changed (energyTable);
    if (sizeMoved || energyChanged)
    {
        // After the first update, the new taps go into the other copy, and the next gatherTaps
        // fades from the old copy to it over one block.
        if (initialised)
        {
            currentEarly = 1 - currentEarly;
            earlyFading = true;
        }
        buildChamberEarlyTaps (earlySets[currentEarly], energyTable, currentSize, fs, maxDelay);
        ++earlyRebuilds;
    }

    const auto q = std::clamp (finiteControl (p.envelopeScale, 1.0), 0.25, 4.0);
    const auto shapeChanged = diffuseShape.changed (q, hfRatio, decayTable);
    // The diffuse taps also follow the decay once it has drifted more than 0.01 % since their last
    // rebuild.
    if (sizeMoved || std::abs (t60 / t60AtDiffuseRebuild - 1.0) > 0.0001 || shapeChanged)
    {
        if (initialised)
        {
            currentDiffuse = 1 - currentDiffuse;
            diffuseFading = true;
        }
        double groupMeanSeconds[numGroups];
        buildChamberDiffuseTaps (diffuseSets[currentDiffuse], groupMeanSeconds, chamberEnvelopeFor (decayTable, t60, q), currentSize, t60, fs, maxDelay);

        // Each time group loses the highs that the late field would have lost at its age.
        const auto shelfTan = (1.0 + absorptionA1) / (1.0 - absorptionA1);
        for (int j = 0; j < numGroups; ++j)
        {
            const auto s = std::pow (10.0, -3.0 * hfRatio * groupMeanSeconds[j] / t60);
            groupShelves.b0[j] = (shelfTan + s) / (shelfTan + 1.0);
            groupShelves.b1[j] = (shelfTan - s) / (shelfTan + 1.0);
        }
        t60AtDiffuseRebuild = t60;
        ++diffuseRebuilds;
    }
    // Set after both checks, so the diffuse rebuild sees the same sizeMoved as the early one.
    if (sizeMoved)
        sizeAtEarlyRebuild = currentSize;

    if (filterDesign.changed (damping, diffusion))
        designFilters (damping);

    initialised = true;
    earlyLevelGain = (float) (std::clamp (finiteControl (p.earlyLevel, 2.0), 0.0, 3.0) * t.earlyGain);
    // Divides by sqrt(8), as each side's output sums eight signed lines.
    lateOutGain = (float) (t.lateGain / std::sqrt (8.0));
    width = (float) std::clamp (finiteControl (p.width, 1.24), 0.0, 2.0);
    modDepthSamples = scaledModDepth (finiteControl (p.modDepth, 0.0), finiteControl (p.modScale, 0.0), fs, fs);
    lfo.setRate (finiteControl (p.modRate, 0.0), fs);
}

void ChamberReverb::process (const float* inL, const float* inR, float* outL, float* outR, int n, const ChamberParams& p)
{
    if (n < 1)
        return;
    if (scratch.empty()) // not prepared
    {
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
        return;
    }
    // From here the rings may hold signal, so reset will zero them.
    ringsHoldSignal = true;
    for (int done = 0; done < n;)
    {
        // Blocks of at most maxBlock, the length the scratch rows and the input rings' repeated
        // samples are sized for.
        const auto count = std::min (n - done, maxBlock);
        processBlock (inL + done, inR + done, outL + done, outR + done, count, p);
        done += count;
    }
    // Once per call, after all of its blocks.
    flushTinyStates();
}

namespace
{
// One run of a tap: gain times the source (times a fade ramp) added into one or two rows.
void addRun (float* target, const float* src, float gain, const float* ramp, int n) noexcept
{
    // Without a ramp, the library's multiply-add; with one, each sample is also scaled by its ramp
    // value.
    if (ramp == nullptr)
        juce::FloatVectorOperations::addWithMultiply (target, src, gain, n);
    else
        for (int i = 0; i < n; ++i)
            target[i] += gain * src[i] * ramp[i];
}

void addRun (float* targetA, float* targetB, const float* src, float gainA, float gainB, const float* ramp, int n) noexcept
{
    addRun (targetA, src, gainA, ramp, n);
    addRun (targetB, src, gainB, ramp, n);
}
} // namespace

void ChamberReverb::addTap (float* target, const ZeroedBuffer<float>& ring, int delay, float gain, const float* ramp, int n) const noexcept
{
    // A tap reads a run of consecutive samples, split where the ring wraps.
    const auto first = (inputWrite - delay) & inputMask;
    // With inputMask + 1 = 1024, first = 1000 and n = 64: 24 samples from 1000 on, then 40 from 0,
    // the ramp continuing at ramp + 24.
    const auto straight = std::min (n, inputMask + 1 - first);
    addRun (target, ring.data() + first, gain, ramp, straight);
    if (straight < n)
        addRun (target + straight, ring.data(), gain, ramp == nullptr ? nullptr : ramp + straight, n - straight);
}

void ChamberReverb::addTapPair (float* targetA, float* targetB, const ZeroedBuffer<float>& ring, int delay, float gainA, float gainB,
                                const float* ramp, int n) const noexcept
{
    if (gainB == 0.0f) // the crossing component has not begun yet
    {
        addTap (targetA, ring, delay, gainA, ramp, n);
        return;
    }
    const auto first = (inputWrite - delay) & inputMask;
    const auto straight = std::min (n, inputMask + 1 - first);
    addRun (targetA, targetB, ring.data() + first, gainA, gainB, ramp, straight);
    if (straight < n)
        addRun (targetA + straight, targetB + straight, ring.data(), gainA, gainB, ramp == nullptr ? nullptr : ramp + straight, n - straight);
}

const float* ChamberReverb::tapRun (int channel, int delay) const noexcept
{
    // No split here: n ≤ maxBlock samples from any start stay inside the buffer, since
    // processBlock repeats the first maxBlock samples past the mask.
    return inputRings[(size_t) channel].data() + ((inputWrite - delay) & inputMask);
}

void ChamberReverb::gatherTaps (int n) noexcept
{
    if (earlyFading || diffuseFading)
    {
        // A block with a rebuilt set takes the slower path that adds each tap with its ramp.
        gatherTapsWhileFading (n);
        return;
    }

    // Each row sums its taps in the order of the lists: early lists from the left input before
    // the right, diffuse taps of the left input before the right.
    const auto& early = earlySets[currentEarly];
    for (int later = 0; later < 2; ++later)
        for (int toRight = 0; toRight < 2; ++toRight)
        {
            int count = 0;
            // Lists alternate by side, even lists feeding the left rows and odd lists the right,
            // and list l reads input ring l / 2.
            for (int l = toRight; l < chamber::numEnergyLists; l += 2)
            {
                // Taps before split go to the early rows, the rest to the rows that runFront
                // low-passes first.
                const auto cut = std::min (early.split[l], early.count[l]);
                const auto from = later == 0 ? 0 : cut, to = later == 0 ? cut : early.count[l];
                for (int k = from; k < to; ++k)
                    runs[(size_t) count++] = { tapRun (l / 2, early.delay[l][k]), early.gain[l][k] };
            }
            auto* target = row ((later == 0 ? earlyLeft : earlyLateLeft) + toRight);
            // The row is cleared, then every run adds into it.
            std::fill (target, target + n, 0.0f);
            addTapRuns (target, runs.data(), count, n);
        }

    // A diffuse tap feeds its group's row on both sides, so the two rows sum together and each
    // source loads once.
    const auto& diffuse = diffuseSets[currentDiffuse];
    for (int group = 0; group < numGroups; ++group)
    {
        int count = 0;
        for (int c = 0; c < 2; ++c)
            for (int k = group * ChamberDiffuseTapSet::tapsPerGroup; k < (group + 1) * ChamberDiffuseTapSet::tapsPerGroup; ++k)
            {
                auto& pair = pairRuns[(size_t) count++];
                pair.source = tapRun (c, diffuse.delay[c][k]);
                pair.gain[c] = diffuse.sameGain[c][k];
                pair.gain[1 - c] = diffuse.crossGain[c][k];
                // A crossing component that has not begun adds nothing.
                pair.rows = (1 << c) | (diffuse.crossGain[c][k] != 0.0f ? 1 << (1 - c) : 0);
            }
        auto* left = row (groupsLeft + group);
        auto* right = row (groupsRight + group);
        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
        addTapRunPairs (left, right, pairRuns.data(), count, n);
    }
}

void ChamberReverb::gatherTapsWhileFading (int n) noexcept
{
    // Zeroes every row laid out before lateInLeft, since addTap only adds.
    std::fill (scratch.begin(), scratch.begin() + (std::ptrdiff_t) lateInLeft * maxBlock, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        // The ramps cross: at n = 4, fadeIn is 0.25, 0.5, 0.75, 1 and fadeOut is 0.75, 0.5, 0.25,
        // 0, summing to 1 on each sample.
        row (fadeIn)[i] = (float) (i + 1) / (float) n;
        row (fadeOut)[i] = 1.0f - (float) (i + 1) / (float) n;
    }

    const auto addEarly = [this, n] (const ChamberEarlyTapSet& set, const float* ramp)
    {
        for (int l = 0; l < chamber::numEnergyLists; ++l)
        {
            const auto& ring = inputRings[(size_t) (l / 2)];
            const auto toRight = l % 2;
            // Each tap goes to the early row before split and to the later row from split on,
            // matching the fast path's rows.
            for (int k = 0; k < set.count[l]; ++k)
                addTap (row ((k < set.split[l] ? earlyLeft : earlyLateLeft) + toRight), ring, set.delay[l][k], set.gain[l][k], ramp, n);
        }
    };
    const auto addDiffuse = [this, n] (const ChamberDiffuseTapSet& set, const float* ramp)
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto& ring = inputRings[(size_t) c];
            const auto same = c == 0 ? groupsLeft : groupsRight, cross = c == 0 ? groupsRight : groupsLeft;
            for (int k = 0; k < ChamberDiffuseTapSet::numTaps; ++k)
            {
                const auto group = k / ChamberDiffuseTapSet::tapsPerGroup;
                addTapPair (row (same + group), row (cross + group), ring, set.delay[c][k], set.sameGain[c][k], set.crossGain[c][k], ramp, n);
            }
        }
    };

    // The current set fades in only if it was just rebuilt; otherwise it adds at full gain.
    addEarly (earlySets[currentEarly], earlyFading ? row (fadeIn) : nullptr);
    if (earlyFading)
        addEarly (earlySets[1 - currentEarly], row (fadeOut));
    addDiffuse (diffuseSets[currentDiffuse], diffuseFading ? row (fadeIn) : nullptr);
    if (diffuseFading)
        addDiffuse (diffuseSets[1 - currentDiffuse], row (fadeOut));
    // The fade lasts a single block.
    earlyFading = diffuseFading = false;
}

void ChamberReverb::processBlock (const float* inL, const float* inR, float* outL, float* outR, int n, const ChamberParams& p) noexcept
{
    blockSize = n;
    updateParameters (p);

    for (int i = 0; i < n; ++i)
    {
        const auto w = (size_t) ((inputWrite + i) & inputMask);
        inputRings[0][w] = inL[i];
        inputRings[1][w] = inR[i];
        // Positions below maxBlock are written again past inputMask, keeping current the repeated
        // samples tapRun reads.
        if (w < (size_t) maxBlock)
        {
            inputRings[0][w + (size_t) inputMask + 1] = inL[i];
            inputRings[1][w + (size_t) inputMask + 1] = inR[i];
        }
    }
    gatherTaps (n);
    inputWrite = (inputWrite + n) & inputMask;

    // The early path and the network's input depend on the input alone, so they run a block at a
    // time ahead of the network; the tail's filters run after it.
    runFront (n);
    runLateInput (n);
    runLines (n);
    runTail (n);

    const auto* front = wideRow (frontLeft);
    const auto* frontR = wideRow (frontRight);
    const auto* tail = wideRow (tailLeft);
    const auto* tailR = wideRow (tailRight);
    for (int i = 0; i < n; ++i)
    {
        // Width acts on the tail alone: width 1 gives outL = early + tailL, width 0 sends the mid
        // to both sides, and width 2 doubles the side.
        const auto mid = (tail[i] + tailR[i]) * 0.5;
        const auto side = (tail[i] - tailR[i]) * 0.5 * width;
        outL[i] = (float) (front[i] * earlyLevelGain + mid + side);
        outR[i] = (float) (frontR[i] * earlyLevelGain + mid - side);
    }
}

// Keeps the parameters, decay and size glides, and oscillators moving at the pace process would,
// without touching the rings or producing output.
void ChamberReverb::idle (int n, const ChamberParams& p)
{
    if (n < 1 || scratch.empty())
        return;

    for (int done = 0; done < n;)
    {
        const auto count = std::min (n - done, maxBlock);
        blockSize = count;
        updateParameters (p);
        earlyFading = diffuseFading = false; // a rebuilt tap set fades in over its first block, here of silence

        // The size glide and the oscillators of runLines.
        for (int i = 0; i < count; ++i)
        {
            // The same per-sample glide as runLines, snapping to the target within 1e-7.
            if (currentSize != targetSize)
            {
                currentSize += (targetSize - currentSize) * sizeCoeff;
                if (std::abs (targetSize - currentSize) < 1e-7)
                    currentSize = targetSize;
            }
            lfo.step();
        }
        done += count;
    }
}

void ChamberReverb::runFront (int n) noexcept
{
    // The later early taps through their low-pass, added to the first ones, then the allpasses.
    double* wide[2] { wideRow (frontLeft), wideRow (frontRight) };
    for (int c = 0; c < 2; ++c)
    {
        const auto* later = row (earlyLateLeft + c);
        for (int i = 0; i < n; ++i)
            wide[c][i] = (double) later[i];
    }
    BiquadSection* lateTapLowPass[2][1] { { &sections[4] }, { &sections[5] } };
    runSectionChains (lateTapLowPass[0], lateTapLowPass[1], 1, wide[0], wide[1], n, 1.0);
    for (int c = 0; c < 2; ++c)
    {
        auto* early = row (earlyLeft + c);
        // Summed back in float, then the three early allpasses run in place on the float row.
        for (int i = 0; i < n; ++i)
            early[i] += (float) wide[c][i];
        for (auto& stage : allpasses[0][c])
            stage.run (early, n, earlyAllpassCoeff);
        for (int i = 0; i < n; ++i)
            wide[c][i] = (double) early[i];
    }
    // High-pass, low-pass and peak of the early path.
    BiquadSection* chains[2][3] { { &sections[0], &sections[2], &sections[6] }, { &sections[1], &sections[3], &sections[7] } };
    runSectionChains (chains[0], chains[1], 3, wide[0], wide[1], n, 1.0);
}

void ChamberReverb::runLateInput (int n) noexcept
{
    const float* groups[2][numGroups];
    for (int j = 0; j < numGroups; ++j)
    {
        groups[0][j] = row (groupsLeft + j);
        groups[1][j] = row (groupsRight + j);
    }
    float* const targets[2] { row (lateInLeft), row (lateInRight) };
    // The group shelves take the lines' pole, so their crossover matches the lines'.
    groupShelves.a1 = absorptionA1;
    groupShelves.run (groups, targets, n);
    for (int c = 0; c < 2; ++c)
        for (auto& stage : allpasses[1][c])
            stage.run (targets[c], n, lateAllpassCoeff);
}

void ChamberReverb::runLines (int n) noexcept
{
    ChamberLineBank::Settings settings;
    // A depth of zero or below leaves the lines unmodulated.
    settings.modDepth = modDepthSamples > 0.0 ? modDepthSamples : 0.0;
    // Capping the delay at mask - 5 keeps the oldest interpolation node inside the ring: an exact
    // delay of mask - 5 gives b = mask - 7 and an oldest node mask - 3 samples back.
    settings.maxDelay = (double) (lines.ringMask() - 5);
    settings.absorptionA1 = absorptionA1;
    settings.diffuserCoeff = diffuserCoeff;

    // The size glide and the oscillators a run at a time, as the bank would see them sample by
    // sample.
    constexpr int maxRun = ChamberLineBank::maxRun;
    double lfoCos[maxRun][4], lfoSin[maxRun][4], sizes[maxRun];
    ChamberLineBank::Run run;
    run.lfoCos = lfoCos;
    run.lfoSin = lfoSin;
    run.size = sizes;
    // Blocks of maxRun; stepRun may cut each into shorter runs as runLength allows.
    for (int from = 0; from < n; from += maxRun)
    {
        const auto length = std::min (maxRun, n - from);
        for (int i = 0; i < length; ++i)
        {
            if (currentSize != targetSize)
            {
                currentSize += (targetSize - currentSize) * sizeCoeff;
                if (std::abs (targetSize - currentSize) < 1e-7)
                    currentSize = targetSize;
            }
            sizes[i] = currentSize;
            // The oscillators are copied before lfo.step, so sample i uses the phases in effect
            // before its own step.
            std::copy (lfo.c, lfo.c + 4, lfoCos[i]);
            std::copy (lfo.s, lfo.s + 4, lfoSin[i]);
            lfo.step();
        }
        run.lateIn[0] = row (lateInLeft) + from;
        run.lateIn[1] = row (lateInRight) + from;
        run.late[0] = row (lateLeft) + from;
        run.late[1] = row (lateRight) + from;
        lines.stepRun (settings, run, length);
    }
}

void ChamberReverb::runTail (int n) noexcept
{
    double* wide[2] { wideRow (tailLeft), wideRow (tailRight) };
    for (int c = 0; c < 2; ++c)
    {
        const auto* late = row (lateLeft + c);
        // lateOutGain is applied in float before the widening.
        for (int i = 0; i < n; ++i)
            wide[c][i] = (double) (late[i] * lateOutGain);
    }
    // High-pass, damping low-pass, peak and high shelf of the tail.
    BiquadSection* chains[2][4] { { &sections[8], &sections[10], &sections[12], &sections[14] },
                                  { &sections[9], &sections[11], &sections[13], &sections[15] } };
    runSectionChains (chains[0], chains[1], 4, wide[0], wide[1], n, 1.0);
}

void ChamberReverb::flushTinyStates() noexcept
{
    // Double states decay far below what a float output can show and would hold it just above
    // zero for a long while; there they are cleared.
    constexpr double tiny = 1e-30;
    const auto flush = [] (double& v) { if (std::abs (v) < tiny) v = 0.0; };
    for (auto& s : sections)
    {
        flush (s.s1);
        flush (s.s2);
    }
    lines.flushTinyStates();
    groupShelves.flushTinyStates();
}
} // namespace twdsp
