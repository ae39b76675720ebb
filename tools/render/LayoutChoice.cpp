/*
 * Turns user text into a supported audio channel set, and describes sets back as text. Text is
 * first matched against each supported output layout's name, then read as speaker abbreviations.
 * For an input, "mono" and "same" are also accepted.
 */
#include "LayoutChoice.h"

#include "dsp/surround/SpeakerLayout.h"
#include "processor/BusLayoutPolicy.h"

namespace vellaris::render
{
namespace
{
    // Lists the abbreviations in the order buildSpeakerLayout gives them, separated by spaces.
    juce::String speakersOf (const juce::AudioChannelSet& layout)
    {
        const auto speakers = buildSpeakerLayout (layout);
        juce::StringArray abbreviations;
        for (int i = 0; i < speakers.count; ++i)
            abbreviations.add (speakers.speakers[(size_t) i].abbr);
        return abbreviations.joinIntoString (" ");
    }

    /** The set a list of speaker abbreviations names, when every one of them is known. */
    std::optional<juce::AudioChannelSet> setOfSpeakers (const juce::String& text)
    {
        const auto tokens = juce::StringArray::fromTokens (text, " ,", {});
        juce::AudioChannelSet set;

        for (const auto& token : tokens)
        {
            const auto* speaker = findSpeakerByAbbreviation (token);
            if (speaker == nullptr)
                return std::nullopt;
            set.addChannel (static_cast<juce::AudioChannelSet::ChannelType> (speaker->channelType));
        }

        // A repeated speaker adds no new channel to the set, so a size below the token count
        // rejects duplicates. Empty text is rejected too.
        if (tokens.isEmpty() || set.size() != tokens.size())
            return std::nullopt;
        return set;
    }
} // namespace

std::optional<juce::AudioChannelSet> outputLayoutNamed (const juce::String& name)
{
    const auto trimmed = name.trim();

    // The first supported layout with a matching name wins, compared without case.
    for (const auto& layout : supportedOutputLayouts())
        if (layoutName (buildSpeakerLayout (layout)).equalsIgnoreCase (trimmed))
            return layout;

    // Speakers in any order name a set, which is taken only if it is a supported output layout.
    if (const auto set = setOfSpeakers (trimmed); set && isOutputLayoutSupported (*set))
        return set;

    return std::nullopt;
}

std::optional<juce::AudioChannelSet> inputLayoutNamed (const juce::String& name, const juce::AudioChannelSet& output)
{
    const auto trimmed = name.trim();

    if (trimmed.equalsIgnoreCase ("mono"))
        return juce::AudioChannelSet::mono();
    if (trimmed.equalsIgnoreCase ("same"))
        return output;
    return outputLayoutNamed (trimmed);
}

juce::String describeLayout (const juce::AudioChannelSet& layout)
{
    return layoutName (buildSpeakerLayout (layout)) + " (" + speakersOf (layout) + ")";
}

juce::String outputLayoutList()
{
    juce::String list;
    for (const auto& layout : supportedOutputLayouts())
        list << "  " << layoutName (buildSpeakerLayout (layout)).paddedRight (' ', 8) << speakersOf (layout) << "\n";
    return list;
}
} // namespace vellaris::render
