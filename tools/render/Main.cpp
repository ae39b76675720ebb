// vellaris-render: runs audio through the plug-in's processor offline and writes a WAV file.
#include "common/DescriptorOutputStream.h"
#include "LayoutChoice.h"
#include "common/OutputFile.h"
#include "ParameterList.h"
#include "ParameterSettings.h"
#include "PresetAndState.h"
#include "Progress.h"
#include "Renderer.h"
#include "StandardStreams.h"
#include "common/StopSignals.h"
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
using namespace vellaris::render;
namespace tools = vellaris::tools;
using vellaris::tools::StandardStreamsAtStart;

constexpr const char* program = "vellaris-render";

enum ExitCode
{
    done = vellaris::tools::exitDone,
    fileError = vellaris::tools::exitFileError,
    usageError = vellaris::tools::exitUsageError,
    nonFiniteOutput = 3
};

/** Why a step of the command stopped it; nothing when it did not. */
struct Failure
{
    ExitCode code = done;
    juce::String message;

    explicit operator bool() const noexcept { return message.isNotEmpty(); }
};

int report (const Failure& failure)
{
    return vellaris::tools::reportFailure (program, failure.message, failure.code);
}

void warn (const juce::String& message)
{
    std::cerr << program << ": " << message << std::endl;
}

/** Writes text that is the tool's answer to standard output; one that cannot take it (closed, full)
    is a failure, as with the system's own tools. */
Failure printToStandardOutput (const juce::String& text, const StandardStreamsAtStart& streams)
{
    if (streams.outputClosed)
        return { fileError, "cannot write standard output: it is closed" };

    tools::DescriptorOutputStream out (STDOUT_FILENO);
    out.writeText (text, false, false, nullptr);
    out.flush();

    if (const auto error = out.getError(); error.isNotEmpty())
        return { fileError, "cannot write standard output: " + error };
    return {};
}

/** dBFS with its sign, as sox prints a peak: "+2.92". */
juce::String signedDecibels (double gain)
{
    const auto db = 20.0 * std::log10 (std::max (gain, 1.0e-10));
    return (db >= 0.0 ? "+" : "") + juce::String (db, 2);
}

/** One render, step by step: where it writes, what it plays, the processor it plays through, the
    render itself and what is said after it. */
class RenderCommand
{
public:
    RenderCommand (const RenderOptions& renderOptions, const StandardStreamsAtStart& startStreams)
        : options (renderOptions), streams (startStreams)
    {
    }

    int run()
    {
        for (const auto step : { &RenderCommand::checkOutputs, &RenderCommand::openSource, &RenderCommand::prepareProcessor,
                                 &RenderCommand::renderAndWrite })
            if (const auto failure = (this->*step)())
                return report (failure);

        return summary.levels.nonFiniteSamples > 0 ? nonFiniteOutput : done;
    }

private:
    Failure checkOutputs()
    {
        if (options.readsStandardInput && streams.inputClosed)
            return { usageError, "--input - reads standard input, which is closed" };

        if (options.writesStandardOutput && streams.outputClosed)
            return { usageError, "--output - writes standard output, which is closed" };

        // Written through symbolic links, into the files they name.
        output = options.writesStandardOutput ? juce::File() : tools::followLinks (options.output);
        stateToSave = options.stateToSave != juce::File() ? tools::followLinks (options.stateToSave) : juce::File();

        for (const auto& [file, flag] : { std::pair { output, "--output" }, std::pair { stateToSave, "--save-state" } })
            if (file != juce::File())
                if (const auto problem = tools::checkOutputPath (file, flag); problem.isNotEmpty())
                    return { usageError, problem };

        return { usageError, overwrittenInput() };
    }

    /** Why the render's outputs would overwrite its input or each other, or empty. */
    juce::String overwrittenInput() const
    {
        const auto input = options.readsStandardInput     ? tools::identityOfDescriptor (0)
                         : options.input != juce::File() ? tools::identityOf (options.input)
                                                          : std::nullopt;
        const auto written = options.writesStandardOutput ? tools::identityOfDescriptor (1) : tools::identityOf (output);
        const auto state = stateToSave != juce::File() ? tools::identityOf (stateToSave) : std::nullopt;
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

    Failure openSource()
    {
        sampleRate = options.sampleRate.value_or (defaultSampleRate);

        if (options.signal != TestSignal::none)
        {
            source = makeTestSignal (options.signal, options.signalSeconds, options.signalFrequency, options.signalLevelDb, sampleRate);
            return {};
        }

        auto input = options.readsStandardInput ? openStandardInputFile() : openInputFile (options.input, options.inputLayout);
        if (input.source == nullptr)
            return { input.isUsageError ? usageError : fileError, input.error };

        if (options.sampleRate && *options.sampleRate != input.sampleRate)
            return { usageError, "the input runs at " + juce::String (input.sampleRate) + " Hz, not --rate " + juce::String (*options.sampleRate)
                                     + "; this tool does not resample (leave out --rate to render at the file's rate)" };

        if (input.note.isNotEmpty() && ! options.quiet)
            warn (input.note);

        sampleRate = input.sampleRate;
        source = std::move (input.source);
        return {};
    }

    OpenedInput openStandardInputFile() const
    {
        auto standardInput = openStandardInput();
        if (standardInput.file == nullptr)
            return { nullptr, 0.0, standardInput.error };
        return openInputFile (std::move (standardInput.file), options.inputLayout, "standard input");
    }

    /** The buses, then the state, the preset and the settings, in that order; the state it then holds is saved. */
    Failure prepareProcessor()
    {
        processor.reset (createPluginFilter());

        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (options.inputLayout);
        buses.outputBuses.add (options.outputLayout);
        if (! processor->setBusesLayout (buses))
            return { usageError, "the plug-in does not take " + describeLayout (options.inputLayout) + " into "
                                     + describeLayout (options.outputLayout) };

        if (options.stateToRestore != juce::File())
            if (const auto error = restoreStateFile (*processor, options.stateToRestore); error.isNotEmpty())
                return { fileError, error };

        if (options.preset.isNotEmpty())
        {
            juce::StringArray warnings;
            if (const auto problem = applyPreset (*processor, options.preset, warnings); problem.exists())
                return { problem.fileUnreadable ? fileError : usageError, problem.message };
            for (const auto& warning : warnings)
                warn (warning);
        }

        if (const auto error = applyParameterSettings (*processor, options.settings); error.isNotEmpty())
            return { usageError, error };

        if (stateToSave == juce::File())
            return {};

        // In place once the audio is: a render that fails or is stopped leaves neither.
        stateTarget = std::make_unique<tools::OutputTarget> (stateToSave, program);
        return { fileError, writeState (*processor, *stateTarget) };
    }

    Failure renderAndWrite()
    {
        // A file by name is written next to the target and moved over it only when complete.
        std::unique_ptr<tools::OutputTarget> target;
        std::unique_ptr<tools::DescriptorOutputStream> stream;

        if (options.writesStandardOutput)
        {
            stream = std::make_unique<tools::DescriptorOutputStream> (STDOUT_FILENO);
        }
        else
        {
            target = std::make_unique<tools::OutputTarget> (output, program);
            if (const auto error = target->claim(); error.isNotEmpty())
                return { fileError, error };
            stream = target->createStream();
        }

        // A regular file gets its true sizes at the end, whether given by name or as standard output.
        const bool streamCanSeek = stream->canSeek();
        auto* outputStream = stream.get();

        WavWriter writer (std::move (stream), streamCanSeek, options.outputLayout, sampleRate, options.outputBits);
        ProgressLine progress (options.quiet ? nullptr : ProgressLine::terminalOrNothing(), sampleRate);

        summary = render (*processor, *source, renderSettings(), writer, [&progress] (const RenderProgress& now) { progress.update (now); });
        progress.finish();

        if (summary.readFailed)
            return { fileError, source->getReadError() };

        if (! writer.finish() || summary.writeFailed)
            return { fileError, "cannot write " + outputName()
                                    + (outputStream->getError().isNotEmpty() ? ": " + outputStream->getError() : juce::String()) };

        // The audio and the state both, or neither.
        if (const auto error = tools::completeTogether ({ target.get(), stateTarget.get() }); error.isNotEmpty())
            return { fileError, error };

        warnAfterRender (writer.getClippedSamples());
        return printSummary();
    }

    RenderSettings renderSettings() const
    {
        RenderSettings settings;
        settings.sampleRate = sampleRate;
        settings.blockSize = options.blockSize;
        settings.compensateLatency = options.compensateLatency;
        settings.tailCapSamples = std::llround (options.tailCapSeconds * sampleRate);
        if (options.tailSeconds)
            settings.tailSamples = std::llround (*options.tailSeconds * sampleRate);
        return settings;
    }

    juce::String outputName() const
    {
        return options.writesStandardOutput ? juce::String ("standard output") : "\"" + options.output.getFullPathName() + "\"";
    }

    void warnAfterRender (juce::int64 clipped) const
    {
        if (clipped > 0)
            warn ("clipped " + juce::String (clipped) + " samples; peak " + signedDecibels (summary.levels.peak) + " dBFS");

        if (summary.tailCapped)
            warn ("the tail stopped at its cap of " + juce::String (options.tailCapSeconds) + " s at "
                  + juce::String (juce::Decibels::gainToDecibels (summary.levelAtEnd), 1) + " dBFS, above " + juce::String (tailEndDb)
                  + " dBFS (raise it with --max-tail)");

        if (const auto nonFinite = source->getNonFiniteSamples(); nonFinite > 0)
            warn ("the input holds " + juce::String (nonFinite) + " non-finite samples (NaN or infinite); they were played as silence");
    }

    /** The summary goes where the audio does not; a closed standard output just goes without it. */
    Failure printSummary() const
    {
        if (options.quiet)
            return {};

        const auto text = "layout: " + describeLayout (options.outputLayout) + " from " + describeLayout (options.inputLayout) + "\n"
                        + "tail: " + juce::String ((double) summary.tailSamples / sampleRate, 2) + " s\n" + formatSummary (summary) + "\n";

        if (options.writesStandardOutput)
            std::cerr << text << std::flush;
        else if (! streams.outputClosed)
            return printToStandardOutput (text, streams);

        return {};
    }

    const RenderOptions& options;
    const StandardStreamsAtStart& streams;
    juce::File output, stateToSave;
    std::unique_ptr<SignalSource> source;
    double sampleRate = defaultSampleRate;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<tools::OutputTarget> stateTarget;
    RenderSummary summary;
};

/** --help, --version and --list-parameters: answers on standard output. */
int answer (const RenderOptions& options, const StandardStreamsAtStart& streams)
{
    using Request = RenderOptions::Request;
    const auto text = options.request == Request::help    ? renderUsageText()
                    : options.request == Request::version ? vellaris::tools::versionLine (program) + "\n"
                                                          : listParameters (*std::unique_ptr<juce::AudioProcessor> (createPluginFilter()));

    const auto failure = printToStandardOutput (text, streams);
    return failure ? report (failure) : done;
}

int run (const juce::StringArray& arguments, const StandardStreamsAtStart& streams)
{
    const auto parsed = parseRenderOptions (arguments);
    if (! parsed.options)
        return report ({ usageError, parsed.error });

    // A render is no session of the user's: the processor's log stays in memory unless asked for.
    tw::Diagnostics::setLogFileEnabled (parsed.options->writesLog);

    if (parsed.options->request != RenderOptions::Request::render)
        return answer (*parsed.options, streams);

    return RenderCommand (*parsed.options, streams).run();
}
} // namespace

int main (int argc, char* argv[])
{
    // Before anything opens a file or a socket that would take a closed stream's number.
    const auto streams = vellaris::tools::openClosedStandardStreams();

    // A write past the file-size limit (ulimit -f) fails with a reason rather than killing the tool.
    std::signal (SIGXFSZ, SIG_IGN);
    tools::removeUnfinishedFilesOnStop();
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return run (arguments, streams);
}
