#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

namespace vellaris::host
{
/** Plays seeded noise through a prepared plug-in at real-time pace on a thread of its own, as a
    host's audio thread does while the editor is open: one block per block length, each channel
    under a slow swell of its own so that meters move. */
class AudioPlayer
{
public:
    AudioPlayer (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);
    ~AudioPlayer();

    /** The CPU time the playing thread has used so far. */
    double cpuSeconds() const noexcept { return threadCpuSeconds.load(); }

    /** Blocks that came later than their due time. */
    int lateBlocks() const noexcept { return late.load(); }

private:
    void run();

    juce::AudioPluginInstance& plugin;
    const double rate;
    const int blockLength;
    std::atomic<bool> stopping { false };
    std::atomic<double> threadCpuSeconds { 0.0 };
    std::atomic<int> late { 0 };
    std::thread thread;
};
} // namespace vellaris::host
