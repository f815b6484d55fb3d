// The mixer side of ReWire against the fake library: which programs open,
// how each buffer drives a program (transport, channels, MIDI), what the
// programs send back, what is checked of them, and a type-3 mixer track
// playing a program's channels.
#include "GNAudio/GNAudioEngineHost.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNAudio/GNReWireAudioProcessor.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "Platform/PlatformFakeReWireLibrary.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/MixerFixtures.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Frames in a buffer. The null device is activated at this size, the library is expected to open
// with it, and the sample arrays below are cut to it, so a test must not read more frames than
// this into them.
constexpr int32_t kFrames = 64;

GNString* text(const char* value)
{
    return GNString::createWithCString(value);
}

// The cast is unchecked: the list has to hold processors and nothing else, as the list of the
// opened subsystem does.
std::vector<std::string> namesOf(GNList* processors)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < processors->getCount(); ++i)
        names.emplace_back(static_cast<GNReWireAudioProcessor*>(processors->getObjectAtIndex(i))->getName()->getCString());
    return names;
}

// Counts the notifications it observes.
class CountingObserver : public GNObject {
public:
    void handleNotification(GNNotification*) override { ++count; }
    int count = 0;
};

// Puts a fake library in place of the real one and looks at both ends of the processor. The usual
// path is openDrumBox(), setChannelEnabled(), then renderAt() for a buffer, after which the fake
// tells how it was driven. What a program sends back is picked up in a buffer, turned into
// requests by idleReWireSubsystem(), and takes effect in processRequests().
class GNReWireAudioProcessorTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The device comes before the library is opened, because opening takes its sample rate and
        // buffer size from the current device.
        _device = activateNullDevice(kFrames);
        PlatformReWireLibrary::setShared(&_library);
    }

    void TearDown() override
    {
        // A test may have left the library refusing to close. The refusal is lifted first, or the
        // subsystem would stay open on a fake that ends with this fixture.
        _library.setCloseOK(true);
        // Closing needs the library, so it comes before the shared pointer is cleared. In the same
        // way the current device is reset before the fixture lets go of it.
        GNReWireAudioProcessor::closeReWireSubsystem();
        PlatformReWireLibrary::setShared(nullptr);
        GNAudioDevice::resetCurrentDevice();
        _device.reset();
        EngineTest::TearDown();
    }

    // Opens the library with one program, "Drum Box", of 8 channels whose
    // pair 1 (channels 2 and 3) is stereo.
    GNReWireAudioProcessor* openDrumBox()
    {
        // The program is added before the subsystem opens, since opening is when the programs are
        // listed. The index is kept for asking the fake about this program.
        _drumBox = _library.addDevice("Drum Box", 8, { 1 });
        GNList* processors = GNReWireAudioProcessor::openReWireSubsystem();
        EXPECT_EQ(processors->getCount(), 1);
        return processors->getCount() ? static_cast<GNReWireAudioProcessor*>(processors->getObjectAtIndex(0))
                                       : nullptr;
    }

    // One buffer of the program at the beat, stamped at the system time.
    void renderAt(GNReWireAudioProcessor* processor, double beat, double systemTime, float* left = nullptr)
    {
        // The one stamp is used again for each buffer, so what the last buffer set is cleared
        // first.
        _stamp->invalidate();
        // The system time tells one buffer from the next. A second call with the same time counts
        // as another track reading the same buffer and does not drive the program again, so tests
        // move the time on for each new buffer.
        _stamp->setSystemTime(systemTime);
        _stamp->setBeat(beat);
        _manager->setCurrentTimeStamp(_stamp);
        // Takes the samples when the caller has no use for them; readChannels() still needs
        // somewhere to write.
        float scratch[kFrames];
        float* buffers[1] = { left ? left : scratch };
        processor->readChannels(buffers, 0, 1, kFrames);
    }

    void startPlaying()
    {
        _manager->play(GNAudioTimeManager::PlayModeAsynchronous);
        // Completes the start that play() began, so that the very next buffer finds the transport
        // playing.
        _manager->finishStarting();
    }

    PlatformFakeReWireLibrary _library;
    GNRef<GNAudioNullDevice> _device;
    GNOwned<GNAudioTimeStamp> _stamp = GNAudioTimeStamp::allocAndInit();
    // The index of the program in the fake; -1 until openDrumBox() has added it.
    int32_t _drumBox = -1;
};

TEST_F(GNReWireAudioProcessorTest, OpeningListsThePrograms)
{
    struct Case {
        const char* name;
        bool installed;
        int32_t openResult;
        std::vector<std::string> expectedProcessors;
        std::vector<std::string> expectedLog;
    };
    const Case cases[] = {
        { "without the library the list is empty and one line says so", false, 1, {},
            { "unable to open ReWire subsystem, error 3" } },
        { "a second mixer holds the library", true, 7, {}, { "Another ReWize Mixer application is already running" } },
        { "another failure is logged with its code", true, 5, {}, { "unable to open ReWire subsystem, error 5" } },
        { "our own family is never opened, a refusal is logged, a channel count beyond the records is refused", true, 1,
            { "Drum Box" },
            { "unable to open ReWireDevice 'Synth', error 4", "ignoring ReWireDevice 'Huge' with 300 channels" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A library of its own for each case, hiding the fixture's. It ends with the loop body, so
        // the subsystem has to be closed before then.
        PlatformFakeReWireLibrary library;
        library.setOpenResult(c.openResult);
        library.addDevice("Sonavire Bridge", 2);
        library.addDevice("Drum Box", 8);
        // addDevice() returns the index of the program, which is passed straight on to make that
        // one refuse with code 4.
        library.setOpenDeviceResult(library.addDevice("Synth", 2), 4);
        // Channels are numbered 0 to 255, so a program that claims 300 is left out with a log line
        // and the others are still opened.
        library.addDevice("Huge", 300);
        // Without a shared library opening fails with error 3, whatever result the fake was given.
        // With one, a result of 1 means success and the other codes are failures.
        PlatformReWireLibrary::setShared(c.installed ? &library : nullptr);
        LogCapture log;
        GNList* processors = GNReWireAudioProcessor::openReWireSubsystem();
        EXPECT_EQ(namesOf(processors), c.expectedProcessors);
        EXPECT_EQ(library.getOpenedDeviceNames(), c.expectedProcessors);
        EXPECT_EQ(log.lines(), c.expectedLog);
        EXPECT_EQ(GNReWireAudioProcessor::isReWireSubsystemOpen(), c.installed && c.openResult == 1);
        // A second call answers the same list without asking again.
        EXPECT_EQ(GNReWireAudioProcessor::openReWireSubsystem(), processors);
        EXPECT_EQ(log.lines().size(), c.expectedLog.size());
        // Closing answers true in all four cases, including the three in which nothing was opened,
        // so callers need not ask first.
        EXPECT_TRUE(GNReWireAudioProcessor::closeReWireSubsystem());
        EXPECT_FALSE(library.isOpen());
    }
}

TEST_F(GNReWireAudioProcessorTest, TheLibraryOpensAtTheDevicesRateAndSize)
{
    GNReWireAudioProcessor* processor = openDrumBox();
    ASSERT_TRUE(processor);
    EXPECT_EQ(_library.getOpenFrames(), kFrames);
    EXPECT_EQ(_library.getOpenSampleRate(), static_cast<int32_t>(_device->getSampleRate()));
    // A new size reaches the library once.
    processor->setBufferSize(2 * kFrames);
    // The same size again: the call count of 1 below shows that only a change is passed on to the
    // library.
    processor->setBufferSize(2 * kFrames);
    EXPECT_EQ(_library.getOpenFrames(), 2 * kFrames);
    EXPECT_EQ(_library.getAudioInfoCallCount(), 1);
}

TEST_F(GNReWireAudioProcessorTest, TheProcessorCarriesTheProgramsNamesAndStereoPairs)
{
    PlatformReWireDeviceInfo info {};
    // Name fields filled to the last byte carry no terminator.
    std::memset(info.name, 'N', sizeof info.name);
    // Channels 0 to 3 exist. Asking for the name of channel 4 or of channel -1 gives null and does
    // not read outside the record.
    info.channelCount = 4;
    // Copies four letters without a terminator. The zeros the record was initialized with end this
    // name, whereas the name of channel 3 fills its field and has to be cut at 32 characters.
    std::memcpy(info.channelNames[0], "Kick", 4);
    std::memset(info.channelNames[3], 'x', sizeof info.channelNames[3]);
    // The bit stands for a pair and not for a channel: bit 1 marks channels 2 and 3.
    PlatformReWireSetBit(info.stereoPairs, 1);
    info.outputEventCapacity = 1 << 30;  // more than anyone needs
    _library.addDeviceWithInfo(info);
    GNList* processors = GNReWireAudioProcessor::openReWireSubsystem();
    ASSERT_EQ(processors->getCount(), 1);
    auto* processor = static_cast<GNReWireAudioProcessor*>(processors->getObjectAtIndex(0));
    EXPECT_EQ(std::string(processor->getDeviceName()->getCString()), std::string(32, 'N'));
    EXPECT_STREQ(processor->getChannelName(0)->getCString(), "Kick");
    EXPECT_EQ(std::string(processor->getChannelName(3)->getCString()), std::string(32, 'x'));
    EXPECT_EQ(processor->getChannelName(4), nullptr);
    EXPECT_EQ(processor->getChannelName(-1), nullptr);
    // The fifth entry asks about channel 4, which the program does not have. It is answered with
    // false, not with an error.
    const bool stereo[] = { false, false, true, true, false };
    for (int32_t c = 0; c < 5; ++c)
        EXPECT_EQ(processor->isStereoChannelActive(c), stereo[c]) << c;
    EXPECT_EQ(GNReWireAudioProcessor::getProcessorWithDeviceName(processor->getDeviceName()), processor);
    EXPECT_EQ(GNReWireAudioProcessor::getProcessorWithDeviceName(text("Other")), nullptr);
    // Enabling is stricter than asking: 256 is one past the last channel number and raises an
    // assertion.
    EXPECT_EQ(raisedBy([&] { processor->setChannelEnabled(256, true); }).name, "GNAssertionException");
}

TEST_F(GNReWireAudioProcessorTest, EachBufferDrivesTheProgramWithTheTransport)
{
    constexpr int32_t T = kPlatformReWireTicksPerBeat;
    struct Case {
        const char* name;
        bool playing;
        std::vector<double> beats;  // one buffer each
        std::vector<int32_t> modes;
        // In ticks, the beat times T: beat 0.5 goes out as T / 2.
        std::vector<int32_t> positions;
    };
    // Mode 0 is stopped, 2 starts the program and 1 goes on. From beat 8 to 9 is far more than one
    // buffer and still counts as going on; only the step back from 9 to 4 makes the program start
    // again, so the modes are 2, 1, 2, 1.
    const Case cases[] = {
        { "a stopped transport drives play mode 0", false, { 1.0, 1.0 }, { 0, 0 }, { T, T } },
        { "playing starts with mode 2, then 1", true, { 0.0, 0.5, 1.0 }, { 2, 1, 1 }, { 0, T / 2, T } },
        { "a jump back restarts the program", true, { 8.0, 9.0, 4.0, 5.0 }, { 2, 1, 2, 1 }, { 8 * T, 9 * T, 4 * T, 5 * T } },
        { "a negative position goes out as 0", true, { -2.0 }, { 2 }, { 0 } },
    };
    GNReWireAudioProcessor* processor = openDrumBox();
    ASSERT_TRUE(processor);
    processor->setChannelEnabled(1, true);
    double time = 10.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.playing)
            startPlaying();
        // Cleared just before the buffers of the case, so that the buffer that passed on the last
        // stop is not counted among them.
        _library.clearDrives(_drumBox);
        for (double beat : c.beats) {
            renderAt(processor, beat, time);
            // Only one drive is expected for each beat, so this second read at the same time must
            // get its samples without driving the program again.
            renderAt(processor, beat, time);  // a second track in the same buffer
            time += 1.0;
        }
        std::vector<int32_t> modes;
        std::vector<int32_t> positions;
        for (const auto& drive : _library.getDrives(_drumBox)) {
            modes.push_back(drive.playMode);
            positions.push_back(drive.playPosition);
            EXPECT_EQ(drive.frames, kFrames);
            // Only the enabled channel is asked for, although the tracks read channel 0 through
            // readChannels().
            EXPECT_EQ(drive.requestedChannels, std::vector<int32_t> { 1 });
        }
        EXPECT_EQ(modes, c.modes);
        EXPECT_EQ(positions, c.positions);
        if (c.playing)
            _manager->stopPlaying();
        // A program learns of the stop only when it is driven. Without this extra buffer the next
        // case would look like playing on and begin with mode 1, not 2.
        renderAt(processor, 0.0, time);  // the stop reaches the program
        time += 1.0;
    }
}

TEST_F(GNReWireAudioProcessorTest, TempoSignatureAndLoopReachTheProgram)
{
    GNReWireAudioProcessor* processor = openDrumBox();
    ASSERT_TRUE(processor);
    processor->setChannelEnabled(0, true);
    // Driven once before anything is changed, to have the defaults to compare with. The second
    // buffer below has a new time, or it would not drive the program at all.
    renderAt(processor, 0.0, 1.0);
    GNOwned<GNAudioTimeEnvironment> environment = GNAudioTimeEnvironment::allocAndInit();
    environment->setTempo(97.5);
    environment->setSignature(7, 8);
    _manager->setTimeEnvironment(environment);
    GNOwned<GNAudioTimeStamp> start = GNAudioTimeStamp::allocAndInit();
    start->setBeat(2.0);
    GNOwned<GNAudioTimeStamp> stop = GNAudioTimeStamp::allocAndInit();
    stop->setBeat(6.0);
    _manager->_setCycleRange(start, stop);
    _manager->_setCycleMode(1);
    renderAt(processor, 0.0, 2.0);
    const auto drives = _library.getDrives(_drumBox);
    // Has to be fatal, because the second element is read below.
    ASSERT_EQ(drives.size(), 2u);
    // Before anything is set the program hears 120 beats per minute in 4/4 without a loop.
    EXPECT_EQ(drives[0].tempo, 120000);
    EXPECT_EQ(drives[0].signatureNumerator, 4);
    EXPECT_EQ(drives[0].signatureDenominator, 4);
    EXPECT_EQ(drives[0].loopOn, 0);
    // The tempo goes out in thousandths of a beat per minute: 97.5 becomes 97500. The loop is in
    // ticks, like the play position.
    EXPECT_EQ(drives[1].tempo, 97500);
    EXPECT_EQ(drives[1].signatureNumerator, 7);
    EXPECT_EQ(drives[1].signatureDenominator, 8);
    EXPECT_EQ(drives[1].loopStart, 2 * kPlatformReWireTicksPerBeat);
    EXPECT_EQ(drives[1].loopEnd, 6 * kPlatformReWireTicksPerBeat);
    EXPECT_EQ(drives[1].loopOn, 1);
}

TEST_F(GNReWireAudioProcessorTest, TheTimerDrivesAProgramNoTrackListensToWithZeroFrames)
{
    GNReWireAudioProcessor* processor = openDrumBox();
    ASSERT_TRUE(processor);
    // The program has no enabled channel, so no buffer drives it. The timer does so with 0 frames,
    // which keeps it in touch with the transport without asking for sound.
    GNReWireAudioProcessor::idleReWireSubsystem();
    auto drives = _library.getDrives(_drumBox);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].frames, 0);
    EXPECT_EQ(drives[0].playMode, 0);
    EXPECT_TRUE(drives[0].requestedChannels.empty());
    EXPECT_EQ(_library.getIdleCount(), 1);
    // Once a track listens, the buffers drive it and the timer leaves it alone.
    processor->setChannelEnabled(0, true);
    GNReWireAudioProcessor::idleReWireSubsystem();
    // Still one drive although the timer ran twice: an enabled channel hands the program over to
    // the buffers. The library itself is idled each time, as the count of 2 shows.
    EXPECT_EQ(_library.getDrives(_drumBox).size(), 1u);
    EXPECT_EQ(_library.getIdleCount(), 2);
}

TEST_F(GNReWireAudioProcessorTest, MidiReachesTheProgramInOrder)
{
    struct Case {
        const char* name;
        std::vector<double> packetDelays;  // after the buffer's stamp, in arrival order
        std::vector<size_t> eventsPerDrive;
        int32_t ignoredLines;
    };
    // Each case renders two buffers, so there are two figures: the events in the first and those
    // left for the second. With 1003 packets the first takes 1000 and the second the remaining 3.
    const Case cases[] = {
        { "packets in order all go", { 0.0, 0.001, 0.001 }, { 3, 0 }, 0 },
        { "a packet stamped before the one ahead of it is dropped and logged", { 0.001, 0.0005 }, { 1, 0 }, 1 },
        { "past 1000 events the rest waits for the next buffer", std::vector<double>(1003, 0.0), { 1000, 3 }, 0 },
    };
    GNReWireAudioProcessor* processor = openDrumBox();
    ASSERT_TRUE(processor);
    processor->setChannelEnabled(0, true);
    _library.setEventBusName(_drumBox, 1, "Main");
    _library.setEventChannelName(_drumBox, 1, 2, "Lead");
    _library.setEventChannelName(_drumBox, 3, 0, "Pad");
    GNDictionary* names = processor->getMidiChannelNames();
    // The key holds the channel in the low four bits and the bus above them: bus 1, channel 2 is
    // 18, and bus 3, channel 0 is 48. Bus 3 was given no name, so its text begins with the
    // channel's own name.
    EXPECT_STREQ(static_cast<GNString*>(names->getObjectForKey(GNNumber::createWithInt(2 | 1 << 4)))->getCString(),
        "Main Lead Channel 2 - Drum Box");
    EXPECT_STREQ(static_cast<GNString*>(names->getObjectForKey(GNNumber::createWithInt(0 | 3 << 4)))->getCString(),
        "Pad Channel 0 - Drum Box");
    GNList* all = GNReWireAudioProcessor::getAllMidiChannelNames();
    ASSERT_EQ(all->getCount(), 2);
    EXPECT_STREQ(static_cast<GNString*>(all->getObjectAtIndex(0))->getCString(), "Main Lead Channel 2 - Drum Box");
    EXPECT_EQ(GNReWireAudioProcessor::getMidiQueueForName(text("Bass Channel 0 - Drum Box")), nullptr);
    GNMidiQueue* queue = GNReWireAudioProcessor::getMidiQueueForName(text("Main Lead Channel 2 - Drum Box"));
    ASSERT_TRUE(queue);
    // The same name gives the same queue, so packets from several callers end up in one line.
    EXPECT_EQ(GNReWireAudioProcessor::getMidiQueueForName(text("Main Lead Channel 2 - Drum Box")), queue);
    double time = 100.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _library.clearDrives(_drumBox);
        LogCapture log;
        for (double delay : c.packetDelays)
            queue->receivePacket(GNMidiEventPacket::packetWithEvent(GNMidiEvent::createNoteOn(5, 60, 100), time + delay));
        // All packets are queued before the first buffer is rendered. The second buffer, a second
        // later, receives only what the first left over.
        renderAt(processor, 0.0, time);
        renderAt(processor, 0.0, time + 1.0);
        time += 2.0;
        const auto drives = _library.getDrives(_drumBox);
        ASSERT_EQ(drives.size(), c.eventsPerDrive.size());
        for (size_t d = 0; d < drives.size(); ++d) {
            EXPECT_EQ(drives[d].events.size(), c.eventsPerDrive[d]);
            for (const PlatformReWireEvent& event : drives[d].events) {
                EXPECT_EQ(event.type, PlatformReWireEventMidi);
                EXPECT_EQ(event.bus, 1);
                // The note was made for channel 5, but the event carries bus 1 and channel 2 of
                // the queue it went through, and the status byte is a plain 0x90.
                EXPECT_EQ(event.channel, 2);
                EXPECT_EQ(event.status, 0x90);
                EXPECT_EQ(event.data1, 60);
                EXPECT_EQ(event.data2, 100);
            }
        }
        // The positions come from the delays at 44100 frames a second: 0.0005 s is frame 22 and
        // 0.001 s is frame 44. As 22 lies before the 44 already sent, the packet is dropped.
        EXPECT_EQ(log.count("ignoring midi event @ sampleframe 22 lastSampleFrame 44"), c.ignoredLines);
    }
}

TEST_F(GNReWireAudioProcessorTest, TheProgramsEventsBecomeTransportRequests)
{
    constexpr int32_t T = kPlatformReWireTicksPerBeat;
    struct Case {
        const char* name;
        bool playing;
        PlatformReWireEvent event;
        std::function<void(GNAudioTimeManager*)> check;
    };
    // The meaning of the fields depends on the type: a loop starts at position, ends at value and
    // is switched by flag, while a signature uses the two data bytes.
    auto event = [](int32_t type, int32_t position = 0, int32_t value = 0, uint8_t d1 = 0, uint8_t d2 = 0,
                     uint8_t flag = 0) {
        PlatformReWireEvent e {};
        e.type = type;
        e.position = position;
        e.value = value;
        e.data1 = d1;
        e.data2 = d2;
        e.flag = flag;
        return e;
    };
    // Shared by the checks below, which capture it by reference, so it has to be declared before
    // the cases.
    double beat = -1.0;
    const Case cases[] = {
        { "tempo in thousandths", false, event(PlatformReWireEventTempo, 0, 90500),
            [](GNAudioTimeManager* m) { EXPECT_DOUBLE_EQ(m->getTempo(), 90.5); } },
        { "signature", false, event(PlatformReWireEventSignature, 0, 0, 3, 8),
            [](GNAudioTimeManager* m) {
                EXPECT_EQ(m->getSignatureNumerator(), 3);
                EXPECT_EQ(m->getSignatureDenominator(), 8);
            } },
        { "loop", false, event(PlatformReWireEventLoop, T, 2 * T, 0, 0, 1),
            [&](GNAudioTimeManager* m) {
                EXPECT_EQ(m->getCycleMode(), 1);
                // A failed ASSERT inside a check leaves that check only, and the loop goes on to
                // the next case.
                ASSERT_TRUE(m->getBeatOfStamp(m->getCycleStart(), &beat));
                EXPECT_DOUBLE_EQ(beat, 1.0);
                ASSERT_TRUE(m->getBeatOfStamp(m->getCycleStop(), &beat));
                EXPECT_DOUBLE_EQ(beat, 2.0);
            } },
        { "reposition while stopped moves the play range", false, event(PlatformReWireEventReposition, 3 * T),
            [&](GNAudioTimeManager* m) {
                EXPECT_FALSE(m->isPlaying());
                ASSERT_TRUE(m->getBeatOfStamp(m->getPlayRangeStart(), &beat));
                EXPECT_DOUBLE_EQ(beat, 3.0);
            } },
        { "reposition while playing plays on from there", true, event(PlatformReWireEventReposition, 5 * T),
            [&](GNAudioTimeManager* m) {
                EXPECT_TRUE(m->isPlaying());
                ASSERT_TRUE(m->getBeatOfStamp(m->getPlayRangeStart(), &beat));
                EXPECT_DOUBLE_EQ(beat, 5.0);
            } },
        { "play", false, event(PlatformReWireEventPlay), [](GNAudioTimeManager* m) { EXPECT_TRUE(m->isPlaying()); } },
        { "stop", true, event(PlatformReWireEventStop), [](GNAudioTimeManager* m) { EXPECT_FALSE(m->isPlaying()); } },
    };
    GNReWireAudioProcessor* processor = openDrumBox();
    ASSERT_TRUE(processor);
    processor->setChannelEnabled(0, true);
    double time = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.playing)
            startPlaying();
        // Queued before the buffer, because the program hands over its events while it is being
        // driven.
        _library.queueOutputEvent(_drumBox, c.event);
        renderAt(processor, 0.0, time);
        time += 1.0;
        // The audio thread makes no request itself; the timer does.
        EXPECT_EQ(_manager->getRequestCount(), 0);
        GNReWireAudioProcessor::idleReWireSubsystem();
        EXPECT_GT(_manager->getRequestCount(), 0);
        _manager->processRequests();
        c.check(_manager);
        // The next case has to begin with a stopped transport, and the play event or a reposition
        // while playing leaves it running.
        if (_manager->isPlaying())
            _manager->stopPlaying();
    }
}

TEST_F(GNReWireAudioProcessorTest, BusChangesRenameTheMidiChannelsOnTheTimer)
{
    GNReWireAudioProcessor* processor = openDrumBox();
    ASSERT_TRUE(processor);
    processor->setChannelEnabled(0, true);
    _library.setEventChannelName(_drumBox, 0, 0, "Lead");
    // This first question makes the processor remember the names, which is what the later change
    // is measured against.
    ASSERT_EQ(processor->getMidiChannelNames()->getCount(), 1);
    // Good until the buses change. Afterwards the queue has to be asked for again by name, as the
    // last check does.
    GNMidiQueue* queue = GNReWireAudioProcessor::getMidiQueueForName(text("Lead Channel 0 - Drum Box"));
    ASSERT_TRUE(queue);
    _library.setEventChannelName(_drumBox, 0, 1, "Bass");
    // Unchanged until the program says so.
    EXPECT_EQ(processor->getMidiChannelNames()->getCount(), 1);
    GNOwned<CountingObserver> observer = GNAllocAndInit<CountingObserver>();
    // Observes this processor alone, so that a notification from another sender would not be
    // counted.
    GNNotificationCenter::getDefaultCenter()->addObserver(observer, GNReWireGetHasBusChangesNotification(), processor);
    PlatformReWireEvent changed {};
    changed.type = PlatformReWireEventBusesChanged;
    _library.queueOutputEvent(_drumBox, changed);
    // The buffer only takes note of the change. The timer renames the channels and posts the
    // notification, and fireQueued() delivers it, so the three calls have to come in this order.
    renderAt(processor, 0.0, 1.0);
    GNReWireAudioProcessor::idleReWireSubsystem();
    fireQueued();
    GNNotificationCenter::getDefaultCenter()->removeObserver(observer, nullptr, nullptr);
    EXPECT_EQ(observer->count, 1);
    EXPECT_EQ(processor->getMidiChannelNames()->getCount(), 2);
    EXPECT_EQ(GNReWireAudioProcessor::getAllMidiChannelNames()->getCount(), 2);
    // The old queue went with the old names.
    EXPECT_NE(GNReWireAudioProcessor::getMidiQueueForName(text("Lead Channel 0 - Drum Box")), nullptr);
}

TEST_F(GNReWireAudioProcessorTest, WhatTheProgramHandsBackIsChecked)
{
    struct Case {
        const char* name;
        int32_t capacity;
        // The number of events really put into the room, while the next field is the number the
        // program says it wrote. The two differ in the last two cases.
        int32_t written;
        int32_t claimed;
        int32_t expectedRequests;
        int32_t expectedLines;
    };
    // Each event is a tempo and makes one request, so the requests count the events read: with
    // room for 4 and a claim of 1000, exactly 4 are read and one line is logged. A claim of -5
    // reads none, although two were written.
    const Case cases[] = {
        { "events within the capacity are worked", 4, 3, 3, 3, 0 },
        { "a count beyond the capacity reads only the capacity", 4, 4, 1000, 4, 1 },
        { "a negative count reads nothing", 4, 2, -5, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformFakeReWireLibrary library;
        const int32_t index = library.addDevice("Box", 2, {}, c.capacity);
        PlatformReWireLibrary::setShared(&library);
        GNList* processors = GNReWireAudioProcessor::openReWireSubsystem();
        ASSERT_EQ(processors->getCount(), 1);
        auto* processor = static_cast<GNReWireAudioProcessor*>(processors->getObjectAtIndex(0));
        processor->setChannelEnabled(0, true);
        PlatformReWireEvent tempo {};
        tempo.type = PlatformReWireEventTempo;
        tempo.value = 100000;
        for (int32_t i = 0; i < c.written; ++i)
            library.queueOutputEvent(index, tempo);
        // The fake reports the true number by itself; it is told to lie only where the case asks
        // for it.
        if (c.claimed != c.written)
            library.setReportedOutputEventCount(index, c.claimed);
        LogCapture log;
        renderAt(processor, 0.0, 5.0 + c.written);
        GNReWireAudioProcessor::idleReWireSubsystem();
        EXPECT_EQ(_manager->getRequestCount(), c.expectedRequests);
        EXPECT_EQ(log.count("events in room for"), c.expectedLines);
        _manager->processRequests();
        // Closed while the local library still exists, since it ends with this round of the loop.
        EXPECT_TRUE(GNReWireAudioProcessor::closeReWireSubsystem());
    }
}

TEST_F(GNReWireAudioProcessorTest, ClosingStopsAtTheFirstRefusal)
{
    struct Case {
        const char* name;
        bool deviceCloseOK;
        bool libraryCloseOK;
        bool closed;
    };
    // The program is asked before the library. If either refuses, the whole subsystem counts as
    // open.
    const Case cases[] = {
        { "everything closes", true, true, true },
        { "a program that may not close keeps the library open", false, true, false },
        { "a library that may not close stays open", true, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformFakeReWireLibrary library;
        const int32_t index = library.addDevice("Box", 2);
        library.setCloseDeviceOK(index, c.deviceCloseOK);
        library.setCloseOK(c.libraryCloseOK);
        PlatformReWireLibrary::setShared(&library);
        GNList* processors = GNReWireAudioProcessor::openReWireSubsystem();
        ASSERT_EQ(processors->getCount(), 1);
        static_cast<GNReWireAudioProcessor*>(processors->getObjectAtIndex(0))->launchPanelApp();
        EXPECT_EQ(GNReWireAudioProcessor::closeReWireSubsystem(), c.closed);
        EXPECT_EQ(GNReWireAudioProcessor::isReWireSubsystemOpen(), !c.closed);
        EXPECT_EQ(library.isOpen(), !c.closed);
        // Once the refusals are lifted, a second call finishes the closing, so a refused close can
        // be tried again. It also has to succeed here, before the local library goes.
        library.setCloseDeviceOK(index, true);
        library.setCloseOK(true);
        EXPECT_TRUE(GNReWireAudioProcessor::closeReWireSubsystem());
        EXPECT_FALSE(library.isOpen());
        EXPECT_TRUE(library.getOpenedDeviceNames().empty());
    }
}

TEST_F(GNReWireAudioProcessorTest, ATrackOfTypeThreePlaysTheProgramsChannelsSampleForSample)
{
    _library.addDevice("Drum Box", 8, { 1 });
    MixerRig rig(2, kFrames);
    ASSERT_EQ(GNReWireAudioProcessor::openReWireSubsystem()->getCount(), 1);
    GNAudioMixerTrack* track = GNAudioMixerTrack::create();
    rig.mixer->addTrack(track);
    // Channel 2 is the first of the stereo pair 1, so the track becomes stereo and takes channels
    // 2 and 3 without being told its format.
    track->setReWireSource(text("Drum Box"), 2);
    EXPECT_EQ(track->getChannelFormat(), GNAudioStereo);
    // Counts on across the buffers, so that a buffer played twice or skipped would give a sample
    // that does not match its frame.
    int64_t frame = 0;
    for (int buffer = 0; buffer < 3; ++buffer) {
        const auto outputs = rig.render();
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kFrames; ++i)
                ASSERT_EQ(outputs[c][i], PlatformFakeReWireLibrary::sampleOf(2 + c, frame + i))
                    << "buffer " << buffer << " channel " << c << " frame " << i;
        frame += kFrames;
    }
    // A program closed under the track leaves it silent, not repeating its last buffer.
    EXPECT_TRUE(GNReWireAudioProcessor::closeReWireSubsystem());
    // Rendered with the track still set to the closed program, which must neither fail nor bring
    // back old samples.
    const auto outputs = rig.render();
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < kFrames; ++i)
            ASSERT_EQ(outputs[c][i], 0.0f) << "channel " << c << " frame " << i;
}

TEST_F(GNReWireAudioProcessorTest, TheEngineHostOpensTheProgramsAndItsTimerIdlesThem)
{
    _library.addDevice("Drum Box", 2);
    {
        // Lives in a block of its own, so that its end can be checked: the subsystem and the
        // library have to be closed once the host is gone.
        GNOwned<GNAudioEngineHost> host = GNAudioEngineHost::allocAndInit();
        host->start();
        EXPECT_TRUE(GNReWireAudioProcessor::isReWireSubsystemOpen());
        EXPECT_NE(GNReWireAudioProcessor::getProcessorWithDeviceName(text("Drum Box")), nullptr);
        // Runs the host's loop in short turns until the timer has fired once, and gives up after
        // 100 turns so that a timer that never fires fails the test and does not hang it.
        for (int round = 0; round < 100 && _library.getIdleCount() == 0; ++round)
            host->runOnce(0.05);
        EXPECT_GT(_library.getIdleCount(), 0);
    }
    EXPECT_FALSE(GNReWireAudioProcessor::isReWireSubsystemOpen());
    EXPECT_FALSE(_library.isOpen());
    EXPECT_EQ(GNReWireAudioProcessor::getProcessorWithDeviceName(text("Drum Box")), nullptr);
}

TEST_F(GNReWireAudioProcessorTest, ABufferAllocatesNothing)
{
    GNReWireAudioProcessor* processor = openDrumBox();
    ASSERT_TRUE(processor);
    processor->setChannelEnabled(0, true);
    _library.setEventChannelName(_drumBox, 0, 0, "Lead");
    GNMidiQueue* queue = GNReWireAudioProcessor::getMidiQueueForName(text("Lead Channel 0 - Drum Box"));
    ASSERT_TRUE(queue);
    // Keeps the fake from recording the drives, since adding to its list could allocate inside the
    // guarded call.
    _library.setRecordsDrives(false);
    startPlaying();
    float left[kFrames];
    for (int32_t buffer = 0; buffer < 4; ++buffer) {
        // The packet and the program's event are made before the guard begins, so only the work of
        // the buffer itself is measured, with MIDI going out and a tempo coming back.
        queue->receivePacket(GNMidiEventPacket::packetWithEvent(GNMidiEvent::createNoteOn(0, 60, 90), 50.0 + buffer));
        PlatformReWireEvent tempo {};
        tempo.type = PlatformReWireEventTempo;
        tempo.value = 100000;
        _library.queueOutputEvent(_drumBox, tempo);
        _stamp->invalidate();
        _stamp->setSystemTime(50.0 + buffer);
        _stamp->setBeat(buffer);
        _manager->setCurrentTimeStamp(_stamp);
        float* buffers[1] = { left };
        {
            // Covers readChannels() alone. Setting the stamp before it and the comparison after it
            // stay outside, which is why renderAt() is not used here.
            GNNoAllocationScope tripwire;
            processor->readChannels(buffers, 0, 1, kFrames);
        }
        // The last sample of each buffer is compared: 63, 127, 191 and 255 in the program's count.
        // This shows that the call really rendered and did not pass by doing nothing.
        EXPECT_EQ(left[kFrames - 1], PlatformFakeReWireLibrary::sampleOf(0, kFrames * (buffer + 1) - 1));
    }
    _manager->stopPlaying();
}

TEST_F(GNReWireAudioProcessorTest, TheAudioThreadAndTheTimerShareTheProgram)
{
    GNReWireAudioProcessor* processor = openDrumBox();
    ASSERT_TRUE(processor);
    processor->setChannelEnabled(0, true);
    std::atomic<bool> done { false };
    std::thread audio([&] {
        // This thread has a stamp of its own. It ends with the thread's function, so the manager
        // is given null before the thread reports that it is done.
        GNOwned<GNAudioTimeStamp> stamp = GNAudioTimeStamp::allocAndInit();
        float left[kFrames];
        float* buffers[1] = { left };
        // The audio thread only tries the locks the timer takes: a buffer
        // that finds them taken is silent. It plays on, up to a bound, until
        // the program was driven at least once.
        for (int32_t buffer = 0; buffer < 200 || (_library.getDrives(_drumBox).empty() && buffer < 200000);
             ++buffer) {
            stamp->setSystemTime(200.0 + buffer);
            stamp->setBeat(buffer * 0.25);
            _manager->setCurrentTimeStamp(stamp);
            processor->readChannels(buffers, 0, 1, kFrames);
        }
        _manager->setCurrentTimeStamp(nullptr);
        done = true;
    });
    int32_t passes = 0;
    while (!done.load()) {
        // Channel 1 is switched on and off while the buffers run. Channel 0 stays enabled, so the
        // program always has a listener and it is the buffers that drive it, not the timer.
        processor->setChannelEnabled(1, passes % 2 == 0);
        GNReWireAudioProcessor::idleReWireSubsystem();
        ++passes;
    }
    // After the join nothing else touches the fake, so its figures can be read and compared.
    audio.join();
    EXPECT_GT(_library.getDrives(_drumBox).size(), 0u);
    // Every pass idles the library exactly once, even when a buffer is being rendered at the same
    // time.
    EXPECT_EQ(_library.getIdleCount(), passes);
}

} // namespace
