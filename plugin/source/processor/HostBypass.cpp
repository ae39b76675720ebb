/*
 * Implements the host bypass with a delay ring holding one reported latency per output channel, a
 * scratch buffer the plug-in plays into, and an on/off fade. Input enters the ring through
 * remember when the plug-in is heard alone, or through delayInput otherwise. In that second case a
 * copyForPlaying of the piece is what the plug-in plays on, and blend mixes that result over the
 * delayed input. remember and delayInput share writePosition, which each advances by the block
 * length modulo the ring.
 */
#include "HostBypass.h"

#include "dsp/engine/PairEngine.h"

#include <algorithm>

namespace vellaris
{
void HostBypass::prepare (double sampleRate, int latencySamples, int channels, int outputChannels, int maxBlock)
{
    // A latency of zero leaves the ring empty, and remember and delayInput then return at once.
    delayLine.setSize (std::max (0, outputChannels), std::max (0, latencySamples));
    // The engine runs in chunks of at most this length anyway, so pieces of it play the same.
    played.setSize (std::max (0, channels), std::clamp (maxBlock, 1, twdsp::PairEngine::longestChunk));
    // The fade steps across 20 ms: at 48000 Hz that is 960 samples, a step of about 0.00104; below
    // 50 Hz the step is 1.
    fade.step = 1.0 / std::max (1.0, 0.02 * sampleRate);
    reset();
}

void HostBypass::reset() noexcept
{
    delayLine.clear();
    writePosition = 0;
    snapToNextWord = true;
}

void HostBypass::setBypassed (bool bypassed) noexcept
{
    playing = ! bypassed;

    // Only the first word after prepare or reset reaches the fade, with no samples and its last
    // argument true; later words only set playing, and blend moves the fade toward it.
    if (snapToNextWord)
    {
        fade.advance (0, playing, true);
        snapToNextWord = false;
    }
}

void HostBypass::remember (const juce::AudioBuffer<float>& block) noexcept
{
    const int length = delayLine.getNumSamples();
    if (length == 0)
        return;

    // Only the last `length` samples stay; they land where a sample-by-sample walk would put them.
    const int n = block.getNumSamples();
    const int kept = std::min (n, length);
    const int firstKept = n - kept;
    // Example: length 100, writePosition 90 and n 250 keep the last 100 samples from slot (90 +
    // 150) % 100 = 40, and writePosition ends at (90 + 250) % 100 = 40, again the oldest.
    const int start = (writePosition + firstKept) % length;
    const int channels = std::min (delayLine.getNumChannels(), block.getNumChannels());

    for (int channel = 0; channel < channels; ++channel)
    {
        const float* input = block.getReadPointer (channel, firstKept);
        float* ring = delayLine.getWritePointer (channel);
        const int beforeWrap = std::min (kept, length - start);
        std::copy (input, input + beforeWrap, ring + start);
        // This second copy is empty when the kept run fits before the ring's end.
        std::copy (input + beforeWrap, input + kept, ring);
    }

    // The sum is formed in long long so a long block cannot overflow before the modulo.
    writePosition = (int) ((writePosition + (long long) n) % length);
}

juce::AudioBuffer<float> HostBypass::copyForPlaying (const juce::AudioBuffer<float>& piece) noexcept
{
    const int n = piece.getNumSamples();
    // The buffer points into played's memory instead of allocating, so the piece may have no more
    // channels than played (see fits) and no more samples than its length.
    juce::AudioBuffer<float> copy (played.getArrayOfWritePointers(), piece.getNumChannels(), 0, n);

    for (int channel = 0; channel < piece.getNumChannels(); ++channel)
        copy.copyFrom (channel, 0, piece, channel, 0, n);

    return copy;
}

void HostBypass::delayInput (juce::AudioBuffer<float>& piece) noexcept
{
    const int length = delayLine.getNumSamples();
    if (length == 0)
        return;

    // Each sample swaps places with the oldest one held: in one latency it comes out again.
    const int n = piece.getNumSamples();
    const int channels = std::min (delayLine.getNumChannels(), piece.getNumChannels());

    for (int channel = 0; channel < channels; ++channel)
    {
        float* samples = piece.getWritePointer (channel);
        float* ring = delayLine.getWritePointer (channel);

        for (int done = 0, position = writePosition; done < n;)
        {
            // Example: length 100, position 90 and n 30 swap 10 samples with slots 90 to 99 and
            // then 20 with slots 0 to 19; a piece longer than the ring laps it, swapping out what
            // it put in one length earlier.
            const int run = std::min (n - done, length - position);
            std::swap_ranges (samples + done, samples + done + run, ring + position);
            done += run;
            position = 0;
        }
    }

    writePosition = (int) ((writePosition + (long long) n) % length);
}

void HostBypass::blend (const juce::AudioBuffer<float>& playedPiece, juce::AudioBuffer<float>& delayed) noexcept
{
    const int n = delayed.getNumSamples();
    fade.advance (n, playing, false);

    // Fully off, delayed already holds the output: the delayed input.
    if (fade.fullyOff())
        return;

    // Channels beyond either buffer's count keep what delayed holds.
    const int channels = std::min (playedPiece.getNumChannels(), delayed.getNumChannels());

    if (fade.fullyOn())
    {
        for (int channel = 0; channel < channels; ++channel)
            delayed.copyFrom (channel, 0, playedPiece, channel, 0, n);
        return;
    }

    for (int channel = 0; channel < channels; ++channel)
    {
        const float* from = playedPiece.getReadPointer (channel);
        float* to = delayed.getWritePointer (channel);

        for (int i = 0; i < n; ++i)
            to[i] += (from[i] - to[i]) * (float) fade.gainAt (i);
    }
}
} // namespace vellaris
