// vellaris-page-fixture --output FILE [--layout NAME]
// vellaris-page-fixture --output FILE --layouts
// Opens the editor on a processor with the given output layout (stereo unless named) and
// writes the page fixture as JSON; or writes the speaker layout JSON of every layout the page
// draws.
#include "LayoutChoice.h"
#include "PageFixture.h"
#include "editor/VellarisEditor.h"
#include "processor/VellarisProcessor.h"

#include <iostream>

namespace
{
// Every failure in this tool prints its message and exits with 2.
int fail (const juce::String& message)
{
    std::cerr << "vellaris-page-fixture: " << message << std::endl;
    return 2;
}

bool writeJson (const juce::File& file, const juce::var& value)
{
    file.getParentDirectory().createDirectory();
    // The parent folder is created first. The JSON is written compact and ASCII-only, and the
    // return is false when replaceWithText fails.
    return file.replaceWithText (juce::JSON::toString (value, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none).withEncoding (juce::JSON::Encoding::ascii)));
}
} // namespace

int main (int argc, char** argv)
{
    // The editor is a GUI component, so the JUCE GUI subsystem must stay initialised for all of
    // main.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::String output, layoutName = "Stereo";
    bool allLayouts = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // An option that needs a value but comes last falls through to the usage failure.
        if (arg == "--output" && i + 1 < argc)
            output = argv[++i];
        else if (arg == "--layout" && i + 1 < argc)
            layoutName = argv[++i];
        else if (arg == "--layouts")
            allLayouts = true;
        else
            return fail ("usage: vellaris-page-fixture --output FILE [--layout NAME | --layouts]\nlayouts:\n"
                         + vellaris::render::outputLayoutList());
    }
    if (output.isEmpty())
        return fail ("--output is missing");
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (output));

    // With --layouts, any --layout is ignored and no processor is made.
    if (allLayouts)
    {
        juce::String missing;
        const auto layouts = vellaris::pagefixture::describeDrawnLayouts (missing);
        if (missing.isNotEmpty())
            return fail ("no output layout " + missing.quoted());
        return writeJson (file, layouts) ? 0 : fail ("cannot write " + file.getFullPathName());
    }

    const auto layout = vellaris::render::outputLayoutNamed (layoutName);
    if (! layout)
        return fail ("no output layout " + layoutName.quoted() + "; layouts:\n" + vellaris::render::outputLayoutList());

    VellarisProcessor processor;
    juce::AudioProcessor::BusesLayout buses;
    // Input and output take the same channel set. A layout the plug-in refuses is reported by
    // name.
    buses.inputBuses.add (*layout);
    buses.outputBuses.add (*layout);
    if (! processor.setBusesLayout (buses))
        return fail ("the plug-in does not take " + layoutName);
    // The processor is prepared at 48 kHz in 512-sample blocks before its editor is made.
    processor.prepareToPlay (48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<VellarisEditor*> (created.get());
    if (editor == nullptr)
        return fail ("the processor made no editor");

    // describePage moves parameters while probing, so it runs on this throwaway processor.
    const auto page = vellaris::pagefixture::describePage (*editor, layoutName);

    // The processor is told its editor is going before the editor is destroyed, and its resources
    // are released after. Only then is the page written.
    processor.editorBeingDeleted (editor);
    created.reset();
    processor.releaseResources();

    return writeJson (file, page) ? 0 : fail ("cannot write " + file.getFullPathName());
}
