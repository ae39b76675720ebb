#pragma once

#include "dsp/common/ZeroedBuffer.h"
#include "dsp/types/AlgorithmTypeList.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace twdsp
{
/** The reverb type objects of one slot bank: three of each algorithm type, created and prepared
    with the bank and lent to its slots as they take up a type.

    An object given back still holds the tail it last played. Another thread (never the audio
    thread) releases such objects: it clears them and gives their rings' memory back to the system,
    so that an instance keeps resident only what it plays. The same thread keeps one released
    object ready of each type that does not play: every page of its rings mapped, so that the
    type's first blocks write and read them without faulting pages in on the audio thread (a
    playing type chosen again revives its slot and takes no object). Lending prefers a ready
    object, then a released one; an object that is given back but not yet released is cleared by
    the lender itself. A slot takes up a type only while it is free, so the other slot holds at
    most one object of the type and the other thread works on at most one more: the third is
    always there to lend, and a type starts in the chunk it is chosen.

    Threads: prepare, setPairIndex and setDecorrelation run where the bank is prepared; lend and
    giveBack on the audio thread; releaseGivenBack on another thread, never at the same time as prepare. */
class AlgorithmObjects
{
public:
    static constexpr int copies = 3;

    void prepare (double sampleRate, int maxBlockSize);
    /** Where the bank is prepared: the speaker pair the bank plays. Only the first pair's objects
        are kept ready, within readySecondsBudget of rings at the sample rate (one Chamber), in the
        order of AlgorithmTypes: the surround pairs would multiply what an instance keeps resident. */
    void setPairIndex (int pairIndex) noexcept { keepingReady = pairIndex == 0; }
    void setDecorrelation (const double (&angles)[4], std::uint32_t seed) noexcept;

    /** Audio thread: an object of the type, cleared, for a slot to take up; -1 for a type that
        does not run in the slots. */
    int lend (ReverbType type) noexcept;
    /** Audio thread: the slot no longer plays the object. */
    void giveBack (ReverbType type, int index) noexcept;
    /** Any thread but the audio thread: clears every object given back and releases its memory,
        then readies a released object of each type that neither plays nor has one ready. Returns
        how many it released. */
    int releaseGivenBack() noexcept;

    /** Whether an object is released with every page of its rings mapped, for checks from outside. */
    bool isReady (ReverbType type, int index) const noexcept;

    /** An object of the type, by the index lend gave. */
    template <ReverbType type>
    typename AlgorithmRow<type>::Reverb& object (int index) noexcept
    {
        return *copiesOf<AlgorithmRow<type>>()[(size_t) index].object;
    }

private:
    /** released: cleared, memory given back; ready: released, its rings' pages mapped; lent: a
        slot plays it; givenBack: holds its last signal; releasing: the other thread works on it. */
    enum State : int { released, ready, lent, givenBack, releasing };

    template <typename Type>
    struct Lendable
    {
        std::unique_ptr<Type> object;
        ZeroedBlocks rings; // the page-backed memory of the object's rings
        bool withinReadyBudget = false;
        std::atomic<int> state { released };
    };

    template <typename Row>
    using Copies = std::array<Lendable<typename Row::Reverb>, copies>;

    template <typename Row>
    Copies<Row>& copiesOf() noexcept
    {
        return std::get<Copies<Row>> (objects);
    }

    /** Calls visit with each type's row and its copies, in the order of AlgorithmTypes. */
    template <typename Visit>
    void forEachKind (Visit&& visit)
    {
        AlgorithmTypes::forEach ([&] (auto row) { visit (row, copiesOf<decltype (row)>()); });
    }

    /** Calls visit with the copies of the type; false for a type not in the slots. */
    template <typename Visit>
    bool visitKind (ReverbType type, Visit&& visit)
    {
        return AlgorithmTypes::visit (type, [&] (auto row) { visit (copiesOf<decltype (row)>()); });
    }

    /** What the ready objects of one bank may keep resident, in seconds of float samples at the
        sample rate: a whole set (4.1 MB at 48 kHz) would double what an instance keeps resident. */
    static constexpr double readySecondsBudget = 11.5;

    bool keepingReady = true;

    AlgorithmTypes::Tuple<Copies> objects;
};
} // namespace twdsp
