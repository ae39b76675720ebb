/*
 * Copies cached parameter values into a PairEngine's fields, converting each to what the engine
 * takes: choices are rounded to integers, switches tested against 0.5, ranges clamped and a few
 * amounts scaled. pushBlockParameters makes the full copy for a block from the source pair that
 * sourcePairOf picks. pushPairToEngine is a smaller copy made while preparing, and it reads the
 * values and link state through the processor when one is given.
 */
#include "PairParameterPush.h"

#include "VellarisProcessor.h"

#include <algorithm>
#include <cmath>

namespace vellaris
{
namespace
{
    // std::lround rounds halves away from zero: 2.5 gives 3 and -0.5 gives -1.
    int nearest (float value) noexcept { return static_cast<int> (std::lround (value)); }
    // Values of 0.5 or more count as on.
    bool isOn (float value) noexcept { return value >= 0.5f; }
    // Bit 16 of the routing code puts shimmer before reverb.
    bool shimmerBeforeReverbOf (int routingCode) noexcept { return (routingCode & 16) != 0; }
    // The low four bits give the character position, capped at 2: routing code 19 has low bits 3,
    // so position 2, with shimmer after reverb.
    int characterPositionOf (int routingCode) noexcept { return std::min (routingCode & 15, 2); }
} // namespace

int sourcePairOf (int pair, std::uint32_t linkMask, int linkLeader) noexcept
{
    // A pair outside 0..numPairs-1 is never linked, so the shift is only taken inside that range.
    const bool linked = pair >= 0 && pair < params::numPairs && (linkMask & (1u << pair)) != 0;
    // A negative leader also leaves the pair as its own source. Example: mask 0b0110 and leader 0
    // make pairs 1 and 2 play pair 0's values, and pair 3 its own.
    return linked && linkLeader >= 0 ? linkLeader : pair;
}

void pushGlobalsToEngine (twdsp::PairEngine& engine, const GlobalValues& globals, int routingCode) noexcept
{
    engine.timbre = globals[GlobalValue::timbre];
    engine.saturation = globals[GlobalValue::saturation];
    engine.wowRate = globals[GlobalValue::wowRate];
    engine.nubriaOnMix = isOn (globals[GlobalValue::nubriaPath]);
    // The character order is rounded and clamped to 0..5.
    engine.characterOrder = std::clamp (nearest (globals[GlobalValue::charOrder]), 0, 5);
    engine.shimmerBeforeReverb = shimmerBeforeReverbOf (routingCode);
    engine.characterPosition = characterPositionOf (routingCode);
    // Hiss is enabled on every push; its amount comes from pushPairFloats.
    engine.getNubriaStage().setHissEnabled (true);
}

void pushPairFloats (twdsp::PairEngine& engine, const PairFloatValues& values) noexcept
{
    engine.mix = values[PairFloat::mix];
    engine.dimension = values[PairFloat::dimension];
    engine.expanse = values[PairFloat::expanse];
    engine.ascend = values[PairFloat::ascend];
    engine.descend = values[PairFloat::descend];
    engine.drive = values[PairFloat::drive];
    engine.nubria = values[PairFloat::nubria];
    // Shimmer, and damping below, are scaled by 0.9 and 0.8 on their way to the engine.
    engine.shimmer = values[PairFloat::shimmer] * 0.9f;
    engine.inputGain = values[PairFloat::inputGain];
    engine.outputGain = values[PairFloat::outputGain];
    engine.diffusion = values[PairFloat::diffusion];
    engine.damping = values[PairFloat::damping] * 0.8f;
    engine.modDepth = values[PairFloat::modDepth];
    engine.modRate = values[PairFloat::modRate];
    engine.hpfFreq = values[PairFloat::hpfFreq];
    engine.lpfFreq = values[PairFloat::lpfFreq];
    engine.duckingAmount = values[PairFloat::duckingAmount];
    engine.tiltEq = values[PairFloat::tiltEq];
    engine.hiss = values[PairFloat::hiss];
    engine.wowRnd = values[PairFloat::wowRnd];
    engine.derez = values[PairFloat::derez];
    engine.filtersAfter = isOn (values[PairFloat::filterPath]);
}

void pushPairTiming (twdsp::PairEngine& engine, const PairFloatValues& values, const PairTimingValues& timing) noexcept
{
    // The reverse path takes the same expanse value as the main one.
    engine.reverseExpanse = values[PairFloat::expanse];
    // Predelay is held to 0..500 ms.
    engine.predelayMs = std::clamp (timing[PairTiming::predelay], 0.0f, 500.0f);
    // Only a drive mode that rounds to 1 selects the tube drive.
    engine.driveIsTube = nearest (timing[PairTiming::driveMode]) == 1;
}

void pushPairSwitches (twdsp::PairEngine& engine, const PairSwitchValues& switches) noexcept
{
    engine.reverbOn = isOn (switches[PairSwitch::reverbOn]);
    engine.shimmerOn = isOn (switches[PairSwitch::shimmerOn]);
    engine.characterOn = isOn (switches[PairSwitch::characterOn]);
}

void pushPairChoices (twdsp::PairEngine& engine, const PairChoiceValues& choices) noexcept
{
    constexpr int reverseType = 5;
    const int type = nearest (choices[PairChoice::reverbType]);
    engine.reverbType = std::clamp (type, 0, 6);
    // reverseOn compares the unclamped rounded index, so only index 5 turns it on, while
    // reverbType is held to 0..6.
    engine.reverseOn = type == reverseType;
    engine.driveBand = std::clamp (nearest (choices[PairChoice::driveBand]), 0, 3);
    // Drive frequency stays within 20 Hz to 20 kHz; band and slope clamp to 0..3 and 0..1.
    engine.driveFreq = std::clamp (choices[PairChoice::driveFreq], 20.0f, 20000.0f);
    engine.driveSlope = std::clamp (nearest (choices[PairChoice::driveSlope]), 0, 1);
}

void pushBlockParameters (twdsp::PairEngine& engine, const ParameterValueCache& values, int routingCode,
                          int sourcePair) noexcept
{
    // An out-of-range source is clamped to the first or last pair.
    const auto source = static_cast<size_t> (std::clamp (sourcePair, 0, params::numPairs - 1));
    // Globals go first; the later calls read only the source pair's rows.
    pushGlobalsToEngine (engine, values.globals, routingCode);
    pushPairFloats (engine, values.pairFloats[source]);
    pushPairTiming (engine, values.pairFloats[source], values.pairTiming[source]);
    pushPairSwitches (engine, values.pairSwitches[source]);
    pushPairChoices (engine, values.pairChoices[source]);
}

void pushPairToEngine (PairPushContext& context, twdsp::PairEngine& engine, int pair)
{
    // A negative pair index becomes 0.
    engine.pairIndex = std::max (pair, 0);
    engine.applyPairIndex();
    // Set after applyPairIndex, so these fields carry the routing code whatever that call leaves
    // in them.
    engine.shimmerBeforeReverb = shimmerBeforeReverbOf (context.routingCode);
    engine.characterPosition = characterPositionOf (context.routingCode);

    // With no processor only the pair index and the routing fields are set.
    if (context.processor == nullptr)
        return;

    const auto& values = context.processor->getParameterValues();
    const auto source = static_cast<size_t> (std::clamp (
        sourcePairOf (engine.pairIndex, context.processor->getLinkMask(), context.processor->getLinkLeader()), 0,
        params::numPairs - 1));

    // Of the float values only hiss and saturation are pushed here, along with timing, switches
    // and choices.
    engine.hiss = values.pairFloats[source][PairFloat::hiss];
    engine.saturation = values.globals[GlobalValue::saturation];
    pushPairTiming (engine, values.pairFloats[source], values.pairTiming[source]);
    pushPairSwitches (engine, values.pairSwitches[source]);
    pushPairChoices (engine, values.pairChoices[source]);
}
} // namespace vellaris
