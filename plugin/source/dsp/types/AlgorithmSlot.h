#pragma once

#include "dsp/common/LastResult.h"
#include "dsp/common/ModDelay.h"
#include "dsp/common/ResonanceFilter.h"
#include "dsp/types/AlgorithmObjects.h"
#include "dsp/types/AlgorithmTypeList.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace twdsp
{
/** One of the slot bank's two places for an algorithmic reverb type. It borrows an object of the
    type it takes up from the bank's objects, opens and closes its input with a linear fade,
    colours the input with the type's resonance, runs the type and adds its trimmed output to the
    bank's output. */
class AlgorithmSlot
{
public:
    enum class State { free, active, fadingOut, outputFade };

    /** Prepares the modulated delay (used by Bloom) and the buffers; the type objects come from
        objects, which must outlive the slot's use. Drops a borrowed object without giving it back. */
    void prepare (double sampleRate, int maxBlockSize, AlgorithmObjects& objects);
    /** The modulated delay's phase offset of this speaker pair. */
    void setPhaseOffset (double phaseOffset) noexcept;

    /** Free again; the object that ran goes back to the bank's objects. */
    void clear() noexcept;

    /** Takes up a type: a cleared object of it starts from silence, the input opens from 0 (or at
        once). False, leaving the slot as it was, when no object of the type is ready. */
    bool start (ReverbType reverbType, bool snap) noexcept;
    /** The input closes; the type keeps running so that its tail rings out. */
    void startFadingOut() noexcept;
    /** A slot that is fading out becomes active again; its input rises from where it is. */
    void revive() noexcept;
    /** The output falls to silence over the fade time, after which the slot is cleared. */
    void startOutputFade() noexcept { state = State::outputFade; }

    /** Maps the controls onto the type's record, the resonance filter and the output gain. */
    void updateParameters (const EngineControls& controls, double sampleRate);

    /** One block: fades the input in or out, runs the type and adds its output to out. Returns
        the peak of what was added. n must not exceed the prepared block size. inputQuiet tells
        that both inputs stay under the rest floor: a type whose tail has died away then rests. */
    double process (const double* inLeft, const double* inRight, double* outLeft, double* outRight, int n,
                    double fadeStep, bool inputQuiet) noexcept;

    /** With true only output under floatZeroFloor counts toward a rest, and the caller passes
        inputQuiet only for input under it: for a type whose tail reaches the octave shifters,
        whose phases a tail under the rest floor still moves. */
    void setRestOnlyBelowFloats (bool belowFloats) noexcept { restOnlyBelowFloats = belowFloats; }

    /** Whether the type rested in the last block: it only moved its clocks on and added nothing. */
    bool isResting() const noexcept { return resting; }
    /** With false the type never rests but always runs in full; for comparing the two. */
    void setRestAllowed (bool allowed) noexcept { restAllowed = allowed; }

    /** A tail that stays under the rest floor for this long, while the input does too, is over.
        The time is longer than any ring a type reads, so nothing still travelling through the type
        can surface after it. */
    static constexpr double restSeconds = 6.0;

    State getState() const noexcept { return state; }
    bool isInUse() const noexcept { return state != State::free; }
    /** The type the slot plays; none while it is free. */
    std::optional<ReverbType> getType() const noexcept { return reverbType; }
    double getInputGain() const noexcept { return inputGain; }
    double getOutputFade() const noexcept { return outputFade; }
    double getOutputGain() const noexcept { return outputGain; }

    // Bookkeeping of a slot that is fading out, in samples.
    int silentSamples = 0;
    int ageSamples = 0;

    // The records and the borrowed object, for checks from outside.
    template <ReverbType type>
    const typename AlgorithmRow<type>::Params& getParams() const noexcept
    {
        return std::get<TypeRecord<AlgorithmRow<type>>> (records).params;
    }
    /** The object the slot borrowed when it plays the type, else null. */
    template <ReverbType type>
    const typename AlgorithmRow<type>::Reverb* getObject() const noexcept
    {
        return hasObject() && reverbType == type ? &objects->object<type> (objectIndex) : nullptr;
    }
    const ResonanceFilter& getResonanceFilter() const noexcept { return resonance; }
    int getObjectIndex() const noexcept { return objectIndex; }

private:
    template <ReverbType>
    friend struct AlgorithmRow;

    /** A type's control record and the controls it was last worked out for: they mostly stand still. */
    template <typename Row>
    struct TypeRecord
    {
        typename Row::Params params;
        LastResult<typename Row::Params, EngineControls> last;
    };

    template <typename Row>
    TypeRecord<Row>& recordOf() noexcept
    {
        return std::get<TypeRecord<Row>> (records);
    }
    /** The borrowed object, which is of the type the slot plays. */
    template <typename Row>
    typename Row::Reverb& objectOf() noexcept
    {
        return objects->object<Row::type> (objectIndex);
    }

    bool hasObject() const noexcept { return objects != nullptr && objectIndex >= 0; }
    void giveBackObject() noexcept;
    void runType (int n) noexcept;
    /** The resting type's block: its oscillators, noise and smoothing move on, its rings stand. */
    void idleType (int n) noexcept;
    void keepRestBooks (bool inputSilent, double peak, int n) noexcept;
    void runHall (int n) noexcept;
    void runPlate (int n) noexcept;
    void runChamber (int n) noexcept;
    void runSpring (int n) noexcept;
    void runBloom (int n) noexcept;
    void toFloat (int n) noexcept;
    void fromFloat (int n) noexcept;

    State state = State::free;
    std::optional<ReverbType> reverbType;
    AlgorithmObjects* objects = nullptr;
    int objectIndex = -1; // of the borrowed object of reverbType, -1 when none
    double inputGain = 0.0, inputTarget = 0.0;
    double outputFade = 1.0;
    double levelTrimDb = 0.0, outputGain = 1.0;
    bool resting = false, restAllowed = true, restOnlyBelowFloats = false;
    std::int64_t quietSamples = 0, restSamples = 288000;

    AlgorithmTypes::Tuple<TypeRecord> records;
    LastResult<double, double> trimGain;

    ModDelay modDelay;
    ResonanceFilter resonance;

    std::vector<double> left, right;
    std::vector<float> leftFloat, rightFloat;
};
} // namespace twdsp
