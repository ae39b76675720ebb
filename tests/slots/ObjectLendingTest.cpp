// A slot can take up a type at any moment: while the other slot still plays one object of the type
// and the releasing thread works on another that was just given back, one more is ready to lend.
#include "SlotBankDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace slots_test;

TEST (ObjectLending, aTypeIsReadyWhileTheOtherSlotPlaysItAndTheReleasingThreadWorks)
{
    twdsp::AlgorithmObjects objects;
    objects.prepare (48000.0, 256);

    std::atomic<bool> stop { false };
    std::thread releaser ([&] {
        while (! stop.load (std::memory_order_acquire))
            objects.releaseGivenBack();
    });

    int refused = 0;
    for (int round = 0; round < 3000; ++round)
        for (const auto type : twdsp::AlgorithmTypes::list)
        {
            const int fading = objects.lend (type); // the other slot, fading the type out
            const int finished = objects.lend (type);
            objects.giveBack (type, finished); // this slot has just rung it out
            const int again = objects.lend (type); // and takes the type up again at once

            refused += (fading < 0) + (finished < 0) + (again < 0);
            objects.giveBack (type, fading);
            objects.giveBack (type, again);
        }

    stop.store (true, std::memory_order_release);
    releaser.join();
    EXPECT_EQ (refused, 0);
}
