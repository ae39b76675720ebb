/*
 * Checks how the engine's shared controls become each reverb type's own parameter record and what
 * a slot then does with it. The record tests call the mapping functions directly. They cover
 * per-type scaling and limits of size, diffusion, damping and modulation depth, the damping curve,
 * the decay calibration and Bloom's record. The slot tests run a BankDriver so that a type is
 * really prepared and played. They check each slot's resonance filter, output trim and the values
 * that reach the live algorithm objects.
 */
#include "SlotBankDriver.h"

#include "dsp/core/DecayCalibration.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace slots_test;

namespace
{
// The fields every type's record shares, read from whichever record the type fills.
struct Mapped
{
    // depthSamples holds whichever modulation field the type's record has: modDepthSamples,
    // depthScale or modScale.
    double decay, size, diffusion, damping, depthSamples;
};

Mapped mappedFor (Type type, const EngineControls& c)
{
    switch (type)
    {
        case Type::hall:
        {
            const auto p = twdsp::hallParamsFor (c);
            return { p.decay, p.size, p.diffusion, p.damping, p.modDepthSamples };
        }
        case Type::plate:
        {
            const auto p = twdsp::plateParamsFor (c);
            return { p.decay, p.size, p.diffusion, p.damping, p.depthScale };
        }
        case Type::chamber:
        {
            const auto p = twdsp::chamberParamsFor (c);
            return { p.decay, p.size, p.diffusion, p.damping, p.modScale };
        }
        // Any type other than the first three, Bloom included, is read as a spring record.
        default:
        {
            const auto p = twdsp::springParamsFor (c);
            return { p.decay, p.size, p.diffusion, p.damping, p.modScale };
        }
    }
}
} // namespace

TEST (SlotControls, EngineControlsBecomeEachTypesOwnRange)
{
    // damping 0.4 of 0.8 is t = 0.5: (0.5 - 0.903) / 0.903 = -0.446290 (brighter than neutral).
    const auto middle = controls (2.0f, 2.0f, 0.4f, 0.8f, 0.3f, 0.7f);
    // extreme and tiny push dimension, damping and diffusion past their ends, so the rows below
    // show each type's clamps.
    const auto extreme = controls (2.0f, 10.0f, 1.0f, 2.0f, 0.3f, 0.7f);
    const auto tiny = controls (2.0f, 0.1f, 0.0f, 0.0f, 0.3f, 0.7f);

    struct Case
    {
        const char* name;
        Type type;
        EngineControls c;
        double decayFactor, size, diffusion, damping, depthSamples;
    };

    // The large and tiny rows show the limits. The Hall's size stops at 0.25 and 2.5 and its
    // diffusion at 1.3. Diffusion for plate, chamber and spring stops at 1.5. Their modulation
    // uses 2/5 and 2/0.5 at dimensions 10 and 0.1, so the dimension it scales with is held within
    // 0.5 to 5.
    for (const auto& k : {
             // Hall: size 0.775 x dimension, diffusion 1.29 x, modulation 0.35 x 80 at any size.
             Case { "Hall", Type::hall, middle, 1.3, 1.55, 1.032, -0.446290, 28.0 },
             Case { "Hall large", Type::hall, extreme, 1.3, 2.5, 1.3, 1.0, 28.0 },
             Case { "Hall tiny", Type::hall, tiny, 1.3, 0.25, 0.0, -1.0, 28.0 },
             // Plate: damping offset by -1.55; modulation 0.41 x (2 / dimension)^0.9, dimension from 0.5.
             Case { "Plate", Type::plate, middle, 1.36, 1.0, 1.2, -1.996290, 32.8 },
             Case { "Plate large", Type::plate, extreme, 1.36, 2.5, 1.5, -0.55, 80.0 * 0.41 * std::pow (0.4, 0.9) },
             Case { "Plate tiny", Type::plate, tiny, 1.36, 0.25, 0.0, -2.55, 80.0 * 0.41 * std::pow (4.0, 0.9) },
             // Chamber: size 0.5 x dimension within 0.5..2; modulation 0.6 x (2 / dimension)^0.45.
             Case { "Chamber", Type::chamber, middle, 0.7, 1.0, 1.2, -0.446290, 48.0 },
             Case { "Chamber large", Type::chamber, extreme, 0.7, 2.0, 1.5, 1.0, 80.0 * 0.6 * std::pow (0.4, 0.45) },
             Case { "Chamber tiny", Type::chamber, tiny, 0.7, 0.5, 0.0, -1.0, 80.0 * 0.6 * std::pow (4.0, 0.45) },
             // Spring: size 0.33 x dimension; modulation 0.63 x (2 / dimension)^0.55.
             Case { "Spring", Type::spring, middle, 1.0, 0.66, 0.8, -0.446290, 50.4 },
             Case { "Spring large", Type::spring, extreme, 1.0, 3.3, 1.5, 1.0, 80.0 * 0.63 * std::pow (0.4, 0.55) },
             Case { "Spring tiny", Type::spring, tiny, 1.0, 0.033, 0.0, -1.0, 80.0 * 0.63 * std::pow (4.0, 0.55) },
         })
    {
        SCOPED_TRACE (k.name);
        const auto m = mappedFor (k.type, k.c);
        // Decay is compared as a ratio to the calibrated value, since each type's record scales
        // the calibration by a fixed factor.
        EXPECT_NEAR (m.decay / twdsp::calibratedDecay (k.type, k.c), k.decayFactor, 1e-6);
        EXPECT_NEAR (m.size, k.size, 1e-5);
        EXPECT_NEAR (m.diffusion, k.diffusion, 1e-5);
        EXPECT_NEAR (m.damping, k.damping, 1e-5);
        EXPECT_NEAR (m.depthSamples, k.depthSamples, 1e-3);
    }
}

TEST (SlotControls, BloomOpensItsInputWithBrightnessAndShrinksBelowItsShortestDecay)
{
    struct Case
    {
        const char* name;
        EngineControls c;
        double size, damping; // size 0 stands for "shrunk to ring for the time asked"
    };

    // Bloom's damping is 1 minus the positive part of dampingShape. The bright t = 0.5 gives 1, t
    // = 0.95 gives 1 - 0.047/0.097 = 0.515, and full damping gives 0. Its size is 0.5 x dimension.
    for (const auto& k : { Case { "bright", controls (3.0f, 2.0f, 0.4f), 1.0, 1.0 },
                           Case { "a little dark", controls (3.0f, 2.0f, 0.8f * 0.95f), 1.0, 1.0 - 0.047 / 0.097 },
                           Case { "darkest", controls (3.0f, 4.0f, 0.8f), 2.0, 0.0 },
                           Case { "shorter than the machine rings at its size", controls (0.1f, 2.0f, 0.4f), 0.0, 1.0 } })
    {
        SCOPED_TRACE (k.name);
        const auto p = twdsp::bloomParamsFor (k.c);
        const double rt60 = twdsp::requestedRt60 (Type::bloom, k.c);
        EXPECT_NEAR (p.damping, k.damping, 1e-5);
        EXPECT_EQ (p.machineRate, 24000.0f);
        EXPECT_EQ (p.preDelayMs, 0.0f);
        EXPECT_EQ (p.width, 1.0f);
        EXPECT_TRUE (p.levelCompensation);
        EXPECT_NEAR (p.depthScale, 160.0, 1e-4) << "twice the engine's depth scale at any size";

        // When the asked-for RT60 is shorter than Bloom rings at its size, decay is pinned at 0.1.
        // The size then shrinks until the shortest RT60 at that size equals the request.
        if (k.size > 0.0)
        {
            EXPECT_NEAR (p.size, k.size, 1e-6);
            EXPECT_NEAR (p.decay, twdsp::DecayCalibration::internalDecayFor (Type::bloom, rt60), 1e-5);
        }
        else
        {
            EXPECT_EQ (p.decay, 0.1f);
            EXPECT_LT (p.size, 0.5f * k.c.dimension);
            EXPECT_NEAR (twdsp::DecayCalibration::bloomMinimumRt60 (p.size) / rt60, 1.0, 1e-4);
        }
    }
}

TEST (SlotControls, DampingIsNeutralAtNinetyPercentOfItsRange)
{
    // The setting is divided by 0.8, clamped to 0..1 and measured from 0.903 in units of the span
    // on that side. For example, 0.9515 gives (0.9515 - 0.903) / (1 - 0.903) = 0.5, while 2 and -1
    // clamp to 1 and -1.
    for (const auto [damping, shape] : { std::pair { 0.0, -1.0 }, { 0.8 * 0.903, 0.0 }, { 0.8 * 0.9515, 0.5 },
                                         { 0.8, 1.0 }, { 2.0, 1.0 }, { -1.0, -1.0 } })
        EXPECT_NEAR (twdsp::dampingShape (damping), shape, 1e-9) << damping;
}

TEST (SlotControls, CalibratedDecayRingsForTheRequestedTimeOnTheTypesOwnScale)
{
    // Settings 0.1 .. 80 ask for a rising RT60; each type's decay value rises with it and, mapped
    // back through the type's curve, is the time asked for.
    for (const auto type : twdsp::AlgorithmTypes::list)
    {
        ASSERT_TRUE (twdsp::DecayCalibration::hasCurve (type)) << twdsp::indexOfReverbType (type);
        double previous = 0.0;
        for (const float expanse : { 0.1f, 0.5f, 2.0f, 8.0f, 30.0f, 80.0f })
        {
            const auto c = controls (expanse);
            const double decay = twdsp::calibratedDecay (type, c);
            // The decay must rise strictly, so no curve has a flat stretch or turns back across
            // 0.1 to 80. The Hall check after the loop interpolates: 0.75 + (1.0 - 0.936) / (1.358
            // - 0.936) x 0.35 = 0.803.
            EXPECT_GT (decay, previous) << twdsp::indexOfReverbType (type) << " at " << expanse;
            previous = decay;
        }
    }

    // The Hall asked for 1.0 s lands between its curve points 0.936 s (0.75) and 1.358 s (1.1).
    EXPECT_NEAR (twdsp::DecayCalibration::internalDecayFor (Type::hall, 1.0), 0.803, 5e-4);
}

TEST (SlotControls, EachTypeInItsSlotGetsItsResonanceTrimAndVoicing)
{
    struct Case
    {
        Type type;
        bool resonates;
        double hz, q, db, trimDb;
    };

    // trimDb is the slot's output gain in decibels, checked as 10^(dB/20). For example, the Hall's
    // 2.8 dB is about 1.380.
    const Case cases[] { { Type::hall, false, 1000.0, 1.0, 0.0, 2.8 },     { Type::plate, true, 10350.6, 0.1, 0.5, -1.58 },
                         { Type::chamber, true, 3777.8, 0.1, 6.0, -6.51 }, { Type::spring, true, 375.0, 0.446, 4.0, -4.59 },
                         { Type::bloom, false, 1000.0, 1.0, 0.0, -5.56 } };

    for (const auto type : twdsp::AlgorithmTypes::list)
    {
        SCOPED_TRACE (twdsp::indexOfReverbType (type));
        const auto row = std::find_if (std::begin (cases), std::end (cases), [type] (const Case& k) { return k.type == type; });
        // Every type in AlgorithmTypes::list needs a row, so a new type fails here until its
        // voicing is listed.
        ASSERT_NE (row, std::end (cases)) << "a type the slots play has no voicing here";
        const auto& k = *row;
        BankDriver d;
        // A snapped first chunk makes the slot active at once and puts 256 samples of noise
        // through its filter.
        d.chunk (k.type, 256, true);
        const auto& slot = d.bank.getSlot (d.slotWith (k.type, AlgorithmSlot::State::active));
        const auto& filter = slot.getResonanceFilter();

        EXPECT_EQ (filter.enabled, k.resonates);
        EXPECT_EQ (filter.frequency, k.hz);
        EXPECT_EQ (filter.q, k.q);
        EXPECT_EQ (filter.gainDb, k.db);
        EXPECT_EQ (filter.sampleRate, d.rate);
        // Non-zero state in both channels shows the input went through an enabled filter, and
        // non-resonant types must not leave both set.
        EXPECT_EQ (filter.z1[0] != 0.0 && filter.z1[1] != 0.0, k.resonates) << "the input passed the filter";
        EXPECT_NEAR (slot.getOutputGain(), std::pow (10.0, k.trimDb / 20.0), 1e-12);
    }
}

TEST (SlotControls, TheSlotsRecordsReachTheTypes)
{
    BankDriver d;
    // With dimension 3, the Hall's size should settle at 0.775 x 3 = 2.325 and the Chamber's at
    // 0.5 x 3 = 1.5.
    d.engineControls = controls (1.5f, 3.0f);
    d.chunk (Type::hall, 256, true);
    // Size is smoothed, so half a second of chunks runs before it is read.
    d.run (Type::hall, 0.5);
    const auto& hallSlot = d.bank.getSlot (d.slotWith (Type::hall, AlgorithmSlot::State::active));
    ASSERT_NE (hallSlot.getObject<Type::hall>(), nullptr);
    EXPECT_NEAR (hallSlot.getObject<Type::hall>()->getSmoothedSize(), 2.325, 1e-3) << "the room has grown to 0.775 x dimension";
    EXPECT_EQ (hallSlot.getObject<Type::hall>()->tuning.lowpassHz, 20000.0);
    EXPECT_EQ (hallSlot.getObject<Type::hall>()->tuning.lowDecayBase, 0.7);

    // The plate's feedback gain is read after this one chunk, so it must follow the record without
    // smoothing.
    d.chunk (Type::plate, 256);
    const auto& plateSlot = d.bank.getSlot (d.slotWith (Type::plate, AlgorithmSlot::State::active));
    ASSERT_NE (plateSlot.getObject<Type::plate>(), nullptr);
    // Line 0 (17.3 ms and an allpass of 3.49 ms) loses 60 dB in the record's decay time.
    const double decay = plateSlot.getParams<Type::plate>().decay;
    // The loop of 830 + 168 = 998 samples (20.79 ms at 48 kHz) loses 60 dB, a factor of 10^-3,
    // over decay seconds. Its gain per pass is therefore 10^(-3 x 998 / (rate x decay)).
    EXPECT_NEAR (plateSlot.getObject<Type::plate>()->getFeedbackGain (0), std::pow (10.0, -3.0 * (830 + 168) / (d.rate * decay)), 1e-9);
    EXPECT_EQ (plateSlot.getObject<Type::plate>()->tuning.sizeScale, (double) 1.34f);
    EXPECT_EQ (plateSlot.getObject<Type::plate>()->tuning.hfRatio, (double) 0.89f);

    d.chunk (Type::chamber, 256);
    d.run (Type::chamber, 0.5);
    const auto& chamberSlot = d.bank.getSlot (d.slotWith (Type::chamber, AlgorithmSlot::State::active));
    ASSERT_NE (chamberSlot.getObject<Type::chamber>(), nullptr);
    EXPECT_NEAR (chamberSlot.getObject<Type::chamber>()->getCurrentSize(), 1.5, 1e-3);
    EXPECT_NEAR (chamberSlot.getObject<Type::chamber>()->getSmoothedT60(), chamberSlot.getParams<Type::chamber>().decay, 1e-3);

    // Bloom waits for a slot: both are busy fading the Hall and the Plate out.
    d.run (Type::bloom, 0.1);
    const auto& bloomSlot = d.bank.getSlot (d.slotWith (Type::bloom, AlgorithmSlot::State::active));
    ASSERT_NE (bloomSlot.getObject<Type::bloom>(), nullptr);
    // Bloom's fixed machine settings are checked here. Its time scale reads 1.5 with dimension 3,
    // and its decay seconds match the record.
    EXPECT_EQ (bloomSlot.getObject<Type::bloom>()->wordBits(), 12);
    EXPECT_EQ (bloomSlot.getObject<Type::bloom>()->calibrationIndex(), 4);
    EXPECT_EQ (bloomSlot.getObject<Type::bloom>()->programIndex(), 4);
    EXPECT_NEAR (bloomSlot.getObject<Type::bloom>()->timeScale(), 1.5, 1e-6);
    EXPECT_NEAR (bloomSlot.getObject<Type::bloom>()->decaySeconds(), bloomSlot.getParams<Type::bloom>().decay, 1e-5);
}
