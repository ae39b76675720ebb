// vellaris-measure: measures rendered impulse responses, and the NUBRIA core's RT60 table.
#include "CoreImpulse.h"
#include "CoreTable.h"
#include "ImpulseReport.h"
#include "WavFile.h"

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
const char* const helpText = R"(usage:
  vellaris-measure [--json] FILE.wav
      Reports peak levels, arrival (first sample within 20 dB of the peak), RT60 from T30 (twice
      the time the Schroeder backward integral takes from -5 to -35 dB) overall and
      per octave band (125 Hz .. 8 kHz, 16 kHz where the rate allows), echo density over time
      and the L/R correlation of the tail.

  vellaris-measure --core-table [--output FILE] [common options]
      Renders the NUBRIA core's impulse response at all 720 points of the calibration grid
      (modulation depth x diffusion x size x expanse setting), measures each RT60 and writes
      the C++ table that DecayCalibration reads (to FILE, else to standard output). The table
      committed in plugin/source/dsp/DecayCalibrationTable.cpp was made with
          vellaris-measure --core-table --jobs 4 --output plugin/source/dsp/DecayCalibrationTable.cpp
      It also prints how the measured values agree with the reference values.

  vellaris-measure --core-reference [common options]
      Measures only the 60 reference points (modulation depth 0) and prints the agreement.

  vellaris-measure --core-impulse --expanse S --size X --diffusion D --mod-depth M --output FILE.wav
      Writes one core impulse response (as the table measures it) for inspection.

common options:
  --rate HZ        core host rate (default 48000; above 48000 the core runs behind the resampler)
  --jobs N         parallel renders (default 4)
  --damping X      the engine's damping value, i.e. the control x 0.8 (default 0.64)
  --mod-rate HZ    modulation rate (default 1)
  --max-seconds S  longest render (default 150)

How the table is measured: each point drives the core as the engine does for that expanse
setting (calibrated core decay, short-decay shaping of size and diffusion, exit-angle
calibration), feeds a unit impulse into both channels, renders until the last second lies 75 dB
below the loudest second, and takes twice the time in which the Schroeder curve of both channels'
summed energy falls from -5 to -35 dB.
)";

std::map<std::string, std::string> parseOptions (int argc, char** argv, std::string& file)
{
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg.rfind ("--", 0) != 0)
        {
            file = arg;
            continue;
        }
        const bool isFlag = arg == "--json" || arg == "--help" || arg == "--core-table" || arg == "--core-reference" || arg == "--core-impulse";
        if (isFlag)
            options[arg] = "1";
        else if (i + 1 < argc)
            options[arg] = argv[++i];
        else
            throw std::runtime_error ("missing value after " + arg);
    }
    return options;
}

double numberOption (const std::map<std::string, std::string>& options, const std::string& name, double fallback)
{
    const auto it = options.find (name);
    if (it == options.end())
        return fallback;
    char* end = nullptr;
    const double v = std::strtod (it->second.c_str(), &end);
    if (end == it->second.c_str() || *end != '\0')
        throw std::runtime_error ("not a number after " + name + ": " + it->second);
    return v;
}

CoreRenderSettings renderSettings (const std::map<std::string, std::string>& options)
{
    CoreRenderSettings s;
    s.sampleRate = numberOption (options, "--rate", s.sampleRate);
    s.damping = (float) numberOption (options, "--damping", s.damping);
    s.modRate = (float) numberOption (options, "--mod-rate", s.modRate);
    s.maxSeconds = numberOption (options, "--max-seconds", s.maxSeconds);
    if (s.sampleRate < 8000 || s.sampleRate > 384000)
        throw std::runtime_error ("rate out of range 8000..384000");
    return s;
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
    try
    {
        std::string file;
        const auto options = parseOptions (argc, argv, file);
        if (options.count ("--help") || argc < 2)
        {
            std::cout << helpText;
            return argc < 2 ? 2 : 0;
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
                throw std::runtime_error ("--core-impulse needs --output FILE.wav");
            const auto audio = renderCoreImpulse (renderSettings (options), (float) numberOption (options, "--expanse", 2.4),
                                                  (float) numberOption (options, "--size", 2.0), (float) numberOption (options, "--diffusion", 1.0),
                                                  (float) numberOption (options, "--mod-depth", 0.5));
            writeWav (output->second, audio);
            return 0;
        }

        if (file.empty())
            throw std::runtime_error ("no WAV file given");
        const auto report = analyseImpulse (readWav (file));
        std::cout << (options.count ("--json") ? formatJson (report) : formatText (report));
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "vellaris-measure: " << e.what() << "\n";
        return 2;
    }
}
