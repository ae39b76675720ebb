#include "dsp/core/ReverbCore.h"

#include "dsp/common/CpuFeatures.h"
#include "dsp/common/QuadLfo.h"
#include "dsp/core/CoreRingRuns.h"
#include "dsp/core/PrimeTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

namespace twdsp
{
namespace
{
    constexpr float slowSmoothing = 0.9999f;
    constexpr float fastSmoothing = 0.995f;
    constexpr float hadamard = 0.70710677f;

    constexpr int entryRing = 0, middleRing = 10, exitRing = 20;
    constexpr int p1Ring = 28, p2Ring = 29, p3Ring = 30, p4Ring = 31;

    /** Prime multipliers of the rotation sections' rings {A, B}. */
    constexpr int entryMultipliers[5][2] { { 10, 110 }, { 40, 140 }, { 70, 170 }, { 100, 200 }, { 130, 230 } };
    constexpr int middleMultipliers[5][2] { { 125, 25 }, { 155, 55 }, { 185, 85 }, { 215, 115 }, { 245, 145 } };
    constexpr int p1Multiplier = 54, p2Multiplier = 204, p3Multiplier = 134, p4Multiplier = 34;

    /** Exit rings: a positive value is the ring's own multiplier; a negative value -(i + 1) reuses
        the tap of the middle group's ring i (ring A of section k is 2k, ring B is 2k + 1). */
    constexpr int borrowed (int section, int ringB) { return -(2 * section + ringB + 1); }
    constexpr int exitRings[4][2] { { borrowed (1, 1), 240 },
                                    { borrowed (3, 0), borrowed (2, 1) },
                                    { borrowed (3, 1), 190 },
                                    { 175, borrowed (4, 1) } };

    /** The shared ratios, rounded once: the core's oscillators run in single precision. */
    constexpr auto oscillatorRatios = []
    {
        std::array<float, QuadLfo::numOscillators> ratios {};
        for (size_t k = 0; k < ratios.size(); ++k)
            ratios[k] = (float) QuadLfo::rateRatios[k];
        return ratios;
    }();

    /** Rotating in single precision, the oscillators drift off the unit circle; they are pulled
        back every this many samples of the core's own count, so where a host's blocks begin
        changes nothing. */
    constexpr uint32_t oscillatorRenormalisePeriod = 512;

    /** Rescales each oscillator (one per lane) to unit length, unless it is still at rest. */
    void renormalise (__m128& x, __m128& y) noexcept
    {
        alignas (16) float xs[4], ys[4];
        _mm_store_ps (xs, x);
        _mm_store_ps (ys, y);

        for (int k = 0; k < 4; ++k)
        {
            const float magnitude = xs[k] * xs[k] + ys[k] * ys[k];
            if (magnitude > 1e-12f)
            {
                const float scale = 1.0f / std::sqrt (magnitude);
                xs[k] *= scale;
                ys[k] *= scale;
            }
        }

        x = _mm_load_ps (xs);
        y = _mm_load_ps (ys);
    }

    /** Where each ring of the bank takes its tap from: its own delay (multiplier, smoothing) or the
        tap of another ring of the bank. */
    struct RingTapSource
    {
        int multiplier = 0;
        float smoothing = slowSmoothing;
        int borrowedFrom = -1;
    };

    constexpr std::array<RingTapSource, 32> makeTapSources()
    {
        std::array<RingTapSource, 32> sources {};
        for (int i = 0; i < 5; ++i)
            for (int r = 0; r < 2; ++r)
            {
                sources[(size_t) (entryRing + 2 * i + r)].multiplier = entryMultipliers[i][r];
                sources[(size_t) (middleRing + 2 * i + r)].multiplier = middleMultipliers[i][r];
            }
        for (int i = 0; i < 4; ++i)
            for (int r = 0; r < 2; ++r)
            {
                auto& source = sources[(size_t) (exitRing + 2 * i + r)];
                const int code = exitRings[i][r];
                if (code > 0)
                    source.multiplier = code;
                else
                    source.borrowedFrom = middleRing - code - 1;
            }
        const int lineMultipliers[4] { p1Multiplier, p2Multiplier, p3Multiplier, p4Multiplier };
        for (int k = 0; k < 4; ++k)
            sources[(size_t) (p1Ring + k)] = { lineMultipliers[k], fastSmoothing, -1 };
        return sources;
    }

    constexpr auto tapSources = makeTapSources();

    constexpr float largestSize = 5.0f;

    /** A ring's size: the power of two above the longest delay it is read at (the largest size's). */
    constexpr uint32_t ringSizeFor (const RingTapSource& source)
    {
        const auto& own = source.borrowedFrom < 0 ? source : tapSources[(size_t) source.borrowedFrom];
        const auto longest = primeTable[(size_t) (int) (largestSize * (float) own.multiplier)];
        uint32_t size = 8;
        while (size <= (uint32_t) longest && size < coreLongRingSize)
            size *= 2;
        return size;
    }

    constexpr size_t ringFloats (size_t stagger)
    {
        size_t total = 2 * (coreLongRingSize + stagger) + 4 * (coreShortRingSize + stagger) + stagger;
        for (const auto& source : tapSources)
            total += ringSizeFor (source) + stagger;
        return total;
    }

    float primeDelay (float size, int multiplier) noexcept
    {
        return (float) primeTable[(size_t) (int) (size * (float) multiplier)];
    }

} // namespace

/** The ring bank read sample by sample: every ring's delay takes a step toward its target before
    the network writes and reads it. */
class _ReverbCore::GlidingBank
{
public:
    GlidingBank (std::array<AllpassRing, numAllpassRings>& ringsToUse, const BlockSetup& setup, uint32_t writeIndex, float first) noexcept
        : rings (ringsToUse), wi (writeIndex)
    {
        for (int r = 0; r < numAllpassRings; ++r)
        {
            const auto& source = tapSources[(size_t) r];
            if (source.borrowedFrom < 0)
                taps[r] = rings[(size_t) r].smoothTap (setup.targets[r], source.smoothing, first);
        }
        for (int r = 0; r < numAllpassRings; ++r)
            if (tapSources[(size_t) r].borrowedFrom >= 0)
                taps[r] = taps[tapSources[(size_t) r].borrowedFrom];
    }

    /** The ring's output of the previous sample. */
    float before (int r) const noexcept { return rings[(size_t) r].outBefore; }
    /** Writes this sample's value and returns the ring's output for this sample. */
    float pass (int r, float value) noexcept
    {
        auto& ring = rings[(size_t) r];
        ring.write (wi, value);
        return ring.read (wi, taps[r]);
    }

    /** Lanes 0 and 1: the outputs of the previous sample of ring a and the ring after it. */
    __m128 beforePair (int a) const noexcept { return _mm_setr_ps (before (a), before (a + 1), 0.0f, 0.0f); }
    /** Passes lanes 0 and 1 into ring a and the ring after it. */
    void passPair (int a, __m128 values) noexcept
    {
        pass (a, _mm_cvtss_f32 (values));
        pass (a + 1, _mm_cvtss_f32 (_mm_shuffle_ps (values, values, _MM_SHUFFLE (1, 1, 1, 1))));
    }

private:
    std::array<AllpassRing, numAllpassRings>& rings;
    const uint32_t wi;
    AllpassTap taps[numAllpassRings];
};

/** The ring bank with every delay standing still, for one run of at most subBlock samples whose
    write positions don't wrap: each ring's outputs for the whole run are read ahead and its writes
    are gathered and stored at the end (the shortest delay exceeds the run, so the run's reads never
    see its own writes). */
class _ReverbCore::SettledBank
{
public:
    SettledBank (std::array<AllpassRing, numAllpassRings>& ringsToUse, uint32_t firstWriteIndex, int numSamples) noexcept
        : rings (ringsToUse), length (numSamples)
    {
        for (int r = 0; r < numAllpassRings; ++r)
        {
            run.writes[r] = rings[(size_t) r].ring + (firstWriteIndex & rings[(size_t) r].mask);
            outputs[0][r] = rings[(size_t) r].outBefore;
        }
        if (numSamples == subBlock)
            readAllAhead (firstWriteIndex);
        else
            for (int r = 0; r < numAllpassRings; ++r)
                for (int n = 0; n < numSamples; ++n)
                    outputs[n + 1][r] = rings[(size_t) r].read (firstWriteIndex + (uint32_t) n, tapOf (rings, r));
    }

    void moveTo (int sample) noexcept { current = sample; }
    /** The rings' outputs before sample n of the run (n = 0..length), and the values sample n writes. */
    const float* outputsBefore (int n) const noexcept { return outputs[n]; }
    float* writesOf (int n) noexcept { return writes[n]; }
    float before (int r) const noexcept { return outputs[current][r]; }
    float pass (int r, float value) noexcept
    {
        writes[current][r] = value;
        return outputs[current + 1][r];
    }
    __m128 beforePair (int a) const noexcept
    {
        return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (&outputs[current][a])));
    }
    void passPair (int a, __m128 values) noexcept
    {
        _mm_store_sd (reinterpret_cast<double*> (&writes[current][a]), _mm_castps_pd (values));
    }

    /** Stores the run's writes into the rings. */
    void flush() noexcept
    {
        if (length != subBlock)
        {
            for (int r = 0; r < numAllpassRings; ++r)
                for (int n = 0; n < length; ++n)
                    run.writes[r][n] = writes[n][r];
            return;
        }
        if (cpu::hasAvx)
            coreRingRuns::writeAvx (run, writes);
        else
            coreRingRuns::writeSse2 (run, writes);
    }

private:
    static const AllpassTap& tapOf (const std::array<AllpassRing, numAllpassRings>& rings, int r) noexcept
    {
        const int source = tapSources[(size_t) r].borrowedFrom;
        return rings[(size_t) (source < 0 ? r : source)].tap;
    }

    /** AllpassRing::read over a whole run for every ring at once. A ring whose run wraps is copied
        out first. */
    void readAllAhead (uint32_t firstWriteIndex) noexcept
    {
        for (int r = 0; r < numAllpassRings; ++r)
        {
            const auto& ring = rings[(size_t) r];
            const auto& tap = tapOf (rings, r);
            const auto position = (firstWriteIndex - (uint32_t) tap.offset) & ring.mask;
            run.reads[r] = ring.ring + position;
            if (position + subBlock > ring.mask + 1)
            {
                for (uint32_t n = 0; n < (uint32_t) subBlock; ++n)
                    wrapped[r][n] = ring.ring[(position + n) & ring.mask];
                run.reads[r] = wrapped[r];
            }
            run.eta[r] = tap.eta;
            run.readBefore[r] = ring.readBefore;
            run.outBefore[r] = ring.outBefore;
        }

        if (cpu::hasAvx)
            coreRingRuns::readAvx (run, outputs);
        else
            coreRingRuns::readSse2 (run, outputs);

        for (int r = 0; r < numAllpassRings; ++r)
        {
            rings[(size_t) r].readBefore = run.readBefore[r];
            rings[(size_t) r].outBefore = run.outBefore[r];
        }
    }

    static_assert (numAllpassRings == coreRingRuns::rings && subBlock == coreRingRuns::length);

    std::array<AllpassRing, numAllpassRings>& rings;
    coreRingRuns::Run run;
    alignas (32) coreRingRuns::Outputs outputs;
    alignas (32) coreRingRuns::Writes writes;
    float wrapped[numAllpassRings][subBlock];
    const int length;
    int current = 0;
};

namespace
{
    /** Passes x = {x1, x2} into a section's rings through the Hadamard mix and hands on the rings'
        outputs of the previous sample, rotated by the section's angle (s, c in every lane). */
    template <typename Bank>
    inline void rotate (Bank& bank, int ringA, __m128 s, __m128 c, __m128& x) noexcept
    {
        const __m128 d = bank.beforePair (ringA);
        const __m128 q = _mm_sub_ps (_mm_mul_ps (c, x), _mm_mul_ps (s, d));
        const __m128 swapped = _mm_shuffle_ps (q, q, _MM_SHUFFLE (3, 2, 0, 1));
        // {q1 - q2, q2 + q1}
        const __m128 mixed = _mm_add_ps (q, _mm_mul_ps (_mm_setr_ps (-1.0f, 1.0f, 1.0f, 1.0f), swapped));
        bank.passPair (ringA, _mm_mul_ps (_mm_set1_ps (hadamard), mixed));
        x = _mm_add_ps (_mm_mul_ps (s, x), _mm_mul_ps (c, d));
    }

    /** The Hadamard mix and rotation of rotate, for two pairs side by side (lanes 0, 1 and 2, 3):
        d holds each pair's ring outputs of the previous sample; returns what each pair writes. */
    inline __m128 rotateTwoPairs (__m128 s, __m128 c, __m128 d, __m128& x) noexcept
    {
        const __m128 q = _mm_sub_ps (_mm_mul_ps (c, x), _mm_mul_ps (s, d));
        const __m128 swapped = _mm_shuffle_ps (q, q, _MM_SHUFFLE (2, 3, 0, 1));
        const __m128 mixed = _mm_add_ps (q, _mm_mul_ps (_mm_setr_ps (-1.0f, 1.0f, -1.0f, 1.0f), swapped));
        x = _mm_add_ps (_mm_mul_ps (s, x), _mm_mul_ps (c, d));
        return _mm_mul_ps (_mm_set1_ps (hadamard), mixed);
    }

    /** Two float pairs at lo and hi in one vector, and back. */
    inline __m128 loadPairs (const float* lo, const float* hi) noexcept
    {
        return _mm_loadh_pi (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (lo))), reinterpret_cast<const __m64*> (hi));
    }
    inline void storePairs (float* lo, float* hi, __m128 v) noexcept
    {
        _mm_storel_pi (reinterpret_cast<__m64*> (lo), v);
        _mm_storeh_pi (reinterpret_cast<__m64*> (hi), v);
    }

    float lane0 (__m128 v) noexcept { return _mm_cvtss_f32 (v); }
    float lane1 (__m128 v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
} // namespace

_ReverbCore::_ReverbCore()
    : storage (ringFloats (ringStagger))
{
    // A cache line between consecutive rings keeps the rings' write positions (all at the same
    // index) from falling into one cache set where ring sizes repeat.
    const auto misalignment = (reinterpret_cast<uintptr_t> (storage.data()) / sizeof (float)) % ringStagger;
    ringMemory = storage.data() + (misalignment == 0 ? 0 : ringStagger - misalignment);
    float* next = ringMemory;
    auto takeLong = [&next] { auto* r = next; next += coreLongRingSize + ringStagger; return r; };
    auto takeShort = [&next] { auto* r = next; next += coreShortRingSize + ringStagger; return r; };

    for (size_t r = 0; r < bank.size(); ++r)
    {
        const auto ringSize = ringSizeFor (tapSources[r]);
        bank[r].ring = next;
        bank[r].mask = ringSize - 1;
        next += ringSize + ringStagger;
    }
    w1 = takeLong();
    w2 = takeLong();
    m1 = takeShort();
    m2 = takeShort();
    j1 = takeShort();
    j2 = takeShort();

    setDefaults (48000);
}

void _ReverbCore::setDefaults (int coreSampleRate) noexcept
{
    sampleRate = coreSampleRate;
    rate = (float) std::max (1, std::min (coreSampleRate, 192000));
    twoPiOverRate = 2.0f * juce::MathConstants<float>::pi / rate;
    piOverRate = juce::MathConstants<float>::pi / rate;

    exitAngle = 0.707f;
    injectionSmoothing = 0.5f;
    modulationDepth = 0.1f;
    modulationRateHz = 0.1f;
    size = 3.5f;
    decaySeconds = 4.2f;
    highGain = 1.0f;
    highCrossoverHz = 5000.0f;
    lowCrossoverHz = 600.0f;
    midGain = 1.0f;
    lowGain = 1.0f;
    modFraction = 0.3f;
    reset();
}

void _ReverbCore::reset() noexcept
{
    // Fresh storage is zeros that nothing has touched; clearing it again would make it resident.
    if (ringsHoldSignal)
        storage.zero();
    ringsHoldSignal = false;

    for (auto& ring : bank)
        ring.clearState();
    absorption.reset();
    lfo = {};
    phasesSet = false;
    runFlag = runFlagPrev = 0;
    writeIndex = 0;
    settled = false;
    smoothedLeft = smoothedRight = 0.0f;
    loopLeft = loopRight = 0.0f;
}

void _ReverbCore::clearSignal() noexcept
{
    if (ringsHoldSignal)
        storage.zero();
    ringsHoldSignal = false;
    for (auto& ring : bank)
        ring.readBefore = ring.outBefore = 0.0f;
    absorption.reset();
    smoothedLeft = smoothedRight = 0.0f;
    loopLeft = loopRight = 0.0f;
}

bool _ReverbCore::idle (int numSamples) noexcept
{
    if (numSamples < 1)
        return true;

    const auto setup = makeBlockSetup();
    if (! ringsSettled (setup))
        return false;

    juce::ScopedNoDenormals noDenormals;
    // The oscillators step and are pulled back exactly as process steps them, and the write
    // position moves on; the rings hold the silence clearSignal left.
    const __m128 kick = _mm_set1_ps (setup.kick * (float) (1 - runFlagPrev));
    __m128 x = _mm_setr_ps (lfo[0].x, lfo[1].x, lfo[2].x, lfo[3].x);
    __m128 y = _mm_setr_ps (lfo[0].y, lfo[1].y, lfo[2].y, lfo[3].y);
    for (int n = 0; n < numSamples; ++n)
    {
        if ((writeIndex + (uint32_t) n) % oscillatorRenormalisePeriod == 0)
            renormalise (x, y);
        const __m128 xNext = _mm_add_ps (_mm_mul_ps (x, setup.incCos), _mm_mul_ps (y, setup.incSin));
        y = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (y, setup.incCos), _mm_mul_ps (x, setup.incSin)), kick);
        x = xNext;
    }
    oscillatorX = x;
    oscillatorY = y;
    writeIndex += (uint32_t) numSamples;
    storeOscillators();
    return true;
}

void _ReverbCore::storeOscillators() noexcept
{
    alignas (16) float x[4], y[4];
    _mm_store_ps (x, oscillatorX);
    _mm_store_ps (y, oscillatorY);
    for (size_t k = 0; k < 4; ++k)
    {
        lfo[k].x = lfo[k].xNext = x[k];
        lfo[k].y = lfo[k].yNext = y[k];
    }
}

void _ReverbCore::releaseRings() noexcept
{
    storage.release();
    ringsHoldSignal = false;
    reset();
}

_ReverbCore::BlockSetup _ReverbCore::makeBlockSetup() const noexcept
{
    BlockSetup b {};
    const float phi = std::clamp (exitAngle, 0.0f, 1.0f);
    b.cosPhi = std::cos (phi);
    b.sinPhi = std::sin (phi);
    b.cosTheta = std::cos (networkAngle);
    b.sinTheta = std::sin (networkAngle);
    b.smoothing = std::clamp (injectionSmoothing, 0.0f, 1.0f);
    b.depthFull = std::clamp (modulationDepth, 0.0f, 1.0f) * modulationDepthSamples;
    b.depthSingle = std::clamp (modFraction, 0.0f, 1.0f) * b.depthFull;

    const float omega = std::clamp (modulationRateHz, 0.0f, 10.0f) * twoPiOverRate;
    alignas (16) float incSin[4], incCos[4];
    for (int k = 0; k < 4; ++k)
    {
        incSin[k] = std::sin (omega * oscillatorRatios[(size_t) k]);
        incCos[k] = std::cos (omega * oscillatorRatios[(size_t) k]);
    }
    b.incSin = _mm_load_ps (incSin);
    b.incCos = _mm_load_ps (incCos);

    const float s = std::clamp (size, 0.5f, largestSize);
    const float t = std::clamp (decaySeconds, 0.1f, 60.0f);
    b.loopGain = std::pow (10.0f, -((1.25f * s - 0.25f) / t * 0.51f));

    for (int r = 0; r < numAllpassRings; ++r)
        b.targets[r] = tapSources[(size_t) r].multiplier > 0 ? primeDelay (s, tapSources[(size_t) r].multiplier) : 0.0f;
    b.kick = phasesSet ? 0.0f : 1.0f;
    return b;
}

bool _ReverbCore::ringsSettled (const BlockSetup& b) const noexcept
{
    if (runFlagPrev != 1)
        return false;
    for (int r = 0; r < numAllpassRings; ++r)
    {
        const auto& source = tapSources[(size_t) r];
        const auto& ring = bank[(size_t) r];
        if (source.borrowedFrom < 0
            && (AllpassRing::glide (ring.delayBefore, b.targets[r], source.smoothing, 0.0f) != ring.delayBefore || ring.tap.offset < subBlock))
            return false;
    }
    return true;
}

void _ReverbCore::process (int numSamples, std::array<const float*, 2> inputs, std::array<float*, 2> outputs) noexcept
{
    if (numSamples < 1)
        return;

    juce::ScopedNoDenormals noDenormals;
    ringsHoldSignal = true;

    if (absorptionSettings.changed (highCrossoverHz, lowCrossoverHz, highGain, midGain, lowGain, piOverRate))
    {
        const float tanHigh = tanOfCrossover (std::clamp (highCrossoverHz, 1000.0f, 10000.0f));
        const float tanLow = tanOfCrossover (std::clamp (lowCrossoverHz, 100.0f, 6000.0f));
        absorption.setCoefficients (tanHigh, tanLow, std::clamp (highGain, 0.0f, 1.0f), std::clamp (midGain, 0.0f, 1.0f),
                                    std::clamp (lowGain, 0.0f, 1.0f));
    }

    oscillatorX = _mm_setr_ps (lfo[0].x, lfo[1].x, lfo[2].x, lfo[3].x);
    oscillatorY = _mm_setr_ps (lfo[0].y, lfo[1].y, lfo[2].y, lfo[3].y);

    const auto& setup = blockSetup.get ([this] (auto...) { return makeBlockSetup(); }, exitAngle, networkAngle,
                                        injectionSmoothing, modulationDepth, modulationDepthSamples, modFraction,
                                        modulationRateHz, twoPiOverRate, size, decaySeconds, phasesSet);
    settled = settledPathEnabled && ringsSettled (setup);
    for (int n = 0; n < numSamples;)
    {
        if (writeIndex % oscillatorRenormalisePeriod == 0)
            renormalise (oscillatorX, oscillatorY);

        if (settled)
        {
            const int count = std::min (subBlock - (int) (writeIndex % subBlock), numSamples - n);
            runSettled (setup, count, inputs[0] + n, inputs[1] + n, outputs[0] + n, outputs[1] + n);
            n += count;
            continue;
        }

        GlidingBank gliding (bank, setup, writeIndex, (float) (1 - runFlagPrev));
        runSample (setup, gliding, inputs[0][n], inputs[1][n], outputs[0][n], outputs[1][n]);
        ++n;
        if (writeIndex % subBlock == 0)
            settled = settledPathEnabled && ringsSettled (setup);
    }

    storeOscillators();
}

void _ReverbCore::runSettled (const BlockSetup& setup, int numSamples, const float* inLeft, const float* inRight,
                              float* outLeft, float* outRight) noexcept
{
    if (numSamples == subBlock)
    {
        runSettledInPhases (setup, inLeft, inRight, outLeft, outRight);
        return;
    }

    SettledBank settledBank (bank, writeIndex, numSamples);
    for (int j = 0; j < numSamples; ++j)
    {
        settledBank.moveTo (j);
        runSample (setup, settledBank, inLeft[j], inRight[j], outLeft[j], outRight[j]);
    }
    settledBank.flush();
}

// A whole run sample by sample computes, for each sample, the oscillators, the entry group from
// the last sample's loop output, the middle group from the rings' outputs, the absorption and
// injection from the rings' outputs, and the exit group from the injection's smoothed reads. The
// rings' outputs of the run are known before it starts and every ring read reaches at least three
// samples back, so only the oscillators, the absorption, the smoothing and the exit-to-entry loop
// carry from one sample to the next. Here each part runs over the whole run in turn, with the same
// operations on the same values: the middle group two samples to a vector, and the entry and exit
// groups of a sample side by side in one.
void _ReverbCore::runSettledInPhases (const BlockSetup& b, const float* inLeft, const float* inRight, float* outLeft,
                                      float* outRight) noexcept
{
    SettledBank run (bank, writeIndex, subBlock);
    const uint32_t wi = writeIndex;
    const auto at = [wi] (int j, uint32_t mask) { return (wi + (uint32_t) j) & mask; };

    LagrangeTap taps[subBlock][4]; // eY, eX, mixY, mixX
    for (int j = 0; j < subBlock; ++j)
        stepOscillators (b, (float) (1 - runFlagPrev), taps[j]);

    float loops[2][subBlock];
    for (int j = 0; j < subBlock; ++j)
    {
        loops[0][j] = run.outputsBefore (j + 1)[p3Ring];
        loops[1][j] = run.outputsBefore (j + 1)[p4Ring];
    }
    absorption.process (loops[0], loops[1], subBlock);
    for (int j = 0; j < subBlock; ++j)
    {
        j1[at (j, coreShortRingMask)] = b.loopGain * loops[0][j] + inLeft[j];
        j2[at (j, coreShortRingMask)] = b.loopGain * loops[1][j] + inRight[j];
    }

    const __m128 sinTheta = _mm_set1_ps (b.sinTheta), cosTheta = _mm_set1_ps (b.cosTheta);
    for (int j = 0; j < subBlock; j += 2)
    {
        __m128 x = loadPairs (run.outputsBefore (j + 1) + p1Ring, run.outputsBefore (j + 2) + p1Ring);
        for (int i = 0; i < sectionsPerGroup; ++i)
        {
            const int a = middleRing + 2 * i;
            const __m128 d = loadPairs (run.outputsBefore (j) + a, run.outputsBefore (j + 1) + a);
            storePairs (run.writesOf (j) + a, run.writesOf (j + 1) + a, rotateTwoPairs (sinTheta, cosTheta, d, x));
        }
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, x);
        w1[at (j, coreLongRingMask)] = lanes[0];
        w2[at (j, coreLongRingMask)] = lanes[1];
        w1[at (j + 1, coreLongRingMask)] = lanes[2];
        w2[at (j + 1, coreLongRingMask)] = lanes[3];
    }
    for (int j = 0; j < subBlock; ++j)
    {
        run.writesOf (j)[p3Ring] = taps[j][1].readLong (w1, wi + (uint32_t) j);
        run.writesOf (j)[p4Ring] = taps[j][3].readLong (w2, wi + (uint32_t) j);
    }

    const __m128 sinBoth = _mm_setr_ps (b.sinTheta, b.sinTheta, b.sinPhi, b.sinPhi);
    const __m128 cosBoth = _mm_setr_ps (b.cosTheta, b.cosTheta, b.cosPhi, b.cosPhi);
    for (int j = 0; j < subBlock; ++j)
    {
        const uint32_t w = wi + (uint32_t) j;
        smoothedLeft = (1.0f - b.smoothing) * taps[j][1].readShort (j1, w) + b.smoothing * smoothedLeft;
        smoothedRight = (1.0f - b.smoothing) * taps[j][0].readShort (j2, w) + b.smoothing * smoothedRight;

        const float* before = run.outputsBefore (j);
        float* writes = run.writesOf (j);
        __m128 x = _mm_setr_ps (loopLeft, loopRight, smoothedLeft, smoothedRight);
        for (int i = 0; i < exitSections; ++i)
        {
            const int entry = entryRing + 2 * i, exit = exitRing + 2 * i;
            storePairs (writes + entry, writes + exit, rotateTwoPairs (sinBoth, cosBoth, loadPairs (before + entry, before + exit), x));
        }
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, x);
        static_assert (sectionsPerGroup == exitSections + 1);
        const int last = entryRing + 2 * exitSections;
        __m128 entry = x;
        _mm_storel_pi (reinterpret_cast<__m64*> (writes + last),
                       rotateTwoPairs (sinTheta, cosTheta, _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (before + last))), entry));
        m1[at (j, coreShortRingMask)] = lane0 (entry);
        m2[at (j, coreShortRingMask)] = lane1 (entry);
        outLeft[j] = loopLeft = lanes[2];
        outRight[j] = loopRight = lanes[3];
    }
    for (int j = 0; j < subBlock; ++j)
    {
        run.writesOf (j)[p1Ring] = taps[j][0].readShort (m1, wi + (uint32_t) j);
        run.writesOf (j)[p2Ring] = taps[j][2].readShort (m2, wi + (uint32_t) j);
    }

    runFlag = 1;
    runFlagPrev = runFlag;
    writeIndex = wi + subBlock;
    run.flush();
}

float _ReverbCore::tanOfCrossover (float hz) const noexcept
{
    const float angle = hz * piOverRate;
    return angle < juce::MathConstants<float>::halfPi ? std::tan (angle) : 0.0f;
}

void _ReverbCore::stepOscillators (const BlockSetup& b, float first, LagrangeTap (&taps)[4]) noexcept
{
    // The four oscillators step in one vector: x' = x cos + y sin, y' = y cos - x sin (+ the start kick).
    const __m128 kick = _mm_set1_ps (b.kick * first);
    const __m128 xNext = _mm_add_ps (_mm_mul_ps (oscillatorX, b.incCos), _mm_mul_ps (oscillatorY, b.incSin));
    const __m128 yNext = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (oscillatorY, b.incCos), _mm_mul_ps (oscillatorX, b.incSin)), kick);
    oscillatorX = xNext;
    oscillatorY = yNext;

    // Single delays {eY, eX} from the first oscillator; mixed delays {mixY, mixX} from the weighted
    // sum 0.4 o0 + 0.3 o1 + 0.2 o2 + 0.1 o3, added in that order.
    const __m128 weights = _mm_setr_ps (0.4f, 0.3f, 0.2f, 0.1f);
    const __m128 weightedY = _mm_mul_ps (weights, yNext), weightedX = _mm_mul_ps (weights, xNext);
    const __m128 first01 = _mm_unpacklo_ps (weightedY, weightedX); // {y0, x0, y1, x1} weighted
    const __m128 last23 = _mm_unpackhi_ps (weightedY, weightedX);  // {y2, x2, y3, x3} weighted
    const __m128 sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (first01, _mm_movehl_ps (first01, first01)), last23),
                                   _mm_movehl_ps (last23, last23));
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 single = _mm_mul_ps (_mm_set1_ps (b.depthSingle), _mm_add_ps (_mm_unpacklo_ps (yNext, xNext), one));
    const __m128 mixed = _mm_mul_ps (_mm_set1_ps (b.depthFull), _mm_sub_ps (one, sum));
    alignas (16) float delays[4];
    _mm_store_ps (delays, _mm_movelh_ps (single, mixed));
    LagrangeTap::forModulation (delays, taps);
}

template <typename Bank>
void _ReverbCore::runSample (const BlockSetup& b, Bank& ringBank, float inLeft, float inRight, float& outLeft, float& outRight) noexcept
{
    const float first = (float) (1 - runFlagPrev);
    runFlag = 1;
    const uint32_t wi = writeIndex;

    LagrangeTap taps[4];
    stepOscillators (b, first, taps);
    const auto& tapEY = taps[0];
    const auto& tapEX = taps[1];
    const auto& tapMixY = taps[2];
    const auto& tapMixX = taps[3];

    const __m128 sinTheta = _mm_set1_ps (b.sinTheta), cosTheta = _mm_set1_ps (b.cosTheta);
    __m128 x = _mm_setr_ps (loopLeft, loopRight, 0.0f, 0.0f);
    for (int i = 0; i < sectionsPerGroup; ++i)
        rotate (ringBank, entryRing + 2 * i, sinTheta, cosTheta, x);

    m1[wi & coreShortRingMask] = lane0 (x);
    m2[wi & coreShortRingMask] = lane1 (x);
    const float x1 = ringBank.pass (p1Ring, tapEY.readShort (m1, wi));
    const float x2 = ringBank.pass (p2Ring, tapMixY.readShort (m2, wi));

    x = _mm_setr_ps (x1, x2, 0.0f, 0.0f);
    for (int i = 0; i < sectionsPerGroup; ++i)
        rotate (ringBank, middleRing + 2 * i, sinTheta, cosTheta, x);

    w1[wi & coreLongRingMask] = lane0 (x);
    w2[wi & coreLongRingMask] = lane1 (x);
    float leftLoop = ringBank.pass (p3Ring, tapEX.readLong (w1, wi));
    float rightLoop = ringBank.pass (p4Ring, tapMixX.readLong (w2, wi));
    absorption.process (leftLoop, rightLoop);

    j1[wi & coreShortRingMask] = b.loopGain * leftLoop + inLeft;
    smoothedLeft = (1.0f - b.smoothing) * tapEX.readShort (j1, wi) + b.smoothing * smoothedLeft;
    j2[wi & coreShortRingMask] = b.loopGain * rightLoop + inRight;
    smoothedRight = (1.0f - b.smoothing) * tapEY.readShort (j2, wi) + b.smoothing * smoothedRight;

    x = _mm_setr_ps (smoothedLeft, smoothedRight, 0.0f, 0.0f);
    const __m128 sinPhi = _mm_set1_ps (b.sinPhi), cosPhi = _mm_set1_ps (b.cosPhi);
    for (int i = 0; i < exitSections; ++i)
        rotate (ringBank, exitRing + 2 * i, sinPhi, cosPhi, x);

    outLeft = loopLeft = lane0 (x);
    outRight = loopRight = lane1 (x);

    runFlagPrev = runFlag;
    writeIndex = wi + 1;
}
} // namespace twdsp
