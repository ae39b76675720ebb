#include "SlotBankDriver.h"

#include <gtest/gtest.h>

#include <vector>

using namespace slots_test;

namespace
{
struct Step
{
    Type type;
    double seconds; // how long this type is asked for
};

/** Runs the steps with noise in, in chunks of 64 samples; returns where each step began. */
std::vector<int> runSteps (BankDriver& d, const std::vector<Step>& steps)
{
    std::vector<int> starts;
    bool first = true;
    for (const auto& step : steps)
    {
        starts.push_back (d.samples());
        for (int done = 0; done < (int) (step.seconds * d.rate); done += 64)
        {
            d.chunk (step.type, 64, first);
            first = false;
        }
    }
    return starts;
}
} // namespace

// A change of type must not click: while the slots hand over, the output moves from one sample to
// the next by no more than the two types' own outputs do on their own (their largest steps added,
// as both sound at once for a while).
TEST (SlotCrossfade, TypeChangesDoNotClick)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps; // the first and last run long enough to show each type's own steps
    };

    const std::vector<Case> cases {
        { "Hall to Plate", { { Type::hall, 1.0 }, { Type::plate, 1.0 } } },
        { "Plate to Spring", { { Type::plate, 1.0 }, { Type::spring, 1.0 } } },
        { "Spring to Hall", { { Type::spring, 1.0 }, { Type::hall, 1.0 } } },
        { "Hall, Plate and Spring within 4 ms", { { Type::hall, 1.0 }, { Type::plate, 0.002 }, { Type::spring, 1.0 } } },
        { "Plate to Hall and back", { { Type::plate, 1.0 }, { Type::hall, 0.01 }, { Type::plate, 1.0 } } },
        { "Chamber to Bloom", { { Type::chamber, 1.0 }, { Type::bloom, 1.0 } } },
        { "Bloom to Chamber", { { Type::bloom, 1.0 }, { Type::chamber, 1.0 } } },
        { "Hall, Chamber and Bloom within 4 ms", { { Type::hall, 1.0 }, { Type::chamber, 0.002 }, { Type::bloom, 1.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BankDriver d;
        d.engineControls = controls (3.0f, 1.0f, 0.5f, 1.0f, 0.5f, 1.0f);
        d.sineHz = 110.0; // smooth enough that a jump in any path would stand out
        const auto starts = runSteps (d, c.steps);
        const int change = starts[1];
        const int settled = starts.back() + (int) (0.5 * d.rate);

        const double ownSteps = largestStep (d, (int) (0.3 * d.rate), change) + largestStep (d, settled, d.samples());
        const double handOver = largestStep (d, change, settled);
        EXPECT_GT (ownSteps, 0.0);
        EXPECT_LE (handOver, ownSteps);
    }
}
