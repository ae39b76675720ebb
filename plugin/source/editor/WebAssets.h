#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace vellaris::web
{
/** The page's files: a zip archive read in place from bytes that live as long as the program.
    A usable archive (one with entries) is opened once; an unusable one is tried again on every
    request. Message thread only. */
class WebAssetArchive
{
public:
    WebAssetArchive (const void* data, size_t size) noexcept;

    /** The archive's zip, opened now when it is not yet usable; nullptr while it has no entries. */
    juce::ZipFile* open();

private:
    const void* data;
    size_t size;
    std::unique_ptr<juce::MemoryInputStream> stream;
    std::unique_ptr<juce::ZipFile> zip;
    bool valid = false;
};

/** Answers one request of the page: "/" and "" give index.html; a path without an extension that
    names no file gives index.html too (the page's own routes); with an unusable archive only
    index.html is answered, with the built-in page. */
std::optional<juce::WebBrowserComponent::Resource> serveFromArchive (WebAssetArchive& archive, const juce::String& path);

/** The resource provider of the editor's browser: serveFromArchive over the embedded page archive. */
std::optional<juce::WebBrowserComponent::Resource> serveWebResource (const juce::String& path);

/** By the extension with its dot, in any case; "application/octet-stream" for anything unknown. */
juce::String getMimeTypeForExtension (const juce::String& extension);

/** The page shown when the plug-in was built without its page. */
std::vector<std::byte> getBuiltInFallbackPage();

/** The origin of the page's development server, allowed to load in the editor's browser and to
    use the resource provider only in a build configured for working on the page; nothing in
    any other build. */
std::optional<juce::String> developmentOrigin();
} // namespace vellaris::web
