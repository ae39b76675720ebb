#pragma once

#include "common/InputFile.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace vellaris::render
{
struct StandardInput
{
    std::shared_ptr<tools::InputFile> file;
    juce::String error;  ///< why there is no file, worded for the user
};

/** Standard input as a file the readers can seek in: itself when it is a regular file, else a copy
    in a temporary file that is unlinked as soon as it is made, so that nothing is left behind
    however the tool ends. What starts as no audio file is refused before it is copied on. */
StandardInput openStandardInput();
} // namespace vellaris::render
