#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace vellaris
{
/** One speaker of a layout: where it stands around the listener. The texts point into the
    constant speaker table, so layouts copy without allocating. */
struct SpeakerInfo
{
    int channelType = 0;
    const char* abbr = "";
    const char* name = "Unpositioned";
    float azimuth = 0.0f;   // degrees, 0 ahead, negative to the left, +-180 behind
    float elevation = 0.0f; // degrees, positive above ear level
    int tier = 1;           // 0 floor, 1 bed, 2 height, 3 overhead
    bool isLfe = false;
    int mirrorType = 0; // the speaker mirrored across the centre line (its own type when none)
};

constexpr int maxLayoutSpeakers = 24;

/** A channel layout as a list of speakers, in JUCE's channel order. */
struct SpeakerLayout
{
    juce::AudioChannelSet channelSet;
    std::array<SpeakerInfo, maxLayoutSpeakers> speakers {};
    int count = 0;
};

/** The known speakers: every channel type the plug-in can place. */
extern const std::array<SpeakerInfo, 35> kSpeakerTable;

/** The table row for a channel type, or null when the type is not in the table. */
const SpeakerInfo* findSpeaker (int channelType) noexcept;

/** The table row for an abbreviation ("Lss", "Tfl" ...), or null. */
const SpeakerInfo* findSpeakerByAbbreviation (const juce::String& abbr) noexcept;

SpeakerLayout buildSpeakerLayout (const juce::AudioChannelSet& set);
SpeakerLayout initSpeakerLayout();
void copySpeakerLayout (SpeakerLayout& to, const SpeakerLayout& from);

/** "Stereo", "5.1", "7.1.4", "6 ch" ... */
juce::String layoutName (const SpeakerLayout& layout);
} // namespace vellaris
