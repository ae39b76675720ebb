// vellaris-render: runs audio through the plug-in's processor offline and writes a WAV file.
#include "DescriptorOutputStream.h"
#include "LayoutChoice.h"
#include "OutputFile.h"
#include "ParameterList.h"
#include "ParameterSettings.h"
#include "PresetAndState.h"
#include "Progress.h"
#include "Renderer.h"
#include "StandardStreams.h"
#include "WavWriter.h"

#include "common/OptionReader.h"
#include "common/StandardDescriptors.h"
#include "diagnostics/Diagnostics.h"

#include <cmath>
#include <csignal>
#include <iostream>
#include <unistd.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr const char* program = "vellaris-render";

enum ExitCode
{
    done = vellaris::tools::exitDone,
    fileError = vellaris::tools::exitFileError,
    usageError = vellaris::tools::exitUsageError,
    nonFiniteOutput = 3
};

int fail (ExitCode code, const juce::String& message)
{
    return vellaris::tools::reportFailure (program, message, code);
}

/** Writes text that is the tool's answer to standard output; one that cannot take it (closed, full)
    is a failure, as with the system's own tools. */
int printToStandardOutput (const juce::String& text, const vellaris::tools::StandardStreamsAtStart& streams)
{
    if (streams.outputClosed)
        return fail (fileError, "cannot write standard output: it is closed");

    vellaris::render::DescriptorOutputStream out (STDOUT_FILENO);
    out.writeText (text, false, false, nullptr);
    out.flush();

    if (const auto error = out.getError(); error.isNotEmpty())
        return fail (fileError, "cannot write standard output: " + error);
    return done;
}

/** dBFS with its sign, as sox prints a peak: "+2.92". */
juce::String signedDecibels (double gain)
{
    const auto db = 20.0 * std::log10 (std::max (gain, 1.0e-10));
    return (db >= 0.0 ? "+" : "") + juce::String (db, 2);
}

/** Why the render's outputs would overwrite its input or each other, or empty. */
juce::String checkOutputsAgainstInput (const vellaris::render::RenderOptions& options, const juce::File& output,
                                       const juce::File& stateToSave)
{
    using namespace vellaris::render;

    const auto input = options.readsStandardInput     ? identityOfDescriptor (0)
                     : options.input != juce::File() ? identityOf (options.input)
                                                      : std::nullopt;
    const auto written = options.writesStandardOutput ? identityOfDescriptor (1) : identityOf (output);
    const auto state = stateToSave != juce::File() ? identityOf (stateToSave) : std::nullopt;
    const auto inputName = options.readsStandardInput ? juce::String ("the file standard input reads") : juce::String ("the input file");

    if (input && input == written)
        return (options.writesStandardOutput ? juce::String ("standard output") : "--output \"" + options.output.getFullPathName() + "\"")
             + " is " + inputName + "; the render would replace it";

    if (input && input == state)
        return "--save-state \"" + options.stateToSave.getFullPathName() + "\" is " + inputName + "; the render would replace it";

    if (stateToSave != juce::File() && (stateToSave == output || (state && state == written)))
        return "--output and --save-state name the same file";

    return {};
}

int run (const juce::StringArray& arguments, const vellaris::tools::StandardStreamsAtStart& streams)
{
    using namespace vellaris::render;
    using Request = RenderOptions::Request;

    const auto parsed = parseRenderOptions (arguments);
    if (! parsed.options)
        return fail (usageError, parsed.error);

    const auto& options = *parsed.options;
    if (options.request == Request::help)
        return printToStandardOutput (renderUsageText(), streams);

    if (options.request == Request::version)
        return printToStandardOutput (vellaris::tools::versionLine (program) + "\n", streams);

    // A render is no session of the user's: the processor's log stays in memory unless asked for.
    tw::Diagnostics::setLogFileEnabled (options.writesLog);

    if (options.request == Request::listParameters)
    {
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        return printToStandardOutput (listParameters (*processor), streams);
    }

    if (options.readsStandardInput && streams.inputClosed)
        return fail (usageError, "--input - reads standard input, which is closed");

    if (options.writesStandardOutput && streams.outputClosed)
        return fail (usageError, "--output - writes standard output, which is closed");

    // Written through symbolic links, into the files they name.
    const auto output = options.writesStandardOutput ? juce::File() : followLinks (options.output);
    const auto stateToSave = options.stateToSave != juce::File() ? followLinks (options.stateToSave) : juce::File();

    for (const auto& [file, flag] : { std::pair { output, "--output" }, std::pair { stateToSave, "--save-state" } })
        if (file != juce::File())
            if (const auto problem = checkOutputPath (file, flag); problem.isNotEmpty())
                return fail (usageError, problem);

    if (const auto problem = checkOutputsAgainstInput (options, output, stateToSave); problem.isNotEmpty())
        return fail (usageError, problem);

    // Outlives the source that reads it.
    StandardInputFile standardInput;
    std::unique_ptr<SignalSource> source;
    double sampleRate = options.sampleRate.value_or (defaultSampleRate);

    if (options.signal != TestSignal::none)
    {
        source = makeTestSignal (options.signal, options.signalSeconds, options.signalFrequency, options.signalLevelDb, sampleRate);
    }
    else
    {
        OpenedInput input;
        if (options.readsStandardInput)
        {
            if (const auto error = standardInput.open(); error.isNotEmpty())
                return fail (fileError, error);
            input = openInputFile (standardInput.opener(), options.inputLayout, "standard input");
        }
        else
        {
            input = openInputFile (options.input, options.inputLayout);
        }

        if (input.source == nullptr)
            return fail (input.isUsageError ? usageError : fileError, input.error);

        if (options.sampleRate && *options.sampleRate != input.sampleRate)
            return fail (usageError, "the input runs at " + juce::String (input.sampleRate) + " Hz, not --rate "
                                         + juce::String (*options.sampleRate) + "; this tool does not resample (leave out --rate "
                                         "to render at the file's rate)");

        sampleRate = input.sampleRate;
        source = std::move (input.source);
    }

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (options.inputLayout);
    buses.outputBuses.add (options.outputLayout);
    if (! processor->setBusesLayout (buses))
        return fail (usageError, "the plug-in does not take " + describeLayout (options.inputLayout) + " into "
                                     + describeLayout (options.outputLayout));

    if (options.stateToRestore != juce::File())
        if (const auto error = restoreStateFile (*processor, options.stateToRestore); error.isNotEmpty())
            return fail (fileError, error);

    if (options.preset.isNotEmpty())
    {
        juce::StringArray warnings;
        if (const auto error = applyPreset (*processor, options.preset, warnings); error.isNotEmpty())
            return fail (usageError, error);
        for (const auto& warning : warnings)
            std::cerr << program << ": " << warning << std::endl;
    }

    if (const auto error = applyParameterSettings (*processor, options.settings); error.isNotEmpty())
        return fail (usageError, error);

    if (stateToSave != juce::File())
        if (const auto error = saveStateFile (*processor, stateToSave); error.isNotEmpty())
            return fail (fileError, error);

    RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = options.blockSize;
    settings.compensateLatency = options.compensateLatency;
    settings.tailCapSamples = std::llround (options.tailCapSeconds * sampleRate);
    if (options.tailSeconds)
        settings.tailSamples = std::llround (*options.tailSeconds * sampleRate);

    // A file by name is written next to the target and moved over it only when complete.
    std::unique_ptr<OutputTarget> target;
    std::unique_ptr<DescriptorOutputStream> stream;

    if (options.writesStandardOutput)
    {
        stream = std::make_unique<DescriptorOutputStream> (STDOUT_FILENO);
    }
    else
    {
        target = std::make_unique<OutputTarget> (output);
        if (const auto error = target->claim(); error.isNotEmpty())
            return fail (fileError, error);
        stream = target->createStream();
    }

    const auto outputName = options.writesStandardOutput ? juce::String ("standard output")
                                                         : "\"" + options.output.getFullPathName() + "\"";
    // A regular file gets its true sizes at the end, whether given by name or as standard output.
    const bool streamCanSeek = stream->canSeek();
    auto* outputStream = stream.get();

    WavWriter writer (std::move (stream), streamCanSeek, options.outputLayout, sampleRate, options.outputBits);
    ProgressLine progress (options.quiet ? nullptr : ProgressLine::terminalOrNothing(), sampleRate);

    const auto summary = render (*processor, *source, settings, writer,
                                 [&progress] (const RenderProgress& now) { progress.update (now); });
    progress.finish();

    if (! writer.finish() || summary.writeFailed || (target != nullptr && ! target->complete()))
        return fail (fileError, "cannot write " + outputName + (outputStream->getError().isNotEmpty() ? ": " + outputStream->getError()
                                                                                                      : juce::String()));

    if (const auto clipped = writer.getClippedSamples(); clipped > 0)
        std::cerr << program << ": clipped " << clipped << " samples; peak " << signedDecibels (summary.levels.peak) << " dBFS"
                  << std::endl;

    if (summary.tailCapped)
        std::cerr << program << ": the tail stopped at its cap of " << juce::String (options.tailCapSeconds) << " s at "
                  << juce::String (juce::Decibels::gainToDecibels (summary.levelAtEnd), 1) << " dBFS, above "
                  << juce::String (tailEndDb) << " dBFS (raise it with --max-tail)" << std::endl;

    if (const auto nonFinite = source->getNonFiniteSamples(); nonFinite > 0)
        std::cerr << program << ": the input holds " << nonFinite << " non-finite samples (NaN or infinite); they were played as silence"
                  << std::endl;

    if (! options.quiet)
    {
        const auto text = "layout: " + describeLayout (options.outputLayout) + " from " + describeLayout (options.inputLayout) + "\n"
                        + "tail: " + juce::String ((double) summary.tailSamples / sampleRate, 2) + " s\n" + formatSummary (summary)
                        + "\n";

        // The summary goes where the audio does not; a closed standard output just goes without it.
        if (options.writesStandardOutput)
            std::cerr << text << std::flush;
        else if (! streams.outputClosed)
            if (const auto status = printToStandardOutput (text, streams); status != done)
                return status;
    }

    return summary.levels.nonFiniteSamples > 0 ? nonFiniteOutput : done;
}
} // namespace

int main (int argc, char* argv[])
{
    // Before anything opens a file or a socket that would take a closed stream's number.
    const auto streams = vellaris::tools::openClosedStandardStreams();

    // A write past the file-size limit (ulimit -f) fails with a reason rather than killing the tool.
    std::signal (SIGXFSZ, SIG_IGN);
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return run (arguments, streams);
}
