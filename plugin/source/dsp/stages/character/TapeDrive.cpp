/*
 * Runs the tape drive on a stereo pair. Each sample is scaled by a pre-gain, shaped by a tanh
 * whose negative half is driven harder and scaled back, given a small even-order bell term and
 * divided back by the pre-gain. It then passes through a one-pole tone low-pass, a 30 Hz DC
 * blocker and a makeup gain. setDrive stores the block's start and end drive, and
 * computeCoefficients turns a drive into pre-gain, makeup and tone coefficient; when the two ends
 * differ, the coefficients are recomputed every 32 samples, so the drive moves in steps. prepare
 * must run first, since it sets the sample rate and DC coefficient that the other methods use, and
 * process and processScalar share the same per-channel memories.
 */
#include "dsp/stages/character/TapeDrive.h"

#include "dsp/common/FastTanh.h"
#include "dsp/common/Lanes.h"
#include "dsp/stages/character/PortableExp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
    // Makeup gains at 21 evenly spaced drives, 0, 0.05, ..., 1, read by makeupFor with linear
    // interpolation.
    constexpr std::array<double, 21> tapeMakeupTable { 1.0257, 1.0268, 1.0292, 1.0351, 1.0447, 1.058, 1.0777,
                                                       1.1041, 1.1389, 1.1844, 1.2417, 1.3107, 1.3948, 1.4928,
                                                       1.6051, 1.7318, 1.8728, 2.0277, 2.1979, 2.3796, 2.5734 };

    // Samples per run between coefficient updates while the drive moves, so a ramp becomes a
    // staircase of 32-sample steps.
    constexpr int runLength = 32;

    double clampDrive (double d) noexcept
    {
        // NaN maps to zero drive, so no NaN reaches the table index or the pow in
        // computeCoefficients.
        return std::isnan (d) ? 0.0 : std::clamp (d, 0.0, 1.0);
    }
} // namespace

double TapeDrive::makeupFor (double drive) noexcept
{
    const auto p = 20.0 * clampDrive (drive);
    // p is the drive in table steps, 0..20; capping i at 19 keeps i + 1 inside the table, so drive
    // 1 (p = 20) gives table[19] + (table[20] - table[19]) * 1, the last entry. Drive 0.37 gives p
    // = 7.4, i = 7 and 1.1041 + 0.0348 * 0.4 ≈ 1.1180.
    const auto i = std::min ((int) p, 19);
    return tapeMakeupTable[(size_t) i] + (tapeMakeupTable[(size_t) i + 1] - tapeMakeupTable[(size_t) i]) * (p - i);
}

void TapeDrive::prepare (double rate) noexcept
{
    sampleRate = rate;
    // Pole of the 30 Hz DC blocker; reset follows so the memories start at zero for the new rate.
    dcCoeff = std::exp (-2.0 * std::numbers::pi * 30.0 / rate);
    reset();
}

void TapeDrive::reset() noexcept
{
    for (auto& c : channels)
        c = {};
    // Unity pre-gain and makeup with a tone coefficient of 0, under which the tone filter passes
    // the shaper output straight through; setDrive replaces them.
    preGain = invPreGain = makeup = 1.0;
    toneCoeff = 0.0;
    driveStart = driveEnd = 0.0;
}

void TapeDrive::idle() noexcept
{
    // Only the filter memories are cleared; the coefficients and the drive ramp stay as they are.
    for (auto& c : channels)
        c = {};
}

void TapeDrive::setDrive (float start, float end) noexcept
{
    driveStart = std::clamp ((double) start, 0.0, 1.0);
    driveEnd = std::clamp ((double) end, 0.0, 1.0);
    computeCoefficients (driveStart);
}

void TapeDrive::computeCoefficients (double drive) noexcept
{
    const auto d = clampDrive (drive);
    // Drive 0..1 maps the pre-gain from 1 to 12 quadratically (drive 0.5 gives 3.75) and the tone
    // corner from 20 kHz down to 6 kHz through 0.3^d; the later division by preGain keeps small
    // signals near their own level.
    preGain = 1.0 + 11.0 * d * d;
    invPreGain = 1.0 / preGain;
    makeup = makeupFor (d);
    toneCoeff = std::exp (-(std::pow (0.3, d) * 20000.0 * 2.0 * std::numbers::pi) / sampleRate);
}

void TapeDrive::process (double* left, double* right, int numSamples) noexcept
{
    using namespace lanes;

    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    // With equal ends no run recomputes anything, and the coefficients setDrive computed are used
    // throughout.
    const bool moving = driveStart != driveEnd;
    Double2 tone { channels[0].tone, channels[1].tone };
    Double2 dcPrevIn { channels[0].dcPrevIn, channels[1].dcPrevIn };
    Double2 dcOut { channels[0].dcOut, channels[1].dcOut };

    for (int runStart = 0; runStart < numSamples; runStart += runLength)
    {
        if (moving)
        {
            // Each run uses the drive at its first sample's fraction of the block, so driveEnd
            // itself is not reached within this block; a block of one sample uses driveStart.
            const auto fraction = numSamples < 2 ? 0.0 : (double) runStart / numSamples;
            computeCoefficients (driveStart + (driveEnd - driveStart) * fraction);
        }

        const auto k = preGain;
        // Bias strength grows with the pre-gain, from 0 at no drive to 0.08 at full drive.
        const auto bias = (k - 1.0) * 0.08 / 11.0;
        const auto m = toneCoeff;
        const auto runEnd = std::min (numSamples, runStart + runLength);

        for (int i = runStart; i < runEnd; ++i)
        {
            // Negative inputs are driven 1.15 times harder and divided by 1.15 afterwards, so the
            // halves saturate differently; the bell term is 0 at u = 0 and tends to -bias for
            // large |u|, an even-order offset. select chooses per lane, so both lanes take one
            // branch-free path.
            const auto u = k * Double2 { left[i], right[i] };
            const auto positive = u >= 0.0;
            const auto t = fastTanh (select (positive, u, 1.15 * u));
            const auto bell = -u * u / 2.0;
            auto s = select (positive, t, t / 1.15);
            s = (s + bias * (expOfNonPositive (bell) - 1.0)) * invPreGain;

            // One-pole low-pass: a larger m keeps more of the previous output, so a higher drive
            // darkens more.
            const auto y = m * tone + (1.0 - m) * s;
            tone = y;

            // First-order DC blocker: the difference of successive inputs plus the decaying
            // previous output.
            dcOut = dcCoeff * dcOut + (y - dcPrevIn);
            dcPrevIn = y;

            const auto out = dcOut * makeup;
            left[i] = out[0];
            right[i] = out[1];
        }
    }

    // The lane values go back into the shared memories, so process, processScalar and idle
    // continue one state.
    for (int ch = 0; ch < 2; ++ch)
        channels[ch] = { tone[ch], dcPrevIn[ch], dcOut[ch] };
}

void TapeDrive::processScalar (double* left, double* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    const bool moving = driveStart != driveEnd;
    double* io[] = { left, right };

    for (int runStart = 0; runStart < numSamples; runStart += runLength)
    {
        if (moving)
        {
            const auto fraction = numSamples < 2 ? 0.0 : (double) runStart / numSamples;
            computeCoefficients (driveStart + (driveEnd - driveStart) * fraction);
        }

        const auto k = preGain;
        const auto bias = (k - 1.0) * 0.08 / 11.0;
        const auto m = toneCoeff;
        const auto runEnd = std::min (numSamples, runStart + runLength);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& st = channels[ch];
            auto* x = io[ch];

            for (int i = runStart; i < runEnd; ++i)
            {
                const auto u = k * x[i];
                // Each channel computes what process computes in its lane, with the same asymmetry
                // and bell term in the same order.
                auto s = u >= 0.0 ? fastTanh (u) : fastTanh (1.15 * u) / 1.15;
                s = (s + bias * (expOfNonPositive (-u * u / 2.0) - 1.0)) * invPreGain;

                const auto y = m * st.tone + (1.0 - m) * s;
                st.tone = y;

                st.dcOut = dcCoeff * st.dcOut + (y - st.dcPrevIn);
                st.dcPrevIn = y;

                x[i] = st.dcOut * makeup;
            }
        }
    }
}
} // namespace twdsp
