#include "ProductDataFolder.h"

#include <cstdlib>

namespace tw
{
namespace
{
    juce::File perUserFolder (juce::File::SpecialLocationType type)
    {
        // JUCE takes an empty HOME as the root folder and a relative one as relative to the
        // current folder; neither is a place for per-user data.
        if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] != '/')
            return {};

        if (juce::File::getSpecialLocation (juce::File::userHomeDirectory) == juce::File())
            return {};

        return juce::File::getSpecialLocation (type);
    }
}

juce::File productDataFolder()
{
    const auto base = perUserFolder (juce::File::userApplicationDataDirectory);
    return base == juce::File() ? juce::File() : base.getChildFile ("Tarnwick").getChildFile ("VELLARIS");
}

juce::File userDocumentsFolder()
{
    return perUserFolder (juce::File::userDocumentsDirectory);
}
}
