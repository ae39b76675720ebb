// vellaris-page-fixture --output FILE [--layout NAME]
// Opens the editor on a processor with the given output layout (stereo unless named) and
// writes the page fixture as JSON.
#include "LayoutChoice.h"
#include "PageFixture.h"
#include "editor/VellarisEditor.h"
#include "processor/VellarisProcessor.h"

#include <iostream>

namespace
{
int fail (const juce::String& message)
{
    std::cerr << "vellaris-page-fixture: " << message << std::endl;
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::String output, layoutName = "Stereo";
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--output" && i + 1 < argc)
            output = argv[++i];
        else if (arg == "--layout" && i + 1 < argc)
            layoutName = argv[++i];
        else
            return fail ("usage: vellaris-page-fixture --output FILE [--layout NAME]\nlayouts:\n" + vellaris::render::outputLayoutList());
    }
    if (output.isEmpty())
        return fail ("--output is missing");

    const auto layout = vellaris::render::outputLayoutNamed (layoutName);
    if (! layout)
        return fail ("no output layout " + layoutName.quoted() + "; layouts:\n" + vellaris::render::outputLayoutList());

    VellarisProcessor processor;
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (*layout);
    buses.outputBuses.add (*layout);
    if (! processor.setBusesLayout (buses))
        return fail ("the plug-in does not take " + layoutName);
    processor.prepareToPlay (48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<VellarisEditor*> (created.get());
    if (editor == nullptr)
        return fail ("the processor made no editor");

    const auto page = vellaris::pagefixture::describePage (*editor, layoutName);

    processor.editorBeingDeleted (editor);
    created.reset();
    processor.releaseResources();

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (output));
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithText (juce::JSON::toString (page, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none).withEncoding (juce::JSON::Encoding::ascii))))
        return fail ("cannot write " + file.getFullPathName());
    return 0;
}
