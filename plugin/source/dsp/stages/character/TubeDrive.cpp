/*
 * Runs the tube drive on a stereo pair: a smoothed input gain, then 4x oversampling through a JUCE
 * half-band IIR oversampler. At the high rate a shaper blends two neighbouring TubeCurves, an
 * optional sag pulls loud positive peaks down, and a 29 Hz high-pass and a 16 kHz low-pass follow.
 * After downsampling, a smoothed output gain from the makeup table is applied. prepare must come
 * before process, which does nothing until the oversampler exists; setDrive moves the curve
 * position over 20 ms at the high rate, and reset makes the next block snap it and prime the
 * high-pass. Each input gain sample is kept in gainBuffer so the output stage divides out exactly
 * that gain.
 */
#include "dsp/stages/character/TubeDrive.h"

#include "dsp/common/BranchFreeSelect.h"
#include "dsp/stages/character/TubeCurves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
    // Rows: input gain -12..24 dB in steps of 3; columns: normalised drive 0..1 in twelfths.
    constexpr double tubeMakeupTable[13][13] = {
        { -2.807, -2.776, -2.681, -2.541, -2.408, -2.318, -2.328, -2.65, -3.568, -1.464, 0.181, 1.397, 2.252 },
        { -2.807, -2.775, -2.681, -2.544, -2.417, -2.361, -2.528, -3.202, -4.568, -2.898, -1.66, -0.787, -0.207 },
        { -2.806, -2.775, -2.683, -2.551, -2.447, -2.506, -2.995, -4.136, -5.978, -4.718, -3.827, -3.232, -2.873 },
        { -2.806, -2.777, -2.689, -2.573, -2.551, -2.89, -3.841, -5.49, -7.777, -6.867, -6.259, -5.888, -5.7 },
        { -2.807, -2.781, -2.705, -2.648, -2.86, -3.642, -5.114, -7.245, -9.909, -9.285, -8.903, -8.707, -8.648 },
        { -2.811, -2.794, -2.759, -2.891, -3.518, -4.824, -6.802, -9.345, -12.313, -11.919, -11.713, -11.648,
          -11.673 },
        { -2.821, -2.834, -2.947, -3.458, -4.603, -6.433, -8.853, -11.728, -14.935, -14.721, -14.649, -14.67,
          -14.732 },
        { -2.881, -2.99, -3.429, -4.445, -6.128, -8.425, -11.204, -14.34, -17.728, -17.65, -17.668, -17.728,
          -17.791 },
        { -3.236, -3.497, -4.344, -5.881, -8.054, -10.735, -13.798, -17.134, -20.651, -20.665, -20.724, -20.788,
          -20.838 },
        { -4.172, -4.568, -5.753, -7.734, -10.313, -13.291, -16.576, -20.058, -23.663, -23.721, -23.785, -23.836,
          -23.869 },
        { -5.698, -6.189, -7.614, -9.937, -12.828, -16.023, -19.473, -23.056, -26.717, -26.782, -26.833, -26.867,
          -26.888 },
        { -7.692, -8.247, -9.839, -12.409, -15.521, -18.868, -22.434, -26.083, -29.778, -29.831, -29.866, -29.887,
          -29.899 },
        { -10.029, -10.628, -12.334, -15.073, -18.334, -21.78, -25.422, -29.112, -32.828, -32.864, -32.886, -32.898,
          -32.905 },
    };

    // Clamp limit for the shaper's input, at the edge of the tables' -0.95..0.95 range.
    constexpr double inputLimit = 0.949999988079071;
    // Scales the shifted input so t runs from 0 at -inputLimit to about 256 at +inputLimit, across
    // the table's 256 intervals.
    constexpr double pointsPerUnit = 134.73684379598774;

    // Two 2x stages, so the shaper runs at four times the host rate.
    constexpr int oversamplingStages = 2;
    constexpr int rateFactor = 1 << oversamplingStages;

    double onePoleTpt (double cutoff, double rate) noexcept
    {
        // One-pole gain g / (1 + g) with g prewarped by tan; the filters below use it in a
        // trapezoidal integrator.
        const auto g = std::tan (std::numbers::pi * cutoff / rate);
        return g / (1.0 + g);
    }

    /** Curve index and fraction between it and the next for a curve position -100..100. */
    struct CurvePlace
    {
        int curve;
        double frac;
    };

    CurvePlace curvePlace (double position) noexcept
    {
        const auto q = std::isnan (position) ? 0.0 : position;
        // Positions -100..100 map to p = 0..8 across the nine curves; capping the index at 7 keeps
        // curve + 1 inside, so 100 gives curve 7 with frac 1. Position 10 gives p = 4.4, curve 4,
        // frac 0.4.
        const auto p = (std::clamp (q, -100.0, 100.0) + 100.0) / 25.0;
        const auto o = std::min ((int) std::floor (p), 7);
        return { o, p - o };
    }
} // namespace

double TubeDrive::SmoothedGain::next (double target, double coeff) noexcept
{
    // The first call after reset jumps straight to the target, so a fresh start does not fade in.
    if (! started)
    {
        value = target;
        started = true;
        return value;
    }

    const auto before = value;
    value += (target - value) * coeff;
    // Snaps when a step no longer changes the value or the gap falls below 1e-7, so the exact
    // target is reached rather than only approached.
    if (value == before || std::abs (target - value) < 1e-7)
        value = target;
    return value;
}

TubeDrive::TubeDrive() = default;
TubeDrive::~TubeDrive() = default;

double TubeDrive::shape (double x, int curve, double frac) noexcept
{
    const auto v = std::isnan (x) ? 0.0 : std::clamp (x, -inputLimit, inputLimit);
    const auto t = (v + inputLimit) * pointsPerUnit;
    // Capping i at 255 keeps i + 1 within the curve's 257 points at the top of the range.
    const auto i = std::min ((int) t, 255);
    const auto f = t - i;

    auto along = [i, f] (int c) {
        const auto a = (double) TubeCurves::point (c, i);
        const auto b = (double) TubeCurves::point (c, i + 1);
        return a + (b - a) * f;
    };

    const auto a = along (curve);
    // frac blends the curve with the next one; at the last curve both reads are the same curve.
    const auto b = along (std::min (curve + 1, TubeCurves::numCurves - 1));
    return a + (b - a) * frac;
}

double TubeDrive::makeupTableLevel (double inputGain, double norm) noexcept
{
    // Bilinear lookup: rows every 3 dB of input gain, columns every twelfth of the normalised
    // drive, each index capped at 11 so its upper neighbour exists. An input of 0 dB at norm 0.75
    // gives row 4, column 9 and -9.285 dB.
    const auto g = std::clamp (inputGain, -12.0, 24.0);
    const auto rowPos = (g + 12.0) / 3.0;
    const auto row = std::min ((int) std::floor (rowPos), 11);
    const auto colPos = std::clamp (norm, 0.0, 1.0) * 12.0;
    const auto col = std::min ((int) std::floor (colPos), 11);
    const auto rf = rowPos - row, cf = colPos - col;

    auto alongRow = [col, cf] (int r) {
        return tubeMakeupTable[r][col] + (tubeMakeupTable[r][col + 1] - tubeMakeupTable[r][col]) * cf;
    };

    const auto first = alongRow (row);
    // rf is 0 exactly on a row, where the second row is not read.
    return rf > 0.0 ? first + (alongRow (row + 1) - first) * rf : first;
}

void TubeDrive::prepare (double rate, int maxBlockSize)
{
    sampleRate = rate;
    // At least 64 samples; process ignores longer blocks, and the oversampler and gainBuffer are
    // sized to this.
    maxBlock = std::max (maxBlockSize, 64);

    // Two channels, two stages, half-band polyphase IIR; the two false arguments are JUCE's
    // isMaxQuality and useIntegerLatency flags.
    oversampler = std::make_unique<juce::dsp::Oversampling<double>> (
        2, (size_t) oversamplingStages, juce::dsp::Oversampling<double>::filterHalfBandPolyphaseIIR, false, false);
    oversampler->initProcessing ((size_t) maxBlock);

    const auto fs4 = rateFactor * rate;
    // The curve and sag smoothers step once per oversampled sample, so 0.02 * fs4 steps last 20
    // ms; at 48 kHz that is 3840 steps.
    const auto steps = (int) std::floor (0.02 * fs4);
    curvePos.reset (steps);
    sagAmount.reset (steps);
    curvePos.setCurrentAndTargetValue (curveTarget);

    // Sag envelope coefficients at the high rate: 0.5 ms attack, 150 ms release.
    sagAttack = 1.0 - std::exp (-1.0 / (fs4 * 0.0005));
    sagRelease = 1.0 - std::exp (-1.0 / (fs4 * 0.15));
    // Corners are capped at 0.45 of the high rate so tan stays well away from its pole.
    hpCoeff = onePoleTpt (std::min (29.0, 0.45 * fs4), fs4);
    lpCoeff = onePoleTpt (std::min (16000.0, 0.45 * fs4), fs4);
    // Gain smoothing runs at the host rate with a 20 ms time constant; the max guards very low
    // rates.
    gainCoeff = 1.0 - std::exp (-1.0 / std::max (rate * 0.02, 1.0));

    // Filled with unity; each process writes its first numSamples entries before reading them.
    gainBuffer.assign ((size_t) maxBlock, 1.0);
    reset();
}

void TubeDrive::reset() noexcept
{
    if (oversampler != nullptr)
        oversampler->reset();

    for (auto& c : channels)
        c = {};

    // Smoothers jump to their targets, started false makes both gains snap on their next call, and
    // snapPending makes the next shapeOversampled snap the curve and prime the high-pass.
    curvePos.setCurrentAndTargetValue (curvePos.getTargetValue());
    sagAmount.setCurrentAndTargetValue (sagAmount.getTargetValue());
    inGain.started = outGain.started = false;
    snapPending = true;
}

void TubeDrive::setDrive (float drive) noexcept
{
    // Drive 0..1 becomes norm 0..0.75 and curve position -100..125; above 100 curvePlace stays on
    // its last blend and shapeOversampled turns the excess into pre-gain.
    driveNorm = 0.75 * std::clamp ((double) drive, 0.0, 1.0);
    curveTarget = 300.0 * driveNorm - 100.0;
    curvePos.setTargetValue (curveTarget);
}

double TubeDrive::getLatencySamples() const noexcept
{
    if (oversampler == nullptr)
        return 0.0;
    // Oversampler latency plus the 16 kHz low-pass's time constant, 1 / (2π · 16000) seconds, in
    // host samples.
    return (double) oversampler->getLatencyInSamples() + sampleRate / (2.0 * std::numbers::pi * 16000.0);
}

void TubeDrive::process (double* left, double* right, int numSamples) noexcept
{
    // Blocks outside 1..maxBlock are left untouched.
    if (oversampler == nullptr || numSamples < 1 || numSamples > maxBlock)
        return;

    const auto inputGain = std::pow (10.0, inputGainDb / 20.0);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto g = inGain.next (inputGain, gainCoeff);
        gainBuffer[(size_t) i] = g;
        left[i] *= g;
        right[i] *= g;
    }

    double* io[] = { left, right };
    juce::dsp::AudioBlock<double> block (io, 2, (size_t) numSamples);
    // processSamplesDown writes into block, which wraps left and right, so the result lands in
    // place.
    auto up = oversampler->processSamplesUp (block);
    shapeOversampled (up);
    oversampler->processSamplesDown (block);

    const auto g = std::clamp (inputGainDb, -12.0, 24.0);
    const auto level = makeupTableLevel (inputGainDb, driveNorm);
    // The target is g plus -(level + g) clamped to ±24 dB, which equals -level when unclamped. An
    // input of 24 dB at drive 1 (norm 0.75) reads -32.864; -(level + g) = 8.864, so the target is
    // 32.864 dB.
    const auto target = std::pow (10.0, (g + std::clamp (-(level + g), -24.0, 24.0)) / 20.0);

    for (int i = 0; i < numSamples; ++i)
    {
        // Dividing by the stored input gain undoes it sample for sample, leaving target alone to
        // scale the shaped signal.
        const auto gain = outGain.next (target, gainCoeff) / gainBuffer[(size_t) i];
        for (auto* x : io)
        {
            // Output bounded to ±64, and any non-finite value replaced by 0.
            const auto y = std::clamp (x[i] * gain, -64.0, 64.0);
            x[i] = std::isfinite (y) ? y : 0.0;
        }
    }
}

void TubeDrive::primeHighPass() noexcept
{
    // Each high-pass memory is set to the shaper's output at zero input, so the high-pass starts
    // settled on that offset rather than stepping from zero.
    const auto place = curvePlace (curvePos.getCurrentValue());
    for (auto& c : channels)
        c.hp = shape (0.0, place.curve, place.frac);
}

void TubeDrive::shapeOversampled (juce::dsp::AudioBlock<double>& block) noexcept
{
    const auto n = (int) block.getNumSamples();

    if (snapPending)
    {
        // The snap comes before the loop, so the whole block uses the target curve, and
        // primeHighPass reads the snapped position.
        curvePos.setCurrentAndTargetValue (curvePos.getTargetValue());
        snapPending = false;
        primeHighPass();
    }

    // Sag runs while its smoother is above zero or heading there; otherwise its smoother is
    // skipped in step, and the envelopes are zeroed once when it stops.
    const bool sagRuns = sagAmount.getCurrentValue() > 1e-6 || sagAmount.getTargetValue() > 1e-6;
    if (! sagRuns)
    {
        sagAmount.skip (n);
        if (sagActive)
            for (auto& c : channels)
                c.sagEnv = 0.0;
    }
    sagActive = sagRuns;

    double* io[] = { block.getChannelPointer (0), block.getChannelPointer (1) };
    // lastQ 0, the place for position 0 and preGain 1 are what q = 0 gives, so the first sample
    // recomputes only when q differs.
    double lastQ = 0.0, preGain = 1.0;
    auto place = curvePlace (lastQ);

    for (int i = 0; i < n; ++i)
    {
        const auto q = curvePos.getNextValue();
        const auto sag = sagRuns ? sagAmount.getNextValue() : 0.0;

        if (q != lastQ)
        {
            place = curvePlace (q);
            // Past the last curve the drive keeps rising as gain, up to 3.175 dB.
            preGain = q > 100.0 ? std::pow (10.0, (q - 100.0) * 0.127 / 20.0) : 1.0;
            lastQ = q;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& st = channels[ch];
            auto x = preGain * io[ch][i];

            if (sagRuns)
            {
                // Only the driven input above 0.6 feeds the envelope, which attacks fast, releases
                // slowly and is capped at 1.2; the pull is capped at 1.5 times sag. With the
                // envelope near 0.1 and sag 1, x drops by about 0.2.
                const auto v = std::max (x - 0.6, 0.0);
                st.sagEnv += (v - st.sagEnv) * branchFreeSelect (v > st.sagEnv, sagAttack, sagRelease);
                st.sagEnv = std::min (st.sagEnv, 1.2);
                x -= std::min (2.0 * st.sagEnv, 1.5) * sag;
            }

            const auto y = shape (std::isnan (x) ? 0.0 : x, place.curve, place.frac);

            // Trapezoidal one-pole low-pass at 29 Hz; subtracting its output from y leaves the
            // high-pass h, which removes the curve's DC offset.
            const auto hv = (y - st.hp) * hpCoeff;
            const auto low = hv + st.hp;
            st.hp = low + hv;
            const auto h = y - low;

            // The same structure at 16 kHz, this time keeping the low-pass output.
            const auto lv = (h - st.lp) * lpCoeff;
            auto out = lv + st.lp;
            st.lp = out + lv;

            out = std::clamp (out, -64.0, 64.0);
            io[ch][i] = std::isfinite (out) ? out : 0.0;
        }
    }
}
} // namespace twdsp
