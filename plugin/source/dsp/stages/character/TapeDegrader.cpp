/*
 * Degrades one channel in up to three optional steps per sample. First a tone-loss low-pass. Then
 * a saturator whose bias wanders with filtered noise and whose input is partly coloured by a
 * low-pass. Then a wear section whose level and high-frequency loss follow how hard the signal has
 * been. seed draws each unit's fixed offsets from its noise, prepare sets the rate-dependent
 * coefficients, and the controls are read at each call, with the loss and colour coefficients
 * cached against the control value they came from. processPair runs two units with equal controls
 * in SIMD lanes, using an AVX build of the loop when the CPU has it. idle and idlePair move the
 * noise, wander and wear on as silence would, without output.
 */
#include "dsp/stages/character/TapeDegrader.h"

#include "dsp/common/CpuFeatures.h"
#include "dsp/common/FastTanh.h"
#include "dsp/common/Lanes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
    constexpr double twoPi = 2.0 * std::numbers::pi;

    /** The saturator's curve: the positive half runs into a straight line past the knee, the
        negative half saturates earlier. */
    [[gnu::always_inline]] inline double shape (double v, double knee) noexcept
    {
        if (v < 0.0)
            return fastTanh (1.2 * v) / 1.2;
        // Above the knee the curve goes on as a line of slope 0.05 from tanh(knee); with knee 2.5,
        // an input of 3 gives about 0.9866 + 0.025 = 1.0116.
        return v <= knee ? fastTanh (v) : fastTanh (knee) + (v - knee) * 0.05;
    }

    /** shape lane by lane, for Double2 or Double4; tanhKnee is fastTanh (knee). */
    template <typename Lanes>
    [[gnu::always_inline]] inline Lanes shape (Lanes v, double knee, double tanhKnee) noexcept
    {
        // One tanh per lane, of the argument the scalar branch would use. Above the knee that tanh
        // goes unused.
        const auto negative = v < 0.0;
        const auto t = lanes::fastTanh (lanes::select (negative, 1.2 * v, v));
        return lanes::select (negative, t / 1.2, lanes::select (v <= knee, t, tanhKnee + (v - knee) * 0.05));
    }
} // namespace

void TapeDegrader::seed (std::uint32_t seedValue) noexcept
{
    noise.state = seedValue;
    // Offsets come from the 1st, 2nd, 3rd and 7th draws; the generator is left seven draws on.
    const auto u1 = noise.uniform();
    const auto u2 = noise.uniform();
    const auto u3 = noise.uniform();
    noise.next();
    noise.next();
    noise.next();
    const auto u7 = noise.uniform();

    // For a draw in 0 to 1: drive offset within ±0.05, bias offset within ±0.1, tone scale 0.85 to
    // 1.15, colour 6500 to 9500 Hz.
    driveOffset = (u1 - 0.5) * 0.1;
    biasOffset = (u2 - 0.5) * 0.2;
    toneScale = 1.0 + (u3 - 0.5) * 0.3;
    colourHz = 8000.0 + (u7 - 0.5) * 3000.0;
    // Forces both cached coefficients to be rebuilt with the new offsets.
    lossCoeffFor = colourCoeffFor = -1.0;
}

void TapeDegrader::prepare (double rate) noexcept
{
    sampleRate = rate;
    // Per-sample coefficients for time constants of 0.1 s (falling) and 0.5 s (rising).
    wearFall = std::exp (-1.0 / (0.1 * rate));
    wearRise = std::exp (-1.0 / (0.5 * rate));
    wearLpCoeff = std::exp (-twoPi * 800.0 / rate);
    lossCoeffFor = colourCoeffFor = -1.0;
    reset();
}

void TapeDegrader::reset() noexcept
{
    lossState = env = wander1 = wander2 = colourState = prevDriven = 0.0;
    // A wear level of 1 leaves the signal unchanged.
    wearLevel = 1.0;
    wearLpState = wearAccum = wearHfState = wearHfCoeff = 0.0;
    // The first advanceWear decrements this to -1 and so computes wearHfCoeff at once.
    wearCountdown = 0;
}

[[gnu::always_inline]] inline double TapeDegrader::advanceBias (double level) noexcept
{
    const auto d = wanderDepth;
    // Follows the level quickly upward (0.005 per sample) and slowly downward (0.0005). Idle must
    // call this once per sample to draw the same noise.
    env += (level - env) * (level > env ? 0.005 : 0.0005);

    const auto u = noise.uniform();
    // Noise leaks into wander1, louder as env rises, scaled by depth; wander2 integrates wander1
    // with a slight leak, and the bias is 0.2 × (d·biasOffset + wander2).
    wander1 = (d * 0.0004 * (0.7 * env + 0.3) * (u - 0.5) + wander1) * 0.999;
    wander2 = (wander1 + wander2) * 0.9997;
    return (d * biasOffset + wander2) * 0.2;
}

[[gnu::always_inline]] inline void TapeDegrader::advanceWear (double c, double v) noexcept
{
    const auto threshold = 0.3 - 0.2 * v;

    // With wear 0.35 (v = 0.1225) the threshold is 0.2755; a level of 0.8 gives a target of 1 −
    // 0.5245·0.1225·1.5 ≈ 0.904. The target never goes below 0.4.
    auto target = c > threshold ? 1.0 - (c - threshold) * v * 1.5 : 1.0;
    target = std::max (target, 0.4);

    const auto a = wearLevel > target ? wearFall : wearRise;
    wearLevel = (1.0 - a) * target + a * wearLevel;
    // Grows with c²·v, leaks 2e-5 per sample, and is held within 0 to 0.8.
    wearAccum = std::clamp ((c * c * v * 8e-5 + wearAccum) * (1.0 - 2e-5), 0.0, 0.8);

    // The exp is rebuilt every 32 samples rather than on each sample.
    if (--wearCountdown <= 0)
    {
        wearHfCoeff = wearHfCoeffFor (wearAccum);
        wearCountdown = 32;
    }
}

double TapeDegrader::wearHfCoeffFor (double accumulated) const noexcept
{
    // Accumulated wear of 0.8 moves the cutoff from 18000 Hz down to 10000 Hz.
    return std::exp (-twoPi * std::max (4000.0, 18000.0 - 10000.0 * accumulated) / sampleRate);
}

void TapeDegrader::updateCoefficients (bool loss, bool saturator) noexcept
{
    if (loss && toneLoss != lossCoeffFor)
    {
        lossCoeffFor = toneLoss;
        const auto t2 = toneLoss * toneLoss;
        // Cutoff 20000·toneScale·(1 − 0.92·toneLoss⁴), floored at 1500 Hz; toneLoss 0.45 with
        // scale 1 gives about 19245 Hz.
        lossCoeff = std::exp (-twoPi * std::max (1500.0, (1.0 - 0.92 * t2 * t2) * 20000.0 * toneScale) / sampleRate);
    }
    if (saturator && satDrive != colourCoeffFor)
    {
        colourCoeffFor = satDrive;
        // The colour cutoff falls with drive: b = 0.25 turns 8000 Hz into 8000/1.1875 ≈ 6737 Hz.
        colourCoeff = std::exp (-twoPi * colourHz / (3.0 * satDrive * satDrive + 1.0) / sampleRate);
    }
}

void TapeDegrader::process (double* x, int numSamples) noexcept
{
    if (x == nullptr || numSamples <= 0)
        return;
    if (! isActive())
        return;

    const bool loss = toneLoss > 1e-6;
    // Wander alone also turns the saturator on, which keeps the bias and noise moving. With
    // satDrive 0 the mix is 0, so the sample passes through.
    const bool saturator = satDrive > 1e-6 || wanderDepth > 1e-6;
    const bool wearing = wear > 1e-6;
    updateCoefficients (loss, saturator);

    for (int i = 0; i < numSamples; ++i)
    {
        auto v = x[i];

        if (loss)
        {
            v = v * (1.0 - lossCoeff) + lossCoeff * lossState;
            lossState = v;
        }
        if (saturator)
            v = saturate (v);
        if (wearing)
            v = applyWear (v);

        x[i] = v;
    }
}

void TapeDegrader::idle (int numSamples) noexcept
{
    if (numSamples <= 0 || ! isActive())
        return;

    // Silence through died-away filters leaves these memories at zero.
    lossState = colourState = wearLpState = wearHfState = 0.0;
    const bool saturator = satDrive > 1e-6 || wanderDepth > 1e-6;
    const bool wearing = wear > 1e-6;
    const auto v = wear * wear;

    // Long silent, the envelope is far below anything it could change; at zero it stays there.
    if (env < 1e-30)
        env = 0.0;

    auto bias = 0.0;
    // The two loops share no state, so running them one after the other leaves what interleaved
    // samples would.
    if (saturator)
        for (int i = 0; i < numSamples; ++i)
            bias = advanceBias (0.0);
    if (wearing)
        for (int i = 0; i < numSamples; ++i)
            advanceWear (0.0, v);

    if (saturator)
    {
        const auto b = satDrive;
        // On silence x and colourState are 0, so saturate's driven value is bias × r; it is stored
        // here as the next half step's previous value.
        prevDriven = bias * ((driveOffset + 1.0) * (9.0 * b * b + 1.0));
    }
}

double TapeDegrader::saturate (double x) noexcept
{
    const auto b = satDrive;
    const auto bias = advanceBias (std::abs (x));

    colourState = (1.0 - colourCoeff) * x + colourCoeff * colourState;
    // Gain r = (1 + driveOffset)(9b² + 1); b = 0.25 gives about 1.5625.
    const auto r = (driveOffset + 1.0) * (9.0 * b * b + 1.0);
    const auto w = 0.6 * b * b;
    // A share of w = 0.6b² comes from the colour low-pass, and the bias is added before the gain.
    const auto y = ((1.0 - w) * x + w * colourState + bias) * r;

    const auto knee = 3.0 - 2.0 * b;
    // Averages the curve at this driven value and at the half step from the previous one. The
    // bias's own curve is subtracted, so a static bias alone gives 0.
    auto s = (shape (y, knee) + shape ((y + prevDriven) / 2.0, knee)) / 2.0 - shape (bias * r, knee);
    prevDriven = y;

    const auto z = env * r;
    const auto tz = fastTanh (z);
    // f = z/tanh(z) makes up the level the curve took at the envelope's level. f tends to 1 as z
    // goes to 0, and the guard avoids dividing by a tiny tanh.
    const auto f = tz > 0.01 ? z / tz : 1.0;
    // The make-up is capped at 0.8 r and then divided back by r.
    s = s * std::min (0.8 * r, f) / r;

    // b = 0.25 mixes in 75% of the saturated signal; from b = 1/3 upward the dry share is gone.
    const auto mix = std::min (3.0 * b, 1.0);
    return (1.0 - mix) * x + mix * s;
}

double TapeDegrader::applyWear (double x) noexcept
{
    const auto v = wear * wear;
    advanceWear (std::abs (x), v);

    wearLpState = (1.0 - wearLpCoeff) * x + wearLpCoeff * wearLpState;
    // Scales the part below 800 Hz by wearLevel and divides by a make-up of at least 0.5. A level
    // of 0.904 gives lows × 0.904, then all ÷ 0.952.
    x = (x - wearLpState + wearLevel * wearLpState) / std::max (0.5 * wearLevel + 0.5, 0.5);

    wearHfState = (1.0 - wearHfCoeff) * x + wearHfCoeff * wearHfState;
    // Blends toward the wear low-pass by accumulated wear × v × 0.7.
    const auto o = wearAccum * v * 0.7;
    return (1.0 - o) * x + o * wearHfState;
}
} // namespace twdsp

namespace twdsp
{
bool TapeDegrader::runsInStepWith (const TapeDegrader& other) const noexcept
{
    // The countdown is compared as well, because the paired run keeps one countdown for both
    // lanes.
    return satDrive == other.satDrive && wanderDepth == other.wanderDepth && toneLoss == other.toneLoss
           && wear == other.wear && sampleRate == other.sampleRate && wearCountdown == other.wearCountdown;
}

void TapeDegrader::processPair (TapeDegrader& left, TapeDegrader& right, double* l, double* r, int numSamples) noexcept
{
    // Runs the AVX loop when the CPU reports AVX at run time.
    processPairOn (cpu::hasAvx, left, right, l, r, numSamples);
}

void TapeDegrader::processPairOn (bool avx, TapeDegrader& left, TapeDegrader& right, double* l, double* r, int numSamples) noexcept
{
    if (l == nullptr || r == nullptr || numSamples <= 0 || ! left.runsInStepWith (right))
    {
        left.process (l, numSamples);
        right.process (r, numSamples);
        return;
    }
    // Inactive units leave the samples untouched, as process does.
    if (! left.isActive())
        return;

    if (avx)
        runPairAvx (left, right, l, r, numSamples);
    else
        runPair<false> (left, right, l, r, numSamples);
}

template <bool avx>
[[gnu::always_inline]] inline void TapeDegrader::runPair (TapeDegrader& left, TapeDegrader& right, double* l, double* r, int numSamples) noexcept
{
    using namespace lanes;

    const bool loss = left.toneLoss > 1e-6;
    const bool saturator = left.satDrive > 1e-6 || left.wanderDepth > 1e-6;
    const bool wearing = left.wear > 1e-6;
    // Each unit builds its own coefficients, because toneScale and colourHz differ per unit.
    left.updateCoefficients (loss, saturator);
    right.updateCoefficients (loss, saturator);

    auto pair = [&left, &right] (auto member) { return Double2 { left.*member, right.*member }; };
    auto store = [&left, &right] (auto member, Double2 v) {
        left.*member = v[0];
        right.*member = v[1];
    };

    const auto lossCoeff = pair (&TapeDegrader::lossCoeff);
    auto lossState = pair (&TapeDegrader::lossState);

    // The saturator's controls, as saturate works them out sample by sample.
    const auto b = left.satDrive;
    const auto d = left.wanderDepth;
    const auto wanderScale = d * 0.0004;
    // Per-lane centre and gain, because each unit has its own offsets.
    const Double2 biasCentre { d * left.biasOffset, d * right.biasOffset };
    const Double2 gain { (left.driveOffset + 1.0) * (9.0 * b * b + 1.0), (right.driveOffset + 1.0) * (9.0 * b * b + 1.0) };
    const auto gainLimit = 0.8 * gain;
    const auto colourCoeff = pair (&TapeDegrader::colourCoeff);
    const auto w = 0.6 * b * b;
    const auto knee = 3.0 - 2.0 * b;
    // Computed once, for the straight part of the curve above the knee.
    const auto tanhKnee = twdsp::fastTanh (knee);
    const auto mix = std::min (3.0 * b, 1.0);
    auto env = pair (&TapeDegrader::env);
    auto wander1 = pair (&TapeDegrader::wander1);
    auto wander2 = pair (&TapeDegrader::wander2);
    auto colourState = pair (&TapeDegrader::colourState);
    auto prevDriven = pair (&TapeDegrader::prevDriven);
    auto noiseLeft = left.noise, noiseRight = right.noise;

    // The wear's.
    const auto v = left.wear * left.wear;
    const auto threshold = 0.3 - 0.2 * v;
    const auto wearLpCoeff = pair (&TapeDegrader::wearLpCoeff);
    const auto wearFall = pair (&TapeDegrader::wearFall);
    const auto wearRise = pair (&TapeDegrader::wearRise);
    auto wearLevel = pair (&TapeDegrader::wearLevel);
    auto wearAccum = pair (&TapeDegrader::wearAccum);
    auto wearLpState = pair (&TapeDegrader::wearLpState);
    auto wearHfState = pair (&TapeDegrader::wearHfState);
    auto wearHfCoeff = pair (&TapeDegrader::wearHfCoeff);
    // One countdown serves both lanes; runsInStepWith made them equal.
    auto countdown = left.wearCountdown;

    // Three passes over a piece of the run: the loss filter and the saturator's slow states
    // sample by sample, then the saturator's curves, which no sample passes on to the next, so
    // the processor overlaps them freely, then the wear sample by sample. Each value is worked out
    // as in one pass, so the result is the same.
    constexpr int piece = 32;
    // Per-piece buffers carry each sample's values from the first pass to the second.
    Double2 input[piece], driven[piece], halfStep[piece], biasAt[piece], envAt[piece];

    for (int from = 0; from < numSamples; from += piece)
    {
        const int count = std::min (piece, numSamples - from);
        double* const pl = l + from;
        double* const pr = r + from;

        for (int i = 0; i < count; ++i)
        {
            Double2 x { pl[i], pr[i] };

            if (loss)
            {
                x = x * (1.0 - lossCoeff) + lossCoeff * lossState;
                lossState = x;
            }
            input[i] = x;

            if (saturator)
            {
                const auto level = abs (x);
                // Same steps and noise order as advanceBias, lane by lane.
                env += (level - env) * select (level > env, splat (0.005), splat (0.0005));
                const Double2 u { noiseLeft.uniform(), noiseRight.uniform() };
                wander1 = (wanderScale * (0.7 * env + 0.3) * (u - 0.5) + wander1) * 0.999;
                wander2 = (wander1 + wander2) * 0.9997;
                const auto bias = (biasCentre + wander2) * 0.2;

                colourState = (1.0 - colourCoeff) * x + colourCoeff * colourState;
                const auto y = ((1.0 - w) * x + w * colourState + bias) * gain;
                driven[i] = y;
                // Uses prevDriven before it is overwritten, as saturate does.
                halfStep[i] = (y + prevDriven) / 2.0;
                biasAt[i] = bias;
                envAt[i] = env;
                prevDriven = y;
            }
        }

        if (saturator)
        {
            // No memory passes between samples here, so these iterations are independent.
            for (int i = 0; i < count; ++i)
            {
                const auto y = driven[i];
                const auto bias = biasAt[i];
                const auto z = envAt[i] * gain;
                Double2 s, f;
                if constexpr (avx)
                {
                    // The four curves of a sample in two registers: the driven signal and its half step
                    // in one; the bias's curve, whose negative side divides by 1.2, and the envelope's
                    // tanh, which z divides by, in the other, sharing one division.
                    const auto drivenShapes = shape (join (y, halfStep[i]), knee, tanhKnee);
                    const auto biasDriven = bias * gain;
                    // The low two lanes hold the bias's curve, the high two the envelope's tanh.
                    const Mask4 biasLanes { -1, -1, 0, 0 };
                    const auto biasAndEnv = join (biasDriven, z);
                    const auto t = fastTanh (select ((biasAndEnv < 0.0) & biasLanes, 1.2 * biasAndEnv, biasAndEnv));
                    // One division gives the bias's t/1.2 in the low lanes and z/tanh(z) in the
                    // high lanes.
                    const auto quotient = select (biasLanes, t, biasAndEnv) / select (biasLanes, Double4 {} + 1.2, t);
                    // Picks the bias's curve branch per lane as the scalar shape would.
                    const auto biasShape = select (biasDriven < 0.0, lowPair (quotient),
                                                   select (biasDriven <= knee, lowPair (t), tanhKnee + (biasDriven - knee) * 0.05));
                    s = (lowPair (drivenShapes) + highPair (drivenShapes)) / 2.0 - biasShape;
                    // Falls back to 1 where the envelope's tanh is 0.01 or below, as saturate
                    // does.
                    f = select (highPair (t) > 0.01, highPair (quotient), splat (1.0));
                }
                else
                {
                    s = (shape (y, knee, tanhKnee) + shape (halfStep[i], knee, tanhKnee)) / 2.0
                        - shape (bias * gain, knee, tanhKnee);
                    const auto tz = fastTanh (z);
                    f = select (tz > 0.01, z / tz, splat (1.0));
                }
                // Same make-up cap and mix as saturate.
                s = s * min (gainLimit, f) / gain;
                input[i] = (1.0 - mix) * input[i] + mix * s;
            }
        }

        for (int i = 0; i < count; ++i)
        {
            // Runs sample by sample, because wearLevel, wearAccum and the countdown carry over
            // from one sample to the next.
            auto x = input[i];

            if (wearing)
            {
                const auto c = abs (x);
                auto target = select (c > threshold, 1.0 - (c - threshold) * v * 1.5, splat (1.0));
                target = max (target, splat (0.4));
                const auto a = select (wearLevel > target, wearFall, wearRise);
                wearLevel = (1.0 - a) * target + a * wearLevel;
                wearAccum = min (max ((c * c * v * 8e-5 + wearAccum) * (1.0 - 2e-5), splat (0.0)), splat (0.8));

                if (--countdown <= 0)
                {
                    // Each lane gets its coefficient from its own accumulated wear, at the same
                    // sample as advanceWear would compute it.
                    wearHfCoeff = Double2 { left.wearHfCoeffFor (wearAccum[0]), right.wearHfCoeffFor (wearAccum[1]) };
                    countdown = 32;
                }

                wearLpState = (1.0 - wearLpCoeff) * x + wearLpCoeff * wearLpState;
                x = (x - wearLpState + wearLevel * wearLpState) / max (0.5 * wearLevel + 0.5, splat (0.5));

                wearHfState = (1.0 - wearHfCoeff) * x + wearHfCoeff * wearHfState;
                const auto o = wearAccum * v * 0.7;
                x = (1.0 - o) * x + o * wearHfState;
            }

            pl[i] = x[0];
            pr[i] = x[1];
        }
    }

    store (&TapeDegrader::lossState, lossState);
    store (&TapeDegrader::env, env);
    store (&TapeDegrader::wander1, wander1);
    store (&TapeDegrader::wander2, wander2);
    store (&TapeDegrader::colourState, colourState);
    store (&TapeDegrader::prevDriven, prevDriven);
    left.noise = noiseLeft;
    right.noise = noiseRight;
    store (&TapeDegrader::wearLevel, wearLevel);
    store (&TapeDegrader::wearAccum, wearAccum);
    store (&TapeDegrader::wearLpState, wearLpState);
    store (&TapeDegrader::wearHfState, wearHfState);
    store (&TapeDegrader::wearHfCoeff, wearHfCoeff);
    // The shared countdown goes back to both units.
    left.wearCountdown = right.wearCountdown = countdown;
}

__attribute__ ((target ("avx"))) void TapeDegrader::runPairAvx (TapeDegrader& left, TapeDegrader& right, double* l, double* r, int numSamples) noexcept
{
    // This instantiation is compiled for AVX and is reached only when AVX is present.
    runPair<true> (left, right, l, r, numSamples);
}

bool TapeDegrader::idlePair (TapeDegrader& left, TapeDegrader& right, int numSamples,
                            WowDelay::Wanders* alongside) noexcept
{
    using namespace lanes;

    if (numSamples <= 0)
        return false;
    if (! left.runsInStepWith (right))
    {
        left.idle (numSamples);
        right.idle (numSamples);
        // False: the wanders passed in were not moved here.
        return false;
    }
    if (! left.isActive())
        return false;

    for (auto* t : { &left, &right })
    {
        // Both units' filter memories go to zero, and tiny envelopes go to exactly zero, as in
        // idle.
        t->lossState = t->colourState = t->wearLpState = t->wearHfState = 0.0;
        if (t->env < 1e-30)
            t->env = 0.0;
    }

    const bool saturator = left.satDrive > 1e-6 || left.wanderDepth > 1e-6;
    const bool wearing = left.wear > 1e-6;

    const auto d = left.wanderDepth;
    const auto wanderScale = d * 0.0004;
    Double2 env { left.env, right.env };
    Double2 wander1 { left.wander1, right.wander1 };
    Double2 wander2 { left.wander2, right.wander2 };
    auto noiseLeft = left.noise, noiseRight = right.noise;

    // The wear on silence: its target and its growth are those of a zero level.
    const auto v = left.wear * left.wear;
    const auto c = 0.0;
    const auto threshold = 0.3 - 0.2 * v;
    // With c at 0 the target is 1 whenever the threshold is positive.
    const auto target = std::max (c > threshold ? 1.0 - (c - threshold) * v * 1.5 : 1.0, 0.4);
    const auto growth = c * c * v * 8e-5;
    const Double2 wearFall { left.wearFall, right.wearFall };
    const Double2 wearRise { left.wearRise, right.wearRise };
    Double2 wearLevel { left.wearLevel, right.wearLevel };
    Double2 wearAccum { left.wearAccum, right.wearAccum };

    // Only the high-frequency coefficient of the last countdown survives the idle.
    auto countdown = left.wearCountdown;
    bool counted = false;
    Double2 accumCounted {};

    // Long silent, the envelope rests at zero, the wear level sits on its fixed point and the
    // accumulated wear only decays: each sample then moves the wander and that decay alone.
    const auto levelStep = [&] (Double2 level) {
        const auto a = select (level > target, wearFall, wearRise);
        return (1.0 - a) * target + a * level;
    };
    const auto levelNext = levelStep (wearLevel);
    // When env is zero in both lanes, the wear level already sits where another step leaves it,
    // and the accumulated wear is inside the clamp's range, the env, level and clamp updates
    // change nothing. Each sample then reduces to the wander and the decay.
    const bool plain = saturator && wearing && env[0] == 0.0 && env[1] == 0.0 && levelNext[0] == wearLevel[0]
                       && levelNext[1] == wearLevel[1] && growth == 0.0 && wearAccum[0] >= 0.0 && wearAccum[1] >= 0.0
                       && wearAccum[0] <= 0.8 && wearAccum[1] <= 0.8;
    // Written as the general kick with env 0, so the values match the per-sample path.
    const auto restingKick = wanderScale * (0.7 * 0.0 + 0.3);

    for (int done = 0; done < numSamples;)
    {
        // Chunks end where the countdown runs out, so each point at which process would rebuild
        // the coefficient is seen. A countdown at 0 or below means a rebuild on the first sample.
        const auto untilCount = wearing ? std::max (countdown, 1) : numSamples;
        const auto steps = std::min (untilCount, numSamples - done);

        if (plain && alongside != nullptr)
        {
            // The companion wanders step once per sample in the same loop, then are written back.
            auto companion = *alongside;
            for (int i = 0; i < steps; ++i)
            {
                const Double2 u { noiseLeft.uniform(), noiseRight.uniform() };
                wander1 = (restingKick * (u - 0.5) + wander1) * 0.999;
                wander2 = (wander1 + wander2) * 0.9997;
                wearAccum = wearAccum * (1.0 - 2e-5);
                companion.next();
            }
            *alongside = companion;
        }
        else if (plain)
        {
            for (int i = 0; i < steps; ++i)
            {
                const Double2 u { noiseLeft.uniform(), noiseRight.uniform() };
                wander1 = (restingKick * (u - 0.5) + wander1) * 0.999;
                wander2 = (wander1 + wander2) * 0.9997;
                wearAccum = wearAccum * (1.0 - 2e-5);
            }
        }
        else
        {
            for (int i = 0; i < steps; ++i)
            {
                if (saturator)
                {
                    // The attack rate is chosen only if env has gone below 0.
                    env += (0.0 - env) * select (0.0 > env, splat (0.005), splat (0.0005));
                    const Double2 u { noiseLeft.uniform(), noiseRight.uniform() };
                    wander1 = (wanderScale * (0.7 * env + 0.3) * (u - 0.5) + wander1) * 0.999;
                    wander2 = (wander1 + wander2) * 0.9997;
                }
                if (wearing)
                {
                    wearLevel = levelStep (wearLevel);
                    wearAccum = min (max ((growth + wearAccum) * (1.0 - 2e-5), splat (0.0)), splat (0.8));
                }
            }
        }

        if (wearing)
        {
            // The chunk reached the rebuild point: its accumulated wear is recorded and the
            // countdown starts over. Countdown 5 over 100 samples rebuilds after samples 5, 37 and
            // 69, and leaves the countdown at 1.
            if (steps == untilCount)
            {
                counted = true;
                accumCounted = wearAccum;
                countdown = 32;
            }
            else
            {
                countdown -= steps;
            }
        }
        done += steps;
    }

    left.noise = noiseLeft;
    right.noise = noiseRight;
    left.env = env[0];
    right.env = env[1];
    left.wander1 = wander1[0];
    right.wander1 = wander1[1];
    left.wander2 = wander2[0];
    right.wander2 = wander2[1];

    if (wearing)
    {
        left.wearLevel = wearLevel[0];
        right.wearLevel = wearLevel[1];
        left.wearAccum = wearAccum[0];
        right.wearAccum = wearAccum[1];
        left.wearCountdown = right.wearCountdown = countdown;
        if (counted)
        {
            // Each rebuild overwrites the last one, so only the final one is worked out, once per
            // lane.
            left.wearHfCoeff = left.wearHfCoeffFor (accumCounted[0]);
            right.wearHfCoeff = right.wearHfCoeffFor (accumCounted[1]);
        }
    }

    if (saturator)
    {
        const auto b = left.satDrive;
        for (auto* t : { &left, &right })
        {
            // Same silent driven value as in idle.
            const auto bias = (d * t->biasOffset + t->wander2) * 0.2;
            t->prevDriven = bias * ((t->driveOffset + 1.0) * (9.0 * b * b + 1.0));
        }
    }
    // True only when the plain path moved the wanders passed in.
    return plain && alongside != nullptr;
}
} // namespace twdsp
