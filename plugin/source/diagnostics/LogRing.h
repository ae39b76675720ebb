#pragma once

#include <juce_core/juce_core.h>

#include <deque>

namespace tw
{
/** The last lines of one instance's log, oldest first. Any thread but the audio thread. */
class LogRing
{
public:
    static constexpr size_t capacity = 400;

    void add (const juce::String& line);
    juce::StringArray copyLines() const;

private:
    mutable juce::CriticalSection ringLock;
    std::deque<juce::String> logRing;
};
}
