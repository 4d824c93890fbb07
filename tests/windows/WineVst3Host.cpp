// A small Windows VST3 host, built with MinGW-w64 from the VST3 interface
// headers alone and run under Wine: it loads the KAVETA CLIP DLL the way a
// Windows DAW does and checks identity, parameters, programs, audio at 1x and
// 2x, latency reporting and state, then unloads the module.
//
// Usage: kaveta_win_vst3_host.exe "<path to KAVETA CLIP.vst3 bundle>" [editor.bmp]
// With a second argument the editor is opened in a window and photographed.
// Prints one line per check and "N passed, M failed" at the end.

#include <windows.h>

// The interface IDs are defined once, here: the base ones by coreiids.cpp,
// the VST ones by the SDK's vstinitiids.cpp.
#include "pluginterfaces/base/coreiids.cpp"
#include "pluginterfaces/base/funknown.cpp"
#include "public.sdk/source/vst/vstinitiids.cpp"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/gui/iplugview.h"

namespace Steinberg
{
// The view interface comes from the gui headers, which neither of the included ID sources covers,
// so its interface ID is defined here.
DEF_CLASS_IID (IPlugView)
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// check tallies these counters and main prints them at the end. Any failure makes main return 1.
int passed = 0, failed = 0;

// Picks which counter to bump through a conditional lvalue. "ok" is padded to four characters so
// the labels line up with those after "FAIL".
void check (bool ok, const std::string& what)
{
    (ok ? passed : failed)++;
    std::printf ("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
}

// Keeps ASCII code units and turns every other one into '?', so plug-in strings can be compared
// with plain literals. A null pointer yields an empty string.
std::string narrow (const char16* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out += (char) (*text < 128 ? *text : '?');
    return out;
}

/** Lets the plug-in's message-thread work (latency reports) run. */
void pumpMessages (int milliseconds)
{
    // Drains every queued message and then sleeps 5 ms, repeating until the deadline, so work the
    // plug-in posts partway through the wait still gets delivered.
    const auto end = GetTickCount() + (DWORD) milliseconds;
    while (GetTickCount() < end)
    {
        MSG msg;
        while (PeekMessageW (&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&msg);
            DispatchMessageW (&msg);
        }
        Sleep (5);
    }
}

/** The COM plumbing of the host objects below: they answer for their one
    interface and live on the stack of main, so release never deletes. */
template <typename Interface>
class HostObject : public Interface
{
public:
    // Hands out this for the one interface or for FUnknown without counting a reference, since the
    // count is fixed. Any other ID gets a null pointer and kNoInterface.
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    // The count stays constant: these objects are globals or locals of main, so their lifetime
    // ends with their scope and never through release.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

class HostApplication : public HostObject<IHostApplication>
{
public:
    // Copies the ASCII name one unit at a time and terminates it. The text is far shorter than the
    // 128 units of String128.
    tresult PLUGIN_API getName (String128 name) override
    {
        const char* text = "KAVETA Wine test host";
        int i = 0;
        for (; text[i] != 0; ++i)
            name[i] = (char16) text[i];
        name[i] = 0;
        return kResultOk;
    }

    // The host creates no objects for the plug-in: every request gets a null pointer and
    // kNotImplemented.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
};

class ComponentHandler : public HostObject<IComponentHandler>
{
public:
    tresult PLUGIN_API beginEdit (ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (ParamID) override { return kResultOk; }
    // Flags accumulate across calls, so kLatencyChanged stays visible even if other restarts
    // arrive later. main clears the flags before the step it checks.
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        restartFlags |= flags;
        return kResultOk;
    }

    // Both plug-in instances share this handler, so their flags land in the same field.
    int32 restartFlags = 0;
};

class MemoryStream : public HostObject<IBStream>
{
public:
    // Reads at most what remains after position. With 10 bytes held, position at 8 and 4
    // requested, 2 are copied. At the end it copies 0 and still returns kResultOk, so only the
    // count tells the reader.
    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto n = (int32) std::min<size_t> ((size_t) numBytes, data.size() - position);
        std::memcpy (buffer, data.data() + position, (size_t) n);
        position += (size_t) n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return kResultOk;
    }

    // When a write runs past the end, the buffer grows just enough to hold it. Otherwise the write
    // overwrites in place. Either way, position then advances.
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (position + (size_t) numBytes > data.size())
            data.resize (position + (size_t) numBytes);
        std::memcpy (data.data() + position, buffer, (size_t) numBytes);
        position += (size_t) numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // kIBSeekSet counts from 0 and kIBSeekCur from position. Any other mode counts from the
        // end.
        const int64 base = mode == kIBSeekSet ? 0 : (mode == kIBSeekCur ? (int64) position : (int64) data.size());
        // The target is clamped to [0, size]: −5 from the start lands on 0, and a target past the
        // end lands on the end.
        position = (size_t) std::max<int64> (0, std::min<int64> (base + pos, (int64) data.size()));
        if (result != nullptr)
            *result = (int64) position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = (int64) position;
        return kResultOk;
    }

    // Writers leave position at the end of what they wrote, so main sets it back to 0 before
    // handing the stream to a reader.
    std::vector<char> data;
    size_t position = 0;
};

/** One value per parameter at sample offset 0: what a host sends with a block. */
class ValueQueue : public HostObject<IParamValueQueue>
{
public:
    ValueQueue (ParamID idIn, ParamValue valueIn) : id (idIn), value (valueIn) {}

    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    // Only point 0 exists; every other index gets kResultFalse.
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, ParamValue& v) override
    {
        if (index != 0)
            return kResultFalse;
        sampleOffset = 0;
        v = value;
        return kResultOk;
    }
    // Points can't be added, so the queue holds exactly the value it was built with.
    tresult PLUGIN_API addPoint (int32, ParamValue, int32&) override { return kResultFalse; }

    ParamID id;
    ParamValue value;
};

class ParameterChanges : public HostObject<IParameterChanges>
{
public:
    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    // Returns a pointer into queues, so the vector must not be resized while the plug-in holds it
    // during a block.
    IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData (const ParamID&, int32& index) override
    {
        index = -1;
        return nullptr; // output changes are not collected here
    }

    std::vector<ValueQueue> queues;
};

// Holds the three interfaces of one instance. processor is queried from component, so the two
// refer to the same object.
struct Plugin
{
    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    IAudioProcessor* processor = nullptr;

    // Releases the processor reference first, then terminates and releases the controller, then
    // the component. Setting the pointers to null makes a second call do nothing.
    void release()
    {
        if (processor != nullptr)
            processor->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        processor = nullptr;
        controller = nullptr;
        component = nullptr;
    }
};

HostApplication hostApplication;
ComponentHandler componentHandler;

// Builds one instance the way a host does: the component, then the controller class it names, then
// the two connected, then the controller given the component's state. Returns false at the first
// step that fails, leaving what was already created in plugin for release to clean up.
bool createPlugin (IPluginFactory* factory, const TUID processorClass, Plugin& plugin)
{
    if (factory->createInstance (processorClass, IComponent::iid, (void**) &plugin.component) != kResultOk || plugin.component == nullptr)
        return false;
    // The component is initialised with the host context before getControllerClassId is called.
    plugin.component->initialize (&hostApplication);

    TUID controllerClass;
    if (plugin.component->getControllerClassId (controllerClass) != kResultOk)
        return false;
    if (factory->createInstance (controllerClass, IEditController::iid, (void**) &plugin.controller) != kResultOk || plugin.controller == nullptr)
        return false;
    plugin.controller->initialize (&hostApplication);
    // Without this handler, the controller's restartComponent calls would have nowhere to go and
    // the latency-change check could not pass.
    plugin.controller->setComponentHandler (&componentHandler);

    IConnectionPoint* componentPoint = nullptr;
    IConnectionPoint* controllerPoint = nullptr;
    plugin.component->queryInterface (IConnectionPoint::iid, (void**) &componentPoint);
    plugin.controller->queryInterface (IConnectionPoint::iid, (void**) &controllerPoint);
    // Each side connects to the other so messages can flow both ways. The local references are
    // dropped afterwards either way.
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
    if (componentPoint != nullptr)
        componentPoint->release();
    if (controllerPoint != nullptr)
        controllerPoint->release();

    // The component's current state is copied into the controller, so both start from the same
    // parameter values.
    MemoryStream state;
    if (plugin.component->getState (&state) == kResultOk)
    {
        // getState leaves the stream at its end, so it is rewound for the controller to read from
        // the first byte.
        state.position = 0;
        plugin.controller->setComponentState (&state);
    }

    return plugin.component->queryInterface (IAudioProcessor::iid, (void**) &plugin.processor) == kResultOk;
}

// A linear search over the controller's parameters by ASCII title. Callers pass the result on
// without checking it.
ParamID findParameter (IEditController* controller, const char* title)
{
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info {};
        controller->getParameterInfo (i, info);
        if (narrow (info.title) == title)
            return info.id;
    }
    return 0xffffffff;
}

/** Runs blocks of 512 through the plug-in; parameter changes go with the first block. */
std::vector<float> processSignal (Plugin& plugin, const std::vector<float>& input, ParameterChanges* changes)
{
    // Each block copies the mono input into both channels and keeps only the left output. 2048
    // samples run as four full blocks; 48000 run as 93 full blocks and one of 384.
    constexpr int block = 512;
    std::vector<float> output (input.size());
    std::vector<float> inL (block), inR (block), outL (block), outR (block);
    float* inputs[2] = { inL.data(), inR.data() };
    float* outputs[2] = { outL.data(), outR.data() };

    for (size_t start = 0; start < input.size(); start += block)
    {
        // The last block may be shorter than 512; numSamples tells the plug-in how many samples of
        // the buffer count.
        const int n = (int) std::min<size_t> (block, input.size() - start);
        for (int i = 0; i < n; ++i)
            inL[(size_t) i] = inR[(size_t) i] = input[start + (size_t) i];

        AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = 2;
        inBus.channelBuffers32 = inputs;
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outputs;

        ProcessData data {};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = n;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        // Changes go with the first block only. The values persist for the rest of the signal,
        // which is why later calls can pass nullptr.
        data.inputParameterChanges = start == 0 ? changes : nullptr;
        plugin.processor->process (data);

        for (int i = 0; i < n; ++i)
            output[start + (size_t) i] = outL[(size_t) i];
    }
    return output;
}

std::vector<float> constant (float value, size_t length) { return std::vector<float> (length, value); }

/** Writes the screen area of the window's client rectangle as a 24-bit BMP. */
bool saveWindowPicture (HWND window, const std::string& path)
{
    RECT client {};
    GetClientRect (window, &client);
    POINT origin { 0, 0 };
    ClientToScreen (window, &origin);
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0)
        return false;

    HDC screen = GetDC (nullptr);
    HDC memory = CreateCompatibleDC (screen);
    HBITMAP bitmap = CreateCompatibleBitmap (screen, width, height);
    auto previous = SelectObject (memory, bitmap);
    BitBlt (memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    SelectObject (memory, previous);

    BITMAPINFOHEADER header {};
    header.biSize = sizeof (header);
    header.biWidth = width;
    // A positive height makes the rows bottom-up, the order BMP files store them in.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Rows are padded to a multiple of 4 bytes: a width of 901 gives 2703 bytes, rounded up to
    // 2704.
    const int stride = ((width * 3 + 3) / 4) * 4;
    std::vector<unsigned char> pixels ((size_t) (stride * height));
    GetDIBits (memory, bitmap, 0, (UINT) height, pixels.data(), (BITMAPINFO*) &header, DIB_RGB_COLORS);

    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (nullptr, screen);

    BITMAPFILEHEADER file {};
    file.bfType = 0x4d42;
    file.bfOffBits = sizeof (file) + sizeof (header);
    file.bfSize = file.bfOffBits + (DWORD) pixels.size();
    FILE* out = std::fopen (path.c_str(), "wb");
    if (out == nullptr)
        return false;
    std::fwrite (&file, sizeof (file), 1, out);
    std::fwrite (&header, sizeof (header), 1, out);
    std::fwrite (pixels.data(), 1, pixels.size(), out);
    std::fclose (out);

    // A picture of nothing would be one colour throughout.
    for (size_t i = 3; i < pixels.size(); ++i)
        if (pixels[i] != pixels[i % 3])
            return true;
    return false;
}

/** Opens the editor in a window of ours, as a Windows DAW does, and photographs it. */
void checkEditor (IEditController* controller, const std::string& picturePath)
{
    // Checks that the editor exists, can live in a Win32 window, keeps the expected aspect ratio,
    // attaches and draws something, and is then taken down.
    IPlugView* view = controller->createView (ViewType::kEditor);
    check (view != nullptr, "editor view created");
    if (view == nullptr)
        return;

    check (view->isPlatformTypeSupported (kPlatformTypeHWND) == kResultTrue, "editor supports HWND");
    ViewRect size {};
    view->getSize (&size);
    // Cross-multiplying tests the 900:480 ratio without division: 1350 × 720 passes because 1350 ×
    // 480 = 720 × 900.
    check (size.getWidth() * 480 == size.getHeight() * 900, "editor size in the 900 x 480 aspect ("
                                                             + std::to_string (size.getWidth()) + " x " + std::to_string (size.getHeight()) + ")");

    RECT frame { 0, 0, size.getWidth(), size.getHeight() };
    // The rectangle grows by the caption and borders so that the client area matches the view's
    // size exactly.
    AdjustWindowRect (&frame, WS_OVERLAPPEDWINDOW, FALSE);
    // The predefined STATIC class serves as the parent window, so no window class needs
    // registering.
    HWND window = CreateWindowExW (0, L"STATIC", L"KAVETA CLIP", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                                   20, 20, frame.right - frame.left, frame.bottom - frame.top,
                                   nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
    check (view->attached ((void*) window, kPlatformTypeHWND) == kResultOk, "editor attached to a window");
    // Two seconds of messages let the editor open and paint before the screen is copied.
    pumpMessages (2000);
    check (saveWindowPicture (window, picturePath), "editor photographed to " + picturePath);

    // The view is detached and released before its parent window is destroyed, and the messages
    // that follow are drained.
    view->removed();
    view->release();
    DestroyWindow (window);
    pumpMessages (200);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::printf ("usage: %s <KAVETA CLIP.vst3 bundle>\n", argv[0]);
        return 2;
    }

    const std::string bundle = argv[1];
    // The Windows binary sits under Contents\x86_64-win inside the bundle folder and carries the
    // bundle's name.
    const std::string dllPath = bundle + "\\Contents\\x86_64-win\\KAVETA CLIP.vst3";
    HMODULE module = LoadLibraryA (dllPath.c_str());
    check (module != nullptr, "LoadLibrary " + dllPath);
    if (module == nullptr)
        return 1;

    using InitFn = bool (PLUGIN_API*) ();
    using ExitFn = bool (PLUGIN_API*) ();
    using FactoryFn = IPluginFactory* (PLUGIN_API*) ();
    // The casts go through void* because GetProcAddress returns a generic function pointer type.
    auto initDll = (InitFn) (void*) GetProcAddress (module, "InitDll");
    auto exitDll = (ExitFn) (void*) GetProcAddress (module, "ExitDll");
    auto getFactory = (FactoryFn) (void*) GetProcAddress (module, "GetPluginFactory");
    check (initDll != nullptr && exitDll != nullptr && getFactory != nullptr, "exports GetPluginFactory, InitDll, ExitDll");
    if (initDll == nullptr || exitDll == nullptr || getFactory == nullptr)
        return 1;

    // InitDll runs before the factory is requested; ExitDll runs only after every object from it
    // is released.
    check (initDll(), "InitDll");
    IPluginFactory* factory = getFactory();
    check (factory != nullptr, "GetPluginFactory");

    PFactoryInfo factoryInfo {};
    factory->getFactoryInfo (&factoryInfo);
    check (std::string (factoryInfo.vendor) == "Tarvo", "vendor is Tarvo (" + std::string (factoryInfo.vendor) + ")");

    TUID processorClass {};
    bool found = false;
    // Every class in the audio effect category has its name checked, and the last one's ID is
    // kept.
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info {};
        factory->getClassInfo (i, &info);
        if (std::string (info.category) == kVstAudioEffectClass)
        {
            check (std::string (info.name) == "KAVETA CLIP", "audio class named KAVETA CLIP (" + std::string (info.name) + ")");
            std::memcpy (processorClass, info.cid, sizeof (TUID));
            found = true;
        }
    }
    check (found, "factory offers an audio module class");

    Plugin plugin;
    check (createPlugin (factory, processorClass, plugin), "component, controller and processor created and connected");

    // Parameters: the eight of the product first, with their default texts.
    const char* titles[] { "Drive", "Ceiling", "Shape", "Mix", "Output", "Auto Gain", "Bypass", "Oversampling" };
    const char* defaults[] { "6.0 dB", "-0.3 dB", "Soft", "100 %", "0.0 dB", "On", "Off", "2x" };
    check (plugin.controller->getParameterCount() >= 8, "at least eight parameters");
    // The first eight parameters must come in this order. Their normalised values, read right
    // after creation, are turned into text to compare with the defaults.
    for (int32 i = 0; i < 8; ++i)
    {
        ParameterInfo info {};
        plugin.controller->getParameterInfo (i, info);
        String128 text {};
        plugin.controller->getParamStringByValue (info.id, plugin.controller->getParamNormalized (info.id), text);
        check (narrow (info.title) == titles[i] && narrow (text) == defaults[i],
               "parameter " + std::to_string (i) + " " + narrow (info.title) + " = " + narrow (text));
    }

    // Programs: the twelve factory presets in the unit's program list.
    IUnitInfo* units = nullptr;
    plugin.controller->queryInterface (IUnitInfo::iid, (void**) &units);
    // The program list is reached through the controller's unit interface, which is released once
    // read.
    check (units != nullptr && units->getProgramListCount() >= 1, "program list present");
    if (units != nullptr && units->getProgramListCount() >= 1)
    {
        ProgramListInfo list {};
        units->getProgramListInfo (0, list);
        check (list.programCount == 12, "twelve programs (" + std::to_string (list.programCount) + ")");
        String128 first {}, last {};
        units->getProgramName (list.id, 0, first);
        units->getProgramName (list.id, 11, last);
        check (narrow (first) == "Init" && narrow (last) == "Crush", "programs Init ... Crush");
        units->release();
    }

    // Audio: a plain clipper first (drive 0 dB, ceiling 0 dB, Soft, auto gain off, 1x).
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    // Sets one stereo bus each way, then 48 kHz with blocks of at most 512, then bus activation,
    // setActive and setProcessing. This is the order a host follows before calling process.
    plugin.processor->setBusArrangements (&stereo, 1, &stereo, 1);
    ProcessSetup setup { kRealtime, kSample32, 512, 48000.0 };
    check (plugin.processor->setupProcessing (setup) == kResultOk, "setupProcessing 48 kHz / 512");
    plugin.component->activateBus (kAudio, kInput, 0, true);
    plugin.component->activateBus (kAudio, kOutput, 0, true);
    plugin.component->setActive (true);
    plugin.processor->setProcessing (true);

    ParameterChanges plain;
    // IDs are looked up by title, so the order of the queues does not matter.
    plain.queues = { { findParameter (plugin.controller, "Drive"), 0.0 },
                     { findParameter (plugin.controller, "Ceiling"), 1.0 },
                     { findParameter (plugin.controller, "Shape"), 0.5 },
                     { findParameter (plugin.controller, "Auto Gain"), 0.0 },
                     { findParameter (plugin.controller, "Oversampling"), 0.0 } };
    processSignal (plugin, constant (0.0f, 48000), &plain); // let the 20 ms ramps settle
    pumpMessages (300);

    // Pairs of steady input and expected output: up to 0.65 passes unchanged, 1.0 is bent to
    // 0.9125, and 1.35 or more sits at the ceiling of 1.0. Only the last of 2048 samples is
    // compared, once the output has settled.
    const float kneeCases[][2] { { 0.5f, 0.5f }, { 0.65f, 0.65f }, { 1.0f, 0.9125f }, { 1.35f, 1.0f }, { 2.0f, 1.0f } };
    for (const auto& c : kneeCases)
    {
        const auto out = processSignal (plugin, constant (c[0], 2048), nullptr);
        check (std::abs (out.back() - c[1]) < 1.0e-5f,
               "1x Soft knee: " + std::to_string (c[0]) + " -> " + std::to_string (out.back()));
    }
    check (plugin.processor->getLatencySamples() == 0, "latency 0 at 1x (" + std::to_string (plugin.processor->getLatencySamples()) + ")");

    // 2x: latency grows by the oversampler's plus 16, reported to the host.
    componentHandler.restartFlags = 0;
    ParameterChanges twoTimes;
    twoTimes.queues = { { findParameter (plugin.controller, "Oversampling"), 1.0 } };
    std::vector<float> sine (48000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * (float) std::sin (2.0 * 3.141592653589793 * 440.0 * (double) i / 48000.0);
    const auto sineOut = processSignal (plugin, sine, &twoTimes);
    // Latency changes are reported from the message thread, so messages are pumped before the
    // latency is queried.
    pumpMessages (300);
    // The oversampler itself accounts for 19 − 16 = 3 samples.
    check (plugin.processor->getLatencySamples() == 19, "latency 19 at 2x (" + std::to_string (plugin.processor->getLatencySamples()) + ")");
    check ((componentHandler.restartFlags & kLatencyChanged) != 0, "host told of the latency change");
    float peak = 0.0f;
    // The first half second is skipped so that start-up and the switch to 2x stay out of the peak.
    for (size_t i = 24000; i < sineOut.size(); ++i)
        peak = std::max (peak, std::abs (sineOut[i]));
    check (std::abs (peak - 0.5f) < 0.01f, "unclipped sine passes at 2x (peak " + std::to_string (peak) + ")");

    // 1.5 lies beyond 1.35, so even at 2x it settles at the ceiling. The tolerance is ten times
    // wider than at 1x.
    const auto loud = processSignal (plugin, constant (1.5f, 4096), nullptr);
    check (std::abs (loud.back() - 1.0f) < 1.0e-4f, "2x: a constant above the knee comes out at the ceiling");

    // Processing is stopped and the component deactivated before its state is read.
    plugin.processor->setProcessing (false);
    plugin.component->setActive (false);

    // State: saved from this instance, restored into a new one.
    MemoryStream saved;
    check (plugin.component->getState (&saved) == kResultOk && ! saved.data.empty(), "getState");
    // What the host sent while playing: drive 0 dB, Soft, auto gain off, 2x.
    const ParamID driveId = findParameter (plugin.controller, "Drive");
    const ParamID shapeId = findParameter (plugin.controller, "Shape");
    const ParamID autoGainId = findParameter (plugin.controller, "Auto Gain");
    const ParamID oversamplingId = findParameter (plugin.controller, "Oversampling");

    Plugin restored;
    check (createPlugin (factory, processorClass, restored), "second instance created");
    // Each reader needs the stream rewound, since the one before it left it at the end.
    saved.position = 0;
    check (restored.component->setState (&saved) == kResultOk, "setState");
    saved.position = 0;
    // The controller reads the same state, as a host does after setState, so its parameters show
    // the restored values.
    restored.controller->setComponentState (&saved);
    // The comparisons are exact: the normalised values sent while playing (0.0, 0.5, 0.0 and 1.0)
    // must come back unchanged.
    check (restored.controller->getParamNormalized (driveId) == 0.0 && restored.controller->getParamNormalized (shapeId) == 0.5
           && restored.controller->getParamNormalized (autoGainId) == 0.0 && restored.controller->getParamNormalized (oversamplingId) == 1.0,
           "the restored instance has the values the first one played with");

    if (argc > 2)
        checkEditor (restored.controller, argv[2]);

    // Instances go before the factory and the factory before ExitDll. The module is freed last,
    // since every interface pointer points into its code.
    restored.release();
    plugin.release();
    factory->release();
    check (exitDll(), "ExitDll");
    FreeLibrary (module);

    std::printf ("%d passed, %d failed\n", passed, failed);
    // The exit code is non-zero on any failure, so a script can act on it.
    return failed == 0 ? 0 : 1;
}
