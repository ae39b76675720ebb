#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace vellaris::params
{
/** The processor's active-pairs mask: bit i set while speaker pair i is in the output layout. */
using ActivePairMask = std::atomic<std::uint32_t>;

/** A float parameter that reads back the normalised value it was last set to, as a host sent it,
    while its value in its own units snaps to the step as JUCE's does. A host that sets 0.7 reads
    0.7 back, also after the state was saved and restored, not the step's 0.69998. */
class ExactFloatParam : public juce::AudioParameterFloat, private juce::AudioProcessorParameter::Listener
{
public:
    ExactFloatParam (const juce::ParameterID& id, const juce::String& name, juce::NormalisableRange<float> range,
                     float defaultValue, const juce::AudioParameterFloatAttributes& attributes = {});
    ~ExactFloatParam() override;

    /** The last normalised value set, when it still lies on the current value's step; else the
        step's own normalised value. */
    float getValue() const override;

private:
    void parameterValueChanged (int, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    std::atomic<float> lastSet;
};

/** A parameter of speaker pair 1..8, offered for automation only while its pair is present. */
template <typename Base>
class PairParam : public Base
{
public:
    template <typename... BaseArgs>
    PairParam (const ActivePairMask* mask, int pair, BaseArgs&&... args)
        : Base (std::forward<BaseArgs> (args)...), activePairMask (mask), pairIndex (pair)
    {
    }

    ~PairParam() override = default;

    bool isAutomatable() const override
    {
        const auto bit = std::uint32_t { 1 } << (static_cast<unsigned> (pairIndex) % 32u);
        return Base::isAutomatable() && (activePairMask->load (std::memory_order_relaxed) & bit) != 0;
    }

private:
    const ActivePairMask* activePairMask;
    int pairIndex;
};

/** A Y position: it only acts, so is only automatable, while a side or rear pair is present. */
class WideOnlyFloatParam : public ExactFloatParam
{
public:
    WideOnlyFloatParam (const ActivePairMask* mask, const juce::ParameterID& id, const juce::String& name,
                        juce::NormalisableRange<float> range, float defaultValue,
                        const juce::AudioParameterFloatAttributes& attributes);
    ~WideOnlyFloatParam() override;

    bool isAutomatable() const override;

private:
    const ActivePairMask* activePairMask;
};

//==============================================================================
/** The parameter class of every float parameter outside the pairs' own copies. */
std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (
    const juce::ParameterID& id, const juce::String& name, juce::NormalisableRange<float> range, float defaultValue,
    const juce::AudioParameterFloatAttributes& attributes = {});

std::unique_ptr<juce::AudioParameterFloat> makePairFloatParameter (
    const ActivePairMask* mask, int pair, const juce::ParameterID& id, const juce::String& name,
    juce::NormalisableRange<float> range, float defaultValue,
    const juce::AudioParameterFloatAttributes& attributes = {});

std::unique_ptr<juce::AudioParameterBool> makePairBoolParameter (
    const ActivePairMask* mask, int pair, const juce::ParameterID& id, const juce::String& name,
    bool defaultValue, const juce::AudioParameterBoolAttributes& attributes = {});

std::unique_ptr<juce::AudioParameterChoice> makePairChoiceParameter (
    const ActivePairMask* mask, int pair, const juce::ParameterID& id, const juce::String& name,
    const juce::StringArray& choices, int defaultIndex,
    const juce::AudioParameterChoiceAttributes& attributes = {});

std::unique_ptr<juce::AudioParameterFloat> makeWideOnlyFloatParameter (
    const ActivePairMask* mask, const juce::ParameterID& id, const juce::String& name,
    juce::NormalisableRange<float> range, float defaultValue,
    const juce::AudioParameterFloatAttributes& attributes);

//==============================================================================
/** Input and output gain: 0.909 (unity) sits at the middle of the control, the top is +12 dB. */
juce::NormalisableRange<float> gainRange();

constexpr float gainUnity = 0.909f;
constexpr float gainMaximum = 1.0909091f;

/** The skew that puts `centre` at the middle of a range. */
float skewForCentre (float start, float end, float centre);

/** Position texts: "C", or the side's word and the percentage (LEFT 25, FRONT 100). */
juce::String positionToText (float value, const char* negativeWord, const char* positiveWord);

/** Reads a typed position: the digits give the percentage; a leading `negativeLetter` or '-' its sign. */
float textToPosition (const juce::String& text, juce::juce_wchar negativeLetter);

juce::String shimmerPositionToText (bool before);
bool textToShimmerPosition (const juce::String& text);

juce::AudioParameterFloatAttributes xPositionAttributes();
juce::AudioParameterFloatAttributes yPositionAttributes();
juce::AudioParameterBoolAttributes shimmerPositionAttributes();
} // namespace vellaris::params
