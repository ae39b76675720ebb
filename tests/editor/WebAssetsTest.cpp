// The resource provider over test archives: path rules, MIME types, the built-in page and retries.
#include "editor/WebAssets.h"

#include <gtest/gtest.h>

namespace
{
using namespace vellaris::web;

// Builds an in-memory zip from name and text pairs, each compressed at level 9. The builder takes
// ownership of each stream, and the true flag makes each stream keep its own copy of the text.
juce::MemoryBlock makeZip (const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, content] : entries)
        builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), 9, name,
                          juce::Time());

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

// Reads a served resource back as UTF-8 text so that it can be compared with the entry it came
// from.
juce::String textOf (const juce::WebBrowserComponent::Resource& resource)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (resource.data.data()), (int) resource.data.size());
}

// The script is referenced by a relative ./assets path, the form the archive serves from its root.
const juce::String indexHtml { "<!DOCTYPE html><title>page</title><script type=module src=\"./assets/index-a1.js\"></script>" };
const juce::String styleCss { "body { color: #F5F3E0; }" };

// Besides the page, README has no extension and FONT.TTF has an upper-case one, so the cases can
// check MIME lookup for both; the script is repeated 500 times so that a larger entry goes through
// compression.
const std::vector<std::pair<juce::String, juce::String>> pageEntries {
    { "index.html", indexHtml },
    { "assets/style-a1.css", styleCss },
    { "assets/index-a1.js", juce::String::repeatedString ("export const x = 1;\n", 500) },
    { "README", "readme" },
    { "FONT.TTF", "font" },
};

struct ServeCase
{
    const char* path;
    const char* servedEntry; // nullptr: no resource
    const char* mimeType;
};

class PageArchive : public ::testing::TestWithParam<ServeCase>
{
};

// Each path is served from a freshly built archive; a served resource must carry the expected MIME
// type and exactly the text of the named entry.
TEST_P (PageArchive, ServesByPath)
{
    const auto c = GetParam();
    const auto zip = makeZip (pageEntries);
    WebAssetArchive archive (zip.getData(), zip.getSize());

    const auto resource = serveFromArchive (archive, c.path);
    if (c.servedEntry == nullptr)
    {
        EXPECT_FALSE (resource.has_value()) << c.path;
        return;
    }

    ASSERT_TRUE (resource.has_value()) << c.path;
    EXPECT_EQ (resource->mimeType, juce::String (c.mimeType)) << c.path;
    const auto expected = std::find_if (pageEntries.begin(), pageEntries.end(),
                                        [&] (const auto& entry) { return entry.first == c.servedEntry; });
    EXPECT_EQ (textOf (*resource), expected->second) << c.path;
}

// The cases show the path rules. "/" and "" both mean index.html, while a doubled slash or a
// different letter case finds nothing. A path that is not in the archive and has no extension,
// such as /presets/user, gets index.html, while absent files with an extension get nothing.
INSTANTIATE_TEST_SUITE_P (
    WebAssets, PageArchive,
    ::testing::Values (ServeCase { "/", "index.html", "text/html; charset=utf-8" },
                       ServeCase { "", "index.html", "text/html; charset=utf-8" },
                       ServeCase { "/index.html", "index.html", "text/html; charset=utf-8" },
                       ServeCase { "/assets/style-a1.css", "assets/style-a1.css", "text/css; charset=utf-8" },
                       ServeCase { "/assets/index-a1.js", "assets/index-a1.js", "application/javascript; charset=utf-8" },
                       ServeCase { "//index.html", nullptr, nullptr },
                       ServeCase { "/Index.html", nullptr, nullptr },
                       ServeCase { "/presets/user", "index.html", "text/html; charset=utf-8" },
                       ServeCase { "/missing.png", nullptr, nullptr },
                       ServeCase { "/assets/missing.css", nullptr, nullptr },
                       ServeCase { "/README", "README", "application/octet-stream" },
                       ServeCase { "/FONT.TTF", "FONT.TTF", "font/ttf" }));

// Without index.html, neither "/" nor an extensionless route gets a page, but the files that are
// present are still served.
TEST (WebAssets, AnArchiveWithoutIndexAnswersOnlyItsFiles)
{
    const auto zip = makeZip ({ { "assets/style-a1.css", styleCss } });
    WebAssetArchive archive (zip.getData(), zip.getSize());

    EXPECT_FALSE (serveFromArchive (archive, "/").has_value());
    EXPECT_FALSE (serveFromArchive (archive, "/presets/user").has_value());
    EXPECT_TRUE (serveFromArchive (archive, "/assets/style-a1.css").has_value());
}

// Three unusable inputs are tried: a valid but empty zip, 300 bytes of 'x', and a size of zero.
// Each serves the built-in page for the three index paths and nothing for any other path,
// /index.htm included.
TEST (WebAssets, AnUnusableArchiveServesTheBuiltInPageForIndexOnly)
{
    const auto emptyZip = makeZip ({});
    const std::vector<char> garbage (300, 'x');

    struct Bytes
    {
        const char* what;
        const void* data;
        size_t size;
    };
    for (const auto& bytes : { Bytes { "empty zip", emptyZip.getData(), emptyZip.getSize() },
                               Bytes { "garbage", garbage.data(), garbage.size() }, Bytes { "nothing", garbage.data(), 0 } })
    {
        WebAssetArchive archive (bytes.data, bytes.size);
        for (const auto* path : { "/", "", "/index.html" })
        {
            const auto page = serveFromArchive (archive, path);
            ASSERT_TRUE (page.has_value()) << bytes.what << " " << path;
            EXPECT_EQ (page->mimeType, "text/html; charset=utf-8");
            EXPECT_EQ (page->data, getBuiltInFallbackPage());
        }
        for (const auto* path : { "/assets/index-a1.js", "/presets/user", "/index.htm" })
            EXPECT_FALSE (serveFromArchive (archive, path).has_value()) << bytes.what << " " << path;
    }
}

// The archive reads the buffer it was given, so filling that buffer after construction changes
// what it serves. While the bytes cannot be opened, open() returns null and each request tries
// again; the first request after the copy already gets the real page.
TEST (WebAssets, AnUnusableArchiveIsOpenedAgainOnEveryRequest)
{
    const auto zip = makeZip (pageEntries);
    juce::MemoryBlock bytes (zip.getSize(), true); // all zeros until the archive arrives
    WebAssetArchive archive (bytes.getData(), bytes.getSize());

    const auto before = serveFromArchive (archive, "/");
    ASSERT_TRUE (before.has_value());
    EXPECT_EQ (before->data, getBuiltInFallbackPage());
    EXPECT_EQ (archive.open(), nullptr);

    bytes.copyFrom (zip.getData(), 0, zip.getSize());
    const auto after = serveFromArchive (archive, "/");
    ASSERT_TRUE (after.has_value());
    EXPECT_EQ (textOf (*after), indexHtml);

    auto* opened = archive.open();
    ASSERT_NE (opened, nullptr);
    EXPECT_EQ (archive.open(), opened); // a usable archive is kept, not read again
}

// Extensions include their leading dot and match regardless of case. An unknown extension, a bare
// name without a dot, a lone dot or an empty string all give application/octet-stream.
TEST (WebAssets, MimeTypesByExtension)
{
    const std::vector<std::pair<const char*, const char*>> table {
        { ".html", "text/html; charset=utf-8" },      { ".htm", "text/html; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" },        { ".js", "application/javascript; charset=utf-8" },
        { ".mjs", "application/javascript; charset=utf-8" }, { ".map", "application/json; charset=utf-8" },
        { ".json", "application/json; charset=utf-8" }, { ".svg", "image/svg+xml" },
        { ".png", "image/png" },                       { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },                     { ".gif", "image/gif" },
        { ".webp", "image/webp" },                     { ".ico", "image/x-icon" },
        { ".woff", "font/woff" },                      { ".woff2", "font/woff2" },
        { ".ttf", "font/ttf" },                        { ".otf", "font/otf" },
        { ".wasm", "application/wasm" },               { ".txt", "text/plain; charset=utf-8" },
        { ".PNG", "image/png" },                       { ".Js", "application/javascript; charset=utf-8" },
        { ".xyz", "application/octet-stream" },        { "", "application/octet-stream" },
        { "png", "application/octet-stream" },         { ".", "application/octet-stream" },
    };
    for (const auto& [extension, type] : table)
        EXPECT_EQ (getMimeTypeForExtension (extension), juce::String (type)) << extension;
}

// The fallback page must render on its own: it declares its language, charset and viewport, names
// the missing build in its title and heading, and references nothing through src, href or url().
TEST (WebAssets, BuiltInPageIsSelfContained)
{
    const auto bytes = getBuiltInFallbackPage();
    const auto page = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes.data()), (int) bytes.size());

    EXPECT_TRUE (page.contains ("<html lang=\"en\">"));
    EXPECT_TRUE (page.contains ("<meta charset=\"utf-8\">"));
    EXPECT_TRUE (page.contains ("<meta name=\"viewport\""));
    EXPECT_TRUE (page.contains ("<title>VELLARIS - WebUI not built</title>"));
    EXPECT_TRUE (page.contains ("<h1>VELLARIS - WebUI not built</h1>"));
    EXPECT_TRUE (page.contains ("The plugin is running, but the embedded React UI hasn't been built yet."));
    // The first paragraph on the page is the one that says the plug-in is running.
    EXPECT_EQ (page.indexOf ("<p>"), page.indexOf ("<p>The plugin is running"));
    EXPECT_FALSE (page.contains ("src=") || page.contains ("href=") || page.contains ("url(")) << "loads nothing from outside";
}

// Uses the archive embedded in the plug-in; either the built page or the fallback passes, since
// both are HTML.
TEST (WebAssets, EmbeddedArchiveServesAPage)
{
    const auto page = serveWebResource ("/");
    ASSERT_TRUE (page.has_value());
    EXPECT_EQ (page->mimeType, "text/html; charset=utf-8");
    EXPECT_TRUE (textOf (*page).containsIgnoreCase ("<html"));
}
} // namespace

namespace
{
// The build's packing step over a page build output, as the plug-in embeds it.
TEST (WebAssets, PackedBuildOutputIsServedFromItsRoot)
{
    // The temporary file's path serves as the root of a scratch folder; the dist folder and the
    // zip are made beneath it.
    juce::TemporaryFile scratch;
    const auto dist = scratch.getFile().getChildFile ("dist");
    ASSERT_TRUE (dist.getChildFile ("assets").createDirectory());
    ASSERT_TRUE (dist.getChildFile ("index.html").replaceWithText (indexHtml));
    ASSERT_TRUE (dist.getChildFile ("assets/index-a1.js").replaceWithText ("export const x = 1;"));
    const auto zipFile = scratch.getFile().getChildFile ("webui.zip");

    // Runs the build's CMake packing script in script mode with DIST and OUTPUT set; packing
    // counts as done only if the process starts, ends within 30 s and exits with 0.
    const auto pack = [&] (const juce::File& folder) {
        juce::ChildProcess cmake;
        return cmake.start (juce::StringArray { "cmake", "-DDIST=" + folder.getFullPathName(), "-DOUTPUT=" + zipFile.getFullPathName(),
                                                "-P", juce::String (VELLARIS_SOURCE_DIR) + "/cmake/PackWebui.cmake" })
               && cmake.waitForProcessToFinish (30000) && cmake.getExitCode() == 0;
    };

    ASSERT_TRUE (pack (dist));
    juce::MemoryBlock zip;
    ASSERT_TRUE (zipFile.loadFileAsData (zip));
    WebAssetArchive archive (zip.getData(), zip.getSize());
    const auto page = serveFromArchive (archive, "/");
    ASSERT_TRUE (page.has_value()) << "index.html must be at the archive's root";
    EXPECT_EQ (textOf (*page), indexHtml);
    const auto script = serveFromArchive (archive, "/assets/index-a1.js");
    ASSERT_TRUE (script.has_value());
    EXPECT_EQ (script->mimeType, "application/javascript; charset=utf-8");

    // Without a build output the archive is empty and the built-in page is served.
    ASSERT_TRUE (pack (scratch.getFile().getChildFile ("missing")));
    ASSERT_TRUE (zipFile.loadFileAsData (zip));
    WebAssetArchive empty (zip.getData(), zip.getSize());
    const auto builtIn = serveFromArchive (empty, "/");
    ASSERT_TRUE (builtIn.has_value());
    EXPECT_EQ (builtIn->data, getBuiltInFallbackPage());
    // Removes the dist folder and the zip made under the scratch path.
    scratch.getFile().deleteRecursively();
}
} // namespace
