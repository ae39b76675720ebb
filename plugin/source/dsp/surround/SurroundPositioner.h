#pragma once

#include "dsp/stages/MatrixGlide.h"
#include "dsp/surround/SpeakerPairMap.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace twdsp
{
/** Moves the wet and the dry signal of the positioned speakers toward the reverb and source
    positions: glides each position and builds its matrix on the glide's grid, gathers the engines'
    wet and dry parts from the scratch buffers, and holds every positioned channel within
    +-1 with a limiter that recovers over 50 ms. */
class SurroundPositioner
{
public:
    /** Channel of the scratch buffers that takes what a single speaker's engine sends right. */
    static constexpr int discardChannel = maxPairEngines;

    struct Position
    {
        float targetX = 0.0f, targetY = 0.0f;
        MatrixGlide glide;
    };

    Position wet, source;

    /** Sizes the scratch buffers (only for multichannel layouts) and sets the limiter's recovery. */
    void prepare (double sampleRate, int maxBlockSize, bool multiChannel);

    /** Centre positions, identity matrices, limiter gains 1. */
    void reset() noexcept;

    /** Glides the wet position over a chunk of n samples (at most MatrixGlide::stepLength); when
        the chunk moves any channel, clears the wet scratch and returns true. */
    bool beginWetBlock (int n, const SpeakerPairMap& map) noexcept;

    /** The same for the source position, with the matrix of linked mirror speakers. */
    bool beginSourceBlock (int n, const SpeakerPairMap& map) noexcept;

    double* wetScratch (int positionedIndex) noexcept;
    double* dryScratch (int positionedIndex) noexcept;

    /** Adds the positioned wet and dry parts to the speakers' own outputs and limits them. */
    void mix (juce::AudioBuffer<float>& buffer, int channels, int n, const SpeakerPairMap& map, bool wetActive,
              bool sourceActive) noexcept;

    double limiterGain (int positionedIndex) const noexcept { return gains[(size_t) positionedIndex]; }

private:
    bool beginBlock (Position& position, int n, const SpeakerPairMap& map, bool linked,
                     juce::AudioBuffer<double>& scratch) noexcept;

    juce::AudioBuffer<double> wetBuffer, dryBuffer;
    std::array<double, maxPairEngines> gains {};
    double recovery = 0.0;
    double sampleRate = 48000.0;
};
} // namespace twdsp
