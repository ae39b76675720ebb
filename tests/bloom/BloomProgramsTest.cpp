// The built-in programs: "BLOOM" against a second typing of its listing, the shapes of all six, and
// that each of them rings and dies away.
#include "BloomTestSupport.h"
#include "dsp/types/bloom/BloomProgramAssembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace bloom_test;
using namespace twdsp;

namespace
{
// "BLOOM" statement by statement, as its listing reads.
auto bloomListing()
{
    // The template arguments match BLOOM's 59 groups and 73 instructions, which the test below
    // compares entry by entry.
    BloomProgramAssembler<59, 73> a;
    // Shorthand so the listing reads as line, delay, gain.
    const auto read = [] (int line, int delay, double gain) { return bloomRead (line, delay, gain); };
    a.writeInput (0);
    a.mac ({ read (4, 1, 1.0) });
    a.registerFromAcc (0, true);
    a.mac ({ read (3, 1, 1.0) });
    a.registerFromAcc (1, true);
    a.mac ({ read (5, 1, 0.5), read (0, 1, 0.5) });
    a.writeAcc (5);
    a.mac ({ read (1, 1, -0.25), read (2, 1, 0.5) });
    a.writeAcc (2);
    a.mac ({ bloomAcc (1.5, 1), read (5, 1, 1.0), read (26, 13, 0.5) });
    a.writeAcc (26, true);
    // Each pair is a line and its delay. Every delay equals the length of the line it reads, as
    // BLOOM's line table shows, so each read takes that line's oldest word.
    const int chain[15][2] { { 26, 13 },   { 25, 83 },   { 24, 116 },  { 23, 239 },  { 22, 339 },
                             { 21, 481 },  { 20, 555 },  { 19, 823 },  { 18, 999 },  { 17, 1100 },
                             { 16, 1347 }, { 15, 1563 }, { 14, 1841 }, { 13, 2001 }, { 12, 2083 } };
    // Each stage sums -0.5 times the accumulator, the previous line at full weight and the next
    // line at half, then writes the next line.
    for (int k = 1; k < 15; ++k)
    {
        a.mac ({ bloomAcc (-0.5), read (chain[k - 1][0], chain[k - 1][1], 1.0), read (chain[k][0], chain[k][1], 0.5) });
        a.writeAcc (chain[k][0], true);
    }
    a.mac ({ bloomAcc (-0.5), read (12, 2083, 1.0) });
    a.writeAcc (1, true);
    a.mac ({ read (1, 0, 1.0), read (9, 147, 0.5) });
    a.writeAcc (9, true);
    a.mac ({ bloomAcc (-0.5), read (9, 147, 1.0), read (11, 43, 0.5) });
    a.writeAcc (11, true);
    a.mac ({ bloomAcc (-0.5), read (11, 43, 1.0), read (10, 55, 0.5) });
    a.writeAcc (10, true);
    a.mac ({ bloomAcc (-0.5), read (10, 55, 1.0) });
    a.writeAcc (4, true);
    a.mac ({ read (1, 0, 1.0), read (6, 249, 0.5) });
    a.writeAcc (6, true);
    a.leftOutput (1);
    a.mac ({ bloomAcc (-0.5), read (6, 249, 1.0), read (7, 48, 0.5) });
    a.writeAcc (7, true);
    a.mac ({ bloomAcc (-0.5), read (7, 48, 1.0), read (8, 21, 0.5) });
    a.writeAcc (8, true);
    a.mac ({ bloomAcc (-0.5), read (8, 21, 1.0) });
    a.writeAcc (3, true);
    a.rightOutput (0);
    return a;
}

// One expected row per program, in program index order.
struct Shape
{
    const char* key;
    const char* displayName;
    double nominalTime;
    // These are the totals the program data must report.
    int groups, instructions;
    std::vector<int> lineLengths;
    // Decay groups are compared byte for byte.
    std::vector<BloomDecayGroup> decayGroups;
    // Nonzero only for REVERSE, whose length 11307 matches its last line.
    int fixedFeedback, fixedFeedbackLength;
};

const std::vector<Shape>& shapes()
{
    // Line lengths are listed in memory order, as lengthsInMemoryOrder produces. REVERSE has no
    // decay groups and relies on fixed feedback instead.
    static const std::vector<Shape> table {
        { "SMALL", "Small", 0.3, 59, 76,
          { 1, 1, 1, 1, 1, 332, 634, 1021, 971, 481, 712, 981, 1234, 631, 676, 989, 1390, 512, 678, 1345, 868, 146, 115, 84, 45, 19 },
          { { 2213, 0.25, 2, 0, 0.6529344686792181 }, { 2379, 0.25, 2, 0, 0.6073745183636442 },
            { 2215, 0.25, 2, 0, 0.6523449115968892 }, { 1992, 0.25, 2, 0, 0.7253734835276655 } }, 0, 0 },
        { "MEDIUM", "Medium", 0.8, 55, 68,
          { 1, 1, 1, 932, 634, 781, 512, 1010, 971, 881, 873, 831, 756, 512, 678, 746, 956, 812, 968, 176, 125, 84, 45, 19 },
          { { 3482, 0.2197265625, 4, 0, 1.2096357284842265 }, { 3735, 0.2197265625, 4, 0, 1.1276978866350942 } }, 0, 0 },
        { "LARGE", "Large", 2.4, 37, 42, { 1, 1, 1, 1112, 3357, 1271, 2610, 1092, 2224, 154, 234, 1035, 668, 431, 321 },
          { { 8191, 0.375, 3, 0, 0.9984861017736295 } }, 0, 0 },
        { "XLARGE", "Extra large", 15, 39, 47, { 1, 1, 2212, 2157, 2371, 2110, 1992, 1625, 1620, 127, 78, 56, 23, 968, 431, 321 },
          { { 5891, 0.87890625, 2, 0, 1.1418933396806057 } }, 0, 0 },
        { "BLOOM", "Bloom", 8, 59, 73,
          { 1, 1, 1, 1, 1, 1, 249, 48, 21, 147, 55, 43, 2083, 2001, 1841, 1563, 1347, 1100, 999, 823, 555, 481, 339, 239, 116, 83, 13 },
          { { 13594, 0.75, 1, 0, 0.5882064986708251 } }, 0, 0 },
        { "REVERSE", "Reverse", 0, 29, 95, { 10, 2, 0, 1, 1, 1, 289, 165, 62, 313, 231, 51, 11307 }, {}, 1, 11307 },
    };
    return table;
}

/** Line lengths in memory order. */
std::vector<int> lengthsInMemoryOrder (const BloomProgramData& data)
{
    // Each position is paired with its length, so sorting by position carries the lengths along.
    std::vector<std::pair<int, int>> byPosition;
    for (int l = 0; l < data.lineCount; ++l)
        byPosition.emplace_back (data.lines[l].position, data.lines[l].length);
    // The sort is stable, so lines sharing a position keep their declared order.
    std::stable_sort (byPosition.begin(), byPosition.end(), [] (auto a, auto b) { return a.first < b.first; });
    std::vector<int> lengths;
    for (const auto& p : byPosition)
        lengths.push_back (p.second);
    return lengths;
}
} // namespace

TEST (BloomPrograms, BloomIsItsListing)
{
    const auto listing = bloomListing();
    // The listing must report itself complete before its entries are compared.
    ASSERT_TRUE (listing.complete());
    const auto& data = *BloomPrograms::get (BloomPrograms::bloomIndex).data;
    ASSERT_EQ (data.groupCount, 59);
    ASSERT_EQ (data.instructionCount, 73);
    for (int g = 0; g < 59; ++g)
        EXPECT_EQ (std::memcmp (&data.groups[g], &listing.groups[(size_t) g], sizeof (BloomGroup)), 0) << "group " << g;
    for (int i = 0; i < 73; ++i)
        EXPECT_EQ (std::memcmp (&data.instructions[i], &listing.instructions[(size_t) i], sizeof (BloomInstruction)), 0) << "instruction " << i;
    // In BLOOM the memory order is the declaration order.
    for (int l = 0; l < data.lineCount; ++l)
        EXPECT_EQ (data.lines[l].position, l) << "line " << l;
}

TEST (BloomPrograms, SixProgramsOfTheirListedShapesAndSoundReferences)
{
    // Runs over every program, pairing each with its row in shapes().
    for (int index = 0; index < BloomPrograms::count; ++index)
    {
        const auto& shape = shapes()[(size_t) index];
        const auto& program = BloomPrograms::get (index);
        const auto& data = *program.data;
        EXPECT_STREQ (program.key, shape.key);
        EXPECT_STREQ (program.displayName, shape.displayName);
        EXPECT_STREQ (data.name, shape.key);
        EXPECT_EQ (program.nominalTime, shape.nominalTime) << shape.key;
        EXPECT_EQ (data.groupCount, shape.groups) << shape.key;
        EXPECT_EQ (data.instructionCount, shape.instructions) << shape.key;
        // The comparison is in memory order, so reordering lines in memory alone also fails it.
        EXPECT_EQ (lengthsInMemoryOrder (data), shape.lineLengths) << shape.key;
        EXPECT_EQ (program.fixedFeedback, shape.fixedFeedback) << shape.key;
        EXPECT_EQ (program.fixedFeedbackLength, shape.fixedFeedbackLength) << shape.key;
        ASSERT_EQ (program.decayGroupCount, (int) shape.decayGroups.size()) << shape.key;
        for (int d = 0; d < program.decayGroupCount; ++d)
            EXPECT_EQ (std::memcmp (&program.decayGroups[d], &shape.decayGroups[(size_t) d], sizeof (BloomDecayGroup)), 0) << shape.key << " decay group " << d;

        // Every reference lands inside the program, every read fits its line and every tag names a
        // decay group the program has.
        std::vector<bool> owned ((size_t) data.instructionCount);
        // First pass: check each group's type and indices, and mark the instructions its
        // multiply-accumulate span covers.
        for (int g = 0; g < data.groupCount; ++g)
        {
            const auto& group = data.groups[g];
            ASSERT_LE (group.type, 6) << shape.key << " group " << g;
            if (group.type == BloomGroup::multiplyAccumulate)
            {
                // A multiply-accumulate span has at least one instruction and ends inside the
                // program.
                ASSERT_GE (group.count, 1);
                ASSERT_LE (group.first + group.count, data.instructionCount) << shape.key << " group " << g;
                for (int i = group.first; i < group.first + group.count; ++i)
                    owned[(size_t) i] = true;
            }
            if (group.type == BloomGroup::writeAcc || group.type == BloomGroup::writeInput)
                EXPECT_LT (group.index, data.lineCount) << shape.key << " group " << g;
            if (group.type == BloomGroup::registerFromAcc || group.type == BloomGroup::registerFromInput)
                EXPECT_LT (group.index, 8) << shape.key << " group " << g;
        }
        // Second pass: each instruction must lie inside some multiply-accumulate span.
        for (int i = 0; i < data.instructionCount; ++i)
        {
            const auto& in = data.instructions[i];
            EXPECT_TRUE (owned[(size_t) i]) << shape.key << " instruction " << i;
            if (in.op == BloomInstruction::memoryRead)
            {
                ASSERT_LT (in.index, data.lineCount) << shape.key << " instruction " << i;
                // A nominal delay may equal its line's length but not exceed it.
                EXPECT_LE (in.nominalDelay, data.lines[in.index].length) << shape.key << " instruction " << i;
            }
            if (in.tag != 0)
                EXPECT_TRUE (in.tag == 255 ? program.fixedFeedback != 0 : in.tag <= program.decayGroupCount) << shape.key << " instruction " << i;
        }
    }
}

TEST (BloomPrograms, EachProgramRingsOnBothSidesAndDiesAway)
{
    for (int index = 0; index < BloomPrograms::count; ++index)
    {
        // Each program starts from a fresh machine, so no memory carries over from another
        // program.
        auto bloom = selectedBloom();
        bloom->selectProgram (index);
        twdsp::BloomParams p;
        p.decay = 1.0f;
        p.modDepth = 0.5f;
        p.depthScale = 40.0f;
        // A 6 s impulse at 48 kHz, with modulation on so the modulated paths are covered too.
        const auto out = run (*bloom, algos_test::impulse (6.0, 48000.0, 0.5, 0.5), p);
        const auto early = [&] (int c) { return algos_test::peak ({ out[(size_t) c] }, 0, 48000); };
        EXPECT_GT (early (0), 1e-3) << BloomPrograms::get (index).key;
        EXPECT_GT (early (1), 1e-3) << BloomPrograms::get (index).key;
        // After 4 s, every channel must sit below a thousandth of the left channel's first-second
        // peak at a 1 s decay.
        EXPECT_LT (algos_test::peak (out, 4 * 48000), 1e-3 * early (0)) << BloomPrograms::get (index).key;
    }
}
