#pragma once

#include "dsp/common/ReverbType.h"
#include "dsp/types/AlgorithmTypeControls.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

namespace twdsp
{
/** How the algorithm slots run one reverb type: its object and control record, its voicing, and
    what the slots do with the object beyond the steps all types share. One specialisation per
    type, listed in AlgorithmTypes. The functions that reach into the slot take it as a template
    argument, so that this list can come before the slot that walks it. */
template <ReverbType type>
struct AlgorithmRow;

/** What most types do; a row hides the steps its type does differently. */
template <ReverbType reverbType, typename ReverbClass, typename ParamsRecord>
struct AlgorithmRowDefaults
{
    static constexpr ReverbType type = reverbType;
    using Reverb = ReverbClass;
    using Params = ParamsRecord;

    /** Where the bank is prepared. */
    static void prepare (Reverb& reverb, double sampleRate, int blockSize) { reverb.prepare (sampleRate, blockSize); }
    /** The page-backed memory of the object's rings, which the bank keeps ready. */
    static void noteRings (const Reverb& reverb, ZeroedBlocks& blocks) { reverb.noteRings (blocks); }
    /** The speaker pair's seed, for a type whose noise it decorrelates. */
    static void setSeed (Reverb&, std::uint32_t) noexcept {}
    /** When a slot takes the type up, on the object just cleared for it. */
    static void takeUp (Reverb&) noexcept {}
    /** Before every block. */
    static void beforeBlock (Reverb&) noexcept {}
    /** A resting block: the object's clocks move on, its rings stand. */
    template <typename Slot>
    static void idle (Slot&, Reverb& reverb, const Params& params, int n) noexcept
    {
        reverb.idle (n, params);
    }
};

template <>
struct AlgorithmRow<ReverbType::hall> : AlgorithmRowDefaults<ReverbType::hall, HallReverb, HallParams>
{
    static constexpr AlgorithmTypeVoicing voicing { 0.35, 0.0, 2.8, 1000.0, 1.0, 0.0 };
    static Params paramsFor (const EngineControls& c) { return hallParamsFor (c); }

    static void prepare (Reverb& hall, double sampleRate, int blockSize)
    {
        voiceForSlot (hall.tuning);
        hall.prepare (sampleRate, blockSize);
    }
    static void setSeed (Reverb& hall, std::uint32_t seed) noexcept { hall.setSeed (seed); }
    static void beforeBlock (Reverb& hall) noexcept { voiceForSlot (hall.tuning); }
    template <typename Slot>
    static void run (Slot& slot, int n) noexcept { slot.runHall (n); }
};

template <>
struct AlgorithmRow<ReverbType::plate> : AlgorithmRowDefaults<ReverbType::plate, PlateReverb, PlateParams>
{
    static constexpr AlgorithmTypeVoicing voicing { 0.41, 0.9, -1.58, 10350.6, 0.1, 0.5 };
    static Params paramsFor (const EngineControls& c) { return plateParamsFor (c); }

    static void prepare (Reverb& plate, double sampleRate, int blockSize)
    {
        voiceForSlot (plate.tuning);
        plate.prepare (sampleRate, blockSize);
    }
    template <typename Slot>
    static void run (Slot& slot, int n) noexcept { slot.runPlate (n); }
};

template <>
struct AlgorithmRow<ReverbType::chamber> : AlgorithmRowDefaults<ReverbType::chamber, ChamberReverb, ChamberParams>
{
    static constexpr AlgorithmTypeVoicing voicing { 0.6, 0.45, -6.51, 3777.8, 0.1, 6.0 };
    static Params paramsFor (const EngineControls& c) { return chamberParamsFor (c); }

    template <typename Slot>
    static void run (Slot& slot, int n) noexcept { slot.runChamber (n); }
};

template <>
struct AlgorithmRow<ReverbType::spring> : AlgorithmRowDefaults<ReverbType::spring, SpringReverb, SpringParams>
{
    static constexpr AlgorithmTypeVoicing voicing { 0.63, 0.55, -4.59, 375.0, 0.446, 4.0 };
    static Params paramsFor (const EngineControls& c) { return springParamsFor (c); }

    /** The springs keep their memory on the heap, resident from the start. */
    static void noteRings (const Reverb&, ZeroedBlocks&) {}
    template <typename Slot>
    static void run (Slot& slot, int n) noexcept { slot.runSpring (n); }
    template <typename Slot>
    static void idle (Slot&, Reverb& spring, const Params& params, int n) noexcept
    {
        const int piece = std::max (1, spring.maxBlockPerCall());
        for (int start = 0; start < n; start += piece)
            spring.idle (std::min (piece, n - start), params);
    }
};

template <>
struct AlgorithmRow<ReverbType::bloom> : AlgorithmRowDefaults<ReverbType::bloom, BloomReverb, BloomParams>
{
    static constexpr AlgorithmTypeVoicing voicing { 2.0, 0.0, -5.56, 1000.0, 1.0, 0.0 };
    static Params paramsFor (const EngineControls& c) { return bloomParamsFor (c); }

    /** The machine's word in the slots: 12 bits beyond its 16-bit base. */
    static constexpr int wordBits = 12;

    static void prepare (Reverb& bloom, double sampleRate, int) { bloom.prepare (sampleRate); }
    static void takeUp (Reverb& bloom) noexcept
    {
        bloom.setWordLength (wordBits);
        bloom.setCalibrationIndex (BloomPrograms::bloomIndex); // the program's own level calibration
        bloom.selectProgram (BloomPrograms::bloomIndex);
        bloom.reset();
    }
    static void beforeBlock (Reverb& bloom) noexcept { bloom.setWordLength (wordBits); }
    template <typename Slot>
    static void run (Slot& slot, int n) noexcept { slot.runBloom (n); }
    template <typename Slot>
    static void idle (Slot& slot, Reverb& bloom, const Params& params, int n) noexcept
    {
        bloom.idle (n, params);
        slot.modDelay.writeSilence (n, params.modRate);
    }
};

/** A list of reverb types with a row each, walked at compile time. */
template <ReverbType... types>
struct AlgorithmTypeSet
{
    /** The types, in list order. */
    static constexpr std::array<ReverbType, sizeof...(types)> list { types... };

    static constexpr bool contains (ReverbType type) noexcept { return ((type == types) || ...); }

    /** Calls visit with each type's row, an empty object that stands for its type, in list order. */
    template <typename Visit>
    static void forEach (Visit&& visit)
    {
        (visit (AlgorithmRow<types> {}), ...);
    }

    /** Calls visit with the row of the type; false, calling nothing, for a type not in the list.
        It jumps through a table, as a switch would: a chain of comparisons would make the
        optimiser take the later types' blocks for rare ones and leave their loops scalar. */
    template <typename Visit>
    static bool visit (ReverbType type, Visit&& visit)
    {
        using Visitor = std::remove_reference_t<Visit>;
        using Call = void (*) (Visitor&);
        static constexpr auto calls = [] {
            std::array<Call, numReverbTypes> table {};
            ((table[(size_t) indexOfReverbType (types)] = [] (Visitor& v) { v (AlgorithmRow<types> {}); }), ...);
            return table;
        }();

        const auto index = (size_t) indexOfReverbType (type);
        if (index >= calls.size() || calls[index] == nullptr)
            return false;
        calls[index] (visit);
        return true;
    }

    /** One Each<Row> for every type. */
    template <template <typename Row> class Each>
    using Tuple = std::tuple<Each<AlgorithmRow<types>>...>;
};

/** The types that run in the algorithm slots, in the order in which the bank keeps objects of
    them ready within its budget: by how many pages their first block would otherwise fault in,
    the most first. A new type is its own folder, a row above and its place here. */
using AlgorithmTypes = AlgorithmTypeSet<ReverbType::chamber, ReverbType::plate, ReverbType::hall, ReverbType::bloom,
                                        ReverbType::spring>;

/** Whether the type runs in the algorithm slots. */
constexpr bool runsInSlots (ReverbType type) noexcept
{
    return AlgorithmTypes::contains (type);
}

/** The voicing of a type that runs in the slots (Hall's for any other type). */
inline const AlgorithmTypeVoicing& voicingFor (ReverbType type) noexcept
{
    const AlgorithmTypeVoicing* voicing = &AlgorithmRow<ReverbType::hall>::voicing;
    AlgorithmTypes::visit (type, [&voicing] (auto row) { voicing = &decltype (row)::voicing; });
    return *voicing;
}
} // namespace twdsp
