// A small VST 2 plug-in built from our own interface header, in variants
// chosen by compile definitions: a gain effect (2.4) that says it has an
// editor but answers no size for it (a host shows an empty 600 x 600 field),
// the same gain effect without an editor (a host shows its parameters), a
// synth, one keeping its settings as a chunk, a 2.3 effect that only
// accumulates, one with three inputs, one that crashes when opened, one that
// crashes when opened in a process where another copy was opened before, one
// that never answers its entry, a shell holding two gain effects and one
// whose editor draws a coloured field in an X11 window and asks for a bigger
// size at the key "g".
// It records what the host hands it in its probe.
#include "tests/GNAudio/plugins/TestPlugInProbe.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#ifdef TEST_PLUGIN_X11_EDITOR
#include <X11/Xlib.h>
#endif

using namespace PlatformPlugIn;

#ifndef TEST_PLUGIN_VERSION
#define TEST_PLUGIN_VERSION 2400
#endif
#ifndef TEST_PLUGIN_FLAGS
#define TEST_PLUGIN_FLAGS (effFlagsCanReplacing | effFlagsHasEditor)
#endif
#ifndef TEST_PLUGIN_INPUTS
#define TEST_PLUGIN_INPUTS 2
#endif
#ifndef TEST_PLUGIN_OUTPUTS
#define TEST_PLUGIN_OUTPUTS 2
#endif
#ifndef TEST_PLUGIN_ID
#define TEST_PLUGIN_ID 0x47614e31
#endif

namespace {

constexpr int32_t kInputs = TEST_PLUGIN_INPUTS;
constexpr int32_t kOutputs = TEST_PLUGIN_OUTPUTS;
constexpr int32_t kPrograms = 8;
constexpr int32_t kParameters = 2;

#ifdef TEST_PLUGIN_SHELL
// The shell's plug-ins: their IDs and names, and how many effShellGetNextPlugin
// has named.
constexpr int32_t kShellIDs[] = { 0x53684131, 0x53684232 };
const char* const kShellNames[] = { "Shell Gain A", "Shell Gain B" };
#endif

struct State {
    TestPlugInProbe probe;
    bool isShell = false;
    int32_t shellNamed = 0;
    Effect effect {};
    int32_t program = 0;
    float values[kPrograms][kParameters] = {};
    char names[kPrograms][32] = {};
    unsigned char chunk[64] = {};
    EditorRect rect {};
};

State gState;

#ifdef TEST_PLUGIN_X11_EDITOR
// The editor: a field of one colour in a window of its own inside the
// host's, on a connection of its own to the X server, as plug-ins do.
constexpr unsigned long kFieldColour = 0x2a9d8f;
Display* gDisplay = nullptr;
Window gEditorWindow = 0;

void openEditorWindow(void* parent)
{
    const auto parentWindow = static_cast<Window>(reinterpret_cast<uintptr_t>(parent));
    if (!parentWindow || gEditorWindow)
        return;
    if (!gDisplay)
        gDisplay = XOpenDisplay(nullptr);
    if (!gDisplay)
        return;
    const EditorRect& rect = gState.rect;
    gEditorWindow = XCreateSimpleWindow(gDisplay, parentWindow, 0, 0, unsigned(rect.right - rect.left),
        unsigned(rect.bottom - rect.top), 0, 0, kFieldColour);
    XMapWindow(gDisplay, gEditorWindow);
    XFlush(gDisplay);
}

void closeEditorWindow()
{
    if (!gDisplay || !gEditorWindow)
        return;
    XDestroyWindow(gDisplay, gEditorWindow);
    XFlush(gDisplay);
    gEditorWindow = 0;
}

void resizeEditorWindow(int32_t width, int32_t height)
{
    if (!gDisplay || !gEditorWindow)
        return;
    XResizeWindow(gDisplay, gEditorWindow, unsigned(width), unsigned(height));
    XFlush(gDisplay);
}
#else
void openEditorWindow(void*) {}
void closeEditorWindow() {}
void resizeEditorWindow(int32_t, int32_t) {}
#endif

void processReplacing(Effect*, float** inputs, float** outputs, int32_t frames)
{
    ++gState.probe.replacingCalls;
    const float gain = gState.values[gState.program][0] * 2.0f;
    if constexpr (kInputs > 0) {
        bool silent = true;
        for (int32_t i = 0; i < frames; ++i)
            silent = silent && inputs[kInputs - 1][i] == 0.0f;
        gState.probe.lastInputWasSilent = silent;
    }
    // An effect scales its inputs; the synth clicks where its note came.
    for (int32_t c = 0; c < kOutputs; ++c)
        for (int32_t i = 0; i < frames; ++i)
            outputs[c][i] = kInputs > 0 ? inputs[c % kInputs][i] * gain : (i == gState.probe.firstDeltaFrames ? 1.0f : 0.0f);
}

void processAccumulating(Effect*, float** inputs, float** outputs, int32_t frames)
{
    ++gState.probe.accumulatingCalls;
    bool clear = true;
    for (int32_t c = 0; c < kOutputs; ++c)
        for (int32_t i = 0; i < frames; ++i)
            clear = clear && outputs[c][i] == 0.0f;
    gState.probe.outputsWereClearBeforeAccumulating = clear;
    const float gain = gState.values[gState.program][0] * 2.0f;
    for (int32_t c = 0; c < kOutputs; ++c)
        for (int32_t i = 0; i < frames; ++i)
            outputs[c][i] += kInputs > 0 ? inputs[c % kInputs][i] * gain : 0.0f;
}

void setParameter(Effect*, int32_t index, float value)
{
    if (index >= 0 && index < kParameters)
        gState.values[gState.program][index] = value;
}

float getParameter(Effect*, int32_t index)
{
    return index >= 0 && index < kParameters ? gState.values[gState.program][index] : 0.0f;
}

// The key that makes the editor ask its host for a bigger size.
constexpr int32_t kGrowKey = 'g';
constexpr int16_t kGrowStep = 40;

void growEditor()
{
    EditorRect& rect = gState.rect;
    const int32_t width = rect.right - rect.left + kGrowStep;
    const int32_t height = rect.bottom - rect.top + kGrowStep;
    gState.probe.sizeAnswer = gState.probe.host(&gState.effect, audioMasterSizeWindow, width, height, nullptr, 0);
    if (gState.probe.sizeAnswer == 1) {
        rect.right = int16_t(rect.left + width);
        rect.bottom = int16_t(rect.top + height);
        resizeEditorWindow(width, height);
    }
}

intptr_t dispatcher(Effect*, int32_t opcode, int32_t index, intptr_t value, void* pointer, float option)
{
    TestPlugInProbe& probe = gState.probe;
    switch (opcode) {
    case effOpen:
#ifdef TEST_PLUGIN_CRASH_ON_OPEN
        __builtin_trap();
#endif
#ifdef TEST_PLUGIN_CRASH_AFTER_ANOTHER
        // Marks its process at the first open and crashes at a later one, as
        // a plug-in tripping over what another left in the process would.
        if (getenv("GN_TEST_PLUGIN_OPENED_BEFORE"))
            __builtin_trap();
        setenv("GN_TEST_PLUGIN_OPENED_BEFORE", "1", 1);
#endif
        probe.idDuringOpen = int32_t(probe.host(&gState.effect, audioMasterCurrentId, 0, 0, nullptr, 0)); return 0;
    case effSetProgram:
        if (value >= 0 && value < kPrograms)
            gState.program = int32_t(value);
        return 0;
    case effGetProgram: return gState.program;
    case effSetProgramName: {
        const char* name = static_cast<const char*>(pointer);
        probe.receivedProgramNameLength = int32_t(strnlen(name, 256));
        std::memset(gState.names[gState.program], 0, 32);
        std::strncpy(gState.names[gState.program], name, 31);
        return 0;
    }
    case effGetProgramName: std::strcpy(static_cast<char*>(pointer), gState.names[gState.program]); return 0;
    case effGetParamName: std::strcpy(static_cast<char*>(pointer), index == 0 ? "Gain" : "Tone"); return 0;
    case effGetParamLabel: std::strcpy(static_cast<char*>(pointer), "dB"); return 0;
    case effGetParamDisplay: return 0;  // writes nothing: the host's buffer must be terminated
    case effSetSampleRate: probe.sampleRate = int32_t(option); return 0;
    case effSetBlockSize: probe.blockSize = int32_t(value); return 0;
    case effMainsChanged: probe.mainsOn = int32_t(value); return 0;
    case effStartProcess: probe.started = 1; return 0;
    case effStopProcess: probe.started = 0; return 0;
    case effSetBypass: probe.bypass = int32_t(value); return 1;
    case effEditGetRect: *static_cast<EditorRect**>(pointer) = &gState.rect; return 1;
    case effEditOpen: ++probe.editOpenCalls; openEditorWindow(pointer); return 1;
    case effEditClose: ++probe.editCloseCalls; closeEditorWindow(); return 0;
    case effEditIdle: ++probe.editIdleCalls; return 0;
    case effEditKeyDown:
    case effEditKeyUp:
        probe.lastKeyOpcode = opcode;
        probe.lastKeyCharacter = index;
        probe.lastKeyVirtual = int32_t(value);
        probe.lastKeyModifiers = int32_t(option);
        if (opcode == effEditKeyDown && index == kGrowKey)
            growEditor();
        return probe.keyAnswer;
    case effGetChunk:
        if (probe.chunkSize <= 0)
            return 0;
        std::memcpy(gState.chunk, gState.values, sizeof gState.values);
        *static_cast<void**>(pointer) = gState.chunk;
        return probe.chunkSize;
    case effSetChunk:
        probe.setChunkSize = int32_t(value);
        if (value >= intptr_t(sizeof gState.values))
            std::memcpy(gState.values, pointer, sizeof gState.values);
        return 0;
    case effProcessEvents: {
        auto* events = static_cast<Events*>(pointer);
        probe.eventCount = events->numEvents;
        if (events->numEvents > 0) {
            auto* first = static_cast<MidiEvent*>(events->events[0]);
            probe.firstDeltaFrames = first->deltaFrames;
            probe.firstRecord = *first;
        }
        return 1;
    }
    case effCanBeAutomated: return index == 0 ? 1 : 0;
    case effGetPlugCategory: return gState.isShell ? kPlugCategoryShell : 0;
#ifdef TEST_PLUGIN_SHELL
    case effShellGetNextPlugin:
        if (!gState.isShell || gState.shellNamed == 2)
            return 0;
        if (probe.shellRepeatsItself)
            gState.shellNamed = 0;
        std::strcpy(static_cast<char*>(pointer), kShellNames[gState.shellNamed]);
        return kShellIDs[gState.shellNamed++];
#endif
    case effGetTailSize: return 4410;
    case effGetVstVersion: return TEST_PLUGIN_VERSION;
    default: return 0;
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) TestPlugInProbe* testPlugInProbe()
{
    return &gState.probe;
}

extern "C" __attribute__((visibility("default"))) Effect* VSTPluginMain(HostCallback host)
{
#ifdef TEST_PLUGIN_HANG
    for (;;)
        pause();
#endif
    gState = State {};
    gState.probe.host = host;
    gState.probe.effect = &gState.effect;
    gState.probe.idDuringEntry = int32_t(host(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0));
    int32_t uniqueID = TEST_PLUGIN_ID;
#ifdef TEST_PLUGIN_SHELL
    // Asked for none: the shell itself; asked for one of its plug-ins: that
    // one; asked for another: nothing.
    gState.isShell = gState.probe.idDuringEntry == 0;
    if (!gState.isShell) {
        if (gState.probe.idDuringEntry != kShellIDs[0] && gState.probe.idDuringEntry != kShellIDs[1])
            return nullptr;
        uniqueID = gState.probe.idDuringEntry;
    }
#endif
#ifdef TEST_PLUGIN_X11_EDITOR
    gState.rect = EditorRect { 0, 0, 200, 320 };
#endif
    for (int32_t p = 0; p < kPrograms; ++p) {
        std::strcpy(gState.names[p], "Program ");
        gState.names[p][8] = char('1' + p);
        gState.values[p][0] = 0.5f;
        gState.values[p][1] = 0.1f * float(p);
    }
    Effect& effect = gState.effect;
    effect.magic = kEffectMagic;
    effect.dispatcher = dispatcher;
    effect.process = processAccumulating;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.numPrograms = kPrograms;
    effect.numParams = kParameters;
    effect.numInputs = TEST_PLUGIN_INPUTS;
    effect.numOutputs = TEST_PLUGIN_OUTPUTS;
    effect.flags = TEST_PLUGIN_FLAGS;
    effect.initialDelay = 441;
    effect.uniqueID = uniqueID;
    effect.version = 7;
    effect.processReplacing = (TEST_PLUGIN_FLAGS & effFlagsCanReplacing) ? processReplacing : nullptr;
    return &effect;
}
