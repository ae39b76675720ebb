/*
 * Serves the page's files to the editor's browser from a zip archive held in program memory.
 * serveWebResource keeps one function-static WebAssetArchive and passes each request to
 * serveFromArchive. That function opens the archive, turns the request into an entry path and
 * hands the entry to readEntry, which copies the entry's bytes and picks a MIME type from its
 * extension. While the archive has no entries, only index.html is answered, with the built-in
 * fallback page. developmentOrigin is fixed when the code is compiled.
 */
#include "WebAssets.h"

#include <map>

namespace vellaris::webdata
{
// The packed page archive and its length in bytes, which serveWebResource reads in place.
extern const unsigned char webui_zip[];
extern const int webui_zipSize;
}

namespace vellaris::web
{
namespace
{
    // Used by getMimeTypeForExtension for any extension its table lacks, including an empty one.
    const juce::String defaultMimeType { "application/octet-stream" };

    // Sent as index.html when the archive is unusable. The raw string literal lets the HTML, CSS
    // and script keep their quotes and backslashes unescaped.
    const juce::String fallbackPage { R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>VELLARIS - WebUI not built</title>
<style>
  html, body { margin: 0; height: 100%; background: #181617; color: #F5F3E0;
               font-family: system-ui, sans-serif; line-height: 1.5; }
  body { display: grid; place-items: center; padding: 24px; box-sizing: border-box; }
  main { max-width: 640px; }
  a { color: #62BEBE; }
  code { background: rgba(245, 243, 224, 0.08); border-radius: 4px; padding: 1px 6px; }
</style>
<script>
  // What every page sends once its face is built: the editor then knows the page has started.
  if (window.__JUCE__) window.__JUCE__.postMessage(JSON.stringify({ eventId: 'logDpr', payload: JSON.stringify({ dpr: window.devicePixelRatio }) }));
</script>
</head>
<body>
<main>
<h1>VELLARIS - WebUI not built</h1>
<p>The plugin is running, but the embedded React UI hasn't been built yet.</p>
<p>The build packs the page when Node.js and the page's packages are there: run <code>scripts/setup.sh</code> (it installs Node.js and runs <code>npm ci</code> in the <code>webui</code> folder), then build the plug-in again. A build configured with <code>-DVELLARIS_WEBUI=OFF</code> never packs it.</p>
<p>To work on the page with its development server instead, run <code>npm run dev</code> in the <code>webui</code> folder and configure the plug-in with <code>cmake -DVELLARIS_WEBUI_DEV_SERVER=ON</code>, then build it again: only a build made so lets the server's origin, <code>http://localhost:5173</code>, load in the plug-in's window and use its resources. The option is off by default, and release builds must keep it off.</p>
</main>
</body>
</html>
)html" };

    // Copies one entry whole into a buffer sized from its declared uncompressed size. An entry
    // without a stream gives nullopt. The extension keeps its dot and comes from the last dot in
    // the whole entry name: "assets/app.js" gives ".js", and a name with no dot gives an empty
    // extension, which maps to the default type.
    std::optional<juce::WebBrowserComponent::Resource> readEntry (juce::ZipFile& zip, const juce::ZipFile::ZipEntry& entry)
    {
        const std::unique_ptr<juce::InputStream> entryStream (zip.createStreamForEntry (entry));
        if (entryStream == nullptr)
            return std::nullopt;

        std::vector<std::byte> bytes ((size_t) entry.uncompressedSize);
        // A damaged entry that gives fewer bytes than it declares is not served half-filled.
        if (entryStream->read (bytes.data(), (int) bytes.size()) != (int) bytes.size())
            return std::nullopt;

        const auto extension = entry.filename.containsChar ('.') ? entry.filename.fromLastOccurrenceOf (".", true, false)
                                                                 : juce::String();
        return juce::WebBrowserComponent::Resource { std::move (bytes), getMimeTypeForExtension (extension) };
    }
} // namespace

// Only keeps the pointer and length; nothing is read until open() is first called.
WebAssetArchive::WebAssetArchive (const void* bytes, size_t numBytes) noexcept : data (bytes), size (numBytes) {}

juce::ZipFile* WebAssetArchive::open()
{
    // Until an open succeeds, each call builds a new stream and zip, replacing the previous
    // stream, and keeps the zip only if it lists entries. After that, every call returns the same
    // zip without reading the bytes again.
    if (! valid)
    {
        stream = std::make_unique<juce::MemoryInputStream> (data, size, false);
        auto candidate = std::make_unique<juce::ZipFile> (*stream);
        if (candidate->getNumEntries() > 0)
        {
            zip = std::move (candidate);
            valid = true;
        }
    }
    return valid ? zip.get() : nullptr;
}

std::optional<juce::WebBrowserComponent::Resource> serveFromArchive (WebAssetArchive& archive, const juce::String& requestPath)
{
    auto* zip = archive.open();

    // Strips one leading slash: "/assets/app.js" becomes "assets/app.js", and "/" becomes "",
    // which then means index.html.
    auto path = requestPath.startsWithChar ('/') ? requestPath.substring (1) : requestPath;
    if (path.isEmpty())
        path = "index.html";

    // Without a usable archive, only the page's root is answered; any other path, such as
    // "app.js", gets nullopt.
    if (zip == nullptr)
    {
        if (path != "index.html")
            return std::nullopt;
        return juce::WebBrowserComponent::Resource { getBuiltInFallbackPage(), getMimeTypeForExtension (".html") };
    }

    // The false argument makes the entry name match case-sensitively.
    if (const auto* entry = zip->getEntry (path, false))
        return readEntry (*zip, *entry);

    // A request with no dot that names no entry, such as "/settings", gets index.html, so the page
    // can handle its own routes; "missing.png" gets nullopt.
    if (! path.containsChar ('.'))
        if (const auto* index = zip->getEntry ("index.html", false))
            return readEntry (*zip, *index);

    return std::nullopt;
}

std::optional<juce::WebBrowserComponent::Resource> serveWebResource (const juce::String& path)
{
    // Built on the first request and kept until the program ends, so a successful open carries
    // over to every later request.
    static WebAssetArchive archive (webdata::webui_zip, (size_t) webdata::webui_zipSize);
    return serveFromArchive (archive, path);
}

juce::String getMimeTypeForExtension (const juce::String& extension)
{
    // Built once on first use; every key is lower case and starts with its dot.
    static const std::map<juce::String, juce::String> table {
        { ".html", "text/html; charset=utf-8" },
        { ".htm", "text/html; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" },
        { ".js", "application/javascript; charset=utf-8" },
        { ".mjs", "application/javascript; charset=utf-8" },
        { ".map", "application/json; charset=utf-8" },
        { ".json", "application/json; charset=utf-8" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".gif", "image/gif" },
        { ".webp", "image/webp" },
        { ".ico", "image/x-icon" },
        { ".woff", "font/woff" },
        { ".woff2", "font/woff2" },
        { ".ttf", "font/ttf" },
        { ".otf", "font/otf" },
        { ".wasm", "application/wasm" },
        { ".txt", "text/plain; charset=utf-8" },
    };

    // Lower-cases the lookup key, so ".PNG" gives "image/png".
    const auto found = table.find (extension.toLowerCase());
    return found != table.end() ? found->second : defaultMimeType;
}

// Decided by the VELLARIS_WEBUI_DEV_SERVER build setting; nothing at run time changes the answer.
std::optional<juce::String> developmentOrigin()
{
   #if VELLARIS_WEBUI_DEV_SERVER
    return juce::String ("http://localhost:5173");
   #else
    return std::nullopt;
   #endif
}

// The byte count from getNumBytesAsUTF8 leaves out the terminating null, so the served page holds
// only the HTML text.
std::vector<std::byte> getBuiltInFallbackPage()
{
    const auto* text = fallbackPage.toRawUTF8();
    const auto* begin = reinterpret_cast<const std::byte*> (text);
    return { begin, begin + fallbackPage.getNumBytesAsUTF8() };
}
} // namespace vellaris::web
