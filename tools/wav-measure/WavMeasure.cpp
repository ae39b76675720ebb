// Reads one channel of a WAV file and prints the measurements asked for, one per line.
#include <support/SpectrumAnalysis.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace
{
const char* usage = R"(Usage: vellaris-wav-measure FILE [options]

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
)";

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
    if (argc < 2 || std::string (argv[1]) == "--help")
    {
        std::cout << usage;
        return argc < 2 ? 2 : 0;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])));
    if (reader == nullptr)
    {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }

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

    for (int a = 2; a < argc; ++a)
    {
        const std::string option = argv[a];
        auto next = [&] { return a + 1 < argc ? std::string (argv[++a]) : std::string(); };
        const auto [start, x] = stretch();

        if (option == "--channel")
            channel = std::clamp (std::stoi (next()), 0, audio.getNumChannels() - 1);
        else if (option == "--from")
            from = std::stod (next());
        else if (option == "--to")
            to = std::stod (next());
        else if (option == "--onset")
        {
            const auto threshold = std::pow (10.0, std::stod (next()) / 20.0);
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
            const auto path = next();
            std::unique_ptr<juce::AudioFormatReader> other (formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (path)));
            if (other == nullptr || other->sampleRate != rate || other->numChannels != reader->numChannels)
            {
                std::cerr << "cannot subtract " << path << "\n";
                return 1;
            }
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
            const auto first = (size_t) std::max (0L, std::lround (std::stod (next()) * rate) - (long) start);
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
                const auto f = std::stod (next());
                std::cout << "level_db " << f << " " << spectrum.levelAt (f) << "\n";
            }
            else if (option == "--peak-in")
            {
                const auto low = std::stod (next());
                const auto high = std::stod (next());
                const auto f = spectrum.peakFrequency (low, high);
                std::cout << "peak_hz " << f << " level_db " << spectrum.levelAt (f) << "\n";
            }
            else
            {
                std::vector<double> listed;
                auto text = next();
                for (size_t p = 0; p < text.size();)
                {
                    const auto comma = text.find (',', p);
                    listed.push_back (std::stod (text.substr (p, comma - p)));
                    p = comma == std::string::npos ? text.size() : comma + 1;
                }
                std::cout << "others_db " << spectrum.strongestOutside (listed, 8, 20.0) << "\n";
            }
        }
        else
        {
            std::cerr << "unknown option " << option << "\n" << usage;
            return 2;
        }
    }
    return 0;
}
