// Reads one channel of a WAV file and prints the measurements asked for, one per line.
#include <support/SpectrumAnalysis.h>

#include "common/AudioFileInput.h"
#include "common/OptionReader.h"
#include "common/StandardDescriptors.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace
{
constexpr const char* program = "vellaris-wav-measure";

const char* usage = R"(Usage: vellaris-wav-measure FILE [options]
       vellaris-wav-measure --help | --version

Reads an audio file (WAV, AIFF, FLAC or Ogg Vorbis, as vellaris-render does) whole. Options take
their value as "--name VALUE" or "--name=VALUE".

Options, applied in order; each measurement prints one line:
  --channel N          channel to read (default 0)
  --from S / --to S    the stretch measured, in seconds (default: all of it)
  --onset DB           index of the first sample at or above DB dBFS (relative to the file start)
  --rms                RMS level of the stretch in dBFS
  --peak               peak level of the stretch in dBFS and its sample index
  --level HZ           spectrum level at HZ in dB (0 dB = full-scale sine; last 2^16 samples or fewer)
  --peak-in LOW HIGH   frequency of the strongest component between LOW and HIGH Hz
  --others HZ[,HZ...]  strongest component farther than 8 bins from every listed frequency, in dB
  --nonzero-after S    count of non-zero samples from S seconds to the end of the stretch
  --minus FILE         subtracts FILE (same rate, same length or longer) from the audio read so far
  --centroid           the stretch's energy centre, as a sample index from the file start

Exit codes: 0 done; 1 a file could not be read; 2 a bad command line.
)";

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::String& path, juce::String& error)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    auto opened = vellaris::tools::openAudioFile (file, "\"" + file.getFullPathName() + "\"");
    error = opened.error;
    return std::move (opened.reader);
}

int fftOrderFor (size_t samples)
{
    int order = 16;
    while (order > 8 && ((size_t) 1 << order) > samples)
        --order;
    return order;
}
} // namespace

int main (int argc, char** argv)
{
    vellaris::tools::openClosedStandardStreams();

    using namespace vellaris::tools;

    juce::StringArray arguments;
    for (int a = 1; a < argc; ++a)
        arguments.add (juce::String::fromUTF8 (argv[a]));

    OptionReader options (arguments);
    const auto first = options.atEnd() ? juce::String() : options.advance();

    if (first == "--help" || first == "-h" || first.isEmpty())
    {
        std::cout << usage;
        return first.isEmpty() ? exitUsageError : exitDone;
    }

    if (first == "--version")
    {
        std::cout << versionLine (program) << std::endl;
        return exitDone;
    }

    if (! options.isOperand())
        return reportFailure (program, "the file comes first (see --help), not \"" + first + "\"", exitUsageError);

    juce::String error;
    auto reader = openReader (first, error);
    if (reader == nullptr)
        return reportFailure (program, error, exitFileError);

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    const auto rate = reader->sampleRate;

    int channel = 0;
    double from = 0.0, to = audio.getNumSamples() / rate;

    auto stretch = [&] {
        const auto start = (size_t) std::clamp ((int) std::lround (from * rate), 0, audio.getNumSamples());
        const auto end = (size_t) std::clamp ((int) std::lround (to * rate), (int) start, audio.getNumSamples());
        std::vector<double> x;
        for (auto i = start; i < end; ++i)
            x.push_back (audio.getSample (channel, (int) i));
        return std::make_pair (start, x);
    };

    // A bad value stops the tool before the measurement that needed it prints.
    struct BadValue {};
    auto numberOf = [&options]
    {
        if (const auto number = options.number (-1.0e9, 1.0e9))
            return *number;
        throw BadValue {};
    };

    try
    {
        while (! options.atEnd() && ! options.failed())
        {
            const auto option = options.advance().toStdString();
            const auto [start, x] = stretch();

            if (option == "--channel")
            {
                const auto number = options.wholeNumber (0, audio.getNumChannels() - 1);
                if (! number)
                    throw BadValue {};
                channel = *number;
            }
            else if (option == "--from")
                from = numberOf();
            else if (option == "--to")
                to = numberOf();
            else if (option == "--onset")
            {
                const auto threshold = std::pow (10.0, numberOf() / 20.0);
                long found = -1;
                for (size_t i = 0; i < x.size() && found < 0; ++i)
                    if (std::abs (x[i]) >= threshold)
                        found = (long) (start + i);
                std::cout << "onset " << found << "\n";
            }
            else if (option == "--rms")
                std::cout << "rms_db " << testing_support::Spectrum::toDb (testing_support::rms (x, 0, x.size())) << "\n";
            else if (option == "--peak")
            {
                size_t at = 0;
                for (size_t i = 0; i < x.size(); ++i)
                    if (std::abs (x[i]) > std::abs (x[at]))
                        at = i;
                std::cout << "peak_db " << testing_support::Spectrum::toDb (x.empty() ? 0.0 : std::abs (x[at])) << " at "
                          << start + at << "\n";
            }
            else if (option == "--minus")
            {
                const auto path = options.value().value_or ("");
                if (options.failed())
                    break;

                auto other = openReader (path, error);
                if (other == nullptr)
                    return reportFailure (program, error, exitFileError);
                if (other->sampleRate != rate || other->numChannels != reader->numChannels)
                    return reportFailure (program, "cannot subtract \"" + path + "\": another rate or channel count", exitFileError);
                juce::AudioBuffer<float> subtrahend ((int) other->numChannels, audio.getNumSamples());
                subtrahend.clear();
                other->read (&subtrahend, 0, std::min (audio.getNumSamples(), (int) other->lengthInSamples), 0, true, true);
                for (int c = 0; c < audio.getNumChannels(); ++c)
                    audio.addFrom (c, 0, subtrahend, c, 0, audio.getNumSamples(), -1.0f);
            }
            else if (option == "--centroid")
            {
                double weighted = 0.0, total = 0.0;
                for (size_t i = 0; i < x.size(); ++i)
                {
                    weighted += (double) (start + i) * x[i] * x[i];
                    total += x[i] * x[i];
                }
                std::cout << "centroid " << (total > 0.0 ? weighted / total : -1.0) << "\n";
            }
            else if (option == "--nonzero-after")
            {
                const auto first = (size_t) std::max (0L, std::lround (numberOf() * rate) - (long) start);
                long count = 0;
                for (auto i = first; i < x.size(); ++i)
                    count += x[i] != 0.0 ? 1 : 0;
                std::cout << "nonzero " << count << "\n";
            }
            else if (option == "--level" || option == "--peak-in" || option == "--others")
            {
                const testing_support::Spectrum spectrum (x, fftOrderFor (x.size()), rate);
                if (option == "--level")
                {
                    const auto f = numberOf();
                    std::cout << "level_db " << f << " " << spectrum.levelAt (f) << "\n";
                }
                else if (option == "--peak-in")
                {
                    const auto low = numberOf();
                    const auto high = numberOf();
                    const auto f = spectrum.peakFrequency (low, high);
                    std::cout << "peak_hz " << f << " level_db " << spectrum.levelAt (f) << "\n";
                }
                else
                {
                    std::vector<double> listed;
                    for (const auto& field : juce::StringArray::fromTokens (options.value().value_or (""), ",", {}))
                    {
                        const auto frequency = parseDecimal (field);
                        if (! frequency)
                            options.fail ("--others takes frequencies in Hz separated by commas, not \"" + field + "\"");
                        listed.push_back (frequency.value_or (0.0));
                    }
                    if (options.failed())
                        break;
                    std::cout << "others_db " << spectrum.strongestOutside (listed, 8, 20.0) << "\n";
                }
            }
            else
            {
                options.failUnknown();
            }
        }
    }
    catch (const BadValue&)
    {
    }
    return options.failed() ? reportFailure (program, options.error, exitUsageError) : exitDone;
}
