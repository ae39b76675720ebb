/*
 * Decides which channel layouts the processor accepts. Layouts are written as strings of speaker
 * abbreviations and turned into AudioChannelSets through the speaker table. The 29 output layouts
 * are built once, while supportedLayoutsForLevel rebuilds its lists on every call.
 * acceptsBusesLayout first requires one of the 29 outputs and accepts any such output of three or
 * more channels fed by mono or stereo. For every other pair it defers to
 * isBusPairSupportedByPolicy with processorLayoutPolicy, which checks each side alone and then how
 * the two may differ.
 */
#include "BusLayoutPolicy.h"

#include "dsp/surround/SpeakerLayout.h"

namespace vellaris
{
using AC = juce::AudioChannelSet;

juce::AudioChannelSet channelSetFromAbbreviations (juce::StringRef abbreviations)
{
    AC set;

    // An abbreviation the speaker table does not know stops a debug build and is dropped silently
    // otherwise. An AudioChannelSet holds its channels by type, not in insertion order, so "R L"
    // and "L R" give the same set.
    for (const auto& abbr : juce::StringArray::fromTokens (abbreviations, " ", {}))
    {
        const auto* speaker = findSpeakerByAbbreviation (abbr);
        jassert (speaker != nullptr);
        if (speaker != nullptr)
            set.addChannel (static_cast<AC::ChannelType> (speaker->channelType));
    }

    return set;
}

juce::AudioChannelSet withWidePair (juce::AudioChannelSet set)
{
    // Two more channels: the wide pair added to a 7.1 set gives ten.
    set.addChannel (AC::wideLeft);
    set.addChannel (AC::wideRight);
    return set;
}

juce::AudioChannelSet withRearsAsSurrounds (juce::AudioChannelSet set)
{
    // Each rear is swapped only when present, so a set without rears comes back unchanged. "L R C
    // Lss Rss Lrs Rrs" becomes L R C Lss Rss Ls Rs, still seven channels.
    if (set.getChannelIndexForType (AC::leftSurroundRear) >= 0)
    {
        set.removeChannel (AC::leftSurroundRear);
        set.addChannel (AC::leftSurround);
    }

    if (set.getChannelIndexForType (AC::rightSurroundRear) >= 0)
    {
        set.removeChannel (AC::rightSurroundRear);
        set.addChannel (AC::rightSurround);
    }

    return set;
}

namespace
{
    juce::Array<AC> buildOutputLayouts()
    {
        const auto set = [] (const char* abbreviations) { return channelSetFromAbbreviations (abbreviations); };

        const auto s70 = set ("L R C Lss Rss Lrs Rrs");
        const auto s71 = set ("L R C Lfe Lss Rss Lrs Rrs");
        const auto s702 = set ("L R C Lss Rss Lrs Rrs Tsl Tsr");
        const auto s712 = set ("L R C Lfe Lss Rss Lrs Rrs Tsl Tsr");
        const auto s704 = set ("L R C Lss Rss Lrs Rrs Tfl Tfr Trl Trr");
        const auto s714 = set ("L R C Lfe Lss Rss Lrs Rrs Tfl Tfr Trl Trr");
        const auto s706 = set ("L R C Lss Rss Lrs Rrs Tfl Tfr Trl Trr Tsl Tsr");
        const auto s716 = set ("L R C Lfe Lss Rss Lrs Rrs Tfl Tfr Trl Trr Tsl Tsr");

        // Only membership matters, through contains, so the order of the list has no effect. The
        // largest set, s716 plus the wide pair, has sixteen channels.
        return {
            set ("L R"),
            set ("L R Lfe"),
            set ("L R C"),
            set ("L R C Lfe"),
            set ("L R Ls Rs"),
            set ("L R C Ls Rs"),
            set ("L R C Lfe Ls Rs"),
            s70,
            s71,
            withWidePair (s70),
            withWidePair (s71),
            withWidePair (withRearsAsSurrounds (s70)),
            withWidePair (withRearsAsSurrounds (s71)),
            set ("L R C Ls Rs Tsl Tsr"),
            set ("L R C Lfe Ls Rs Tsl Tsr"),
            set ("L R C Ls Rs Tfl Tfr Trl Trr"),
            set ("L R C Lfe Ls Rs Tfl Tfr Trl Trr"),
            s702,
            s712,
            s704,
            s714,
            withWidePair (s702),
            withWidePair (s712),
            withWidePair (withRearsAsSurrounds (s702)),
            withWidePair (withRearsAsSurrounds (s712)),
            withWidePair (s704),
            withWidePair (s714),
            withWidePair (s706),
            withWidePair (s716),
        };
    }

    // Flat layouts, kept as strings and parsed on each call. Some, such as those with Cs or Lc Rc,
    // are not among the 29 outputs, so acceptsBusesLayout never takes them as an output.
    constexpr const char* level1Layouts[] {
        "L R Lfe", "L R C", "L R C Lfe", "L R Cs", "L R C Cs", "L R Ls Rs", "L R C Ls Rs", "L R C Lfe Ls Rs",
        "L R C Ls Rs Cs", "L R C Lfe Ls Rs Cs", "L R Ls Rs Lss Rss", "L R Lfe Ls Rs Lss Rss",
        "L R C Lss Rss Lrs Rrs", "L R C Lfe Lss Rss Lrs Rrs", "L R C Ls Rs Lc Rc", "L R C Lfe Ls Rs Lc Rc",
        "L R C Lss Rss Lrs Rrs Wl Wr", "L R C Lfe Lss Rss Lrs Rrs Wl Wr", "L R C Ls Rs Lss Rss Wl Wr",
        "L R C Lfe Ls Rs Lss Rss Wl Wr", "L R C Lrs Rrs", "L R C Cs Lrs Rrs", "L R C Ls Rs Cs Wl Wr",
    };

    // Level 2 adds the sets with height speakers, the T abbreviations.
    constexpr const char* level2Layouts[] {
        "L R C Ls Rs Tsl Tsr",
        "L R C Lfe Ls Rs Tsl Tsr",
        "L R C Ls Rs Tfl Tfr Trl Trr",
        "L R C Lfe Ls Rs Tfl Tfr Trl Trr",
        "L R C Lss Rss Lrs Rrs Tsl Tsr",
        "L R C Lfe Lss Rss Lrs Rrs Tsl Tsr",
        "L R C Lss Rss Lrs Rrs Tfl Tfr Trl Trr",
        "L R C Lfe Lss Rss Lrs Rrs Tfl Tfr Trl Trr",
        "L R C Lss Rss Lrs Rrs Tfl Tfr Trl Trr Tsl Tsr",
        "L R C Lfe Lss Rss Lrs Rrs Tfl Tfr Trl Trr Tsl Tsr",
        "L R C Lss Rss Lrs Rrs Wl Wr Tsl Tsr",
        "L R C Lfe Lss Rss Lrs Rrs Wl Wr Tsl Tsr",
        "L R C Ls Rs Lss Rss Wl Wr Tsl Tsr",
        "L R C Lfe Ls Rs Lss Rss Wl Wr Tsl Tsr",
        "L R C Lss Rss Lrs Rrs Wl Wr Tfl Tfr Trl Trr",
        "L R C Lfe Lss Rss Lrs Rrs Wl Wr Tfl Tfr Trl Trr",
        "L R C Lss Rss Lrs Rrs Wl Wr Tfl Tfr Trl Trr Tsl Tsr",
        "L R C Lfe Lss Rss Lrs Rrs Wl Wr Tfl Tfr Trl Trr Tsl Tsr",
        "L R C Ls Rs Lc Rc Lss Rss Tfl Tfr Trl Trr",
        "L R C Lfe Ls Rs Lc Rc Lss Rss Tfl Tfr Trl Trr",
        "L R C Ls Rs Lc Rc Lss Rss Tfl Tfr Trl Trr Tsl Tsr",
        "L R C Lfe Ls Rs Lc Rc Lss Rss Tfl Tfr Trl Trr Tsl Tsr",
    };

    bool isSceneBasedSet (const AC& set)
    {
        // Whole sets of orders 0 to 7 only. A partial or higher-order set is not recognised.
        for (int order = 0; order <= 7; ++order)
            if (set == AC::ambisonic (order))
                return true;
        return false;
    }
} // namespace

const juce::Array<juce::AudioChannelSet>& supportedOutputLayouts()
{
    // Built on first use. C++ initialises a local static once, even when several threads ask at
    // the same time.
    static const auto layouts = buildOutputLayouts();
    return layouts;
}

bool isOutputLayoutSupported (const juce::AudioChannelSet& set)
{
    return supportedOutputLayouts().contains (set);
}

juce::Array<juce::AudioChannelSet> supportedLayoutsForLevel (int level)
{
    // Mono and stereo are known at every level, including zero and below.
    juce::Array<AC> layouts { AC::mono(), AC::stereo() };

    if (level >= 1)
        for (const auto* abbreviations : level1Layouts)
            layouts.add (channelSetFromAbbreviations (abbreviations));

    if (level >= 2)
        for (const auto* abbreviations : level2Layouts)
            layouts.add (channelSetFromAbbreviations (abbreviations));

    return layouts;
}

bool isLayoutSupportedByPolicy (const juce::AudioChannelSet& set, const LayoutPolicy& policy)
{
    // Checked first, so a set over maxChannels is refused whatever the other flags allow.
    if (set.isDisabled() || set.size() > policy.maxChannels)
        return false;

    if (set.isDiscreteLayout())
        return policy.discreteOk;

    // A single channel type the speaker table lacks makes the set acceptable only as a scene-based
    // set. The default policy has sceneBasedOk false and refuses it.
    for (const auto type : set.getChannelTypes())
        if (findSpeaker (static_cast<int> (type)) == nullptr)
            return policy.sceneBasedOk && isSceneBasedSet (set);

    // Otherwise the set must equal one of the level's sets exactly.
    return supportedLayoutsForLevel (policy.level).contains (set);
}

bool isBusPairSupportedByPolicy (const juce::AudioProcessor::BusesLayout& layouts, const LayoutPolicy& policy)
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();

    // With the default policy, mono in and stereo out passes both single checks, differs, and is
    // accepted by monoToStereo. 5.0 in with 5.1 out has fewer inputs and is refused. Two different
    // five-channel sets are refused at the equal-size test.
    if (! isLayoutSupportedByPolicy (out, policy))
        return false;
    // A disabled input skips the input's own checks, and noInputOk alone decides.
    if (in.isDisabled())
        return policy.noInputOk;
    if (! isLayoutSupportedByPolicy (in, policy))
        return false;
    if (in == out)
        return true;
    if (policy.monoToStereo && in == AC::mono() && out == AC::stereo())
        return true;
    if (in.size() == out.size())
        return false;
    return in.size() < out.size() ? policy.fewerInputsOk : policy.moreInputsOk;
}

bool acceptsBusesLayout (const juce::AudioProcessor::BusesLayout& layouts)
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();

    if (! isOutputLayoutSupported (out))
        return false;
    // Mono or stereo into a surround output is accepted without the policy, whose fewerInputsOk
    // would refuse stereo into 5.1.
    if (out.size() >= 3 && (in == AC::mono() || in == AC::stereo()))
        return true;
    // Stereo out goes through the policy: fed from mono it passes, and with no input it is
    // refused.
    return isBusPairSupportedByPolicy (layouts, processorLayoutPolicy);
}
} // namespace vellaris
