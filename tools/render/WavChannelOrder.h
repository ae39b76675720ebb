#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace vellaris::render
{
/** Where each of a layout's channels goes in a WAV file and the speaker mask that names them.
    The file's channels follow the order of the mask's bits; a layout with a speaker that no mask
    bit names, or two on one bit, keeps JUCE's order under an empty mask. */
struct WavChannelOrder
{
    juce::uint32 mask = 0;
    std::vector<int> layoutChannelOfFileChannel;  ///< for each file channel, the layout's channel

    static WavChannelOrder of (const juce::AudioChannelSet& layout);
};

/** Which of an input layout's channels each channel of a file as wide as it feeds. */
struct InputChannelMap
{
    std::vector<int> layoutChannelOfFileChannel;
    juce::String error;  ///< the file's speakers are not the layout's; both named
};

/** A file that names its speakers (`speakerBits`: a WAV mask bit per channel, as
    tools::OpenedAudioFile gives them) feeds each speaker of the layout from its own channel; a
    file that names none is taken in the order the tool writes the layout. A file's side pair
    stands for the surround pair of layouts with Ls Rs (5.1 "side" files). */
InputChannelMap mapFileChannels (const std::vector<int>& speakerBits, const juce::AudioChannelSet& layout);
} // namespace vellaris::render
