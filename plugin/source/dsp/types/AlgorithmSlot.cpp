/*
 * Runs one reverb type for a slot on an object lent by the shared AlgorithmObjects bank. start
 * lends an object and ramps the input in; startFadingOut ramps the input out while the tail plays
 * on; clear gives the object back. Each block, process ramps the input into the slot's own
 * buffers, applies the voicing resonance, dispatches to the type's run function through
 * AlgorithmTypes, and adds the trimmed, faded result to the output. keepRestBooks counts quiet
 * samples so a long-silent slot only idles its type instead of running it.
 */
#include "dsp/types/AlgorithmSlot.h"

#include "dsp/common/SilentBlock.h"

#include <algorithm>
#include <cmath>

namespace twdsp
{
void AlgorithmSlot::prepare (double sampleRate, int maxBlockSize, AlgorithmObjects& objectsToUse)
{
    const int block = std::max (1, maxBlockSize);
    // The rest threshold in samples, e.g. restSeconds times 48000 at 48 kHz.
    restSamples = (std::int64_t) (restSeconds * sampleRate);
    objects = &objectsToUse;
    objectIndex = -1;

    modDelay.prepare (sampleRate);

    // These buffers set the largest n process handles; longer requests are cut to this length.
    left.assign ((size_t) block, 0.0);
    right.assign ((size_t) block, 0.0);
    leftFloat.assign ((size_t) block, 0.0f);
    rightFloat.assign ((size_t) block, 0.0f);
}

void AlgorithmSlot::setPhaseOffset (double phaseOffset) noexcept
{
    modDelay.setPhaseOffset (phaseOffset);
}

void AlgorithmSlot::giveBackObject() noexcept
{
    // Only a slot holding both a type and a lent index gives back; the index is cleared either
    // way.
    if (objects != nullptr && objectIndex >= 0 && reverbType)
        objects->giveBack (*reverbType, objectIndex);
    objectIndex = -1;
}

void AlgorithmSlot::clear() noexcept
{
    giveBackObject();

    state = State::free;
    reverbType.reset();
    inputGain = inputTarget = 0.0;
    outputFade = 1.0;
    silentSamples = ageSamples = 0;
    resting = false;
    quietSamples = 0;
    modDelay.reset();
    resonance.reset();
}

bool AlgorithmSlot::start (ReverbType type, bool snap) noexcept
{
    if (objects == nullptr)
        return false;

    // Lending comes before giving back the current object, so a failed lend leaves the slot
    // playing what it had.
    const int index = objects->lend (type);
    if (index < 0)
        return false;

    giveBackObject();
    reverbType = type;
    objectIndex = index;
    AlgorithmTypes::visit (type, [this] (auto row) { decltype (row)::takeUp (objectOf<decltype (row)>()); });

    state = State::active;
    inputTarget = 1.0;
    // snap starts at full input; otherwise the input ramps in from 0 by fadeStep per sample in
    // process.
    inputGain = snap ? 1.0 : 0.0;
    outputFade = 1.0;
    silentSamples = ageSamples = 0;
    resting = false;
    quietSamples = 0;
    levelTrimDb = voicingFor (type).levelTrimDb;
    return true;
}

void AlgorithmSlot::startFadingOut() noexcept
{
    state = State::fadingOut;
    // Only the input ramps to 0; the object keeps playing its tail.
    inputTarget = 0.0;
    silentSamples = ageSamples = 0;
}

void AlgorithmSlot::revive() noexcept
{
    // The input gain is kept, so the ramp turns back from wherever the fade-out had reached.
    state = State::active;
    inputTarget = 1.0;
    ageSamples = 0;
}

void AlgorithmSlot::updateParameters (const EngineControls& controls, double sampleRate)
{
    if (! reverbType)
        return;

    AlgorithmTypes::visit (*reverbType, [this, &controls] (auto row) {
        using Row = decltype (row);
        // beforeBlock needs an object; the parameters are computed even without one.
        if (hasObject())
            Row::beforeBlock (objectOf<Row>());
        auto& record = recordOf<Row>();
        record.params = record.last.get (Row::paramsFor, controls);
    });

    const auto& voicing = voicingFor (*reverbType);
    resonance.design (voicing.resonanceHz, voicing.resonanceQ, voicing.resonanceDb, sampleRate);
    // The trim in dB becomes a linear gain, e.g. -6 dB gives about 0.501.
    outputGain = trimGain.get ([] (double db) { return std::pow (10.0, db / 20.0); }, levelTrimDb);
}

double AlgorithmSlot::process (const double* inLeft, const double* inRight, double* outLeft, double* outRight, int n,
                               double fadeStep, bool inputQuiet) noexcept
{
    n = std::min (n, (int) left.size());
    if (n <= 0)
        return 0.0;

    // A resting slot skips the run only while the input stays quiet, the input ramp has reached
    // its target and no output fade is under way; it then idles the type and writes nothing to the
    // outputs.
    if (resting && inputQuiet && inputGain == inputTarget && state != State::outputFade)
    {
        idleType (n);
        return 0.0;
    }
    resting = false;

    for (int i = 0; i < n; ++i)
    {
        // The input gain steps by fadeStep per sample toward its target without overshooting;
        // fadeStep 0.01 takes 100 samples from 0 to 1.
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
        // Only the outputFade state fades the output, one fadeStep per sample down to 0.
        if (state == State::outputFade)
            outputFade = std::max (0.0, outputFade - fadeStep);

        const double gain = outputGain * outputFade;
        const double a = gain * left[(size_t) i];
        const double b = gain * right[(size_t) i];
        // Added rather than written, so several slots can sum into the same output.
        outLeft[i] += a;
        outRight[i] += b;
        peak = std::max (peak, std::max (std::abs (a), std::abs (b)));
    }
    keepRestBooks (inputQuiet, peak, n);
    return peak;
}

void AlgorithmSlot::keepRestBooks (bool inputQuiet, double peak, int n) noexcept
{
    // The quiet threshold is the float zero floor when only sub-float output may rest, otherwise
    // restFloor.
    const bool outputQuiet = peak < (restOnlyBelowFloats ? floatZeroFloor : restFloor);
    // Disallowed rest, a non-quiet input or a loud output restarts the count; with 512-sample
    // blocks, rest comes after restSamples/512 quiet blocks, rounded up.
    quietSamples = restAllowed && inputQuiet && outputQuiet ? quietSamples + n : 0;
    // Resting is never set during an output fade.
    resting = quietSamples >= restSamples && state != State::outputFade;
}

void AlgorithmSlot::idleType (int n) noexcept
{
    if (! hasObject() || ! reverbType)
        return;

    AlgorithmTypes::visit (*reverbType, [this, n] (auto row) {
        using Row = decltype (row);
        Row::idle (*this, objectOf<Row>(), recordOf<Row>().params, n);
    });
}

void AlgorithmSlot::runType (int n) noexcept
{
    if (! hasObject() || ! reverbType)
        return;

    AlgorithmTypes::visit (*reverbType, [this, n] (auto row) { decltype (row)::run (*this, n); });
}

void AlgorithmSlot::runHall (int n) noexcept
{
    using Row = AlgorithmRow<ReverbType::hall>;
    // Hall runs in place on the double buffers.
    objectOf<Row>().process (left.data(), right.data(), left.data(), right.data(), n, recordOf<Row>().params);
}

void AlgorithmSlot::runPlate (int n) noexcept
{
    using Row = AlgorithmRow<ReverbType::plate>;
    // Plate works in float: the block is narrowed, processed in place and widened back.
    toFloat (n);
    objectOf<Row>().process (leftFloat.data(), rightFloat.data(), leftFloat.data(), rightFloat.data(), n, recordOf<Row>().params);
    fromFloat (n);
}

void AlgorithmSlot::runSpring (int n) noexcept
{
    using Row = AlgorithmRow<ReverbType::spring>;
    toFloat (n);
    auto& spring = objectOf<Row>();
    const auto& params = recordOf<Row>().params;
    // Spring gets pieces no longer than its per-call limit, at least 1 sample each; n 512 with a
    // limit of 128 makes four calls.
    const int piece = std::max (1, spring.maxBlockPerCall());
    for (int start = 0; start < n; start += piece)
        spring.process (leftFloat.data() + start, rightFloat.data() + start, std::min (piece, n - start), params);
    fromFloat (n);
}

void AlgorithmSlot::runChamber (int n) noexcept
{
    using Row = AlgorithmRow<ReverbType::chamber>;
    toFloat (n);
    objectOf<Row>().process (leftFloat.data(), rightFloat.data(), leftFloat.data(), rightFloat.data(), n, recordOf<Row>().params);
    fromFloat (n);
}

void AlgorithmSlot::runBloom (int n) noexcept
{
    using Row = AlgorithmRow<ReverbType::bloom>;
    const auto& params = recordOf<Row>().params;
    objectOf<Row>().process (left.data(), right.data(), left.data(), right.data(), n, params);
    modDelay.process (left.data(), right.data(), n, params.modRate, params.modDepth);

    // The chorus mix keeps the Bloom's level at any depth (0.30 is the sum of its voices' squared weights).
    const double m = 0.55 * std::clamp ((double) params.modDepth, 0.0, 1.0);
    // At depth 1, m is 0.55 and the sum is 0.0908 + 0.2025 = 0.2933, so level is about 1.85; at
    // depth 0 level is 1.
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
