/*
 * Drives the plug-in's processBlock from a thread that starts in the constructor, at the pace of
 * one block per block length. Each block is filled with seeded noise whose loudness swells
 * differently per channel. The thread publishes its own CPU time and a count of overrun blocks
 * through atomics that other threads read. The destructor sets the stop flag and joins.
 */
#include "AudioPlayer.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace vellaris::host
{
namespace
{
    double threadCpuTime()
    {
        timespec now {};
        // CLOCK_THREAD_CPUTIME_ID measures only the calling thread, so this must run on the player
        // thread to report that thread's time.
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }
} // namespace

// The thread member is declared last, so every other member is set before run() starts.
AudioPlayer::AudioPlayer (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
    : plugin (instance), rate (sampleRate), blockLength (blockSize), thread ([this] { run(); })
{
}

AudioPlayer::~AudioPlayer()
{
    stopping = true;
    thread.join();
}

void AudioPlayer::run()
{
    const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockLength);
    juce::MidiBuffer midi;
    juce::Random random { 0x5eed };

    using clock = std::chrono::steady_clock;
    // One block's duration: for example, 512 samples at 48000 Hz is about 10.7 ms.
    const auto period = std::chrono::duration_cast<clock::duration> (std::chrono::duration<double> (blockLength / rate));
    auto due = clock::now();
    juce::int64 sample = 0;

    while (! stopping)
    {
        buffer.clear();
        for (int channel = 0; channel < plugin.getTotalNumInputChannels(); ++channel)
        {
            // A swell of about 0.4 Hz, each channel at its own phase, between -30 and -6 dBFS.
            const auto phase = 2.0 * juce::MathConstants<double>::pi * (0.4 * (double) sample / rate + channel / 7.0);
            // A sine from -1 to 1 maps to -30 to -6 dB; at 0 the gain is 10^(-18/20), about 0.126.
            const auto gain = (float) std::pow (10.0, (-18.0 + 12.0 * std::sin (phase)) / 20.0);
            for (int i = 0; i < blockLength; ++i)
                buffer.setSample (channel, i, gain * (2.0f * random.nextFloat() - 1.0f));
        }
        plugin.processBlock (buffer, midi);
        midi.clear();
        sample += blockLength;
        threadCpuSeconds = threadCpuTime();

        // Advancing from the previous due time rather than from now keeps the pace from drifting;
        // after an overrun, sleep_until returns at once and the following blocks catch up.
        due += period;
        if (clock::now() > due)
            ++late;
        std::this_thread::sleep_until (due);
    }
}
} // namespace vellaris::host
