#pragma once

#include "ParameterValueCache.h"

#include "dsp/engine/PairSettings.h"
#include "dsp/surround/SurroundEngine.h"

#include <cstdint>

namespace vellaris
{
/** The pair whose values speaker pair `pair` plays: the link leader while linked, else itself. */
int sourcePairOf (int pair, std::uint32_t linkMask, int linkLeader) noexcept;

/** What a pair engine plays: the globals, the routing and the values of `sourcePair`. */
twdsp::PairSettings pairSettingsOf (const ParameterValueCache& values, int routingCode, int sourcePair) noexcept;

/** The settings of every speaker pair, each from its source pair. */
twdsp::SurroundEngine::SettingsOfPairs settingsOfEveryPair (const ParameterValueCache& values, int routingCode,
                                                            std::uint32_t linkMask, int linkLeader) noexcept;
} // namespace vellaris
