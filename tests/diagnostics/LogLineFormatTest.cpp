/*
 * Checks the pure formatting helpers: whole-second durations, the ring line and file line layouts,
 * and the session id that stays the same for the whole process.
 */
#include "diagnostics/LogLineFormat.h"

#include <gtest/gtest.h>

TEST (LogLineFormat, DurationsAreWholeSecondsWithUnwrappedHours)
{
    // Sub-second parts are dropped (999 gives 00:00:00), hours do not wrap at 24, and a negative
    // duration shows as zero.
    const std::pair<juce::int64, const char*> cases[] {
        { 0, "00:00:00" },       { 999, "00:00:00" },           { 1000, "00:00:01" },
        { 61'000, "00:01:01" },  { 3'599'999, "00:59:59" },     { 3'600'000, "01:00:00" },
        { (27 * 3600 + 5) * 1000LL, "27:00:05" },               { -5000, "00:00:00" },
    };

    for (auto [ms, expected] : cases)
        EXPECT_EQ (tw::formatDuration (ms), expected) << ms << " ms";
}

TEST (LogLineFormat, RingAndFileLinesCarryLocalTimeToTheMillisecond)
{
    // JUCE months count from 0, so month argument 2 prints as 03; times are local, so the expected
    // text holds in any time zone.
    const auto at = [] (int ms) { return juce::Time (2026, 2, 14, 14, 3, 7, ms, true).toMilliseconds(); };

    EXPECT_EQ (tw::formatRingLine (at (45), "released"), "14:03:07.045  released");
    EXPECT_EQ (tw::formatRingLine (at (0), "x"), "14:03:07.000  x");
    EXPECT_EQ (tw::formatFileLine (at (45), "0a3f91c2", 2, "released"),
               "2026-03-14 14:03:07.045  s=0a3f91c2 #2  released\n");
    // An empty text still gets the two-space separator and the newline.
    EXPECT_EQ (tw::formatFileLine (at (999), "00000000", 12, ""), "2026-03-14 14:03:07.999  s=00000000 #12  \n");
}

TEST (LogLineFormat, SessionIdIsEightLowerCaseHexDigitsForTheWholeProcess)
{
    const auto id = tw::sessionId();
    EXPECT_EQ (id.length(), 8);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef")) << id;
    // The same address on each call: one string kept for the process.
    EXPECT_EQ (&tw::sessionId(), &tw::sessionId());
}
