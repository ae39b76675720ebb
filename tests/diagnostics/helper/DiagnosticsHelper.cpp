// A second process for the diagnostics tests: it shares the log file with the test program.
//   write LOGFILE LABEL COUNT READYFILE GOFILE: one instance; creates READYFILE, waits for GOFILE,
//       then logs "LABEL 0" .. "LABEL COUNT-1".
//   trim-twice LOGFILE FILLERBYTES: one instance (which trims an oversized file), then FILLERBYTES
//       of filler lines appended, then a second instance (which must not trim again).
#include "diagnostics/Diagnostics.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
int write (const juce::StringArray& args)
{
    if (args.size() != 6)
        return 2;

    tw::Diagnostics diagnostics { juce::File (args[1]) };
    const juce::File ready (args[4]), go (args[5]);

    if (! ready.create())
        return 3;

    for (int waitedMs = 0; ! go.exists(); ++waitedMs)
    {
        if (waitedMs > 20000)
            return 4;
        juce::Thread::sleep (1);
    }

    for (int i = 0; i < args[3].getIntValue(); ++i)
        diagnostics.log (args[2] + " " + juce::String (i));

    return 0;
}

int trimTwice (const juce::StringArray& args)
{
    if (args.size() != 3)
        return 2;

    const juce::File logFile (args[1]);
    tw::Diagnostics first { logFile };
    {
        juce::FileOutputStream out (logFile);
        const juce::String line = "filler line of the second instance, long enough to add up quickly\n";

        for (juce::int64 written = 0; written < args[2].getLargeIntValue(); written += line.length())
            out << line;
    }
    tw::Diagnostics second { logFile };
    return 0;
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (args[0] == "write")
        return write (args);
    if (args[0] == "trim-twice")
        return trimTwice (args);

    std::cerr << "unknown mode\n";
    return 2;
}
