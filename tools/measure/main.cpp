// vellaris-measure: measures rendered impulse responses, and the NUBRIA core's RT60 table.
#include "CoreImpulse.h"
#include "CoreTable.h"
#include "dsp/core/DecayCalibration.h"
#include "ImpulseReport.h"
#include "ReferenceRt60.h"
#include "WavFile.h"
#include "common/OptionReader.h"
#include "common/StandardDescriptors.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

using namespace vellaris::measure;

namespace
{
const char* const helpText = R"(Usage:
  vellaris-measure [--json] FILE
      Reports peak levels, arrival (first sample within 20 dB of the peak), RT60 from T30 (twice
      the time the Schroeder backward integral takes from -5 to -35 dB) overall and
      per octave band (125 Hz .. 8 kHz, 16 kHz where the rate allows), echo density over time
      and the L/R correlation of the tail.

  vellaris-measure --core-table [--output FILE] [common options]
      Renders the NUBRIA core's impulse response at all 720 points of the calibration grid
      (modulation depth x diffusion x size x expanse setting), measures each RT60 and writes
      the C++ table that DecayCalibration reads (to FILE, else to standard output). The table
      committed in plugin/source/dsp/core/DecayCalibrationTable.cpp was made with
          vellaris-measure --core-table --jobs 4 --output plugin/source/dsp/core/DecayCalibrationTable.cpp
      It also prints how the measured values agree with the reference values.

  vellaris-measure --core-reference [common options]
      Measures only the 60 reference points (modulation depth 0) and prints the agreement.

  vellaris-measure --rt60-only [--band HZ | --band mid] FILE.wav
      Prints only the RT60 (T30) in seconds: broadband, of one octave band, or "mid", the mean of
      the 500 Hz and 1 kHz bands that the decay calibration uses (0 when there is no decay).

  vellaris-measure --nonzero-after S FILE.wav
      Prints how many samples after S seconds are not exactly zero.

  vellaris-measure --predict --expanse S --size X --diffusion D --mod-depth M
      Prints the RT60 that the committed table predicts for a setting (DecayCalibration).

  vellaris-measure --list-reference
      Prints the reference points, one a line: expanse size diffusion rt60.

  vellaris-measure --make-impulse --output FILE.wav [--rate HZ] [--at S] [--seconds S] [--level A]
      Writes a stereo test input: a unit impulse at S seconds (default 0.1; rendering starts
      after the engine's first chunk), silence to the given length; with --level, a burst of
      noise of that peak amplitude for the first --at seconds instead of the impulse.

  vellaris-measure --core-impulse --expanse S --size X --diffusion D --mod-depth M --output FILE.wav
      Writes one core impulse response (as the table measures it) for inspection.

  vellaris-measure --help | --version

FILE is an audio file as vellaris-render reads it (WAV, AIFF, FLAC or Ogg Vorbis). Options take
their value as "--name VALUE" or "--name=VALUE".

Common options:
  --rate HZ        core host rate (default 48000; above 48000 the core runs behind the resampler)
  --jobs N         parallel renders (default 4)
  --damping X      the engine's damping value, i.e. the control x 0.8 (default 0.64)
  --mod-rate HZ    modulation rate (default 1)
  --max-seconds S  longest render (default 150)

How the table is measured: each point drives the core at 48 kHz as the engine does for that
expanse setting (calibrated core decay, short-decay shaping of size and diffusion, exit-angle
calibration; damping at its default), feeds a unit impulse into both channels and renders until
the last second lies 90 dB below the loudest second. Its RT60 is the mid-frequency reverberation
time: the mean of the T30s of the 500 Hz and 1 kHz octave bands, each twice the time in which the
Schroeder curve of both channels' summed band energy falls from -5 to -35 dB.

Exit codes: 0 done (for --core-table and --core-reference: within 10 % of the reference values);
1 a file could not be read or written, or the table missed the reference; 2 a bad command line.
)";

/** A bad command line: exit code 2, where a file that cannot be read or written gives 1. */
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

std::map<std::string, std::string> parseOptions (int argc, char** argv, std::string& file)
{
    static const juce::StringArray flags { "--json", "--help", "-h", "--version", "--core-table", "--core-reference", "--core-impulse",
                                           "--rt60-only", "--predict", "--make-impulse", "--list-reference" };
    static const juce::StringArray valued { "--output", "--rate", "--jobs", "--damping", "--mod-rate", "--max-seconds", "--expanse",
                                            "--size", "--diffusion", "--mod-depth", "--band", "--nonzero-after", "--at", "--seconds",
                                            "--level" };
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    vellaris::tools::OptionReader reader (arguments);
    std::map<std::string, std::string> options;

    while (! reader.atEnd() && ! reader.failed())
    {
        const auto name = reader.advance();

        if (reader.isOperand() && file.empty())
            file = name.toStdString();
        else if (flags.contains (name) && reader.noValue())
            options[name.toStdString()] = "1";
        else if (valued.contains (name))
            options[name.toStdString()] = reader.value().value_or ("").toStdString();
        else
            reader.failUnknown();
    }

    if (reader.failed())
        throw UsageError (reader.error.toStdString());
    return options;
}

double numberOption (const std::map<std::string, std::string>& options, const std::string& name, double fallback)
{
    const auto it = options.find (name);
    if (it == options.end())
        return fallback;
    const auto value = vellaris::tools::parseDecimal (juce::String::fromUTF8 (it->second.c_str()));
    if (! value)
        throw UsageError (name + " takes a number, not \"" + it->second + "\"");
    return *value;
}

CoreRenderSettings renderSettings (const std::map<std::string, std::string>& options)
{
    CoreRenderSettings s;
    s.sampleRate = numberOption (options, "--rate", s.sampleRate);
    s.damping = (float) numberOption (options, "--damping", s.damping);
    s.modRate = (float) numberOption (options, "--mod-rate", s.modRate);
    s.maxSeconds = numberOption (options, "--max-seconds", s.maxSeconds);
    if (s.sampleRate < 8000 || s.sampleRate > 384000)
        throw UsageError ("--rate takes a number from 8000 to 384000");
    return s;
}

AudioData makeTestInput (double rate, double at, double seconds, double level)
{
    AudioData audio;
    audio.sampleRate = rate;
    const auto n = (size_t) std::max (1.0, seconds * rate);
    audio.channels.assign (2, std::vector<double> (n, 0.0));
    const auto start = std::min ((size_t) std::max (0.0, at * rate), n - 1);
    if (level <= 0.0)
    {
        audio.channels[0][start] = audio.channels[1][start] = 1.0;
        return audio;
    }
    uint32_t state = 0x12345678u;
    for (size_t i = 0; i < start; ++i)
        for (auto& channel : audio.channels)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            channel[i] = level * (2.0 * (double) state / 4294967296.0 - 1.0);
        }
    return audio;
}

void progressLine (size_t done, size_t total)
{
    std::fprintf (stderr, "\r%zu / %zu", done, total);
    if (done == total)
        std::fprintf (stderr, "\n");
}
} // namespace

int main (int argc, char** argv)
{
    vellaris::tools::openClosedStandardStreams();

    try
    {
        std::string file;
        const auto options = parseOptions (argc, argv, file);
        if (options.count ("--help") || options.count ("-h") || argc < 2)
        {
            std::cout << helpText;
            return argc < 2 ? 2 : 0;
        }
        if (options.count ("--version"))
        {
            std::cout << vellaris::tools::versionLine ("vellaris-measure") << std::endl;
            return 0;
        }
        const int jobs = (int) numberOption (options, "--jobs", 4);

        if (options.count ("--core-table") || options.count ("--core-reference"))
        {
            const auto settings = renderSettings (options);
            const bool full = options.count ("--core-table") > 0;
            const auto points = full ? fullGrid() : referenceGrid();
            const auto measured = measureCoreGrid (settings, points, jobs, [&] (size_t done) { progressLine (done, points.size()); });
            std::string agreement;
            const double worst = compareWithReference (points, measured, agreement);
            std::cerr << agreement;
            if (full)
            {
                std::string how = "vellaris-measure --core-table --rate " + std::to_string ((int) settings.sampleRate)
                                  + " --damping " + std::to_string (settings.damping) + " --mod-rate " + std::to_string (settings.modRate);
                const auto source = formatTableSource (measured, how);
                const auto output = options.find ("--output");
                if (output == options.end())
                    std::cout << source;
                else
                {
                    std::ofstream out (output->second);
                    out << source;
                    if (! out)
                        throw std::runtime_error ("cannot write " + output->second);
                }
            }
            return worst <= 0.10 ? 0 : 1;
        }

        if (options.count ("--core-impulse"))
        {
            const auto output = options.find ("--output");
            if (output == options.end())
                throw UsageError ("--core-impulse needs --output FILE.wav");
            const auto audio = renderCoreImpulse (renderSettings (options), (float) numberOption (options, "--expanse", 2.4),
                                                  (float) numberOption (options, "--size", 2.0), (float) numberOption (options, "--diffusion", 1.0),
                                                  (float) numberOption (options, "--mod-depth", 0.5));
            writeWav (output->second, audio);
            return 0;
        }

        if (options.count ("--list-reference"))
        {
            for (const auto& row : referenceRows)
                for (size_t t = 0; t < row.rt60.size(); ++t)
                    std::printf ("%g %g %g %g\n", twdsp::DecayCalibration::settingGrid[t], twdsp::DecayCalibration::sizeGrid[(size_t) row.sizeIndex],
                                 twdsp::DecayCalibration::diffusionGrid[(size_t) row.diffusionIndex], row.rt60[t]);
            return 0;
        }

        if (options.count ("--predict"))
        {
            std::printf ("%.4f\n", twdsp::DecayCalibration::measuredRt60 (numberOption (options, "--expanse", 2.4), numberOption (options, "--size", 2.0),
                                                                           numberOption (options, "--diffusion", 1.0), numberOption (options, "--mod-depth", 0.5)));
            return 0;
        }

        if (options.count ("--make-impulse"))
        {
            const auto output = options.find ("--output");
            if (output == options.end())
                throw UsageError ("--make-impulse needs --output FILE.wav");
            writeWav (output->second, makeTestInput (numberOption (options, "--rate", 48000.0), numberOption (options, "--at", 0.1),
                                                     numberOption (options, "--seconds", 1.0), numberOption (options, "--level", 0.0)));
            return 0;
        }

        if (file.empty())
            throw UsageError ("no audio file given (see --help)");
        if (options.count ("--rt60-only"))
        {
            const auto audio = readWav (file);
            const auto band = options.find ("--band");
            if (band != options.end() && band->second == "mid")
            {
                std::printf ("%.4f\n", midFrequencyRt60 (audio.channels, audio.sampleRate));
                return 0;
            }
            const auto fit = t30 (channelEnergy (audio.channels, audio.sampleRate, numberOption (options, "--band", 0.0)), audio.sampleRate);
            std::printf ("%.4f\n", fit.valid ? fit.rt60 : 0.0);
            return 0;
        }
        if (options.count ("--nonzero-after"))
        {
            const auto audio = readWav (file);
            const auto from = (size_t) std::max (0.0, numberOption (options, "--nonzero-after", 0.0) * audio.sampleRate);
            size_t count = 0;
            for (const auto& channel : audio.channels)
                for (size_t i = from; i < channel.size(); ++i)
                    count += channel[i] != 0.0 ? 1 : 0;
            std::printf ("%zu\n", count);
            return 0;
        }
        const auto report = analyseImpulse (readWav (file));
        std::cout << (options.count ("--json") ? formatJson (report) : formatText (report));
        return 0;
    }
    catch (const UsageError& e)
    {
        return vellaris::tools::reportFailure ("vellaris-measure", e.what(), vellaris::tools::exitUsageError);
    }
    catch (const std::exception& e)
    {
        return vellaris::tools::reportFailure ("vellaris-measure", e.what(), vellaris::tools::exitFileError);
    }
}
