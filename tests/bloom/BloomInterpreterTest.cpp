// The Bloom interpreter on small programs: rounding, saturation and wrapping, reads gated while the
// memory fills, the clearing of stale words on a program change, modulated reads and outputs.
#include "BloomTestSupport.h"
#include "dsp/types/bloom/BloomProgramAssembler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace bloom_test;
using namespace twdsp;

namespace
{
/** A program made in a test, kept alive with its records. */
struct TestProgram
{
    // Only the first groupCount groups and instructionCount instructions are copied, because the
    // assembler's arrays are larger than the program it has built.
    std::vector<BloomGroup> groups;
    std::vector<BloomInstruction> instructions;
    std::vector<BloomLine> lines;
    std::vector<BloomDecayGroup> decayGroups;
    BloomProgramData data {};
    // `data` and `program` point into the vectors above. The TestProgram therefore has to outlive
    // any use of `program`, which is why each test keeps it as a local.
    BloomProgram program {};

    template <typename Assembler>
    TestProgram (const Assembler& a, std::vector<int> lineLengths, std::vector<BloomDecayGroup> decay = {}, std::vector<int> positions = {})
        : groups (a.groups.begin(), a.groups.begin() + a.groupCount),
          instructions (a.instructions.begin(), a.instructions.begin() + a.instructionCount),
          decayGroups (std::move (decay))
    {
        // Without explicit positions, line l is given position l, so memory order follows the
        // order of lineLengths.
        for (int l = 0; l < (int) lineLengths.size(); ++l)
            lines.push_back ({ positions.empty() ? l : positions[(size_t) l], lineLengths[(size_t) l] });
        data = { "TEST", groups.data(), (int) groups.size(), instructions.data(), (int) instructions.size(), lines.data(), (int) lines.size() };
        program = { "TEST", "Test", &data, decayGroups.data(), (int) decayGroups.size(), 1.0, 0, 0 };
    }
};

// Reads the word `pass` places above the start of the given line in the reverb's memory.
std::int32_t wordAt (const BloomReverb& bloom, int line, int pass)
{
    return bloom.memoryWord (bloom.line (line).base + pass);
}
} // namespace

TEST (BloomInterpreter, ProductsTruncateTheAccumulatorSaturatesAndWritesWrap)
{
    struct Case { int bits; std::int32_t input; double gain; bool negate; std::int32_t acc, written, inputWritten; };
    // With 0 bits the accumulator saturates at 32767/−32768, and a stored input of 40000 wraps by
    // 65536. With 12 bits it saturates at ±134217728. Products truncate toward zero: −3·0.5 = −1.5
    // gives −1, and 5·−0.5 = −2.5 gives −2, which is stored as 2 when negated.
    const Case cases[] {
        { 0, 1, 1e6, false, 32767, 32767, 1 },
        { 0, 1, -1e6, true, -32768, -32768, 1 },            // -(-32768) is one past the top
        { 12, 1, -1e9, true, -134217728, -134217728, 1 },
        { 12, 1, 1e9, false, 134217727, 134217727, 1 },
        { 12, -3, 0.5, false, -1, -1, -3 },                 // toward zero, not down
        { 6, 5, -0.5, true, -2, 2, 5 },
        { 0, 40000, 0.25, false, 10000, 10000, 40000 - 65536 },
    };
    for (const auto& c : cases)
    {
        BloomProgramAssembler<4, 2> a;
        // The second term multiplies by a gain of 0.0, so it adds nothing: the accumulator holds
        // gain·input alone.
        a.mac ({ bloomInput (c.gain), bloomInput (0.0) });
        a.registerFromAcc (0);
        a.writeAcc (0, c.negate);
        a.writeInput (1);
        const TestProgram test (a, { 4, 4 });
        auto bloom = std::make_unique<BloomReverb>();
        bloom->setWordLength (c.bits);
        bloom->loadProgram (test.program);
        // Runs the program once on a single input word, without the block processing of `process`.
        bloom->runMachineSample (c.input);
        EXPECT_EQ (bloom->accumulator(), c.acc) << c.bits << " bits, " << c.input << " x " << c.gain;
        EXPECT_EQ (bloom->registerValue (0), c.acc);
        EXPECT_EQ (wordAt (*bloom, 0, 0), c.written) << c.bits << " bits, " << c.input << " x " << c.gain;
        EXPECT_EQ (wordAt (*bloom, 1, 0), c.inputWritten) << c.bits << " bits, input " << c.input;
    }
}

TEST (BloomInterpreter, ReadsStayZeroUntilTheWordWasWrittenSinceTheReset)
{
    BloomProgramAssembler<4, 1> a;
    a.mac ({ bloomRead (1, 5, 1.0) });
    a.registerFromAcc (0);
    a.leftOutput (0);
    a.writeInput (1);
    const TestProgram test (a, { 1, 10 });
    auto bloom = std::make_unique<BloomReverb>();
    bloom->loadProgram (test.program);
    EXPECT_EQ (bloom->instruction (0).minDistance, 5);

    bloom->reset();
    for (int pass = 0; pass < 200; ++pass)
        bloom->runMachineSample (1000);
    EXPECT_EQ (bloom->leftWord(), 1000);

    // After a reset the line still holds 1000s, but nothing reads them.
    bloom->reset();
    for (int pass = 0; pass < 8; ++pass)
    {
        bloom->runMachineSample (7);
        // After the reset, passes 0–4 read words that have not been written since the reset and
        // give 0. From pass 5 on, the read reaches the first 7 written after the reset.
        EXPECT_EQ (bloom->leftWord(), pass < 5 ? 0 : 7) << pass;
    }
}

TEST (BloomInterpreter, ProgramChangeWhileFillingClearsWhatTheOldProgramHadNotWritten)
{
    auto bloom = selectedBloom();
    BloomParams p;
    bloom->selectProgram (0);
    // Runs program 0 over enough noise to fill the memory before switching.
    run (*bloom, algos_test::noise (3.0, 48000.0, 0.5), p); // leaves words all over the memory
    bloom->selectProgram (4);
    bloom->reset();
    run (*bloom, algos_test::noise (0.25, 48000.0, 0.5), p);
    const auto fill = bloom->fillCount();
    // The quarter second of noise leaves a fill count of 6000.
    ASSERT_EQ (fill, 6000);

    const auto& data = *bloom->program()->data;
    std::vector<int> writerBases;
    for (int g = 0; g < data.groupCount; ++g)
        if (data.groups[g].type == BloomGroup::writeAcc || data.groups[g].type == BloomGroup::writeInput)
            writerBases.push_back (bloom->line (data.groups[g].index).base);
    const auto written = [&] (int k)
    {
        for (const auto b : writerBases)
            if (((k - b) & BloomReverb::memoryMask) < fill)
                return true;
        return false;
    };
    int stale = 0, kept = 0;
    for (int k = 0; k < BloomReverb::memorySize; ++k)
        stale += ! written (k) && bloom->memoryWord (k) != 0;
    ASSERT_GT (stale, 1000);

    // Switching program in the middle of filling must zero every stale word and report the memory
    // as full. Words program 4 had already written stay, as the count of more than 1000 nonzero
    // words shows.
    bloom->selectProgram (2);
    EXPECT_EQ (bloom->fillCount(), BloomReverb::memorySize);
    for (int k = 0; k < BloomReverb::memorySize; ++k)
    {
        if (! written (k))
            ASSERT_EQ (bloom->memoryWord (k), 0) << k;
        kept += bloom->memoryWord (k) != 0;
    }
    EXPECT_GT (kept, 1000);
}

TEST (BloomInterpreter, ModulatedReadsInterpolateWithinTheirDepth)
{
    // A ramp written into a line: a read at a fractional delay D returns the ramp D samples ago.
    BloomProgramAssembler<3, 1> a;
    a.writeInput (1);
    a.mac ({ bloomRead (1, 50, 1.0, 1) });
    a.registerFromAcc (0);
    // The single decay group is what makes the read a modulated one. Only modSet is checked
    // against it.
    const TestProgram test (a, { 1, 100 }, { { 1000, 1.0, 0, 0, 1.0 } });
    auto bloom = std::make_unique<BloomReverb>();
    bloom->prepare (48000.0);
    bloom->setWordLength (12);
    bloom->loadProgram (test.program);
    EXPECT_EQ (bloom->instruction (0).modSet, 0);

    BloomParams p;
    p.modDepth = 1.0f;
    p.depthScale = 20.0f; // 10 machine samples at 24 kHz, so depths of 0..20
    p.modRate = 10.0f;
    std::vector<double> none (1);
    // A one-sample `process` call passes the modulation parameters into the reverb before the
    // machine is driven directly.
    bloom->process (none.data(), none.data(), none.data(), none.data(), 1, p);

    const auto start = bloom->timeCount();
    int fractional = 0;
    double lowest = 1e9, highest = -1e9;
    for (int pass = 0; pass < 3000; ++pass)
    {
        const auto t = start + pass;
        bloom->runMachineSample (1000 * t);
        // The first 100 passes are skipped until the line, 100 words long, holds nothing but ramp
        // values.
        if (pass < 100)
            continue;
        // x is 50 minus the actual delay. A register value of 1000·(t − 42.5) gives x = 7.5, so
        // the delay must stay between 30 and 50 samples.
        const auto x = (bloom->registerValue (0) - 1000.0 * (t - 50)) / 1000.0; // how far the read moved in
        ASSERT_GE (x, 0.0) << pass;
        ASSERT_LE (x, 20.0 + 1e-3) << pass;
        lowest = std::min (lowest, x);
        highest = std::max (highest, x);
        // A value that is not a multiple of 1000 can only come from interpolating between two
        // neighbouring words.
        fractional += bloom->registerValue (0) % 1000 != 0;
    }
    EXPECT_GT (fractional, 2000);
    EXPECT_GT (highest - lowest, 5.0);
}

TEST (BloomInterpreter, ModulationMovesOnlyTheReadsOfDecayGroups)
{
    // "BLOOM" has no modulated reads; "SMALL" alternates the two depths over its looped reads.
    struct Case { int program; float depth; bool same; };
    // Program 4 must be unchanged by a depth of 1, and program 0 unchanged by a depth of 0. Only
    // program 0 with a depth of 1 may differ.
    const Case cases[] { { 4, 1.0f, true }, { 0, 0.0f, true }, { 0, 1.0f, false } };
    const auto input = algos_test::noise (0.3, 48000.0, 0.5);
    for (const auto& c : cases)
    {
        BloomParams p;
        p.depthScale = 40.0f;
        auto still = selectedBloom();
        still->selectProgram (c.program);
        const auto reference = run (*still, input, p);

        auto moving = selectedBloom();
        // The moving reverb is given different oscillator phases, so any modulated read would
        // produce different samples from the reference.
        moving->setPhases ({ 1.0, 2.0, 3.0, 4.0 });
        moving->reset();
        moving->selectProgram (c.program);
        p.modDepth = c.depth;
        p.modRate = 3.0f;
        EXPECT_EQ (run (*moving, input, p) == reference, c.same) << "program " << c.program << ", depth " << c.depth;
    }

    auto bloom = selectedBloom();
    bloom->selectProgram (0);
    // Instructions whose modSet is 255 are unmodulated and are skipped. Program 0's modulated
    // reads take sets 0, 1, 1, 0, 0, 1, 1, 0.
    const std::vector<int> expectedSets { 0, 1, 1, 0, 0, 1, 1, 0 }; // tags 1 to 4, two reads each
    std::vector<int> sets;
    for (int i = 0; i < bloom->instructionCount(); ++i)
        if (bloom->instruction (i).modSet != 255)
            sets.push_back (bloom->instruction (i).modSet);
    EXPECT_EQ (sets, expectedSets);
}

TEST (BloomInterpreter, AProgramWithoutOutputsIsSilent)
{
    BloomProgramAssembler<3, 2> a;
    a.writeInput (0);
    a.mac ({ bloomRead (0, 1, 1.0), bloomInput (1.0) });
    a.writeAcc (1);
    const TestProgram test (a, { 4, 4 });
    auto bloom = std::make_unique<BloomReverb>();
    bloom->prepare (48000.0);
    bloom->loadProgram (test.program);
    const auto out = run (*bloom, algos_test::noise (0.2, 48000.0, 0.5), BloomParams {});
    // Nothing in the program targets an output, so the output stays exactly zero while the machine
    // keeps running, as the nonzero accumulator shows.
    EXPECT_EQ (algos_test::peak (out), 0.0);
    EXPECT_NE (bloom->accumulator(), 0);
}

TEST (BloomInterpreter, LinesAreLaidOutInTheOrderOfTheirPositions)
{
    // Positions 2, 0, 1, 0: memory order is lines 1, 3, 2, 0 (ties keep their order); each base
    // sits its own room plus two above the one before.
    BloomProgramAssembler<1, 0> a;
    a.writeInput (0);
    const TestProgram test (a, { 10, 2, 5, 3 }, {}, { 2, 0, 1, 0 });
    auto bloom = std::make_unique<BloomReverb>();
    bloom->loadProgram (test.program);
    struct Expected { int line, base, size; };
    for (const auto e : { Expected { 1, 0, 3 }, Expected { 3, 5, 4 }, Expected { 2, 27, 21 }, Expected { 0, 69, 41 } })
    {
        EXPECT_EQ (bloom->line (e.line).base, e.base) << "line " << e.line;
        EXPECT_EQ (bloom->line (e.line).size, e.size) << "line " << e.line;
    }
}
