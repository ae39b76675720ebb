/*
 * Builds twdsp::PairSettings records from the cached parameter values, using the same rounding,
 * 0.5 thresholds, clamps and scales as the engine push. Each record takes the globals, the routing
 * code's two fields and the values of the pair it plays. settingsOfEveryPair resolves links
 * through sourcePairOf and builds each distinct source only once, copying it to the pairs that
 * share it.
 */
#include "PairSettingsOfValues.h"

#include "RoutingCode.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vellaris
{
// There is one settings record per parameter pair, so the engine count and the pair count must
// match for indices to line up.
static_assert (twdsp::maxPairEngines == params::numPairs);

namespace
{
    // std::lround rounds halves away from zero; switch values of 0.5 or more count as on.
    int nearest (float value) noexcept { return static_cast<int> (std::lround (value)); }
    bool isOn (float value) noexcept { return value >= 0.5f; }
} // namespace

int sourcePairOf (int pair, std::uint32_t linkMask, int linkLeader) noexcept
{
    const bool linked = pair >= 0 && pair < params::numPairs && (linkMask & (1u << pair)) != 0;
    // An unlinked pair, one out of range, or a negative leader plays its own values.
    return linked && linkLeader >= 0 ? linkLeader : pair;
}

twdsp::PairSettings pairSettingsOf (const ParameterValueCache& values, int routingCode, int sourcePair) noexcept
{
    // An out-of-range source is clamped to the first or last pair.
    const auto source = static_cast<size_t> (std::clamp (sourcePair, 0, params::numPairs - 1));
    const auto& globals = values.globals;
    const auto& floats = values.pairFloats[source];
    const auto& timing = values.pairTiming[source];
    const auto& switches = values.pairSwitches[source];
    const auto& choices = values.pairChoices[source];
    twdsp::PairSettings s;

    s.timbre = globals[GlobalValue::timbre];
    s.saturation = globals[GlobalValue::saturation];
    s.wowRate = globals[GlobalValue::wowRate];
    s.nubriaOnMix = isOn (globals[GlobalValue::nubriaPath]);
    // The character order is rounded and clamped to 0..5.
    s.characterOrder = std::clamp (nearest (globals[GlobalValue::charOrder]), 0, 5);
    s.shimmerBeforeReverb = routing::shimmerBeforeReverbOf (routingCode);
    s.characterPosition = routing::characterPositionOf (routingCode);

    s.mix = floats[PairFloat::mix];
    s.dimension = floats[PairFloat::dimension];
    s.expanse = floats[PairFloat::expanse];
    s.ascend = floats[PairFloat::ascend];
    s.descend = floats[PairFloat::descend];
    s.drive = floats[PairFloat::drive];
    s.nubria = floats[PairFloat::nubria];
    // Shimmer, and damping below, are scaled by 0.9 and 0.8 before they reach the settings.
    s.shimmer = floats[PairFloat::shimmer] * 0.9f;
    s.inputGain = floats[PairFloat::inputGain];
    s.outputGain = floats[PairFloat::outputGain];
    s.diffusion = floats[PairFloat::diffusion];
    s.damping = floats[PairFloat::damping] * 0.8f;
    s.modDepth = floats[PairFloat::modDepth];
    s.modRate = floats[PairFloat::modRate];
    s.hpfFreq = floats[PairFloat::hpfFreq];
    s.lpfFreq = floats[PairFloat::lpfFreq];
    s.duckingAmount = floats[PairFloat::duckingAmount];
    s.tiltEq = floats[PairFloat::tiltEq];
    s.hiss = floats[PairFloat::hiss];
    s.wowRnd = floats[PairFloat::wowRnd];
    s.derez = floats[PairFloat::derez];
    s.filtersAfter = isOn (floats[PairFloat::filterPath]);

    // The reverse path takes the same expanse value as the main one.
    s.reverseExpanse = floats[PairFloat::expanse];
    s.predelayMs = std::clamp (timing[PairTiming::predelay], 0.0f, 500.0f);
    // Only a drive mode that rounds to 1 selects the tube drive; predelay above is held to 0..500
    // ms.
    s.driveIsTube = nearest (timing[PairTiming::driveMode]) == 1;

    s.reverbOn = isOn (switches[PairSwitch::reverbOn]);
    s.shimmerOn = isOn (switches[PairSwitch::shimmerOn]);
    s.characterOn = isOn (switches[PairSwitch::characterOn]);

    // The rounded index becomes a ReverbType through reverbTypeOfIndex, and reverse is on only
    // when that call gives ReverbType::reverse.
    s.reverbType = twdsp::reverbTypeOfIndex (nearest (choices[PairChoice::reverbType]));
    s.reverseOn = s.reverbType == twdsp::ReverbType::reverse;
    // Drive band and slope clamp to 0..3 and 0..1, and drive frequency to 20 Hz to 20 kHz.
    s.driveBand = std::clamp (nearest (choices[PairChoice::driveBand]), 0, 3);
    s.driveFreq = std::clamp (choices[PairChoice::driveFreq], 20.0f, 20000.0f);
    s.driveSlope = std::clamp (nearest (choices[PairChoice::driveSlope]), 0, 1);
    return s;
}

twdsp::SurroundEngine::SettingsOfPairs settingsOfEveryPair (const ParameterValueCache& values, int routingCode,
                                                            std::uint32_t linkMask, int linkLeader) noexcept
{
    // Linked pairs share their leader's record: each source pair's values are read once.
    twdsp::SurroundEngine::SettingsOfPairs settings;
    // builtFrom[source] holds the first pair whose record was built from that source, or -1 while
    // none has been.
    std::array<int, params::numPairs> builtFrom;
    builtFrom.fill (-1);
    for (int pair = 0; pair < static_cast<int> (settings.size()); ++pair)
    {
        // Example: linkMask 0b0110 and leader 0 make pair 0 build from source 0, pairs 1 and 2
        // copy pair 0's record, and pair 3 build its own.
        const auto source = static_cast<size_t> (std::clamp (sourcePairOf (pair, linkMask, linkLeader), 0, params::numPairs - 1));
        if (builtFrom[source] < 0)
        {
            settings[static_cast<size_t> (pair)] = pairSettingsOf (values, routingCode, static_cast<int> (source));
            builtFrom[source] = pair;
        }
        else
        {
            // Copying keeps each linked pair's record identical to the one built for its source,
            // routing fields included.
            settings[static_cast<size_t> (pair)] = settings[static_cast<size_t> (builtFrom[source])];
        }
    }
    return settings;
}
} // namespace vellaris
