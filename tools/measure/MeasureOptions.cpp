/*
 * Turns command-line arguments into MeasureOptions, throwing UsageError on the first problem.
 * parseMeasureOptions walks the arguments with an OptionReader, takes the first operand as the
 * audio file and hands each flag to its entry in optionTable, whose reader writes into a shared
 * Parse. Task flags go through chooseTask, which records the flag that picked the task so clashes
 * and later errors can name it. Once the arguments are used up, finish checks the combination,
 * since rules such as needing an output path or a rate ceiling depend on the task chosen.
 */
#include "MeasureOptions.h"

#include "common/OptionReader.h"
#include "dsp/common/PlayableSampleRates.h"

namespace vellaris::measure
{
namespace
{
    using tools::OptionReader;

    // State shared by every option reader during one parse.
    struct Parse
    {
        MeasureOptions options;
        juce::String taskFlag; // the flag that chose the task
    };

    // Repeating a task flag is accepted; flags for two different tasks fail, naming both. fail
    // does not return early, so the later task is still stored, but the parse loop stops on the
    // failure.
    void chooseTask (OptionReader& reader, Parse& parse, const juce::String& flag, Task task)
    {
        if (! reader.noValue())
            return;
        if (parse.taskFlag.isNotEmpty() && parse.options.task != task)
            reader.fail (parse.taskFlag + " and " + flag + " ask for different things; give one of them");
        parse.options.task = task;
        parse.taskFlag = flag;
    }

    template <typename Number>
    void readNumber (OptionReader& reader, Number& number, double minimum, double maximum)
    {
        // Only an accepted value is stored, cast to the field's type; a missing or refused value
        // leaves the field at its previous setting.
        if (const auto value = reader.number (minimum, maximum))
            number = (Number) *value;
    }

    void readBand (OptionReader& reader, Parse& parse)
    {
        const auto text = reader.value();
        if (! text)
            return;
        // "mid" selects the mid-frequency pair and leaves bandHz untouched.
        if (*text == "mid")
        {
            parse.options.midBand = true;
            return;
        }
        const auto hz = tools::parseDecimal (*text);
        // Any decimal from 20 to 20000 inclusive is stored as given; it is not snapped to a
        // standard octave centre.
        if (! hz || *hz < 20.0 || *hz > 20000.0)
            reader.fail ("--band takes \"mid\" or an octave band's centre from 20 to 20000 Hz, not \"" + *text + "\"");
        else
            parse.options.bandHz = *hz;
    }

    struct Option
    {
        const char* name;
        bool takesValue; // any such option given twice is refused
        void (*read) (OptionReader&, Parse&);
    };

    // Entries with takesValue go through reader.once before their reader runs; --nonzero-after
    // both picks its task and reads its threshold in seconds.
    const Option optionTable[] {
        { "--json", false,
          [] (OptionReader& r, Parse& p)
          {
              if (r.noValue())
                  p.options.json = true;
          } },
        { "--rt60-only", false, [] (OptionReader& r, Parse& p) { chooseTask (r, p, "--rt60-only", Task::rt60Only); } },
        { "--core-table", false, [] (OptionReader& r, Parse& p) { chooseTask (r, p, "--core-table", Task::coreTable); } },
        { "--core-reference", false, [] (OptionReader& r, Parse& p) { chooseTask (r, p, "--core-reference", Task::coreReference); } },
        { "--core-impulse", false, [] (OptionReader& r, Parse& p) { chooseTask (r, p, "--core-impulse", Task::coreImpulse); } },
        { "--predict", false, [] (OptionReader& r, Parse& p) { chooseTask (r, p, "--predict", Task::predict); } },
        { "--make-impulse", false, [] (OptionReader& r, Parse& p) { chooseTask (r, p, "--make-impulse", Task::makeImpulse); } },
        { "--list-reference", false, [] (OptionReader& r, Parse& p) { chooseTask (r, p, "--list-reference", Task::listReference); } },
        { "--nonzero-after", true,
          [] (OptionReader& r, Parse& p)
          {
              chooseTask (r, p, "--nonzero-after", Task::nonzeroAfter);
              readNumber (r, p.options.nonzeroAfterSeconds, 0.0, 86400.0);
          } },
        { "--output", true,
          [] (OptionReader& r, Parse& p)
          {
              if (const auto path = r.value())
                  p.options.output = path->toStdString();
          } },
        { "--rate", true,
          [] (OptionReader& r, Parse& p)
          {
              // The range here is that of the playable rates; finish narrows it further for tasks
              // that render the core.
              if (const auto rate = r.wholeNumber ((int) twdsp::PlayableSampleRates::lowest, (int) twdsp::PlayableSampleRates::highest))
                  p.options.rate = *rate;
          } },
        { "--jobs", true,
          [] (OptionReader& r, Parse& p)
          {
              if (const auto jobs = r.wholeNumber (1, 64))
                  p.options.jobs = *jobs;
          } },
        { "--damping", true, [] (OptionReader& r, Parse& p) { readNumber (r, p.options.damping, 0.0, 0.8); } },
        { "--mod-rate", true, [] (OptionReader& r, Parse& p) { readNumber (r, p.options.modRate, 0.0, 10.0); } },
        { "--max-seconds", true, [] (OptionReader& r, Parse& p) { readNumber (r, p.options.maxSeconds, 2.0, 600.0); } },
        { "--expanse", true, [] (OptionReader& r, Parse& p) { readNumber (r, p.options.expanse, 0.1, 40.0); } },
        { "--size", true, [] (OptionReader& r, Parse& p) { readNumber (r, p.options.size, 0.5, 5.0); } },
        { "--diffusion", true, [] (OptionReader& r, Parse& p) { readNumber (r, p.options.diffusion, 0.0, 1.0); } },
        { "--mod-depth", true, [] (OptionReader& r, Parse& p) { readNumber (r, p.options.modDepth, 0.0, 1.0); } },
        { "--band", true, readBand },
        { "--at", true, [] (OptionReader& r, Parse& p) { readNumber (r, p.options.at, 0.0, 600.0); } },
        { "--seconds", true, [] (OptionReader& r, Parse& p) { readNumber (r, p.options.seconds, 0.001, 600.0); } },
        { "--level", true, [] (OptionReader& r, Parse& p) { readNumber (r, p.options.level, 0.0, 1.0); } },
    };

    // Linear lookup by exact name; nullptr for any unknown flag.
    const Option* optionNamed (const juce::String& flag)
    {
        for (const auto& option : optionTable)
            if (flag == option.name)
                return &option;
        return nullptr;
    }

    // These tasks, and only these, need the operand audio file; finish enforces both directions.
    bool readsAudioFile (Task task)
    {
        return task == Task::report || task == Task::rt60Only || task == Task::nonzeroAfter;
    }

    bool rendersTheCore (Task task)
    {
        return task == Task::coreTable || task == Task::coreReference || task == Task::coreImpulse;
    }

    /** What the options say together; an error text when they do not fit. */
    juce::String finish (const Parse& parse)
    {
        const auto& options = parse.options;
        // The checks run in this order, and the first that fails is the one reported.
        if (readsAudioFile (options.task) && options.file.empty())
            return "no audio file given (see --help)";
        if (! readsAudioFile (options.task) && ! options.file.empty())
            return "unexpected argument \"" + juce::String::fromUTF8 (options.file.c_str()) + "\": " + parse.taskFlag + " reads no audio file";
        if ((options.task == Task::makeImpulse || options.task == Task::coreImpulse) && options.output.empty())
            return parse.taskFlag + " needs --output FILE.wav";
        // A --rate above highestCoreRate is refused only for tasks that render the core; other
        // tasks keep the full playable range.
        if (rendersTheCore (options.task) && options.rate && *options.rate > highestCoreRate)
            return "--rate takes a whole number from " + juce::String ((int) twdsp::PlayableSampleRates::lowest) + " to "
                 + juce::String (highestCoreRate) + " for the core's renders, not " + juce::String (*options.rate);
        // The impulse must lie inside the file: with --seconds 1, an --at of 1 or more is refused.
        if (options.task == Task::makeImpulse && options.at >= options.seconds)
            return "--at " + juce::String (options.at) + " lies past the end of the file: --seconds " + juce::String (options.seconds)
                 + " (give a longer --seconds or an earlier --at)";
        return {};
    }
} // namespace

MeasureOptions parseMeasureOptions (const juce::StringArray& arguments)
{
    Parse parse;
    OptionReader reader (arguments);

    // Stops at the first failure, so only the first error is ever reported.
    while (! reader.atEnd() && ! reader.failed())
    {
        const auto flag = reader.advance();

        // These answer at once, whatever else the command line holds.
        if (flag == "--help" || flag == "-h" || flag == "--version")
        {
            parse.options.task = flag == "--version" ? Task::version : Task::help;
            return parse.options;
        }

        // Only the first operand becomes the file; a second operand falls through to failUnknown
        // below.
        if (reader.isOperand() && parse.options.file.empty())
        {
            parse.options.file = flag.toStdString();
            continue;
        }

        const auto* option = reader.isOperand() ? nullptr : optionNamed (flag);
        if (option == nullptr)
        {
            reader.failUnknown();
            continue;
        }
        // Registering with once before reading makes a repeated value-taking option fail.
        if (option->takesValue)
            reader.once (option->name);
        option->read (reader, parse);
    }

    if (reader.failed())
        throw UsageError (reader.error.toStdString());
    // The combination is checked only after every argument was read without failure.
    if (const auto error = finish (parse); error.isNotEmpty())
        throw UsageError (error.toStdString());
    return parse.options;
}
} // namespace vellaris::measure
