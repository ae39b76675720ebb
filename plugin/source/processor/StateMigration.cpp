/*
 * Rewrites a saved parameter XML tree so it matches today's parameters before the parameter tree
 * loads it. migrateParameters runs a fixed chain of steps. It drops non-parameter children and
 * renames old ids, converts schema-140 values, and adds parameters with their older behaviour. It
 * then turns per-group link flags into per-pair values, drops old per-channel children, fills in
 * pair choices, completes every missing parameter and removes ids the tree does not know. The
 * order matters: renames precede every lookup by a new id, and links are read before their
 * children are removed. limitParameterValues later leaves each ValueTree child with one clean id,
 * value and normalised value.
 */
#include "StateMigration.h"

#include "common/ParameterIds.h"
#include "presets/DecimalText.h"

#include <cmath>
#include <set>

namespace vellaris::state
{
namespace
{
    const juce::Identifier paramTag ("PARAM");
    const juce::Identifier idAttribute ("id");
    const juce::Identifier valueAttribute ("value");

    // The reverb type given to a pair whose old "reverse" switch was on.
    constexpr int reverseType = 5;
    // Index into the parameter id list: absent ids below it take the parameter's live value, those
    // at or above it take the default.
    constexpr size_t firstGlobalCompletedWithDefault = 31; // "pairs_linked"

    float defaultValueOf (const juce::RangedAudioParameter& p)
    {
        return p.convertFrom0to1 (p.getDefaultValue());
    }

    /** The number a saved "value" holds, or `absent` when there is none. */
    double savedValueOf (const juce::XmlElement& child, double absent = 0.0)
    {
        return child.hasAttribute (valueAttribute) ? readDecimal (child.getStringAttribute (valueAttribute)) : absent;
    }

    /** A property restored from saved text holds the text; one set since holds a number. */
    double numberOf (const juce::var& property)
    {
        // Saved text is parsed with readDecimal; a property already holding a number is cast
        // directly.
        return property.isString() ? readDecimal (property.toString()) : (double) property;
    }

    template <typename Fn>
    void forEachChild (const juce::XmlElement& root, Fn&& fn)
    {
        for (auto* child : root.getChildIterator())
            fn (*child);
    }

    void removeChildrenWhere (juce::XmlElement& root, const std::function<bool (const juce::XmlElement&)>& shouldGo)
    {
        // Walking from the last child down keeps the indexes still to visit valid while children
        // are removed.
        for (int i = root.getNumChildElements(); --i >= 0;)
            if (auto* child = root.getChildElement (i); shouldGo (*child))
                root.removeChildElement (child, true);
    }

    void renameIdentifiers (juce::XmlElement& root)
    {
        static const std::pair<const char*, const char*> renames[] {
            { "ostrel_mod", "nubria" }, { "pellun_mod", "nubria" }, { "ostrel", "nubria" },
            { "immersion", "mix" },     { "distance", "dimension" }, { "glow", "drive" },
        };

        forEachChild (root, [] (juce::XmlElement& child)
        {
            // The id is read once, so a child renamed by one entry is not matched again by a later
            // one.
            const auto id = child.getStringAttribute (idAttribute);

            for (auto [from, to] : renames)
                if (id == from)
                    child.setAttribute (idAttribute, to);
        });
    }

    // Examples: an old -1 becomes 0, 0.5 becomes 0.75, and 0 becomes 1.0 rather than 0.5. A state
    // without hiss gets 1.0.
    void migrateSchema140Values (juce::XmlElement& root)
    {
        // Hiss and saturation were offsets around the middle; 0 meant "as built", today's full value.
        forEachChild (root, [] (juce::XmlElement& child)
        {
            const auto id = child.getStringAttribute (idAttribute);

            if ((id == "hiss" || id == "saturation") && child.hasAttribute (valueAttribute))
            {
                const auto v = savedValueOf (child);
                child.setAttribute (valueAttribute, v == 0.0 ? 1.0 : (v + 1.0) * 0.5);
            }
        });

        if (findParamChildById (root, "hiss") == nullptr)
            writeStateParamValue (root, "hiss", 1.0);
    }

    void removeMidiLeftovers (juce::XmlElement& root)
    {
        removeChildrenWhere (root, [] (const juce::XmlElement& e) { return e.hasTagName ("MidiMappings") || e.hasTagName ("living"); });
        root.removeAttribute ("directMidi");
    }

    // Only adds a value; an existing child keeps its value, even when it has none.
    void addIfMissing (juce::XmlElement& root, const char* id, double value)
    {
        if (findParamChildById (root, id) == nullptr)
            writeStateParamValue (root, id, value);
    }

    bool valueBelowHalf (const juce::XmlElement& child)
    {
        // A link child without a value counts as linked, because the fallback is 1.0.
        return savedValueOf (child, 1.0) < 0.5;
    }

    // Does nothing without any linked_ group or when pairs_linked already exists. If every group
    // was linked, only pairs_linked = 1 is written. If any group was unlinked, pairs_linked
    // becomes 0 and each pair from 1 up is written its own values. Pairs without a group, or whose
    // group was linked, copy the shared value. Pairs of an unlinked group take "<group>_<id>" when
    // it holds a value, except the input and output gains, which always come from the shared
    // value. So with side unlinked, pair 2 takes side_<id>.
    void convertLegacyLinks (juce::XmlElement& root, const juce::AudioProcessorValueTreeState& tree)
    {
        using namespace vellaris::params;
        static const char* const groups[] { "centre", "side", "rear", "tops" };

        bool anyGroup = false, unlinked = false;

        for (auto* group : groups)
            if (auto* link = findParamChildById (root, juce::String ("linked_") + group))
            {
                anyGroup = true;
                unlinked = unlinked || valueBelowHalf (*link);
            }

        if (! anyGroup || findParamChildById (root, "pairs_linked") != nullptr)
            return;

        writeStateParamValue (root, "pairs_linked", unlinked ? 0.0 : 1.0);

        if (! unlinked)
            return;

        for (int pair = 1; pair < numPairs; ++pair)
        {
            const auto* group = legacyGroupName (pair);
            const auto* link = group != nullptr ? findParamChildById (root, juce::String ("linked_") + group) : nullptr;
            const bool ownValues = link != nullptr && valueBelowHalf (*link);

            for (const juce::String id : pairFloatIds)
            {
                auto value = readStateParamValue (root, tree, id);

                if (ownValues && id != "input_gain" && id != "output_gain")
                    if (auto* own = findParamChildById (root, juce::String (group) + "_" + id); own != nullptr && own->hasAttribute (valueAttribute))
                        value = savedValueOf (*own);

                writeStateParamValue (root, pairParameterId (pair, id), value);
            }
        }
    }

    void removeLegacyPerChannelChildren (juce::XmlElement& root)
    {
        // This runs after convertLegacyLinks, which still needs the linked_ flags and the group
        // values such as tops_<id>.
        removeChildrenWhere (root, [] (const juce::XmlElement& e)
        {
            const auto id = e.getStringAttribute (idAttribute);
            for (auto* prefix : { "linked_", "mute_", "solo_", "ch_", "tops_" })
                if (id.startsWith (prefix))
                    return true;
            return false;
        });
    }

    void completePairChoices (juce::XmlElement& root)
    {
        using vellaris::params::pairParameterId;

        for (int pair = 0; pair < vellaris::params::numPairs; ++pair)
        {
            const auto reverbType = pairParameterId (pair, "reverb_type");

            // Only a pair with no reverb type and a reverse value of at least 0.5 gets type 5; a
            // reverb type already stored is never overridden.
            if (findParamChildById (root, reverbType) == nullptr)
                if (auto* reverse = findParamChildById (root, pairParameterId (pair, "reverse"));
                    reverse != nullptr && reverse->hasAttribute (valueAttribute) && savedValueOf (*reverse) >= 0.5)
                    writeStateParamValue (root, reverbType, reverseType);

            // Older states played the drive unfiltered at 1 kHz, not at today's defaults.
            addIfMissing (root, pairParameterId (pair, "drive_band").toRawUTF8(), 0.0);
            addIfMissing (root, pairParameterId (pair, "drive_freq").toRawUTF8(), 1000.0);
        }
    }

    void completeMissingParameters (juce::XmlElement& root, const juce::AudioProcessorValueTreeState& tree)
    {
        std::set<juce::String> present;
        forEachChild (root, [&] (const juce::XmlElement& child) { present.insert (child.getStringAttribute (idAttribute)); });

        const auto& ids = vellaris::params::getParameterIdList();

        // The tree would reset an absent parameter to its default; an absent global keeps its value.
        for (size_t i = 0; i < ids.size(); ++i)
            if (auto* p = tree.getParameter (ids[i]); p != nullptr && present.count (ids[i]) == 0)
                writeStateParamValue (root, ids[i], i < firstGlobalCompletedWithDefault ? (double) p->convertFrom0to1 (p->getValue())
                                                                                        : (double) defaultValueOf (*p));
    }

    /** The tree reads nothing but parameter children, and whatever it holds is carried into
        every later save. */
    void removeChildrenOtherThanParameters (juce::XmlElement& root)
    {
        removeChildrenWhere (root, [] (const juce::XmlElement& e) { return ! e.hasTagName (paramTag); });
    }

    // Runs last, so ids that no rename reached, and any leftover the earlier steps kept, are
    // removed.
    void removeUnknownParameters (juce::XmlElement& root, const juce::AudioProcessorValueTreeState& tree)
    {
        removeChildrenWhere (root, [&] (const juce::XmlElement& e)
        {
            return tree.getParameter (e.getStringAttribute (idAttribute)) == nullptr;
        });
    }

} // namespace

// A linear search; when ids repeat, only the first match is ever returned.
juce::XmlElement* findParamChildById (const juce::XmlElement& root, const juce::String& id)
{
    for (auto* child : root.getChildIterator())
        if (child->getStringAttribute (idAttribute) == id)
            return child;

    return nullptr;
}

double readStateParamValue (const juce::XmlElement& root, const juce::AudioProcessorValueTreeState& tree,
                            const juce::String& id)
{
    if (auto* child = findParamChildById (root, id); child != nullptr && child->hasAttribute (valueAttribute))
        return savedValueOf (*child);

    if (auto* p = tree.getParameter (id))
        return defaultValueOf (*p);

    return 0.0;
}

// Writes to the first child with this id; any later duplicates are left as they are.
void writeStateParamValue (juce::XmlElement& root, const juce::String& id, double value)
{
    auto* child = findParamChildById (root, id);

    if (child == nullptr)
    {
        child = root.createNewChildElement (paramTag);
        child->setAttribute (idAttribute, id);
    }

    child->setAttribute (valueAttribute, value);
}

// Pairs 5, 6 and 7 share "tops", so one old tops link governs all three; pairs 0, 4 and 8 have no
// group.
const char* legacyGroupName (int pair)
{
    switch (pair)
    {
        case 1: return "centre";
        case 2: return "side";
        case 3: return "rear";
        case 5: case 6: case 7: return "tops";
        default: return nullptr;
    }
}

void migrateParameters (juce::XmlElement& root, int schema, const juce::AudioProcessorValueTreeState& tree)
{
    removeChildrenOtherThanParameters (root);
    renameIdentifiers (root);

    // A missing schema reads as 0 and so also takes this conversion.
    if (schema <= 140)
        migrateSchema140Values (root);

    removeMidiLeftovers (root);

    // A state older than these parameters gets fixed values here rather than the tree's defaults;
    // completeMissingParameters then finds them present and skips them.
    addIfMissing (root, "shimmer_path", 0.0);
    addIfMissing (root, "char_pos", 2.0);
    addIfMissing (root, "derez", 0.0);
    addIfMissing (root, "char_order", 0.0);

    convertLegacyLinks (root, tree);
    removeLegacyPerChannelChildren (root);
    completePairChoices (root);
    completeMissingParameters (root, tree);
    removeUnknownParameters (root, tree);
}

// Properties restored from XML hold text, so numberOf parses them. A child with an unknown id is
// left untouched. A child without "value" keeps only its id. Example, range 0 to 10: "12.5"
// becomes 10, "nan" becomes the default, and a normalised "1.4" is dropped.
void limitParameterValues (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& tree)
{
    for (auto child : state)
    {
        // The first "id" and "value" are what the parameter tree reads.
        const auto id = child.getProperty (idAttribute).toString();
        auto* p = tree.getParameter (id);

        if (p == nullptr)
            continue;

        const auto hasValue = child.hasProperty (valueAttribute);
        const auto v = numberOf (child.getProperty (valueAttribute));
        const auto& range = p->getNormalisableRange();
        const juce::Identifier normalisedName (normalisedAttribute);
        const auto normalised = child.getProperty (normalisedName);

        // Only one of each, so that what is saved next is what was loaded now.
        child.removeAllProperties (nullptr);
        child.setProperty (idAttribute, id, nullptr);

        if (! hasValue)
            continue;

        if (const auto n = numberOf (normalised); ! normalised.isVoid() && n >= 0.0 && n <= 1.0)
            child.setProperty (normalisedName, n, nullptr);

        if (! std::isfinite (v))
            child.setProperty (valueAttribute, defaultValueOf (*p), nullptr);
        else
            child.setProperty (valueAttribute, juce::jlimit ((double) range.start, (double) range.end, v), nullptr);
    }
}
} // namespace vellaris::state
