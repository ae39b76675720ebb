#pragma once

#include "SyntheticInput.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <vector>

namespace vellaris::host
{
/** Types text one key at a time, at the pace of a hand when one is set, and times how long each
    key takes to show on screen. Runs on the message thread: `pump` lets the given milliseconds pass
    while messages are handled. */
class Typist
{
public:
    Typist (SyntheticInput& input, std::function<void (double)> pump);

    /** Pauses of `minMs` to `maxMs` (drawn at random) between the keys from now on. */
    void setPace (double minMs, double maxMs);

    /** False when a character cannot be typed. */
    bool type (const juce::String& text);

    /** Types the text and, after each key, waits until `look` shows it: more than two pixel columns
        differ from the picture before the key (a blinking caret changes one or two). The
        milliseconds from each key to its picture, at most `timeoutMs` each; nothing when a
        character cannot be typed. */
    std::optional<std::vector<double>> typeTimed (const juce::String& text, const std::function<std::optional<juce::Image>()>& look,
                                                  double timeoutMs = 3000.0);

    /** Lets messages run until `look` shows more than two pixel columns changed from `before`, for
        at most `timeoutMs`; the milliseconds that took. */
    double waitUntilChanged (const juce::Image& before, const std::function<std::optional<juce::Image>()>& look,
                             double timeoutMs = 3000.0);

    /** How many pixel columns of two pictures of one size differ anywhere. */
    static int changedColumns (const juce::Image& a, const juce::Image& b);

private:
    void pauseBetweenKeys();

    SyntheticInput& input;
    std::function<void (double)> pump;
    double pauseMinMs = 0.0, pauseMaxMs = 0.0;
    juce::Random random { 23 };
};
} // namespace vellaris::host
