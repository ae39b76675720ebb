// The processor reads every parameter value as a finite number inside its range, whatever a host sent.
#include "processor/ParameterValueCache.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Each test case copies both constants by value into its list of sent values, so they act only as
// inputs to the cache.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
} // namespace

// Each case gets a fresh atomic that starts at 2.4, bound to the range 0.1 to 40. Its values are
// written in order, with a read after each, and only the last read is compared. For { 7, 12.5,
// NaN, NaN }, each NaN must read back 12.5, the last finite value.
TEST (ParameterValueCache, readsEveryHostValueAsAFiniteValueInsideTheRange)
{
    struct Case
    {
        const char* what;
        std::vector<float> sent;  // values the host writes, each read once
        float read;               // what the last read gives
    };

    const Case cases[] {
        { "NaN before any finite value: the default", { notANumber }, 2.4f },
        { "NaN after finite values: the last one", { 7.0f, 12.5f, notANumber, notANumber }, 12.5f },
        { "+inf: the top of the range", { inf }, 40.0f },
        { "-inf: the bottom of the range", { -inf }, 0.1f },
        { "NaN after +inf: the top", { inf, notANumber }, 40.0f },
        { "beyond the range: its end", { 55.0f }, 40.0f },
        { "a value inside the range: itself", { notANumber, 0.1f }, 0.1f },
    };

    for (const auto& c : cases)
    {
        // The expected reading for a first NaN, 2.4, equals this starting value. A new atomic and
        // cache per case keep the cases from sharing state.
        std::atomic<float> parameter { 2.4f };
        vellaris::CachedValue value;
        value.bind (&parameter, 0.1f, 40.0f);

        // Every case sends at least one value, so the compared value always comes from
        // value.read(), never from this zero.
        float read = 0.0f;
        for (const float sent : c.sent)
        {
            parameter = sent;
            read = value.read();
        }
        EXPECT_EQ (read, c.read) << c.what;
    }
}

// A default cache and one bound to nullptr both read 0, whatever range bind was given.
TEST (ParameterValueCache, anUnboundValueReadsAsZero)
{
    vellaris::CachedValue value;
    EXPECT_EQ (value.read(), 0.0f);
    value.bind (nullptr, 1.0f, 2.0f);
    EXPECT_EQ (value.read(), 0.0f);
}
