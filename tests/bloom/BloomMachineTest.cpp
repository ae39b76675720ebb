// The Bloom machine's set-up: word length, program selection and loading, retiming, decay gains
// and their ramps, pre-delay, machine rate and its glide, level compensation.
#include "BloomTestSupport.h"
#include "dsp/types/bloom/BloomLevelCalibration.h"
#include "dsp/types/bloom/BloomProgramAssembler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace bloom_test;
using namespace twdsp;

namespace
{
// Returns the index of the first instruction carrying the tag, or -1 when none does. Callers here
// use the result directly as an index, so the tag must exist in the selected program.
int tagged (const BloomReverb& bloom, int tag)
{
    for (int i = 0; i < bloom.instructionCount(); ++i)
        if (bloom.instruction (i).tag == tag)
            return i;
    return -1;
}

// Feeds n samples of silence through the machine, with the same buffers as input and output, only
// to advance its state and take up p.
void runBlock (BloomReverb& bloom, const BloomParams& p, int n)
{
    std::vector<double> l ((size_t) n), r ((size_t) n);
    bloom.process (l.data(), r.data(), l.data(), r.data(), n, p);
}
} // namespace

TEST (BloomMachine, WordLengthSetsRangeMaskAndScales)
{
    // Each case gives a requested length and what the machine should settle on. The range, mask
    // and scales follow from the clamped value.
    struct Case { int bits, expectedBits; std::int32_t min, max; std::int64_t mask; double scale; };
    // The rows follow one pattern: requests clamp to 0..12 bits, the range is ±2^(15+bits), the
    // mask is 2^(16+bits)-1 and the scale is 4095·2^bits. At 4 bits that gives -524288..524287,
    // mask 1048575 and scale 4095·16 = 65520.
    const Case cases[] { { 20, 12, -134217728, 134217727, 268435455, 16773120.0 },
                         { 12, 12, -134217728, 134217727, 268435455, 16773120.0 },
                         { 4, 4, -524288, 524287, 1048575, 65520.0 },
                         { -3, 0, -32768, 32767, 65535, 4095.0 } };
    for (const auto& c : cases)
    {
        auto bloom = std::make_unique<BloomReverb>();
        // Setting 5 first shows that a later call replaces the earlier length rather than building
        // on it.
        bloom->setWordLength (5);
        bloom->setWordLength (c.bits);
        EXPECT_EQ (bloom->wordBits(), c.expectedBits) << c.bits;
        EXPECT_EQ (bloom->wordMin(), c.min) << c.bits;
        EXPECT_EQ (bloom->wordMax(), c.max) << c.bits;
        EXPECT_EQ (bloom->wordMask(), c.mask) << c.bits;
        EXPECT_EQ (bloom->inputScale(), c.scale) << c.bits;
        EXPECT_EQ (bloom->outputScale(), c.scale) << c.bits;
    }
}

TEST (BloomMachine, ProgramSelectionWrapsAndReselectingChangesNothing)
{
    auto bloom = selectedBloom();
    // The helper's machine starts on program 4 with its memory not yet marked full.
    EXPECT_EQ (bloom->programIndex(), 4);
    EXPECT_STREQ (bloom->program()->key, "BLOOM");
    EXPECT_EQ (bloom->fillCount(), 0);

    bloom->selectProgram (4); // a reload would mark the memory as full
    EXPECT_EQ (bloom->fillCount(), 0);

    // Indices at or past the six programs all fall back to program 0 rather than wrapping by
    // remainder, which would turn 7 into 1.
    for (const auto index : { 7, 6, 100 })
    {
        bloom->selectProgram (index);
        EXPECT_EQ (bloom->programIndex(), 0) << index;
        EXPECT_STREQ (bloom->program()->key, "SMALL") << index;
        // A real change of program reloads, so the fill count jumps to the whole memory.
        // Reselecting 4 each time makes the next index a real change again.
        EXPECT_EQ (bloom->fillCount(), BloomReverb::memorySize) << index;
        bloom->selectProgram (4);
    }

    // Before any selection the first sample loads "LARGE".
    auto fresh = std::make_unique<BloomReverb>();
    fresh->prepare (48000.0);
    // No program is loaded at all until the first sample.
    EXPECT_EQ (fresh->program(), nullptr);
    fresh->runSample (0.0);
    EXPECT_EQ (fresh->programIndex(), 2);
}

TEST (BloomMachine, LinesAreLaidOutWithRoomForFourTimesTheirLength)
{
    auto bloom = selectedBloom();
    const auto& data = *BloomPrograms::get (4).data;
    int expectedBase = 0;
    // Mirrors the layout rule. A line longer than three words gets four times its length, so
    // retiming up to a scale of 4 still fits. Each base sits its own room plus two above the one
    // before.
    for (int l = 0; l < data.lineCount; ++l)
    {
        const auto length = data.lines[l].length;
        const auto room = length > 3 ? 4 * length : length;
        if (l > 0)
            expectedBase += room + 2;
        EXPECT_EQ (bloom->line (l).base, expectedBase) << l;
        // A size of room+1 leaves space for the longest read, a delay equal to the room, which the
        // retiming test checks as readDelay < size.
        EXPECT_EQ (bloom->line (l).size, room + 1) << l;
    }
    // The lowest line's words lie below its base, wrapping past the memory's end; nothing overlaps.
    EXPECT_LT (expectedBase + bloom->line (0).size, BloomReverb::memorySize);
}

TEST (BloomMachine, RetimingScalesDelaysAboveThreeSamples)
{
    auto bloom = selectedBloom();
    struct Case { double scale, expectedScale; };
    // Scales clamp to 0.05..4, so 9 reads as 4 and 0.01 as 0.05, while 0.37 passes unchanged.
    for (const auto c : { Case { 4.0, 4.0 }, Case { 0.05, 0.05 }, Case { 9.0, 4.0 }, Case { 0.01, 0.05 }, Case { 0.37, 0.37 } })
    {
        bloom->retime (c.scale);
        EXPECT_EQ (bloom->timeScale(), c.expectedScale);
        for (int i = 0; i < bloom->instructionCount(); ++i)
        {
            const auto& in = bloom->instruction (i);
            if (in.op != BloomInstruction::memoryRead)
                continue;
            // Delays of three samples or fewer stay fixed. Longer ones are scaled and rounded, so
            // a nominal 2083 at 0.37 gives 770.71, read as 771.
            const auto expected = in.nominalDelay > 3 ? std::lround (in.nominalDelay * c.expectedScale) : in.nominalDelay;
            EXPECT_EQ (in.readDelay, expected) << "scale " << c.scale << ", instruction " << i;
            EXPECT_LT (in.readDelay, bloom->line (in.index).size);
            // Reads address memory downward from the line's base.
            EXPECT_EQ (in.readOffset, bloom->line (in.index).base - in.readDelay);
        }
    }
}

TEST (BloomMachine, DecayGainsFollowTheDecayAndTheTimeScale)
{
    // The casts through float match the float parameters. 13594 and 0.5882064986708251 are the
    // entries of BLOOM's single decay group in the programs table, and the result caps at 0.99.
    const auto loopGain = [] (double scale, double decay)
    { return std::min (std::pow (10.0, -3.0 * 13594 * (double) (float) scale * 0.5882064986708251 / 24000.0 / (double) (float) decay), 0.99); };
    struct Case { double decay, scale; };
    for (const auto c : { Case { 0.1, 1.0 }, Case { 2.4, 1.0 }, Case { 90.0, 0.05 }, Case { 8.0, 4.0 } })
    {
        auto bloom = selectedBloom();
        BloomParams p;
        p.decay = (float) c.decay;
        p.size = (float) c.scale;
        runBlock (*bloom, p, 16);
        // Tag 1 marks the instruction that carries BLOOM's decay gain.
        const auto& in = bloom->instruction (tagged (*bloom, 1));
        // One stage: the loop's gain is d, and the coefficient 1.5 stands for a loop gain of 0.75.
        EXPECT_NEAR (in.gain, 1.5 * loopGain (c.scale, c.decay) / 0.75, 1e-9) << c.decay << " s at " << c.scale;
        // At 2.4 s and scale 1 the exponent is about -0.416, so the loop gain is about 0.383 and
        // the coefficient about 0.767. The 0.99 cap bounds the coefficient at 1.98.
        EXPECT_LE (in.gain, 1.98 + 1e-12);
    }

    // The fixed feedback of "REVERSE" turns negative, and off at the shortest decay.
    for (const auto decay : { 0.1, 0.5, 5.0, 90.0 })
    {
        auto bloom = selectedBloom();
        bloom->selectProgram (5);
        BloomParams p;
        p.decay = (float) decay;
        runBlock (*bloom, p, 16);
        // REVERSE's fixed feedback uses its length 11307 and caps at 0.95. At 5 s that is
        // 10^-0.283, about 0.52, applied negated. The threshold sits just above 0.1 because the
        // decay passes through float.
        const auto expected = decay <= 0.100001 ? 0.0 : std::min (std::pow (10.0, -3.0 * 11307 / 24000.0 / decay), 0.95);
        EXPECT_NEAR (bloom->instruction (tagged (*bloom, 255)).gain, -expected, 1e-6) << decay;
    }
}

TEST (BloomMachine, DecayChangesRampOverTheMachineSamplesOfABlock)
{
    auto bloom = selectedBloom();
    BloomParams p;
    p.decay = 1.0f;
    runBlock (*bloom, p, 512);
    const auto i = tagged (*bloom, 1);
    // The first block after selection has settled, so this is the steady gain for 1 s.
    const auto before = bloom->instruction (i).gain;

    // A later change ramps over ceil(n x step) machine samples: 128 for 256 host samples at step 0.5.
    p.decay = 10.0f;
    runBlock (*bloom, p, 256);
    const auto target = bloom->instruction (i).targetGain;
    EXPECT_GT (target, before);
    // Because the ramp spans exactly the block's own machine samples, the block ends on the target
    // with the countdown spent.
    EXPECT_EQ (bloom->instruction (i).gain, target);
    EXPECT_EQ (bloom->rampCountdown(), 0);

    // Called directly with a span of four machine samples. The countdown restarts even though the
    // target has not moved.
    bloom->updateDecayGains (4);
    EXPECT_EQ (bloom->instruction (i).gain, target); // nothing moved, so nothing ramps
    EXPECT_EQ (bloom->rampCountdown(), 4);

    // Halfway, then exactly at the target on the last step.
    bloom->retime (2.0);
    bloom->updateDecayGains (4);
    const auto from = bloom->instruction (i).gain, to = bloom->instruction (i).targetGain;
    ASSERT_NE (from, to);
    bloom->runMachineSample (0);
    bloom->runMachineSample (0);
    // The ramp is linear: two of four steps land at half the distance.
    EXPECT_NEAR (bloom->instruction (i).gain, from + (to - from) * 0.5, 1e-12);
    bloom->runMachineSample (0);
    bloom->runMachineSample (0);
    // The last step lands exactly on the target, not merely near it.
    EXPECT_EQ (bloom->instruction (i).gain, to);
    EXPECT_EQ (bloom->rampCountdown(), 0);
}

TEST (BloomMachine, PreDelayCountsSamplesAtTwentyFourKilohertz)
{
    struct Case { float ms, machineRate; int samples; };
    // Samples are ms × 24, clamped to 0..12000 whatever the machine rate. So 500 ms gives 12000,
    // 9000 ms clamps to it, -5 ms gives 0, and 10.02 ms gives 240.48, kept as 240.
    const Case cases[] { { 500.0f, 24000.0f, 12000 }, { 500.0f, 6000.0f, 12000 }, { 500.0f, 48000.0f, 12000 },
                         { 9000.0f, 24000.0f, 12000 }, { -5.0f, 24000.0f, 0 }, { 10.02f, 24000.0f, 240 } };
    for (const auto& c : cases)
    {
        auto bloom = selectedBloom();
        BloomParams p;
        p.preDelayMs = c.ms;
        p.machineRate = c.machineRate;
        runBlock (*bloom, p, 8);
        EXPECT_EQ (bloom->preDelaySamples(), c.samples) << c.ms << " ms at " << c.machineRate;
    }
}

TEST (BloomMachine, PreDelayShiftsTheWholeResponseExactly)
{
    // 10 ms is 240 machine samples, 480 host samples at 48 kHz; with no pre-delay the ring hands on
    // the sample just written. The longest pre-delay must fit the ring.
    struct Case { float ms; size_t shift; };
    for (const auto& c : { Case { 10.0f, 480 }, Case { 500.0f, 24000 } })
    {
        // Uses 0.05 s of noise at 48 kHz, so most of each padded buffer carries the response and
        // its tail.
        const auto input = algos_test::noise (0.05, 48000.0, 0.5);
        // Padding by the shift plus 4000 samples keeps the delayed run's response inside the
        // buffer.
        Channels padded (2, std::vector<double> (input[0].size() + c.shift + 4000));
        for (int ch = 0; ch < 2; ++ch)
            std::copy (input[(size_t) ch].begin(), input[(size_t) ch].end(), padded[(size_t) ch].begin());
        BloomParams p;
        const auto direct = run (*selectedBloom(), padded, p);
        p.preDelayMs = c.ms;
        const auto delayed = run (*selectedBloom(), padded, p);
        // Nothing may come through before the delay ends.
        for (size_t i = 0; i < c.shift; ++i)
            ASSERT_EQ (delayed[0][i], 0.0) << c.ms << " ms, " << i;
        for (size_t i = 0; i + c.shift < padded[0].size(); ++i)
        {
            // Equality is exact: the pre-delay only moves samples, it does not change them.
            ASSERT_EQ (delayed[0][i + c.shift], direct[0][i]) << c.ms << " ms, " << i << " " << delayed[0][i + c.shift] - direct[0][i];
            ASSERT_EQ (delayed[1][i + c.shift], direct[1][i]) << c.ms << " ms, " << i;
        }
    }
}

TEST (BloomMachine, MachineRunsAtItsOwnRateAgainstTheHosts)
{
    struct Case { double hostRate; float machineRate; int hostSamples; int machineSamples; };
    // Machine samples in a block are hostSamples × machineRate / hostRate without the fractional
    // sample, so 1000 × 48000 / 44100 = 1088.4 gives 1088. Rates clamp to 6000..48000: 100 Hz acts
    // as 6000 (1001 / 8 gives 125) and 90000 as 48000 (999).
    const Case cases[] { { 48000.0, 24000.0f, 1001, 500 }, { 48000.0, 48000.0f, 1000, 1000 }, { 44100.0, 48000.0f, 1000, 1088 },
                         { 96000.0, 6000.0f, 1001, 62 }, { 48000.0, 90000.0f, 999, 999 }, { 48000.0, 100.0f, 1001, 125 } };
    for (const auto& c : cases)
    {
        auto bloom = selectedBloom (c.hostRate);
        BloomParams p;
        p.machineRate = c.machineRate;
        runBlock (*bloom, p, c.hostSamples);
        EXPECT_EQ (bloom->timeCount(), c.machineSamples) << c.hostRate << " / " << c.machineRate;
        // The anti-alias cutoff follows whichever of the two rates is lower.
        EXPECT_DOUBLE_EQ (bloom->antiAliasCutoff(), 0.42 * std::min (bloom->machineRate(), c.hostRate));
    }
}

TEST (BloomMachine, MachineRateGlidesOverABlockAndLandsExactly)
{
    auto bloom = selectedBloom();
    BloomParams p;
    // One block runs at the default rate first, so the glide starts from a settled machine.
    runBlock (*bloom, p, 64);
    p.machineRate = 12000.0f;
    double previous = bloom->machineRate();
    // Smoothed over 30 ms, each block glides toward the smoothed rate: the rate only falls.
    for (int block = 0; block < 400; ++block)
    {
        runBlock (*bloom, p, 64);
        EXPECT_LE (bloom->machineRate(), previous);
        previous = bloom->machineRate();
    }
    // 400 blocks of 64 samples cover about 533 ms, long enough for the smoothed rate to land
    // exactly on 12000.
    EXPECT_EQ (bloom->machineRate(), 12000.0);
    // The step is the machine rate over the host rate: 12000 / 48000 = 0.25.
    EXPECT_EQ (bloom->step(), 0.25);
    EXPECT_DOUBLE_EQ (bloom->antiAliasCutoff(), 0.42 * 12000.0);
}

TEST (BloomMachine, LevelCalibrationReadsItsTables)
{
    struct Case { double decay, size, rate, damping, expectedDb; };
    // Each expected value is built from table entries: a decay term, a size term and a damping
    // colour that vanishes at damping 1.
    const Case cases[] {
        { std::pow (2.0, -5.5), 1.0, 24000.0, 1.0, -6.496 },                  // first point, regime 0, no colour
        { std::pow (2.0, -5.5), 1.0, 24000.0, 0.0, -6.496 - 3.689 },          // closed damping
        { 128.0, 1.0, 48000.0, 0.5, 3.28 + 0.5 * (0.863 + 1.128) },           // last point, regime 2
        { 0.5 * std::pow (2.0, 0.125), 0.5, 12000.0, 0.2,                      // between regimes
          -6.456 + 0.25 * (-6.348 + 6.456) + (0.5 * -0.016 + 0.5 * -0.057)
              + (2.125 / 3.25) * -3.138 + (1.125 / 3.25) * -3.149 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (bloomLevelCalibrationDb (4, c.decay, c.size, c.rate, c.damping), c.expectedDb, 1e-9) << c.decay << " s, size " << c.size;

    // The compensation applies the opposite, from the first block on.
    auto bloom = selectedBloom();
    BloomParams p;
    p.decay = 4.0f;
    p.size = 1.0f;
    runBlock (*bloom, p, 1);
    // The gain undoes the calibration as 10^(-dB/20). It is computed with decay 4 and size 1 from
    // p, at rate 24000 and damping 1.
    EXPECT_NEAR (bloom->levelGain(), std::pow (10.0, -bloomLevelCalibrationDb (4, 4.0, 1.0, 24000.0, 1.0) / 20.0), 1e-6);
    p.levelCompensation = false;
    // A full second of samples runs before the check, so the return to unity need not be
    // immediate.
    runBlock (*bloom, p, 48000);
    EXPECT_NEAR (bloom->levelGain(), 1.0, 1e-6);
}
