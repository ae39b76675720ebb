#pragma once

#include "dsp/surround/SpeakerLayout.h"

#include <array>
#include <cstdint>

namespace twdsp
{
constexpr int maxPairEngines = 9;

/** Speaker pairs: 0 front, 1 centre, 2 side, 3 rear, 4 wide, 5 topfront, 6 topside, 7 toprear, 8 lfe. */
int speakerPairOf (const vellaris::SpeakerInfo& speaker) noexcept;

/** Bit p set for every speaker pair present in the layout; the front pair is always set. */
std::uint32_t activePairsOf (const vellaris::SpeakerLayout& layout) noexcept;

/** How the channels of an output layout are shared out among the pair engines, and which of
    them take part in positioning (the ear-level speakers other than the LFE). */
struct SpeakerPairMap
{
    struct Pair
    {
        int left = -1, right = -1, engine = -1;
    };

    struct Single
    {
        int channel = -1, engine = -1;
    };

    bool multiChannel = false;
    int engineCount = 1;
    std::array<int, maxPairEngines> pairOfEngine {};

    std::array<Pair, maxPairEngines> pairChannels {};
    int pairCount = 0;
    std::array<Single, maxPairEngines> singleChannels {};
    int singleCount = 0;

    int positionedCount = 0;
    std::array<int, maxPairEngines> positionedChannel {};
    std::array<float, maxPairEngines> positionedAzimuth {};
    std::array<int, maxPairEngines> positionedPartner {};

    /** Walks the speakers in channel order, pairing each with its mirror where it can; a
        layout of more than nine groups leaves the rest without an engine. */
    void assign (const vellaris::SpeakerLayout& layout) noexcept;

    /** The positioned index of a channel, or -1. */
    int positionedIndexOf (int channel) const noexcept;

private:
    void listPositioned (const vellaris::SpeakerLayout& layout) noexcept;
};
} // namespace twdsp
