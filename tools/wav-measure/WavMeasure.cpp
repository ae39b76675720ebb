// Reads one channel of a WAV file and prints the measurements asked for, one per line.
#include <support/SpectrumAnalysis.h>

#include "common/AudioFileInput.h"
#include "common/OptionReader.h"
#include "common/StandardDescriptors.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace vellaris::tools;

// The program's name, used in the version line and in failure reports.
constexpr const char* program = "vellaris-wav-measure";

// Printed for --help and -h, and also when no arguments are given, which exits with the usage
// error code.
const char* usage = R"(Usage: vellaris-wav-measure FILE [options]
       vellaris-wav-measure --help | --version

Reads an audio file (WAV, AIFF, FLAC or Ogg Vorbis, as vellaris-render does) whole. Options take
their value as "--name VALUE" or "--name=VALUE".

Options, applied in order; each measurement prints one line:
  --channel N          channel to read (default 0)
  --from S / --to S    the stretch measured, in seconds within the file (default: all of it)
  --onset DB           index of the first sample at or above DB dBFS (relative to the file start)
  --rms                RMS level of the stretch in dBFS
  --peak               peak level of the stretch in dBFS and its sample index
  --level HZ           spectrum level at HZ in dB (0 dB = full-scale sine; the stretch's last 2^16
                       samples or fewer, a stretch shorter than 256 samples whole)
  --peak-in LOW HIGH   frequency of the strongest component between LOW and HIGH Hz
  --others HZ[,HZ...]  strongest component farther than 8 bins from every listed frequency, in dB
  --nonzero-after S    count of non-zero samples from S seconds to the end of the stretch
  --minus FILE         subtracts FILE (same rate, same length or longer) from the audio read so far
  --centroid           the stretch's energy centre, as a sample index from the file start

--channel, --from and --to hold for the measurements after them and may be given again between
two measurements, but not twice with none between. Measurements and --minus may be repeated.
Frequencies go up to half the file's rate. A stretch that holds no samples is refused.

Exit codes: 0 done; 1 a file could not be read; 2 a bad command line.
)";

/** Thrown once the option reader holds the problem: nothing more is measured or printed. */
struct Refused
{
};

// The message is left in the option reader. The throw unwinds to main's catch, which reports
// options.error with exit code 2.
[[noreturn]] void refuse (OptionReader& options, const juce::String& message)
{
    options.fail (message);
    throw Refused {};
}

// Uses the stream's default formatting of six significant digits, so 0.5 prints as "0.5" and
// 1234567 as "1.23457e+06".
juce::String numberText (double number)
{
    std::ostringstream text;
    text << number;
    return text.str();
}

/** The option's next value as a plain decimal number from `minimum` to `maximum`; otherwise the
    tool stops, saying that `option` takes `what`. */
double readNumber (OptionReader& options, const juce::String& option, double minimum, double maximum, const juce::String& what)
{
    // An empty value means the reader has already recorded the problem, so there is only the
    // unwinding left to do.
    const auto text = options.value();
    if (! text)
        throw Refused {};

    const auto number = parseDecimal (*text);
    // Both bounds are inclusive, so a time equal to the file's length or a frequency equal to half
    // its rate is accepted.
    if (! number || *number < minimum || *number > maximum)
        refuse (options, option + " takes " + what + ", not \"" + *text + "\"");
    return *number;
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::String& path, juce::String& error)
{
    // Relative paths are resolved against the current working directory.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    auto opened = openAudioFile (file, "\"" + file.getFullPathName() + "\"");
    error = opened.error;
    return std::move (opened.reader);
}

/** The file read whole and the stretch of one channel that the measurements look at. */
class Recording
{
public:
    // Every channel is read whole into memory as float. Setting `to` to the full length makes the
    // whole file the default stretch.
    explicit Recording (juce::AudioFormatReader& reader)
        : audio ((int) reader.numChannels, (int) reader.lengthInSamples), rate (reader.sampleRate)
    {
        reader.read (&audio, 0, audio.getNumSamples(), 0, true, true);
        to = seconds();
    }

    double seconds() const { return audio.getNumSamples() / rate; }
    double nyquist() const { return rate / 2.0; }

    juce::String lengthText() const
    {
        return numberText (seconds()) + " s (" + juce::String (audio.getNumSamples()) + " samples)";
    }

    /** A time in seconds within the file: a stretch or position past its end would read nothing. */
    double readTime (OptionReader& options, const juce::String& option) const
    {
        return readNumber (options, option, 0.0, seconds(), "a time in seconds within the file, which is " + lengthText() + " long");
    }

    double readFrequency (OptionReader& options, const juce::String& option) const
    {
        return readNumber (options, option, 0.0, nyquist(), frequencyRange());
    }

    juce::String frequencyRange() const { return "a frequency from 0 to " + numberText (nyquist()) + " Hz, half the file's rate"; }

    void readChannel (OptionReader& options)
    {
        // Accepts only indices from 0 to the channel count minus one.
        const auto number = options.wholeNumber (0, audio.getNumChannels() - 1);
        if (! number)
            throw Refused {};
        channel = *number;
    }

    void readFrom (OptionReader& options, const juce::String& option) { from = readTime (options, option); }
    void readTo (OptionReader& options, const juce::String& option) { to = readTime (options, option); }

    /** The stretch's first sample index and its samples; an empty stretch stops the tool. */
    std::pair<size_t, std::vector<double>> stretch (OptionReader& options, const juce::String& measurement) const
    {
        // Both ends round to the nearest sample. At 48 kHz, --from 0.1 --to 0.2 gives samples 4800
        // to 9599. A `from` past `to` leaves end <= start and is refused like an empty stretch.
        const auto start = std::lround (from * rate);
        const auto end = std::lround (to * rate);
        if (end <= start)
            refuse (options, measurement + ": the stretch from " + numberText (from) + " s to " + numberText (to)
                                 + " s holds no samples");

        // The samples are copied as doubles, and the start index is returned so that measurements
        // can report indices from the start of the file.
        std::vector<double> x;
        for (auto i = start; i < end; ++i)
            x.push_back (audio.getSample (channel, (int) i));
        return { (size_t) start, x };
    }

    /** Subtracts another file of the same rate and channels, at least as long, from the audio. */
    juce::String subtract (juce::AudioFormatReader& other, const juce::String& path)
    {
        // The rate must match exactly; no resampling is done.
        if (other.sampleRate != rate || (int) other.numChannels != audio.getNumChannels())
            return "cannot subtract \"" + path + "\": another rate or channel count";
        // A longer file is allowed, and only its first samples, as many as this file holds, are
        // read.
        if (other.lengthInSamples < audio.getNumSamples())
            return "cannot subtract \"" + path + "\": it is " + juce::String (other.lengthInSamples)
                   + " samples long, shorter than the " + juce::String (audio.getNumSamples()) + " of the file measured";

        juce::AudioBuffer<float> subtrahend (audio.getNumChannels(), audio.getNumSamples());
        other.read (&subtrahend, 0, audio.getNumSamples(), 0, true, true);
        for (int c = 0; c < audio.getNumChannels(); ++c)
            audio.addFrom (c, 0, subtrahend, c, 0, audio.getNumSamples(), -1.0f);
        return {};
    }

private:
    juce::AudioBuffer<float> audio;
    double rate;
    int channel = 0;
    double from = 0.0, to = 0.0;
};

int fftOrderFor (size_t samples)
{
    // Picks the largest order from 16 down to 8 whose size fits in the stretch. For example, 10000
    // samples give order 13 (8192) and 100000 give 16 (65536). Under 256 samples the order stays
    // at 8.
    int order = 16;
    while (order > 8 && ((size_t) 1 << order) > samples)
        --order;
    return order;
}

/** Refuses a setting given again before a measurement used its first value. */
class SettingsInUse
{
public:
    // Records each setting given since the last measurement. A repeat before a measurement is
    // refused.
    void given (OptionReader& options, const juce::String& option)
    {
        if (unused.contains (option))
            refuse (options, option + " is given twice with no measurement between: the first value would be lost");
        unused.add (option);
    }

    // Called after every measurement, so the same setting may then be given again.
    void measured() { unused.clear(); }

private:
    juce::StringArray unused;
};

bool isSetting (const juce::String& option)
{
    return option == "--channel" || option == "--from" || option == "--to";
}
} // namespace

int main (int argc, char** argv)
{
    openClosedStandardStreams();

    juce::StringArray arguments;
    for (int a = 1; a < argc; ++a)
        arguments.add (juce::String::fromUTF8 (argv[a]));

    OptionReader options (arguments);
    // An empty string when there are no arguments at all.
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

    // The first argument must be the file path, as the reader judges operands.
    if (! options.isOperand())
        return reportFailure (program, "the file comes first (see --help), not \"" + first + "\"", exitUsageError);

    juce::String error;
    auto reader = openReader (first, error);
    if (reader == nullptr)
        return reportFailure (program, error, exitFileError);

    // The file is read whole before any option is parsed, so times can be checked against its
    // length.
    Recording recording (*reader);
    SettingsInUse settings;
    using testing_support::Spectrum;

    try
    {
        // Stops at the end of the arguments, or as soon as the reader records a failure without
        // throwing, as failUnknown does.
        while (! options.atEnd() && ! options.failed())
        {
            const auto option = options.advance();

            if (isSetting (option))
            {
                // Checked before the value is read, so a repeated setting is refused even when its
                // value is valid.
                settings.given (options, option);
                if (option == "--channel")
                    recording.readChannel (options);
                else if (option == "--from")
                    recording.readFrom (options, option);
                else
                    recording.readTo (options, option);
            }
            else if (option == "--minus")
            {
                // A missing value leaves the reader failed, and the loop then ends with the usage
                // error.
                const auto path = options.value().value_or ("");
                if (options.failed())
                    break;

                auto other = openReader (path, error);
                if (other == nullptr)
                    return reportFailure (program, error, exitFileError);
                // A mismatched file is a file error (exit 1), not a command-line error.
                if (const auto problem = recording.subtract (*other, path); problem.isNotEmpty())
                    return reportFailure (program, problem, exitFileError);
            }
            else if (option == "--onset")
            {
                // dBFS converts to amplitude: -6 gives 10^(-0.3) ≈ 0.501. The range only keeps the
                // number finite.
                const auto threshold = std::pow (10.0, readNumber (options, option, -1.0e9, 1.0e9, "a level in dBFS") / 20.0);
                const auto [start, x] = recording.stretch (options, option);
                // Prints -1 when no sample in the stretch reaches the threshold.
                long found = -1;
                for (size_t i = 0; i < x.size() && found < 0; ++i)
                    if (std::abs (x[i]) >= threshold)
                        found = (long) (start + i);
                std::cout << "onset " << found << "\n";
            }
            else if (option == "--rms")
            {
                const auto [start, x] = recording.stretch (options, option);
                std::cout << "rms_db " << Spectrum::toDb (testing_support::rms (x, 0, x.size())) << "\n";
            }
            else if (option == "--peak")
            {
                const auto [start, x] = recording.stretch (options, option);
                // The strict comparison keeps the earliest of equal peaks; the index printed
                // counts from the start of the file.
                size_t at = 0;
                for (size_t i = 0; i < x.size(); ++i)
                    if (std::abs (x[i]) > std::abs (x[at]))
                        at = i;
                std::cout << "peak_db " << Spectrum::toDb (std::abs (x[at])) << " at " << start + at << "\n";
            }
            else if (option == "--centroid")
            {
                const auto [start, x] = recording.stretch (options, option);
                // Each index is weighted by its sample's energy. Equal energy at samples 100 and
                // 300 gives 200, and a silent stretch prints -1.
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
                // S is checked against the file's length, not the stretch's. With the stretch
                // starting at 4800 and S = 0.05 at 48 kHz, 2400 − 4800 clamps to 0 and the whole
                // stretch is counted. An S past the stretch's end counts 0.
                const auto seconds = recording.readTime (options, option);
                const auto [start, x] = recording.stretch (options, option);
                const auto firstCounted = (size_t) std::max (0L, std::lround (seconds * reader->sampleRate) - (long) start);
                long count = 0;
                for (auto i = firstCounted; i < x.size(); ++i)
                    count += x[i] != 0.0 ? 1 : 0;
                std::cout << "nonzero " << count << "\n";
            }
            else if (option == "--level")
            {
                // The option's value is read before the stretch is checked, so a bad frequency is
                // reported first.
                const auto frequency = recording.readFrequency (options, option);
                const auto [start, x] = recording.stretch (options, option);
                const Spectrum spectrum (x, fftOrderFor (x.size()), reader->sampleRate);
                std::cout << "level_db " << frequency << " " << spectrum.levelAt (frequency) << "\n";
            }
            else if (option == "--peak-in")
            {
                const auto low = recording.readFrequency (options, option);
                const auto high = recording.readFrequency (options, option);
                // LOW equal to HIGH is allowed.
                if (high < low)
                    refuse (options, option + " takes LOW then HIGH, not " + numberText (low) + " then " + numberText (high));
                const auto [start, x] = recording.stretch (options, option);
                const Spectrum spectrum (x, fftOrderFor (x.size()), reader->sampleRate);
                const auto frequency = spectrum.peakFrequency (low, high);
                std::cout << "peak_hz " << frequency << " level_db " << spectrum.levelAt (frequency) << "\n";
            }
            else if (option == "--others")
            {
                std::vector<double> listed;
                for (const auto& field : juce::StringArray::fromTokens (options.value().value_or (""), ",", {}))
                {
                    const auto frequency = parseDecimal (field);
                    if (! frequency || *frequency < 0.0 || *frequency > recording.nyquist())
                        refuse (options, option + " takes frequencies separated by commas, each " + recording.frequencyRange()
                                             + ", not \"" + field + "\"");
                    listed.push_back (*frequency);
                }
                // A missing value was recorded by the reader rather than thrown, so the loop stops
                // here.
                if (options.failed())
                    break;
                const auto [start, x] = recording.stretch (options, option);
                const Spectrum spectrum (x, fftOrderFor (x.size()), reader->sampleRate);
                std::cout << "others_db " << spectrum.strongestOutside (listed, 8, 20.0) << "\n";
            }
            else
            {
                // Records the unknown option; the loop condition then stops at the failure.
                options.failUnknown();
            }

            // Any option other than a setting or --minus counts as a measurement and frees the
            // settings to be given again.
            if (! isSetting (option) && option != "--minus")
                settings.measured();
        }
    }
    catch (const Refused&)
    {
    }
    // Command-line problems end here with exit code 2; file errors have already returned 1.
    return options.failed() ? reportFailure (program, options.error, exitUsageError) : exitDone;
}
