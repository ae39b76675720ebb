/*
 * Checks the decay calibration functions against their own table and against each other.
 * measuredRt60 must reproduce rt60Table at every grid point (indexed by tableIndex in modulation,
 * diffusion, size and setting order) and grow in proportion to the setting above 40. correctedRt60
 * moves the shortest setting to half a second only when it already lies near it. typeRt60 adds a
 * floor for the algorithm types alone. internalDecayFor inverts each type's curve, and
 * bloomSizeFor inverts bloomMinimumRt60.
 */
#include "dsp/core/DecayCalibration.h"
#include "dsp/types/AlgorithmTypeList.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace twdsp;
namespace cal = twdsp::DecayCalibration;

TEST (DecayCalibration, MeasuredRt60HitsTheTableAtGridPointsAndScalesAbove40)
{
    const auto& table = cal::rt60Table();
    for (int m : { 0, 3 })
        for (int d : { 0, 2 })
            for (int s : { 0, 2, 4 })
                for (int t : { 0, 5, 11 })
                    EXPECT_NEAR (cal::measuredRt60 (cal::settingGrid[(size_t) t], cal::sizeGrid[(size_t) s], cal::diffusionGrid[(size_t) d],
                                                    cal::modDepthGrid[(size_t) m]),
                                 table[(size_t) cal::tableIndex (m, d, s, t)], 1e-9 * table[(size_t) cal::tableIndex (m, d, s, t)] + 1e-12);
    // Doubling the setting from 40 to 80 must exactly double the measured RT60, so above 40 the
    // value is proportional to the setting.
    EXPECT_NEAR (cal::measuredRt60 (80.0, 2.0, 1.0, 0.5), 2.0 * cal::measuredRt60 (40.0, 2.0, 1.0, 0.5), 1e-9);
    // Between grid points the value lies between its neighbours.
    const double between = cal::measuredRt60 (3.5, 2.0, 1.0, 0.0);
    EXPECT_GT (between, cal::measuredRt60 (2.8, 2.0, 1.0, 0.0));
    EXPECT_LT (between, cal::measuredRt60 (4.7, 2.0, 1.0, 0.0));
}

TEST (DecayCalibration, CorrectedRt60StartsAtHalfASecondWhenTheShortestLiesNearIt)
{
    for (double size : { 0.5, 1.0, 2.0, 3.5, 5.0 })
        for (double diffusion : { 0.0, 0.5, 1.0 })
        {
            const double shortest = cal::measuredRt60 (0.1, size, diffusion, 0.0);
            const double corrected = cal::correctedRt60 (0.1, size, diffusion, 0.0);
            // The condition holds when the shortest RT60 lies within 0.4 to 0.6 s. For example,
            // 0.45 gives |0.9 - 1| = 0.1, which is corrected to 0.5, while 0.7 gives 0.4 and is
            // left unchanged.
            if (std::abs (2.0 * shortest - 1.0) <= 0.2)
                EXPECT_NEAR (corrected, 0.5, 1e-9) << size << " " << diffusion;
            else
                EXPECT_DOUBLE_EQ (corrected, shortest);
            // A long setting such as 30 is never moved by the correction.
            EXPECT_DOUBLE_EQ (cal::correctedRt60 (30.0, size, diffusion, 0.0), cal::measuredRt60 (30.0, size, diffusion, 0.0));
        }
}

TEST (DecayCalibration, EveryTypeTheSlotsPlayHasARowAndTheCoreTypesNone)
{
    for (int index = 0; index < numReverbTypes; ++index)
    {
        const auto type = reverbTypeOfIndex (index);
        // A type has a calibration curve exactly when it runs in the slots, and in no other case.
        EXPECT_EQ (cal::hasCurve (type), runsInSlots (type)) << index;
    }
}

TEST (DecayCalibration, TypeRt60FloorsTheAlgorithmTypesOnly)
{
    for (double setting : { 0.1, 0.5, 3.0, 30.0 })
        for (const auto type : { ReverbType::nubria, ReverbType::reverse })
            EXPECT_DOUBLE_EQ (cal::typeRt60 (type, setting, 2.0, 1.0, 0.5), cal::correctedRt60 (setting, 2.0, 1.0, 0.5));
    for (double size : { 0.5, 1.0, 2.0, 5.0 })
        for (const auto type : AlgorithmTypes::list)
            if (1.3 * cal::correctedRt60 (0.1, size, 1.0, 0.0) > 0.5)
                EXPECT_NEAR (cal::typeRt60 (type, 0.1, size, 1.0, 0.0), 0.5, 1e-9) << indexOfReverbType (type) << " " << size;
    // Long settings are untouched.
    EXPECT_DOUBLE_EQ (cal::typeRt60 (ReverbType::hall, 30.0, 2.0, 1.0, 0.0), cal::correctedRt60 (30.0, 2.0, 1.0, 0.0));
}

TEST (DecayCalibration, InternalDecayInvertsEachTypesCurve)
{
    // An RT60 below the start of Hall's curve clamps to the smallest internal decay, 0.01.
    EXPECT_DOUBLE_EQ (cal::internalDecayFor (ReverbType::hall, 0.05), 0.01);
    // An RT60 beyond the curve's last point still maps back to 160.
    EXPECT_NEAR (cal::internalDecayFor (ReverbType::hall, 208.366), 160.0, 1e-9);
    EXPECT_NEAR (cal::internalDecayFor (ReverbType::hall, 6.385), 5.0, 1e-9);       // on a curve point
    EXPECT_NEAR (cal::internalDecayFor (ReverbType::chamber, 3.517), 5.0, 1e-9);
    EXPECT_DOUBLE_EQ (cal::internalDecayFor (ReverbType::spring, 0.08), 0.01);      // flat start of Spring's curve
    EXPECT_DOUBLE_EQ (cal::internalDecayFor (ReverbType::nubria, 7.5), 7.5);        // no curve: the RT60 itself
    // The inverse must rise with the RT60, so a 10 % longer target always needs a longer internal
    // decay.
    for (double rt60 : { 0.3, 1.0, 4.0, 20.0 })
        EXPECT_LT (cal::internalDecayFor (ReverbType::plate, rt60), cal::internalDecayFor (ReverbType::plate, rt60 * 1.1));
}

TEST (DecayCalibration, BloomShortcut)
{
    EXPECT_NEAR (cal::bloomMinimumRt60 (2.0), 2.592, 1e-9);
    EXPECT_NEAR (cal::bloomMinimumRt60 (0.1), 0.214, 1e-9);
    EXPECT_NEAR (cal::bloomMinimumRt60 (0.5), 0.654, 1e-9);
    // The size found by bloomSizeFor must give back the requested 0.4 s minimum to within 1e-6.
    const double size = cal::bloomSizeFor (0.4, 0.05, 1.0);
    EXPECT_NEAR (cal::bloomMinimumRt60 (size), 0.4, 1e-6);
}
