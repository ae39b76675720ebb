#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vellaris::render
{
/** Standard output as a JUCE stream that cannot seek. */
class StandardOutputStream final : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return written; }
    bool write (const void* data, size_t numBytes) override;

private:
    juce::int64 written = 0;
};

/** Copies standard input into `file` (the formats' readers need to seek); an error text when
    it cannot. */
juce::String copyStandardInputTo (const juce::File& file);
} // namespace vellaris::render
