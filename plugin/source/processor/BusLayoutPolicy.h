#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellaris
{
/** Which channel layouts count as known, and how input and output may differ. */
struct LayoutPolicy
{
    int level = 2; // 0: mono and stereo; 1: adds the flat surround sets; 2: adds the height sets
    bool monoToStereo = true;
    bool fewerInputsOk = false;
    bool moreInputsOk = false;
    bool noInputOk = false;
    bool discreteOk = false;
    bool sceneBasedOk = false;
    int maxChannels = 24;
};

/** The processor's policy: every known layout, mono may feed stereo, nothing else differs. */
constexpr LayoutPolicy processorLayoutPolicy {};

/** The 29 output layouts the plug-in runs in, from stereo to 9.1.6. */
const juce::Array<juce::AudioChannelSet>& supportedOutputLayouts();
bool isOutputLayoutSupported (const juce::AudioChannelSet& set);

/** The sets a policy of the given level knows (each level includes the lower ones). */
juce::Array<juce::AudioChannelSet> supportedLayoutsForLevel (int level);

bool isLayoutSupportedByPolicy (const juce::AudioChannelSet& set, const LayoutPolicy& policy);
bool isBusPairSupportedByPolicy (const juce::AudioProcessor::BusesLayout& layouts, const LayoutPolicy& policy);

/** The processor's answer to a host: one of the 29 outputs, fed by mono, stereo or the same layout. */
bool acceptsBusesLayout (const juce::AudioProcessor::BusesLayout& layouts);

/** The set with the wide pair added. */
juce::AudioChannelSet withWidePair (juce::AudioChannelSet set);

/** The set with its rear surrounds (Lrs, Rrs) turned into surrounds (Ls, Rs). */
juce::AudioChannelSet withRearsAsSurrounds (juce::AudioChannelSet set);

/** A set from speaker abbreviations separated by spaces ("L R C Lfe"). */
juce::AudioChannelSet channelSetFromAbbreviations (juce::StringRef abbreviations);
} // namespace vellaris
