/*
 * Prepares and finishes the all-or-nothing output file. The constructor resolves the path, checks
 * it, claims the target and opens its stream. complete() flushes the stream and moves the finished
 * file into place.
 */
#include "WholeOutputFile.h"

#include <stdexcept>

namespace vellaris::measure
{
WholeOutputFile::WholeOutputFile (const std::string& path, const juce::String& flag)
    : file (tools::followLinks (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()))))
{
    if (const auto problem = tools::checkOutputPath (file, flag); problem.isNotEmpty())
        throw std::invalid_argument (problem.toStdString());

    target = std::make_unique<tools::OutputTarget> (file, "vellaris-measure");
    if (const auto error = target->claim(); error.isNotEmpty())
        throw std::runtime_error (error.toStdString());
    out = target->createStream();
}

void WholeOutputFile::complete()
{
    out->flush();
    // The stream error is checked first, so a short write is never moved over the old file.
    if (const auto error = out->getError(); error.isNotEmpty())
        throw std::runtime_error (("cannot write \"" + file.getFullPathName() + "\": " + error).toStdString());
    if (const auto error = tools::completeTogether ({ target.get() }); error.isNotEmpty())
        throw std::runtime_error (error.toStdString());
}
} // namespace vellaris::measure
