#pragma once

#include "processor/ParameterLayout.h"
#include "support/SilentProcessor.h"

/** The parameter layout in a bare processor, with an active-pairs mask the test controls. */
class ParameterHost : public SilentProcessor
{
public:
    explicit ParameterHost (bool withMask = true)
        : tree (*this, nullptr, "VellarisParameters",
                vellaris::params::createParameterLayout (withMask ? &mask : nullptr))
    {
    }

    vellaris::params::ActivePairMask mask { 0x1FF };
    juce::AudioProcessorValueTreeState tree;
};
