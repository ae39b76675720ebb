#pragma once

namespace twdsp::coreRingRuns
{
/** The core's ring bank over a run of eight samples whose delays stand still: 32 rings, each read
    through its first-order allpass. */
constexpr int rings = 32;
constexpr int length = 8;

/** Where one run reads and writes and what carries over from the sample before it. */
struct Run
{
    const float* reads[rings];   // each ring's eight raw reads, oldest first
    float* writes[rings];        // where each ring takes the run's eight writes
    alignas (32) float eta[rings];
    alignas (32) float readBefore[rings]; // the raw read and the output of the sample before the run
    alignas (32) float outBefore[rings];
};

/** Row n + 1 holds the rings' outputs at sample n of the run, row 0 their outputs before it. */
using Outputs = float[length + 1][rings];
/** Row n holds what sample n writes into each ring. */
using Writes = float[length][rings];

/** For every ring: y(n) = raw(n - 1) + eta (raw(n) - y(n - 1)) with raw(-1) and y(-1) from
    readBefore and outBefore, which then take raw(7) and y(7); y(n) goes to outputs[n + 1]. Every
    form runs the same operations on each ring, so they agree bit for bit. */
void readScalar (Run& run, Outputs& outputs) noexcept;
void readSse2 (Run& run, Outputs& outputs) noexcept;
/** Only where the processor has AVX. */
void readAvx (Run& run, Outputs& outputs) noexcept;

/** Stores each ring's eight writes of the run at its writes pointer. */
void writeScalar (const Run& run, const Writes& writes) noexcept;
void writeSse2 (const Run& run, const Writes& writes) noexcept;
void writeAvx (const Run& run, const Writes& writes) noexcept;
} // namespace twdsp::coreRingRuns
