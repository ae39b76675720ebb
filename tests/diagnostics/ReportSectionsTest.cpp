/*
 * Checks the text builders behind the sections of a problem report. The sections covered are dBFS
 * and percent strings, the report tag, the UTC offset, the zlib-in-Base64 saved state, the scan of
 * earlier sessions in the shared log, the home-folder path, the build and compiler lines, the
 * machine model and firmware files, the language fallback, and the audio and page-window lines.
 * Each test feeds fixed inputs to one free function and compares the exact lines that come back.
 * The small helpers here rebuild those inputs: a zlib inflater for the encoded state, log lines in
 * the file's own format, and a guard that pins TZ so local times come out the same on any machine.
 */
#include "DiagnosticsTestSupport.h"
#include "diagnostics/AudioAndWindowTexts.h"
#include "diagnostics/BuildAndHostTexts.h"
#include "diagnostics/ComputerTexts.h"
#include "diagnostics/EarlierSessions.h"
#include "diagnostics/ProblemReport.h"
#include "diagnostics/ReportTexts.h"
#include "diagnostics/SavedStateEncoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

using namespace diagtest;

namespace
{
// Reverses the saved-state encoding. It joins the Base64 lines with no separator, decodes them,
// then inflates the bytes as a zlib stream. A failed Base64 decode is only recorded as a non-fatal
// failure, so inflation still runs on whatever bytes were decoded.
juce::MemoryBlock inflate (const juce::StringArray& base64Lines)
{
    juce::MemoryOutputStream decoded;
    EXPECT_TRUE (juce::Base64::convertFromBase64 (decoded, base64Lines.joinIntoString ({})));

    // false means the input stream reads the decoded bytes in place, so `decoded` must outlive
    // `compressed`, and it does inside this function.
    juce::MemoryInputStream compressed (decoded.getData(), decoded.getDataSize(), false);
    // zlibFormat expects the two-byte zlib header that the encoder is required to write; false
    // leaves ownership of `compressed` with this function.
    juce::GZIPDecompressorInputStream zlib (&compressed, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryBlock original;
    // -1 reads until the stream ends. The temporary output stream overwrites `original` rather
    // than appending, and it is destroyed at the end of this statement, before `original` is
    // returned.
    juce::MemoryOutputStream (original, false).writeFromInputStream (zlib, -1);
    return original;
}

// Builds a log line in the form the session scanner parses: time, ".000", two spaces, "s=" and the
// session id, " #" and the instance serial, two spaces, then the text. For example, serial 2 gives
// "... s=11111111 #2  opened ...". The serial tells apart instances of the same session.
juce::String fileLine (const char* when, const char* session, int serial, const juce::String& text)
{
    return juce::String (when) + ".000  s=" + session + " #" + juce::String (serial) + "  " + text;
}

/** Sets TZ for one test and restores it. */
struct ScopedTimeZone
{
    // The old value is copied into `previous` before setenv runs, because the pointer getenv
    // returns may no longer be valid after the environment changes.
    explicit ScopedTimeZone (const char* zone)
    {
        if (const char* old = std::getenv ("TZ"))
            previous = old;

        setenv ("TZ", zone, 1);
        // tzset makes the C library read TZ again; without it, local-time conversions could keep
        // using the zone it had before.
        tzset();
    }

    ~ScopedTimeZone()
    {
        // If TZ was unset before the test, it is unset again rather than left as an empty or UTC
        // value.
        if (previous)
            setenv ("TZ", previous->c_str(), 1);
        else
            unsetenv ("TZ");

        tzset();
    }

    // Empty when TZ was not set when the guard was made.
    std::optional<std::string> previous;
};
}

// Any peak that is not above zero, NaN included, reads as "silence". Otherwise the value is
// 20*log10(peak) with one decimal: 0.5 gives -6.02, shown as "-6.0". The result is not clamped
// above 0 dB, so 2.0 gives "6.0". At the low end, 1e-30 would be -600 dB but shows as -200.0, so
// very small peaks are floored there.
TEST (ReportTexts, PeaksAndPercentages)
{
    const struct { float peak; const char* text; } peaks[] {
        { 0.0f, "silence" },
        { -0.5f, "silence" },
        { std::numeric_limits<float>::quiet_NaN(), "silence" },
        { 1.0f, "0.0 dBFS" },
        { 0.5f, "-6.0 dBFS" },
        { 2.0f, "6.0 dBFS" },
        { 1.0e-30f, "-200.0 dBFS" },
    };

    for (const auto& c : peaks)
        EXPECT_EQ (tw::formatPeakDb (c.peak), c.text) << c.peak;

    // The fraction is multiplied by 100 and shown with one decimal; values above 1 pass through,
    // so 1.315 becomes "131.5 %".
    EXPECT_EQ (tw::formatPercent (0.0), "0.0 %");
    EXPECT_EQ (tw::formatPercent (1.315), "131.5 %");
    EXPECT_EQ (tw::formatPercent (0.25), "25.0 %");
}

TEST (ReportTexts, TagHasFourHexDigitsAndTheLocalDate)
{
    // The last argument true makes this a local time, and the tag's date part comes from that
    // local date. JUCE counts months from zero, so the month digits in the tag read one higher
    // than the argument here.
    const juce::Time december13 (2026, 11, 13, 12, 0, 0, 0, true);
    // The hex part is the top 16 bits of the random value, in upper case. 0x0a3f1234 gives "0A3F".
    // 0x0000ffff gives "0000" because its set bits are all in the low half, which is dropped.
    const struct { juce::uint32 random; const char* tag; } cases[] {
        { 0u, "0000-1213" },
        { 0x0000ffffu, "0000-1213" },
        { 0x0a3f1234u, "0A3F-1213" },
        { 0xffffffffu, "FFFF-1213" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tw::makeReportTag (c.random, december13), c.tag);
}

TEST (ReportTexts, UtcOffsetKeepsItsSignBelowOneHour)
{
    // The offset is in seconds and shown as sign, hours, colon, minutes; zero becomes "Z". 19800 s
    // is 5.5 h, giving "+05:30". -1800 s must come out as "-00:30": the sign is kept even though
    // the hour part is zero, which a signed hour value alone would lose.
    const struct { int seconds; const char* text; } cases[] {
        { 0, "Z" }, { 3600, "+01:00" }, { 19800, "+05:30" }, { -1800, "-00:30" }, { -12600, "-03:30" }, { 45900, "+12:45" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tw::formatUtcOffset (c.seconds), c.text) << c.seconds;
}

TEST (ReportTexts, MadeLineOnAComputerOnUtc)
{
    // Pinning the zone to UTC makes the local time printed in the line equal the UTC moment built
    // on the next line, whose last argument false marks it as UTC.
    const ScopedTimeZone utc ("UTC");
    const juce::Time moment (2026, 11, 14, 18, 3, 7, 0, false);
    EXPECT_EQ (tw::describeMadeAt (moment),
               "Made 2026-12-14 18:03:07 (UTCZ). Nothing here names you or your computer; nothing was sent.");
}

TEST (SavedStateEncoding, SizeLineThenZlibInBase64LinesOf76)
{
    // A fixed seed makes the "random" states the same on every run, so a failure can be
    // reproduced.
    juce::Random random (7);

    // The sizes cover three cases. 1000 bytes of a repeating seven-letter pattern compress to a
    // few lines. 3000 random bytes barely compress and fill many full lines. 57 random bytes give
    // a short body whose last line is partial.
    for (const size_t size : { (size_t) 1000, (size_t) 3000, (size_t) 57 })
    {
        juce::MemoryBlock state (size);

        for (size_t i = 0; i < size; ++i)
            static_cast<char*> (state.getData())[i] = (char) (size == 1000 ? 'a' + (i % 7) : random.nextInt (256));

        const auto lines = tw::encodeSavedState (state);
        // The header line plus at least one body line; ASSERT stops the iteration here, so the
        // indexing below never runs on a too-short result.
        ASSERT_GE (lines.size(), 2);
        EXPECT_EQ (lines[0], "(" + juce::String ((int) size) + " bytes)");

        const auto body = juce::StringArray (lines.begin() + 1, lines.size() - 1);

        // Every body line except the last is exactly 76 characters; the last one holds the
        // remaining 1 to 76 characters.
        for (int i = 0; i < body.size(); ++i)
        {
            if (i + 1 < body.size())
                EXPECT_EQ (body[i].length(), 76) << i;
            else
                EXPECT_TRUE (body[i].length() > 0 && body[i].length() <= 76) << body[i];
        }

        juce::MemoryOutputStream decoded;
        ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, body.joinIntoString ({})));
        ASSERT_GT (decoded.getDataSize(), 2u);
        // 0x78 is the zlib header byte for deflate with a 32 KB window. A gzip stream (0x1f) or
        // raw deflate would fail here, and they would also fail to inflate with zlibFormat.
        EXPECT_EQ ((unsigned char) static_cast<const char*> (decoded.getData())[0], 0x78) << "a zlib stream, not gzip or raw";
        // In the zlib header, 0xda is the flag byte that declares maximum compression.
        EXPECT_EQ ((unsigned char) static_cast<const char*> (decoded.getData())[1], 0xda) << "best compression";
        // The full round trip must give back the exact input bytes.
        EXPECT_EQ (inflate (body), state);
    }

    // An empty state still gets its size line but no Base64 body.
    EXPECT_EQ (tw::encodeSavedState ({}), juce::StringArray ("(0 bytes)"));
}

// aaaaaaaa is the current session, so all its lines are left out. In 11111111, instances #1 and #2
// opened but only #1 closed, so that session counts one unclosed instance. 22222222 opened and
// closed, so it is not listed as unclosed. 33333333 has no "opened" line, so it never counts.
// 44444444 opened "without a host", which has no " in <host>" part, so its host shows as empty.
// Blank lines and text without a session tag are dropped from the tail.
TEST (EarlierSessions, ListsUnclosedSessionsAndTheLastLinesOfOthers)
{
    TempFolder temp;
    const auto logFile = temp.folder.getChildFile ("diagnostics.log");
    const juce::StringArray fileLines {
        fileLine ("2026-12-01 10:00:00", "11111111", 1, "opened (VELLARIS v1.5 1.5.0 VST3 in Reaper)"),
        fileLine ("2026-12-01 10:00:01", "11111111", 2, "opened (VELLARIS v1.5 1.5.0 VST3 in Reaper)"),
        fileLine ("2026-12-01 10:00:02", "11111111", 1, "closed (open 00:00:02)"),
        "",
        "   ",
        fileLine ("2026-12-02 09:00:00", "22222222", 1, "opened (VELLARIS v1.5 1.5.0 VST3 in Bitwig Studio)"),
        fileLine ("2026-12-02 09:00:05", "22222222", 1, "prepared 48000 Hz, block 512"),
        fileLine ("2026-12-02 09:00:09", "22222222", 1, "closed (open 00:00:09)"),
        fileLine ("2026-12-03 08:00:00", "aaaaaaaa", 1, "opened (VELLARIS v1.5 1.5.0 VST3 in Reaper)"),
        "stray text without a session tag",
        fileLine ("2026-12-03 08:30:00", "33333333", 1, "audio running"),
        fileLine ("2026-12-04 07:00:00", "44444444", 1, "opened (VELLARIS v1.5 1.5.0 VST3 without a host)"),
    };
    // The trailing newline makes sure the last entry is a complete line.
    ASSERT_TRUE (logFile.replaceWithText (fileLines.joinIntoString ("\n") + "\n"));

    // The tail takes every remaining line of the other sessions, eight here, kept in file order
    // and indented by two spaces.
    const juce::StringArray expected {
        "Sessions that never closed the plugin (a crash, a force-quit, or still running elsewhere): 2",
        "  2026-12-01 10:00:00 s=11111111 in Reaper: 1 instance(s) never closed",
        "  2026-12-04 07:00:00 s=44444444 in : 1 instance(s) never closed",
        "Last 8 lines of other sessions:",
        "  " + fileLines[0], "  " + fileLines[1], "  " + fileLines[2], "  " + fileLines[5],
        "  " + fileLines[6], "  " + fileLines[7], "  " + fileLines[10], "  " + fileLines[11],
    };
    // The second argument is the current session id, whose lines the summary skips.
    EXPECT_EQ (tw::describeEarlierSessions (logFile, "aaaaaaaa"), expected);
}

// A hundred lines of one session that never logged "opened", so no session counts as unclosed and
// the first line ends in "none".
TEST (EarlierSessions, ShowsOnlyTheLast80LinesAndCopesWithoutAFile)
{
    TempFolder temp;
    const auto logFile = temp.folder.getChildFile ("diagnostics.log");
    juce::StringArray fileLines;

    for (int i = 0; i < 100; ++i)
        fileLines.add (fileLine ("2026-12-01 10:00:00", "11111111", 1, "line " + juce::String (i)));

    // No trailing newline this time, so the last line has no terminator and must still be read.
    ASSERT_TRUE (logFile.replaceWithText (fileLines.joinIntoString ("\n")));
    const auto lines = tw::describeEarlierSessions (logFile, "aaaaaaaa");
    ASSERT_EQ (lines.size(), 82);
    EXPECT_EQ (lines[0], "Sessions that never closed the plugin (a crash, a force-quit, or still running elsewhere): none");
    EXPECT_EQ (lines[1], "Last 80 lines of other sessions:");
    EXPECT_EQ (lines[2], "  " + fileLines[20]);
    EXPECT_EQ (lines[81], "  " + fileLines[99]);

    const juce::StringArray nothing {
        "Sessions that never closed the plugin (a crash, a force-quit, or still running elsewhere): none",
        "Last 0 lines of other sessions:",
    };
    // A missing log is not an error: both headings still appear, with a tail of zero lines.
    EXPECT_EQ (tw::describeEarlierSessions (temp.folder.getChildFile ("missing.log"), "aaaaaaaa"), nothing);
}

TEST (BuildTexts, HomeFolderBecomesTilde)
{
    // The home prefix is matched case-insensitively, and a trailing slash on home is ignored. The
    // path must equal home or continue with a separator after it, so "/home/anna" is not under
    // "/home/ann". An empty home or "/" leaves every path unchanged.
    const struct { const char* path; const char* home; const char* shown; } cases[] {
        { "/home/ann/.vst3/VELLARIS.vst3", "/home/ann", "~/.vst3/VELLARIS.vst3" },
        { "/HOME/Ann/.vst3/VELLARIS.vst3", "/home/ann", "~/.vst3/VELLARIS.vst3" },
        { "/home/ann/.vst3/VELLARIS.vst3", "/home/ann/", "~/.vst3/VELLARIS.vst3" },
        { "/home/ann", "/home/ann", "~" },
        { "/home/anna/.vst3/VELLARIS.vst3", "/home/ann", "/home/anna/.vst3/VELLARIS.vst3" },
        { "/usr/lib/vst3/VELLARIS.vst3", "/home/ann", "/usr/lib/vst3/VELLARIS.vst3" },
        { "/usr/lib/vst3/VELLARIS.vst3", "", "/usr/lib/vst3/VELLARIS.vst3" },
        { "/usr/lib/vst3/VELLARIS.vst3", "/", "/usr/lib/vst3/VELLARIS.vst3" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tw::anonymisePath (c.path, c.home), c.shown) << c.path << " with home " << c.home;
}

TEST (BuildTexts, PluginBuildNamesMakerCodesAndTools)
{
    EXPECT_EQ (tw::describePluginBuild(), ", vendor \"Tarnwick\", codes Trnw / Vlr5, channel stable");
    // The compiler line starts with build type, architecture and the JUCE version. Its last
    // comma-separated field, the compiler part, must contain at least one digit.
    EXPECT_TRUE (tw::describeCompiler().startsWith ("Release, x64, " + juce::SystemStats::getJUCEVersion() + ", "))
        << tw::describeCompiler();
    EXPECT_TRUE (tw::describeCompiler().fromLastOccurrenceOf (", ", false, false).containsAnyOf ("0123456789"));
}

TEST (ComputerTexts, MachineModelLeavesOutFirmwarePlaceholders)
{
    // The firmware placeholder counts as empty. When both system fields are empty the model reads
    // "(not set)". The ", board ..." part appears only if some board field has text, and empty
    // fields are left out of each part rather than leaving double spaces.
    const struct { tw::MachineIdentity identity; const char* model; } cases[] {
        { { "Acme", "Studio 9", "Acme", "B550" }, "Acme Studio 9, board Acme B550" },
        { { "To Be Filled By O.E.M.", "To Be Filled By O.E.M.", "ASRock", "X570 Taichi" }, "(not set), board ASRock X570 Taichi" },
        { { "To Be Filled By O.E.M.", "Studio 9", "", "" }, "Studio 9" },
        { { "", "", "", "" }, "(not set)" },
        { { "Acme", "", "", "B550" }, "Acme, board B550" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tw::getMachineModel (c.identity), c.model);
}

TEST (ComputerTexts, FirmwareAndReleaseValuesAreReadTrimmed)
{
    TempFolder temp;
    // Read trims surrounding whitespace and keeps only the first line. A file holding only a
    // newline reads empty, and so does a file that does not exist.
    temp.folder.getChildFile ("sys_vendor").replaceWithText ("  Acme Corp \n");
    temp.folder.getChildFile ("product_name").replaceWithText ("Studio 9\nsecond line\n");
    temp.folder.getChildFile ("board_name").replaceWithText ("\n");

    const auto identity = tw::MachineIdentity::read (temp.folder);
    EXPECT_EQ (identity.systemManufacturer, "Acme Corp");
    EXPECT_EQ (identity.systemProduct, "Studio 9");
    EXPECT_EQ (identity.boardManufacturer, "") << "a missing file reads empty";
    EXPECT_EQ (identity.boardProduct, "");

    // os-release values are KEY=value, with double quotes removed. A key must match whole, so
    // "NAME" does not pick up the value of PRETTY_NAME. A key that is absent gives empty text.
    const juce::String osRelease ("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=12\n");
    EXPECT_EQ (tw::readOsReleaseValue (osRelease, "PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ (tw::readOsReleaseValue (osRelease, "NAME"), "Debian GNU/Linux");
    EXPECT_EQ (tw::readOsReleaseValue (osRelease, "VERSION_ID"), "12");
    EXPECT_EQ (tw::readOsReleaseValue (osRelease, "BUILD_ID"), "");
}

TEST (ComputerTexts, LanguageFromJuceThenTheEnvironmentThenEnglish)
{
    // Non-empty JUCE values win. Otherwise the environment locale is parsed: the language is taken
    // before "_", the region after it up to ".", and the encoding and "@" modifier are dropped, so
    // "de_AT.UTF-8@euro" gives de / AT and display "de-AT". "pt" has no region, so the region
    // falls back to US and the display is just "pt". "C.UTF-8" and an empty value both fall back
    // to en / US with an empty display.
    const struct { const char *language, *region, *display, *environment, *line; } cases[] {
        { "fr", "CA", "fr-CA", "de_DE.UTF-8", "Language: fr / CA (display fr-CA)" },
        { "", "", "", "de_AT.UTF-8@euro", "Language: de / AT (display de-AT)" },
        { "", "", "", "pt", "Language: pt / US (display pt)" },
        { "", "", "", "C.UTF-8", "Language: en / US (display )" },
        { "", "", "", "", "Language: en / US (display )" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tw::describeLanguage (c.language, c.region, c.display, c.environment), c.line) << c.environment;
}

TEST (AudioAndWindowTexts, BufferOrderNamesChannelsOrADash)
{
    // The processor has only a 5.1 output bus, so asking for the input side (true) gives "-". The
    // output lists its channel abbreviations in the order they sit in the buffer.
    FakeProcessor surround (FakeProcessor::BusesProperties().withOutput ("Output", juce::AudioChannelSet::create5point1()));
    EXPECT_EQ (tw::describeBufferOrder (surround, true), "-");
    EXPECT_EQ (tw::describeBufferOrder (surround, false), "L R C Lfe Ls Rs");
}

TEST (AudioAndWindowTexts, AudioLinesFromTheStatistics)
{
    FakeProcessor processor;
    // Worked numbers. loadSum 1.0 over 4 blocks gives an average of 25.0 %, and the worst load 0.5
    // gives a 50.0 % peak. 1000 ms to the reference time 3500 ms is "2.5 s ago".
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.setLatencySamples (64);

    tw::AudioStatistics statistics;
    statistics.minBlockSeen = 256;
    statistics.maxBlockSeen = 512;
    statistics.blocksSincePrepare = 4;
    statistics.totalBlocks = 10;
    statistics.hostBufferChannels = 2;
    statistics.loadSumSincePrepare = 1.0;
    statistics.worstLoadSincePrepare = 0.5f;
    statistics.overrunBlocks = 1;
    statistics.nonFiniteBlocks = 2;
    statistics.oversizeBlocks = 3;
    statistics.unpreparedBlocks = 4;
    statistics.transportPlaying = true;
    statistics.transportBpm = 120.0;
    statistics.timeSigNumerator = 4;
    statistics.timeSigDenominator = 4;
    statistics.lastBlockMs = 1000;

    tw::LevelHistory history;
    // Each history field's maximum over the entries is reported. Loads 0.4 and 0.3 give a 40.0 %
    // peak in the last 10 s. Input peaks 0.5 and 0.25 give -6.0 dBFS, and output peaks 1.0 and 0.1
    // give 0.0 dBFS.
    history.entries[3] = { 0.4f, 0.5f, 1.0f };
    history.entries[7] = { 0.3f, 0.25f, 0.1f };

    const juce::StringArray expected {
        "Sample rate 48000 Hz, prepared block 512 (seen 256 .. 512 in 4 blocks since prepare; 10 in all)",
        "In:  Stereo (2 ch)  [buffer order: L R]",
        "Out: Stereo (2 ch)  [buffer order: L R]",
        "Buses: 1 in, 1 out; host buffer 2 channels",
        "Latency 64 samples; tail 0.0 s; realtime; float",
        "Transport: playing, 120.00 bpm, 4/4",
        "Levels, last 10 s: input peak -6.0 dBFS, output peak 0.0 dBFS",
        "DSP time per block (% of the block's real time): average 25.0 %, peak 50.0 % since prepare, peak 40.0 % in the last 10 s",
        "Problems counted: 1 blocks over real time, 2 blocks of NaN / Inf output, 3 blocks larger than prepared, 4 blocks before prepare",
        "Last block: 2.5 s ago",
    };
    EXPECT_EQ (tw::describeAudio (processor, statistics, history, 3500), expected);

    // Offline rendering and suspension change the fourth line's wording and add a trailing flag.
    // Default statistics and history give "stopped", zero loads, peaks of silence and "never" for
    // the last block.
    processor.setNonRealtime (true);
    processor.suspendProcessing (true);
    const auto idle = tw::describeAudio (processor, tw::AudioStatistics(), tw::LevelHistory(), 3500);
    EXPECT_EQ (idle[4], "Latency 64 samples; tail 0.0 s; OFFLINE render; float; SUSPENDED");
    EXPECT_EQ (idle[5], "Transport: stopped");
    EXPECT_EQ (idle[6], "Levels, last 10 s: input peak silence, output peak silence");
    EXPECT_EQ (idle[7], "DSP time per block (% of the block's real time): average 0.0 %, peak 0.0 % since prepare, peak 0.0 % in the last 10 s");
    EXPECT_EQ (idle[9], "Last block: never");
}

TEST (AudioAndWindowTexts, WindowLinesFromWhatThePageSent)
{
    // uptimeMs 3723000 is 3723 s, that is 1 h 2 min 3 s, shown as "01:02:03". Page errors are
    // counted and listed one per line in the order received.
    const auto page = juce::JSON::parse (R"({ "userAgent": "Mozilla/5.0 WebKit", "dpr": 1.5, "viewport": "1000x800",
                                              "uptimeMs": 3723000, "panel": "surround",
                                              "errors": [ "TypeError: x is undefined", "late frame" ] })");
    const juce::StringArray withErrors {
        "WebView: Mozilla/5.0 WebKit",
        "Page: dpr 1.5, viewport 1000x800, up 01:02:03, open panel surround",
        "Page errors (2, oldest first):",
        "  TypeError: x is undefined",
        "  late frame",
    };
    EXPECT_EQ (tw::describeWindow (nullptr, page), withErrors);

    // A negative uptime is shown as zero and an empty panel as "none". Fields that are missing
    // print as empty text, and an empty error list gives one "none" line.
    const auto odd = juce::JSON::parse (R"({ "uptimeMs": -5, "panel": "", "errors": [] })");
    const juce::StringArray bare {
        "WebView: ",
        "Page: dpr , viewport , up 00:00:00, open panel none",
        "Page errors: none",
    };
    EXPECT_EQ (tw::describeWindow (nullptr, odd), bare);

    // The var takes a reference-counted hold on the object, so it is not deleted by hand. An
    // infinite uptime is shown as zero, like a negative one.
    auto* endless = new juce::DynamicObject();
    endless->setProperty ("uptimeMs", std::numeric_limits<double>::infinity());
    EXPECT_EQ (tw::describeWindow (nullptr, juce::var (endless))[1], "Page: dpr , viewport , up 00:00:00, open panel none");

    juce::Component editor;
    editor.setSize (800, 600);

    // Anything that is not a JSON object, whether nothing, a string or an array, gives the one
    // placeholder line. With an editor, its size and scale line comes first; a plain component
    // with no transform shows scale 1.00.
    for (const auto& nothing : { juce::var(), juce::var ("a text"), juce::var (juce::Array<juce::var> { 1, 2 }) })
    {
        EXPECT_EQ (tw::describeWindow (nullptr, nothing), juce::StringArray ("(the page sent nothing)"));
        const juce::StringArray withEditor { "Editor 800 x 600 at scale 1.00", "(the page sent nothing)" };
        EXPECT_EQ (tw::describeWindow (&editor, nothing), withEditor);
    }
}
