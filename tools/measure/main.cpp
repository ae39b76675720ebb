// vellaris-measure: measures rendered impulse responses, and the NUBRIA core's RT60 table.
#include "CoreImpulse.h"
#include "CoreTable.h"
#include "dsp/core/DecayCalibration.h"
#include "ImpulseReport.h"
#include "MeasureOptions.h"
#include "ReferenceRt60.h"
#include "TestInput.h"
#include "WavFile.h"
#include "WholeOutputFile.h"
#include "common/DescriptorOutputStream.h"
#include "common/OptionReader.h"
#include "common/StandardDescriptors.h"
#include "common/StopSignals.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace vellaris::measure;

namespace
{
// Printed for --help, and also when no argument is given. It states the ranges, defaults and exit
// codes that the tasks below keep.
const char* const helpText = R"help(Usage:
  vellaris-measure [--json] FILE
      Reports peak levels, arrival (first sample within 20 dB of the peak), RT60 overall and per
      octave band (125 Hz .. 8 kHz, 16 kHz where the rate allows), echo density over time and, for
      two or more channels, the L/R correlation of the tail. A file whose every sample is zero is
      reported as silent.

  vellaris-measure --rt60-only [--band HZ | --band mid] FILE
      Prints only the RT60 (T30) in seconds: broadband, of the octave band around HZ (20 to
      20000, the band ending below the file's Nyquist frequency), or "mid", the mean of the 500 Hz
      and 1 kHz bands that the decay calibration uses (0 when there is no decay).

  vellaris-measure --nonzero-after S FILE
      Prints how many samples after S seconds (0 to 86400) are not exactly zero.

  vellaris-measure --core-table [--output FILE] [core options]
      Renders the NUBRIA core's impulse response at all 720 points of the calibration grid
      (modulation depth x diffusion x size x expanse setting), measures each RT60 and writes
      the C++ table that DecayCalibration reads (to FILE, else to standard output). The table
      committed in plugin/source/dsp/core/DecayCalibrationTable.cpp was made with
          vellaris-measure --core-table --jobs 4 --output plugin/source/dsp/core/DecayCalibrationTable.cpp
      It also prints how the measured values agree with the reference values.

  vellaris-measure --core-reference [core options]
      Measures only the 60 reference points (modulation depth 0) and prints the agreement.

  vellaris-measure --core-impulse --output FILE.wav [--expanse S] [--size X] [--diffusion D]
                   [--mod-depth M] [core options]
      Writes one core impulse response (as the table measures it) for inspection.

  vellaris-measure --predict [--expanse S] [--size X] [--diffusion D] [--mod-depth M]
      Prints the RT60 that the committed table predicts for a setting (DecayCalibration).

  vellaris-measure --list-reference
      Prints the reference points, one a line: expanse size diffusion rt60.

  vellaris-measure --make-impulse --output FILE.wav [--rate HZ] [--at S] [--seconds S] [--level A]
      Writes a stereo test input of --seconds (0.001 to 600, default 1) at --rate (8000 to
      768000, default 48000): a unit impulse at --at seconds (default 0.1; rendering starts after
      the engine's first chunk) in silence; with --level (0 to 1), a burst of noise of that peak
      amplitude for the first --at seconds instead of the impulse.

  vellaris-measure --help | --version

FILE is an audio file as vellaris-render reads it (WAV, AIFF, FLAC or Ogg Vorbis). NaN or infinite
samples in it are read as silence and counted on standard error. Options take their value as
"--name VALUE" or "--name=VALUE"; one that takes a value comes at most once.

The setting (--core-impulse, --predict):
  --expanse S      the expanse setting, 0.1 to 40 (default 2.4)
  --size X         0.5 to 5 (default 2)
  --diffusion D    0 to 1 (default 1)
  --mod-depth M    0 to 1 (default 0.5)

Core options:
  --rate HZ        core host rate, 8000 to 384000 (default 48000; above 48000 the core runs
                   behind the resampler)
  --jobs N         parallel renders, 1 to 64 (default 4)
  --damping X      the engine's damping value, i.e. the control x 0.8: 0 to 0.8 (default 0.64)
  --mod-rate HZ    modulation rate, 0 to 10 (default 1)
  --max-seconds S  longest render, 2 to 600 (default 150)

How RT60 is measured: from the response's onset, its first sample within 20 dB of its peak (so a
pre-delay or a silence before it does not count), to where its decay meets the noise floor, found
by Lundeby's iterative method (ISO 3382-1: the floor from the last tenth, a line through the
smoothed envelope from its peak, their crossing, then again with the smoothing and the floor taken
from the crossing until it settles); the energy the floor hides past the crossing is added as the
line's decay would carry it. RT60 (T30) is twice the time in which the Schroeder backward integral
of that stretch falls from -5 to -35 dB. A response whose level does not fall 35 dB above its
floor (noise, or a file cut off early in the decay) has no decay: "n/a (no decay)" in the report,
0 from --rt60-only.

How the table is measured: each point drives the core at 48 kHz as the engine does for that
expanse setting (calibrated core decay, short-decay shaping of size and diffusion, exit-angle
calibration; damping at its default), feeds a unit impulse into both channels and renders until
the last second lies 90 dB below the loudest second. Its RT60 is the mid-frequency reverberation
time: the mean of the T30s of the 500 Hz and 1 kHz octave bands, each measured as above on both
channels' summed band energy.

Files written (--output): the tool writes FILE.vellaris-measure-partial beside FILE and moves it
over FILE once complete; a run that fails or is stopped removes it and leaves FILE as it was. A
character device or a pipe is written straight into. FILE may not be a folder, and its folder
must exist.

Exit codes: 0 done (for --core-table and --core-reference: within 10 % of the reference values,
and below 0.5 s where the reference dips below it at size 5, as scripts/nubria-checks.sh checks);
1 a file could not be read or written (its folder missing, a full disk, a file-size limit), or
the table missed the reference; 2 a bad command line: an unknown option, a value that is no
number or outside its range, an option given twice, an output that is a folder.
)help";

CoreRenderSettings renderSettings (const MeasureOptions& options)
{
    CoreRenderSettings s;
    // Without --rate the core runs at 48000 Hz. makeImpulse reads the same optional with the same
    // default.
    s.sampleRate = options.rate.value_or (48000);
    s.damping = (float) options.damping;
    s.modRate = (float) options.modRate;
    s.maxSeconds = options.maxSeconds;
    return s;
}

void progressLine (size_t done, size_t total)
{
    // The carriage return puts each count over the last one on standard error. The newline comes
    // only once done equals total.
    std::fprintf (stderr, "\r%zu / %zu", done, total);
    if (done == total)
        std::fprintf (stderr, "\n");
}

/** What a task answers on standard output, and its exit code. */
struct Answer
{
    std::string text;
    // An Answer built as {} succeeds with no text, which is how the file-writing tasks report
    // success.
    int exitCode = vellaris::tools::exitDone;
};

/** --core-table and --core-reference: the measured grid's agreement on standard error; the table
    to --output, written whole once measured, or else to standard output. */
Answer measureCore (const MeasureOptions& options)
{
    const auto settings = renderSettings (options);
    // --core-reference measures only the reference grid and writes no table, so only --core-table
    // opens an output.
    const bool full = options.task == Task::coreTable;
    std::unique_ptr<WholeOutputFile> output;
    // Made before the long measurement, so a path that cannot be written fails at once rather than
    // after every render.
    if (full && ! options.output.empty())
        output = std::make_unique<WholeOutputFile> (options.output);

    const auto points = full ? fullGrid() : referenceGrid();
    // The callback receives the number of finished points, which progressLine prints against the
    // grid size.
    const auto measured = measureCoreGrid (settings, points, options.jobs, [&] (size_t done) { progressLine (done, points.size()); });
    std::string agreement;
    // The agreement text goes to standard error, which leaves standard output free to carry the
    // table alone.
    const double worst = compareWithReference (points, measured, agreement);
    std::cerr << agreement;

    // A worst value above 0.10 still produces the table but exits with exitFileError. For example,
    // 0.12 gives 1 and 0.10 gives 0.
    Answer answer { {}, worst <= 0.10 ? vellaris::tools::exitDone : vellaris::tools::exitFileError };
    if (! full)
        return answer;

    // The command that reproduces the table is embedded in its source. std::to_string prints the
    // floats with six decimals, so damping 0.64 appears as 0.640000.
    const std::string how = "vellaris-measure --core-table --rate " + std::to_string ((int) settings.sampleRate) + " --damping "
                          + std::to_string (settings.damping) + " --mod-rate " + std::to_string (settings.modRate);
    const auto source = formatTableSource (measured, how);
    // Without --output, the table becomes the answer, and printAnswer writes it to standard
    // output.
    if (output == nullptr)
    {
        answer.text = source;
        return answer;
    }
    // complete() throws if the stream reported an error, and main turns that into exit code 1.
    output->stream().write (source.data(), source.size());
    output->complete();
    return answer;
}

Answer writeCoreImpulse (const MeasureOptions& options)
{
    // Claimed before rendering, so a path that cannot be written is refused before any render
    // starts.
    WholeOutputFile output (options.output);
    const auto audio = renderCoreImpulse (renderSettings (options), (float) options.expanse, (float) options.size, (float) options.diffusion,
                                          (float) options.modDepth);
    writeWav (output.stream(), audio);
    output.complete();
    return {};
}

Answer makeImpulse (const MeasureOptions& options)
{
    WholeOutputFile output (options.output);
    // The optional rate falls back to 48000 here as well, and the other fields come straight from
    // the command line.
    writeTestInput (output.stream(), { (double) options.rate.value_or (48000), options.at, options.seconds, options.level });
    output.complete();
    return {};
}

Answer listReference()
{
    std::string text;
    char line[128];
    for (const auto& row : referenceRows)
        for (size_t t = 0; t < row.rt60.size(); ++t)
        {
            // Each row gives twelve lines, one per expanse setting. Its indices pick size and
            // diffusion from DecayCalibration's grids, so the five rows give the 60 reference
            // points.
            std::snprintf (line, sizeof line, "%g %g %g %g\n", twdsp::DecayCalibration::settingGrid[t],
                           twdsp::DecayCalibration::sizeGrid[(size_t) row.sizeIndex],
                           twdsp::DecayCalibration::diffusionGrid[(size_t) row.diffusionIndex], row.rt60[t]);
            text += line;
        }
    return { text };
}

std::string fourDecimals (double value)
{
    char text[64];
    // Rounds to four decimals and adds the newline. For example, 1.23456 prints as "1.2346".
    std::snprintf (text, sizeof text, "%.4f\n", value);
    return text;
}

/** Reads the file, counting on standard error the samples read as silence, as vellaris-render does. */
AudioData readAudio (const std::string& path)
{
    // readWav throws std::runtime_error when the file cannot be read, and main reports that with
    // exit code 1.
    auto audio = readWav (path);
    if (audio.nonFiniteSamples > 0)
        std::cerr << "vellaris-measure: \"" << path << "\" holds " << audio.nonFiniteSamples
                  << " non-finite samples (NaN or infinite); they were read as silence" << std::endl;
    return audio;
}

Answer rt60Only (const MeasureOptions& options)
{
    const auto audio = readAudio (options.file);
    if (options.midBand)
        return { fourDecimals (midFrequencyRt60 (audio.channels, audio.sampleRate)) };

    // No --band leaves 0, which the Nyquist check below always passes.
    const double band = options.bandHz.value_or (0.0);
    // The octave around band reaches band × √2 at its top, and that top must lie below Nyquist.
    // For example, 16000 Hz reaches 22627 Hz: a 44100 Hz file (Nyquist 22050) is refused, while a
    // 48000 Hz file (24000) is accepted.
    if (band * std::sqrt (2.0) >= 0.5 * audio.sampleRate)
    {
        char text[200];
        std::snprintf (text, sizeof text, "--band %g reaches past what a file at %g Hz holds; its octave must end below %g Hz", band,
                       audio.sampleRate, 0.5 * audio.sampleRate);
        throw UsageError (text);
    }
    const auto fit = t30 (channelEnergy (audio.channels, audio.sampleRate, band), audio.sampleRate);
    // A decay that gives no valid fit prints 0.0000, as the help describes.
    return { fourDecimals (fit.valid ? fit.rt60 : 0.0) };
}

Answer nonzeroAfter (const MeasureOptions& options)
{
    const auto audio = readAudio (options.file);
    // Seconds become a sample index by truncation, so 0.5 s at 44100 Hz starts at 22050. A start
    // past the end counts nothing.
    const auto from = (size_t) (options.nonzeroAfterSeconds * audio.sampleRate);
    size_t count = 0;
    for (const auto& channel : audio.channels)
        for (size_t i = from; i < channel.size(); ++i)
            count += channel[i] != 0.0 ? 1 : 0;
    return { std::to_string (count) + "\n" };
}

Answer run (const MeasureOptions& options)
{
    // Every task except report returns from inside the switch. Report breaks out to the analysis
    // below.
    switch (options.task)
    {
        case Task::help: return { helpText };
        case Task::version: return { vellaris::tools::versionLine ("vellaris-measure").toStdString() + "\n" };
        case Task::coreTable:
        case Task::coreReference: return measureCore (options);
        case Task::coreImpulse: return writeCoreImpulse (options);
        case Task::makeImpulse: return makeImpulse (options);
        case Task::listReference: return listReference();
        case Task::predict:
            return { fourDecimals (twdsp::DecayCalibration::measuredRt60 (options.expanse, options.size, options.diffusion, options.modDepth)) };
        case Task::rt60Only: return rt60Only (options);
        case Task::nonzeroAfter: return nonzeroAfter (options);
        case Task::report: break;
    }
    // --json chooses between the JSON form and the text form of the same report.
    const auto report = analyseImpulse (readAudio (options.file));
    return { options.json ? formatJson (report) : formatText (report) };
}

/** The answer on standard output; one that cannot take it (closed, full) is a failure. */
int printAnswer (const Answer& answer, const vellaris::tools::StandardStreamsAtStart& streams)
{
    // An empty answer leaves standard output untouched, so file-writing runs succeed even when it
    // is closed.
    if (answer.text.empty())
        return answer.exitCode;
    // A standard output found closed when the tool started counts as a failure with exit code 1,
    // rather than the answer being silently lost.
    if (streams.outputClosed)
        return vellaris::tools::reportFailure ("vellaris-measure", "cannot write standard output: it is closed", vellaris::tools::exitFileError);

    vellaris::tools::DescriptorOutputStream out (STDOUT_FILENO);
    out.write (answer.text.data(), answer.text.size());
    out.flush();
    // A write that failed on the way out, such as one to a full disk, shows up in getError after
    // the flush and gives exit code 1.
    if (const auto error = out.getError(); error.isNotEmpty())
        return vellaris::tools::reportFailure ("vellaris-measure", "cannot write standard output: " + error, vellaris::tools::exitFileError);
    return answer.exitCode;
}
} // namespace

int main (int argc, char** argv)
{
    // Runs first, before anything writes to a standard descriptor. The result records how the
    // streams stood at start, for printAnswer.
    const auto streams = vellaris::tools::openClosedStandardStreams();

    // A write past the file-size limit (ulimit -f) fails with a reason rather than killing the tool.
    std::signal (SIGXFSZ, SIG_IGN);
    // Set up before any output file is made, so a run stopped during a long --core-table removes
    // its partial file.
    vellaris::tools::removeUnfinishedFilesOnStop();

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        if (arguments.isEmpty())
        {
            std::cout << helpText;
            // No arguments prints the help to standard output but still exits 2, as a usage error.
            return vellaris::tools::exitUsageError;
        }
        // Parsing, running and printing happen in this order. Anything any of them throws reaches
        // the handlers below.
        return printAnswer (run (parseMeasureOptions (arguments)), streams);
    }
    catch (const UsageError& e)
    {
        // The order of the handlers matters. UsageError is a std::runtime_error, so it must be
        // caught before the general std::exception handler to get exit code 2.
        return vellaris::tools::reportFailure ("vellaris-measure", e.what(), vellaris::tools::exitUsageError);
    }
    catch (const std::invalid_argument& e)
    {
        // This is what WholeOutputFile throws for a path that is a folder: a bad command line, so
        // exit code 2.
        return vellaris::tools::reportFailure ("vellaris-measure", e.what(), vellaris::tools::exitUsageError);
    }
    catch (const std::exception& e)
    {
        // Every other exception, including read and write failures and the runtime_errors from
        // WholeOutputFile, gives exit code 1.
        return vellaris::tools::reportFailure ("vellaris-measure", e.what(), vellaris::tools::exitFileError);
    }
}
