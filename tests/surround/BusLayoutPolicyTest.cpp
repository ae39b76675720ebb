/*
 * Tests the bus-layout policy: the ordered list of accepted outputs, which input and output pairs
 * acceptsBusesLayout takes, the sets each level adds, how LayoutPolicy switches change
 * isBusPairSupportedByPolicy, and the set builders. Layouts are written as space-separated speaker
 * abbreviations and turned into channel sets by channelSetFromAbbreviations, so each case reads as
 * the speakers it holds.
 */
#include "processor/BusLayoutPolicy.h"

#include <gtest/gtest.h>

using namespace vellaris;
using AC = juce::AudioChannelSet;
using BusesLayout = juce::AudioProcessor::BusesLayout;

namespace
{
// The accepted outputs, speaker by speaker, in the order the plug-in lists them.
constexpr const char* outputLayouts[] {
    "L R",
    "L R Lfe",
    "L R C",
    "L R C Lfe",
    "L R Ls Rs",
    "L R C Ls Rs",
    "L R C Lfe Ls Rs",
    "L R C Lss Rss Lrs Rrs",
    "L R C Lfe Lss Rss Lrs Rrs",
    "L R C Lss Rss Lrs Rrs Wl Wr",
    "L R C Lfe Lss Rss Lrs Rrs Wl Wr",
    "L R C Ls Rs Lss Rss Wl Wr",
    "L R C Lfe Ls Rs Lss Rss Wl Wr",
    "L R C Ls Rs Tsl Tsr",
    "L R C Lfe Ls Rs Tsl Tsr",
    "L R C Ls Rs Tfl Tfr Trl Trr",
    "L R C Lfe Ls Rs Tfl Tfr Trl Trr",
    "L R C Lss Rss Lrs Rrs Tsl Tsr",
    "L R C Lfe Lss Rss Lrs Rrs Tsl Tsr",
    "L R C Lss Rss Lrs Rrs Tfl Tfr Trl Trr",
    "L R C Lfe Lss Rss Lrs Rrs Tfl Tfr Trl Trr",
    "L R C Lss Rss Lrs Rrs Wl Wr Tsl Tsr",
    "L R C Lfe Lss Rss Lrs Rrs Wl Wr Tsl Tsr",
    "L R C Ls Rs Lss Rss Wl Wr Tsl Tsr",
    "L R C Lfe Ls Rs Lss Rss Wl Wr Tsl Tsr",
    "L R C Lss Rss Lrs Rrs Wl Wr Tfl Tfr Trl Trr",
    "L R C Lfe Lss Rss Lrs Rrs Wl Wr Tfl Tfr Trl Trr",
    "L R C Lss Rss Lrs Rrs Wl Wr Tfl Tfr Trl Trr Tsl Tsr",
    "L R C Lfe Lss Rss Lrs Rrs Wl Wr Tfl Tfr Trl Trr Tsl Tsr",
};

// This builds one input bus and one output bus, the shape every case here uses apart from the
// empty layout at the end.
BusesLayout busesOf (const AC& in, const AC& out)
{
    BusesLayout layouts;
    layouts.inputBuses.add (in);
    layouts.outputBuses.add (out);
    return layouts;
}

AC set (const char* abbreviations)
{
    return channelSetFromAbbreviations (abbreviations);
}
} // namespace

TEST (BusLayoutPolicy, ListsTheTwentyNineOutputsInOrder)
{
    const auto& outputs = supportedOutputLayouts();
    ASSERT_EQ (outputs.size(), 29);
    // supportedOutputLayouts must hand back the same object on each call, not a fresh copy.
    EXPECT_EQ (&outputs, &supportedOutputLayouts());

    // Every accepted output must also be one of the sets known at level 2.
    const auto known = supportedLayoutsForLevel (2);

    for (int i = 0; i < 29; ++i)
    {
        EXPECT_EQ (outputs[i], set (outputLayouts[i])) << "#" << i + 1 << " " << outputLayouts[i];
        // Counting the tokens catches an abbreviation that adds no speaker, which would shorten
        // both sides of the check above alike.
        EXPECT_EQ (outputs[i].size(), juce::StringArray::fromTokens (outputLayouts[i], false).size());
        EXPECT_TRUE (known.contains (outputs[i])) << outputLayouts[i];
    }

    // Entries 7, 21 and 29 of the list are pinned to JUCE's named 5.1, 7.1.4 and 9.1.6 sets.
    EXPECT_EQ (outputs[6], AC::create5point1());
    EXPECT_EQ (outputs[20], AC::create7point1point4());
    EXPECT_EQ (outputs[28], AC::create9point1point6());
}

TEST (BusLayoutPolicy, EveryOutputTakesMonoStereoOrItselfButNoDisabledInput)
{
    for (const auto* abbreviations : outputLayouts)
    {
        const auto out = set (abbreviations);
        // Mono, stereo or the output's own layout is accepted as input, but no input is not.
        EXPECT_TRUE (acceptsBusesLayout (busesOf (AC::mono(), out))) << abbreviations;
        EXPECT_TRUE (acceptsBusesLayout (busesOf (AC::stereo(), out))) << abbreviations;
        EXPECT_TRUE (acceptsBusesLayout (busesOf (out, out))) << abbreviations;
        EXPECT_FALSE (acceptsBusesLayout (busesOf (AC::disabled(), out))) << abbreviations;
    }
}

TEST (BusLayoutPolicy, RefusesEverythingElse)
{
    struct Case
    {
        AC in, out;
        bool accepted;
        const char* what;
    };

    // Apart from mono or stereo, the input must equal the output exactly. 5.1 into 7.1 is refused
    // although it has fewer channels, and LCRS into quad is refused although both have four. Known
    // sets not in the list, discrete sets and ambisonics are refused as outputs or inputs.
    const Case cases[] {
        { AC::stereo(), AC::create7point1point4(), true, "stereo into 7.1.4" },
        { AC::create5point1(), AC::create5point1(), true, "5.1 into 5.1" },
        { AC::create5point1(), AC::create7point1(), false, "5.1 into 7.1" },
        { AC::create7point1(), AC::create5point1(), false, "7.1 into 5.1" },
        { AC::mono(), AC::stereo(), true, "mono into stereo" },
        { AC::stereo(), AC::mono(), false, "mono is no output" },
        { AC::mono(), AC::mono(), false, "mono into mono" },
        { AC::create5point1(), AC::stereo(), false, "5.1 into stereo" },
        { AC::quadraphonic(), AC::create5point0(), false, "quad into 5.0" },
        { AC::createLCRS(), AC::quadraphonic(), false, "LCRS into quad: same count" },
        { AC::stereo(), set ("L R C Ls Rs Cs"), false, "6.0 is known but no output" },
        { AC::stereo(), set ("L R C Lfe Ls Rs Lc Rc"), false, "7.1 SDDS is known but no output" },
        { AC::stereo(), AC::create7point1point6(), false, "7.1.6 without wides" },
        { AC::stereo(), AC::discreteChannels (6), false, "discrete output" },
        { AC::discreteChannels (2), AC::stereo(), false, "discrete input" },
        { AC::ambisonic (1), AC::quadraphonic(), false, "scene-based input" },
        { AC::disabled(), AC::disabled(), false, "nothing at all" },
        { AC::stereo(), AC::disabled(), false, "disabled output" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (acceptsBusesLayout (busesOf (c.in, c.out)), c.accepted) << c.what;

    // An empty BusesLayout with no buses at all is refused.
    EXPECT_FALSE (acceptsBusesLayout (BusesLayout {})) << "no buses";
}

TEST (BusLayoutPolicy, LevelsAddTheirSets)
{
    // Levels add to one another: level 0 is mono and stereo, level 1 has 25 sets and level 2 has
    // 47. The last entry of each is checked so that a reordering shows.
    EXPECT_EQ (supportedLayoutsForLevel (0), (juce::Array<AC> { AC::mono(), AC::stereo() }));
    EXPECT_EQ (supportedLayoutsForLevel (1).size(), 25);
    EXPECT_EQ (supportedLayoutsForLevel (2).size(), 47);
    EXPECT_EQ (supportedLayoutsForLevel (1)[24], set ("L R C Ls Rs Cs Wl Wr"));
    EXPECT_EQ (supportedLayoutsForLevel (2)[46], set ("L R C Lfe Ls Rs Lc Rc Lss Rss Tfl Tfr Trl Trr Tsl Tsr"));

    // A default policy limited to level 1 takes 7.1 but not 7.1.4, while processorLayoutPolicy
    // takes 7.1.4.
    LayoutPolicy flat;
    flat.level = 1;
    EXPECT_TRUE (isLayoutSupportedByPolicy (AC::create7point1(), flat));
    EXPECT_FALSE (isLayoutSupportedByPolicy (AC::create7point1point4(), flat));
    EXPECT_TRUE (isLayoutSupportedByPolicy (AC::create7point1point4(), processorLayoutPolicy));
}

TEST (BusLayoutPolicy, SwitchesWidenWhatAPolicyTakes)
{
    using Adjust = void (*) (LayoutPolicy&);
    struct Case
    {
        Adjust adjust;
        AC in, out;
        bool accepted;
        const char* what;
    };

    // With no adjustment, a default LayoutPolicy takes the same layout and mono into stereo, and
    // refuses fewer or more inputs.
    const Adjust none = [] (LayoutPolicy&) {};
    // Each flag opens one case. Ambisonic order 0 is a full order, but ACN0 plus ACN1 (two of
    // order 1's four channels) is refused even with sceneBasedOk. The maxChannels cap is
    // inclusive: six-channel 5.1 passes at 6 and fails at 5.
    const Case cases[] {
        { none, AC::create5point1(), AC::create5point1(), true, "same layout" },
        { none, AC::stereo(), AC::create5point1(), false, "fewer inputs" },
        { [] (LayoutPolicy& p) { p.fewerInputsOk = true; }, AC::stereo(), AC::create5point1(), true, "fewer inputs ok" },
        { none, AC::create5point1(), AC::stereo(), false, "more inputs" },
        { [] (LayoutPolicy& p) { p.moreInputsOk = true; }, AC::create5point1(), AC::stereo(), true, "more inputs ok" },
        { [] (LayoutPolicy& p) { p.monoToStereo = false; }, AC::mono(), AC::stereo(), false, "no mono to stereo" },
        { [] (LayoutPolicy& p) { p.noInputOk = true; }, AC::disabled(), AC::stereo(), true, "no input ok" },
        { [] (LayoutPolicy& p) { p.discreteOk = true; }, AC::discreteChannels (4), AC::discreteChannels (4), true, "discrete ok" },
        { [] (LayoutPolicy& p) { p.sceneBasedOk = true; }, AC::ambisonic (1), AC::ambisonic (1), true, "scene-based ok" },
        { [] (LayoutPolicy& p) { p.sceneBasedOk = true; }, AC::ambisonic (0), AC::ambisonic (0), true, "order 0" },
        { [] (LayoutPolicy& p) { p.sceneBasedOk = true; }, AC::channelSetWithChannels ({ AC::ambisonicACN0, AC::ambisonicACN1 }),
          AC::channelSetWithChannels ({ AC::ambisonicACN0, AC::ambisonicACN1 }), false, "not a full order" },
        { [] (LayoutPolicy& p) { p.maxChannels = 6; }, AC::create5point1(), AC::create5point1(), true, "at the cap" },
        { [] (LayoutPolicy& p) { p.maxChannels = 5; }, AC::create5point1(), AC::create5point1(), false, "over the cap" },
    };

    for (const auto& c : cases)
    {
        // Each case starts from a fresh default policy, so one adjustment never carries into the
        // next case.
        LayoutPolicy policy;
        c.adjust (policy);
        EXPECT_EQ (isBusPairSupportedByPolicy (busesOf (c.in, c.out), policy), c.accepted) << c.what;
    }
}

TEST (BusLayoutPolicy, SetBuildersMoveTheRightSpeakers)
{
    // withWidePair adds Wl and Wr. withRearsAsSurrounds turns 7.1's Lrs and Rrs into Ls and Rs,
    // and leaves 5.1, which has no rear pair, unchanged.
    EXPECT_EQ (withWidePair (AC::create7point1()), set ("L R C Lfe Lss Rss Lrs Rrs Wl Wr"));
    EXPECT_EQ (withRearsAsSurrounds (AC::create7point1()), set ("L R C Lfe Lss Rss Ls Rs"));
    EXPECT_EQ (withRearsAsSurrounds (AC::create5point1()), AC::create5point1());
}
