#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
/** The per-user folder of the product's own data: the user's application-data folder, then
    "Tarnwick", then "VELLARIS". Empty when the user's home folder is unknown, so that nothing is
    ever written relative to the host's current folder. */
juce::File productDataFolder();

/** The user's documents folder; empty, like productDataFolder, when the home folder is unknown. */
juce::File userDocumentsFolder();
}
