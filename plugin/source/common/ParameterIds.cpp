/*
 * Builds the one list of all 302 parameter IDs, in which an entry's position is its parameter's
 * host index, together with the per-pair forms of IDs and display names. The global IDs come first
 * and also serve as pair 0's per-pair floats, so pair 0 gets no prefixed float IDs. The list is
 * built on first call to getParameterIdList, kept in a function-local static, and exposed through
 * that call and a module-level pointer.
 */
#include "ParameterIds.h"

namespace vellaris::params
{
juce::String pairParameterId (int pairIndex, const juce::String& baseId)
{
    // Pair 0 keeps the bare ID; any other pair takes its word as a prefix, so pair 3 and "mix"
    // give "rear_mix".
    return pairIndex == 0 ? baseId : juce::String (pairWords[(size_t) pairIndex]) + "_" + baseId;
}

juce::String pairParameterName (int pairIndex, const juce::String& baseName)
{
    // Pair 5 and "Mix" give "Top Front Mix".
    return pairIndex == 0 ? baseName : juce::String (pairDisplayNames[(size_t) pairIndex]) + " " + baseName;
}

namespace
{
    template <size_t N>
    void appendForPair (std::vector<juce::String>& list, int pair, const std::array<const char*, N>& ids)
    {
        for (auto* id : ids)
            list.push_back (pairParameterId (pair, id));
    }

    std::vector<juce::String> buildParameterIdList()
    {
        std::vector<juce::String> list;
        list.reserve (numParameters);

        for (auto* id : globalIds)
            list.emplace_back (id);

        // The LFE pair is the last one, index 8; its blocks come after the other pairs' timing
        // IDs, and moving any block would shift every later host index.
        constexpr int lfe = numPairs - 1;

        // Starts at pair 1 because pair 0's float values are the global parameters added above.
        for (int pair = 1; pair < lfe; ++pair)
            appendForPair (list, pair, pairFloatIds);

        for (int pair = 0; pair < lfe; ++pair)
            appendForPair (list, pair, pairTimingIds);

        appendForPair (list, lfe, pairFloatIds);
        appendForPair (list, lfe, pairTimingIds);

        for (int pair = 0; pair < numPairs; ++pair)
            appendForPair (list, pair, pairSwitchIds);

        for (int pair = 0; pair < numPairs; ++pair)
            appendForPair (list, pair, pairChoiceIds);

        for (auto* id : positionIds)
            list.emplace_back (id);

        // The count checks out as 32 + 7×22 + 8×3 + 22 + 3 + 9×3 + 9×4 + 4 = 302.
        jassert ((int) list.size() == numParameters);
        return list;
    }
} // namespace

const std::vector<juce::String>& getParameterIdList()
{
    // A function-local static is built once, on first call, and C++ makes that first build
    // thread-safe.
    static const std::vector<juce::String> list = buildParameterIdList();
    return list;
}

// Set during static initialisation by calling getParameterIdList, so the list exists as soon as
// this module loads.
const std::vector<juce::String>* parameterIdList = &getParameterIdList();
} // namespace vellaris::params
