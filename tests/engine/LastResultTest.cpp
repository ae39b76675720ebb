// Per-block settings kept for the arguments they were worked out for must be worked out again for
// any argument whose bits change, and only then.
#include "dsp/common/LastResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// One row per second call: the arguments it passes and whether the counted function must run a
// second time.
struct Case
{
    const char* name;
    float first, second;
    bool bumped;
    bool recomputes;
};

const float nan = std::numeric_limits<float>::quiet_NaN();

const Case cases[] {
    { "same values", 1.5f, 2.0f, false, false },
    { "first argument moved", 1.5000001f, 2.0f, false, true },
    { "second argument moved", 1.5f, 2.0000002f, false, true },
    { "last argument moved", 1.5f, 2.0f, true, true },
    { "zero changed sign", -0.0f, 2.0f, false, true },
    { "not a number", nan, 2.0f, false, true },
};
} // namespace

TEST (LastResult, WorksTheResultOutAgainOnlyWhenAnArgumentsBitsChange)
{
    for (const auto& c : cases)
    {
        twdsp::LastResult<double, float, float, bool> last;
        int calls = 0;
        const auto sum = [&calls] (float a, float b, bool bump)
        {
            ++calls;
            return (double) a + (double) b + (bump ? 1.0 : 0.0);
        };
        // Negative zero equals 0.0f under == but not in its bits, and NaN never equals itself, so
        // those rows start from 0.0f. Every other row starts from 1.5f, so the "same values" row
        // repeats the first call exactly.
        const float start = std::signbit (c.first) || std::isnan (c.first) ? 0.0f : 1.5f;

        EXPECT_EQ (last.get (sum, start, 2.0f, false), (double) start + 2.0);
        const auto again = last.get (sum, c.first, c.second, c.bumped);

        EXPECT_EQ (calls, c.recomputes ? 2 : 1) << c.name;
        // A NaN argument makes the sum NaN, which never compares equal, so only the call count is
        // checked for it.
        if (! std::isnan (c.first))
            EXPECT_EQ (again, (double) c.first + (double) c.second + (c.bumped ? 1.0 : 0.0)) << c.name;

        // A third identical call must hit the kept result whether or not the second one
        // recomputed.
        last.get (sum, c.first, c.second, c.bumped);
        EXPECT_EQ (calls, c.recomputes ? 2 : 1) << c.name << ", asked again";
    }
}

TEST (LastResult, ForgetMakesTheNextCallWorkItOut)
{
    twdsp::LastArguments<double> arguments;
    // Nothing has been remembered yet, so the first call reports a change.
    EXPECT_TRUE (arguments.changed (1.0));
    EXPECT_FALSE (arguments.changed (1.0));
    arguments.forget();
    EXPECT_TRUE (arguments.changed (1.0));
}
