#pragma once

#include "dsp/types/AlgorithmObjects.h"
#include "dsp/types/AlgorithmSlot.h"
#include "dsp/types/AlgorithmTypeControls.h"

#include <array>
#include <cstdint>
#include <optional>

namespace twdsp
{
/** Runs the algorithmic reverb types of one speaker pair in two slots, so that a change of type
    crossfades: the old slot's input closes over 20 ms while its tail rings out, the new slot's
    input opens over 20 ms. A third type asked for while both slots are busy waits until the older
    fading slot has faded its output away. */
class AlgorithmSlotBank
{
public:
    static constexpr int numSlots = 2;

    void prepare (double rate, int maxBlockSize);
    void reset() noexcept;

    /** Once per chunk with the engine's type, and again with the pending type after processing.
        snap opens a newly taken slot's input at once. */
    void selectType (ReverbType reverbType, bool snap) noexcept;

    /** Adds the slot's output to out; the engine clears out first. inputQuiet tells that both
        inputs stay under the rest floor. */
    void processSlot (int slot, const EngineControls& controls, const double* inLeft, const double* inRight,
                      double* outLeft, double* outRight, int n, bool inputQuiet = false);

    /** With false the types never rest once their tails have died away; for comparing the two. */
    void setRestAllowed (bool allowed) noexcept;
    /** See AlgorithmSlot::setRestOnlyBelowFloats. */
    void setRestOnlyBelowFloats (bool belowFloats) noexcept;
    /** Whether every slot in use rested in its last block. */
    bool isResting() const noexcept;

    void setDecorrelation (const double (&angles)[4], double phaseOffset, std::uint32_t seed) noexcept;

    /** Another thread than the audio thread, not while the bank is prepared: clears the type
        objects the slots have finished with and gives their memory back. Returns how many. */
    int releaseIdleMemory() noexcept { return prepared ? objects.releaseGivenBack() : 0; }
    /** See AlgorithmObjects::setPairIndex. */
    void setPairIndex (int pairIndex) noexcept { objects.setPairIndex (pairIndex); }
    const AlgorithmObjects& getObjects() const noexcept { return objects; }

    bool isPrepared() const noexcept { return prepared; }
    int getBlockSize() const noexcept { return blockSize; }
    bool hasPendingType() const noexcept { return pendingType.has_value(); }
    /** The type that waits for a free slot; only while hasPendingType. */
    ReverbType getPendingType() const noexcept { return *pendingType; }
    bool isSlotInUse (int slot) const noexcept { return slots[(size_t) slot].isInUse(); }
    const AlgorithmSlot& getSlot (int slot) const noexcept { return slots[(size_t) slot]; }

private:
    void startFadingOutAllBut (const AlgorithmSlot* keep) noexcept;
    AlgorithmSlot* findSlot (std::optional<ReverbType> reverbType, AlgorithmSlot::State state) noexcept;
    void makeRoomFor (ReverbType reverbType, int wasFadingMask) noexcept;
    void keepBooks (AlgorithmSlot& slot, double peak, int n) noexcept;

    AlgorithmObjects objects;
    std::array<AlgorithmSlot, numSlots> slots;
    double sampleRate = 48000.0;
    double fadeStep = 1.0 / 960.0;
    double angles[4] {};
    double phaseOffset = 0.0;
    std::uint32_t seed = 0;
    int blockSize = 512;
    int silenceLimit = 12000;
    int lifetimeLimit = 1440000;
    std::optional<ReverbType> pendingType;
    bool prepared = false;
};
} // namespace twdsp
