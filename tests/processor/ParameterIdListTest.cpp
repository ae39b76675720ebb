/*
 * Checks the one list of 302 parameter ids: the getter and the plain pointer reach the same
 * object, no id appears twice, and chosen ids sit at the host indices they must keep.
 */
#include "common/ParameterIds.h"

#include <gtest/gtest.h>

#include <set>

using namespace vellaris::params;

TEST (ParameterIdList, HasEveryIdOnceAtItsHostIndex)
{
    const auto& list = getParameterIdList();
    ASSERT_EQ (list.size(), 302u);
    EXPECT_EQ (&list, &getParameterIdList());
    EXPECT_EQ (&list, parameterIdList);

    // Building a set drops duplicates, so a smaller set means some id appears twice.
    std::set<juce::String> unique (list.begin(), list.end());
    EXPECT_EQ (unique.size(), list.size());

    // A wrong entry before any landmark shifts every later one, so these spot checks catch
    // insertions and removals anywhere in the list.
    const std::pair<size_t, const char*> landmarks[] {
        { 0, "mix" },           { 31, "pairs_linked" },         { 32, "centre_mix" },
        { 185, "toprear_output_gain" }, { 186, "predelay" },    { 210, "lfe_mix" },
        { 234, "lfe_drive_mode" }, { 235, "reverb_on" },        { 238, "centre_reverb_on" },
        { 262, "reverb_type" }, { 297, "lfe_drive_slope" },     { 301, "source_pan_y" },
    };
    for (auto [index, id] : landmarks)
        EXPECT_EQ (list[index], id) << "at " << index;
}
