#pragma once

// What the browser's helper program and the editor agree on beyond JUCE's own pipe protocol.
// No JUCE here: the helper builds none.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tw::browserhelper
{
/** Starts the page-load error with which the helper tells the editor why there is no browser;
    the rest of the text is the reason. */
inline constexpr const char* failureMarker = "browser helper: ";

/** The page-load error with which the patched JUCE tells the editor that the helper program ended,
    or never ran, before the browser showed its window: there is no helper left to say why. The
    patch (cmake/patches/01-juce-8.0.6-linux-browser-life.patch) spells it out the same. */
inline constexpr const char* helperEndedError = "browser helper program ended before the browser showed its window";

/** The browser's messages to the editor cut where they end: first the browser's window id (the
    8 bytes of an unsigned long), then JUCE's frames (a size_t byte count, then that many bytes of
    JSON). Only whole pieces pass on, so a browser that ends mid-message leaves no half of one in
    the editor's stream. */
class BrowserStream
{
public:
    void append (const char* data, size_t size) { pending.append (data, size); }

    /** The whole pieces received and not yet taken, in order. */
    std::string takeWhole()
    {
        size_t whole = 0;
        for (;;)
        {
            if (! windowIdTaken)
            {
                if (pending.size() - whole < sizeof (unsigned long))
                    break;
                whole += sizeof (unsigned long);
                windowIdTaken = true;
                continue;
            }

            size_t length = 0;
            if (pending.size() - whole < sizeof (length))
                break;
            std::memcpy (&length, pending.data() + whole, sizeof (length));
            if (pending.size() - whole - sizeof (length) < length)
                break;
            whole += sizeof (length) + length;
        }

        auto taken = pending.substr (0, whole);
        pending.erase (0, whole);
        return taken;
    }

    /** Whether the window id has been taken: the browser has shown its window. */
    bool hasShownWindow() const noexcept { return windowIdTaken; }

private:
    std::string pending;
    bool windowIdTaken = false;
};

/** A window id of 0, for a browser that never showed a window: the editor's start goes on
    without one, and the failure frame after it says why. */
inline std::string noWindowId()
{
    return std::string (sizeof (unsigned long), '\0');
}

/** The frame that tells the editor why there is no browser: a page-load error whose text is the
    marker and the reason. ASCII only: JUCE counts a frame's length in characters. */
inline std::string failureFrame (const std::string& reason)
{
    std::string json = R"({"cmd": "pageLoadHadNetworkError", "params": {"error": ")";
    for (const auto c : std::string (failureMarker) + reason)
    {
        const auto byte = (unsigned char) c;
        if (c == '"' || c == '\\')
            json += std::string ("\\") + c;
        else if (byte < 0x20)
            json += "\\u00" + std::string (1, "0123456789abcdef"[byte >> 4]) + "0123456789abcdef"[byte & 15];
        else
            json += byte < 0x7f ? c : '?';
    }
    json += R"("}})";

    const size_t length = json.size();
    std::string frame (sizeof (length), '\0');
    std::memcpy (frame.data(), &length, sizeof (length));
    return frame + json;
}
} // namespace tw::browserhelper
