/*
 * Loads a VST3 bundle's shared library and drives its audio effect through the bare VST3
 * interfaces. The constructor takes the first class in the audio-effect category, creates and
 * initialises its component, asks it for IAudioProcessor, then creates the edit controller and
 * connects it to the component. start sets bus arrangements, process setup, bus activation and
 * activation, in that order. process hands one pointer array to the plug-in as both input and
 * output, so the plug-in works in place, and sends along any changes queued by setBypass or
 * setParameter since the previous call. Defining INIT_CLASS_IID before the SDK headers makes them
 * define the interface IDs here.
 */
#define INIT_CLASS_IID
#include "RawVst3Host.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <dlfcn.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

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
            // For a bundle "Foo.vst3" the stem is "Foo", giving
            // Foo.vst3/Contents/x86_64-linux/Foo.so.
            const auto library = bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so");
            // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than
            // mid-test; RTLD_LOCAL keeps the library's symbols out of later lookups.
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

            // ModuleEntry runs only when both symbols were found; on success problem stays empty
            // and factory is set.
            if (entry == nullptr || getFactory == nullptr || ! entry (handle))
                problem = "no ModuleEntry or GetPluginFactory, or ModuleEntry failed";
            else if ((factory = getFactory()) == nullptr)
                problem = "GetPluginFactory returned nothing";
        }
    };

    Module& moduleOf (const std::string& bundlePath)
    {
        // Built on the first call only: a later call with another path gets this same module.
        static Module module (bundlePath);
        return module;
    }

    /** The host's own objects live as long as the plug-in uses them: no counting. */
    template <typename Interface>
    struct Uncounted : Interface
    {
        // Refuses every interface, so the plug-in can use these objects only through the interface
        // it was handed.
        tresult PLUGIN_API queryInterface (const TUID, void** object) override
        {
            *object = nullptr;
            return kNoInterface;
        }
        // Fixed counts: releasing never deletes, so the host owns these objects outright.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    /** One parameter's change, at the start of the block. */
    struct OneChange : Uncounted<Vst::IParamValueQueue>
    {
        Vst::ParamID id = 0;
        Vst::ParamValue value = 0.0;

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return 1; }
        tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& pointValue) override
        {
            // There is one point, at offset 0, so the change applies from the block's first
            // sample.
            if (index != 0)
                return kResultFalse;
            sampleOffset = 0;
            pointValue = value;
            return kResultTrue;
        }
        // The plug-in may only read these queues.
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }
    };

    /** The changes a host hands over with one process call. */
    struct BlockChanges : Uncounted<Vst::IParameterChanges>
    {
        std::vector<OneChange> changes;

        int32 PLUGIN_API getParameterCount() override { return (int32) changes.size(); }
        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            // Out-of-range indices, negative ones included, give nullptr.
            return index >= 0 && index < (int32) changes.size() ? &changes[(size_t) index] : nullptr;
        }
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }
    };

    template <typename Interface>
    Interface* queryFrom (FUnknown* object, const TUID iid)
    {
        void* result = nullptr;
        return object != nullptr && object->queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
    }
} // namespace

struct RawVst3Plugin::Interfaces
{
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    // Filled by changeWithNextBlock, handed to process and cleared after each process call.
    BlockChanges nextChanges;
    // Set only when start got through every step; the destructor then stops processing before
    // deactivating.
    bool active = false;

    /** The controller, created and connected to the component as hosts do. */
    void connectController (IPluginFactory& factory)
    {
        TUID controllerId;
        void* created = nullptr;
        // On any failure controller stays null, findParameter finds nothing, and setBypass and
        // setParameter return false.
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory.createInstance (controllerId, Vst::IEditController_iid, &created) != kResultOk || created == nullptr)
            return;

        controller = static_cast<Vst::IEditController*> (created);
        controller->initialize (nullptr);
        componentPoint = queryFrom<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerPoint = queryFrom<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        // Connected both ways, and only when both sides expose IConnectionPoint; each pointer
        // holds a reference the destructor releases.
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }

    std::optional<Vst::ParamID> findParameter (const std::function<bool (const Vst::ParameterInfo&)>& wanted) const
    {
        // Scans in index order and returns the first match.
        for (int32 i = 0; controller != nullptr && i < controller->getParameterCount(); ++i)
            if (Vst::ParameterInfo info {}; controller->getParameterInfo (i, info) == kResultOk && wanted (info))
                return info.id;
        return std::nullopt;
    }

    bool changeWithNextBlock (std::optional<Vst::ParamID> id, double value)
    {
        if (! id.has_value())
            return false;
        OneChange change;
        change.id = *id;
        change.value = value;
        // Appended, not merged: two calls for one parameter before a block both reach the plug-in.
        nextChanges.changes.push_back (change);
        return true;
    }
};

// On any failure problem says why and the later interface pointers stay null, so start returns
// false and process returns kInternalError.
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
        // Stops at the first audio effect class, whether or not it could be created.
        break;
    }

    if (plugin->component == nullptr)
    {
        problem = "no audio component";
        return;
    }

    void* processor = nullptr;
    // The component is initialised before it is asked for its processor.
    if (plugin->component->initialize (nullptr) != kResultOk
        || plugin->component->queryInterface (Vst::IAudioProcessor_iid, &processor) != kResultOk || processor == nullptr)
    {
        problem = "the component did not initialise or has no IAudioProcessor";
        return;
    }
    plugin->processor = static_cast<Vst::IAudioProcessor*> (processor);
    plugin->connectController (*module.factory);
}

// Teardown mirrors start and the constructor: stop processing, deactivate, disconnect, release
// queried references, then terminate and release component and controller.
RawVst3Plugin::~RawVst3Plugin()
{
    if (plugin->active)
    {
        plugin->processor->setProcessing (false);
        plugin->component->setActive (false);
    }

    if (plugin->componentPoint != nullptr && plugin->controllerPoint != nullptr)
    {
        plugin->componentPoint->disconnect (plugin->controllerPoint);
        plugin->controllerPoint->disconnect (plugin->componentPoint);
    }
    for (auto* point : { plugin->componentPoint, plugin->controllerPoint })
        if (point != nullptr)
            point->release();

    if (plugin->processor != nullptr)
        plugin->processor->release();

    if (plugin->component != nullptr)
    {
        plugin->component->terminate();
        plugin->component->release();
    }

    if (plugin->controller != nullptr)
    {
        plugin->controller->terminate();
        plugin->controller->release();
    }
}

bool RawVst3Plugin::start (const RawSetup& setup)
{
    if (plugin->processor == nullptr)
        return false;

    Vst::SpeakerArrangement input = (Vst::SpeakerArrangement) setup.inputArrangement;
    Vst::SpeakerArrangement output = (Vst::SpeakerArrangement) setup.outputArrangement;
    // 0x3 gives 2 channels, 0x3F gives 6, 0x80000 gives 1.
    inputChannels = std::popcount ((unsigned long long) input);
    outputChannels = std::popcount ((unsigned long long) output);
    // Kept for every ProcessData that process builds.
    processMode = setup.offline ? Vst::kOffline : Vst::kRealtime;

    // Fields in order: mode, 32-bit samples, the largest block promised, the sample rate; a
    // maxBlock of 0 is passed as given.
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
    // Reached when a step refused; problem names it and the plug-in stays inactive.
    return false;
}

int RawVst3Plugin::process (const std::vector<float*>& channels, int numSamples)
{
    // The vector must hold the larger channel count, since input and output index the same array.
    if (plugin->processor == nullptr || (int) channels.size() < std::max (inputChannels, outputChannels))
        return kInternalError;

    // For mono in and stereo out, the plug-in reads channel 0 and writes channels 0 and 1 of the
    // same buffers.
    auto** pointers = const_cast<float**> (channels.data());
    Vst::AudioBusBuffers input, output;
    input.numChannels = inputChannels;
    input.channelBuffers32 = pointers;
    output.numChannels = outputChannels;
    output.channelBuffers32 = pointers;

    Vst::ProcessData data;
    data.processMode = processMode;
    data.symbolicSampleSize = Vst::kSample32;
    // Passed as given: lengths above maxBlock, negative or any other, reach the plug-in unchanged.
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    // Null when nothing is queued.
    data.inputParameterChanges = plugin->nextChanges.changes.empty() ? nullptr : &plugin->nextChanges;
    const auto result = plugin->processor->process (data);
    // Cleared whatever the result, so a queued change goes with exactly one block.
    plugin->nextChanges.changes.clear();
    return result;
}

bool RawVst3Plugin::setBypass (bool bypassed)
{
    // The first parameter flagged kIsBypass; 1.0 engages bypass, 0.0 releases it.
    const auto id = plugin->findParameter ([] (const auto& info) { return (info.flags & Vst::ParameterInfo::kIsBypass) != 0; });
    return plugin->changeWithNextBlock (id, bypassed ? 1.0 : 0.0);
}

bool RawVst3Plugin::setParameter (const std::string& title, double normalisedValue)
{
    // Each byte becomes one UTF-16 unit, so ASCII titles compare correctly.
    const std::u16string wanted (title.begin(), title.end());
    const auto id = plugin->findParameter ([&wanted] (const auto& info) { return std::u16string (info.title) == wanted; });
    return plugin->changeWithNextBlock (id, normalisedValue);
}

int RawVst3Plugin::latencySamples() const
{
    // -1 when no processor was obtained.
    return plugin->processor != nullptr ? (int) plugin->processor->getLatencySamples() : -1;
}
} // namespace vellaris::testing
