#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace vellaris::host
{
/** What the X server shows: the browser draws into a window of another process, so only the screen
    tells what the page looks like. */
std::optional<juce::Image> grabScreen (juce::Rectangle<int> area);

/** Pixels within 24 steps of a colour in each channel: text drawn in it, for example. */
int countPixelsNear (const juce::Image& image, juce::Colour colour);

/** The share of the image, sampled every fourth pixel each way, that is not near the colour. */
double fractionNotNear (const juce::Image& image, juce::Colour colour);

/** "#rrggbb". */
juce::String hexOf (juce::Colour colour);

bool sameImage (const juce::Image& a, const juce::Image& b);

/** Writes the image as a PNG file whole or not at all (a partial file beside it, moved into place
    when complete); why it could not, naming the file, or empty. */
juce::String writePng (const juce::Image& image, const juce::File& file);

/** Why no X display can be opened (DISPLAY unset, or a display that does not answer), or empty. */
juce::String whyNoDisplay();
} // namespace vellaris::host
