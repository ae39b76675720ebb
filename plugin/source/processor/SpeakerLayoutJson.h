#pragma once

#include "dsp/surround/SpeakerLayout.h"

namespace vellaris
{
/** The layout as compact JSON text for the page: name, channel count and the speakers. */
juce::String layoutToJson (const SpeakerLayout& layout);
} // namespace vellaris
