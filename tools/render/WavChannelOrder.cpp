/*
 * Translates between JUCE channel layouts and WAV speaker masks. WavChannelOrder::of gives each
 * speaker in a layout its mask bit and orders the file's channels by ascending bit; when that
 * cannot be done, it keeps JUCE's order under mask 0. mapFileChannels compares a file's
 * per-channel bits with that order to find which layout channel each file channel feeds.
 * describeSpeakers words a mismatch for the user, and uses a known layout's speaker names when the
 * file's mask equals that layout's mask.
 */
#include "WavChannelOrder.h"

#include "LayoutChoice.h"

#include "dsp/surround/SpeakerLayout.h"
#include "processor/BusLayoutPolicy.h"

#include <algorithm>
#include <map>

namespace vellaris::render
{
namespace
{
    // Mask bit numbers of the side and back pairs, used to treat a file's side pair as the
    // layout's surround pair.
    constexpr int sideLeftBit = 9, sideRightBit = 10, backLeftBit = 4, backRightBit = 5;

    constexpr int wavBitOf (juce::AudioChannelSet::ChannelType type)
    {
        using T = juce::AudioChannelSet;

        // JUCE numbers the first eighteen speakers as the mask's bits; the rear surrounds of 7.1
        // layouts are the mask's back pair.
        if (type >= T::left && type <= T::topRearRight)
            return (int) type - 1;
        if (type == T::leftSurroundRear)
            return backLeftBit;
        if (type == T::rightSurroundRear)
            return backRightBit;
        // -1 marks a speaker that no mask bit names, which makes of() fall back to JUCE's order.
        return -1;
    }

    /** The bits as a mask; 0 when one is unnamed or named twice. */
    juce::uint32 maskOf (const std::vector<int>& bits)
    {
        juce::uint32 mask = 0;
        for (const auto bit : bits)
        {
            // A bit outside 0–31 cannot be shifted into the mask, and a repeated bit means two
            // channels claim one speaker; either case gives 0, which callers treat as no match.
            if (bit < 0 || bit > 31 || (mask & (1u << bit)) != 0)
                return 0;
            mask |= 1u << bit;
        }
        return mask;
    }

    /** "speaker mask 0x63F (7.1: L R C Lfe Lrs Rrs Lss Rss)", speakers in the file's order. */
    juce::String describeSpeakers (const std::vector<int>& bits)
    {
        static constexpr const char* wavNames[] { "FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC", "BC",
                                                  "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR" };
        const auto mask = maskOf (bits);
        juce::StringArray speakers;

        // Stereo is tried first, then the supported output layouts, and the first one whose mask
        // equals the file's mask supplies the names.
        juce::Array<juce::AudioChannelSet> layouts { juce::AudioChannelSet::stereo() };
        layouts.addArray (supportedOutputLayouts());

        for (const auto& layout : layouts)
        {
            const auto order = WavChannelOrder::of (layout);
            if (mask == 0 || order.mask != mask)
                continue;

            const auto named = buildSpeakerLayout (layout);
            for (const auto bit : bits)
            {
                // The bit's file channel in the layout's order is the number of set bits below it;
                // for example, with mask 0x63F, bit 9 has bits 0–5 below it, so it is file channel
                // 6.
                int index = 0;
                for (int b = 0; b < bit; ++b)
                    index += (mask >> b) & 1;
                speakers.add (named.speakers[(size_t) order.layoutChannelOfFileChannel[(size_t) index]].abbr);
            }
            return "speaker mask 0x" + juce::String::toHexString ((juce::int64) mask).toUpperCase() + " ("
                 + layoutName (named) + ": " + speakers.joinIntoString (" ") + ")";
        }

        // With no matching layout, the raw WAV names are used, with "?" for bits beyond the table;
        // this mask is built without the duplicate check, so it still shows what the file named.
        juce::uint32 all = 0;
        for (const auto bit : bits)
        {
            speakers.add (bit >= 0 && bit < (int) std::size (wavNames) ? wavNames[bit] : "?");
            all |= bit >= 0 && bit < 32 ? 1u << bit : 0u;
        }
        return "speaker mask 0x" + juce::String::toHexString ((juce::int64) all).toUpperCase() + " (" + speakers.joinIntoString (" ")
             + ")";
    }
} // namespace

WavChannelOrder WavChannelOrder::of (const juce::AudioChannelSet& layout)
{
    WavChannelOrder order;
    std::vector<std::pair<int, int>> bitAndChannel;

    for (int channel = 0; channel < layout.size(); ++channel)
    {
        // A one-channel layout always takes the front-centre bit (FC in the table above), whatever
        // type JUCE gives its channel.
        const int bit = layout.size() == 1 ? 2 : wavBitOf (layout.getTypeOfChannel (channel));
        const auto used = bit >= 0 && (order.mask & (1u << bit)) != 0;

        // An unnamed speaker, a second speaker on one bit, or a discrete layout makes the whole
        // layout give up: mask 0 and the identity order.
        if (bit < 0 || used || layout.isDiscreteLayout())
        {
            order.mask = 0;
            for (int c = 0; c < layout.size(); ++c)
                order.layoutChannelOfFileChannel.push_back (c);
            return order;
        }

        order.mask |= 1u << bit;
        bitAndChannel.emplace_back (bit, channel);
    }

    // Sorting the pairs by bit puts the file channels in ascending mask-bit order; for example,
    // stereo L and R on bits 0 and 1 give [0, 1].
    std::sort (bitAndChannel.begin(), bitAndChannel.end());
    for (const auto& [bit, channel] : bitAndChannel)
        order.layoutChannelOfFileChannel.push_back (channel);
    return order;
}

InputChannelMap mapFileChannels (const std::vector<int>& speakerBits, const juce::AudioChannelSet& layout)
{
    const auto order = WavChannelOrder::of (layout);

    // A file with no speaker bits is taken in the order the tool writes this layout.
    if (speakerBits.empty())
        return { order.layoutChannelOfFileChannel, {} };

    auto bits = speakerBits;
    const auto has = [&bits] (int bit) { return std::find (bits.begin(), bits.end(), bit) != bits.end(); };

    // The side pair is renamed as the back pair only when the layout has Ls and Rs, the file has
    // sides but no backs, and the layout's own mask leaves the side bit free.
    if (layout.getChannelIndexForType (juce::AudioChannelSet::leftSurround) >= 0
        && layout.getChannelIndexForType (juce::AudioChannelSet::rightSurround) >= 0 && has (sideLeftBit) && has (sideRightBit)
        && ! has (backLeftBit) && ! has (backRightBit) && (order.mask & (1u << sideLeftBit)) == 0)
        for (auto& bit : bits)
            bit = bit == sideLeftBit ? backLeftBit : bit == sideRightBit ? backRightBit : bit;

    // Fails when of() found no mask, when the widths differ, or when the file's bits, after any
    // renaming, name other speakers or repeat one; the message shows the file's bits as they were
    // given.
    if (order.mask == 0 || bits.size() != order.layoutChannelOfFileChannel.size() || maskOf (bits) != order.mask)
        return { {}, "the input's " + describeSpeakers (speakerBits) + " does not fit the input layout " + describeLayout (layout)
                         + " (see --input-layout)" };

    std::map<int, int> channelOfBit;
    // Walks the mask's set bits in ascending order alongside the layout's file order, so the nth
    // set bit maps to the layout channel of file channel n.
    for (int bit = 0, index = 0; bit < 32; ++bit)
        if ((order.mask & (1u << bit)) != 0)
            channelOfBit[bit] = order.layoutChannelOfFileChannel[(size_t) index++];

    InputChannelMap map;
    // A file may list its speakers in any order, and each channel finds its layout channel by its
    // bit; for example, stereo bits [1, 0] give [1, 0].
    for (const auto bit : bits)
        map.layoutChannelOfFileChannel.push_back (channelOfBit[bit]);
    return map;
}
} // namespace vellaris::render
