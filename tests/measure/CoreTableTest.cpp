/*
 * Checks compareWithReference against the reference table itself. Each case takes the reference
 * values as the measurement, changes one value and expects a given worst deviation back. Dips of
 * the largest size are left out while they stay below their reference, and they count again once
 * they stop dipping.
 */
#include "CoreTable.h"
#include "ReferenceRt60.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vellaris::measure;

namespace
{
/** The reference values themselves, in referenceGrid()'s order, as if measured. */
std::vector<double> referenceValues()
{
    std::vector<double> values;
    for (const auto& row : referenceRows)
        values.insert (values.end(), row.rt60.begin(), row.rt60.end());
    return values;
}

constexpr size_t sizeFiveDiffusionZeroRow = 1;  // its first value, 0.325 s, is a dip
constexpr size_t sizeHalfRow = 0;               // its first value, 0.492 s, lies at the smallest size

struct Agreement
{
    const char* name;
    size_t index;     // into referenceGrid()
    double measured;
    double expectedWorst;
};

class CoreReferenceAgreement : public ::testing::TestWithParam<Agreement>
{
};

TEST_P (CoreReferenceAgreement, LeavesOutTheDipsOfTheLargestSizeWhileTheyStayDips)
{
    auto measured = referenceValues();
    measured[GetParam().index] = GetParam().measured;

    std::string text;
    EXPECT_DOUBLE_EQ (compareWithReference (referenceGrid(), measured, text), GetParam().expectedWorst) << text;
}

// The index counts 12 values a row, so row × 12 is a row's first value and + 11 its last.
// Measuring 0.492 × 0.85 gives a worst of 0.15, and 42.85 × 1.2 gives 0.2.
INSTANTIATE_TEST_SUITE_P (
    Cases, CoreReferenceAgreement,
    ::testing::Values (Agreement { "dipFarBelowItsReference", sizeFiveDiffusionZeroRow * 12, 0.048, 0.0 },
                       Agreement { "dipThatNoLongerDips", sizeFiveDiffusionZeroRow * 12, 0.6, INFINITY },
                       Agreement { "shortValueOfASmallSizeCounts", sizeHalfRow * 12, 0.492 * 0.85, 0.15 },
                       Agreement { "longValueOfTheLargestSizeCounts", sizeFiveDiffusionZeroRow * 12 + 11, 42.85 * 1.2, 0.2 }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
