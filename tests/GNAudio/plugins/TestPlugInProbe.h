#pragma once

#include "Platform/PlatformPlugInInterface.h"

#include <cstdint>

// What a test plug-in saw, read by the tests through the library's
// "testPlugInProbe" function (the library loaded once more with RTLD_NOLOAD
// hands out the same instance the host opened).
struct TestPlugInProbe {
    PlatformPlugIn::Effect* effect = nullptr;
    PlatformPlugIn::HostCallback host = nullptr;
    int32_t idDuringEntry = -1;
    int32_t idDuringOpen = -1;
    int32_t eventCount = 0;  // MIDI events in the last effProcessEvents
    int32_t firstDeltaFrames = -1;
    PlatformPlugIn::MidiEvent firstRecord {};  // the first record of the last effProcessEvents
    int32_t replacingCalls = 0;
    int32_t accumulatingCalls = 0;
    bool outputsWereClearBeforeAccumulating = false;
    bool lastInputWasSilent = false;
    int32_t receivedProgramNameLength = -1;
    int32_t chunkSize = 16;  // what effGetChunk answers; 0 answers none
    int32_t setChunkSize = -1;  // the size the last effSetChunk came with
    int32_t sampleRate = 0;
    int32_t blockSize = 0;
    int32_t mainsOn = 0;
    int32_t started = 0;
    int32_t bypass = -1;
    bool shellRepeatsItself = false;  // a shell names its first plug-in again and again
    int32_t editIdleCalls = 0;
    int32_t editOpenCalls = 0;
    int32_t editCloseCalls = 0;
    // The last effEditKeyDown or effEditKeyUp: opcode, character, virtual key, modifiers.
    int32_t lastKeyOpcode = 0;
    int32_t lastKeyCharacter = -1;
    int32_t lastKeyVirtual = -1;
    int32_t lastKeyModifiers = -1;
    int32_t keyAnswer = 1;  // what the key opcodes answer
    int64_t sizeAnswer = -1;  // the host's answer to the last size request the editor made
};

using TestPlugInProbeFunction = TestPlugInProbe* (*)();
