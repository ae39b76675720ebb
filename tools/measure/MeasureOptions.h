#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace vellaris::measure
{
// A bad command line: exit code 2, where a file that cannot be read or written gives 1.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

enum class Task
{
    report,
    rt60Only,
    nonzeroAfter,
    coreTable,
    coreReference,
    coreImpulse,
    predict,
    makeImpulse,
    listReference,
    help,
    version
};

// The command line, each value read whole and within its range.
struct MeasureOptions
{
    Task task = Task::report;
    bool json = false;
    std::string file;   // the audio file measured
    std::string output; // --output

    std::optional<int> rate;
    int jobs = 4;
    double damping = 0.64;
    double modRate = 1.0;
    double maxSeconds = 150.0;

    double expanse = 2.4;
    double size = 2.0;
    double diffusion = 1.0;
    double modDepth = 0.5;

    std::optional<double> bandHz; // --band HZ
    bool midBand = false;         // --band mid
    double nonzeroAfterSeconds = 0.0;

    double at = 0.1;
    double seconds = 1.0;
    double level = 0.0;
};

// The highest rate the core renders at (behind the resampler above 48 kHz).
inline constexpr int highestCoreRate = 384000;

// Throws UsageError, worded for the user, at the first problem.
MeasureOptions parseMeasureOptions (const juce::StringArray& arguments);
} // namespace vellaris::measure
