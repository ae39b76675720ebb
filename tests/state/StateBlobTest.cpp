/*
 * Drives the free functions writeStateBlock and restoreStateBlock straight against a processor's
 * parameter tree, without the processor's own state calls. The fixture collects log lines, and
 * restore either returns the fields read and writes parameters into the tree or returns nothing.
 * The tests pin the JUCE binary XML layout and root attribute order. On resave, attributes
 * restored from a block keep their order and unknown ones are dropped. Oversized, malformed,
 * foreign or pathological blocks must be refused with exactly one "state NOT loaded" line and with
 * every parameter left as it was.
 */
#include "StateTestSupport.h"

using namespace vellaris::state;
using namespace vellaris::test;

namespace
{
struct BlobOnProcessor : ::testing::Test
{
    // Declared before tree on purpose: members initialise in declaration order and tree binds to
    // the processor's parameter tree.
    VellarisProcessor processor;
    juce::AudioProcessorValueTreeState& tree = processor.getParameterTree();
    juce::StringArray logLines;
    // Appends each line to logLines; tests that count lines clear it first.
    LogLine log = [this] (const juce::String& line) { logLines.add (line); };

    // Restores into this fixture's tree and log; an empty optional means the block was refused.
    std::optional<StateFields> restore (const juce::MemoryBlock& block)
    {
        return restoreStateBlock (block.getData(), (int) block.getSize(), tree, log);
    }

    juce::MemoryBlock save (const StateFields& fields)
    {
        juce::MemoryBlock block;
        writeStateBlock (tree, fields, block);
        return block;
    }
};

// userPreset mixes a non-ASCII letter with the five XML special characters, so escaping on write
// and unescaping on read are both exercised.
StateFields nonDefaultFields()
{
    StateFields f;
    f.hissEnabled = true;
    f.presetIndex = 35;
    f.userPreset = juce::String::fromUTF8 ("Mein Raum \xc3\xa4 <&\"'>");
    f.autoGainEnabled = true;
    f.ascendDescendLinked = true;
    f.editorWidth = 1234;
    f.editorHeight = 777;
    f.lowerPanel = 3;
    f.modView = 1;
    f.linkMask = 0x0A5;
    f.surroundPair = 7;
    f.monitorMute = 0x8000000000000006ull;
    f.monitorSolo = 0x8ull;
    return f;
}
} // namespace

TEST_F (BlobOnProcessor, EverythingChangedComesBackInAFreshInstance)
{
    juce::Random random (11);
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (random.nextFloat());

    const auto fields = nonDefaultFields();
    const auto block = save (fields);

    VellarisProcessor fresh;
    juce::StringArray freshLog;
    // A separate log for the fresh instance keeps its lines apart from the fixture's logLines.
    const auto restored = restoreStateBlock (block.getData(), (int) block.getSize(), fresh.getParameterTree(),
                                             [&] (const juce::String& line) { freshLog.add (line); });

    ASSERT_TRUE (restored.has_value());
    // StateFields is compared as a whole, so any field lost or altered fails here.
    EXPECT_EQ (*restored, fields);
    EXPECT_EQ (freshLog, juce::StringArray ("state loaded: " + juce::String (block.getSize()) + " bytes, <VellarisParameters>"));

    const auto expected = parameterValues (processor);
    const auto actual = parameterValues (fresh);
    // 302 parameters, the same number as PARAM children in a saved block.
    ASSERT_EQ (actual.size(), 302u);
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (actual.at (id), value, 1.0e-5f * std::max (1.0f, std::abs (value))) << id;
}

TEST_F (BlobOnProcessor, BlockIsJuceXmlWithTheRootAttributesInTableOrder)
{
    const auto block = save (nonDefaultFields());
    auto* bytes = static_cast<const char*> (block.getData());

    // More than 9 bytes: a 4-byte marker, a 4-byte little-endian length and a terminating null
    // surround the XML text.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The length field counts only the XML text: a 1009-byte block records 1000.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VellarisParameters");
    EXPECT_EQ (xml->getNumChildElements(), 302);

    juce::StringArray names, values;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
    {
        names.add (xml->getAttributeName (i));
        values.add (xml->getAttributeValue (i));
    }

    // This is the table order for a fresh save; presetTable and paramSchema are written though the
    // test never sets them.
    EXPECT_EQ (names.joinIntoString (","),
               "hissEnabled,presetIndex,presetTable,userPreset,autoGainEnabled,ascendDescendLinked,editorWidth,"
               "editorHeight,lowerPanel,modView,linkMask,surroundPair,monitorMute,monitorSolo,paramSchema");
    // Flags come out as 1, linkMask in decimal (0x0A5 is 165), and the monitor masks in
    // hexadecimal without prefix (0x8000000000000006 becomes 8000000000000006, 0x8 becomes 8).
    EXPECT_EQ (values.joinIntoString (","),
               juce::String::fromUTF8 ("1,35,2,Mein Raum \xc3\xa4 <&\"'>,1,1,1234,777,3,1,165,7,8000000000000006,8,141"));
}

TEST_F (BlobOnProcessor, SavingAfterARestoreKeepsTheRestoredAttributeOrderAndDropsUnknownAttributes)
{
    // futureFlag is unknown and sizeMorphOn is retired; the four known attributes appear out of
    // table order.
    const auto block = blockOf (R"(<VellarisParameters surroundPair="2" futureFlag="x" presetIndex="4" paramSchema="141"
                                      sizeMorphOn="1" presetTable="2"/>)");
    const auto fields = restore (block);
    ASSERT_TRUE (fields.has_value());

    // save runs twice, but on the same fields, so the data and the size belong to identical
    // blocks.
    auto xml = juce::AudioProcessor::getXmlFromBinary (save (*fields).getData(), (int) save (*fields).getSize());
    ASSERT_NE (xml, nullptr);

    juce::StringArray names;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));

    // Known attributes keep the order they were restored in; the table's remaining attributes
    // follow in table order, and futureFlag and sizeMorphOn are gone.
    EXPECT_EQ (names.joinIntoString (","),
               "surroundPair,presetIndex,paramSchema,presetTable,hissEnabled,userPreset,autoGainEnabled,"
               "ascendDescendLinked,editorWidth,editorHeight,lowerPanel,modView,linkMask,monitorMute,monitorSolo");
    // The restored value is what gets saved, not a default.
    EXPECT_EQ (xml->getStringAttribute ("surroundPair"), "2");
}

TEST_F (BlobOnProcessor, ThousandsOfUnknownRootAttributesAreDroppedOnLoad)
{
    juce::String text ("<VellarisParameters presetIndex=\"4\" presetTable=\"2\" paramSchema=\"141\"");
    // With the three known attributes the root carries 3003 in all.
    for (int i = 0; i < 3000; ++i)
        text << " junk" << i << "=\"" << i << "\"";
    text << "><PARAM id=\"mix\" value=\"0.25\"/></VellarisParameters>";

    const auto fields = restore (rawBlock (text.toStdString()));
    ASSERT_TRUE (fields.has_value());
    EXPECT_EQ (fields->presetIndex, 4);
    // The PARAM child after the junk is still applied to the tree.
    EXPECT_NEAR (valueOf (tree, "mix"), 0.25f, 1.0e-6f);

    auto xml = juce::AudioProcessor::getXmlFromBinary (save (*fields).getData(), (int) save (*fields).getSize());
    ASSERT_NE (xml, nullptr);
    // 15 is the full table, the same count a fresh save writes.
    EXPECT_EQ (xml->getNumAttributes(), 15);
    EXPECT_FALSE (xml->hasAttribute ("junk0"));
}

TEST_F (BlobOnProcessor, StatesNoRealOneComesNearAreRefusedBeforeParsing)
{
    // A real state is about 18 KB with some 620 attributes and a handful of entities. Each of
    // these would stall the parser (its cost grows with the square of these counts) or every
    // later save; each is refused at once.
    const auto withRootAttributes = [] (int count)
    {
        std::string text = "<VellarisParameters";
        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string (i) + "=\"0\"";
        return text + "/>";
    };
    const auto withEntities = [] (const char* entity, int count, bool inText)
    {
        std::string text = inText ? "<VellarisParameters><x>" : "<VellarisParameters userPreset=\"";
        for (int i = 0; i < count; ++i)
            text += entity;
        return text + (inText ? "</x></VellarisParameters>" : "\"/>");
    };

    const auto withValueOf = [] (size_t bytes) { return "<VellarisParameters userPreset=\"" + std::string (bytes, 'x') + "\"/>"; };
    const auto bigValue = withValueOf (4 * 1024 * 1024);
    const std::pair<std::string, juce::String> cases[] {
        { bigValue, juce::String (bigValue.size() + 9) + " bytes, too large" },
        { withValueOf (100000), "not readable" },
        { "<VellarisParameters userPreset=\"" + std::string (50000, 'x') + ">" + std::string (50000, 'x') + "\"/>", "not readable" },
        { withRootAttributes (100000), "not readable" },
        { withEntities ("&amp;", 800000, false), "not readable" },
        { withEntities ("&#65;", 5000, false), "not readable" },
        { withEntities ("&lt;", 5000, true), "not readable" },
    };

    const auto before = parameterValues (processor);

    // Each case must produce exactly one line, with the refusal prefix and the case's reason at
    // its end.
    for (const auto& [text, expectedLine] : cases)
    {
        logLines.clear();
        EXPECT_FALSE (restore (rawBlock (text)).has_value()) << expectedLine;
        ASSERT_EQ (logLines.size(), 1);
        EXPECT_TRUE (logLines[0].startsWith ("state NOT loaded: ")) << logLines[0];
        EXPECT_TRUE (logLines[0].endsWith (expectedLine)) << logLines[0];
    }

    // None of the refused blocks touched a parameter.
    EXPECT_EQ (parameterValues (processor), before);
}

TEST_F (BlobOnProcessor, UnreadableOrForeignBlocksChangeNothing)
{
    juce::Random random (3);
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (random.nextFloat());
    const auto before = parameterValues (processor);

    // The 17 garbage bytes come from the same seeded random, so they repeat on every run.
    juce::MemoryBlock garbage (17);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);

    auto deep = juce::String ("<VellarisParameters>"); // nested deeper than the parser is trusted with
    for (int i = 0; i < 3000; ++i)
        deep << "<a>";
    for (int i = 0; i < 3000; ++i)
        deep << "</a>";
    deep << "</VellarisParameters>";

    // The cases cover random bytes, an empty block, a header followed by non-XML text, well-formed
    // XML with a foreign root, a self-referencing entity, nesting 3000 deep, a cut-off closing
    // tag, an odd byte sequence in userPreset and the two parser traps noted below.
    const std::pair<juce::MemoryBlock, juce::String> cases[] {
        { garbage, "state NOT loaded: 17 bytes, not readable" },
        { juce::MemoryBlock(), "state NOT loaded: 0 bytes, not readable" },
        { juce::MemoryBlock ("VC2!\x05\0\0\0zzzz", 12), "state NOT loaded: 12 bytes, not readable" },
        { blockOf ("<PluginState><PARAM id=\"mix\" value=\"1\"/></PluginState>"), "unknown root <PluginState>" },
        { rawBlock ("<?xml version=\"1.0\"?>\n<!DOCTYPE VellarisParameters [<!ENTITY a \"&a;\">]>\n"
                    "<VellarisParameters><PARAM id=\"mix\" value=\"&a;\"/></VellarisParameters>"), "not readable" },
        { rawBlock (deep.toStdString()), "not readable" },
        { rawBlock ("<VellarisParameters><PARAM id=\"mix\" value=\"0.5\"/></Ve\xc6\xc6\xc6lla"), "not readable" },
        { rawBlock ("<VellarisParameters userPreset=\"\xed\xa0\x80\"/>"), "not readable" },
        // A processing instruction followed by text inside an element sends the parser round for ever.
        { rawBlock ("<VellarisParameters><?p?>y</VellarisParameters>"), "not readable" },
        // The parser steps past the end of a hex character reference that the text cuts off.
        { rawBlock ("<VellarisParameters>&#xA"), "not readable" },
    };

    for (const auto& [block, expectedLine] : cases)
    {
        logLines.clear();
        // Same expectations as the size cases: refused, one line, prefix and reason.
        EXPECT_FALSE (restore (block).has_value()) << expectedLine;
        ASSERT_EQ (logLines.size(), 1);
        EXPECT_TRUE (logLines[0].startsWith ("state NOT loaded: ")) << logLines[0];
        EXPECT_TRUE (logLines[0].endsWith (expectedLine)) << logLines[0];
    }

    // The parameters randomised above are all unchanged after every refused case.
    EXPECT_EQ (parameterValues (processor), before);
}
