#pragma once

namespace tw
{
/** The per-user folder, under the user's cache folder, that holds the browser's per-process data
    folders; shared with the browser's helper program, which builds no JUCE. */
inline constexpr const char* browserDataFolderName = "com.tarnwick.vellaris.webview2";
} // namespace tw
