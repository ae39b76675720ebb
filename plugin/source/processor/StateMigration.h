#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellaris::state
{
/** The schema of the parameter values this version writes. */
constexpr int currentParamSchema = 141;

/** A parameter child's normalised value as the host set it, written beside "value" when it lies
    between the steps of the value in units; readers that do not know it read "value" alone. */
constexpr const char* normalisedAttribute = "normalised";

/** The first child whose "id" is `id`, else null. */
juce::XmlElement* findParamChildById (const juce::XmlElement& root, const juce::String& id);

/** That child's "value"; else the parameter's default in its own units; 0 when there is no such parameter. */
double readStateParamValue (const juce::XmlElement& root, const juce::AudioProcessorValueTreeState& tree,
                            const juce::String& id);

/** Sets the child's "value", adding a "PARAM" child with that "id" when there is none. */
void writeStateParamValue (juce::XmlElement& root, const juce::String& id, double value);

/** The word by which old states linked speaker pair `pair` ("centre", "side", "rear", "tops"), else null. */
const char* legacyGroupName (int pair);

/** Brings the parameter children of a state of schema `schema` to today's parameters, in place:
    renames, value changes, parameters added since, old link groups, parameters removed since;
    children other than parameters are dropped. */
void migrateParameters (juce::XmlElement& root, int schema, const juce::AudioProcessorValueTreeState& tree);

/** Leaves every child the parameter tree will read with one "id" and at most one "value", that
    value finite and inside the parameter's range (the default when it is no finite number), and
    at most one normalised value, kept only when it is a number from 0 to 1. */
void limitParameterValues (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& tree);
} // namespace vellaris::state
