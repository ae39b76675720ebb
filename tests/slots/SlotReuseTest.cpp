// A slot taking up a type again plays it exactly as a freshly prepared slot does, whatever the
// lent object played before: after the type itself rang and was cleared, after a switch straight
// to another type that was then cleared, and after new decorrelation phases; and whether the
// object came back through the releasing thread or is cleared by the lender.
#include "SlotBankDriver.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace slots_test;

constexpr int block = 256;
constexpr int blocks = 24;
const double angles[4] { 0.3, 1.1, 2.0, 2.9 };

struct SlotRun
{
    twdsp::AlgorithmObjects objects;
    AlgorithmSlot slot;
    std::mt19937 noise { 11 };

    SlotRun()
    {
        objects.prepare (48000.0, block);
        slot.prepare (48000.0, block, objects);
    }

    void decorrelate()
    {
        objects.setDecorrelation (angles, 99u);
        slot.setPhaseOffset (0.25);
    }

    std::vector<double> play (int count)
    {
        std::uniform_real_distribution<double> uniform (-0.25, 0.25);
        std::vector<double> inL (block), inR (block), outL (block), outR (block), kept;
        for (int b = 0; b < count; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                inL[(size_t) i] = uniform (noise);
                inR[(size_t) i] = uniform (noise);
            }
            std::fill (outL.begin(), outL.end(), 0.0);
            std::fill (outR.begin(), outR.end(), 0.0);
            slot.updateParameters (controls(), 48000.0);
            slot.process (inL.data(), inR.data(), outL.data(), outR.data(), block, 1.0 / 480.0, false);
            kept.insert (kept.end(), outL.begin(), outL.end());
            kept.insert (kept.end(), outR.begin(), outR.end());
        }
        return kept;
    }
};

struct History
{
    const char* name;
    std::function<void (SlotRun&, Type type)> before; // what the slot went through before taking up the type again
    bool decorrelated = false;                     // the fresh slot then takes the same phases
    bool typeRan = true;                           // the type's first object played in the history
};

const History histories[] {
    { "the type rang and was cleared", [] (SlotRun& r, Type type) { r.slot.start (type, true); r.play (8); r.slot.clear(); } },
    { "switched straight to another type, which rang and was cleared",
      [] (SlotRun& r, Type type) {
          r.slot.start (type, true);
          r.play (8);
          r.slot.start (type == Type::hall ? Type::plate : Type::hall, true);
          r.play (4);
          r.slot.clear();
      } },
    { "another type rang and was cleared",
      [] (SlotRun& r, Type type) { r.slot.start (type == Type::spring ? Type::chamber : Type::spring, true); r.play (8); r.slot.clear(); },
      false, false },
    { "new decorrelation while free", [] (SlotRun& r, Type) { r.decorrelate(); }, true, false },
};

/** How the object the history left behind comes back to be lent again. */
struct Return
{
    const char* name;
    std::function<void (SlotRun&, Type type)> step;
};

const Return returns[] {
    { "released by the releasing thread", [] (SlotRun& r, Type) { r.objects.releaseGivenBack(); } },
    // The untouched copies are lent away, so the given-back one is lent and cleared by the lender.
    { "cleared by the lender",
      [] (SlotRun& r, Type type) {
          for (int i = 1; i < twdsp::AlgorithmObjects::copies; ++i)
              r.objects.lend (type);
      } },
};
} // namespace

TEST (SlotReuse, aTypeTakenUpAgainPlaysAsInAFreshSlot)
{
    for (const auto type : twdsp::AlgorithmTypes::list)
        for (const auto& history : histories)
            for (const auto& back : returns)
            {
                SlotRun fresh;
                if (history.decorrelated)
                    fresh.decorrelate();
                fresh.slot.start (type, true);
                const auto expected = fresh.play (blocks);

                SlotRun reused;
                history.before (reused, type);
                back.step (reused, type);
                reused.noise.seed (11);
                ASSERT_TRUE (reused.slot.start (type, true));
                if (history.typeRan)
                    EXPECT_EQ (reused.slot.getObjectIndex(), 0) << "the object the history played is lent again";
                const auto got = reused.play (blocks);

                ASSERT_EQ (got.size(), expected.size());
                double worst = 0.0;
                for (size_t i = 0; i < got.size(); ++i)
                    worst = std::max (worst, std::abs (got[i] - expected[i]));
                EXPECT_EQ (worst, 0.0) << "type " << twdsp::indexOfReverbType (type) << ", " << history.name << ", " << back.name;
            }
}
