#pragma once

#include <juce_core/juce_core.h>

namespace vellaris::measure
{
// The stereo test input --make-impulse writes: a unit impulse at `at` seconds in silence to the
// given length; with a level, a burst of noise of that peak amplitude for the first `at` seconds.
struct TestInput
{
    double sampleRate = 48000.0;
    double at = 0.1;
    double seconds = 1.0;
    double level = 0.0;
};

// As a WAV file of 32-bit float samples, made as it is written.
void writeTestInput (juce::OutputStream& out, const TestInput& input);
} // namespace vellaris::measure
