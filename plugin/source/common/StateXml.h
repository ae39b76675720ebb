#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vellaris::state
{
/** The largest state block read at all; a real one is about 18 KB. */
constexpr int maxStateBytes = 4 * 1024 * 1024;

/** The XML document inside a host's state block (JUCE's binary form: "VC2!", the text's length,
    the text); null when the block is unreadable or unsafe to parse. */
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);
} // namespace vellaris::state
