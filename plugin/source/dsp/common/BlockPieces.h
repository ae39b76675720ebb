#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace twdsp
{
/** Runs a host block through `run` in consecutive pieces of at most `maxPiece` samples, the
    only place where blocks longer than an engine was prepared for are cut. A block that fits,
    or any block when `maxPiece` is not positive, runs whole. */
template <typename Run>
void forEachPiece (juce::AudioBuffer<float>& buffer, int maxPiece, Run&& run)
{
    const int total = buffer.getNumSamples();

    if (maxPiece <= 0 || total <= maxPiece)
    {
        run (buffer);
        return;
    }

    for (int offset = 0; offset < total; offset += maxPiece)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset,
                                        std::min (maxPiece, total - offset));
        run (piece);
    }
}
} // namespace twdsp
