#define INIT_CLASS_IID
#include "RawVst3Host.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>

#include <bit>
#include <cstring>
#include <filesystem>

namespace vellaris::testing
{
using namespace Steinberg;

namespace
{
    /** The bundle's library, entered once and left loaded until the process ends: JUCE's
        wrapper keeps threads of its own that must not outlive their code. */
    struct Module
    {
        void* handle = nullptr;
        IPluginFactory* factory = nullptr;
        std::string problem;

        explicit Module (const std::string& bundlePath)
        {
            const std::filesystem::path bundle (bundlePath);
            const auto library = bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so");
            handle = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
            {
                problem = std::string ("dlopen: ") + dlerror();
                return;
            }

            using Entry = bool (*) (void*);
            using GetFactory = IPluginFactory* (PLUGIN_API*) ();
            auto entry = (Entry) dlsym (handle, "ModuleEntry");
            auto getFactory = (GetFactory) dlsym (handle, "GetPluginFactory");

            if (entry == nullptr || getFactory == nullptr || ! entry (handle))
                problem = "no ModuleEntry or GetPluginFactory, or ModuleEntry failed";
            else if ((factory = getFactory()) == nullptr)
                problem = "GetPluginFactory returned nothing";
        }
    };

    Module& moduleOf (const std::string& bundlePath)
    {
        static Module module (bundlePath);
        return module;
    }
} // namespace

struct RawVst3Plugin::Interfaces
{
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    bool active = false;
};

RawVst3Plugin::RawVst3Plugin (const std::string& bundlePath) : plugin (std::make_unique<Interfaces>())
{
    auto& module = moduleOf (bundlePath);
    if (module.factory == nullptr)
    {
        problem = module.problem;
        return;
    }

    for (int32 i = 0; i < module.factory->countClasses(); ++i)
    {
        PClassInfo info {};
        if (module.factory->getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, kVstAudioEffectClass) != 0)
            continue;

        void* created = nullptr;
        if (module.factory->createInstance (info.cid, Vst::IComponent_iid, &created) == kResultOk && created != nullptr)
            plugin->component = static_cast<Vst::IComponent*> (created);
        break;
    }

    if (plugin->component == nullptr)
    {
        problem = "no audio component";
        return;
    }

    void* processor = nullptr;
    if (plugin->component->initialize (nullptr) != kResultOk
        || plugin->component->queryInterface (Vst::IAudioProcessor_iid, &processor) != kResultOk || processor == nullptr)
    {
        problem = "the component did not initialise or has no IAudioProcessor";
        return;
    }
    plugin->processor = static_cast<Vst::IAudioProcessor*> (processor);
}

RawVst3Plugin::~RawVst3Plugin()
{
    if (plugin->active)
    {
        plugin->processor->setProcessing (false);
        plugin->component->setActive (false);
    }

    if (plugin->processor != nullptr)
        plugin->processor->release();

    if (plugin->component != nullptr)
    {
        plugin->component->terminate();
        plugin->component->release();
    }
}

bool RawVst3Plugin::start (const RawSetup& setup)
{
    if (plugin->processor == nullptr)
        return false;

    Vst::SpeakerArrangement input = Vst::SpeakerArr::kStereo;
    Vst::SpeakerArrangement output = (Vst::SpeakerArrangement) setup.outputArrangement;
    outputChannels = std::popcount ((unsigned long long) output);
    processMode = setup.offline ? Vst::kOffline : Vst::kRealtime;

    Vst::ProcessSetup processSetup { processMode, Vst::kSample32, setup.maxBlock,
                                     setup.sampleRate };

    if (plugin->processor->setBusArrangements (&input, 1, &output, 1) != kResultTrue)
        problem = "bus arrangement refused";
    else if (plugin->processor->setupProcessing (processSetup) != kResultTrue)
        problem = "setupProcessing refused";
    else if (plugin->component->activateBus (Vst::kAudio, Vst::kInput, 0, true) != kResultTrue
             || plugin->component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) != kResultTrue)
        problem = "a bus did not activate";
    else if (plugin->component->setActive (true) != kResultOk)
        problem = "setActive refused";
    else
    {
        plugin->active = true;
        plugin->processor->setProcessing (true);
        return true;
    }
    return false;
}

int RawVst3Plugin::process (const std::vector<float*>& channels, int numSamples)
{
    if (plugin->processor == nullptr || (int) channels.size() < outputChannels)
        return kInternalError;

    auto** pointers = const_cast<float**> (channels.data());
    Vst::AudioBusBuffers input, output;
    input.numChannels = 2;
    input.channelBuffers32 = pointers;
    output.numChannels = outputChannels;
    output.channelBuffers32 = pointers;

    Vst::ProcessData data;
    data.processMode = processMode;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    return plugin->processor->process (data);
}
} // namespace vellaris::testing
