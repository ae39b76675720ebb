#pragma once

#include <cstdint>

namespace twdsp
{
// The built-in programs of the Bloom machine, as little-endian records.

/** One term of a multiply-accumulate group. */
struct BloomInstruction
{
    enum Source : std::uint8_t
    {
        memoryRead = 0,
        accumulator = 1,
        registerValue = 2,
        input = 3 // any other value reads the current input word as well
    };

    std::uint8_t op;
    std::uint8_t tag;   // decay group 1..254, 0 none, 255 fixed feedback
    std::int16_t index; // line (memory read) or register
    std::int32_t nominalDelay;
    double baseGain;
};

struct BloomGroup
{
    enum Type : std::uint8_t
    {
        multiplyAccumulate = 0,
        registerFromAcc = 1,
        registerFromInput = 2,
        writeAcc = 3,
        writeInput = 4,
        leftOutput = 5,
        rightOutput = 6
    };

    std::uint8_t type;
    std::uint8_t reserved;
    std::int16_t index; // register, line, or output source (negative: the accumulator)
    std::uint8_t negate;
    std::uint8_t reserved2;
    std::uint16_t first; // multiply-accumulate: first instruction and count
    std::uint16_t count;
};

struct BloomLine
{
    std::int32_t position; // orders the lines in memory
    std::int32_t length;   // machine samples
};

struct BloomDecayGroup
{
    std::int64_t loopLength; // samples at 24 kHz
    double baseGain;
    std::int32_t stages;
    std::int32_t reserved;
    double factor;
};

struct BloomProgramData
{
    const char* name;
    const BloomGroup* groups;
    std::int32_t groupCount;
    const BloomInstruction* instructions;
    std::int32_t instructionCount;
    const BloomLine* lines;
    std::int32_t lineCount;
};

struct BloomProgram
{
    const char* key;
    const char* displayName;
    const BloomProgramData* data;
    const BloomDecayGroup* decayGroups;
    std::int32_t decayGroupCount;
    double nominalTime; // seconds
    std::int32_t fixedFeedback;
    std::int32_t fixedFeedbackLength;
};

static_assert (sizeof (BloomInstruction) == 16);
static_assert (sizeof (BloomGroup) == 10);
static_assert (sizeof (BloomLine) == 8);
static_assert (sizeof (BloomDecayGroup) == 32);

namespace BloomPrograms
{
    constexpr int count = 6;
    constexpr int bloomIndex = 4;

    /** The six built-in programs, selected by index. */
    const BloomProgram& get (int index) noexcept;
} // namespace BloomPrograms
} // namespace twdsp
