/*
 * Builds the plain-text settings report for a processor. changedRows keeps each parameter whose
 * normalised value differs from its default by at least the tolerance, and appendParameterLines
 * aligns those rows into columns under [PARAMETERS]. otherStateLines reads the processor's saved
 * state as XML and passes each element child to walkStateXml, which recurses and writes
 * path-labelled lines but skips PARAM elements. listChangedSettings adds the header lines, puts
 * both sections together and joins everything with newlines.
 */
#include "SettingsListing.h"

#include "ReportTexts.h"
#include "common/StateXml.h"

namespace tw
{
namespace
{
    // Caps the length of the parameter names and display texts requested from getName and getText.
    constexpr int maxTextLength = 64;
    // Measured on the normalised 0..1 scale: a value of 0.5000004 against a default of 0.5 differs
    // by 4e-7, so it counts as unchanged and is left out.
    constexpr float unchangedTolerance = 0.000001f;

    struct SettingRow
    {
        juce::String id, value, current, fallback;
        bool automatable = true;
    };

    // Prefers the hosted parameter ID. It falls back to the name, cut to 64 characters, when the
    // parameter is not a HostedAudioProcessorParameter or its ID is empty.
    juce::String idOf (const juce::AudioProcessorParameter& parameter)
    {
        if (const auto* withId = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
            if (const auto id = withId->getParameterID(); id.isNotEmpty())
                return id;

        return parameter.getName (maxTextLength);
    }

    // Choice, bool and int are tested before RangedAudioParameter because in JUCE they derive from
    // it, so the general branch would otherwise catch them. A choice gives its index, so the third
    // option shows as "2".
    juce::String valueTextOf (const juce::AudioProcessorParameter& parameter, float normalised)
    {
        if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
            return juce::String (choice->getIndex());

        if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
            return normalised >= 0.5f ? "true" : "false";

        if (const auto* integer = dynamic_cast<const juce::AudioParameterInt*> (&parameter))
            return juce::String (integer->get());

        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter))
            return shortestFloatText (ranged->convertFrom0to1 (normalised));

        // A parameter with no range reports the normalised value itself.
        return shortestFloatText (normalised);
    }

    std::vector<SettingRow> changedRows (const juce::AudioProcessor& processor)
    {
        std::vector<SettingRow> rows;

        for (const auto* parameter : processor.getParameters())
        {
            const auto value = parameter->getValue();
            const auto fallback = parameter->getDefaultValue();

            if (std::abs (value - fallback) < unchangedTolerance)
                continue;

            // The fields follow SettingRow's order: id, value in real units, current display text,
            // default display text, automatable.
            rows.push_back ({ idOf (*parameter), valueTextOf (*parameter, value),
                              displayTextWithLabel (*parameter, value), displayTextWithLabel (*parameter, fallback),
                              parameter->isAutomatable() });
        }

        return rows;
    }

    // Widths come from the longest id and the longest value so that "=" and "(" line up. With ids
    // "mix" and "decay", "mix" is padded to 5 characters.
    void appendParameterLines (juce::StringArray& lines, const std::vector<SettingRow>& rows)
    {
        if (rows.empty())
        {
            // With no rows the section still gets one line, so the header never stands empty.
            lines.add ("  (everything at default)");
            return;
        }

        int idWidth = 0, valueWidth = 0;

        for (const auto& row : rows)
        {
            idWidth = juce::jmax (idWidth, row.id.length());
            valueWidth = juce::jmax (valueWidth, row.value.length());
        }

        for (const auto& row : rows)
            lines.add ("  " + row.id.paddedRight (' ', idWidth) + " = " + row.value.paddedRight (' ', valueWidth)
                       + "  (" + row.current + "; default " + row.fallback + ")"
                       + (row.automatable ? "" : "  [no control]"));
    }

    // Joins the attributes as name=quoted value, separated by single spaces.
    juce::String attributesText (const juce::XmlElement& element)
    {
        juce::StringArray parts;

        for (int i = 0; i < element.getNumAttributes(); ++i)
            parts.add (element.getAttributeName (i) + "=" + quoteForReport (element.getAttributeValue (i)));

        return parts.joinIntoString (" ");
    }

    // Returns an empty array when the processor saves nothing, which makes listChangedSettings
    // drop the [OTHER STATE] section. Non-XML state gives a single explanatory line instead.
    juce::StringArray otherStateLines (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        if (state.isEmpty())
            return {};

        const auto xml = vellaris::state::readStateXml (state.getData(), (int) state.getSize());

        if (xml == nullptr)
            return { "  (the saved state is not XML -- not shown)" };

        juce::StringArray lines;
        const auto rootTag = xml->getTagName();

        // Root attributes are labelled with the root's tag. Children start their path with their
        // own tag, so <UI><Theme a="1"/></UI> under the root yields the path "UI/Theme".
        for (int i = 0; i < xml->getNumAttributes(); ++i)
            lines.add ("  " + rootTag + ": " + xml->getAttributeName (i) + "="
                       + quoteForReport (xml->getAttributeValue (i)));

        for (const auto* child : xml->getChildIterator())
            if (! child->isTextElement())
                walkStateXml (*child, child->getTagName(), lines);

        return lines;
    }
}

juce::String displayTextWithLabel (const juce::AudioProcessorParameter& parameter, float normalisedValue)
{
    const auto text = parameter.getText (normalisedValue, maxTextLength).trim();
    const auto label = parameter.getLabel().trim();

    // A text of "250" with the label "ms" becomes "250 ms". A text of "250 ms" stays as it is, and
    // an empty text becomes "ms".
    if (label.isEmpty() || text.endsWith (label))
        return text;

    return text.isEmpty() ? label : text + " " + label;
}

void walkStateXml (const juce::XmlElement& element, const juce::String& path, juce::StringArray& lines)
{
    if (element.hasTagName ("PARAM"))
        return;

    // An element with attributes prints them. Its text is printed only when it has no element
    // children, because getAllSubText on a container would repeat text that its children print
    // themselves.
    bool hasChildElements = false;

    for (const auto* child : element.getChildIterator())
        hasChildElements = hasChildElements || ! child->isTextElement();

    if (element.getNumAttributes() > 0)
        lines.add ("  " + path + ": " + attributesText (element));
    else if (! hasChildElements)
        if (const auto text = element.getAllSubText().trim(); text.isNotEmpty())
            lines.add ("  " + path + ": " + quoteForReport (text));

    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            walkStateXml (*child, path + "/" + child->getTagName(), lines);
}

juce::String listChangedSettings (juce::AudioProcessor& processor)
{
    const auto rows = changedRows (processor);
    const auto parameterCount = processor.getParameters().size();
    const juce::String version (JucePlugin_VersionString);

    // The version is appended only when the processor name does not already contain it, so it
    // never appears twice.
    auto name = processor.getName();

    if (! name.contains (version))
        name << " " << version;

    juce::StringArray lines;
    lines.add ("# " + name + " -- settings");
    // Counts every parameter, including the unchanged ones that are not listed.
    lines.add ("# " + juce::String ((int) rows.size()) + " of " + juce::String (parameterCount)
               + " parameters moved from default; the rest are at default and not listed.");
    lines.add ("# <id> = <value>  (<what the face shows>; default <...>)   value: real units, a choice's index");
    lines.add ({});
    lines.add ("[PARAMETERS]");
    appendParameterLines (lines, rows);

    if (const auto other = otherStateLines (processor); ! other.isEmpty())
    {
        lines.add ({});
        lines.add ("[OTHER STATE]  (saved with the session, not parameters)");
        lines.addArray (other);
    }

    return lines.joinIntoString ("\n") + "\n";
}
}
