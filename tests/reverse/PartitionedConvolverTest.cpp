/*
 * Checks PartitionedConvolver against a direct convolution in double precision, and some runs
 * against one another bit for bit. Responses are decaying noise and input is mostly sparse; run
 * feeds the input through process in chunks of cycling sizes and calls a hook before each chunk,
 * where tests publish responses, collect retired ones, rebuild spectra or watch state. errorDb
 * gives the worst difference relative to the reference's peak. The tests cover response lengths
 * around the stage joins, cutting to the prepared length, crossfades to published responses,
 * several waiting responses, reset, resting through silence, dropped spectra and heap use while
 * processing.
 */
#include "support/AudioThreadProbe.h"
#include "dsp/reverse/PartitionedConvolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using twdsp::PartitionedConvolver;

namespace
{
    using Signal = std::vector<double>;

    // Gaussian noise under an envelope that falls by e^-3, about 26 dB, over the length; each
    // channel draws its own noise, and a seed always gives the same response.
    juce::AudioBuffer<float> decayingNoise (int length, int channels, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::normal_distribution<float> d;
        juce::AudioBuffer<float> b (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, d (rng) * std::exp (-3.0f * (float) i / (float) length));
        return b;
    }

    // Sparse input keeps the reference cheap while still reaching every partition at every
    // phase of every block; a dense stretch at the start adds full-band material.
    std::vector<float> testInput (int length, unsigned seed)
    {
        // The first 300 samples are all nonzero, then one nonzero sample every 1 to 97 samples.
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> amp (-1.0f, 1.0f);
        std::uniform_int_distribution<int> gap (1, 97);
        std::vector<float> x ((size_t) length, 0.0f);
        for (int i = 0; i < std::min (length, 300); ++i)
            x[(size_t) i] = amp (rng);
        for (int i = 300; i < length; i += gap (rng))
            x[(size_t) i] = amp (rng);
        return x;
    }

    Signal directConvolution (const std::vector<float>& x, const juce::AudioBuffer<float>& h, int channel)
    {
        // A channel beyond the response's uses its last channel: channel 1 of a one-channel
        // response reads channel 0, as for a mono response feeding both sides.
        const int hc = std::min (channel, h.getNumChannels() - 1);
        const float* taps = h.getReadPointer (hc);
        Signal y (x.size(), 0.0);
        for (size_t t = 0; t < x.size(); ++t)
        {
            // Zero input samples add nothing, which keeps the reference cheap on sparse input.
            if (x[t] == 0.0f)
                continue;
            // Output is cut to the input's length, so products that fall past its end are dropped.
            const size_t stop = std::min (x.size(), t + (size_t) h.getNumSamples());
            for (size_t n = t; n < stop; ++n)
                y[n] += (double) x[t] * (double) taps[n - t];
        }
        return y;
    }

    struct Output
    {
        std::vector<float> left, right;
    };

    // Runs x through the convolver in chunks that cycle through the given sizes; before the
    // chunk that starts at sample `at`, `beforeChunk (at)` may act on the convolver.
    template <typename Hook>
    Output run (PartitionedConvolver& conv, const std::vector<float>& x, const std::vector<int>& chunks, Hook&& beforeChunk)
    {
        // Both outputs are sized to the input so each chunk writes at its own offset.
        Output out { std::vector<float> (x.size()), std::vector<float> (x.size()) };
        size_t at = 0, k = 0;
        while (at < x.size())
        {
            beforeChunk ((int64_t) at);
            // Sizes cycle, e.g. {100, 3, 512} gives 100, 3, 512, 100, ...; the last chunk shrinks
            // to what is left.
            const auto n = std::min ((size_t) chunks[k++ % chunks.size()], x.size() - at);
            conv.process (x.data() + at, out.left.data() + at, out.right.data() + at, (int) n);
            at += n;
        }
        return out;
    }

    Output run (PartitionedConvolver& conv, const std::vector<float>& x, const std::vector<int>& chunks)
    {
        return run (conv, x, chunks, [] (int64_t) {});
    }

    // Largest difference relative to the reference's peak, in dB.
    double errorDb (const std::vector<float>& got, const Signal& expected, size_t from = 0, size_t to = SIZE_MAX)
    {
        to = std::min (to, expected.size());
        double peak = 0.0, worst = 0.0;
        for (size_t i = from; i < to; ++i)
        {
            peak = std::max (peak, std::abs (expected[i]));
            worst = std::max (worst, std::abs ((double) got[i] - expected[i]));
        }
        // The 1e-30 floors keep the logarithm finite: an exact match against a peak of 1 gives
        // -600 dB.
        return 20.0 * std::log10 (std::max (worst, 1e-30) / std::max (peak, 1e-30));
    }

    Signal crossfaded (const Signal& from, const Signal& to, int64_t fadeStart)
    {
        Signal y (from.size());
        for (size_t i = 0; i < y.size(); ++i)
        {
            // k counts from the fade's start, its first sample being k = 1; the weight is k /
            // crossfadeLength rounded through float, 0 before fadeStart and 1 from k =
            // crossfadeLength on.
            const auto k = (int64_t) i - fadeStart + 1;
            const double w = k <= 0 ? 0.0 : k >= PartitionedConvolver::crossfadeLength ? 1.0 : (double) (float) ((float) k / (float) PartitionedConvolver::crossfadeLength);
            y[i] = from[i] + w * (to[i] - from[i]);
        }
        return y;
    }
} // namespace

// One parameter set: response length, response channels and the chunk sizes to cycle through.
struct ConvolutionCase
{
    int responseLength;
    int responseChannels;
    std::vector<int> chunks;
};

std::ostream& operator<< (std::ostream& os, const ConvolutionCase& c)
{
    return os << c.responseLength << " samples, " << c.responseChannels << " channel(s)";
}

class ConvolverMatchesDirectConvolution : public ::testing::TestWithParam<ConvolutionCase>
{
};

// Lengths sit on both sides of the joins between the head and each stage.
INSTANTIATE_TEST_SUITE_P (Lengths, ConvolverMatchesDirectConvolution,
    ::testing::Values (ConvolutionCase { 1, 1, { 64 } },
                       ConvolutionCase { 63, 2, { 1 } },
                       ConvolutionCase { 64, 2, { 7 } },
                       ConvolutionCase { 65, 2, { 32 } },
                       ConvolutionCase { 300, 2, { 33, 512 } },
                       ConvolutionCase { 1030, 1, { 512 } },
                       ConvolutionCase { 4200, 2, { 100, 3, 512 } },
                       ConvolutionCase { 16500, 2, { 480 } },
                       ConvolutionCase { 40000, 2, { 512, 1, 2048 } }));

TEST_P (ConvolverMatchesDirectConvolution, WithinMinus100dB)
{
    const auto& c = GetParam();
    PartitionedConvolver conv;
    // Ten spare samples so the response is installed uncut.
    conv.prepare (c.responseLength + 10);

    const auto h = decayingNoise (c.responseLength, c.responseChannels, 7u);
    conv.install (conv.buildSet (h));

    // The input runs three largest blocks past the response's length, so its output covers the
    // response's full reach after the input's last samples past that length begin.
    const auto x = testInput (c.responseLength + 3 * PartitionedConvolver::largestBlock, 11u);
    const auto out = run (conv, x, c.chunks);

    EXPECT_LT (errorDb (out.left, directConvolution (x, h, 0)), -100.0);
    EXPECT_LT (errorDb (out.right, directConvolution (x, h, 1)), -100.0);
}

TEST (PartitionedConvolver, CutsResponsesLongerThanPrepared)
{
    PartitionedConvolver conv;
    // Prepared for 5000 samples but given 9000: the expected output uses only the first 5000,
    // which setSize keeps.
    conv.prepare (5000);
    const auto h = decayingNoise (9000, 2, 3u);
    auto cut = h;
    cut.setSize (2, 5000, true);

    conv.install (conv.buildSet (h));
    const auto x = testInput (20000, 5u);
    const auto out = run (conv, x, { 256 });
    EXPECT_LT (errorDb (out.left, directConvolution (x, cut, 0)), -100.0);
}

TEST (PartitionedConvolver, PublishedResponseCrossfadesInOverOneLargestBlock)
{
    PartitionedConvolver conv;
    conv.prepare (30000);
    const auto a = decayingNoise (20000, 2, 1u);
    const auto b = decayingNoise (9000, 2, 2u);
    conv.install (conv.buildSet (a));

    const auto x = testInput (70000, 9u);
    // 59 chunks of 512 in, so the hook sees this sample as a chunk start.
    const int64_t publishAt = 30208; // a chunk start: 59 x 512
    const int64_t fadeStart = publishAt + PartitionedConvolver::swapDelay;
    const int64_t fadeEnd = fadeStart + PartitionedConvolver::crossfadeLength;

    const auto out = run (conv, x, { 512 }, [&] (int64_t at)
    {
        if (at == publishAt)
            conv.publish (conv.buildSet (b));

        // A swap counts as completed only once its crossfade is over: chunks starting before
        // fadeEnd see none.
        const auto expectedSwaps = at >= fadeEnd ? 1u : 0u;
        EXPECT_EQ (conv.getCompletedSwaps(), expectedSwaps) << "at " << at;
    });

    for (int ch = 0; ch < 2; ++ch)
    {
        // a's output fading into b's from fadeStart.
        const auto expected = crossfaded (directConvolution (x, a, ch), directConvolution (x, b, ch), fadeStart);
        EXPECT_LT (errorDb (ch == 0 ? out.left : out.right, expected), -100.0) << "channel " << ch;
    }
}

TEST (PartitionedConvolver, ResponsePublishedDuringACrossfadeWaitsForItAndForTheReturnedSet)
{
    PartitionedConvolver conv;
    conv.prepare (12000);
    const auto a = decayingNoise (12000, 2, 1u);
    const auto b = decayingNoise (7000, 2, 2u);
    const auto c = decayingNoise (10000, 1, 3u);
    conv.install (conv.buildSet (a));

    const auto x = testInput (120000, 4u);
    const int64_t firstAt = 10240;
    const int64_t firstFade = firstAt + PartitionedConvolver::swapDelay;
    // The second publish lands inside the first fade; it is expected to fade in only swapDelay
    // after collectAt, once the first fade is over and its retired set has been collected.
    const int64_t secondPublished = firstFade + 1024;            // mid-crossfade
    const int64_t collectAt = firstFade + PartitionedConvolver::crossfadeLength + 4096;
    const int64_t secondFade = collectAt + PartitionedConvolver::swapDelay;

    const auto out = run (conv, x, { 256 }, [&] (int64_t at)
    {
        if (at == firstAt)
            conv.publish (conv.buildSet (b));
        if (at == secondPublished)
            conv.publish (conv.buildSet (c));
        if (at == collectAt)
            conv.collectRetired();
    });

    EXPECT_EQ (conv.getCompletedSwaps(), 2u);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto ab = crossfaded (directConvolution (x, a, ch), directConvolution (x, b, ch), firstFade);
        // The two fades nest: a into b, then that into c; c has one channel, so the right side
        // also uses it.
        const auto expected = crossfaded (ab, directConvolution (x, c, ch), secondFade);
        EXPECT_LT (errorDb (ch == 0 ? out.left : out.right, expected), -100.0) << "channel " << ch;
    }
}

TEST (PartitionedConvolver, OnlyTheLatestOfSeveralWaitingResponsesIsPlayed)
{
    PartitionedConvolver conv;
    conv.prepare (8000);
    const auto a = decayingNoise (8000, 2, 1u);
    const auto b = decayingNoise (8000, 2, 2u);
    const auto c = decayingNoise (5000, 2, 3u);
    conv.install (conv.buildSet (a));
    // Both are published before any processing; only the latest, c, is expected to play, with one
    // swap whose fade starts swapDelay into the run.
    conv.publish (conv.buildSet (b));
    conv.publish (conv.buildSet (c));

    const auto x = testInput (50000, 6u);
    const auto out = run (conv, x, { 512 });
    EXPECT_EQ (conv.getCompletedSwaps(), 1u);

    const auto expected = crossfaded (directConvolution (x, a, 0), directConvolution (x, c, 0), PartitionedConvolver::swapDelay);
    EXPECT_LT (errorDb (out.left, expected), -100.0);
}

TEST (PartitionedConvolver, ResetMakesTheNewestResponseCurrentAndForgetsTheInput)
{
    // Reset once with the swap still pending and once 100 samples past swapDelay into the constant
    // input, with the fade under way.
    for (const bool midCrossfade : { false, true })
    {
        PartitionedConvolver conv;
        conv.prepare (6000);
        const auto a = decayingNoise (6000, 2, 1u);
        const auto b = decayingNoise (3000, 2, 2u);
        conv.install (conv.buildSet (a));
        const auto x = testInput (30000, 8u);

        conv.publish (conv.buildSet (b));
        if (midCrossfade)
            run (conv, std::vector<float> (PartitionedConvolver::swapDelay + 100, 0.5f), { 100 });

        // Reset finishes the pending swap at once, and the output then matches b alone, with
        // nothing of the earlier input left.
        conv.reset();
        EXPECT_EQ (conv.getCompletedSwaps(), 1u);
        EXPECT_FALSE (conv.isSwapInProgress());

        const auto out = run (conv, x, { 512 });
        EXPECT_LT (errorDb (out.right, directConvolution (x, b, 1)), -100.0) << "mid-crossfade " << midCrossfade;
    }
}

// Silence lets the convolver's stages rest one by one, and once all do, the whole convolver: it
// writes zeros and only moves its counters on. The history slots a stage passes meanwhile must
// hold what a silent window leaves there, also where the history reaches further back than the
// response, so gaps that end just after a stage's rest set in or within the response's reach of
// it still convolve exactly.
TEST (PartitionedConvolver, ConvolvesExactlyAfterRestingThroughSilence)
{
    PartitionedConvolver conv;
    // Prepared far longer than the 3000-sample response; the rest rules follow the response.
    conv.prepare (40000);
    const auto h = decayingNoise (3000, 2, 5u);
    conv.install (conv.buildSet (h));

    // Gaps around and beyond the response's 3000 samples, for which rest is expected exactly when
    // the gap is longer than three largest blocks.
    for (const int gap : { 3000, 3600, 4100, 4700, 5200, 9000, 30000 })
    {
        // Each gap starts from reset, with the same first 6000 samples.
        conv.reset();
        auto x = testInput (6000, 9u);
        x.resize (x.size() + (size_t) gap, 0.0f);
        const auto after = testInput (6000, 10u);
        x.insert (x.end(), after.begin(), after.end());

        bool rested = false;
        // Chunks alternate 512 and 160; rested latches if didRest is true at any chunk start.
        const auto out = run (conv, x, { 512, 160 }, [&] (int64_t) { rested = rested || conv.didRest(); });

        EXPECT_EQ (rested, gap > 3 * PartitionedConvolver::largestBlock) << gap;
        EXPECT_LT (errorDb (out.left, directConvolution (x, h, 0)), -100.0) << gap;
        EXPECT_LT (errorDb (out.right, directConvolution (x, h, 1)), -100.0) << gap;
    }
}

// A response left between plays gives back the spectra of its largest partitions and plays on
// at once when it is wanted again: bit for bit as one that was never left, whether its spectra
// are built again before the start, while it plays, or not at all (process then transforms the
// partitions it reaches itself). The rebuild also survives a new response published while the
// old one still plays.
TEST (PartitionedConvolver, ALeftResponsePlaysAgainAtOnceAndBitForBitWhateverItsRebuild)
{
    constexpr int length = 90000;
    const auto h = decayingNoise (length, 2, 4u);
    const auto x = testInput (length + 2 * PartitionedConvolver::largestBlock, 12u);

    // Reference run of a convolver whose spectra are never dropped; the others must match it bit
    // for bit.
    PartitionedConvolver never;
    never.prepare (length);
    never.install (never.buildSet (h));
    const auto expected = run (never, x, { 512 });

    constexpr int64_t noRebuild = -1;
    // Rebuild before the first chunk, at 18 and at 60 chunks of 512, or never.
    for (const int64_t rebuildAt : { (int64_t) 0, (int64_t) 9216, (int64_t) 30720, noRebuild })
    {
        PartitionedConvolver left;
        left.prepare (length);
        left.install (left.buildSet (h));
        // Plays other input first so the left convolver has been used before its reset.
        run (left, testInput (20000, 13u), { 512 });

        left.reset();
        left.dropRebuildableSpectra();
        EXPECT_TRUE (left.hasDroppedSpectra());

        const auto out = run (left, x, { 512 }, [&] (int64_t at)
        {
            if (at == rebuildAt)
                EXPECT_TRUE (left.rebuildDroppedSpectra());
        });

        // A rebuild leaves nothing dropped; without one, process transforms the reached partitions
        // itself and the spectra stay marked as dropped.
        EXPECT_EQ (left.hasDroppedSpectra(), rebuildAt == noRebuild);
        EXPECT_EQ (std::memcmp (out.left.data(), expected.left.data(), x.size() * sizeof (float)), 0) << "rebuilt at " << rebuildAt;
        EXPECT_EQ (std::memcmp (out.right.data(), expected.right.data(), x.size() * sizeof (float)), 0) << "rebuilt at " << rebuildAt;
    }

    // Replaced before its spectra were rebuilt: once the convolver hands the old response back
    // and it is freed, nothing is left to rebuild.
    PartitionedConvolver replaced;
    replaced.prepare (length);
    replaced.install (replaced.buildSet (h));
    replaced.reset();
    replaced.dropRebuildableSpectra();
    // A new response is published while the one with dropped spectra is still current.
    replaced.publish (replaced.buildSet (decayingNoise (length, 2, 5u)));
    // collectRetired runs before every chunk, so the old response is freed as soon as it is handed
    // back.
    run (replaced, x, { 512 }, [&] (int64_t) { replaced.collectRetired(); });
    EXPECT_EQ (replaced.getCompletedSwaps(), 1u);
    // With the old response freed, nothing is marked as dropped and a rebuild has nothing to do.
    EXPECT_FALSE (replaced.hasDroppedSpectra());
    EXPECT_FALSE (replaced.rebuildDroppedSpectra());
}

TEST (PartitionedConvolver, ProcessingNeverTouchesTheHeap)
{
    if (! vtest::AudioThreadProbe::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitiser builds";

    PartitionedConvolver conv;
    conv.prepare (48000 * 5);
    conv.install (conv.buildSet (decayingNoise (48000 * 5, 2, 1u)));
    // Built before the loop so that building stays outside the counted calls.
    auto next = conv.buildSet (decayingNoise (48000 * 3, 2, 2u));

    const auto x = testInput (48000 * 2, 3u);
    std::vector<float> left (x.size()), right (x.size());
    int allocations = 0, frees = 0;

    // 96000 samples in 200 chunks of 480; only process is counted, and the publish at 4800, the
    // tenth chunk's start, sits outside each counter's scope.
    for (size_t at = 0; at < x.size(); at += 480)
    {
        if (at == 4800)
            conv.publish (std::move (next));

        const vtest::AudioThreadProbe counter;
        conv.process (x.data() + at, left.data() + at, right.data() + at, 480);
        allocations += counter.allocations();
        frees += counter.frees();
    }

    // The swap completes within the run while process neither allocates nor frees.
    EXPECT_EQ (conv.getCompletedSwaps(), 1u);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
}
