/*
 * Table-driven checks of trimLogFile: each case writes numbered lines to a file, trims it, and
 * compares the bytes read back with the expected tail of whole lines, carriage returns removed, or
 * with the untouched original. numbered fills in a six-digit line number and euros builds
 * multi-byte text. A missing file and an empty path must both leave nothing behind.
 */
#include "DiagnosticsTestSupport.h"
#include "diagnostics/LogFileTrim.h"

#include <gtest/gtest.h>

using namespace diagtest;

namespace
{
struct TrimCase
{
    const char* name;
    std::string line;  ///< one line of the file, "%06d" replaced by its number
    int lineCount;
    // Otherwise the number of last lines expected to survive.
    int keptLines;     ///< -1: the file stays as it is
};

std::string numbered (const std::string& line, int number)
{
    // Only the first "%06d" is replaced; a line without one is used as it stands.
    const auto at = line.find ("%06d");
    return at == std::string::npos ? line : line.substr (0, at) + juce::String (number).paddedLeft ('0', 6).toStdString() + line.substr (at + 4);
}

std::string euros (int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\xe2\x82\xac";
    return text;
}
}

// Worked numbers: 16384 lines of 64 bytes are exactly 1 MiB and get cut, while 16383 (1,048,512
// bytes) are left alone; 262144 / 64 = 4096 exactly, so 4095 lines stay. A euro line is 7 + 20 + 1
// = 28 characters but 68 bytes, so 9362 lines stay. A single 2 MiB line with no end leaves an
// empty file.
TEST (LogFileTrim, CutsOversizedFilesToTheirLastWholeLines)
{
    // 262,144 characters are kept, minus the partial line at their start: with lines of L
    // characters that is floor(262144 / L) lines, one fewer when L divides it exactly.
    const TrimCase cases[] {
        { "one line short of 1 MB", std::string (57, 'a') + "%06d\n", 16383, -1 },
        { "exactly 1 MB", std::string (57, 'a') + "%06d\n", 16384, 262144 / 64 - 1 },
        { "2 MB of 100-character lines", std::string (93, 'b') + "%06d\n", 20972, 262144 / 100 },
        { "multi-byte characters count once", "%06d " + euros (20) + "\n", 30840, 262144 / 28 },
        { "carriage returns are dropped", std::string (92, 'c') + "%06d\r\n", 20972, 262144 / 100 },
        { "no line end at all", std::string (2 * 1048576, 'x'), 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        const auto file = temp.folder.getChildFile ("diagnostics.log");
        std::string original;
        std::vector<std::string> lines;

        for (int i = 0; i < c.lineCount; ++i)
        {
            lines.push_back (numbered (c.line, i));
            original += lines.back();
        }

        ASSERT_TRUE (file.replaceWithData (original.data(), original.size()));
        tw::trimLogFile (file);

        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        const std::string result (static_cast<const char*> (data.getData()), data.getSize());

        if (c.keptLines < 0)
        {
            EXPECT_EQ (result, original);
            continue;
        }

        std::string expected;
        // The last keptLines lines; 0 gives an empty string.
        for (size_t i = lines.size() - (size_t) c.keptLines; i < lines.size(); ++i)
            expected += lines[i];
        // The trimmed file has no "\r", so neither does the expectation.
        std::erase (expected, '\r');

        // Sizes first, so a mismatch reports two lengths; the whole comparison is a plain bool so
        // megabytes of text are not printed.
        EXPECT_EQ (result.size(), expected.size());
        EXPECT_TRUE (result == expected);
    }
}

TEST (LogFileTrim, MissingFileStaysMissing)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("diagnostics.log");
    tw::trimLogFile (file);
    // An empty path is accepted too, without creating anything.
    tw::trimLogFile (juce::File());
    EXPECT_FALSE (file.exists());
}
