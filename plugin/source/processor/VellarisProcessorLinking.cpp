/*
 * Keeps the speaker-pair link mask and its leader, the lowest linked pair, and copies one pair's
 * parameters to another as host gestures. setPairLinked and setLinkMask both go through
 * changeLinkMask. When the old leader is linked, changeLinkMask copies its settings to every pair
 * involved, then publishes the new mask, the new leader and a change count. setLinkMaskSilently
 * only stores the mask and the leader. PairCopy resolves a per-pair ID for both pairs and writes
 * the value through setParamIfDifferent.
 */
#include "VellarisProcessor.h"

namespace
{
constexpr std::uint32_t allPairs = 0x1FF;

bool isPair (int pair) noexcept
{
    return pair >= 0 && pair < vellaris::params::numPairs;
}

/** The lowest linked pair, or -1 for an empty mask. */
int lowestPair (std::uint32_t mask) noexcept
{
    // Scans bits 0 to numPairs-1 upward, so mask 0b100 gives 2; bits at or above numPairs are
    // never looked at.
    for (int pair = 0; pair < vellaris::params::numPairs; ++pair)
        if ((mask & (1u << pair)) != 0)
            return pair;
    return -1;
}
} // namespace

void VellarisProcessor::setPairLinked (int pair, bool linked)
{
    if (! isPair (pair))
        return;

    const auto old = linkMask.load();
    const auto bit = 1u << pair;
    changeLinkMask (linked ? old | bit : old & ~bit);
}

void VellarisProcessor::setLinkMask (std::uint32_t mask)
{
    changeLinkMask (mask);
}

void VellarisProcessor::changeLinkMask (std::uint32_t newMask)
{
    const auto old = linkMask.load();
    // Only the nine pair bits count, so a request that differs from the current mask only above
    // them changes nothing.
    newMask &= allPairs;

    if (newMask == old)
        return;

    // Every pair of the old and new link, the leavers included, starts from the leader's
    // settings; meanwhile the audio thread plays all of them with the leader's values.
    const int leader = linkLeader.load();
    // Example: old 0b011 with leader 0 and new 0b110 give involved 0b111. Pairs 1 and 2 take pair
    // 0's values, then pair 1 leads.
    if (isPair (leader) && (old & (1u << leader)) != 0)
    {
        const auto involved = old | newMask;
        linkMask = involved;

        for (int pair = 0; pair < vellaris::params::numPairs; ++pair)
            if (pair != leader && (involved & (1u << pair)) != 0)
                copyPairSettings (leader, pair);
    }

    // An empty new mask leaves the old leader in place.
    if (const int newLeader = lowestPair (newMask); newLeader >= 0)
        linkLeader = newLeader;

    linkMask = newMask;
    ++linkChangeCount;

    // pairs_linked reads 1 only when all nine pairs are linked.
    setParamIfDifferent (parameterTree.getParameter ("pairs_linked"), newMask == allPairs ? 1.0f : 0.0f);
}

void VellarisProcessor::setLinkMaskSilently (std::uint32_t mask)
{
    mask &= allPairs;

    if (const int leader = lowestPair (mask); leader >= 0)
        linkLeader = leader;

    linkMask = mask;
}

void VellarisProcessor::copyPairSettings (int fromPair, int toPair)
{
    if (fromPair == toPair || ! isPair (fromPair) || ! isPair (toPair))
        return;

    namespace params = vellaris::params;
    const PairCopy copy { *this, fromPair, toPair };

    for (const auto* id : params::pairFloatIds)
        copy.copyParamBetween (id);
    for (const auto* id : params::pairTimingIds)
        copy.copyParamBetween (id);
    for (const auto* id : params::pairSwitchIds)
        copy.copyParamBetween (id);
    for (const auto* id : params::pairChoiceIds)
        copy.copyParamBetween (id);
}

void VellarisProcessor::PairCopy::copyParamBetween (const juce::String& id) const
{
    if (! isPair (fromPair) || ! isPair (toPair))
        return;

    auto& tree = processor.getParameterTree();
    auto* source = tree.getParameter (vellaris::params::pairParameterId (fromPair, id));
    auto* destination = tree.getParameter (vellaris::params::pairParameterId (toPair, id));

    if (source != nullptr)
        setParamIfDifferent (destination, source->getValue());
}
