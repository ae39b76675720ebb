// The character section inside the pair engine runs its three stages in the order of the chosen
// row, compared with the same stages run by hand in that order.
#include "dsp/engine/PairEngine.h"
#include "dsp/stages/character/CharacterOrderTable.h"
#include "dsp/stages/character/DerezStage.h"
#include "dsp/stages/character/NubriaLevelMatch.h"
#include "dsp/stages/character/NubriaMacroMap.h"
#include "dsp/stages/character/NubriaStage.h"
#include "dsp/stages/character/TapeDrive.h"
#include "dsp/stages/character/WowDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

using namespace twdsp;

namespace
{
// The engine render and the hand render share this rate, block size and block count, so both see
// identical blocks: 40 blocks of 256 give 10240 samples, about 0.21 s at 48 kHz.
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int blocks = 40;
// Each knob value goes both into the engine's fields and into the hand-run stages, so any mismatch
// in the comparison points at the stage order and not at the settings.
constexpr float drive = 0.9f, nubria = 0.5f, derez = 0.6f;

// Test signal at absolute sample index i: a 220 Hz tone at 0.3 plus a 3100 Hz tone at 0.1, so its
// peak never exceeds 0.4. It is computed from the index rather than per block, so consecutive
// blocks continue one waveform.
float input (int i)
{
    const auto t = i / rate;
    return (float) (0.3 * std::sin (2.0 * std::numbers::pi * 220.0 * t) + 0.1 * std::sin (2.0 * std::numbers::pi * 3100.0 * t));
}

/** The three stages of one pair, run by hand in a given order. */
struct HandChain
{
    TapeDrive tape;
    // The NubriaStage is always run between the level match's measure and correct calls and is
    // followed by the wow delay, as one step of the chain.
    NubriaStage tapeMachine;
    NubriaLevelMatch match;
    WowDelay wow;
    DerezStage sampler;

    // Each stage is prepared once at the shared rate. NubriaStage and NubriaLevelMatch also take
    // the block size, which has to match the block length later passed to run.
    HandChain()
    {
        tape.prepare (rate);
        tapeMachine.prepare (rate, blockSize);
        match.prepare (rate, blockSize);
        wow.prepare (rate);
        sampler.prepare (rate);
    }

    // Processes one block in place on both channels. It walks the row of characterOrderTable
    // chosen by order and dispatches on each entry, so the row's order is exactly the order in
    // which the stages touch the samples. The value of order must index an existing row.
    void run (double* l, double* r, int n, int order)
    {
        for (const auto stage : characterOrderTable[(size_t) order])
        {
            switch (stage)
            {
                case CharacterStage::drive:
                    // Controls are set before every block with the same values, so each block sees
                    // identical settings.
                    tape.setDrive (drive, drive);
                    tape.process (l, r, n);
                    break;
                case CharacterStage::nubria:
                    tapeMachine.setControls (nubria, nubria, 1.0, 1.0, 1.0, 1.0);
                    // The level match has to measure the block before NubriaStage changes it and
                    // correct it afterwards. Swapping these calls would match the output against
                    // an already processed level.
                    match.measureInput (l, r, n);
                    tapeMachine.process (l, r, n);
                    match.matchOutput (l, r, n);
                    // The wow depth is the macro map's depth for the nubria knob cubed, with the
                    // other two wow controls fixed at 0.1 and 1.0.
                    wow.setControls (std::pow (NubriaMacroMap::wowDepth (nubria), 3.0), 0.1, 1.0);
                    wow.process (l, r, n);
                    break;
                case CharacterStage::derez:
                    // DerezStage takes its amount per call, once for the left channel and once for
                    // the right.
                    sampler.process (l, r, n, derez, derez);
                    break;
            }
        }
    }
};

// Renders the engine with only the character section in play: mix at 1, reverb off, high-pass at
// 0, section position 0, and characterOrder set to the row under test. It returns the left channel
// only and reports the engine's latency through the reference parameter.
std::vector<float> renderEngine (int order, int& latency)
{
    auto engine = std::make_unique<PairEngine>();
    engine->mix = 1.0f;
    engine->reverbOn = false;
    engine->hpfFreq = 0.0f;
    engine->characterPosition = 0;
    engine->characterOrder = order;
    engine->drive = drive;
    engine->nubria = nubria;
    engine->derez = derez;
    engine->prepare (rate, blockSize);
    // The latency is read after prepare. The test later skips that many leading samples of the
    // engine output when comparing.
    latency = engine->getLatencySamples();

    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            buffer.setSample (0, i, input (b * blockSize + i));
            // The right channel carries the same signal at -0.5 times, so the channels differ.
            // Only the left channel is compared.
            buffer.setSample (1, i, -0.5f * input (b * blockSize + i));
        }
        engine->process (buffer);
        for (int i = 0; i < blockSize; ++i)
            out.push_back (buffer.getSample (0, i));
    }
    return out;
}

// Reference render with the same input and block layout. A fresh HandChain per call means every
// order starts from a freshly prepared state. The knobGain(0.909) factor is applied before the
// chain and again on each output sample. The test expects the engine to give this same result to
// within 1e-6.
std::vector<double> renderByHand (int order)
{
    HandChain chain;
    const auto gain = PairEngine::knobGain (0.909);
    std::vector<double> out;
    std::vector<double> l (blockSize), r (blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // The input is rounded to float first and only then scaled in double, so it starts
            // from the same float samples the engine is fed.
            l[(size_t) i] = gain * (double) input (b * blockSize + i);
            // The -0.5f product is formed in float before widening, giving the same rounding as
            // the engine's right channel.
            r[(size_t) i] = gain * (double) (-0.5f * input (b * blockSize + i));
        }
        chain.run (l.data(), r.data(), blockSize, order);
        // Only the left channel is collected, matching renderEngine.
        for (const auto v : l)
            out.push_back (v * gain);
    }
    return out;
}

// For each order, the engine output shifted by its latency must match the hand render within 1e-6.
// Every order other than 0 must also differ from order 0 by more than 0.01 at some sample, so that
// choosing a row audibly changes the result.
TEST (CharacterChain, EveryOrderRunsItsStagesInTableOrder)
{
    // Order 0 is rendered once, up front, as the baseline for the distinctness check.
    const auto first = renderByHand (0);

    // Orders 0 to 5 are covered, the six ways to arrange three stages.
    for (int order = 0; order < 6; ++order)
    {
        int latency = 0;
        const auto engine = renderEngine (order, latency);
        const auto hand = renderByHand (order);

        double worst = 0.0;
        // engine[i] lines up with hand[i - latency], so the last latency samples of the hand
        // render are never compared.
        for (size_t i = (size_t) latency; i < engine.size(); ++i)
            worst = std::max (worst, std::abs ((double) engine[i] - hand[i - (size_t) latency]));
        // This tolerance absorbs the float buffers of the engine against the double buffers of the
        // hand chain.
        EXPECT_LT (worst, 1e-6) << "order " << order;

        if (order > 0)
        {
            double apart = 0.0;
            for (size_t i = 0; i < hand.size(); ++i)
                apart = std::max (apart, std::abs (hand[i] - first[i]));
            EXPECT_GT (apart, 0.01) << "order " << order << " sounds like order 0";
        }
    }
}
} // namespace

namespace
{
// At low rates several design frequencies of the chain (the low-pass at its top, the band
// split, the voicing filters) lie near or above Nyquist; the whole chain must stay finite.
TEST (CharacterChain, WholeChainStaysFiniteAtLowRatesWithEveryStageOn)
{
    // At 22050 Hz Nyquist is 11025 Hz, below both the 19999 Hz low-pass and the 20000 Hz drive
    // frequency set below. At 32000 Hz Nyquist is 16000 Hz, also below both.
    for (const auto sampleRate : { 22050.0, 32000.0 })
    {
        auto engine = std::make_unique<PairEngine>();
        engine->mix = 1.0f;
        // Every section is pushed to an active or extreme setting, so no stage can be skipped on
        // the way through.
        engine->hpfFreq = 1000.0f;
        engine->lpfFreq = 19999.0f;
        engine->filtersAfter = true;
        engine->predelayMs = 50.0f;
        engine->ascend = engine->descend = 1.0f;
        engine->shimmer = 0.5f;
        engine->drive = 1.0f;
        engine->driveIsTube = true;
        engine->driveBand = 3;
        engine->driveFreq = 20000.0f;
        engine->nubria = 1.0f;
        engine->derez = 1.0f;
        engine->wetPositionX = 0.7;
        engine->prepare (sampleRate, 512);

        // A fixed seed makes the noise, and any failing block, reproducible.
        juce::Random random (7);
        juce::AudioBuffer<float> buffer (2, 512);
        // About two seconds of blocks. At 22050 Hz, 22050 / 512 truncates to 43, giving 86 blocks.
        // At 32000 Hz it truncates to 62, giving 124 blocks.
        for (int block = 0; block < (int) sampleRate / 512 * 2; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            engine->process (buffer);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << sampleRate << " Hz, block " << block;
        }
    }
}
} // namespace

namespace
{
// A switched-off section whose input has long been silent rests its stages: they only move their
// clocks, noise and slow controls on. Switching the section on and playing again must sound as
// if they had run in full all along. An audible derez keeps them running: its quantiser would
// turn the tiny differences a rest leaves into whole steps.
struct RestCase
{
    const char* name;
    // position and order go straight into the engine. switchOnBeforeInput turns the section on
    // four blocks before the sound returns instead of on the same block.
    int position, order;
    bool nubriaOnMix, tube;
    int driveBand;
    float hiss, derez;
    // rests is the expected result of whether didCharacterRest ever reported true during the run
    // with rest allowed.
    bool switchOnBeforeInput, rests;
};

// Only the audible-derez case expects no rest. Every other case mixes position, order, hiss, band
// split or tube drive, so the rest can be checked across them.
constexpr RestCase restCases[] {
    { "chain first, default order", 0, 0, false, false, 0, 0.0f, 0.0f, false, true },
    { "chain last, default road, band split", 2, 0, false, false, 2, 0.0f, 0.0f, false, true },
    { "chain last, tape machine on the mix, hiss", 2, 0, true, false, 0, 0.7f, 0.0f, true, true },
    { "chain after the reverb, order 3, hiss, band split", 1, 3, false, false, 3, 0.9f, 0.0f, false, true },
    { "tube drive keeps running, the rest rests", 2, 5, false, true, 1, 0.0f, 0.0f, true, true },
    { "derez audible", 2, 0, false, false, 0, 0.0f, 0.4f, false, false },
};

// Plays 20 blocks of noise, then 300 silent blocks, then 30 blocks of noise, with the section
// switched off at the start and switched on near the end of the silence. It returns both channels
// appended block by block. rested becomes true if didCharacterRest reported true after any block.
std::vector<float> renderAroundRest (const RestCase& c, bool restAllowed, bool& rested)
{
    constexpr double restRate = 22050.0;
    auto engine = std::make_unique<PairEngine>();
    engine->mix = 0.8f;
    engine->reverbOn = false;
    // The section starts switched off, so the long silence runs through a switched-off section.
    engine->characterOn = false;
    engine->characterPosition = c.position;
    engine->characterOrder = c.order;
    engine->nubriaOnMix = c.nubriaOnMix;
    engine->driveIsTube = c.tube;
    engine->driveBand = c.driveBand;
    engine->drive = 0.6f;
    engine->nubria = 0.7f;
    engine->hiss = c.hiss;
    engine->derez = c.derez;
    // This permission is the only difference between the two renders of a case.
    engine->setCharacterRestAllowed (restAllowed);
    engine->prepare (restRate, blockSize);

    // The stages rest after three seconds of silence.
    constexpr int soundBlocks = 20, silentBlocks = 300, afterBlocks = 30;
    // Both renders of a case use seed 11, so their noise matches sample for sample.
    juce::Random random (11);
    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<float> out;
    rested = false;

    for (int b = 0; b < soundBlocks + silentBlocks + afterBlocks; ++b)
    {
        // Sound plays in blocks 0 to 19 and again from block 320 to 349.
        const bool sounding = b < soundBlocks || b >= soundBlocks + silentBlocks;
        // The section switches on at block 320, or at block 316 when switchOnBeforeInput is set.
        if (b == soundBlocks + silentBlocks - (c.switchOnBeforeInput ? 4 : 0))
            engine->characterOn = true;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, sounding ? 0.5f * (random.nextFloat() - 0.5f) : 0.0f);
        engine->process (buffer);
        // The flag is sticky: a single resting block anywhere in the run is enough to set it.
        rested = rested || engine->didCharacterRest();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                out.push_back (buffer.getSample (ch, i));
    }
    return out;
}

// Each case is rendered once with rest allowed and once without. The rest must occur exactly when
// the case expects it and never when it is not allowed. The two outputs must agree within 1e-5.
TEST (CharacterChain, RestingSwitchedOffStagesSoundAsIfTheyHadRun)
{
    for (const auto& c : restCases)
    {
        bool rested = false, restedWhenNotAllowed = false;
        const auto resting = renderAroundRest (c, true, rested);
        const auto running = renderAroundRest (c, false, restedWhenNotAllowed);

        EXPECT_EQ (rested, c.rests) << c.name;
        EXPECT_FALSE (restedWhenNotAllowed) << c.name;

        double worst = 0.0;
        // Both renders process the same number of blocks, so the vectors have the same length.
        for (size_t i = 0; i < resting.size(); ++i)
            worst = std::max (worst, std::abs ((double) resting[i] - (double) running[i]));
        EXPECT_LT (worst, 1e-5) << c.name; // -100 dBFS
    }
}
} // namespace
