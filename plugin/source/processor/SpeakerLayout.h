#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace vellaris
{
/** One speaker of a channel layout. */
struct SpeakerInfo
{
    int channelType = 0;
    juce::String abbr;
    juce::String name { "Unpositioned" };
    float azimuth = 0.0f;
    float elevation = 0.0f;
    int tier = 1;
    bool isLfe = false;
    int mirrorType = 0;
};

/** A channel layout described as speakers, in JUCE's channel order. */
struct SpeakerLayout
{
    static constexpr int maxSpeakers = 24;

    juce::AudioChannelSet channelSet;
    std::array<SpeakerInfo, maxSpeakers> speakers;
    int count = 0;
};

/** Stand-in until the speaker table is built: knows left, right, centre and LFE only. */
inline SpeakerLayout buildSpeakerLayout (const juce::AudioChannelSet& set)
{
    using CT = juce::AudioChannelSet::ChannelType;
    SpeakerLayout layout;
    layout.channelSet = set;
    layout.count = std::min (set.size(), SpeakerLayout::maxSpeakers);

    for (int i = 0; i < layout.count; ++i)
    {
        auto& speaker = layout.speakers[static_cast<size_t> (i)];
        const auto type = set.getTypeOfChannel (i);
        speaker.channelType = static_cast<int> (type);
        speaker.mirrorType = speaker.channelType;
        speaker.isLfe = type == CT::LFE || type == CT::LFE2;

        if (type == CT::left || type == CT::right)
        {
            speaker.azimuth = type == CT::left ? -30.0f : 30.0f;
            speaker.mirrorType = static_cast<int> (type == CT::left ? CT::right : CT::left);
        }
    }

    return layout;
}

inline void copySpeakerLayout (SpeakerLayout& to, const SpeakerLayout& from)
{
    to.channelSet = from.channelSet;
    to.speakers = from.speakers;
    to.count = from.count;
}
} // namespace vellaris
