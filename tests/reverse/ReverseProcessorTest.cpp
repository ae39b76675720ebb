// Reverse playback through the whole processor: renders on the job thread while the audio thread
// runs in real time, and offline bounces in which the audio thread runs the jobs itself.
#include "dsp/reverse/ReverseStage.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    void setParameter (VellarisProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    const twdsp::ReverseStage& frontStage (VellarisProcessor& processor)
    {
        return processor.getSurroundEngine().getEngine (0).getReverseStage();
    }

    // A click every quarter second and a short noise burst every second.
    void fillInput (juce::AudioBuffer<float>& buffer, int64_t at, juce::Random& random)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = at + i;
            float v = t % 12000 == 0 ? 0.8f : 0.0f;
            if (t % 48000 < 2400)
                v += 0.2f * (random.nextFloat() - 0.5f);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, -v);
        }
    }
} // namespace

TEST (ReverseRealtime, AKnobTurnedFor3sRendersAboutOnceASecondAndNeverBlocksTheAudioThread)
{
    VellarisProcessor processor;
    processor.prepareToPlay (rate, block);
    setParameter (processor, "reverb_type", 5.0f);
    setParameter (processor, "mix", 0.5f);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (3);
    int64_t processed = 0;
    double longestBlockMs = 0.0;

    // Paced like a sound card: one block every 512 / 48000 s.
    using Clock = std::chrono::steady_clock;
    const auto blockTime = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (block / rate));
    auto deadline = Clock::now();

    // Plays for the given time, or, with a condition, until it holds (at most the given time).
    const auto play = [&] (double seconds, auto&& beforeBlock, auto&& done)
    {
        const auto blocks = (int) (seconds * rate / block);
        for (int b = 0; b < blocks && ! done(); ++b)
        {
            beforeBlock (b, blocks);
            fillInput (buffer, processed, random);
            const auto start = Clock::now();
            processor.processBlock (buffer, midi);
            const auto took = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
            longestBlockMs = std::max (longestBlockMs, took);
            processed += block;
            deadline += blockTime;
            std::this_thread::sleep_until (deadline);
        }
    };
    const auto still = [] (int, int) {};
    const auto never = [] { return false; };
    const auto& stage = frontStage (processor);

    play (10.0, still, [&] { return stage.getState() == twdsp::ReverseStage::statePlaying; });
    ASSERT_EQ (stage.getState(), twdsp::ReverseStage::statePlaying);
    const int rendersBefore = stage.getRenderCount();
    longestBlockMs = 0.0;

    play (3.0, [&] (int b, int blocks) { setParameter (processor, "expanse", 2.0f + 4.0f * (float) b / (float) blocks); }, never);
    play (10.0, still, [&] { return stage.getLoadedGeneration() == stage.getRequestGeneration(); });

    const int renders = stage.getRenderCount() - rendersBefore;
    std::printf ("renders while a knob turned for 3 s: %d; longest audio block: %.3f ms (a block lasts %.2f ms)\n",
                 renders, longestBlockMs, 1000.0 * block / rate);
    RecordProperty ("renders", renders);
    RecordProperty ("longestBlockMicroseconds", (int) (longestBlockMs * 1000.0));

    // One render a second during the turn (1000 ms after each burst opens) and one 150 ms after
    // it stops, which may coincide with the third. Each render delays the next burst by its own
    // duration, so a heavily loaded machine may see one fewer.
    EXPECT_GE (renders, 2);
    EXPECT_LE (renders, 4);
    EXPECT_EQ (stage.getLoadedGeneration(), stage.getRequestGeneration());
    EXPECT_EQ (stage.getState(), twdsp::ReverseStage::statePlaying);

    // A generous bound, well above scheduling noise (and a sanitiser's slowdown): the audio
    // thread never waits for a render.
   #if defined(__SANITIZE_THREAD__)
    EXPECT_LT (longestBlockMs, 1000.0);
   #else
    EXPECT_LT (longestBlockMs, 200.0);
   #endif
}

namespace
{
    struct Bounce
    {
        juce::MemoryBlock wav;
        double seconds = 0.0;
        int renders = 0;
    };

    Bounce bounceWithAutomation()
    {
        const auto started = std::chrono::steady_clock::now();
        VellarisProcessor processor;
        processor.setNonRealtime (true);
        processor.prepareToPlay (rate, block);
        setParameter (processor, "reverb_type", 5.0f);
        setParameter (processor, "mix", 0.6f);

        Bounce result;
        juce::MemoryOutputStream* stream = new juce::MemoryOutputStream (result.wav, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, 2, 32, {}, 0));

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        juce::Random random (5);
        const float expanses[] { 2.0f, 3.5f, 1.2f, 5.0f, 2.6f };

        for (int64_t at = 0; at < (int64_t) (2.5 * rate); at += block)
        {
            // A new expanse every half second, and the size once, as automation would.
            setParameter (processor, "expanse", expanses[(size_t) (at / 24000) % 5]);
            if (at == 36 * block)
                setParameter (processor, "dimension", 2.5f);

            fillInput (buffer, at, random);
            processor.processBlock (buffer, midi);
            writer->writeFromAudioSampleBuffer (buffer, 0, block);
        }

        writer.reset();
        result.renders = frontStage (processor).getRenderCount();
        result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        return result;
    }
} // namespace

TEST (ReverseOffline, TheSameBounceWithAutomationTwiceGivesIdenticalFilesInBoundedTime)
{
    const auto first = bounceWithAutomation();
    const auto second = bounceWithAutomation();

    std::printf ("offline bounces of 2.5 s: %.2f s and %.2f s, %d renders each\n", first.seconds, second.seconds, first.renders);
    EXPECT_GE (first.renders, 6) << "every change is rendered before the block that follows it";
    EXPECT_EQ (first.renders, second.renders);
    ASSERT_GT (first.wav.getSize(), (size_t) (2.5 * rate * 8));
    EXPECT_TRUE (first.wav == second.wav);
    EXPECT_LT (first.seconds, 60.0);
    EXPECT_LT (second.seconds, 60.0);
}
