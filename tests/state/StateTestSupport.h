/*
 * Helpers for the state tests that build saved-state blocks and read or set parameters in their
 * own units rather than 0 to 1. blockOf lets copyXmlToBinary frame parsed XML, while rawBlock
 * writes that framing by hand around bytes that may not parse.
 */
#pragma once

#include "processor/StateBlob.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

namespace vellaris::test
{
inline juce::MemoryBlock blockOf (const juce::String& xmlText)
{
    auto xml = juce::parseXML (xmlText);
    // EXPECT rather than ASSERT lets the helper still return, giving an empty block when the text
    // does not parse.
    EXPECT_NE (xml, nullptr) << xmlText;
    juce::MemoryBlock block;
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

/** A block in JUCE's layout around bytes that are not parsed first (they may be no valid XML). */
inline juce::MemoryBlock rawBlock (const std::string& bytes)
{
    // The header is four tag bytes and then a four-byte count of the payload, followed by the
    // bytes and one zero byte that the count leaves out.
    juce::MemoryBlock block ("VC2!", 4);
    const auto length = (juce::uint32) bytes.size();
    block.append (&length, 4);
    block.append (bytes.data(), bytes.size());
    block.append ("", 1);
    return block;
}

inline float valueOf (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    auto* p = tree.getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    return p == nullptr ? 0.0f : p->convertFrom0to1 (p->getValue());
}

inline void setValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value)
{
    auto* p = tree.getParameter (id);
    // ASSERT returns from this void helper on an unknown ID before p is dereferenced.
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

inline float defaultOf (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    auto* p = tree.getParameter (id);
    // Unlike valueOf, this does not check p, so id must name an existing parameter.
    return p->convertFrom0to1 (p->getDefaultValue());
}

/** Every parameter's value in its own units, by ID. */
inline std::map<juce::String, float> parameterValues (juce::AudioProcessor& processor)
{
    std::map<juce::String, float> values;
    // Parameters that are not ranged are skipped. The map orders its entries by ID, so two
    // snapshots can be compared with ==.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}
} // namespace vellaris::test
