// MIDI ports: input stamped and gathered, output on time and in order, the
// devices opened by the routing graph, names, the default ports, and the
// bytes read back by mido. The cases run against the ALSA sequencer with a
// second client of the test's own as the far end, which sends back what it
// receives; where the system has no sequencer (as on CI) they run against
// the platform's in-process loop-back ports, and say so.
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMTCSender.h"
#include "GNAudio/GNMidiClockSender.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiPort.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "Platform/PlatformMidi.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "Platform/PlatformMidiLoopback.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kPortNames[2] = { "GN loop-back", "GN second" };

// The far end of the ports the test uses.
class MidiPeer {
public:
    virtual ~MidiPeer() = default;
    // Bytes arriving at the socket of port `index`, as its device gets them.
    virtual void arrive(int index, const Bytes& bytes) = 0;
    // The port goes (its name cannot be asked, it cannot be opened) or comes back.
    virtual void setPresent(int index, bool present) = 0;
    // Everything handed over so far has reached the input callbacks.
    virtual void settle() = 0;
    // How far an input stamp may lie from the milliseconds set, in seconds.
    virtual double stampTolerance() = 0;
};

class LoopbackPeer : public MidiPeer {
public:
    LoopbackPeer()
        : midi({ kPortNames[0], kPortNames[1] })
        , renderPath("/tmp/gn-midi-port-render-" + std::to_string(getpid()) + ".txt")
    {
        midi.renderSentMessagesTo(renderPath);
    }
    ~LoopbackPeer() override { std::remove(renderPath.c_str()); }
    void arrive(int index, const Bytes& bytes) override
    {
        midi.receive(index, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    void setPresent(int index, bool present) override
    {
        midi.setNameQueryFails(index, !present);
        midi.setOpenFails(index, !present);
    }
    void settle() override { midi.waitUntilDelivered(); }
    double stampTolerance() override { return 1e-9; }

    PlatformMidiLoopback midi;
    // What the ports send, as GN_MIDI_RENDER records it.
    std::string renderPath;
};

// A second sequencer client with two ports. What reaches its first port is
// sent on from it again, so that what the ports under test send comes back
// to them.
class SequencerPeer : public MidiPeer {
public:
    static std::unique_ptr<SequencerPeer> open()
    {
        snd_seq_t* sequencer = nullptr;
        if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
            return nullptr;
        auto peer = std::unique_ptr<SequencerPeer>(new SequencerPeer(sequencer));
        for (int index = 0; index < 2; ++index)
            if (!peer->createPort(index))
                return nullptr;
        peer->_echo = std::thread([raw = peer.get()] { raw->echo(); });
        return peer;
    }

    ~SequencerPeer() override
    {
        const char quit = 'q';
        ssize_t ignored = write(_wake[1], &quit, 1);
        (void)ignored;
        if (_echo.joinable())
            _echo.join();
        snd_seq_close(_sequencer);
        close(_wake[0]);
        close(_wake[1]);
    }

    void arrive(int index, const Bytes& bytes) override
    {
        snd_midi_event_t* encoder = nullptr;
        snd_midi_event_new(256, &encoder);
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        size_t i = 0;
        while (i < bytes.size()) {
            // Bytes of system exclusive, whole or a fragment, go as one event.
            if (bytes[i] == 0xF0 || (i == 0 && bytes[i] < 0x80)) {
                size_t end = i + 1;
                while (end < bytes.size() && (bytes[end] < 0x80 || bytes[end] == 0xF7))
                    if (bytes[end++] == 0xF7)
                        break;
                snd_seq_ev_set_sysex(&event, static_cast<unsigned int>(end - i), const_cast<uint8_t*>(&bytes[i]));
                send(&event, index);
                snd_seq_ev_clear(&event);
                i = end;
                continue;
            }
            if (snd_midi_event_encode_byte(encoder, bytes[i++], &event) == 1) {
                send(&event, index);
                snd_seq_ev_clear(&event);
            }
        }
        snd_midi_event_free(encoder);
    }

    void setPresent(int index, bool present) override
    {
        if (present)
            createPort(index);
        else
            snd_seq_delete_simple_port(_sequencer, index);
    }

    void settle() override { }
    double stampTolerance() override { return 0.03; }

private:
    explicit SequencerPeer(snd_seq_t* sequencer)
        : _sequencer(sequencer)
    {
        snd_seq_set_client_name(_sequencer, "GN loop-back peer");
        if (pipe(_wake) != 0)
            _wake[0] = _wake[1] = -1;
    }

    // Always under the same number, so that the ports under test find it again.
    bool createPort(int index)
    {
        snd_seq_port_info_t* info;
        snd_seq_port_info_alloca(&info);
        snd_seq_port_info_set_name(info, kPortNames[index]);
        snd_seq_port_info_set_capability(info, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
        snd_seq_port_info_set_type(info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        snd_seq_port_info_set_port(info, index);
        snd_seq_port_info_set_port_specified(info, 1);
        return snd_seq_create_port(_sequencer, info) >= 0;
    }

    void send(snd_seq_event_t* event, int port)
    {
        snd_seq_ev_set_source(event, port);
        snd_seq_ev_set_subs(event);
        snd_seq_ev_set_direct(event);
        snd_seq_event_output_direct(_sequencer, event);
    }

    void echo()
    {
        const int count = snd_seq_poll_descriptors_count(_sequencer, POLLIN);
        std::vector<pollfd> descriptors(static_cast<size_t>(count));
        snd_seq_poll_descriptors(_sequencer, descriptors.data(), static_cast<unsigned int>(count), POLLIN);
        descriptors.push_back(pollfd { _wake[0], POLLIN, 0 });
        for (;;) {
            if (poll(descriptors.data(), descriptors.size(), -1) < 0 || descriptors.back().revents)
                return;
            while (snd_seq_event_input_pending(_sequencer, 1) > 0) {
                snd_seq_event_t* event = nullptr;
                if (snd_seq_event_input(_sequencer, &event) < 0 || !event)
                    break;
                if (event->dest.port != 0 || event->type >= SND_SEQ_EVENT_CLIENT_START)
                    continue;
                snd_seq_event_t copy = *event;
                send(&copy, 0);
            }
        }
    }

    snd_seq_t* _sequencer;
    int _wake[2] = { -1, -1 };
    std::thread _echo;
};

MidiPeer* gPeer = nullptr;

class GNMidiPortTest : public EngineTest {
protected:
    static inline bool sequencerUnusable = false;

    static void SetUpTestSuite()
    {
        if (PlatformMidi::hasAlsaSequencer()) {
            static std::unique_ptr<SequencerPeer> sequencer = SequencerPeer::open();
            gPeer = sequencer.get();
            // A sequencer that is there but unusable fails every case: the
            // loop-back would pass them in its place.
            sequencerUnusable = !gPeer;
            RecordProperty("midiPorts", gPeer ? "ALSA sequencer" : "ALSA sequencer present but unusable");
        } else {
            std::printf("ALSA sequencer absent: in-process loop-back port\n");
            RecordProperty("midiPorts", "ALSA sequencer absent: in-process loop-back port");
            static LoopbackPeer loopback;
            PlatformMidi::setShared(&loopback.midi);
            gPeer = &loopback;
        }
    }

    void SetUp() override
    {
        EngineTest::SetUp();
        recorder = GNAllocAndInit<RecordingComponent>();
        sender = GNMidiComponent::allocAndInit();
        ASSERT_FALSE(sequencerUnusable) << "/dev/snd/seq exists, but the test's second client could not be opened";
    }

    void TearDown() override
    {
        recorder->removeAllConnections();
        sender->removeAllConnections();
        recorder.reset();
        sender.reset();
        EngineTest::TearDown();
    }

    static GNMidiPort* source(int index)
    {
        return GNMidiPort::getSourcePortWithName(GNString::createWithCString(kPortNames[index]));
    }

    static GNMidiPort* destination(int index)
    {
        return GNMidiPort::getDestinationPortWithName(GNString::createWithCString(kPortNames[index]));
    }

    // Waits, at most two seconds, until the recorder holds `count` messages.
    bool received(size_t count)
    {
        gPeer->settle();
        return waitUntil([&] { return recorder->count() >= count; });
    }

    // One whole pass of the port's sender at the clock's time now. The
    // sender also passes on its own every millisecond to look at the ring,
    // so the first pass counted after a wake may have begun before the
    // clock was set and read the old time; the pass after it began later.
    static bool senderPass(GNMidiPort* port)
    {
        for (int pass = 0; pass < 2; ++pass) {
            const int64_t before = port->getSenderPassCount();
            port->wakeSender();
            if (!waitUntil([&] { return port->getSenderPassCount() > before; }))
                return false;
        }
        return true;
    }

    // The first output port, fed by the sender, its bytes coming back
    // through the first input port to the recorder; null without both.
    GNMidiPort* looped()
    {
        GNMidiPort* out = destination(0);
        GNMidiPort* in = source(0);
        if (!out || !in)
            return nullptr;
        GNMidiConnect(sender, out);
        GNMidiConnect(in, recorder);
        return out;
    }

    void sendAt(const Bytes& bytes, double time)
    {
        GNMidiEventPacket* packet = GNMidiEventPacket::create();
        packet->setData(bytes.data(), static_cast<int32_t>(bytes.size()));
        packet->setTime(time);
        sender->sendPacket(packet);
    }

    GNRef<RecordingComponent> recorder;
    GNRef<GNMidiComponent> sender;
};

Bytes systemExclusive(size_t length)
{
    Bytes bytes(length);
    bytes.front() = 0xF0;
    for (size_t i = 1; i + 1 < length; ++i)
        bytes[i] = static_cast<uint8_t>(i % 128);
    bytes.back() = 0xF7;
    return bytes;
}

Bytes slice(const Bytes& bytes, size_t from, size_t to)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

struct Fragment {
    uint64_t milliseconds;  // the input's count when the bytes arrive
    Bytes bytes;
};

struct Arrival {
    Bytes bytes;
    double seconds;  // after the opening
};

struct InputCase {
    const char* what;
    std::vector<Fragment> fragments;
    std::vector<Arrival> arrivals;
};

} // namespace

TEST_F(GNMidiPortTest, InputArrivesStampedFromTheOpeningAndWhole)
{
    const Bytes exclusive = systemExclusive(600);
    const InputCase cases[] = {
        { "a note on 1500 ms after the opening", { { 1500, { 0x90, 0x3C, 0x64 } } },
            { { { 0x90, 0x3C, 0x64 }, 1.5 } } },
        { "active sensing is dropped, the clock passed", { { 0, { 0xFE } }, { 5, { 0xF8 } } }, { { { 0xF8 }, 0.005 } } },
        { "600 bytes of system exclusive in three fragments are one message with the first fragment's time",
            { { 10, slice(exclusive, 0, 256) }, { 20, slice(exclusive, 256, 512) }, { 30, slice(exclusive, 512, 600) } },
            { { exclusive, 0.010 } } },
        { "running status gives each message its status", { { 40, { 0xB3, 0x07, 0x10, 0x0A, 0x40 } } },
            { { { 0xB3, 0x07, 0x10 }, 0.040 }, { { 0xB3, 0x0A, 0x40 }, 0.040 } } },
    };
    GNMidiPort* port = source(0);
    ASSERT_NE(port, nullptr);
    const double opened = _clock.getTime();
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        GNMidiConnect(port, recorder);
        ASSERT_TRUE(port->isOpen());
        for (const Fragment& fragment : c.fragments) {
            ASSERT_TRUE(PlatformMidi::getShared()->setSourceMillisecondsForTesting(
                static_cast<int32_t>(port->getDeviceIndex()), fragment.milliseconds));
            gPeer->arrive(0, fragment.bytes);
            gPeer->settle();
        }
        ASSERT_TRUE(received(c.arrivals.size()));
        std::vector<ReceivedMessage> messages = recorder->takeMessages();
        ASSERT_EQ(messages.size(), c.arrivals.size());
        for (size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].bytes, c.arrivals[i].bytes);
            EXPECT_NEAR(messages[i].time, opened + c.arrivals[i].seconds, gPeer->stampTolerance());
        }
        recorder->removeAllConnections();
        EXPECT_FALSE(port->isOpen());
    }
}

namespace {

struct OutputCase {
    const char* what;
    double startTime;        // the clock when the records are queued
    std::vector<Bytes> records;
    double recordOffset;     // after the start, for every record
    double expectedLeaving;  // the clock's offset when they leave
};

} // namespace

TEST_F(GNMidiPortTest, OutputLeavesOnTimeOldestFirst)
{
    // 2^32 milliseconds: the records of the last case fall due across it.
    constexpr double kWrap = 4294967.296;
    const OutputCase cases[] = {
        { "a record 100 ms ahead leaves 2 ms early, never before", 1000.0, { { 0x90, 0x40, 0x50 } }, 0.100, 0.098 },
        { "a record of the past leaves at once", 1000.0, { { 0x90, 0x41, 0x50 } }, -1.0, 0.0 },
        { "a note off and a note on due together leave as they were queued", 1000.0,
            { { 0x80, 0x42, 0x00 }, { 0x90, 0x42, 0x60 } }, 0.010, 0.008 },
        { "a record due across the 32-bit millisecond wrap waits for its time", kWrap - 0.300,
            { { 0x90, 0x43, 0x50 } }, 0.500, 0.498 },
    };
    GNMidiPort* out = looped();
    ASSERT_NE(out, nullptr);
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        _clock.time = c.startTime;
        ASSERT_TRUE(senderPass(out));
        for (const Bytes& record : c.records)
            sendAt(record, c.startTime + c.recordOffset);
        // The clock moves a millisecond at a time, with a pass after each.
        double left = -1.0;
        for (int step = 0; step <= 600 && left < 0; ++step) {
            _clock.time = c.startTime + step * 0.001;
            ASSERT_TRUE(senderPass(out));
            if (out->getPendingCount() == 0)
                left = step * 0.001;
        }
        EXPECT_NEAR(left, c.expectedLeaving, 1e-9);
        ASSERT_TRUE(received(c.records.size()));
        std::vector<ReceivedMessage> messages = recorder->takeMessages();
        ASSERT_EQ(messages.size(), c.records.size());
        for (size_t i = 0; i < messages.size(); ++i)
            EXPECT_EQ(messages[i].bytes, c.records[i]);
    }
}

// Packets handed over from an audio thread leave as the others do: on
// time, in order, the packet's time travelling in the copy (the packet
// may be stamped again at once), and nothing allocates while they are
// handed over.
TEST_F(GNMidiPortTest, OutputHandedOverFromAnAudioThreadLeavesOnTime)
{
    GNMidiPort* out = looped();
    ASSERT_NE(out, nullptr);
    _clock.time = 2000.0;
    ASSERT_TRUE(senderPass(out));
    // Both forms made beforehand, as the melody's sender makes them.
    GNMidiEventPacket* chord = GNMidiEventPacket::create();
    const Bytes chordBytes { 0x93, 0x3C, 0x50, 0x93, 0x40, 0x50 };
    chord->setData(chordBytes.data(), static_cast<int32_t>(chordBytes.size()));
    chord->getData();
    GNMidiEventPacket* off = GNMidiEventPacket::create();
    const Bytes offBytes { 0x83, 0x3C, 0x00 };
    off->setData(offBytes.data(), static_cast<int32_t>(offBytes.size()));
    off->getData();
    {
        GNNoAllocationScope tripwire;
        chord->setTime(2000.020);
        sender->sendPacketInRealTime(chord);
        off->setTime(2000.040);
        sender->sendPacketInRealTime(off);
        // Stamped again after the hand-over: the copies keep their times.
        chord->setTime(2005.0);
        off->setTime(2005.0);
    }
    double left = -1.0;
    for (int step = 0; step <= 100 && left < 0; ++step) {
        _clock.time = 2000.0 + step * 0.001;
        ASSERT_TRUE(senderPass(out));
        if (step == 0)
            EXPECT_EQ(out->getPendingCount(), 3);
        if (out->getPendingCount() == 0)
            left = step * 0.001;
    }
    EXPECT_NEAR(left, 0.038, 1e-9);
    ASSERT_TRUE(received(3));
    std::vector<ReceivedMessage> messages = recorder->takeMessages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].bytes, (Bytes { 0x93, 0x3C, 0x50 }));
    EXPECT_EQ(messages[1].bytes, (Bytes { 0x93, 0x40, 0x50 }));
    EXPECT_EQ(messages[2].bytes, offBytes);
    EXPECT_EQ(out->getRefusedRealTimeCount(), 0);
}

// What an audio thread hands over leaves with nothing else waking the
// port's sender, from the port's opening on: a melody's sender is often the
// port's only user, and its messages must not wait for another's.
TEST_F(GNMidiPortTest, OutputHandedOverFromAnAudioThreadLeavesWithoutAWake)
{
    GNMidiPort* out = looped();
    ASSERT_NE(out, nullptr);
    _clock.time = 2000.0;
    GNMidiEventPacket* on = GNMidiEventPacket::create();
    const Bytes onBytes { 0x92, 0x39, 0x64 };
    on->setData(onBytes.data(), static_cast<int32_t>(onBytes.size()));
    on->setTime(2000.002);
    sender->sendPacketInRealTime(on);
    // The clock goes on a millisecond at a time, as the sender waits by it.
    for (int step = 1; step <= 2000 && recorder->count() == 0; ++step) {
        _clock.advance(0.001);
        usleep(1000);
    }
    ASSERT_TRUE(received(1));
    std::vector<ReceivedMessage> messages = recorder->takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].bytes, onBytes);
}

// Each record's due time goes to the port's backend with its bytes, from
// the sender's thread: the MIDI render (GN_MIDI_RENDER) holds what an audio
// thread handed over, written by the sender and never on the audio thread
// (the tripwire would end the program), and a record of the past with its
// own due time.
TEST_F(GNMidiPortTest, TheSenderHandsEachRecordsDueTimeToTheRender)
{
    auto* loopback = dynamic_cast<LoopbackPeer*>(gPeer);
    if (!loopback)
        GTEST_SKIP() << "the MIDI render is the loop-back ports'; this machine's ports are the ALSA sequencer's";
    GNMidiPort* out = looped();
    ASSERT_NE(out, nullptr);
    _clock.time = 3000.0;
    ASSERT_TRUE(senderPass(out));
    GNMidiEventPacket* on = GNMidiEventPacket::create();
    const Bytes onBytes { 0x94, 0x45, 0x60 };
    on->setData(onBytes.data(), static_cast<int32_t>(onBytes.size()));
    on->getData();
    {
        GNNoAllocationScope tripwire;
        on->setTime(3000.010);
        sender->sendPacketInRealTime(on);
    }
    sendAt({ 0x84, 0x45, 0x00 }, 2999.5);
    for (int step = 0; step <= 10; ++step) {
        _clock.time = 3000.0 + step * 0.001;
        ASSERT_TRUE(senderPass(out));
    }
    ASSERT_EQ(out->getPendingCount(), 0);
    ASSERT_TRUE(received(2));
    recorder->takeMessages();
    std::ifstream render(loopback->renderPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(render, line);)
        if (line.ends_with(" 0 94 45 60") || line.ends_with(" 0 84 45 00"))
            lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string> { "2999.500000 0 84 45 00", "3000.010000 0 94 45 60" }));
}

namespace {

struct TransportSenderCase {
    const char* what;
    bool timeCode;  // MIDI time code, else MIDI clock
    int32_t frameRateType;
    double tempo;
    double sampleRate;
    int32_t frames;
    int buffers;
};

// Records what an audio thread hands it as a component taking each packet
// directly; its own recording is not part of the path under the tripwire.
class DirectRecorder : public RecordingComponent {
public:
    void receivePacketInRealTime(GNMidiEventPacket* packet) noexcept override
    {
        GNNoAllocationScope::Pause recording;
        receivePacket(packet);
    }
};

// Starts the transport at song time 0 with the case's tempo and buffers,
// on the user-interface thread; answers the stamp the buffers move.
GNOwned<GNAudioTimeStamp> startTransport(GNAudioTimeManager* manager, const TransportSenderCase& c)
{
    GNOwned<GNAudioTimeEnvironment> environment = GNAudioTimeEnvironment::allocAndInit();
    environment->setTempo(c.tempo);
    manager->setTimeEnvironment(environment);
    manager->setSongTimeIncrement(c.frames / c.sampleRate);
    GNOwned<GNAudioTimeStamp> stamp = GNAudioTimeStamp::allocAndInit();
    manager->setCurrentTimeStamp(stamp);
    manager->startPlayingWithMode(GNAudioTimeManager::PlayModeAsynchronous);
    return stamp;
}

// Plays the case's buffers from the system time `start`, the time manager
// calling the sender as the audio thread does, nothing allocating; answers
// what the sender handed over, as a component taking each packet directly
// saw it.
std::vector<ReceivedMessage> playBuffers(
    GNAudioTimeManager* manager, const TransportSenderCase& c, GNAudioTimeStamp* stamp, RecordingComponent* direct, double start)
{
    const double increment = c.frames / c.sampleRate;
    for (int buffer = 0; buffer < c.buffers; ++buffer) {
        const double song = buffer * increment;
        stamp->invalidate();
        stamp->setSongTime(song);
        stamp->setBeat(song * c.tempo / 60.0);
        stamp->setSystemTime(start + song);
        GNNoAllocationScope tripwire;
        manager->willProcessBuffer(c.frames);
        manager->didProcessBuffer();
    }
    return direct->takeMessages();
}

GNOwned<GNMidiSender> makeTransportSender(const TransportSenderCase& c)
{
    if (!c.timeCode)
        return GNMidiClockSender::allocAndInit();
    GNOwned<GNMTCSender> sender = GNMTCSender::allocAndInit();
    sender->setFrameRateType(c.frameRateType);
    return sender;
}

// The case's sender on a null device of the case's buffer, connected to the
// output port and to a direct recorder; both connections go with it.
struct SenderOnPort {
    SenderOnPort(GNMidiPort* out, const TransportSenderCase& c)
        : device(activateNullDevice(c.frames))
        , sender(makeTransportSender(c))
        , direct(GNAllocAndInit<DirectRecorder>())
    {
        device->setSampleRate(c.sampleRate);
        toPort = GNMidiConnect(sender, out);
        toDirect = GNMidiConnect(sender, direct);
    }
    ~SenderOnPort()
    {
        toPort->disconnect();
        toDirect->disconnect();
    }
    // The senders place their messages by the device's buffer.
    bool hasBufferOf(const TransportSenderCase& c) { return device->getPreferredBufferSize() == c.frames; }

    GNOwned<GNAudioNullDevice> device;
    GNOwned<GNMidiSender> sender;
    GNOwned<DirectRecorder> direct;
    GNMidiConnection* toPort = nullptr;
    GNMidiConnection* toDirect = nullptr;
};

const TransportSenderCase kTransportSenderCases[] = {
    { "MIDI clock at 100 bpm, 1024 frames at 48 kHz", false, 0, 100.0, 48000.0, 1024, 15 },
    { "MIDI clock at 120 bpm, 512 frames at 44.1 kHz", false, 0, 120.0, 44100.0, 512, 25 },
    { "time code of type 0 (24 frames a second), 256 frames at 96 kHz", true, 0, 120.0, 96000.0, 256, 60 },
    { "time code of type 3 (30 frames a second), 512 frames at 48 kHz", true, 3, 100.0, 48000.0, 512, 30 },
};

} // namespace

// The clock and time-code senders run on the audio thread: what they hand
// an output port goes through the port's ring without allocating, and
// leaves through the device with the same bytes, in the same order, the
// last when it is due (2 ms early at most).
TEST_F(GNMidiPortTest, ClockAndTimeCodeOfTheAudioThreadLeaveThroughThePortsRing)
{
    GNMidiPort* out = destination(0);
    GNMidiPort* in = source(0);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    GNMidiConnect(in, recorder);
    for (const TransportSenderCase& c : kTransportSenderCases) {
        SCOPED_TRACE(c.what);
        SenderOnPort rig(out, c);
        ASSERT_TRUE(rig.hasBufferOf(c));
        DirectRecorder* direct = rig.direct.get();
        _clock.time = 3000.0;
        ASSERT_TRUE(senderPass(out));
        gPeer->settle();
        recorder->clear();
        const double start = 3000.010;
        GNOwned<GNAudioTimeStamp> stamp = startTransport(_manager, c);
        direct->clear();
        const std::vector<ReceivedMessage> handed = playBuffers(_manager, c, stamp, direct, start);
        ASSERT_GE(handed.size(), 10u);
        double lastDue = start;
        for (const ReceivedMessage& message : handed)
            lastDue = std::max(lastDue, message.time);
        double left = -1.0;
        const int lastStep = static_cast<int>(std::ceil((lastDue - 3000.0) * 1000.0)) + 10;
        for (int step = 0; step <= lastStep && left < 0; ++step) {
            _clock.time = 3000.0 + step * 0.001;
            ASSERT_TRUE(senderPass(out));
            if (out->getPendingCount() == 0)
                left = step * 0.001;
        }
        EXPECT_NEAR(left, std::ceil((lastDue - 0.002 - 3000.0) * 1000.0 - 1e-6) / 1000.0, 1e-9);
        EXPECT_EQ(out->getRefusedRealTimeCount(), 0);
        gPeer->settle();
        std::vector<ReceivedMessage> arrived = recorder->takeMessages();
        // The start's messages (song position, continue, a full frame) went
        // the ordinary way and left first; then the buffers' messages, as
        // they were handed over.
        ASSERT_GE(arrived.size(), handed.size());
        arrived.erase(arrived.begin(), arrived.end() - static_cast<std::ptrdiff_t>(handed.size()));
        for (size_t i = 0; i < handed.size(); ++i)
            EXPECT_EQ(arrived[i].bytes, handed[i].bytes) << i;
        _manager->stopPlaying();
        // The stop is due now: it leaves before the next case sets the
        // clock back, or it would wait there among that case's messages.
        ASSERT_TRUE(senderPass(out));
        EXPECT_EQ(out->getPendingCount(), 0);
    }
}

// An audio thread hands clocks to the port's ring while the port's sender
// thread drains it: every clock leaves once, in order, none refused.
TEST_F(GNMidiPortTest, ClockThreadsHandOverThroughThePortsRing)
{
    const TransportSenderCase clock { "MIDI clock at 140 bpm, 256 frames at 44.1 kHz", false, 0, 140.0, 44100.0, 256, 400 };
    GNMidiPort* out = destination(0);
    GNMidiPort* in = source(0);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    GNMidiConnect(in, recorder);
    SenderOnPort rig(out, clock);
    ASSERT_TRUE(rig.hasBufferOf(clock));
    DirectRecorder* direct = rig.direct.get();
    _clock.time = 4000.0;
    ASSERT_TRUE(senderPass(out));
    gPeer->settle();
    recorder->clear();
    GNOwned<GNAudioTimeStamp> stamp = startTransport(_manager, clock);
    direct->clear();
    std::atomic<bool> played { false };
    std::vector<ReceivedMessage> handed;
    std::thread audio([&] {
        handed = playBuffers(_manager, clock, stamp, direct, 4000.0);
        played.store(true, std::memory_order_release);
    });
    // Meanwhile the clock moves on and the sender drains the ring.
    int step = 0;
    while (!played.load(std::memory_order_acquire) && step < 100000) {
        _clock.time = 4000.0 + (++step) * 0.0005;
        ASSERT_TRUE(senderPass(out));
    }
    audio.join();
    ASSERT_GE(handed.size(), 50u);
    _clock.time = 4000.0 + 3600.0;
    ASSERT_TRUE(senderPass(out));
    ASSERT_TRUE(senderPass(out));
    EXPECT_EQ(out->getPendingCount(), 0);
    EXPECT_EQ(out->getRefusedRealTimeCount(), 0);
    ASSERT_TRUE(received(handed.size() + 2));
    std::vector<ReceivedMessage> clocks = recorder->messagesWithStatus(0xF8);
    EXPECT_EQ(clocks.size(), handed.size());
    _manager->stopPlaying();
    // The stop is due now: it leaves here, not among the next case's
    // messages once that case sets the clock back.
    ASSERT_TRUE(senderPass(out));
    EXPECT_EQ(out->getPendingCount(), 0);
}

namespace {

struct RelocationCase {
    const char* what;
    double tempo;
    double sampleRate;
    int32_t frames;
    int wrapBuffer;  // the buffer in which the cycle wraps
    double backTo;  // the cycle start, in quarter notes
    uint8_t low, high;  // the song position's sixteenths as sent
    int buffers;
};

const RelocationCase kRelocationCases[] = {
    { "120 bpm, 512 frames at 44.1 kHz, back to quarter 1", 120.0, 44100.0, 512, 12, 1.0, 4, 0, 20 },
    { "100 bpm, 1024 frames at 48 kHz, back to quarter 2.5", 100.0, 48000.0, 1024, 9, 2.5, 10, 0, 14 },
    { "90 bpm, 256 frames at 96 kHz, back to quarter 40 (sixteenth 160: two data bytes)", 90.0, 96000.0, 256, 30,
        40.0, 160 & 0x7F, 160 >> 7, 80 },
};

} // namespace

// The transport's cycle wraps inside a buffer: on the audio thread, the
// clock's stop, song position and continue go through the port's ring due
// at the wrap buffer's start, between the clocks before it and those after,
// which count on from the new position; nothing allocates.
TEST_F(GNMidiPortTest, AClockRelocatedAtACycleWrapLeavesDueAtTheWrapBuffersStart)
{
    GNMidiPort* out = destination(0);
    GNMidiPort* in = source(0);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    GNMidiConnect(in, recorder);
    for (const RelocationCase& r : kRelocationCases) {
        SCOPED_TRACE(r.what);
        const TransportSenderCase c { r.what, false, 0, r.tempo, r.sampleRate, r.frames, r.buffers };
        SenderOnPort rig(out, c);
        ASSERT_TRUE(rig.hasBufferOf(c));
        auto* clock = dynamic_cast<GNMidiClockSender*>(rig.sender.get());
        ASSERT_NE(clock, nullptr);
        _clock.time = 3000.0;
        ASSERT_TRUE(senderPass(out));
        gPeer->settle();
        recorder->clear();
        GNOwned<GNAudioTimeStamp> stamp = startTransport(_manager, c);
        rig.direct->clear();
        const double start = 3000.010;
        const double increment = r.frames / r.sampleRate;
        const double quartersPerBuffer = increment * r.tempo / 60.0;
        const double wrapTime = start + r.wrapBuffer * increment;
        for (int buffer = 0; buffer < r.buffers; ++buffer) {
            const double beat = buffer < r.wrapBuffer ? buffer * quartersPerBuffer
                                                      : r.backTo + (buffer - r.wrapBuffer) * quartersPerBuffer;
            stamp->invalidate();
            stamp->setSongTime(beat * 60.0 / r.tempo);
            stamp->setBeat(beat);
            stamp->setSystemTime(start + buffer * increment);
            GNNoAllocationScope tripwire;
            // As the transport's buffer callback does, before the senders.
            if (buffer == r.wrapBuffer)
                clock->relocate(r.backTo, stamp->getSystemTime());
            _manager->willProcessBuffer(r.frames);
            _manager->didProcessBuffer();
        }
        const std::vector<ReceivedMessage> handed = rig.direct->takeMessages();
        const auto stop = std::find_if(
            handed.begin(), handed.end(), [](const ReceivedMessage& m) { return m.bytes == Bytes { 0xFC }; });
        ASSERT_TRUE(stop != handed.end());
        ASSERT_GE(handed.end() - stop, 4);
        const auto position = static_cast<size_t>(stop - handed.begin()) + 1;
        EXPECT_EQ(handed[position].bytes, (Bytes { 0xF2, r.low, r.high }));
        EXPECT_EQ(handed[position + 1].bytes, Bytes { 0xFB });
        for (size_t i = position - 1; i <= position + 1; ++i)
            EXPECT_DOUBLE_EQ(handed[i].time, wrapTime) << i;
        // The clocks before the wrap fall before it; after it, the first is
        // due at the wrap, the rest a 24th of a quarter apart.
        for (size_t i = 0; i + 1 < position; ++i) {
            EXPECT_EQ(handed[i].bytes, Bytes { 0xF8 }) << i;
            EXPECT_LE(handed[i].time, wrapTime + 1e-9) << i;
        }
        const double clockSeconds = 60.0 / r.tempo / 24.0;
        const size_t firstAfter = position + 2;
        for (size_t i = firstAfter; i < handed.size(); ++i) {
            EXPECT_EQ(handed[i].bytes, Bytes { 0xF8 }) << i;
            EXPECT_NEAR(handed[i].time, wrapTime + (i - firstAfter) * clockSeconds, 1e-9) << i;
        }
        const double endBeat = r.backTo + (r.buffers - r.wrapBuffer) * quartersPerBuffer;
        EXPECT_EQ(handed.size() - firstAfter, static_cast<size_t>(std::floor((endBeat - r.backTo) * 24.0 + 1e-9)) + 1);

        // The port: at 3000 s every handed message waits; the clock then
        // moves a millisecond at a time. The song position leaves when the
        // messages handed before it and itself have left: 2 ms before the
        // wrap buffer's start at most, never earlier.
        ASSERT_TRUE(senderPass(out));
        ASSERT_EQ(out->getPendingCount(), static_cast<int64_t>(handed.size()));
        double left = -1.0;
        const int lastStep = static_cast<int>(std::ceil((wrapTime - 3000.0) * 1000.0)) + 10;
        for (int step = 1; step <= lastStep && left < 0; ++step) {
            _clock.time = 3000.0 + step * 0.001;
            ASSERT_TRUE(senderPass(out));
            if (static_cast<int64_t>(handed.size()) - out->getPendingCount() > static_cast<int64_t>(position))
                left = step * 0.001;
        }
        EXPECT_NEAR(left, std::ceil((wrapTime - 0.002 - 3000.0) * 1000.0 - 1e-6) / 1000.0, 1e-9);
        _clock.time = 3000.0 + r.buffers * increment + 1.0;
        ASSERT_TRUE(senderPass(out));
        EXPECT_EQ(out->getPendingCount(), 0);
        EXPECT_EQ(out->getRefusedRealTimeCount(), 0);
        gPeer->settle();
        std::vector<ReceivedMessage> arrived = recorder->takeMessages();
        ASSERT_GE(arrived.size(), handed.size());
        arrived.erase(arrived.begin(), arrived.end() - static_cast<std::ptrdiff_t>(handed.size()));
        for (size_t i = 0; i < handed.size(); ++i)
            EXPECT_EQ(arrived[i].bytes, handed[i].bytes) << i;
        _manager->stopPlaying();
        ASSERT_TRUE(senderPass(out));
        EXPECT_EQ(out->getPendingCount(), 0);
    }
}

TEST_F(GNMidiPortTest, PortsOpenWithTheirFirstConnectionAndCloseWithTheirLast)
{
    for (GNMidiPort* port : { destination(0), source(0) }) {
        ASSERT_NE(port, nullptr);
        SCOPED_TRACE(port->isSource() ? "input" : "output");
        GNRef<GNMidiComponent> other = GNMidiComponent::allocAndInit();
        auto connect = [port](GNMidiComponent* component) {
            return port->isSource() ? GNMidiConnect(port, component) : GNMidiConnect(component, port);
        };
        EXPECT_FALSE(port->isOpen());
        GNRef<GNMidiConnection> first = connect(recorder);
        EXPECT_TRUE(port->isOpen());
        EXPECT_EQ(textOf(port->getObjectDescription()),
            std::string("MidiPort \"") + kPortNames[0] + "\" (" + (port->isSource() ? "source" : "destination")
                + ", active)");
        GNRef<GNMidiConnection> second = connect(other);
        first->disconnect();
        EXPECT_TRUE(port->isOpen()) << "one connection is left";
        second->disconnect();
        EXPECT_FALSE(port->isOpen());
        // A closed output has no sender any more to wake.
        const int64_t passes = port->getSenderPassCount();
        port->wakeSender();
        EXPECT_EQ(port->getSenderPassCount(), passes);
    }
}

// An output closing with messages still queued sends them as it closes,
// whether an audio thread's message still waits in the ring or the sender
// has taken it and waits for its time; none of them leaves later, after the
// port has opened again: a clock switched off and on again must not send
// the old playback's clocks and positions long after their time.
TEST_F(GNMidiPortTest, WhatIsQueuedWhenAnOutputClosesLeavesThenAndNotAfterItOpensAgain)
{
    struct Row {
        const char* what;
        bool takenBySender;
    };
    for (const Row& row : { Row { "still in the ring", false }, Row { "taken by the sender, not yet due", true } }) {
        SCOPED_TRACE(row.what);
        GNMidiPort* out = looped();
        ASSERT_NE(out, nullptr);
        // The clock stands still: the sender passes only when woken.
        _clock.time = 3000.0;
        ASSERT_TRUE(senderPass(out));
        GNMidiEventPacket* clock = GNMidiEventPacket::create();
        const Bytes clockBytes { 0xF8 };
        clock->setData(clockBytes.data(), static_cast<int32_t>(clockBytes.size()));
        clock->getData();
        clock->setTime(3000.5);
        sender->sendPacketInRealTime(clock);
        if (row.takenBySender) {
            ASSERT_TRUE(senderPass(out));
            EXPECT_EQ(out->getPendingCount(), 1);
        }
        sender->removeAllConnections();
        ASSERT_FALSE(out->isOpen());
        EXPECT_TRUE(received(1)) << "the queued clock did not leave as the port closed";
        std::vector<ReceivedMessage> closing = recorder->takeMessages();
        if (!closing.empty())
            EXPECT_EQ(closing.front().bytes, clockBytes);

        GNMidiConnect(sender, out);
        ASSERT_TRUE(out->isOpen());
        _clock.time = 3001.0;
        ASSERT_TRUE(senderPass(out));
        ASSERT_TRUE(senderPass(out));
        gPeer->settle();
        EXPECT_EQ(recorder->takeMessages().size(), 0u) << "a message of the earlier opening left after it opened again";
        sender->removeAllConnections();
        recorder->removeAllConnections();
    }
}

TEST_F(GNMidiPortTest, APortThatCannotBeAskedIsMidiPortAndUnknownNamesFindNothing)
{
    ASSERT_NE(source(1), nullptr);
    GNMidiPort* port = source(1);
    EXPECT_EQ(textOf(port->getName()), kPortNames[1]);
    EXPECT_EQ(textOf(port->getIdentifier()), kPortNames[1]);
    gPeer->setPresent(1, false);
    EXPECT_EQ(textOf(port->getName()), "Midi Port");
    EXPECT_EQ(textOf(port->getObjectDescription()), "MidiPort \"Midi Port\" (source, inactive)");
    gPeer->setPresent(1, true);
    EXPECT_EQ(textOf(port->getName()), kPortNames[1]);
    EXPECT_EQ(GNMidiPort::getSourcePortWithName(GNString::createWithCString("No such port")), nullptr);
    EXPECT_EQ(GNMidiPort::getDestinationPortWithName(GNString::createWithCString("No such port")), nullptr);
}

TEST_F(GNMidiPortTest, ADeviceThatFailsToOpenIsLoggedAndTriedAgainWithTheNextConnection)
{
    for (bool input : { true, false }) {
        SCOPED_TRACE(input ? "input" : "output");
        GNMidiPort* port = input ? source(1) : destination(1);
        ASSERT_NE(port, nullptr);
        auto connect = [&] { return input ? GNMidiConnect(port, recorder) : GNMidiConnect(sender, port); };
        gPeer->setPresent(1, false);
        LogCapture log;
        GNRef<GNMidiConnection> connection = connect();
        EXPECT_FALSE(port->isOpen()) << "a port whose device did not open stays closed";
        EXPECT_EQ(log.count(input ? "GNMidiPort: Cannot open MIDI input" : "GNMidiPort: Cannot open MIDI output"), 1);
        // Nothing is queued for a device that is not open.
        sendAt({ 0x90, 0x30, 0x40 }, 0.0);
        EXPECT_EQ(port->getPendingCount(), 0);
        connection->disconnect();
        gPeer->setPresent(1, true);
        connection = connect();
        EXPECT_TRUE(port->isOpen());
        connection->disconnect();
        EXPECT_FALSE(port->isOpen());
    }
}

namespace {

class CountingObserver : public GNObject {
    GN_DECLARE_CLASS(CountingObserver)
public:
    void handleNotification(GNNotification* notification) override
    {
        ++count;
        sender = notification->getSender();
    }
    int count = 0;
    GNObject* sender = nullptr;
};

GN_DEFINE_CLASS(CountingObserver, GNObject) { }

} // namespace

TEST_F(GNMidiPortTest, SettingTheDefaultPortsAnnouncesOncePerPass)
{
    GNRef<CountingObserver> observer = GNAllocAndInit<CountingObserver>();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(observer, GNMidiPortGetDefaultConfigurationChangedNotification(), nullptr);
    GNList* sources = GNList::create();
    sources->addObject(source(0));
    GNMidiPort::setDefaultSourcePorts(sources);
    GNMidiPort::setDefaultSourcePorts(GNMidiPort::getSourcePorts());
    GNMidiPort::setDefaultDestinationPorts(nullptr);
    EXPECT_EQ(observer->count, 0) << "posted when idle";
    fireQueued();
    EXPECT_EQ(observer->count, 1);
    EXPECT_EQ(observer->sender, center);
    EXPECT_EQ(GNMidiPort::getDefaultSourcePorts(), GNMidiPort::getSourcePorts());
    EXPECT_EQ(GNMidiPort::getDefaultDestinationPorts(), nullptr);
    fireQueued();
    EXPECT_EQ(observer->count, 1);
    center->removeObserver(observer, nullptr, nullptr);
}

namespace {

// One message as mido names it: its type and fields.
std::string describe(const Bytes& bytes)
{
    std::ostringstream text;
    const int status = bytes.at(0);
    const int channel = status & 0x0F;
    auto data = [&bytes](size_t i) { return i < bytes.size() ? static_cast<int>(bytes[i]) : 0; };
    switch (status & 0xF0) {
    case 0x80: text << "note_off " << channel << " " << data(1) << " " << data(2); break;
    case 0x90: text << "note_on " << channel << " " << data(1) << " " << data(2); break;
    case 0xA0: text << "polytouch " << channel << " " << data(1) << " " << data(2); break;
    case 0xB0: text << "control_change " << channel << " " << data(1) << " " << data(2); break;
    case 0xC0: text << "program_change " << channel << " " << data(1); break;
    case 0xD0: text << "aftertouch " << channel << " " << data(1); break;
    case 0xE0: text << "pitchwheel " << channel << " " << ((data(2) << 7 | data(1)) - 8192); break;
    default:
        if (status == 0xF0)
            text << "sysex " << bytes.size() - 2;
        else if (status == 0xF8)
            text << "clock";
        else if (status == 0xF2)
            text << "songpos " << (data(2) << 7 | data(1));
        else
            text << "system " << status;
    }
    return text.str();
}

constexpr const char* kMidoScript = R"(
import sys, mido
parser = mido.Parser()
parser.feed(bytes.fromhex(sys.argv[1]))
for m in parser:
    if m.type in ('note_off', 'note_on'):
        print(m.type, m.channel, m.note, m.velocity)
    elif m.type == 'polytouch':
        print(m.type, m.channel, m.note, m.value)
    elif m.type == 'control_change':
        print(m.type, m.channel, m.control, m.value)
    elif m.type == 'program_change':
        print(m.type, m.channel, m.program)
    elif m.type == 'aftertouch':
        print(m.type, m.channel, m.value)
    elif m.type == 'pitchwheel':
        print(m.type, m.channel, m.pitch)
    elif m.type == 'sysex':
        print(m.type, len(m.data))
    elif m.type == 'songpos':
        print(m.type, m.pos)
    else:
        print(m.type)
)";

} // namespace

TEST_F(GNMidiPortTest, MidoReadsTheBytesThatArriveAsTheSameMessages)
{
    const std::vector<Bytes> messages = {
        { 0x90, 0x3C, 0x64 }, { 0x80, 0x3C, 0x00 }, { 0x95, 0x40, 0x00 }, { 0xA2, 0x41, 0x22 }, { 0xB0, 0x07, 0x7F },
        { 0xC4, 0x05 }, { 0xDF, 0x33 }, { 0xE1, 0x00, 0x40 }, { 0xE1, 0x7F, 0x7F }, { 0xF8 }, { 0xF2, 0x10, 0x02 },
        systemExclusive(40),
    };
    GNMidiConnect(sender, destination(0));
    GNMidiConnect(source(0), recorder);
    for (const Bytes& message : messages)
        sendAt(message, 0.0);  // long due: each leaves at the sender's next pass
    ASSERT_TRUE(senderPass(destination(0)));
    ASSERT_TRUE(received(messages.size()));
    std::string hex;
    std::string ours;
    char pair[3];
    for (const ReceivedMessage& message : recorder->takeMessages()) {
        for (uint8_t byte : message.bytes) {
            std::snprintf(pair, sizeof pair, "%02x", byte);
            hex += pair;
        }
        ours += describe(message.bytes) + "\n";
    }
    ProgramRun mido = runProgram({ kPython, "-c", kMidoScript, hex });
    ASSERT_EQ(mido.exitCode, 0) << mido.output;
    EXPECT_EQ(mido.output, ours);
    std::string sent;
    for (const Bytes& message : messages)
        sent += describe(message) + "\n";
    EXPECT_EQ(ours, sent) << "the messages arrive as they were sent";
}
