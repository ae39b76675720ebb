// The Chamber's tap sets: early reflections from the energy profile, the envelope read from the
// decay table and the diffuse taps that follow it.
#include "dsp/types/chamber/ChamberTaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

using namespace twdsp;

namespace
{
// Every build call below runs at 48 kHz, where one millisecond is 48 samples; the delay checks use
// that as the literal 48.0.
constexpr double rate = 48000.0;
// The largest delay the builders may use in most tests; the skip test passes 1000 instead and
// checks that no tap goes past it.
constexpr int maxDelay = 131070;

// The table is stored list by list, so list l's bins start at l * numEnergyBins; this sums bins
// [fromBin, toBin) of one list in double.
double listEnergy (int list, int fromBin = 0, int toBin = chamber::numEnergyBins)
{
    double e = 0.0;
    for (int k = fromBin; k < toBin; ++k)
        e += chamber::energyTable[(size_t) (list * chamber::numEnergyBins + k)];
    return e;
}
} // namespace

TEST (ChamberEnergyTable, HasTheRoomsShape)
{
    // risesAt is the first bin above 1e-6 whose predecessor is below 1e-8, peaksAt the index of
    // the largest bin, and first30ms the sum of bins 0 to 59, i.e. 60 bins of 0.5 ms.
    struct Case { int list, risesAt, peaksAt; double peak, total, first30ms; };
    const Case cases[] { { 0, 13, 23, 0.0038931, 0.0206546, 0.0166944 }, { 1, 34, 45, 0.0022415, 0.00797626, 0.00562721 },
                         { 2, 34, 45, 0.0021547, 0.00638672, 0.00512225 }, { 3, 13, 23, 0.0041978, 0.0199236, 0.0171142 } };
    for (const auto& c : cases)
    {
        const auto* bins = chamber::energyTable.data() + c.list * chamber::numEnergyBins;
        // Only a strictly larger bin replaces the peak, so on a tie peaksAt names the earliest
        // maximum.
        int peakBin = 0;
        for (int k = 0; k < chamber::numEnergyBins; ++k)
        {
            EXPECT_GT (bins[k], 0.0) << c.list << ", bin " << k;
            if (bins[k] > bins[peakBin])
                peakBin = k;
        }
        EXPECT_EQ (peakBin, c.peaksAt) << c.list;
        // Exact equality, so the peak constants must match the stored table values digit for
        // digit.
        EXPECT_EQ (bins[peakBin], c.peak) << c.list;
        EXPECT_LT (bins[c.risesAt - 1], 1e-8) << c.list;
        EXPECT_GT (bins[c.risesAt], 1e-6) << c.list;
        EXPECT_NEAR (listEnergy (c.list), c.total, 1e-7) << c.list;
        EXPECT_NEAR (listEnergy (c.list, 0, 60), c.first30ms, 1e-7) << c.list;
    }
}

TEST (ChamberEarlyTaps, TwoSignedTapsPerBinWithinItsTimeAtTheSize)
{
    for (const double size : { 0.5, 1.0, 2.0 })
    {
        // One fresh set per size, so nothing carries over from the previous build.
        auto set = std::make_unique<ChamberEarlyTapSet>();
        buildChamberEarlyTaps (*set, chamber::energyTable, size, rate, maxDelay);
        for (int l = 0; l < chamber::numEnergyLists; ++l)
        {
            // Tap t belongs to bin t / 2, so 256 taps cover bins 0 to 127 with two taps each.
            ASSERT_EQ (set->count[l], 256) << size;
            // At 120 the split sits after 60 bins, the same first 60 bins that first30ms sums; it
            // stays there at every size.
            EXPECT_EQ (set->split[l], 120) << size;
            double energy = 0.0;
            std::set<bool> signs;
            for (int t = 0; t < 256; ++t)
            {
                const auto bin = t / 2;
                // Bin b spans b * binMs to (b + 1) * binMs; at size 2, bin 10 spans 10 to 11 ms,
                // so its taps must lie within 480 to 528 samples.
                const auto binMs = 0.5 * size;
                EXPECT_GE (set->delay[l][t], std::floor (bin * binMs * 48.0)) << size << ", list " << l << ", tap " << t;
                EXPECT_LE (set->delay[l][t], std::ceil ((bin + 1) * binMs * 48.0)) << size << ", list " << l << ", tap " << t;
                energy += (double) set->gain[l][t] * set->gain[l][t];
                signs.insert (set->gain[l][t] > 0.0f);
            }
            // Each bin's energy is split over its two taps at half their sum.
            EXPECT_NEAR (energy, listEnergy (l) / 2.0, 1e-6 * energy) << size << ", list " << l;
            // Each list must hold both a positive gain and a gain that is not positive.
            EXPECT_EQ (signs.size(), 2u);
        }
    }
}

TEST (ChamberEarlyTaps, SkipEmptyBinsAndStayInsideTheRing)
{
    // A copy of the table, so the shared table stays intact for the other tests.
    auto energy = chamber::energyTable;
    for (int k = 0; k < 40; ++k)
        energy[(size_t) k] = 0.0; // list 0 starts late
    auto set = std::make_unique<ChamberEarlyTapSet>();
    buildChamberEarlyTaps (*set, energy, 2.0, rate, 1000);
    // 40 empty bins at two taps each drop 80 taps, and because all of them come before the split,
    // the split falls by the same 80.
    EXPECT_EQ (set->count[0], 256 - 80);
    EXPECT_EQ (set->split[0], 120 - 80);
    // Only list 0 was emptied, so list 1 keeps its full 256 taps.
    EXPECT_EQ (set->count[1], 256);
    for (int l = 0; l < 4; ++l)
        for (int t = 0; t < set->count[l]; ++t)
            EXPECT_LE (set->delay[l][t], 1000);
}

TEST (ChamberEnvelope, FollowsTheDecayTableInLogTime)
{
    const auto& rows = chamber::decayTable;
    // row (j, column) reads decayTable[j][column]: column 0 is the T60 key, and columns 1 to 7 are
    // read into the Case fields from onset through fadeIn.
    const auto row = [&] (int j, int column) { return rows[(size_t) j][(size_t) column]; };
    struct Case { double t60, q, onset, scale, shape, level, secondDb, secondDelay, fadeIn; };
    // The geometric mean of the T60s of rows 5 and 6 is half way in log time, so the scale is
    // expected at the geometric mean of the two rows and the other columns at the plain average.
    const auto mid = std::sqrt (row (5, 0) * row (6, 0)); // half way between the last two rows
    const auto below = row (0, 0) / 2.0;
    // Because below is half of row 0's T60, fBelow works out to -ln 2 / ln (row 1 T60 / row 0
    // T60), a negative fraction that extrapolates back from row 0.
    const auto fBelow = std::log (below / row (0, 0)) / std::log (row (1, 0) / row (0, 0)); // -1.x
    const Case cases[] {
        { row (2, 0), 1.0, row (2, 1), row (2, 2), row (2, 3), row (2, 4), row (2, 5), row (2, 6), row (2, 7) },
        { row (3, 0), 2.0, row (3, 1), 2.0 * row (3, 2), row (3, 3), row (3, 4), row (3, 5), row (3, 6), row (3, 7) },
        { mid, 1.0, (row (5, 1) + row (6, 1)) / 2, std::sqrt (row (5, 2) * row (6, 2)), (row (5, 3) + row (6, 3)) / 2,
          (row (5, 4) + row (6, 4)) / 2, (row (5, 5) + row (6, 5)) / 2, (row (5, 6) + row (6, 6)) / 2, (row (5, 7) + row (6, 7)) / 2 },
        // Short decays clamp to the first row, except the scale (log) and the level (linear).
        { below, 1.0, row (0, 1), std::exp (std::log (row (0, 2)) + fBelow * std::log (row (1, 2) / row (0, 2))), row (0, 3),
          row (0, 4) + fBelow * (row (1, 4) - row (0, 4)), row (0, 5), row (0, 6), row (0, 7) },
        // Long ones keep the last row's values, the level extrapolated.
        { 2.0 * row (6, 0), 1.0, row (6, 1), row (6, 2), row (6, 3),
          row (5, 4) + (1.0 + std::log (2.0) / std::log (row (6, 0) / row (5, 0))) * (row (6, 4) - row (5, 4)), row (6, 5), row (6, 6), row (6, 7) },
    };
    for (const auto& c : cases)
    {
        // The second case passes q = 2 and expects only the scale to double; every other column
        // stays at row 3's value.
        const auto e = chamberEnvelopeFor (rows, c.t60, c.q);
        EXPECT_NEAR (e.onsetMs, c.onset, 1e-9) << c.t60;
        EXPECT_NEAR (e.scaleMs, c.scale, 1e-9) << c.t60;
        EXPECT_NEAR (e.shape, c.shape, 1e-9) << c.t60;
        EXPECT_NEAR (e.levelDb, c.level, 1e-9) << c.t60;
        // secondLevel is a linear power, 10^(dB / 10); a table value of -10 dB gives 0.1.
        EXPECT_NEAR (e.secondLevel, std::pow (10.0, c.secondDb / 10.0), 1e-12) << c.t60;
        EXPECT_NEAR (e.secondDelayMs, c.secondDelay, 1e-9) << c.t60;
        EXPECT_NEAR (e.fadeInMs, c.fadeIn, 1e-9) << c.t60;
    }

    // The scale never falls below 1 ms, however small the factor.
    EXPECT_EQ (chamberEnvelopeFor (rows, 0.05, 1e-6).scaleMs, 1.0);
}

TEST (ChamberDiffuseTaps, SpreadOverTheEnvelopeAtTheTablesLevel)
{
    struct Case { double t60, size; };
    for (const auto& c : { Case { 0.3, 1.0 }, Case { 2.0, 1.0 }, Case { 2.0, 2.0 }, Case { 20.0, 0.5 }, Case { 90.0, 2.0 } })
    {
        // With q = 1 the envelope's scale is the table's own value, and spanMs below is built from
        // that envelope.
        const auto envelope = chamberEnvelopeFor (chamber::decayTable, c.t60, 1.0);
        auto set = std::make_unique<ChamberDiffuseTapSet>();
        // buildChamberDiffuseTaps fills the 8 group means; the checks below treat them in seconds
        // at the given size.
        double groupMean[8];
        buildChamberDiffuseTaps (*set, groupMean, envelope, c.size, c.t60, rate, maxDelay);

        // The span is six scales plus the second delay, at least 60 ms, but capped so that the
        // onset plus the span stays within 1500 / size ms; at size 2 that cap is 750 ms.
        const auto spanMs = std::min (std::max (6.0 * envelope.scaleMs + envelope.secondDelayMs, 60.0), 1500.0 / c.size - envelope.onsetMs - 1.0) + 1.0;
        double sameEnergy = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 256; ++k)
            {
                // Samples to ms at 48 kHz, divided by the size so that the comparison happens in
                // the envelope's size-1 time.
                const auto ms = set->delay[ch][k] / 48.0 / c.size;
                EXPECT_GE (ms, envelope.onsetMs - 0.05) << c.t60 << ", tap " << k;
                EXPECT_LE (ms, envelope.onsetMs + spanMs - 1.0 + 0.05) << c.t60 << ", tap " << k;
                EXPECT_LE (ms * c.size, 1500.0 + 0.05);
                if (k > 0)
                    EXPECT_GE (set->delay[ch][k], set->delay[ch][k - 1]);
                // Tap k may cross only if the next tap starts at or after the second onset.
                if (k < 255 && set->delay[ch][k + 1] / 48.0 / c.size < envelope.onsetMs + envelope.secondDelayMs - 0.05)
                    EXPECT_EQ (set->crossGain[ch][k], 0.0f) << c.t60 << ": nothing crosses before the second onset";
                // Squared same-channel gains are summed over both channels and halved, giving the
                // mean energy per channel, which must equal the envelope's level in dB.
                sameEnergy += std::pow (set->sameGain[ch][k], 2.0) * 0.5;
            }
        EXPECT_NEAR (10.0 * std::log10 (sameEnergy), envelope.levelDb, 1e-4) << c.t60; // decay included
        for (int j = 1; j < 8; ++j)
            EXPECT_GT (groupMean[j], groupMean[j - 1]) << c.t60 << ", group " << j;
        // The first group's mean, in size-1 ms, must lie within an eighth of the span of onset + 1
        // ms.
        EXPECT_NEAR (groupMean[0] * 1000.0 / c.size, envelope.onsetMs + 1.0, spanMs / 8.0) << c.t60;
    }
}
