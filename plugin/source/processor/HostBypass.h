#pragma once

#include "dsp/common/OnOffFade.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace vellaris
{
/** The host's bypass. While it holds, every output channel carries its input channel held back by
    the latency the plug-in reports, so that a bypassed insert stays in time with the tracks
    around it. Engaging and releasing it crossfade over 20 ms between what the plug-in plays and
    that delayed input; the plug-in keeps playing underneath, so that a release brings back a live
    tail and a dry path that holds the present input.

    The input is remembered on every block, bypassed or not, so that the delayed input is there
    from the first sample of a bypass. Memory is taken in prepare; the audio thread never
    allocates here. */
class HostBypass
{
public:
    /** Sizes the delay for `latencySamples` on `outputChannels`, and the copy the plug-in plays
        on while bypassed for blocks of `channels` (inputs and outputs, as the host's buffer has
        them). The next block takes the host's word at once, without a fade. */
    void prepare (double sampleRate, int latencySamples, int channels, int outputChannels, int maxBlock);

    /** Forgets the input and takes the host's next word at once. */
    void reset() noexcept;

    /** Audio thread, before each block: the host's word. */
    void setBypassed (bool bypassed) noexcept;

    /** True while the plug-in is heard alone, with no fade under way: the block is the plug-in's,
        and only remember() is needed. */
    bool isPlayingAlone() const noexcept { return playing && fade.value >= 1.0; }

    /** Whether a block of the host's buffer fits the copy prepare made room for. */
    bool fits (const juce::AudioBuffer<float>& block) const noexcept { return block.getNumChannels() <= played.getNumChannels(); }

    /** The longest piece bypassed and fading blocks are cut into. */
    int getLongestPiece() const noexcept { return played.getNumSamples(); }

    /** While playing alone: the block's input enters the delay, the block is left as it is. */
    void remember (const juce::AudioBuffer<float>& block) noexcept;

    /** A copy of a piece's input for the plug-in to play on, in memory of this object's own;
        valid until the next call. The piece must be no longer than getLongestPiece(). */
    juce::AudioBuffer<float> copyForPlaying (const juce::AudioBuffer<float>& piece) noexcept;

    /** The piece's input enters the delay and the piece becomes the input of one latency ago. */
    void delayInput (juce::AudioBuffer<float>& piece) noexcept;

    /** Moves the fade on by the piece and leaves in `delayed` the mix of the two: all of
        `played` while playing, all of `delayed` while bypassed. */
    void blend (const juce::AudioBuffer<float>& played, juce::AudioBuffer<float>& delayed) noexcept;

private:
    juce::AudioBuffer<float> delayLine; // one latency of input per output channel
    int writePosition = 0;              // the oldest sample, the next one out
    juce::AudioBuffer<float> played;

    twdsp::OnOffFade fade; // on: the plug-in is heard
    bool playing = true;
    bool snapToNextWord = true;
};
} // namespace vellaris
