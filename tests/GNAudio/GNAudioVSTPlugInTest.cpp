// The VST 2 host against small plug-ins built here from our own interface
// header: loading, the host's answers, audio and MIDI through the effect,
// programs, the editor rectangle, and bank, preset and parameter-state
// images, whose bytes are checked against a writer in Python's struct.
#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiSystemExclusiveEvent.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "Platform/PlatformFileSystem.h"
#include "tests/GNAudio/plugins/TestPlugInProbe.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace PlatformPlugIn;

namespace {

// Loads small test libraries through the host class and reads what the effect received from a
// probe record inside the library. load() makes a description, asks it for a processor and points
// probe at that library's record, so probe follows the latest load. ask() calls the host's
// callback the way an effect would, and start() sets formats, buffer size and rate before run().
// Later tests turn settings into bank and preset images, compare them with bytes made by Python,
// then damage, save and reload them. The info lookup and the editor host are class-wide, so the
// fixtures take them back in TearDown.
std::string plugInPath(const std::string& name)
{
    return std::string(GN_TEST_PLUGIN_FOLDER) + "/" + name + ".so";
}

// Unlike the scan, this does not enter the description in the list of known plug-ins; the caller
// uses it directly. The state is set to OK because createProcessor gives nothing for a description
// marked not installed or not available. Tests of that rule overwrite the state afterwards.
GNAudioPlugInDescription* makeDescription(const std::string& name, const std::string& identifier)
{
    GNAudioPlugInBinary* binary = GNAudioPlugInBinary::createWithKind(GNAudioPlugInDescription::KindVST,
        GNString::createWithCString(plugInPath(name).c_str()), GNString::createWithCString(name.c_str()), nullptr);
    GNAudioPlugInDescription* description = GNAudioPlugInDescription::createWithBinary(binary);
    description->setIdentifier(GNString::createWithCString(identifier.c_str()));
    description->setTitle(GNString::createWithCString(name.c_str()));
    description->setValidationState(GNAudioPlugInDescription::StateOK);
    return description;
}

// The probe of a library the host has loaded.
TestPlugInProbe* probeOf(const std::string& name)
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so a plug-in the
    // host failed to load yields null here instead of being loaded by the test itself.
    void* handle = dlopen(plugInPath(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    auto function = reinterpret_cast<TestPlugInProbeFunction>(dlsym(handle, "testPlugInProbe"));
    // Even with RTLD_NOLOAD, dlopen counts a reference, which is given back here. The function
    // found stays callable because the host's own reference keeps the library mapped.
    dlclose(handle);
    return function ? function() : nullptr;
}

// Base of the tests below. A test calls load(), checks the result for null, and only then uses
// probe or ask(), which both need a loaded library.
class GNAudioVSTPlugInTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        GNAudioVSTPlugIn::setSettleTime(0.0);
    }
    void TearDown() override
    {
        // The lookup is class-wide, so a test that sets its own must not leave it to the tests
        // that follow.
        GNAudioVSTPlugIn::setInfoLookup(nullptr);
        PoolTest::TearDown();
    }

    // Loaded through the registry's description, as the mixer does.
    GNAudioVSTPlugIn* load(const std::string& name, const std::string& identifier = "")
    {
        // Without an identifier of its own a plug-in is loaded as name-0000000a, which carries the
        // unique ID 10. Tests that need the library's own plug-in pass an identifier without an
        // ID.
        GNAudioPlugInDescription* description
            = makeDescription(name, identifier.empty() ? name + "-0000000a" : identifier);
        // Null when the description creates no processor or creates one of another class. The
        // probe is looked up either way and is null if the library is not mapped.
        auto* plugIn = dynamic_cast<GNAudioVSTPlugIn*>(description->createProcessor());
        probe = probeOf(name);
        return plugIn;
    }

    // Formats, buffer size and rate come before run(), so the effect is started with them in
    // place. The tests pair this with stop() on the plug-in.
    static void start(GNAudioVSTPlugIn* plugIn, int32_t inputs, int32_t outputs, int32_t frames = 256)
    {
        plugIn->setInputChannelFormat(inputs);
        plugIn->setOutputChannelFormat(outputs);
        plugIn->setBufferSize(frames);
        plugIn->setSampleRate(44100.0);
        plugIn->run();
    }

    // Plays the part of the effect: calls the callback the host handed over at loading, with the
    // effect of the latest load. The last argument, the float, is 0 in each call, so questions
    // that need it cannot be asked this way.
    intptr_t ask(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* pointer = nullptr)
    {
        return probe->host(probe->effect, opcode, index, value, pointer, 0.0f);
    }

    // Lives in the loaded library, not in the test. Each load() replaces it, so a test with two
    // plug-ins sees the record of the second.
    TestPlugInProbe* probe = nullptr;
};

// The ID is the eight hexadecimal digits after the last dash: in My-Gain-47614e31 the first dash
// belongs to the name. The digits fill 32 bits that are then read as signed, so ffffffff gives -1.
// Anything else gives 0, which stands for no ID.
TEST_F(GNAudioVSTPlugInTest, UniqueIDsAreReadFromTheIdentifiersEnd)
{
    const struct {
        const char* identifier;
        int32_t expected;
    } cases[] = {
        { "Gain-0000000a", 10 },
        { "My-Gain-47614e31", 0x47614e31 },
        { "Gain-ffffffff", -1 },
        { "Gain-0000000A", 10 },
        { "Gain", 0 },  // no dash
        { "Gain-123", 0 },  // too short
        { "Gain-0000000g", 0 },  // not hexadecimal
        { "Gain-000000001", 0 },  // too long
        { "", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GNAudioVSTPlugIn::uniqueIDFromIdentifier(GNString::createWithCString(c.identifier)), c.expected)
            << c.identifier;
    // A null identifier is treated like one without an ID.
    EXPECT_EQ(GNAudioVSTPlugIn::uniqueIDFromIdentifier(nullptr), 0);
}

// A library can hold several plug-ins and asks the host which one is meant. The host answers with
// the ID from the identifier while the entry function and the opening run, and with 0 afterwards.
TEST_F(GNAudioVSTPlugInTest, LoadingTellsThePlugInItsIDOnlyWhileItIsCreated)
{
    GNAudioVSTPlugIn* plugIn = load("TestGain", "TestGain-0000000a");
    ASSERT_NE(plugIn, nullptr);
    ASSERT_NE(probe, nullptr);
    // The probe noted the host's answers at both moments of loading, so they can still be checked
    // now that loading is over.
    EXPECT_EQ(probe->idDuringEntry, 10);
    EXPECT_EQ(probe->idDuringOpen, 10);
    EXPECT_EQ(ask(audioMasterCurrentId), 0);
    EXPECT_EQ(plugIn->getVstVersion(), 2400);
    EXPECT_TRUE(plugIn->isExternalPlugIn());
    EXPECT_STREQ(plugIn->getName()->getCString(), "TestGain");
    EXPECT_EQ(plugIn->getPlugInDescription()->getKind(), GNAudioPlugInDescription::KindVST);
}

TEST_F(GNAudioVSTPlugInTest, LibrariesThatAreNoPlugInsGiveNoProcessor)
{
    // A missing file, and a library without any entry (the C library).
    for (const char* path : { "/nonexistent/Gain.so", "libm.so.6" }) {
        // Built by hand, because makeDescription can only name libraries in the test folder.
        GNAudioPlugInBinary* binary = GNAudioPlugInBinary::createWithKind(GNAudioPlugInDescription::KindVST,
            GNString::createWithCString(path), GNString::createWithCString("x"), nullptr);
        GNAudioPlugInDescription* description = GNAudioPlugInDescription::createWithBinary(binary);
        // With the state at OK the refusal must come from the loading itself and not from the
        // state.
        description->setValidationState(GNAudioPlugInDescription::StateOK);
        EXPECT_EQ(description->createProcessor(), nullptr) << path;
    }
    // Not available or not installed: never loaded.
    for (int32_t state : { GNAudioPlugInDescription::StateNotInstalled, GNAudioPlugInDescription::StateNotAvailable }) {
        // The reverse of the cases above: this library loads in other tests, so only the state can
        // be what refuses it.
        GNAudioPlugInDescription* description = makeDescription("TestGain", "TestGain-0000000a");
        description->setValidationState(state);
        EXPECT_EQ(description->createProcessor(), nullptr) << state;
    }
}

// The vendor text is 100 characters long so that it has to be cut to fit the plug-in's buffer, and
// the version has a fourth part that the number form has no room for. Every key but these two gets
// the same short text.
GNString* hostInfo(const char* key)
{
    if (std::strcmp(key, "GNVersionInfo") == 0)
        return GNString::createWithCString("2.1.3.4");
    if (std::strcmp(key, "GNVendorInfo") == 0)
        return GNString::createWithCString(std::string(100, 'v').c_str());
    return GNString::createWithCString("Orvo");
}

TEST_F(GNAudioVSTPlugInTest, TheHostAnswersThePlugInsQuestions)
{
    // Set before the load, so that the texts the host reads ahead come from this lookup.
    GNAudioVSTPlugIn::setInfoLookup(&hostInfo);
    GNAudioVSTPlugIn* plugIn = load("TestGain");
    ASSERT_NE(plugIn, nullptr);
    start(plugIn, 2, 2);
    // Vendor and product texts fit the plug-in's 64 bytes, cut and
    // terminated; a plug-in asking first on the audio thread finds them read.
    char vendor[kVendorTextSize + 8];
    // The buffer is eight bytes longer than the size the host may fill, and filled with x. A write
    // past the 64 bytes would replace the x that is checked at index 64.
    std::memset(vendor, 'x', sizeof vendor);
    char product[kVendorTextSize] = {};
    intptr_t answers[3] = {};
    {
        // The answers are kept in an array and checked after the scope ends, so that only the
        // host's work is measured and not the expectations.
        GNNoAllocationScope noAllocation;
        answers[0] = ask(audioMasterGetVendorString, 0, 0, vendor);
        answers[1] = ask(audioMasterGetProductString, 0, 0, product);
        answers[2] = ask(audioMasterGetVendorVersion);
    }
    EXPECT_EQ(answers[0], 1);
    // 63 characters and the closing zero make up the 64 bytes.
    EXPECT_EQ(std::string(vendor), std::string(63, 'v'));
    EXPECT_EQ(vendor[kVendorTextSize], 'x');
    EXPECT_EQ(answers[1], 1);
    EXPECT_STREQ(product, "Orvo");
    EXPECT_EQ(answers[2], 0x20103);

    // For pins, 0 means connected: after a start with two channels pins 0 and 1 exist, while pin 2
    // does not and gets 1. A value of 1 asks about outputs instead of inputs. An opcode the host
    // does not know is answered with 0.
    const struct {
        int32_t opcode;
        int32_t index;
        intptr_t value;
        const char* text;
        intptr_t expected;
    } cases[] = {
        { audioMasterVersion, 0, 0, nullptr, 2400 },
        { audioMasterIdle, 0, 0, nullptr, 1 },
        { audioMasterGetLanguage, 0, 0, nullptr, 1 },
        { audioMasterCanDo, 0, 0, "sendVstMidiEvent", 1 },
        { audioMasterCanDo, 0, 0, "sendVstEvents", 1 },
        { audioMasterCanDo, 0, 0, "shellCategory", 1 },
        { audioMasterCanDo, 0, 0, "supplyIdle", 1 },
        { audioMasterCanDo, 0, 0, "sizeWindow", 1 },
        { audioMasterCanDo, 0, 0, "receiveVstEvents", 0 },
        { audioMasterPinConnected, 1, 0, nullptr, 0 },  // second input of a stereo processor
        { audioMasterPinConnected, 2, 0, nullptr, 1 },
        { audioMasterPinConnected, 1, 1, nullptr, 0 },
        { audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0 },
        { audioMasterAutomate, 0, 0, nullptr, 0 },
        { 9999, 0, 0, nullptr, 0 },
    };
    // The callback takes a pointer it could write through, hence the cast; the questions that pass
    // a text here only have it read.
    for (const auto& c : cases)
        EXPECT_EQ(ask(c.opcode, c.index, c.value, const_cast<char*>(c.text)), c.expected)
            << c.opcode << " " << (c.text ? c.text : "");

    // The library's folder.
    EXPECT_STREQ(reinterpret_cast<const char*>(ask(audioMasterGetDirectory)), GN_TEST_PLUGIN_FOLDER);
    // Asking for rate and block size sends them.
    probe->sampleRate = 0;
    // The probe's rate was set to 0 first, so the 44100 found afterwards must have been sent in
    // answer to this question and not by start().
    ask(audioMasterGetSampleRate);
    EXPECT_EQ(probe->sampleRate, 44100);
    plugIn->stop();
}

TEST_F(GNAudioVSTPlugInTest, TheTimeRecordCarriesThePositionOnlyAwayFromZero)
{
    GNAudioVSTPlugIn* plugIn = load("TestGain");
    ASSERT_NE(plugIn, nullptr);
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // The time manager is shared by the whole process. Its stamp is kept and put back at the end,
    // before the test's own stamp is released.
    GNAudioTimeStamp* previous = manager->getCurrentTimeStamp();
    GNOwned<GNAudioTimeStamp> stamp = GNAudioTimeStamp::allocAndInit();
    manager->setCurrentTimeStamp(stamp.get());
    const struct {
        double beat;
        bool positionValid;
    } cases[] = { { 0.0, false }, { 8.0, true } };
    for (const auto& c : cases) {
        // The stamp already set in the manager is changed in place, so each question must read the
        // beat afresh.
        stamp->setBeat(c.beat);
        auto* info = reinterpret_cast<TimeInfo*>(ask(audioMasterGetTime));
        ASSERT_NE(info, nullptr);
        // Flag and value have to agree: at beat 8 the position is marked valid and is 8, at beat 0
        // it is unmarked and stays 0. The tempo is valid in both cases.
        EXPECT_EQ((info->flags & kPpqPosValid) != 0, c.positionValid) << c.beat;
        EXPECT_EQ(info->ppqPos, c.positionValid ? c.beat : 0.0);
        EXPECT_TRUE(info->flags & kTempoValid);
        EXPECT_GT(info->tempo, 0.0);
        EXPECT_FALSE(info->flags & kTransportPlaying);
    }
    manager->setCurrentTimeStamp(previous);
}

// One way of passing buffers to an effect: how many channels are started, and whether the outputs
// are the input buffers themselves or separate ones.
struct ProcessCase {
    const char* plugIn;
    int32_t inputs;
    int32_t outputs;
    bool inPlace;
    bool replacing;  // which call the effect gets
};

// An effect may offer a call that replaces its outputs or only one that adds to them. The test
// sends a ramp through both kinds, in place and apart, and counts which call arrived.
TEST_F(GNAudioVSTPlugInTest, BuffersReachTheEffectThroughTheRightCall)
{
    const ProcessCase cases[] = {
        { "TestGain", 2, 2, true, true },
        { "TestGain", 2, 2, false, true },
        { "TestOld", 2, 2, true, false },  // 2.3 without replacing: a cleared private buffer
        { "TestOld", 2, 2, false, false },
        { "TestThreeInputs", 2, 2, true, true },
    };
    constexpr int32_t kFrames = 64;
    for (const ProcessCase& c : cases) {
        SCOPED_TRACE(std::string(c.plugIn) + (c.inPlace ? " in place" : " apart"));
        GNAudioVSTPlugIn* plugIn = load(c.plugIn);
        ASSERT_NE(plugIn, nullptr);
        start(plugIn, c.inputs, c.outputs, kFrames);
        plugIn->setParameterValue(0.75f, 0);  // gain 1.5
        // The separate outputs start at 9, a value the ramp does not produce, so a sample the
        // effect never wrote fails the comparison.
        std::vector<float> left(kFrames), right(kFrames), outLeft(kFrames, 9.0f), outRight(kFrames, 9.0f);
        for (int32_t i = 0; i < kFrames; ++i) {
            left[i] = 0.01f * float(i);
            right[i] = -0.02f * float(i);
        }
        // Copies of the inputs, because processing in place overwrites them before the results are
        // compared.
        const std::vector<float> inLeft = left, inRight = right;
        float* inputs[2] = { left.data(), right.data() };
        float* apart[2] = { outLeft.data(), outRight.data() };
        if (!c.inPlace && !c.replacing) {
            // Outputs passed directly to an accumulating call are added to.
            std::fill(outLeft.begin(), outLeft.end(), 0.0f);
            std::fill(outRight.begin(), outRight.end(), 0.0f);
        }
        // In place, input and output pointers are the same array, so the host has to notice that
        // they are equal.
        float** outputs = c.inPlace ? inputs : apart;
        {
            GNNoAllocationScope noAllocation;
            plugIn->process(inputs, outputs, kFrames);
        }
        EXPECT_EQ(probe->replacingCalls, c.replacing ? 1 : 0);
        EXPECT_EQ(probe->accumulatingCalls, c.replacing ? 0 : 1);
        // Adding to its own input would give 1 + 1.5 times the signal: an input of 0.1 would come
        // out as 0.25 instead of 0.15. The host therefore lets the effect add into a cleared
        // buffer.
        if (!c.replacing && c.inPlace)
            EXPECT_TRUE(probe->outputsWereClearBeforeAccumulating);
        for (int32_t i = 0; i < kFrames; ++i) {
            ASSERT_FLOAT_EQ(outputs[0][i], inLeft[i] * 1.5f) << i;
            ASSERT_FLOAT_EQ(outputs[1][i], inRight[i] * 1.5f) << i;
        }
        // The effect has three inputs but was started with two channels; the third must still get
        // a buffer, and that buffer must be silent.
        if (std::string(c.plugIn) == "TestThreeInputs")
            EXPECT_TRUE(probe->lastInputWasSilent);
        int32_t start = -1, length = -1;
        // Both variables start at -1, so a range that was never filled in would show.
        plugIn->getProcessingRange(&start, &length);
        EXPECT_EQ(length, kFrames);
        plugIn->stop();
    }
}

// The events lie one frame apart from frame 100 on. The record list has room for 512, so of 600
// events 88 are counted as dropped while the first 512 still arrive.
TEST_F(GNAudioVSTPlugInTest, MidiEventsArriveAtTheirOffsetAndBeyond512AreDropped)
{
    const struct {
        int32_t events;
        int32_t sent;
        int64_t dropped;
    } cases[] = { { 1, 1, 0 }, { 512, 512, 0 }, { 600, 512, 88 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events);
        GNAudioVSTPlugIn* plugIn = load("TestSynth");
        ASSERT_NE(plugIn, nullptr);
        start(plugIn, 0, 2, 1024);
        // The last of 600 events lands on frame 699, inside the buffer of 1024. The notes stay
        // between 60 and 71, so the first one is always 60.
        GNOwned<GNList> events = GNList::allocAndInit();
        for (int32_t i = 0; i < c.events; ++i)
            events->addObject(GNAudioProcessorEvent::eventWithMidiEvent(
                GNMidiEvent::createNoteOn(0, uint8_t(60 + i % 12), 100), 100 + i));
        std::vector<float> left(1024, 5.0f), right(1024, 5.0f);
        float* outputs[2] = { left.data(), right.data() };
        // The list is handed over before the buffer is processed and taken away again right after
        // it, because it is released at the end of the round.
        plugIn->setBufferEvents(events.get());
        plugIn->processQueuedEvents();
        {
            GNNoAllocationScope noAllocation;
            // The synth was started without inputs, so there is no input array to pass.
            plugIn->process(nullptr, outputs, 1024);
        }
        plugIn->setBufferEvents(nullptr);
        EXPECT_EQ(probe->eventCount, c.sent);
        EXPECT_EQ(probe->firstDeltaFrames, 100);
        // The record holds signed characters, so the byte is converted before it is compared with
        // 0x90.
        EXPECT_EQ(uint8_t(probe->firstRecord.midiData[0]), 0x90);  // note-on, first channel
        EXPECT_EQ(probe->firstRecord.midiData[1], 60);
        EXPECT_EQ(probe->firstRecord.midiData[2], 100);
        EXPECT_EQ(plugIn->getDroppedMidiEventCount(), c.dropped);
        // The synth's click lands where its note came.
        EXPECT_EQ(left[100], 1.0f);
        // The buffers were filled with 5, so a 0 just before the click shows that the output was
        // really written there.
        EXPECT_EQ(left[99], 0.0f);
        plugIn->stop();
    }
}

// The bytes expected depend on the message: a program change has one data byte, so the 99 it was
// made with must not appear, and a clock has none. Song position keeps both of its bytes. Bytes a
// message does not use must be 0.
TEST_F(GNAudioVSTPlugInTest, MidiRecordsCarryTheMessagesBytesAndNothingElse)
{
    // Each case's event follows a buffer whose note filled every byte of the
    // same record, so a byte left over from it shows.
    const uint8_t sysex[] = { 0xF0, 0x7E, 0x01, 0xF7 };
    const struct {
        const char* name;
        std::function<GNMidiEvent*()> make;
        bool sent;
        uint8_t bytes[4];
    } cases[] = {
        { "note on", [] { return GNMidiEvent::createNoteOn(3, 64, 90); }, true, { 0x93, 64, 90, 0 } },
        { "program change with a third byte", [] { return GNMidiEvent::createWithBytes(0xC5, 7, 99); }, true,
            { 0xC5, 7, 0, 0 } },
        { "song position", [] { return GNMidiEvent::createWithBytes(0xF2, 0x10, 0x20); }, true,
            { 0xF2, 0x10, 0x20, 0 } },
        { "clock with data bytes", [] { return GNMidiEvent::createWithBytes(0xF8, 1, 2); }, true, { 0xF8, 0, 0, 0 } },
        { "system exclusive", [&sysex] {
             auto* event = GNMidiSystemExclusiveEvent::create();
             event->setData(sysex, int32_t(sizeof sysex));
             return static_cast<GNMidiEvent*>(event);
         },
            false, {} },
    };
    // One instance serves all cases, so that each event is written into a record that has been
    // used before.
    GNAudioVSTPlugIn* plugIn = load("TestSynth");
    ASSERT_NE(plugIn, nullptr);
    start(plugIn, 0, 2, 64);
    std::vector<float> left(64), right(64);
    float* outputs[2] = { left.data(), right.data() };
    // Processes one buffer with a single event. The event list lives only inside this call, which
    // is why the plug-in is told to forget it before returning.
    auto processOne = [&](GNMidiEvent* midi, int32_t offset) {
        GNOwned<GNList> events = GNList::allocAndInit();
        events->addObject(GNAudioProcessorEvent::eventWithMidiEvent(midi, offset));
        plugIn->setBufferEvents(events.get());
        {
            GNNoAllocationScope noAllocation;
            plugIn->process(nullptr, outputs, 64);
        }
        plugIn->setBufferEvents(nullptr);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Channel 16 with note and velocity 127 sets as many bits as a note-on can, and its offset
        // 63 is the last frame of the buffer. Leftovers of it would show in the next record.
        processOne(GNMidiEvent::createWithBytes(0x9F, 127, 127), 63);
        // A count of -1 cannot come from the effect, so it tells an effect that was not called at
        // all from one called with an empty list.
        probe->eventCount = -1;
        processOne(c.make(), 17);
        if (!c.sent) {
            EXPECT_EQ(probe->eventCount, -1);  // no effProcessEvents without a record
            continue;
        }
        EXPECT_EQ(probe->eventCount, 1);
        // Refers to the copy in the probe, which holds what the effect saw and not the host's own
        // record.
        const MidiEvent& record = probe->firstRecord;
        EXPECT_EQ(record.type, kMidiType);
        EXPECT_EQ(record.byteSize, 24);
        EXPECT_EQ(record.deltaFrames, 17);
        EXPECT_EQ(record.flags, 0);
        EXPECT_EQ(record.noteLength, 0);
        EXPECT_EQ(record.noteOffset, 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(uint8_t(record.midiData[i]), c.bytes[i]) << i;
        EXPECT_EQ(record.detune, 0);
        EXPECT_EQ(record.noteOffVelocity, 0);
    }
    plugIn->stop();
}

// First the list of names is read from the library's own plug-in, then each plug-in is opened by
// the ID from that list.
TEST_F(GNAudioVSTPlugInTest, AShellNamesItsPlugInsAndOpensEachByItsID)
{
    using Named = std::vector<std::pair<int32_t, std::string>>;
    // The order counts, because the list is compared as a whole with what the shell names one
    // after another.
    const Named both { { 0x53684131, "Shell Gain A" }, { 0x53684232, "Shell Gain B" } };
    const struct {
        const char* plugIn;
        bool repeats;
        Named expected;
    } cases[] = {
        { "TestShell", false, both },
        { "TestShell", true, { both[0] } },  // naming the first again ends the list
        { "TestGain", false, {} },  // no shell
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plugIn) + (c.repeats ? " repeating" : ""));
        GNAudioVSTPlugIn* plugIn = load(c.plugIn, c.plugIn);  // an identifier without ID: the library's own
        ASSERT_NE(plugIn, nullptr);
        // Set after the load and before the list is asked for. A shell that starts again at its
        // first plug-in would otherwise be asked for ever; the list stops with the single entry it
        // has.
        probe->shellRepeatsItself = c.repeats;
        Named named;
        for (const GNAudioVSTPlugIn::ShellPlugIn& member : plugIn->getShellPlugIns())
            named.emplace_back(member.uniqueID, member.name);
        EXPECT_EQ(named, c.expected);
    }
    // Each plug-in of the shell opens as itself from its identifier; an ID
    // the shell does not hold opens nothing.
    for (const auto& [id, name] : both) {
        // The longest text is 13 characters of name and dash, 8 digits and the closing zero, 22
        // bytes in all.
        char identifier[32];
        // Written as unsigned with leading zeros, since the ID is only recognised when it has
        // exactly eight digits.
        std::snprintf(identifier, sizeof identifier, "TestShell.so-%08x", uint32_t(id));
        GNAudioVSTPlugIn* member = load("TestShell", identifier);
        ASSERT_NE(member, nullptr) << name;
        EXPECT_EQ(member->getEffect()->uniqueID, id);
        EXPECT_EQ(probe->idDuringEntry, id);
        // A plug-in opened out of the shell is an ordinary one and lists no others.
        EXPECT_TRUE(member->getShellPlugIns().empty());
    }
    // The identifier is well formed but its ID, 10, belongs to neither plug-in of the shell.
    EXPECT_EQ(load("TestShell", "TestShell.so-0000000a"), nullptr);
}

// An effect must match its pins exactly: three inputs are not served by two channels. A synth is
// looser, since its inputs do not matter and it may use fewer outputs than it has: 2 to 1 is
// accepted, 2 to 4 is not.
TEST_F(GNAudioVSTPlugInTest, ChannelFormatsFollowTheEffectsPinsAndFlags)
{
    const struct {
        const char* plugIn;
        int32_t input;
        int32_t output;
        bool supported;
    } cases[] = {
        { "TestGain", 2, 2, true },
        { "TestGain", 1, 1, false },  // cannot do mono
        { "TestGain", 1, 2, false },
        { "TestThreeInputs", 3, 2, true },
        { "TestThreeInputs", 2, 2, false },
        { "TestSynth", 0, 2, true },  // a synth: any input, outputs up to its own
        { "TestSynth", 2, 1, true },
        { "TestSynth", 2, 4, false },
    };
    // The plug-ins are only loaded and never started, so the answer must be available before a
    // format is set.
    for (const auto& c : cases) {
        GNAudioVSTPlugIn* plugIn = load(c.plugIn);
        ASSERT_NE(plugIn, nullptr);
        EXPECT_EQ(plugIn->supportsChannelFormats(c.input, c.output), c.supported)
            << c.plugIn << " " << c.input << " -> " << c.output;
    }
}

// Follows the calls in the order a host makes them: rate and block size, then switched on and
// processing started, and both undone by stop().
TEST_F(GNAudioVSTPlugInTest, StartingStoppingAndBypassReachTheEffect)
{
    GNAudioVSTPlugIn* plugIn = load("TestGain");
    ASSERT_NE(plugIn, nullptr);
    start(plugIn, 2, 2, 128);
    EXPECT_EQ(probe->sampleRate, 44100);
    EXPECT_EQ(probe->blockSize, 128);
    EXPECT_EQ(probe->mainsOn, 1);
    EXPECT_EQ(probe->started, 1);
    plugIn->setBypass(true);
    EXPECT_EQ(probe->bypass, 1);
    EXPECT_TRUE(plugIn->isBypassed());
    // The effect tells samples and the processor tells seconds, so both results depend on the rate
    // of 44100 that start() set.
    EXPECT_DOUBLE_EQ(plugIn->getLatency(), 0.01);  // 441 samples
    EXPECT_DOUBLE_EQ(plugIn->getTailTime(), 0.1);  // 4410 samples
    plugIn->stop();
    EXPECT_EQ(probe->started, 0);
    EXPECT_EQ(probe->mainsOn, 0);
}

// The effect is the only keeper of parameters and programs, so the test changes them through the
// processor and reads them back through the processor or the probe.
TEST_F(GNAudioVSTPlugInTest, ParametersAndProgramsAreTheEffects)
{
    GNAudioVSTPlugIn* plugIn = load("TestGain");
    ASSERT_NE(plugIn, nullptr);
    EXPECT_EQ(plugIn->getParameterCount(), 2);
    EXPECT_STREQ(plugIn->getParameterName(0)->getCString(), "Gain");
    EXPECT_STREQ(plugIn->getParameterUnit(1)->getCString(), "dB");
    // A plug-in that writes nothing leaves an empty, terminated text.
    EXPECT_STREQ(plugIn->getCurrentParameterValueString(0)->getCString(), "");
    EXPECT_TRUE(plugIn->isParameterAutomatable(0));
    EXPECT_FALSE(plugIn->isParameterAutomatable(1));
    EXPECT_EQ(plugIn->getParameterType(0), 0);
    plugIn->setParameterValue(0.25f, 1);
    EXPECT_FLOAT_EQ(plugIn->getParameterValue(1), 0.25f);

    EXPECT_EQ(plugIn->getProgramCount(), 8);
    // Program 2 is chosen so that a name listing that ended on the first or the last program would
    // be noticed below.
    plugIn->setProgram(2);
    GNList* names = plugIn->getProgramNames();
    ASSERT_EQ(names->getCount(), 8);
    EXPECT_STREQ(static_cast<GNString*>(names->getObjectAtIndex(7))->getCString(), "Program 8");
    EXPECT_EQ(plugIn->getProgram(), 2);  // back where it was

    // Names are cut to 23 characters before they are sent. The middle case is well below the limit
    // and the last is exactly at it, so it must pass uncut.
    const struct {
        std::string name;
        int32_t received;
    } renames[] = { { std::string(30, 'n'), 23 }, { "Short", 5 }, { std::string(23, 'm'), 23 } };
    for (const auto& r : renames) {
        plugIn->setProgramName(GNString::createWithCString(r.name.c_str()));
        EXPECT_EQ(probe->receivedProgramNameLength, r.received) << r.name;
        EXPECT_EQ(plugIn->getProgramName()->getUTF8String(), r.name.substr(0, 23));
    }
    // The name goes into the processor's list of names under an index, and the next listing must
    // show it at that index.
    plugIn->setCachedProgramName(GNString::createWithCString("Renamed"), 2);
    EXPECT_STREQ(static_cast<GNString*>(plugIn->getProgramNames()->getObjectAtIndex(2))->getCString(), "Renamed");
}

// The test effect gives no rectangle, so the processor falls back to 600 by 600, both before the
// editor is opened and while it is open.
TEST_F(GNAudioVSTPlugInTest, AnEditorAnsweringNoSizeGets600By600)
{
    GNAudioVSTPlugIn* plugIn = load("TestGain");
    ASSERT_NE(plugIn, nullptr);
    ASSERT_TRUE(plugIn->hasEditor());
    // Width and height start at 0, so the 600 must have been written by the call. After opening
    // they are asked for once more.
    float x = -1, y = -1, width = 0, height = 0;
    plugIn->getEditorRect(&x, &y, &width, &height);
    EXPECT_EQ(width, 600.0f);
    EXPECT_EQ(height, 600.0f);
    EXPECT_FALSE(plugIn->editKeyDown('a', 0, 0));  // closed: nothing sent
    plugIn->openEditor(nullptr);
    EXPECT_TRUE(plugIn->isEditorOpen());
    plugIn->getEditorRect(&x, &y, &width, &height);
    EXPECT_EQ(width, 600.0f);
    EXPECT_EQ(height, 600.0f);
    plugIn->closeEditor();
    EXPECT_FALSE(plugIn->isEditorOpen());

    GNAudioVSTPlugIn* withoutEditor = load("TestOld");
    ASSERT_NE(withoutEditor, nullptr);
    EXPECT_FALSE(withoutEditor->hasEditor());
    // Asking for the rectangle of a plug-in without an editor breaks a precondition: the caller
    // has to ask hasEditor() first, and the assertion's text says so.
    const Raised raised = raisedBy([&] { withoutEditor->getEditorRect(&x, &y, &width, &height); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("hasEditor()"), std::string::npos) << raised.reason;
}

// The window side as the tests want it: which plug-ins have a shown panel,
// whether a resize works, and what was asked of it.
class RecordingEditorHost : public GNAudioVSTPlugIn::EditorHost {
public:
    // The pointers in the list are only compared and never followed.
    bool hasEditorWindow(GNAudioVSTPlugIn* plugIn) override { return std::ranges::count(shown, plugIn) > 0; }
    bool resizeEditor(GNAudioVSTPlugIn* plugIn, int32_t width, int32_t height) override
    {
        // The request is noted before the nested question is asked, so the number of entries shows
        // whether a nested request got through to the host.
        resizes.push_back({ width, height });
        // What a plug-in asking again from inside the resize is answered.
        nestedAnswer = nestedAsk(plugIn, width, height);
        return resizable;
    }
    void redisplayEditor(GNAudioVSTPlugIn*) override { ++redisplays; }
    void startIdling() override { ++starts; }
    void stopIdling() override { ++stops; }

    // By default nothing is asked from inside the resize, and the answer stays at -1, which
    // differs from both the yes and the no of the callback.
    std::function<intptr_t(GNAudioVSTPlugIn*, int32_t, int32_t)> nestedAsk = [](GNAudioVSTPlugIn*, int32_t,
                                                                                 int32_t) { return intptr_t(-1); };
    std::vector<GNAudioVSTPlugIn*> shown;
    std::vector<std::pair<int32_t, int32_t>> resizes;
    bool resizable = true;
    intptr_t nestedAnswer = -1;
    int32_t redisplays = 0;
    int32_t starts = 0;
    int32_t stops = 0;
};

// Adds the window side. The host is registered after the base has set up and is taken away before
// the base tears down, because it is a member here and dies with the fixture.
class GNAudioVSTPlugInEditorTest : public GNAudioVSTPlugInTest {
protected:
    void SetUp() override
    {
        GNAudioVSTPlugInTest::SetUp();
        GNAudioVSTPlugIn::setEditorHost(&host);
    }
    void TearDown() override
    {
        GNAudioVSTPlugIn::setEditorHost(nullptr);
        GNAudioVSTPlugInTest::TearDown();
    }
    RecordingEditorHost host;
};

// Two conditions hold for the regular idling: the editor is open and its panel has a window. The
// cases leave out one of them at a time.
TEST_F(GNAudioVSTPlugInEditorTest, IdlingReachesOnlyOpenEditorsWhosePanelHasAWindow)
{
    struct Case {
        const char* name;
        bool open;
        bool shown;
        int32_t idles;
    };
    const Case cases[] = {
        { "open and shown", true, true, 3 },
        { "open without window", true, false, 0 },
        { "shown but closed", false, true, 0 },
    };
    // Each case loads its own instance. Those of earlier cases may still live, but they are closed
    // and no longer in the shown list, so they get no idle calls.
    for (const Case& c : cases) {
        GNAudioVSTPlugIn* plugIn = load("TestGain");
        ASSERT_NE(plugIn, nullptr) << c.name;
        ASSERT_TRUE(plugIn->hasEditor());
        host.shown.clear();
        if (c.shown)
            host.shown.push_back(plugIn);
        if (c.open)
            plugIn->openEditor(nullptr);
        // Cleared after opening, so that only the three idle rounds are counted.
        probe->editIdleCalls = 0;
        for (int i = 0; i < 3; ++i)
            GNAudioVSTPlugIn::idleEditors();
        EXPECT_EQ(probe->editIdleCalls, c.idles) << c.name;
        // A plug-in asking for idle gets it on the same condition, less the open editor.
        probe->editIdleCalls = 0;
        // The answer is 1 even when nothing is sent, so only the count shows the difference: a
        // shown but closed editor gets one idle call here and none from idleEditors().
        EXPECT_EQ(ask(audioMasterNeedIdle), 1) << c.name;
        EXPECT_EQ(probe->editIdleCalls, c.shown ? 1 : 0) << c.name;
        // Also reached when the editor was never opened, which closeEditor() accepts without
        // sending anything.
        plugIn->closeEditor();
    }
}

// Plug-ins enter the list when they are created and leave it when they are freed. The host is told
// to start idling with the first and to stop after the last.
TEST_F(GNAudioVSTPlugInEditorTest, TheListHoldsEveryLivingPlugInAndTheHostIdlesWhileItIsNotEmpty)
{
    // Plug-ins from elsewhere may still be alive, so all counts are taken relative to this one.
    // Starting and stopping can be checked exactly only when it is 0.
    const int32_t before = GNAudioVSTPlugIn::getEditorListCount();
    // Made inside a pool of their own, so that letting go of them frees them.
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    // These references are the only ones left once the inner pool is released, so reset() really
    // frees a plug-in. Without that pool the test's own pool would keep both alive to the end.
    GNRef<GNAudioVSTPlugIn> first(load("TestGain"));
    GNRef<GNAudioVSTPlugIn> second(load("TestChunk"));
    pool->release();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(GNAudioVSTPlugIn::getEditorListCount(), before + 2);
    if (before == 0)
        EXPECT_EQ(host.starts, 1);  // once, with the first
    // Left open on purpose: freeing a plug-in must take it off the list even when nobody closed
    // its editor.
    first->openEditor(nullptr);
    host.shown = { first.get(), second.get() };
    first.reset();  // released while its editor is open
    EXPECT_EQ(GNAudioVSTPlugIn::getEditorListCount(), before + 1);
    GNAudioVSTPlugIn::idleEditors();  // does not reach the released one
    // One plug-in is still in the list, so idling has to go on.
    EXPECT_EQ(host.stops, 0);
    host.shown.clear();
    second.reset();
    EXPECT_EQ(GNAudioVSTPlugIn::getEditorListCount(), before);
    EXPECT_EQ(host.stops, before == 0 ? 1 : 0);
}

// Sizes outside the range are refused before the window side hears of them. A size within it goes
// to the host, whose answer decides.
TEST_F(GNAudioVSTPlugInEditorTest, SizeRequestsOutsideOneTo8192PixelsAreRefused)
{
    // The width travels as the callback's index and has 32 bits; the height travels as its
    // pointer-wide value. A height of 2 to the 40th must be judged at full width, before it is
    // narrowed.
    struct Case {
        const char* name;
        int32_t width;
        intptr_t height;
        bool resizable;
        intptr_t answer;
    };
    const Case cases[] = {
        { "ordinary", 400, 300, true, 1 },
        { "largest", 8192, 8192, true, 1 },
        { "smallest", 1, 1, true, 1 },
        { "zero width", 0, 300, true, 0 },
        { "zero height", 400, 0, true, 0 },
        { "negative width", -20, 300, true, 0 },
        { "negative height", 400, -1, true, 0 },
        { "too wide", 8193, 300, true, 0 },
        { "too high", 400, 8193, true, 0 },
        { "height beyond 32 bits", 400, intptr_t(1) << 40, true, 0 },
        { "no panel to resize", 400, 300, false, 0 },
    };
    GNAudioVSTPlugIn* plugIn = load("TestGain");
    ASSERT_NE(plugIn, nullptr);
    ASSERT_TRUE(plugIn->hasEditor());
    for (const Case& c : cases) {
        host.resizes.clear();
        host.resizable = c.resizable;
        EXPECT_EQ(ask(audioMasterSizeWindow, c.width, c.height), c.answer) << c.name;
        // True for the accepted sizes and for the one the host itself turned down: that one was in
        // range, so it was handed on as well.
        const bool handedOn = c.answer == 1 || !c.resizable;
        EXPECT_EQ(host.resizes.size(), handedOn ? 1u : 0u) << c.name;
        float width = 0, height = 0;
        plugIn->getEditorRect(nullptr, nullptr, &width, &height);
        // Once a size is accepted, the editor's rectangle follows it and no longer falls back to
        // 600 by 600.
        if (c.answer == 1) {
            EXPECT_EQ(width, float(c.width)) << c.name;
            EXPECT_EQ(height, float(c.height)) << c.name;
        }
    }
}

// A plug-in may answer a resize by asking for another one. The inner request is refused, or the
// two could call each other without end.
TEST_F(GNAudioVSTPlugInEditorTest, ASizeRequestFromInsideAResizeIsRefusedAndUpdatesRedisplay)
{
    GNAudioVSTPlugIn* plugIn = load("TestGain");
    ASSERT_NE(plugIn, nullptr);
    // 310 by 210 is well within the range, so only the resize in progress can be the reason for
    // the refusal.
    host.nestedAsk = [this](GNAudioVSTPlugIn*, int32_t width, int32_t height) {
        return ask(audioMasterSizeWindow, width + 10, height + 10);
    };
    // The outer request succeeds although the inner one was refused, and the host was asked just
    // once.
    EXPECT_EQ(ask(audioMasterSizeWindow, 300, 200), 1);
    EXPECT_EQ(host.nestedAnswer, 0);
    EXPECT_EQ(host.resizes.size(), 1u);
    // Afterwards the plug-in may ask again.
    EXPECT_EQ(ask(audioMasterSizeWindow, 310, 210), 1);
    EXPECT_EQ(host.resizes.size(), 2u);

    EXPECT_EQ(ask(audioMasterUpdateDisplay), 0);
    EXPECT_EQ(host.redisplays, 1);
    // With no host registered a size request is refused, while a request for idling is still
    // answered with 1.
    GNAudioVSTPlugIn::setEditorHost(nullptr);
    EXPECT_EQ(ask(audioMasterSizeWindow, 320, 220), 0);  // no window side at all
    EXPECT_EQ(ask(audioMasterNeedIdle), 1);
}

// The arguments are the character, the virtual key and the modifiers, and the probe records all of
// them as the effect received them.
TEST_F(GNAudioVSTPlugInEditorTest, KeysReachAnOpenEditorWithTheirVirtualKeyAndModifiers)
{
    GNAudioVSTPlugIn* plugIn = load("TestGain");
    ASSERT_NE(plugIn, nullptr);
    plugIn->openEditor(nullptr);
    EXPECT_EQ(probe->editOpenCalls, 1);
    EXPECT_TRUE(plugIn->editKeyDown(0, 13, 1));
    EXPECT_EQ(probe->lastKeyOpcode, effEditKeyDown);
    EXPECT_EQ(probe->lastKeyVirtual, 13);
    EXPECT_EQ(probe->lastKeyModifiers, 1);
    // From here on the effect says it did not use the key. The call then returns false, but the
    // key was delivered all the same, as the recorded values show.
    probe->keyAnswer = 0;
    EXPECT_FALSE(plugIn->editKeyUp('x', 0, 10));
    EXPECT_EQ(probe->lastKeyOpcode, effEditKeyUp);
    EXPECT_EQ(probe->lastKeyCharacter, 'x');
    EXPECT_EQ(probe->lastKeyModifiers, 10);
    plugIn->closeEditor();
    plugIn->closeEditor();  // a second close sends nothing
    EXPECT_EQ(probe->editCloseCalls, 1);
}

// --- Bank and preset images --------------------------------------------------------

// Writes the images with Python's struct, from what the test says the
// plug-ins hold. The arguments hold one image after another, each ended by
// "--": form ("bank", "chunk" or "preset"), unique ID, version, current
// program, then one "name:value,value" per program (the chunk form: its
// chunk's floats, little-endian as the plug-in keeps them). Prints each
// image's bytes in hexadecimal on a line of its own.
const char* kImageWriter = R"PY(
import struct, sys
def record(uid, version, name, values):
    head = struct.pack('>4si4siiii', b'CcnK', 0, b'FxCk', 1, uid, version, len(values))
    return head + struct.pack('>28s', name[:27]) + struct.pack('>%df' % len(values), *values)
def image(arguments):
    form, uid, version, current = arguments[0], int(arguments[1]), int(arguments[2]), int(arguments[3])
    programs = []
    for text in arguments[4:]:
        name, values = text.split(':')
        programs.append((name.encode('latin-1'), [float(v) for v in values.split(',')]))
    if form == 'preset':
        return record(uid, version, *programs[0])
    if form == 'chunk':
        chunk = struct.pack('<%df' % len(programs[0][1]), *programs[0][1])
        return struct.pack('>4si4siiiii124xi', b'CcnK', 0, b'FBCh', 1, uid, version, 1, current, len(chunk)) + chunk
    out = struct.pack('>4si4siiiii124x', b'CcnK', 0, b'FxBk', 1, uid, version, len(programs), current)
    return out + b''.join(record(uid, version, n, v) for n, v in programs)
group = []
for argument in sys.argv[1:]:
    if argument == '--':
        print(image(group).hex())
        group = []
    else:
        group.append(argument)
)PY";

// Turns an image into text so that a failed comparison can be read. Null gives a word of its own
// instead of a crash, since creating an image may fail.
std::string hexOf(GNData* data)
{
    if (!data)
        return "(null)";
    data->lock();
    const auto* bytes = static_cast<const unsigned char*>(data->bytes());
    std::string hex;
    // Room for two digits and the closing zero, which snprintf writes each time and the next round
    // overwrites.
    char digits[3];
    for (int64_t i = 0; i < data->getLength(); ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        hex += digits;
    }
    data->unlock();
    return hex;
}

// One line per image (python3 starts once: it is slow to start on a busy machine).
std::vector<std::string> pythonImages(const std::vector<std::vector<std::string>>& images)
{
    // All images go to one call as a single argument list, in which "--" marks the end of each.
    std::vector<std::string> command = { "python3", "-c", kImageWriter };
    for (const auto& arguments : images) {
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.push_back("--");
    }
    const ProgramRun run = runProgram(command);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits the output at line ends. A last line without a line end is taken as it is: find gives
    // npos, substr stops at the end of the text, and the loop ends.
    while (start < run.output.size()) {
        const size_t end = run.output.find('\n', start);
        lines.push_back(run.output.substr(start, end - start));
        start = end == std::string::npos ? run.output.size() : end + 1;
    }
    EXPECT_EQ(lines.size(), images.size()) << run.output;
    // Makes the result as long as the request even if Python failed, so that callers may index it
    // by image; lines that did not come are empty.
    lines.resize(images.size());
    return lines;
}

// Nine significant digits are enough to tell any two floats apart, so Python packs the same four
// bytes that the plug-in holds.
std::string decimal(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

// Gives every program of the plug-in its own values and names; the writer's
// program arguments for them.
std::vector<std::string> fillPrograms(GNAudioVSTPlugIn* plugIn)
{
    // Walks through the programs and leaves the last one current, so callers set the program they
    // need afterwards.
    std::vector<std::string> programs;
    for (int32_t p = 0; p < plugIn->getProgramCount(); ++p) {
        plugIn->setProgram(p);
        // Program 3 gets a name of 30 letters to have one that must be cut; the text for the
        // writer below is shortened to the same 23.
        const std::string name = p == 3 ? std::string(30, 'L') : "Sound " + std::to_string(p);
        plugIn->setProgramName(GNString::createWithCString(name.c_str()));
        // Multiples of 1/16 are exact in binary, so tests compare them without a tolerance.
        // Program 5, for example, has 0.625 and 0.6875. With eight programs both stay between 0
        // and 1.
        const float values[2] = { 0.125f * float(p), 1.0f - 0.0625f * float(p) };
        plugIn->setParameterValue(values[0], 0);
        plugIn->setParameterValue(values[1], 1);
        programs.push_back(name.substr(0, 23) + ":" + decimal(values[0]) + "," + decimal(values[1]));
    }
    return programs;
}

// Collects the images of all cases first and then has Python make all of its own in one run. Our
// writer and Python's thus work from the same settings without sharing code.
TEST_F(GNAudioVSTPlugInTest, ImagesAreTheBytesOfTheStandardLayouts)
{
    const struct {
        const char* plugIn;
        int32_t uniqueID;
        int32_t chunkSize;  // what the plug-in answers for its chunk
        const char* form;
        const char* trailer;  // of the parameter state, with program 5 current
    } cases[] = {
        { "TestGain", 0x47614e31, 0, "bank", "80000005" },  // 2.4: replacing, current program kept
        { "TestOld", 0x4f6c6431, 0, "bank", "00000005" },  // 2.3: current program 0 in the header
        { "TestChunk", 0x43686b31, 16, "chunk", "80000005" },
        { "TestChunk", 0x43686b31, 0, "bank", "80000005" },  // no chunk: a parameter bank
        { "TestGain", 0x47614e31, 0, "preset", "" },
    };
    // What our writer made, and what Python is asked to make of the same settings.
    std::vector<std::vector<std::string>> requests;
    std::vector<std::string> images;
    std::vector<std::string> states;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plugIn) + " " + c.form);
        GNAudioVSTPlugIn* plugIn = load(c.plugIn);
        ASSERT_NE(plugIn, nullptr);
        // Set before an image is made. With 0 the effect offers no chunk, and the bank then falls
        // back to one record per program.
        probe->chunkSize = c.chunkSize;
        std::vector<std::string> programs = fillPrograms(plugIn);
        plugIn->setProgram(5);
        const bool modern = plugIn->getVstVersion() >= 2400;
        // The order the script expects: form, unique ID, version, current program. Effects older
        // than 2.4 have 0 written as their current program, whatever program is set.
        std::vector<std::string> arguments = { c.form, std::to_string(c.uniqueID), "7", modern ? "5" : "0" };
        if (std::string(c.form) == "preset") {
            arguments.push_back(programs[5]);
            images.push_back(hexOf(plugIn->createPresetData()));
            states.push_back("");
        } else {
            // A chunk of 16 bytes is four floats, the two values of programs 0 and 1. The x is
            // only there because the script splits its argument at a colon; the chunk form does
            // not use the name.
            if (std::string(c.form) == "chunk") {
                // The chunk holds the first two programs' values as the plug-in keeps them.
                arguments.push_back("x:" + programs[0].substr(programs[0].find(':') + 1) + ","
                    + programs[1].substr(programs[1].find(':') + 1));
            } else {
                arguments.insert(arguments.end(), programs.begin(), programs.end());
            }
            images.push_back(hexOf(plugIn->createBankData()));
            // An image of all programs has to switch through them, so the program that was current
            // must be put back.
            EXPECT_EQ(plugIn->getProgram(), 5);
            states.push_back(hexOf(plugIn->createParameterState()));
        }
        requests.push_back(arguments);
    }
    const std::vector<std::string> expected = pythonImages(requests);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].plugIn) + " " + cases[i].form);
        EXPECT_EQ(images[i], expected[i]);
        // The parameter state is the bank image with four more bytes. The lowest bits hold the
        // program, also for the older effect whose header says 0, and the highest bit tells that
        // the replacing call is used.
        if (!states[i].empty())
            EXPECT_EQ(states[i], expected[i] + cases[i].trailer);
    }
}

// Changes the image's bytes at an offset to a big-endian value.
void poke(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    // The most significant byte comes first: 7 is written as 00 00 00 07. The caller makes sure
    // that four bytes are there.
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// Copies the bytes out under the lock. Unlike hexOf it needs data that is not null.
std::vector<uint8_t> bytesOf(GNData* data)
{
    data->lock();
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    std::vector<uint8_t> copy(bytes, bytes + data->getLength());
    data->unlock();
    return copy;
}

GNData* dataOf(const std::vector<uint8_t>& bytes)
{
    return GNData::createWithBytes(bytes.data(), int64_t(bytes.size()));
}

// A change made to a saved image, and whether the image still loads.
struct DamageCase {
    const char* name;
    // Works on the bytes in place and may also shorten them, for images that were cut.
    std::function<void(std::vector<uint8_t>&)> damage;
    bool loads;
};

// Each case damages one thing in a valid bank and loads it over changed settings. Whether the old
// values return shows whether the bank was taken.
TEST_F(GNAudioVSTPlugInTest, DamagedOrForeignBanksLoadNothing)
{
    // A program's record is 56 bytes of head and name followed by two floats, 64 in all. Record 6
    // therefore begins at 156 + 6 * 64 = 540.
    constexpr size_t kRecord = 56 + 2 * 4;
    // Offsets within the header: 8 is the kind, 12 the format version, 16 the unique ID, 20 the
    // plug-in's version and 24 the number of programs. In a program's record, offset 24 is the
    // number of parameters instead.
    const DamageCase cases[] = {
        { "intact", [](std::vector<uint8_t>&) {}, true },
        { "another plug-in", [](std::vector<uint8_t>& b) { poke(b, 16, 0x12345678); }, false },
        { "another version", [](std::vector<uint8_t>& b) { poke(b, 20, 8); }, false },
        { "fewer programs", [](std::vector<uint8_t>& b) { poke(b, 24, 7); }, false },
        { "format version 2", [](std::vector<uint8_t>& b) { poke(b, 12, 2); }, false },
        { "not a chunk", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, false },
        { "unknown kind", [](std::vector<uint8_t>& b) { b[8] = 'X'; }, false },
        { "a record of other parameters", [](std::vector<uint8_t>& b) { poke(b, 156 + 6 * kRecord + 24, 3); },
            false },
        { "a record of another kind", [](std::vector<uint8_t>& b) { b[156 + 7 * kRecord + 8] = 'X'; }, false },
        { "cut in the last record", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }, false },
        { "cut in the header", [](std::vector<uint8_t>& b) { b.resize(100); }, false },
        { "empty", [](std::vector<uint8_t>& b) { b.clear(); }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GNAudioVSTPlugIn* plugIn = load("TestGain");
        ASSERT_NE(plugIn, nullptr);
        fillPrograms(plugIn);
        std::vector<uint8_t> saved = bytesOf(plugIn->createBankData());
        // 668 bytes. If the layout changed, the offsets in the table would hit other fields, so
        // the test stops here.
        ASSERT_EQ(saved.size(), 156 + 8 * kRecord);
        c.damage(saved);
        // The plug-in changes its settings; the load brings them back or leaves them.
        for (int32_t p = 0; p < 8; ++p) {
            plugIn->setProgram(p);
            // 0.875 differs from the 0.25 that program 2 had, which is why program 2 is the one
            // looked at later; program 7 had 0.875 from the start.
            plugIn->setParameterValue(0.875f, 0);
            plugIn->setProgramName(GNString::createWithCString("Changed"));
        }
        plugIn->setProgram(6);
        const std::string before = hexOf(plugIn->createBankData());
        plugIn->loadBankData(dataOf(saved));
        // The image was made with program 7 current, yet the load keeps 6: a bank brings back the
        // settings and not the choice of program.
        EXPECT_EQ(plugIn->getProgram(), 6);
        plugIn->setProgram(2);
        EXPECT_EQ(plugIn->getParameterValue(0), c.loads ? 0.25f : 0.875f);
        EXPECT_EQ(plugIn->getProgramName()->getUTF8String(), c.loads ? "Sound 2" : "Changed");
        if (!c.loads) {
            // The header contains the current program, so the image equals the earlier one only
            // with 6 set again. For the cases with damage in record 6 or 7 this also shows that
            // the good records before it were not applied, so the whole bank is checked first.
            plugIn->setProgram(6);
            EXPECT_EQ(hexOf(plugIn->createBankData()), before);
        }
    }
}

// A chunk goes to the effect only when all the bytes its header states are present. The probe
// records the size that arrived.
TEST_F(GNAudioVSTPlugInTest, ChunkBanksLoadOnlyWhenTheirChunkIsThere)
{
    const struct {
        const char* name;
        int64_t cut;  // bytes taken from the end
        uint32_t statedSize;  // 0: as written
        int32_t received;  // the size effSetChunk came with; -1 none
    } cases[] = {
        { "whole", 0, 0, 16 },
        { "one byte short", 1, 0, -1 },
        { "a size beyond the data", 0, 0xffffffff, -1 },
        { "a smaller size", 0, 8, 8 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GNAudioVSTPlugIn* plugIn = load("TestChunk");
        ASSERT_NE(plugIn, nullptr);
        std::vector<uint8_t> bytes = bytesOf(plugIn->createBankData());
        // 160 bytes of header and a chunk of 16. The last four bytes of the header, from offset
        // 156, state the chunk's size.
        ASSERT_EQ(bytes.size(), 160u + 16u);
        bytes.resize(bytes.size() - size_t(c.cut));
        if (c.statedSize)
            poke(bytes, 156, c.statedSize);
        plugIn->loadBankData(dataOf(bytes));
        // A stated size of 8 is fewer bytes than there are, so the first 8 are passed on. When the
        // bank is refused the effect is not called, and the probe keeps its -1.
        EXPECT_EQ(probe->setChunkSize, c.received);
    }
}

TEST_F(GNAudioVSTPlugInTest, PresetsLoadIntoAnyPlugInOfTheSameParameterCount)
{
    GNAudioVSTPlugIn* source = load("TestGain");
    ASSERT_NE(source, nullptr);
    fillPrograms(source);
    // Program 4 holds 0.5 and 0.75, and the preset is made from the current program alone.
    source->setProgram(4);
    GNData* preset = source->createPresetData();
    ASSERT_NE(preset, nullptr);
    const std::vector<uint8_t> good = bytesOf(preset);

    const DamageCase cases[] = {
        { "intact", [](std::vector<uint8_t>&) {}, true },
        { "other parameters", [](std::vector<uint8_t>& b) { poke(b, 24, 3); }, false },
        { "a bank's kind", [](std::vector<uint8_t>& b) { poke(b, 8, 0x46784266); }, false },
        { "cut", [](std::vector<uint8_t>& b) { b.resize(b.size() - 2); }, false },
        { "a name without its zero", [](std::vector<uint8_t>& b) { std::fill(b.begin() + 28, b.begin() + 56, 'Z'); },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GNAudioVSTPlugIn* target = load("TestThreeInputs");  // another plug-in, two parameters too
        ASSERT_NE(target, nullptr);
        // Each case starts from the undamaged bytes, so the changes do not add up.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        target->setProgram(1);
        target->loadPresetData(dataOf(bytes));
        // The first value is 0.5 with or without the load, because the target starts with the same
        // one. Only the second value tells whether the preset was taken.
        EXPECT_EQ(target->getParameterValue(0), 0.5f);
        EXPECT_EQ(target->getParameterValue(1), c.loads ? 0.75f : 0.1f);
        // A preset overwrites the current program and does not switch to another.
        EXPECT_EQ(target->getProgram(), 1);
    }
}

// The state carries all programs and the number of the current one, so unlike a plain bank load it
// also brings the plug-in back to program 5.
TEST_F(GNAudioVSTPlugInTest, AParameterStateRestoresProgramAndReplacingChoice)
{
    GNAudioVSTPlugIn* plugIn = load("TestGain");
    ASSERT_NE(plugIn, nullptr);
    fillPrograms(plugIn);
    plugIn->setProgram(5);
    GNData* state = plugIn->createParameterState();
    ASSERT_NE(state, nullptr);
    // Everything changes; the state brings it back.
    for (int32_t p = 0; p < 8; ++p) {
        plugIn->setProgram(p);
        plugIn->setParameterValue(0.0f, 0);
    }
    plugIn->setProgram(0);
    plugIn->setParameterState(state);
    EXPECT_EQ(plugIn->getProgram(), 5);
    // Program 5 was given 5 * 0.125.
    EXPECT_EQ(plugIn->getParameterValue(0), 0.625f);
    EXPECT_EQ(plugIn->getProgramName()->getUTF8String(), "Sound 5");
    // A state without its trailer's room changes nothing.
    plugIn->setProgram(1);
    // The trailer alone takes four bytes, so three cannot be a state. Such data is ignored, while
    // a null pointer, checked next, is an error of the caller and raises.
    plugIn->setParameterState(GNData::createWithBytes("abc", 3));
    EXPECT_EQ(plugIn->getProgram(), 1);
    EXPECT_EQ(raisedBy([&] { plugIn->setParameterState(nullptr); }).name, "GNAssertionException");
}

// --- Bank and preset files ----------------------------------------------------------

// Gives every program other settings than fillPrograms did.
void changeEveryProgram(GNAudioVSTPlugIn* plugIn)
{
    // No program keeps its old pair of values: program 7 had 0.875 as its first too, but its
    // second was 0.5625. The last program is left current.
    for (int32_t p = 0; p < plugIn->getProgramCount(); ++p) {
        plugIn->setProgram(p);
        plugIn->setParameterValue(0.875f, 0);
        plugIn->setParameterValue(0.0f, 1);
        plugIn->setProgramName(GNString::createWithCString("Changed"));
    }
}

TEST_F(GNAudioVSTPlugInTest, FileTypesResolveByExtension)
{
    // Has to come before the lookups, since the path finds its type among the registered ones.
    GNAudioVSTPlugIn::registerFileTypes();
    const struct {
        const char* path;
        const char* identifier;  // null: neither VST type
    } cases[] = {
        { "/banks/Strings.fxb", "global.audio.vst.bank" },
        { "/banks/Strings.FXB", "global.audio.vst.bank" },  // case of the extension ignored
        { "/presets/Warm pad.fxp", "global.audio.vst.preset" },
        { "/presets/Warm pad.fxp.bak", nullptr },  // only the last extension counts
        { "/presets/fxp", nullptr },  // a name, no extension
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        GNFileType* type = GNFilePath::createWithPosixPath(GNString::createWithCString(c.path))->getFileType();
        // A path of unknown type still gives a type object, so it is told apart by not being one
        // of the two VST types.
        ASSERT_NE(type, nullptr);
        if (c.identifier)
            EXPECT_EQ(textOf(type->getIdentifier()), c.identifier);
        else
            EXPECT_TRUE(type != GNAudioVSTPlugIn::getBankFileType() && type != GNAudioVSTPlugIn::getPresetFileType());
    }
    EXPECT_EQ(textOf(GNAudioVSTPlugIn::getBankFileType()->getName()), "VST Bank");
    EXPECT_EQ(textOf(GNAudioVSTPlugIn::getPresetFileType()->getName()), "VST Preset");
}

// The title becomes the file's name once separators and colons are dropped, so it cannot lead out
// of the library's folder. An empty or absent title is replaced by the library's own name.
TEST_F(GNAudioVSTPlugInTest, ProposedFilesLieBesideTheLibraryNamedAfterItsTitle)
{
    const struct {
        const char* title;  // null: none
        bool preset;
        const char* name;
    } cases[] = {
        { "Gain", false, "Gain.fxb" },
        { "Gain", true, "Gain.fxp" },
        { "Gain.fxb", false, "Gain.fxb" },  // no second extension
        { "../../etc/passwd", false, "....etcpasswd.fxb" },  // stays in the folder
        { "a\\b:c", true, "abc.fxp" },
        { "", false, "TestGain.fxb" },  // the library's name
        { nullptr, true, "TestGain.fxp" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title ? c.title : "(none)");
        GNAudioVSTPlugIn* plugIn = load("TestGain");
        ASSERT_NE(plugIn, nullptr);
        // Changed on the description after the load, so the path must be worked out from the title
        // as it is when asked.
        plugIn->getPlugInDescription()->setTitle(c.title ? GNString::createWithCString(c.title) : nullptr);
        GNFileType* type = c.preset ? GNAudioVSTPlugIn::getPresetFileType() : GNAudioVSTPlugIn::getBankFileType();
        GNFilePath* proposed = plugIn->getProposedFilePath(type);
        ASSERT_NE(proposed, nullptr);
        EXPECT_EQ(textOf(proposed->getPosixPath()), std::string(GN_TEST_PLUGIN_FOLDER) + "/" + c.name);
    }
}

// How a file round trip goes: the form saved, and for a chunk the size the
// plug-in answers (64: all of its programs' values).
struct FileRoundTrip {
    // The name of the test library, which also becomes the name of the saved file.
    const char* plugIn;
    int32_t chunkSize;
    bool preset;
};

// Saves, changes every program, loads and saves again in memory; if the second image equals the
// first, nothing was lost on the way.
TEST_F(GNAudioVSTPlugInTest, FilesHoldTheImagesBytesAndBringTheSettingsBack)
{
    const FileRoundTrip cases[] = {
        { "TestGain", 0, false },  // a parameter bank
        { "TestChunk", 64, false },  // a chunk bank
        { "TestChunk", 0, false },  // a chunk plug-in without chunk: a parameter bank
        { "TestOld", 0, false },  // 2.3: current program 0 in the header
        { "TestGain", 0, true },
        { "TestChunk", 64, true },  // presets are parameter records even then
    };
    TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plugIn) + (c.preset ? " preset" : " bank"));
        GNAudioVSTPlugIn* plugIn = load(c.plugIn);
        ASSERT_NE(plugIn, nullptr);
        probe->chunkSize = c.chunkSize;
        fillPrograms(plugIn);
        plugIn->setProgram(5);
        // Makes the image afresh at each call, so the same lambda serves before the save and after
        // the load.
        auto image = [&] { return c.preset ? plugIn->createPresetData() : plugIn->createBankData(); };
        const std::vector<uint8_t> saved = bytesOf(image());
        const std::filesystem::path file = folder / (std::string(c.plugIn) + (c.preset ? ".fxp" : ".fxb"));
        LogCapture log;
        ASSERT_TRUE(c.preset ? plugIn->savePresetToFilePath(filePathOf(file))
                             : plugIn->saveBankToFilePath(filePathOf(file)));
        EXPECT_EQ(readBytes(file), saved);

        changeEveryProgram(plugIn);
        // A bank load leaves the program it found; a preset loads into it.
        const int32_t current = c.preset ? 5 : 2;
        // For a bank, program 2 differs from the 5 in the image, so a load that switched programs
        // would be noticed.
        plugIn->setProgram(current);
        EXPECT_TRUE(c.preset ? plugIn->loadPresetFromFilePath(filePathOf(file))
                             : plugIn->loadBankFromFilePath(filePathOf(file)));
        EXPECT_EQ(plugIn->getProgram(), current);
        // The image depends on the current program, a bank through its header and a preset through
        // its contents, so the 5 of the first image is set again.
        plugIn->setProgram(5);
        EXPECT_EQ(bytesOf(image()), saved);
        EXPECT_TRUE(log.lines().empty());
    }
    // Six cases leave five files, because both bank cases of TestChunk write to the same name and
    // the second save replaces the first. No temporary file may be left beside them.
    EXPECT_EQ(sortedListing(folder.path()),
        (std::vector<std::string> { "TestChunk.fxb", "TestChunk.fxp", "TestGain.fxb", "TestGain.fxp", "TestOld.fxb" }));
}

// Where a save goes and what stands there before it.
struct FailedSave {
    const char* name;
    const char* target;  // relative to the folder
    // Runs before the save and builds the obstacle inside a fresh folder.
    std::function<void(const std::filesystem::path& folder)> prepare;
    int failWith;  // the error the next atomic write fails with; 0: none
};

// A save that cannot finish returns false, writes one log line that names the file, and leaves the
// folder as it was.
TEST_F(GNAudioVSTPlugInTest, FailedSavesAreReportedAndKeepTheOldFile)
{
    const FailedSave cases[] = {
        { "a folder that does not exist", "missing/Gain.fxb", [](const auto&) {}, 0 },
        { "a file where the folder should be", "plain/Gain.fxb",
            [](const auto& folder) { writeBytes(folder / "plain", { 'x' }); }, 0 },
        { "a folder in the file's place", "Gain.fxb",
            [](const auto& folder) { std::filesystem::create_directory(folder / "Gain.fxb"); }, 0 },
        { "a full disk", "Gain.fxb", [](const auto& folder) { writeBytes(folder / "Gain.fxb", { 'o', 'l', 'd' }); },
            ENOSPC },
    };
    for (bool preset : { false, true }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (preset ? " preset" : " bank"));
            TemporaryFolder folder;
            c.prepare(folder.path());
            // Taken after the obstacle is in place, so the later comparison shows only what the
            // save did.
            const std::vector<std::string> before = sortedListing(folder.path());
            // The target may be a folder or may not exist at all; its bytes are read and compared
            // only when it is a regular file.
            const bool wasFile = std::filesystem::is_regular_file(folder / c.target);
            const std::vector<uint8_t> old = wasFile ? readBytes(folder / c.target) : std::vector<uint8_t> {};
            GNAudioVSTPlugIn* plugIn = load("TestGain");
            ASSERT_NE(plugIn, nullptr);
            LogCapture log;
            // Armed directly before the save, because the failure applies to the next atomic
            // write, whichever that is.
            if (c.failWith)
                PlatformFileSystem::failNextAtomicWriteForTesting(c.failWith);
            GNFilePath* path = filePathOf(folder / c.target);
            EXPECT_FALSE(preset ? plugIn->savePresetToFilePath(path) : plugIn->saveBankToFilePath(path));
            EXPECT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.count((folder / c.target).string()), 1);
            // Nothing new beside it, and what was there is as it was.
            EXPECT_EQ(sortedListing(folder.path()), before);
            if (wasFile)
                EXPECT_EQ(readBytes(folder / c.target), old);
        }
    }
}

// A file a load is given, made from what a plug-in saved.
struct RefusedLoad {
    const char* name;
    // Only the plug-in that loads the file; the one that made it is named inside make and may be
    // another.
    const char* plugIn;  // the one that loads
    bool preset;
    std::function<void(const std::filesystem::path& file)> make;
    // Cases that leave it out count as read. It decides which kind of message the log must
    // contain.
    bool read = true;  // whether the file is read before it is refused
};

// The image a plug-in of the name makes, with changes to its bytes.
std::function<void(const std::filesystem::path&)> savedBy(std::function<GNAudioVSTPlugIn*(const std::string&)> loader,
    const std::string& name, bool preset, std::function<void(std::vector<uint8_t>&)> change)
{
    // Captures copies of everything, because the function is kept in the table of cases and runs
    // long after the arguments are gone. The plug-in that makes the image is loaded only when the
    // case is reached.
    return [=](const std::filesystem::path& file) {
        GNAudioVSTPlugIn* plugIn = loader(name);
        ASSERT_NE(plugIn, nullptr);
        std::vector<uint8_t> bytes = bytesOf(preset ? plugIn->createPresetData() : plugIn->createBankData());
        change(bytes);
        writeBytes(file, bytes);
    };
}

// Every refusal must look the same to the caller: the load returns false, the program and all
// settings stay, and there is one log line that names the file.
TEST_F(GNAudioVSTPlugInTest, UnreadableForeignOrShortFilesLoadNothing)
{
    // Chunk plug-ins save all of their values.
    auto loader = [this](const std::string& name) {
        GNAudioVSTPlugIn* plugIn = load(name);
        // The probe is null if the library did not load. The null plug-in is then returned and
        // caught by the caller's assertion.
        if (probe)
            probe->chunkSize = 64;
        return plugIn;
    };
    auto same = [](std::vector<uint8_t>&) {};
    const RefusedLoad cases[] = {
        { "no file", "TestGain", false, [](const auto&) {}, false },
        { "a folder", "TestGain", false, [](const auto& file) { std::filesystem::create_directory(file); }, false },
        { "an empty file", "TestGain", false, [](const auto& file) { writeBytes(file, {}); } },
        { "larger than any image", "TestChunk", false,
            [](const auto& file) {
                writeBytes(file, {});
                // The header of 160 bytes plus 2 to the 32nd is one byte more than a chunk with
                // the largest 32-bit size would need, so the file's length alone rules it out.
                std::filesystem::resize_file(file, 160 + 0x100000000LL);  // sparse: takes no room
            },
            false },
        { "another plug-in's bank", "TestGain", false, savedBy(loader, "TestThreeInputs", false, same) },
        { "a bank of fewer programs", "TestGain", false,
            savedBy(loader, "TestGain", false, [](auto& b) { poke(b, 24, 7); }) },
        { "a bank cut in its last record", "TestGain", false,
            savedBy(loader, "TestGain", false, [](auto& b) { b.pop_back(); }) },
        { "a chunk cut short", "TestChunk", false,
            savedBy(loader, "TestChunk", false, [](auto& b) { b.resize(b.size() - 4); }) },
        { "a preset given as a bank", "TestGain", false, savedBy(loader, "TestGain", true, same) },
        { "a bank given as a preset", "TestGain", true, savedBy(loader, "TestGain", false, same) },
        { "a preset of other parameters", "TestGain", true,
            savedBy(loader, "TestGain", true, [](auto& b) { poke(b, 24, 3); }) },
        { "a preset cut short", "TestGain", true, savedBy(loader, "TestGain", true, [](auto& b) { b.pop_back(); }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::filesystem::path file = folder / (c.preset ? "Sound.fxp" : "Sound.fxb");
        // Comes before the plug-in under test is loaded, since making the file may load another
        // one and turn probe to it.
        c.make(file);
        GNAudioVSTPlugIn* plugIn = loader(c.plugIn);
        ASSERT_NE(plugIn, nullptr);
        fillPrograms(plugIn);
        plugIn->setProgram(6);
        // Taken with program 6 current, as it must still be after the refusal; otherwise the
        // header alone would make the two images differ.
        const std::vector<uint8_t> before = bytesOf(plugIn->createBankData());
        // Starts only now, so that lines logged while the file was made or the plug-in loaded are
        // not counted.
        LogCapture log;
        EXPECT_FALSE(c.preset ? plugIn->loadPresetFromFilePath(filePathOf(file))
                              : plugIn->loadBankFromFilePath(filePathOf(file)));
        EXPECT_EQ(plugIn->getProgram(), 6);
        EXPECT_EQ(bytesOf(plugIn->createBankData()), before);
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.count(file.string()), 1);
        // This wording belongs to files that could not be read or were too large to try. A file
        // that was read and then turned down for its contents must be reported in other words.
        EXPECT_EQ(log.count("Cannot read"), c.read ? 0 : 1);
    }
}

}  // namespace
