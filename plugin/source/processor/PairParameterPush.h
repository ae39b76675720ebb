#pragma once

#include "ParameterValueCache.h"

#include "dsp/engine/PairEngine.h"

#include <cstdint>

class VellarisProcessor;

namespace vellaris
{
/** What preparation hands through the surround engine to the per-pair push. */
struct PairPushContext
{
    VellarisProcessor* processor = nullptr;
    int routingCode = 0;
};

/** The pair whose values speaker pair `pair` plays: the link leader while linked, else itself. */
int sourcePairOf (int pair, std::uint32_t linkMask, int linkLeader) noexcept;

void pushGlobalsToEngine (twdsp::PairEngine& engine, const GlobalValues& globals, int routingCode) noexcept;
void pushPairFloats (twdsp::PairEngine& engine, const PairFloatValues& values) noexcept;
void pushPairTiming (twdsp::PairEngine& engine, const PairFloatValues& values, const PairTimingValues& timing) noexcept;
void pushPairSwitches (twdsp::PairEngine& engine, const PairSwitchValues& switches) noexcept;
void pushPairChoices (twdsp::PairEngine& engine, const PairChoiceValues& choices) noexcept;

/** The block-time push: globals, then the source pair's floats, timing, switches and choices. */
void pushBlockParameters (twdsp::PairEngine& engine, const ParameterValueCache& values, int routingCode,
                          int sourcePair) noexcept;

/** The preparation-time push, before the engine is prepared; the rest arrives with the first block. */
void pushPairToEngine (PairPushContext& context, twdsp::PairEngine& engine, int pair);
} // namespace vellaris
