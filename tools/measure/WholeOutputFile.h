#pragma once

#include "common/OutputFile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace vellaris::measure
{
// A file written whole or not at all, the way every tool writes (tools::OutputTarget): beside its
// path until complete() moves it into place; a run that fails or is stopped leaves the old file.
// It is claimed when made, so that a path it cannot write is refused before the work that fills it.
class WholeOutputFile
{
public:
    // Throws std::invalid_argument for a path no file may be written to (a folder), and
    // std::runtime_error naming the reason when it cannot be written (a folder that does not exist).
    explicit WholeOutputFile (const std::string& path, const juce::String& flag = "--output");

    juce::OutputStream& stream() { return *out; }

    // Throws std::runtime_error naming the reason when the file cannot be finished or moved into place.
    void complete();

private:
    juce::File file;
    std::unique_ptr<tools::OutputTarget> target;
    std::unique_ptr<tools::DescriptorOutputStream> out;
};
} // namespace vellaris::measure
