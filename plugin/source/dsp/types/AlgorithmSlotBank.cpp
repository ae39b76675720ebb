/*
 * Steers the two slots through changes of reverb type. selectType decides which slot keeps or
 * takes the asked-for type and sets every other active slot fading. processSlot updates and runs
 * one slot per block, and keepBooks then retires fading slots once they fall silent or grow too
 * old. A request that finds no free slot stays in pendingType for the caller to ask again after
 * processing, and makeRoomFor pushes the oldest fading slot into an output fade to free a place.
 * Nothing is processed until prepare has run.
 */
#include "dsp/types/AlgorithmSlotBank.h"
#include "dsp/common/SilentBlock.h"

#include <algorithm>

namespace twdsp
{
void AlgorithmSlotBank::prepare (double rate, int maxBlockSize)
{
    sampleRate = rate;
    blockSize = std::max (1, maxBlockSize);
    // Fades last 20 ms: at 48 kHz that is 960 samples, a step of 1/960 per sample. The max keeps
    // the step at most 1 at very low rates. The silence limit is 0.25 s (12000 samples at 48 kHz)
    // and the lifetime limit 30 s (1440000).
    fadeStep = 1.0 / std::max (1.0, 0.02 * rate);
    silenceLimit = (int) (0.25 * rate);
    lifetimeLimit = (int) (30.0 * rate);

    for (auto& slot : slots)
    {
        slot.prepare (rate, blockSize, objects);
        slot.setPhaseOffset (phaseOffset);
    }
    objects.prepare (rate, blockSize);
    objects.setDecorrelation (angles, seed);

    prepared = true;
    // Leaves every slot free and drops any pending type, so a fresh preparation starts with no
    // type running.
    reset();
}

void AlgorithmSlotBank::reset() noexcept
{
    for (auto& slot : slots)
        slot.clear();
    pendingType.reset();
}

void AlgorithmSlotBank::setDecorrelation (const double (&newAngles)[4], double newPhaseOffset, std::uint32_t newSeed) noexcept
{
    std::copy (std::begin (newAngles), std::end (newAngles), std::begin (angles));
    phaseOffset = newPhaseOffset;
    seed = newSeed;

    for (auto& slot : slots)
        slot.setPhaseOffset (phaseOffset);
    objects.setDecorrelation (angles, seed);
}

void AlgorithmSlotBank::selectType (ReverbType reverbType, bool snap) noexcept
{
    // A newer request replaces any waiting one.
    pendingType.reset();

    // A type the slots do not play only closes the inputs of the active slots; nothing is started.
    if (! runsInSlots (reverbType))
    {
        startFadingOutAllBut (nullptr);
        return;
    }

    if (auto* running = findSlot (reverbType, AlgorithmSlot::State::active))
    {
        startFadingOutAllBut (running);
        return;
    }

    // Reviving the fading slot reuses its ringing tail instead of starting a second object of the
    // same type.
    if (auto* fading = findSlot (reverbType, AlgorithmSlot::State::fadingOut))
    {
        fading->revive();
        startFadingOutAllBut (fading);
        return;
    }

    // Bit i is set when slot i was fading before this request, so makeRoomFor can tell those slots
    // from ones faded just below.
    int wasFadingMask = 0;
    for (int i = 0; i < numSlots; ++i)
        if (slots[(size_t) i].getState() == AlgorithmSlot::State::fadingOut)
            wasFadingMask |= 1 << i;

    startFadingOutAllBut (nullptr);

    if (auto* freeSlot = findSlot (std::nullopt, AlgorithmSlot::State::free))
    {
        // start fails when no object of the type is ready; the type then waits in pendingType.
        if (! freeSlot->start (reverbType, snap))
            pendingType = reverbType;
        return;
    }

    // Reached only when no slot is free: each is fading its input or its output.
    makeRoomFor (reverbType, wasFadingMask);
}

void AlgorithmSlotBank::makeRoomFor (ReverbType reverbType, int wasFadingMask) noexcept
{
    pendingType = reverbType;

    // A slot already fading its output will come free, so no second slot is cut short.
    for (const auto& slot : slots)
        if (slot.getState() == AlgorithmSlot::State::outputFade)
            return;

    // The oldest fading slot goes; between equal ages, one that was already fading before this
    // request is older than one that has only just been told to fade.
    AlgorithmSlot* oldest = nullptr;
    bool oldestWasFading = false;
    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[(size_t) i];
        if (slot.getState() != AlgorithmSlot::State::fadingOut)
            continue;

        const bool wasFading = (wasFadingMask & (1 << i)) != 0;
        if (oldest == nullptr || slot.ageSamples > oldest->ageSamples
            || (slot.ageSamples == oldest->ageSamples && wasFading && ! oldestWasFading))
        {
            oldest = &slot;
            oldestWasFading = wasFading;
        }
    }

    if (oldest != nullptr)
        oldest->startOutputFade();
}

void AlgorithmSlotBank::processSlot (int slotIndex, const EngineControls& controls, const double* inLeft,
                                     const double* inRight, double* outLeft, double* outRight, int n, bool inputQuiet)
{
    // Out-of-range indices, empty blocks and blocks longer than the prepared size are ignored, so
    // the slot's buffers are never overrun.
    if (! prepared || slotIndex < 0 || slotIndex >= numSlots || n <= 0 || n > blockSize)
        return;

    auto& slot = slots[(size_t) slotIndex];
    if (! slot.isInUse())
        return;

    slot.updateParameters (controls, sampleRate);
    const double peak = slot.process (inLeft, inRight, outLeft, outRight, n, fadeStep, inputQuiet);
    keepBooks (slot, peak, n);
}

void AlgorithmSlotBank::setRestAllowed (bool allowed) noexcept
{
    for (auto& slot : slots)
        slot.setRestAllowed (allowed);
}

void AlgorithmSlotBank::setRestOnlyBelowFloats (bool belowFloats) noexcept
{
    for (auto& slot : slots)
        slot.setRestOnlyBelowFloats (belowFloats);
}

bool AlgorithmSlotBank::isResting() const noexcept
{
    // With no slot in use this returns false.
    bool anyInUse = false;
    for (const auto& slot : slots)
    {
        if (slot.isInUse() && ! slot.isResting())
            return false;
        anyInUse = anyInUse || slot.isInUse();
    }
    return anyInUse;
}

void AlgorithmSlotBank::keepBooks (AlgorithmSlot& slot, double peak, int n) noexcept
{
    if (slot.getState() == AlgorithmSlot::State::outputFade)
    {
        // The output fade has reached silence, so the slot is freed and its object goes back.
        if (slot.getOutputFade() <= 0.0)
            slot.clear();
        return;
    }

    // Silence and age count only once the input has fully closed; an active slot or one still
    // fading in or out is left alone.
    if (slot.getState() != AlgorithmSlot::State::fadingOut || slot.getInputGain() > 0.0)
        return;

    // Any block peaking at or above quietTailLevel restarts the count. At 48 kHz with 512-sample
    // blocks, 24 quiet blocks in a row (12288 samples) reach the 12000-sample limit.
    slot.silentSamples = peak < quietTailLevel ? slot.silentSamples + n : 0;
    slot.ageSamples += n;

    // A silent tail is cleared at once with no output fade, since it is already under
    // quietTailLevel. A tail still sounding after the lifetime limit is faded out instead.
    if (slot.silentSamples >= silenceLimit)
        slot.clear();
    else if (slot.ageSamples >= lifetimeLimit)
        slot.startOutputFade();
}

void AlgorithmSlotBank::startFadingOutAllBut (const AlgorithmSlot* keep) noexcept
{
    for (auto& slot : slots)
        if (&slot != keep && slot.getState() == AlgorithmSlot::State::active)
            slot.startFadingOut();
}

AlgorithmSlot* AlgorithmSlotBank::findSlot (std::optional<ReverbType> reverbType, AlgorithmSlot::State state) noexcept
{
    for (auto& slot : slots)
        if (slot.getState() == state && (state == AlgorithmSlot::State::free || slot.getType() == reverbType))
            return &slot;
    return nullptr;
}
} // namespace twdsp
