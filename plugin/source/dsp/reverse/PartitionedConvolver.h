#pragma once

#include "dsp/common/ZeroedBuffer.h"
#include "dsp/reverse/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace twdsp
{

/** A stereo impulse response in the form PartitionedConvolver runs it: the first taps as plain
    coefficients and the rest as the spectra of uniform partitions, stage by stage. Built by
    PartitionedConvolver::buildSet off the audio thread; valid only for the convolver that built it
    until that convolver is prepared again. */
struct ResponseSet
{
    struct StageSpectra
    {
        int partitions = 0;
        ZeroedBuffer<float> re, im; // [(channel * partitions + partition) * bins + bin]

        /** The stage's stretch of the response, [(channel * partitions + partition) * bins + i],
            kept where the spectra may be dropped between plays and built again from it. */
        std::vector<float> taps;

        /** The partitions, from the first on, whose spectra are in place; accessed atomically. */
        int readyPartitions = 0;
    };

    int length = 0;
    std::array<std::vector<float>, 2> headTaps;
    std::vector<StageSpectra> stages;
};

/** Zero-latency convolution of a mono signal with a stereo impulse response.

    The response is split into a short head of plain taps and stages of uniform partitions whose
    block size grows fourfold from stage to stage; each stage's output lags its input by two of its
    blocks, exactly the part of the response that the smaller stages and the head cover, so the
    parts join without a gap or an overlap. A stage spreads the work of one block over the next
    block, so no single call carries a whole block's transforms.

    Threads: process runs on the audio thread and never allocates, frees, locks or waits. A new
    response reaches it through publish (lock-free, from another thread): process picks it up at
    its next call and, 2 x the largest block later, crossfades the whole output linearly from the
    old convolution to the new one over one largest block. The replaced set comes back through a
    one-slot return path, freed by collectRetired on the publishing thread. prepare, reset and
    install are for the owner while process is not running. */
class PartitionedConvolver
{
public:
    static constexpr int smallestBlock = 32;
    static constexpr int largestBlock = 8192;
    static constexpr int headLength = 2 * smallestBlock;

    PartitionedConvolver();
    ~PartitionedConvolver();

    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;

    /** Allocates for responses of up to maxResponseLength samples; drops every response. */
    void prepare (int maxResponseLength);

    bool isPrepared() const noexcept { return ! headInput.empty(); }

    /** Any thread, allocates. Responses longer than the prepared length are cut; a mono
        response is used for both outputs. */
    std::unique_ptr<ResponseSet> buildSet (const juce::AudioBuffer<float>& response) const;

    /** Lock-free hand-over of a new response to process. A set published earlier and not yet
        picked up is freed here. One publishing thread at a time. */
    void publish (std::unique_ptr<ResponseSet> set);

    /** Frees the set that process has finished with, if any. The publishing thread. */
    void collectRetired();

    /** Owner only, process not running: makes the set current at once and clears the history. */
    void install (std::unique_ptr<ResponseSet> set);

    /** Owner only, process not running: clears the history; a published or crossfading response
        becomes the current one at once. */
    void reset();

    /** Owner only, process not running: gives the spectra of the current response's largest
        partitions back to the system, keeping the response itself, about half the memory. The
        response plays on at once and sounds the same: rebuildDroppedSpectra transforms them again,
        and process, which needs none of them before a largest block has passed, transforms any
        it reaches still missing for itself. */
    void dropRebuildableSpectra();

    /** The publishing thread, while process runs or not: transforms what dropRebuildableSpectra
        dropped, handing each partition to process as it is done. True when there was any. */
    bool rebuildDroppedSpectra();

    /** Any thread: the current response waits for rebuildDroppedSpectra. */
    bool hasDroppedSpectra() const noexcept { return dropped.load (std::memory_order_acquire) != nullptr; }

    /** Audio thread: outLeft and outRight receive the convolution of n samples of monoIn (they
        may not alias monoIn). */
    void process (const float* monoIn, float* outLeft, float* outRight, int n) noexcept;

    /** Audio thread: the last process call met silence with nothing left of earlier input, wrote
        exact zeros and moved only its counters. */
    bool didRest() const noexcept { return restedLastCall; }

    /** Samples from the call that picks up a published set to the start of its crossfade. */
    static constexpr int swapDelay = 2 * largestBlock;
    static constexpr int crossfadeLength = largestBlock;

    /** Any thread: how many crossfades to a published response have finished since prepare. */
    uint32_t getCompletedSwaps() const noexcept { return completedSwaps.load (std::memory_order_acquire); }

    /** Audio thread (or owner): a published response is waiting or crossfading in. */
    bool isSwapInProgress() const noexcept
    {
        return swapping || incoming.load (std::memory_order_acquire) != nullptr;
    }

private:
    struct Stage;

    void beginPublishedSwap() noexcept;
    void finishSwapIfDue() noexcept;
    void runHead (const float* in, float* outLeft, float* outRight, int n) noexcept;
    float crossfadeWeight (int64_t samplePosition) const noexcept;
    void clearHistory() noexcept;
    void dropAllSets();
    void free (ResponseSet* set) noexcept;

    std::vector<std::unique_ptr<Stage>> stages;
    int maxLength = 0;

    std::vector<float> headInput; // the last headLength - 1 samples, then the current piece
    std::array<std::vector<float>, 2> headScratch;

    ResponseSet* current = nullptr;
    ResponseSet* previous = nullptr; // the outgoing response while swapping
    bool swapping = false;
    int64_t fadeStart = 0;
    int64_t position = 0;
    int headQuietSamples = headLength - 1; // input samples in a row that were zero, up to the head's history
    bool restedLastCall = false;

    std::atomic<ResponseSet*> dropped { nullptr }; // written by the publishing thread: the set whose spectra await rebuilding

    std::atomic<ResponseSet*> incoming { nullptr };
    std::atomic<ResponseSet*> retired { nullptr };
    std::atomic<uint32_t> completedSwaps { 0 };

};

} // namespace twdsp
