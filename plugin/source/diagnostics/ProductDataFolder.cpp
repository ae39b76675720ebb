#include "ProductDataFolder.h"

#include <cstdlib>

namespace tw
{
juce::File productDataFolder()
{
    // JUCE takes an empty HOME as the root folder and a relative one as relative to the
    // current folder; neither is a place for per-user data.
    if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] != '/')
        return {};

    if (juce::File::getSpecialLocation (juce::File::userHomeDirectory) == juce::File())
        return {};

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tarnwick")
        .getChildFile ("VELLARIS");
}
}
