#include "dsp/types/AlgorithmSlot.h"

#include "dsp/common/SilentBlock.h"

#include <algorithm>
#include <cmath>

namespace twdsp
{
namespace
{
    template <typename Type>
    Type& created (std::unique_ptr<Type>& object)
    {
        if (object == nullptr)
            object = std::make_unique<Type>();
        return *object;
    }
} // namespace

void AlgorithmSlot::prepare (double sampleRate, int maxBlockSize)
{
    const int block = std::max (1, maxBlockSize);
    typesAwayFromReset = ~0u;
    restSamples = (std::int64_t) (restSeconds * sampleRate);

    created (bloom).prepare (sampleRate);
    created (chamber).prepare (sampleRate, block);
    voiceForSlot (created (hall).tuning);
    hall->prepare (sampleRate, block);
    voiceForSlot (created (plate).tuning);
    plate->prepare (sampleRate, block);
    created (spring).prepare (sampleRate, block);

    modDelay.prepare (sampleRate);

    left.assign ((size_t) block, 0.0);
    right.assign ((size_t) block, 0.0);
    leftFloat.assign ((size_t) block, 0.0f);
    rightFloat.assign ((size_t) block, 0.0f);
}

void AlgorithmSlot::setDecorrelation (const double (&angles)[4], double phaseOffset, std::uint32_t seed) noexcept
{
    typesAwayFromReset = ~0u;
    if (bloom != nullptr)
        bloom->setPhases (angles);
    if (chamber != nullptr)
        chamber->setPhases (angles);
    if (hall != nullptr)
    {
        hall->setPhases (angles);
        hall->setSeed (seed);
    }
    if (plate != nullptr)
        plate->setPhases (angles);
    if (spring != nullptr)
        spring->setPhases (angles);

    modDelay.setPhaseOffset (phaseOffset);
}

void AlgorithmSlot::clear() noexcept
{
    // Only the type that ran holds state; the other objects are still as their last reset left them.
    resetType (reverbType);

    state = State::free;
    reverbType = -1;
    inputGain = inputTarget = 0.0;
    outputFade = 1.0;
    silentSamples = ageSamples = 0;
    resting = false;
    quietSamples = 0;
    modDelay.reset();
    resonance.reset();
}

void AlgorithmSlot::resetAllTypes() noexcept
{
    for (const int type : { AlgorithmType::hall, AlgorithmType::plate, AlgorithmType::chamber, AlgorithmType::spring,
                            AlgorithmType::bloom })
        resetType (type);
}

void AlgorithmSlot::resetType (int type) noexcept
{
    if (type >= 0 && type < 32)
        typesAwayFromReset &= ~(1u << type);
    switch (type)
    {
        case AlgorithmType::hall: if (hall != nullptr) hall->reset(); break;
        case AlgorithmType::plate: if (plate != nullptr) plate->reset(); break;
        case AlgorithmType::chamber: if (chamber != nullptr) chamber->reset(); break;
        case AlgorithmType::spring: if (spring != nullptr) spring->reset(); break;
        case AlgorithmType::bloom: if (bloom != nullptr) bloom->reset(); break;
        default: break;
    }
}

void AlgorithmSlot::start (int type, bool snap) noexcept
{
    reverbType = type;
    if (type < 0 || type >= 32 || (typesAwayFromReset & (1u << type)) != 0)
        resetType (type);

    if (type == AlgorithmType::bloom && bloom != nullptr)
    {
        bloom->setWordLength (12);
        bloom->setCalibrationIndex (4);
        bloom->selectProgram (4); // "BLOOM"
        bloom->reset();
    }

    state = State::active;
    inputTarget = 1.0;
    inputGain = snap ? 1.0 : 0.0;
    outputFade = 1.0;
    silentSamples = ageSamples = 0;
    resting = false;
    quietSamples = 0;
    levelTrimDb = voicingFor (type).levelTrimDb;
}

void AlgorithmSlot::startFadingOut() noexcept
{
    state = State::fadingOut;
    inputTarget = 0.0;
    silentSamples = ageSamples = 0;
}

void AlgorithmSlot::revive() noexcept
{
    state = State::active;
    inputTarget = 1.0;
    ageSamples = 0;
}

void AlgorithmSlot::updateParameters (const EngineControls& controls, double sampleRate)
{
    switch (reverbType)
    {
        case AlgorithmType::hall:
            if (hall != nullptr)
                voiceForSlot (hall->tuning);
            hallParams = hallRecord.get (hallParamsFor, controls);
            break;
        case AlgorithmType::plate: plateParams = plateRecord.get (plateParamsFor, controls); break;
        case AlgorithmType::chamber: chamberParams = chamberRecord.get (chamberParamsFor, controls); break;
        case AlgorithmType::spring: springParams = springRecord.get (springParamsFor, controls); break;
        case AlgorithmType::bloom:
            bloomParams = bloomRecord.get (bloomParamsFor, controls);
            if (bloom != nullptr)
                bloom->setWordLength (12);
            break;
        default: break;
    }

    const auto& voicing = voicingFor (reverbType);
    resonance.design (voicing.resonanceHz, voicing.resonanceQ, voicing.resonanceDb, sampleRate);
    outputGain = trimGain.get ([] (double db) { return std::pow (10.0, db / 20.0); }, levelTrimDb);
}

double AlgorithmSlot::process (const double* inLeft, const double* inRight, double* outLeft, double* outRight, int n,
                               double fadeStep, bool inputQuiet) noexcept
{
    n = std::min (n, (int) left.size());
    if (n <= 0)
        return 0.0;

    if (resting && inputQuiet && inputGain == inputTarget && state != State::outputFade)
    {
        idleType (n);
        return 0.0;
    }
    resting = false;

    for (int i = 0; i < n; ++i)
    {
        inputGain = inputGain < inputTarget ? std::min (inputTarget, inputGain + fadeStep)
                                            : std::max (inputTarget, inputGain - fadeStep);
        left[(size_t) i] = inputGain * inLeft[i];
        right[(size_t) i] = inputGain * inRight[i];
    }

    if (resonance.enabled)
    {
        resonance.process (left.data(), n, 0);
        resonance.process (right.data(), n, 1);
    }

    runType (n);

    double peak = 0.0;
    for (int i = 0; i < n; ++i)
    {
        if (state == State::outputFade)
            outputFade = std::max (0.0, outputFade - fadeStep);

        const double gain = outputGain * outputFade;
        const double a = gain * left[(size_t) i];
        const double b = gain * right[(size_t) i];
        outLeft[i] += a;
        outRight[i] += b;
        peak = std::max (peak, std::max (std::abs (a), std::abs (b)));
    }
    keepRestBooks (inputQuiet, peak, n);
    return peak;
}

void AlgorithmSlot::keepRestBooks (bool inputQuiet, double peak, int n) noexcept
{
    const bool outputQuiet = peak < (restOnlyBelowFloats ? floatZeroFloor : restFloor);
    quietSamples = restAllowed && inputQuiet && outputQuiet ? quietSamples + n : 0;
    resting = quietSamples >= restSamples && state != State::outputFade;
}

void AlgorithmSlot::idleType (int n) noexcept
{
    if (reverbType >= 0 && reverbType < 32)
        typesAwayFromReset |= 1u << reverbType;
    switch (reverbType)
    {
        case AlgorithmType::hall: hall->idle (n, hallParams); break;
        case AlgorithmType::plate: plate->idle (n, plateParams); break;
        case AlgorithmType::chamber: chamber->idle (n, chamberParams); break;
        case AlgorithmType::spring:
        {
            const int piece = std::max (1, spring->maxBlockPerCall());
            for (int start = 0; start < n; start += piece)
                spring->idle (std::min (piece, n - start), springParams);
            break;
        }
        case AlgorithmType::bloom:
            bloom->idle (n, bloomParams);
            modDelay.writeSilence (n, bloomParams.modRate);
            break;
        default: break;
    }
}

void AlgorithmSlot::runType (int n) noexcept
{
    if (reverbType >= 0 && reverbType < 32)
        typesAwayFromReset |= 1u << reverbType;
    switch (reverbType)
    {
        case AlgorithmType::hall: runHall (n); break;
        case AlgorithmType::plate: runPlate (n); break;
        case AlgorithmType::chamber: runChamber (n); break;
        case AlgorithmType::spring: runSpring (n); break;
        case AlgorithmType::bloom: runBloom (n); break;
        default: break;
    }
}

void AlgorithmSlot::runHall (int n) noexcept
{
    hall->process (left.data(), right.data(), left.data(), right.data(), n, hallParams);
}

void AlgorithmSlot::runPlate (int n) noexcept
{
    toFloat (n);
    plate->process (leftFloat.data(), rightFloat.data(), leftFloat.data(), rightFloat.data(), n, plateParams);
    fromFloat (n);
}

void AlgorithmSlot::runSpring (int n) noexcept
{
    toFloat (n);
    const int piece = std::max (1, spring->maxBlockPerCall());
    for (int start = 0; start < n; start += piece)
        spring->process (leftFloat.data() + start, rightFloat.data() + start, std::min (piece, n - start), springParams);
    fromFloat (n);
}

void AlgorithmSlot::runChamber (int n) noexcept
{
    toFloat (n);
    chamber->process (leftFloat.data(), rightFloat.data(), leftFloat.data(), rightFloat.data(), n, chamberParams);
    fromFloat (n);
}

void AlgorithmSlot::runBloom (int n) noexcept
{
    bloom->process (left.data(), right.data(), left.data(), right.data(), n, bloomParams);
    modDelay.process (left.data(), right.data(), n, bloomParams.modRate, bloomParams.modDepth);

    // The chorus mix keeps the Bloom's level at any depth (0.30 is the sum of its voices' squared weights).
    const double m = 0.55 * std::clamp ((double) bloomParams.modDepth, 0.0, 1.0);
    const double level = 1.0 / std::sqrt (m * m * 0.30 + (1.0 - m) * (1.0 - m));
    for (int i = 0; i < n; ++i)
    {
        left[(size_t) i] *= level;
        right[(size_t) i] *= level;
    }
}

void AlgorithmSlot::toFloat (int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        leftFloat[(size_t) i] = (float) left[(size_t) i];
        rightFloat[(size_t) i] = (float) right[(size_t) i];
    }
}

void AlgorithmSlot::fromFloat (int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        left[(size_t) i] = leftFloat[(size_t) i];
        right[(size_t) i] = rightFloat[(size_t) i];
    }
}
} // namespace twdsp
