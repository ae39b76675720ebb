#pragma once

#include "dsp/types/bloom/BloomProgram.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace twdsp
{
// Terms of a multiply-accumulate group.
constexpr BloomInstruction bloomRead (int line, int delay, double gain, int tag = 0)
{
    return { BloomInstruction::memoryRead, (std::uint8_t) tag, (std::int16_t) line, delay, gain };
}
constexpr BloomInstruction bloomAcc (double gain, int tag = 0) { return { BloomInstruction::accumulator, (std::uint8_t) tag, 0, 0, gain }; }
constexpr BloomInstruction bloomRegister (int index, double gain) { return { BloomInstruction::registerValue, 0, (std::int16_t) index, 0, gain }; }
constexpr BloomInstruction bloomInput (double gain) { return { BloomInstruction::input, 0, 0, 0, gain }; }

/** Writes a Bloom program's group and instruction records at compile time from statements such as
    "acc := 0.5 L3[120] + 1.0 acc; write -acc to L3". Running past the record counts fails to
    compile. */
template <int numGroups, int numInstructions>
struct BloomProgramAssembler
{
    std::array<BloomGroup, numGroups> groups {};
    std::array<BloomInstruction, numInstructions> instructions {};
    int groupCount = 0, instructionCount = 0;

    constexpr void add (BloomGroup group)
    {
        if (groupCount >= numGroups)
            throw "too many groups";
        groups[(std::size_t) groupCount++] = group;
    }

    constexpr void mac (std::initializer_list<BloomInstruction> terms) { mac (terms.begin(), (int) terms.size()); }

    constexpr void mac (const BloomInstruction* terms, int count)
    {
        const auto first = instructionCount;
        for (int k = 0; k < count; ++k)
        {
            if (instructionCount >= numInstructions)
                throw "too many instructions";
            instructions[(std::size_t) instructionCount++] = terms[k];
        }
        add ({ BloomGroup::multiplyAccumulate, 0, 0, 0, 0, (std::uint16_t) first, (std::uint16_t) (instructionCount - first) });
    }

    constexpr void writeAcc (int lineIndex, bool negate = false) { add ({ BloomGroup::writeAcc, 0, (std::int16_t) lineIndex, negate, 0, 0, 0 }); }
    constexpr void writeInput (int lineIndex) { add ({ BloomGroup::writeInput, 0, (std::int16_t) lineIndex, 0, 0, 0, 0 }); }
    constexpr void registerFromAcc (int r, bool negate = false) { add ({ BloomGroup::registerFromAcc, 0, (std::int16_t) r, negate, 0, 0, 0 }); }
    constexpr void registerFromInput (int r, bool negate = false) { add ({ BloomGroup::registerFromInput, 0, (std::int16_t) r, negate, 0, 0, 0 }); }
    /** source: a register, or -1 for the accumulator. */
    constexpr void leftOutput (int source, bool negate = false) { add ({ BloomGroup::leftOutput, 0, (std::int16_t) source, negate, 0, 0, 0 }); }
    constexpr void rightOutput (int source, bool negate = false) { add ({ BloomGroup::rightOutput, 0, (std::int16_t) source, negate, 0, 0, 0 }); }

    /** One allpass stage of a chain: reads the previous stage's line and its own, writes its own. */
    constexpr void allpass (int from, int fromDelay, int to, int toDelay)
    {
        mac ({ bloomAcc (-0.5), bloomRead (from, fromDelay, 1.0), bloomRead (to, toDelay, 0.5) });
        writeAcc (to, true);
    }

    constexpr bool complete() const { return groupCount == numGroups && instructionCount == numInstructions; }
};
} // namespace twdsp
