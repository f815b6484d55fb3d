#pragma once

#include <cstddef>
#include <cstdint>

// The binary interface of VST 2 plug-ins as the host sees it on 64-bit Linux
// (the C calling convention of the x86-64 System V ABI): the effect record a
// plug-in's entry answers, the event and time records the host hands it, the
// editor rectangle, and the request and flag numbers either side sends.
// Written from the host's needs; the layout checks at the end pin the offsets
// the plug-ins built elsewhere rely on.
namespace PlatformPlugIn {

struct Effect;

// Both directions share one signature: the effect's dispatcher and the host's
// callback (effect, request, index, value, pointer, float).
using Dispatcher = intptr_t (*)(Effect*, int32_t, int32_t, intptr_t, void*, float);
using HostCallback = Dispatcher;
using ProcessFunction = void (*)(Effect*, float**, float**, int32_t);
using ProcessDoubleFunction = void (*)(Effect*, double**, double**, int32_t);
using SetParameterFunction = void (*)(Effect*, int32_t, float);
using GetParameterFunction = float (*)(Effect*, int32_t);
// The library's entry: "VSTPluginMain", "main" or "MAIN".
using EntryFunction = Effect* (*)(HostCallback);

constexpr int32_t kEffectMagic = 0x56737450;  // 'VstP'

struct Effect {
    int32_t magic;
    Dispatcher dispatcher;
    ProcessFunction process;  // accumulating
    SetParameterFunction setParameter;
    GetParameterFunction getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t hostReserved1;  // the host's processor
    intptr_t hostReserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    ProcessFunction processReplacing;
    ProcessDoubleFunction processDoubleReplacing;
    char future[56];
};

struct MidiEvent {
    int32_t type;  // kMidiType
    int32_t byteSize;  // 24
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// A block of event pointers; the plug-in reads `numEvents` of them. The host
// allocates it with room for as many pointers as it sends.
struct Events {
    int32_t numEvents;
    intptr_t reserved;
    void* events[2];
};

struct TimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

struct EditorRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

constexpr int32_t kMidiType = 1;

// Requests of the host to the effect.
enum EffectRequest : int32_t {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effGetPlugCategory = 35,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
};

// The category effGetPlugCategory answers for a library that holds several
// plug-ins: effShellGetNextPlugin names them one by one (the unique ID as
// answer, the name into a text buffer of kVendorTextSize bytes) until it
// answers 0; the host then opens each by answering its ID to
// audioMasterCurrentId while the entry runs.
constexpr int32_t kPlugCategoryShell = 10;

// Requests of the effect to the host.
enum HostRequest : int32_t {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    audioMasterGetTime = 7,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
};

// Flags of the effect record.
enum EffectFlag : int32_t {
    effFlagsHasEditor = 1,
    effFlagsCanMono = 8,
    effFlagsCanReplacing = 0x10,
    effFlagsProgramChunks = 0x20,
    effFlagsIsSynth = 0x100,
};

// Flags of the time record.
enum TimeFlag : int32_t {
    kTransportPlaying = 2,
    kTransportCycleActive = 4,
    kNanosValid = 0x100,
    kPpqPosValid = 0x200,
    kTempoValid = 0x400,
    kCyclePosValid = 0x1000,
    kTimeSigValid = 0x2000,
};

// Text buffers the plug-in writes into: the host gives 256 bytes for names,
// labels and displays; vendor and product texts hold 64 bytes.
constexpr int32_t kTextBufferSize = 256;
constexpr int32_t kVendorTextSize = 64;
constexpr int32_t kParameterPropertiesSize = 152;

static_assert(sizeof(Effect) == 192 && offsetof(Effect, flags) == 56 && offsetof(Effect, uniqueID) == 112
    && offsetof(Effect, processReplacing) == 120);
static_assert(sizeof(MidiEvent) == 32 && offsetof(MidiEvent, midiData) == 24);
static_assert(offsetof(Events, events) == 16);
static_assert(sizeof(TimeInfo) == 88 && offsetof(TimeInfo, flags) == 84);
static_assert(sizeof(EditorRect) == 8);

}  // namespace PlatformPlugIn
