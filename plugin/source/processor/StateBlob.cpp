/*
 * Writes and reads the host's state block, which is the parameter tree as XML with the processor's
 * own fields stored as attributes on its root. writeStateBlock copies the tree and adds every
 * field, the preset table and the schema number. It also gives each parameter a normalised value
 * when the host left that parameter between steps. restoreStateBlock checks the block's size,
 * readability and root tag, and reads the fields before anything else, because later steps strip
 * the attributes they come from. It then migrates the parameters, bounds them and replaces the
 * live tree. Normalised values are lifted out before replaceState and set again once it has run.
 */
#include "StateBlob.h"

#include "StateMigration.h"

#include "common/StateXml.h"
#include "presets/DecimalText.h"
#include "presets/PresetManager.h"

#include <vector>

namespace vellaris::state
{
namespace
{
    // The former tag is accepted on load and renamed to this one, so every later save carries the
    // current tag.
    constexpr const char* currentRootTag = "VellarisParameters";
    constexpr const char* formerRootTag = "OstrelParameters";
    // Saved as "presetTable"; on load the stored table, or 1 when there is none, tells the preset
    // manager how to remap the saved index.
    constexpr int currentPresetTable = 2;
    // Nine bits, one per speaker pair (surroundPair runs 0 to 8); a stored link mask is cut to
    // these bits.
    constexpr std::uint32_t allPairs = 0x1FF;

    // A present attribute is parsed by readInteger whatever its text; only a missing one yields
    // `absent`.
    int intAttribute (const juce::XmlElement& element, juce::StringRef name, int absent = 0)
    {
        return element.hasAttribute (name) ? readInteger (element.getStringAttribute (name)) : absent;
    }

    // Non-hex characters are skipped instead of ending the number, so "1g2" reads as 0x12; each
    // digit shifts the earlier ones up four bits, so digits beyond sixteen push the first ones
    // out.
    std::uint64_t parseHex64 (const juce::String& text)
    {
        std::uint64_t value = 0;

        for (auto c : text)
            if (const auto digit = juce::CharacterFunctions::getHexDigitValue (c); digit >= 0)
                value = (value << 4) | (std::uint64_t) digit;

        return value;
    }

    bool flagAttribute (const juce::XmlElement& root, const char* name, int absent)
    {
        return intAttribute (root, name, absent) != 0;
    }

    // Without "lowerPanel", the two older flags decide: metersOpen gives 3, otherwise advancedOpen
    // gives 1, otherwise 0. A stored value below 0 or equal to 2 becomes 0, and one above 3
    // becomes 3, so 7 reads as 3.
    int lowerPanelOf (const juce::XmlElement& root)
    {
        if (! root.hasAttribute ("lowerPanel"))
        {
            if (flagAttribute (root, "metersOpen", 0))
                return 3;
            return flagAttribute (root, "advancedOpen", 0) ? 1 : 0;
        }

        const auto v = intAttribute (root, "lowerPanel");
        if (v < 0 || v == 2)
            return 0;
        return v > 3 ? 3 : v;
    }

    StateFields readFields (const juce::XmlElement& root)
    {
        StateFields f;
        // Hiss counts as on when the attribute is missing, unlike the struct's default of false.
        f.hissEnabled = flagAttribute (root, "hissEnabled", 1);

        const auto presetIndex = intAttribute (root, "presetIndex", 0);
        f.presetIndex = PresetManager::remapLegacyPresetIndex (presetIndex, intAttribute (root, "presetTable", 1));

        f.userPreset = root.getStringAttribute ("userPreset");
        f.autoGainEnabled = flagAttribute (root, "autoGainEnabled", 0);
        f.ascendDescendLinked = flagAttribute (root, "ascendDescendLinked", 0);
        f.editorWidth = intAttribute (root, "editorWidth", 0);
        f.editorHeight = intAttribute (root, "editorHeight", 0);
        f.lowerPanel = lowerPanelOf (root);
        // Any stored view other than 1 reads as 0.
        f.modView = intAttribute (root, "modView", 0) == 1 ? 1 : 0;
        f.surroundPair = juce::jlimit (0, 8, intAttribute (root, "surroundPair", 0));
        // Both masks are stored as hex text by writeStateBlock.
        f.monitorSolo = parseHex64 (root.getStringAttribute ("monitorSolo", "0"));
        f.monitorMute = parseHex64 (root.getStringAttribute ("monitorMute", "0"));
        return f;
    }

    /** Keeps the root attributes this version writes, in their stored order (the first of each
        name); anything else would be carried into every later save. */
    void dropUnknownAttributes (juce::XmlElement& root)
    {
        static const juce::StringArray written { "hissEnabled", "presetIndex", "presetTable", "userPreset",
                                                 "autoGainEnabled", "ascendDescendLinked", "editorWidth",
                                                 "editorHeight", "lowerPanel", "modView", "linkMask",
                                                 "surroundPair", "monitorMute", "monitorSolo", "paramSchema" };
        // Names and values are gathered first and reapplied after every attribute is removed, so
        // only the first of a duplicated name survives and the stored order is kept.
        juce::StringArray names, values;
        const int count = root.getNumAttributes();

        for (int i = 0; i < count; ++i)
        {
            const auto name = root.getAttributeName (i);
            if (written.contains (name) && ! names.contains (name))
            {
                names.add (name);
                values.add (root.getAttributeValue (i));
            }
        }

        root.removeAllAttributes();
        for (int i = 0; i < names.size(); ++i)
            root.setAttribute (names[i], values[i]);
    }

    /** The normalised value each parameter reads, beside "value" when it lies between the steps
        of the value in units (a host set it there), so that the host reads it back after a restore. */
    void writeNormalisedValues (juce::XmlElement& root, juce::AudioProcessorValueTreeState& parameterTree)
    {
        // A stale normalised value is removed first, so a parameter that now sits on a step
        // carries none. With a range of 0 to 4 in steps of 1, a host value of 0.3 reads as 1 in
        // units and 0.25 back, so 0.3 is written beside "value".
        for (auto* child : root.getChildIterator())
        {
            child->removeAttribute (normalisedAttribute);

            if (auto* p = parameterTree.getParameter (child->getStringAttribute ("id")))
                if (const auto reported = p->getValue(); reported != p->convertTo0to1 (p->convertFrom0to1 (reported)))
                    child->setAttribute (normalisedAttribute, reported);
        }
    }

    struct SavedNormalisedValue
    {
        juce::RangedAudioParameter* parameter;
        float normalised;
    };

    /** Takes the normalised values out of the state before it becomes the live tree, which the
        parameter tree's timer writes to on the message thread. */
    std::vector<SavedNormalisedValue> takeNormalisedValues (juce::ValueTree& state,
                                                            juce::AudioProcessorValueTreeState& parameterTree)
    {
        const juce::Identifier normalisedName (normalisedAttribute);
        std::vector<SavedNormalisedValue> saved;

        // Children with an unknown id or without the property are skipped; the stored number is
        // narrowed from double to float.
        for (auto child : state)
        {
            auto* p = parameterTree.getParameter (child.getProperty ("id").toString());
            const auto value = child.getProperty (normalisedName);

            if (p == nullptr || value.isVoid())
                continue;

            child.removeProperty (normalisedName, nullptr);
            saved.push_back ({ p, static_cast<float> ((double) value) });
        }

        return saved;
    }

    /** Gives each parameter back the normalised value it was saved with, when that still lies on
        the step of the value in units that was restored. */
    void restoreNormalisedValues (const std::vector<SavedNormalisedValue>& saved)
    {
        // The comparison is done in units. A saved 0.3 and a restored 0.25 both read as 1, so the
        // host is given 0.3 again. If the restored value was bounded onto another step, the saved
        // one is dropped.
        for (const auto& [p, normalised] : saved)
            if (p->convertFrom0to1 (normalised) == p->convertFrom0to1 (p->getValue()))
                p->setValueNotifyingHost (normalised);
    }

    void removeRetiredAttributes (juce::XmlElement& root)
    {
        // The panel, the knob view and the link mask live in the processor; the rest are gone.
        for (auto* name : { "lowerPanel", "modView", "linkMask", "advancedOpen", "metersOpen", "shortDecayOn",
                            "shortDecayThreshold", "shortDecayDiffusion", "shortDecayDimension", "shortDecayDimShort",
                            "shortDecayDimLong", "sizeMorphOn", "sizeMorphTime", "typeDevOn", "typeDev" })
            root.removeAttribute (name);
    }
} // namespace

void writeStateBlock (juce::AudioProcessorValueTreeState& parameterTree, const StateFields& fields,
                      juce::MemoryBlock& destData)
{
    // copyState hands back a copy, so the attributes added below never touch the live tree.
    auto xml = parameterTree.copyState().createXml();

    // Without XML, destData is left as it was.
    if (xml == nullptr)
        return;

    const auto hex = [] (std::uint64_t mask) { return juce::String::toHexString ((juce::int64) mask); };

    xml->setAttribute ("hissEnabled", fields.hissEnabled ? 1 : 0);
    xml->setAttribute ("presetIndex", fields.presetIndex);
    xml->setAttribute ("presetTable", currentPresetTable);
    xml->setAttribute ("userPreset", fields.userPreset);
    xml->setAttribute ("autoGainEnabled", fields.autoGainEnabled ? 1 : 0);
    xml->setAttribute ("ascendDescendLinked", fields.ascendDescendLinked ? 1 : 0);
    xml->setAttribute ("editorWidth", fields.editorWidth);
    xml->setAttribute ("editorHeight", fields.editorHeight);
    xml->setAttribute ("lowerPanel", fields.lowerPanel);
    xml->setAttribute ("modView", fields.modView);
    xml->setAttribute ("linkMask", (int) fields.linkMask);
    xml->setAttribute ("surroundPair", fields.surroundPair);
    xml->setAttribute ("monitorMute", hex (fields.monitorMute));
    xml->setAttribute ("monitorSolo", hex (fields.monitorSolo));
    // The schema number tells the next load which migrations it can skip.
    xml->setAttribute ("paramSchema", currentParamSchema);
    writeNormalisedValues (*xml, parameterTree);

    juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

std::optional<StateFields> restoreStateBlock (const void* data, int sizeInBytes,
                                              juce::AudioProcessorValueTreeState& parameterTree, const LogLine& log)
{
    const auto size = juce::String (sizeInBytes) + " bytes";

    // The size is checked before any parsing, so an oversized block is never read.
    if (sizeInBytes > maxStateBytes)
    {
        log ("state NOT loaded: " + size + ", too large");
        return std::nullopt;
    }

    auto xml = readStateXml (data, sizeInBytes);

    if (xml == nullptr)
    {
        log ("state NOT loaded: " + size + ", not readable");
        return std::nullopt;
    }

    const auto rootTag = xml->getTagName();

    // Any other root returns nothing and leaves the tree untouched.
    if (rootTag != currentRootTag && rootTag != formerRootTag)
    {
        log ("state NOT loaded: " + size + ", unknown root <" + rootTag + ">");
        return std::nullopt;
    }

    log ("state loaded: " + size + ", <" + rootTag + ">");
    xml->setTagName (currentRootTag);

    // These reads must come first: removeRetiredAttributes drops linkMask, lowerPanel and modView,
    // and dropUnknownAttributes drops any attribute this version does not write.
    auto fields = readFields (*xml);
    const auto hasLinkMask = xml->hasAttribute ("linkMask");
    const auto savedLinkMask = (std::uint32_t) intAttribute (*xml, "linkMask");

    // A block without "paramSchema" counts as schema 0 and so goes through every migration, the
    // schema-140 value change included.
    migrateParameters (*xml, intAttribute (*xml, "paramSchema", 0), parameterTree);
    removeRetiredAttributes (*xml);
    dropUnknownAttributes (*xml);
    auto state = juce::ValueTree::fromXml (*xml);
    // Bounding runs before takeNormalisedValues, so only normalised values from 0 to 1 are carried
    // across the restore.
    limitParameterValues (state, parameterTree);
    const auto normalisedValues = takeNormalisedValues (state, parameterTree);
    parameterTree.replaceState (state);
    // The values are set after replaceState, which would otherwise overwrite them with the
    // restored "value".
    restoreNormalisedValues (normalisedValues);

    // A stored mask wins. Otherwise the restored pairs_linked parameter, which convertLegacyLinks
    // may have just written, decides: 1 links all nine pairs and 0 links none. When neither
    // exists, the default of 511 stays.
    if (hasLinkMask)
        fields.linkMask = savedLinkMask & allPairs;
    else if (auto* linked = parameterTree.getRawParameterValue ("pairs_linked"))
        fields.linkMask = linked->load() >= 0.5f ? allPairs : 0u;

    return fields;
}
} // namespace vellaris::state
