#include "dsp/types/AlgorithmObjects.h"

#include <algorithm>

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

void AlgorithmObjects::prepare (double sampleRate, int maxBlockSize)
{
    const int block = std::max (1, maxBlockSize);

    // Each object's rings are noted once sized, so that the releasing thread can map their pages
    // ahead of the object's first blocks.
    forEachKind ([sampleRate, block] (auto row, auto& kind) {
        using Row = decltype (row);
        for (auto& copy : kind)
        {
            auto& object = created (copy.object);
            Row::prepare (object, sampleRate, block);
            copy.rings.clear();
            Row::noteRings (object, copy.rings);
            copy.state.store (released, std::memory_order_release);
        }
    });

    const auto budget = (std::size_t) (readySecondsBudget * sampleRate) * sizeof (float);
    std::size_t used = 0;
    forEachKind ([budget, &used] (auto, auto& kind) {
        const auto bytes = kind[0].rings.bytes();
        const bool within = used + bytes <= budget;
        used += within ? bytes : 0;
        for (auto& copy : kind)
            copy.withinReadyBudget = within;
    });
}

void AlgorithmObjects::setDecorrelation (const double (&angles)[4], std::uint32_t seed) noexcept
{
    // The phases take effect at the next reset: now for the objects that wait to be lent, when
    // they are cleared for the others.
    forEachKind ([&angles, seed] (auto row, auto& kind) {
        for (auto& copy : kind)
            if (copy.object != nullptr)
            {
                decltype (row)::setSeed (*copy.object, seed);
                copy.object->setPhases (angles);
                if (const int state = copy.state.load (std::memory_order_acquire); state == released || state == ready)
                    copy.object->reset();
            }
    });
}

int AlgorithmObjects::lend (ReverbType type) noexcept
{
    int index = -1;
    visitKind (type, [&index] (auto& kind) {
        // The releasing thread may finish one object and take up another between the two looks;
        // it works on one at a time, so a few more looks always find one.
        for (int look = 0; look <= copies && index < 0; ++look)
        {
            for (const int cleared : { ready, released })
                for (int i = 0; i < copies && index < 0; ++i)
                {
                    int expected = cleared;
                    if (kind[(size_t) i].object != nullptr
                        && kind[(size_t) i].state.compare_exchange_strong (expected, lent, std::memory_order_acq_rel))
                        index = i;
                }

            // An object whose release has not come yet is cleared here, on the audio thread.
            for (int i = 0; i < copies && index < 0; ++i)
            {
                int expected = givenBack;
                if (kind[(size_t) i].object != nullptr
                    && kind[(size_t) i].state.compare_exchange_strong (expected, lent, std::memory_order_acq_rel))
                {
                    kind[(size_t) i].object->reset();
                    index = i;
                }
            }
        }
    });
    return index;
}

void AlgorithmObjects::giveBack (ReverbType type, int index) noexcept
{
    if (index < 0 || index >= copies)
        return;

    visitKind (type, [index] (auto& kind) { kind[(size_t) index].state.store (givenBack, std::memory_order_release); });
}

int AlgorithmObjects::releaseGivenBack() noexcept
{
    int count = 0;
    const bool keepReady = keepingReady;
    forEachKind ([&count, keepReady] (auto, auto& kind) {
        for (auto& copy : kind)
        {
            int expected = givenBack;
            if (copy.state.compare_exchange_strong (expected, releasing, std::memory_order_acq_rel))
            {
                copy.object->releaseMemory();
                copy.state.store (released, std::memory_order_release);
                ++count;
            }
        }

        if (! keepReady || ! kind[0].withinReadyBudget)
            return;

        // A type that plays needs no ready object: choosing it again revives its slot.
        for (const auto& copy : kind)
            if (const int state = copy.state.load (std::memory_order_acquire); state == ready || state == lent)
                return;

        for (auto& copy : kind)
        {
            int expected = released;
            if (copy.object != nullptr && copy.state.compare_exchange_strong (expected, releasing, std::memory_order_acq_rel))
            {
                copy.rings.makeResident();
                copy.state.store (ready, std::memory_order_release);
                return;
            }
        }
    });
    return count;
}

bool AlgorithmObjects::isReady (ReverbType type, int index) const noexcept
{
    bool result = false;
    if (index >= 0 && index < copies)
        const_cast<AlgorithmObjects&> (*this).visitKind (type, [&result, index] (auto& kind) {
            result = kind[(size_t) index].state.load (std::memory_order_acquire) == ready;
        });
    return result;
}
} // namespace twdsp
