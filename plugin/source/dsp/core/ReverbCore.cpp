#include "dsp/core/ReverbCore.h"

#include "dsp/core/PrimeTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace twdsp
{
namespace
{
    constexpr float slowSmoothing = 0.9999f;
    constexpr float fastSmoothing = 0.995f;
    constexpr float hadamard = 0.70710677f;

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

    constexpr float oscillatorRatios[4] { 1.0f, 0.89f, 1.13f, 0.73f };

    float primeDelay (float size, int multiplier) noexcept
    {
        return (float) primeTable[(size_t) (int) (size * (float) multiplier)];
    }

    /** Passes x1, x2 into the section's rings through the Hadamard mix and hands on the rings'
        outputs of the previous sample, rotated by the section's angle. */
    inline void rotate (AllpassRing& a, AllpassTap tapA, AllpassRing& b, AllpassTap tapB, float s, float c,
                        float& x1, float& x2, uint32_t writeIndex) noexcept
    {
        const float dA = a.outBefore, dB = b.outBefore;
        const float q1 = c * x1 - s * dA;
        const float q2 = c * x2 - s * dB;
        a.write (writeIndex, hadamard * (q1 - q2));
        a.read (writeIndex, tapA);
        b.write (writeIndex, hadamard * (q1 + q2));
        b.read (writeIndex, tapB);
        x1 = s * x1 + c * dA;
        x2 = s * x2 + c * dB;
    }
} // namespace

struct _ReverbCore::BlockSetup
{
    float cosPhi, sinPhi, cosTheta, sinTheta;
    float smoothing;
    float depthFull, depthSingle;
    float incSin[4], incCos[4];
    float loopGain;
    float kick;
    float entryTargets[5][2], middleTargets[5][2], exitTargets[4][2];
    float p1Target, p2Target, p3Target, p4Target;
};

_ReverbCore::_ReverbCore()
    : storage (new float[(size_t) numLongRings * coreLongRingSize + (size_t) numShortRings * coreShortRingSize])
{
    float* next = storage.get();
    auto takeLong = [&next] { auto* r = next; next += coreLongRingSize; return r; };
    auto takeShort = [&next] { auto* r = next; next += coreShortRingSize; return r; };

    forEachAllpassRing ([&takeLong] (AllpassRing& r) { r.ring = takeLong(); });
    w1 = takeLong();
    w2 = takeLong();
    m1 = takeShort();
    m2 = takeShort();
    j1 = takeShort();
    j2 = takeShort();

    setDefaults (48000);
}

template <typename Fn>
void _ReverbCore::forEachAllpassRing (Fn&& fn)
{
    for (auto* group : { entry.data(), middle.data(), exit.data() })
        for (int i = 0; i < (group == exit.data() ? exitSections : sectionsPerGroup); ++i)
        {
            fn (group[i].a);
            fn (group[i].b);
        }
    for (auto* line : { &p1, &p2, &p3, &p4 })
        fn (*line);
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
    std::fill (storage.get(), storage.get() + (size_t) numLongRings * coreLongRingSize
                                   + (size_t) numShortRings * coreShortRingSize, 0.0f);
    forEachAllpassRing ([] (AllpassRing& r) { r.clearState(); });
    for (auto& filter : absorption)
        filter.reset();
    lfo = {};
    phasesSet = false;
    runFlag = runFlagPrev = 0;
    writeIndex = 0;
    smoothedLeft = smoothedRight = 0.0f;
    loopLeft = loopRight = 0.0f;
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
    for (int k = 0; k < 4; ++k)
    {
        b.incSin[k] = std::sin (omega * oscillatorRatios[k]);
        b.incCos[k] = std::cos (omega * oscillatorRatios[k]);
    }

    const float s = std::clamp (size, 0.5f, 5.0f);
    const float t = std::clamp (decaySeconds, 0.1f, 60.0f);
    b.loopGain = std::pow (10.0f, -((1.25f * s - 0.25f) / t * 0.51f));

    for (int i = 0; i < 5; ++i)
        for (int r = 0; r < 2; ++r)
        {
            b.entryTargets[i][r] = primeDelay (s, entryMultipliers[i][r]);
            b.middleTargets[i][r] = primeDelay (s, middleMultipliers[i][r]);
        }
    for (int i = 0; i < 4; ++i)
        for (int r = 0; r < 2; ++r)
            b.exitTargets[i][r] = exitRings[i][r] > 0 ? primeDelay (s, exitRings[i][r]) : 0.0f;
    b.p1Target = primeDelay (s, p1Multiplier);
    b.p2Target = primeDelay (s, p2Multiplier);
    b.p3Target = primeDelay (s, p3Multiplier);
    b.p4Target = primeDelay (s, p4Multiplier);
    b.kick = phasesSet ? 0.0f : 1.0f;
    return b;
}

void _ReverbCore::process (int numSamples, std::array<const float*, 2> inputs, std::array<float*, 2> outputs) noexcept
{
    if (numSamples < 1)
        return;

    juce::ScopedNoDenormals noDenormals;

    for (auto& q : lfo)
    {
        const float magnitude = q.x * q.x + q.y * q.y;
        if (magnitude > 1e-12f)
        {
            const float scale = 1.0f / std::sqrt (magnitude);
            q.x *= scale;
            q.y *= scale;
        }
    }

    const float tanHigh = tanOfCrossover (std::clamp (highCrossoverHz, 1000.0f, 10000.0f));
    const float tanLow = tanOfCrossover (std::clamp (lowCrossoverHz, 100.0f, 6000.0f));
    for (auto& filter : absorption)
        filter.setCoefficients (tanHigh, tanLow, std::clamp (highGain, 0.0f, 1.0f),
                                std::clamp (midGain, 0.0f, 1.0f), std::clamp (lowGain, 0.0f, 1.0f));

    const auto setup = makeBlockSetup();
    for (int n = 0; n < numSamples; ++n)
        runSample (setup, inputs[0][n], inputs[1][n], outputs[0][n], outputs[1][n]);
}

float _ReverbCore::tanOfCrossover (float hz) const noexcept
{
    const float angle = hz * piOverRate;
    return angle < juce::MathConstants<float>::halfPi ? std::tan (angle) : 0.0f;
}

void _ReverbCore::runSample (const BlockSetup& b, float inLeft, float inRight, float& outLeft, float& outRight) noexcept
{
    const float first = (float) (1 - runFlagPrev);
    runFlag = 1;
    const uint32_t wi = writeIndex;

    const float kick = b.kick * first;
    for (int k = 0; k < 4; ++k)
    {
        auto& q = lfo[(size_t) k];
        q.xNext = q.x * b.incCos[k] + q.y * b.incSin[k];
        q.yNext = q.y * b.incCos[k] - q.x * b.incSin[k] + kick;
    }

    const float eY = b.depthSingle * (lfo[0].yNext + 1.0f);
    const float eX = b.depthSingle * (lfo[0].xNext + 1.0f);
    const float mixY = b.depthFull * (1.0f - (0.4f * lfo[0].yNext + 0.3f * lfo[1].yNext + 0.2f * lfo[2].yNext + 0.1f * lfo[3].yNext));
    const float mixX = b.depthFull * (1.0f - (0.4f * lfo[0].xNext + 0.3f * lfo[1].xNext + 0.2f * lfo[2].xNext + 0.1f * lfo[3].xNext));
    const auto tapEY = LagrangeTap::forModulation (eY);
    const auto tapEX = LagrangeTap::forModulation (eX);
    const auto tapMixY = LagrangeTap::forModulation (mixY);
    const auto tapMixX = LagrangeTap::forModulation (mixX);

    float x1 = loopLeft, x2 = loopRight;

    for (int i = 0; i < sectionsPerGroup; ++i)
    {
        auto& sec = entry[(size_t) i];
        const auto tapA = sec.a.smoothTap (b.entryTargets[i][0], slowSmoothing, first);
        const auto tapB = sec.b.smoothTap (b.entryTargets[i][1], slowSmoothing, first);
        rotate (sec.a, tapA, sec.b, tapB, b.sinTheta, b.cosTheta, x1, x2, wi);
    }

    m1[wi & coreShortRingMask] = x1;
    p1.write (wi, tapEY.readShort (m1, wi));
    x1 = p1.read (wi, p1.smoothTap (b.p1Target, fastSmoothing, first));
    m2[wi & coreShortRingMask] = x2;
    p2.write (wi, tapMixY.readShort (m2, wi));
    x2 = p2.read (wi, p2.smoothTap (b.p2Target, fastSmoothing, first));

    AllpassTap middleTaps[2 * sectionsPerGroup];
    for (int i = 0; i < sectionsPerGroup; ++i)
    {
        auto& sec = middle[(size_t) i];
        middleTaps[2 * i] = sec.a.smoothTap (b.middleTargets[i][0], slowSmoothing, first);
        middleTaps[2 * i + 1] = sec.b.smoothTap (b.middleTargets[i][1], slowSmoothing, first);
        rotate (sec.a, middleTaps[2 * i], sec.b, middleTaps[2 * i + 1], b.sinTheta, b.cosTheta, x1, x2, wi);
    }

    w1[wi & coreLongRingMask] = x1;
    p3.write (wi, tapEX.readLong (w1, wi));
    const float leftLoop = absorption[0].process (p3.read (wi, p3.smoothTap (b.p3Target, fastSmoothing, first)));
    j1[wi & coreShortRingMask] = b.loopGain * leftLoop + inLeft;
    smoothedLeft = (1.0f - b.smoothing) * tapEX.readShort (j1, wi) + b.smoothing * smoothedLeft;

    w2[wi & coreLongRingMask] = x2;
    p4.write (wi, tapMixX.readLong (w2, wi));
    const float rightLoop = absorption[1].process (p4.read (wi, p4.smoothTap (b.p4Target, fastSmoothing, first)));
    j2[wi & coreShortRingMask] = b.loopGain * rightLoop + inRight;
    smoothedRight = (1.0f - b.smoothing) * tapEY.readShort (j2, wi) + b.smoothing * smoothedRight;

    x1 = smoothedLeft;
    x2 = smoothedRight;
    for (int i = 0; i < exitSections; ++i)
    {
        auto& sec = exit[(size_t) i];
        auto tapFor = [&] (AllpassRing& ring, int r) {
            const int code = exitRings[i][r];
            return code > 0 ? ring.smoothTap (b.exitTargets[i][r], slowSmoothing, first) : middleTaps[-code - 1];
        };
        const auto tapA = tapFor (sec.a, 0);
        const auto tapB = tapFor (sec.b, 1);
        rotate (sec.a, tapA, sec.b, tapB, b.sinPhi, b.cosPhi, x1, x2, wi);
    }

    outLeft = loopLeft = x1;
    outRight = loopRight = x2;

    for (auto& q : lfo)
    {
        q.x = q.xNext;
        q.y = q.yNext;
    }
    runFlagPrev = runFlag;
    writeIndex = wi + 1;
}
} // namespace twdsp
