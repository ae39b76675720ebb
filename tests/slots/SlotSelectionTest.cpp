/*
 * Tests how the slot bank hands slots to the type being asked for: the first type opens at once, a
 * change crossfades the inputs over 960 samples, a third type waits while the older fading slot
 * fades its output away, a fading type chosen again is revived, and core types close every slot
 * until the tails end. Each test drives a BankDriver with chunk and run, then finds slots by type
 * and state through slotWith. The tests treat a negative result from slotWith as no such slot, so
 * they assert on it before using it as an index.
 */
#include "SlotBankDriver.h"

#include <gtest/gtest.h>

using namespace slots_test;
using State = AlgorithmSlot::State;

TEST (SlotSelection, FirstTypeOpensAtOnceAndAChangeCrossfadesOverTwentyMilliseconds)
{
    BankDriver d;
    d.chunk (Type::hall, 240, true);
    const int hall = d.slotWith (Type::hall, State::active);
    ASSERT_GE (hall, 0);
    // The first type has no slot to fade from, so its input gain is already at 1 after its first
    // chunk.
    EXPECT_EQ (d.bank.getSlot (hall).getInputGain(), 1.0);
    d.run (Type::hall, 0.5);

    // 20 ms at 48 kHz is 960 samples; after each quarter the inputs have moved by a quarter.
    for (const double quarter : { 0.25, 0.5, 0.75, 1.0 })
    {
        // Each chunk of 240 samples is a quarter of the 960-sample crossfade. For example, after
        // the second chunk the Hall's input gain is 1 - 0.5 = 0.5 and the Plate's is 0.5.
        d.chunk (Type::plate, 240);
        const int plate = d.slotWith (Type::plate, State::active);
        ASSERT_GE (plate, 0);
        // The Plate takes a slot of its own, so the Hall's slot keeps its state and its tail.
        ASSERT_NE (plate, hall);
        EXPECT_EQ (d.bank.getSlot (hall).getState(), State::fadingOut);
        EXPECT_NEAR (d.bank.getSlot (hall).getInputGain(), 1.0 - quarter, 1e-9);
        EXPECT_NEAR (d.bank.getSlot (plate).getInputGain(), quarter, 1e-9);
    }

    // The Hall's input is closed but its tail keeps sounding.
    const int before = d.samples();
    d.run (Type::plate, 0.3);
    EXPECT_TRUE (d.bank.isSlotInUse (hall));
    EXPECT_FALSE (d.bank.hasPendingType());
    EXPECT_GT (peakOf (d, before, d.samples()), 0.01);
}

TEST (SlotSelection, AThirdTypeWaitsWhileTheOlderFadingSlotFadesItsOutputAway)
{
    BankDriver d;
    d.chunk (Type::hall, 240, true);
    // Only 48 of the Plate's 960 crossfade samples have passed, so both slots are still busy when
    // the Spring is asked for.
    d.chunk (Type::plate, 48);
    d.chunk (Type::spring, 48);

    const int hall = d.slotWith (Type::hall, State::outputFade);
    ASSERT_GE (hall, 0) << "the older of the two fading slots gives way";
    EXPECT_EQ (d.bank.getPendingType(), Type::spring);
    EXPECT_GE (d.slotWith (Type::plate, State::fadingOut), 0);

    for (int i = 0; i < 9; ++i)
        d.chunk (Type::spring, 48);
    // The Spring was asked for 480 samples ago (ten chunks of 48), so a linear output fade over
    // 960 samples has 0.5 left.
    EXPECT_NEAR (d.bank.getSlot (hall).getOutputFade(), 0.5, 1e-9);
    EXPECT_EQ (d.bank.getPendingType(), Type::spring);

    // 20 ms (960 samples) after the Spring was asked for, the freed slot takes it.
    int waited = 480;
    while (d.slotWith (Type::spring, State::active) < 0 && waited < 4800)
    {
        d.chunk (Type::spring, 48);
        waited += 48;
    }
    EXPECT_EQ (waited, 960);
    EXPECT_EQ (d.slotWith (Type::spring, State::active), hall);
    EXPECT_FALSE (d.bank.hasPendingType());
    EXPECT_EQ (d.bank.getSlot (hall).getInputGain(), 0.0) << "and opens it from silence";
    EXPECT_GE (d.slotWith (Type::plate, State::fadingOut), 0);
}

TEST (SlotSelection, ChoosingAFadingTypeAgainRevivesItsSlotFromWhereItsInputWas)
{
    BankDriver d;
    d.chunk (Type::hall, 240, true);
    d.run (Type::hall, 0.1);
    d.chunk (Type::plate, 240);
    const int hall = d.slotWith (Type::hall, State::fadingOut);
    ASSERT_GE (hall, 0);
    // 240 of the 960 crossfade samples have passed, so the Hall's input has dropped from 1 to
    // 0.75.
    ASSERT_NEAR (d.bank.getSlot (hall).getInputGain(), 0.75, 1e-9);

    // The revived slot climbs back from 0.75, and 240 samples at a quarter of full scale per 240
    // samples bring it to exactly 1.
    d.chunk (Type::hall, 240);
    EXPECT_EQ (d.slotWith (Type::hall, State::active), hall);
    EXPECT_NEAR (d.bank.getSlot (hall).getInputGain(), 1.0, 1e-9);
    EXPECT_GE (d.slotWith (Type::plate, State::fadingOut), 0);
    EXPECT_FALSE (d.bank.hasPendingType());
}

TEST (SlotSelection, CoreTypesCloseEverySlotAndTheBankStopsOnceTheTailsHaveEnded)
{
    struct Case
    {
        const char* name;
        Type type, coreType;
        float expanse, dimension;
        double rate;
        bool forcedOut; // the tail never falls below the silence level
    };

    // The third case runs at 8 kHz with an expanse of 80 and a dimension of 5; the test expects
    // this tail to be forced out by age rather than freed by silence.
    for (const Case c : { Case { "short Plate tail, then Reverse", Type::plate, Type::reverse, 0.3f, 1.0f, 48000.0, false },
                          Case { "short Spring tail, then NUBRIA", Type::spring, Type::nubria, 0.3f, 1.0f, 48000.0, false },
                          Case { "endless Hall tail, then NUBRIA", Type::hall, Type::nubria, 80.0f, 5.0f, 8000.0, true } })
    {
        SCOPED_TRACE (c.name);
        const int block = 200;
        BankDriver d (c.rate, block);
        d.engineControls = controls (c.expanse, c.dimension);
        d.inputLevel = 1.0;
        d.chunk (c.type, block, true);
        d.run (c.type, 1.0);

        // With no input after this point, only the tail is left to decide when the slot is freed.
        d.inputLevel = 0.0;
        d.chunk (c.coreType, block);
        const int slot = d.slotWith (c.type, State::fadingOut);
        ASSERT_GE (slot, 0);

        // The input closes within 20 ms; from then on the slot counts silence and age.
        const int closed = (int) (0.02 * c.rate) / block * block + block;
        int ran = block;
        // chunk returns false once nothing is left to run, which ends the loop for tails that are
        // freed without an output fade.
        while (d.chunk (c.coreType, block))
        {
            ran += block;
            if (d.bank.getSlot (slot).getState() == State::outputFade)
                break;
            // The 31 s bound stops a tail that would never be freed.
            ASSERT_LT (ran, (int) (31.0 * c.rate));
        }

        if (c.forcedOut)
        {
            EXPECT_EQ (d.bank.getSlot (slot).getState(), State::outputFade);
            // The forced-out slot starts its output fade 30 s after its input closed, within one
            // block.
            EXPECT_NEAR (ran - closed, 30.0 * c.rate, block);
            int fading = 0;
            // At 8 kHz the 20 ms fade is 160 samples, which is less than one 200-sample block.
            while (d.chunk (c.coreType, block))
                fading += block;
            EXPECT_NEAR (fading, 0.02 * c.rate, block) << "the output fades away over 20 ms";
        }
        else
        {
            EXPECT_LT (ran, (int) (2.0 * c.rate)) << "freed 0.25 s after its tail fell below the silence level";
            EXPECT_GE (ran, (int) (0.25 * c.rate));
        }

        EXPECT_FALSE (d.bank.isSlotInUse (0) || d.bank.isSlotInUse (1));
        EXPECT_FALSE (d.chunk (c.coreType, block)) << "nothing left to run";
    }
}
