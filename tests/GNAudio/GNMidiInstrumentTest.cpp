// From a key press to sound inside the engine: the event mapper takes MIDI
// from its queues into the buffer's events, the instrument plays them in the
// buffer it renders next, its voices are allocated, stolen and released, and the test
// tone sounds at the key's pitch, as aubio hears it.
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNMidiAudioEventMapper.h"
#include "GNAudio/GNMidiComponent.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNAudio/GNMidiSystemExclusiveEvent.h"
#include "GNAudio/GNPolyMidiInstrumentVoice.h"
#include "GNAudio/GNTestToneInstrument.h"
#include "GNAudio/GNTestToneVoice.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNAudio/support/TestProcessors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The ways a buffer pulls the chain through the mapper: as the device's
// input processor (instrument -> mapper -> device), at the end of the chain
// the device's output starts (device -> instrument -> mapper), and as the
// source of a mixer track on the device.
enum class Pull { DeviceInput, EndOfChain, MixerTrack };

// The instrument and the mapper on a null device, pulled one of those ways,
// and a keyboard: a component whose packets reach the mapper through a
// queue of their own.
struct KeyboardRig {
    // With no instrument given, the rig makes a test tone of its own. The device is loaded but not
    // started, so a test chooses when to call run() and can press keys before that.
    explicit KeyboardRig(int32_t frames, GNMidiInstrument* played = nullptr, Pull pulled = Pull::DeviceInput)
        : pull(pulled)
    {
        // The buffer size is set before the driver loads, and both are done before the chain is
        // built, because the mixer branch below copies the device's sample rate and buffer size to
        // the instrument.
        device = GNAudioNullDevice::allocAndInit();
        device->setBufferSize(frames);
        device->loadDriver();
        instrument = played ? played : static_cast<GNMidiInstrument*>(GNTestToneInstrument::create());
        mapper = GNMidiAudioEventMapper::allocAndInit();
        mapper->setInputChannelFormat(GNAudioStereo);
        mapper->setOutputChannelFormat(GNAudioStereo);
        switch (pull) {
        case Pull::DeviceInput:
            GNAudioProcessorConnect(instrument, mapper);
            GNAudioProcessorConnect(mapper, device);
            break;
        case Pull::EndOfChain:
            // The device stands at the head here and nothing leads from the mapper back to it, so
            // tests that pull this way look at what the instrument recorded, not at the samples
            // render() returns.
            GNAudioProcessorConnect(device, instrument);
            GNAudioProcessorConnect(instrument, mapper);
            break;
        case Pull::MixerTrack:
            mixer = GNAudioMixer::allocAndInit().get();
            // The rig starts no transport, so the mixer is told not to follow one.
            mixer->setFollowsTransport(false);
            mixer->setDevice(device.get());
            // The track gets only the mapper as its source, so the rig itself gives the instrument
            // its rate and buffer size and starts it. The destructor has the matching stop().
            instrument->setSampleRate(device->getSampleRate());
            instrument->setBufferSize(device->getBufferSize());
            instrument->run();
            GNAudioProcessorConnect(instrument, mapper);
            track = GNAudioMixerTrack::create();
            track->setChannelFormat(GNAudioStereo);
            track->setOutProcessor(mapper);
            mixer->addTrack(track);
            break;
        }
        keyboard = GNMidiComponent::allocAndInit();
        mapper->connectPort(keyboard);
    }

    // Takes the chain apart in the reverse sense of building it: rendering stops first, then the
    // track leaves the mixer and the mixer its device, and only then are the port and the
    // processors disconnected. The instrument is stopped by hand only in the mixer case, the one
    // case where the rig started it by hand.
    ~KeyboardRig()
    {
        device->stop();
        if (mixer) {
            mixer->removeTrack(track);
            mixer->setDevice(nullptr);
            instrument->stop();
        }
        mapper->disconnectPort(keyboard);
        mapper->disconnectFromNeighbours();
        instrument->disconnectFromNeighbours();
    }

    // Sends one complete MIDI message of any length as a packet of its own. It only queues the
    // message: the instrument sees nothing of it until a later render(), so several calls before
    // one render() land in the same buffer in the order they were pressed.
    void press(const Bytes& bytes)
    {
        GNMidiEventPacket* packet = GNMidiEventPacket::create();
        packet->setData(bytes.data(), static_cast<int32_t>(bytes.size()));
        keyboard->sendPacket(packet);
    }

    // One buffer through the device, under the allocation tripwire; the
    // left channel.
    std::vector<float> render()
    {
        {
            // The inner braces end the tripwire before the vector below is built, since that copy
            // allocates and would trip it.
            GNNoAllocationScope tripwire;
            device->renderNextBuffer();
        }
        // The samples are copied out because the next buffer is rendered after the caller has kept
        // this one, and tests compare or join several of them.
        const float* left = device->getDeviceOutputBuffers()[0];
        return std::vector<float>(left, left + device->getBufferSize());
    }

    const Pull pull;
    // Members are destroyed from the last to the first, so the device goes after everything that
    // was connected to it, the mixer with its plain pointer to the device included.
    GNOwned<GNAudioNullDevice> device;
    GNRef<GNMidiInstrument> instrument;
    GNRef<GNMidiAudioEventMapper> mapper;
    GNRef<GNMidiComponent> keyboard;
    // The mixer and the track stay null unless the rig is pulled as a mixer track, and the
    // destructor tells the cases apart by that.
    GNRef<GNAudioMixer> mixer;
    GNRef<GNAudioMixerTrack> track;
};

// Compares with exactly 0, not with a small threshold, so even a very faint remainder of a tone
// counts as sound. An empty buffer counts as silent.
bool isSilent(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float sample) { return sample == 0.0f; });
}

// The index is a place in the voice list, not a key. The allocation cases below expect the list
// ordered by age, the oldest at 0 and the newest at 31. The cast is unchecked, so the instrument's
// voices must be of this class.
GNPolyMidiInstrumentVoice* voiceAt(GNPolyMidiInstrument* instrument, int32_t index)
{
    return static_cast<GNPolyMidiInstrumentVoice*>(instrument->getVoices()->getObjectAtIndex(index));
}

class GNMidiInstrumentTest : public EngineTest { };

} // namespace

TEST_F(GNMidiInstrumentTest, AKeyPressSoundsFromTheStartOfTheNextBuffer)
{
    // A short, a middle and a long buffer, each with a fresh rig, so that no voice or queue
    // carries over from one size to the next.
    for (int32_t frames : { 64, 256, 1024 }) {
        SCOPED_TRACE(frames);
        KeyboardRig rig(frames);
        rig.device->run();
        // A buffer before the key shows that the instrument is silent by itself, so the sound in
        // the next one can only come from the press.
        EXPECT_TRUE(isSilent(rig.render()));
        rig.press({ 0x90, 69, 100 });
        std::vector<float> sounding = rig.render();
        EXPECT_FALSE(isSilent(sounding)) << "the mapper hands the key over before the instrument renders";
        // From the buffer's start: the sine starts at 0 and has risen by the
        // fourth frame.
        EXPECT_NE(sounding[4], 0.0f);
        EXPECT_EQ(rig.mapper->getDroppedEventCount(), 0);
    }
}

namespace {

// A key and the frequency expected of it, shared by the test that listens to the tone and the one
// that asks the voice.
struct ToneCase {
    uint8_t key;
    double hertz;
};

} // namespace

TEST_F(GNMidiInstrumentTest, TheTestToneSoundsAtTheKeysPitchWithoutClicks)
{
    constexpr int32_t kFrames = 256;
    constexpr int kRate = 44100;
    constexpr int kPressedBefore = 20;  // buffers before the key goes down
    constexpr int kHeld = 120;
    constexpr uint8_t kVelocity = 100;
    const ToneCase cases[] = {
        { 69, 440.0 },    // the tuning note
        { 60, 261.626 },  // middle C
        { 81, 880.0 },    // an octave above the tuning note
    };
    TemporaryFolder folder;
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        KeyboardRig rig(kFrames);
        rig.device->run();
        std::vector<float> samples;
        // Renders 20 + 120 + 20 = 160 buffers, 40960 frames or about 0.93 seconds. The last 20
        // give the release about 116 ms to fade, and the final buffer must then be fully silent.
        for (int buffer = 0; buffer < kPressedBefore + kHeld + 20; ++buffer) {
            // The key goes down before buffer 20 is rendered, at frame 20 * 256 = 5120. Pressing
            // after render() would move the onset one buffer later.
            if (buffer == kPressedBefore)
                rig.press({ 0x90, c.key, kVelocity });
            if (buffer == kPressedBefore + kHeld)
                rig.press({ 0x80, c.key, 0 });
            std::vector<float> rendered = rig.render();
            samples.insert(samples.end(), rendered.begin(), rendered.end());
        }
        // Level: the velocity's share of the voice's peak.
        const float peak = *std::max_element(samples.begin(), samples.end());
        // Velocity 100 gives 100 / 127, about 0.787 of the voice's peak level. The peak is taken
        // over the whole recording, so an overshoot in the attack or the release would show here
        // as well.
        EXPECT_NEAR(peak, GNTestToneVoice::kPeakLevel * kVelocity / 127.0f, 0.002f);
        // No click: no step between neighbours beyond what the sine itself makes.
        float largestStep = 0;
        for (size_t i = 1; i < samples.size(); ++i)
            largestStep = std::max(largestStep, std::fabs(samples[i] - samples[i - 1]));
        // A sine of peak A moves at most 2 * pi * f / rate * A between two samples: at 440 Hz that
        // is about 0.063 of the peak. The factor 1.5 leaves room for the fades, so the limit is
        // about 0.094 of the peak, far below the jump of a tone cut off near its crest.
        EXPECT_LT(largestStep, 1.5f * 2.0f * 3.14159265f * static_cast<float>(c.hertz) / kRate * peak);
        // Silent again once the release has faded.
        EXPECT_TRUE(std::all_of(samples.end() - kFrames, samples.end(), [](float sample) { return sample == 0.0f; }));

        // The key is part of the name, so the cases don't overwrite each other's file in the
        // shared folder.
        const std::filesystem::path wave = folder / ("tone" + std::to_string(c.key) + ".wav");
        writeMonoWave(wave, samples, kRate);
        // The tolerance of 0.3 percent is 1.32 Hz at 440 Hz. The neighbouring key is almost 6
        // percent away, so a tone on the wrong key cannot pass.
        EXPECT_NEAR(heardPitch(wave, kRate), c.hertz, c.hertz * 0.003);
        // The rate given on the command line is a literal and has to stay equal to kRate, or the
        // onset times would no longer fit the expected ones.
        ProgramRun onset = runProgram({ "aubioonset", "-i", wave.string(), "-r", "44100" });
        // Without a successful run there is no output worth reading, so the test ends here and
        // shows what the program printed.
        ASSERT_EQ(onset.exitCode, 0) << onset.output;
        std::vector<double> onsets = numbersInColumn(onset.output, 0);
        // front() on an empty vector is undefined, so the test stops if no onset was heard.
        ASSERT_FALSE(onsets.empty());
        // In the buffer the mapper took the key for.
        EXPECT_NEAR(onsets.front(), kPressedBefore * kFrames / static_cast<double>(kRate), 0.012);
    }
}

TEST_F(GNMidiInstrumentTest, KeysHaveTheirEqualTemperedFrequency)
{
    // The voice stands alone, without instrument or device, since its frequency depends on nothing
    // but the key it was started with.
    GNOwned<GNPolyMidiInstrumentVoice> voice = GNPolyMidiInstrumentVoice::allocAndInit();
    EXPECT_DOUBLE_EQ(voice->getFrequency(), 100.0) << "without a key";
    // The frequencies follow 440 * 2^((key - 69) / 12): key 57 is 12 below the tuning note and so
    // has half its frequency, 220. Keys 0 and 127 are the ends of the MIDI range.
    const ToneCase cases[] = { { 69, 440.0 }, { 57, 220.0 }, { 0, 8.1757989 }, { 127, 12543.85 } };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        // The same voice is started again for each key without a release in between, so the
        // frequency has to follow the latest key.
        voice->startNote(c.key, 100, 0);
        // The tolerance is relative, one millionth of the frequency, because the cases reach from
        // 8 Hz to over 12 kHz and a fixed one would be too loose at one end or too strict at the
        // other.
        EXPECT_NEAR(voice->getFrequency(), c.hertz, c.hertz * 1e-6);
        EXPECT_EQ(voice->getFrequencyWithDetune(50.0), voice->getFrequency()) << "the detune is not used";
    }
}

namespace {

// One sequence of messages for a new instrument and the state it must leave behind. The check runs
// once, after the last event.
struct AllocationCase {
    const char* what;
    int32_t voiceMode;
    // Played in order: note on (0x90), note off (0x80) or a control change.
    std::vector<Bytes> events;
    // An ASSERT inside the check returns from the check only. That is enough to keep the lines
    // after it from using a null voice, and the next case still runs.
    std::function<void(GNPolyMidiInstrument*)> check;
};

// Plays the events straight into the instrument, without mapper, device or rendering, so the
// voices' state changes through these calls alone. Every event needs three bytes, as bytes[2] is
// read without a check. Messages other than notes and controller 123 are skipped.
void play(GNPolyMidiInstrument* instrument, const std::vector<Bytes>& events)
{
    GNOwned<GNMidiEvent> owned = GNMidiEvent::allocAndInit();
    GNMidiEvent* event = owned.get();
    GNNoAllocationScope tripwire;
    for (const Bytes& bytes : events) {
        // A single event object is made before the tripwire and overwritten for each message. The
        // checks read keys and velocities after that, so they hold only if each voice has kept its
        // own values and not the event.
        event->setBytes(bytes[0], bytes[1], bytes[2]);
        if (event->isNoteOn()) {
            // The release comes before the note on. The other way round it would release the new
            // note too, and nothing would be left sounding held.
            if (instrument->getVoiceMode() == GNMidiInstrument::VoiceModeMonophonic)
                instrument->allNotesOff(event, 0);
            instrument->noteOn(event, 0);
        } else if (event->isNoteOff()) {
            instrument->noteOff(event, 0);
        } else if (event->getControllerNumber() == 123) {
            instrument->allNotesOff(event, 0);
        }
    }
}

// Note ons at velocity 100 for neighbouring keys, upwards from the first and with no note off:
// heldKeys(32, 30) presses keys 30 to 61. The last key must not pass 127, the highest a MIDI data
// byte can hold.
std::vector<Bytes> heldKeys(int count, int first)
{
    std::vector<Bytes> events;
    for (int i = 0; i < count; ++i)
        events.push_back({ 0x90, static_cast<uint8_t>(first + i), 100 });
    return events;
}

std::vector<Bytes> concat(std::vector<Bytes> first, const std::vector<Bytes>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

} // namespace

TEST_F(GNMidiInstrumentTest, VoicesAreTakenStolenAndReleased)
{
    // The stealing cases first fill all 32 voices with keys 30 to 61, so the next note on finds no
    // free one.
    const AllocationCase cases[] = {
        { "a 33rd note steals the oldest voice, cleared and restarted as the newest", GNMidiInstrument::VoiceModePolyphonic,
            concat(heldKeys(32, 30), { { 0x90, 100, 90 } }),
            [](GNPolyMidiInstrument* instrument) {
                EXPECT_EQ(instrument->getVoiceForKey(30), nullptr) << "the oldest key lost its voice";
                // The stolen voice moves from the front of the list to its end: the new key 100 is
                // at index 31, and key 31, second until now, is at index 0.
                GNPolyMidiInstrumentVoice* newest = voiceAt(instrument, 31);
                EXPECT_EQ(newest->getKey(), 100);
                EXPECT_EQ(newest->getVelocity(), 90);
                EXPECT_FALSE(newest->isReleased());
                EXPECT_EQ(voiceAt(instrument, 0)->getKey(), 31) << "the next oldest moved up";
                // The count follows the keys held down, not the voices: 33 note ons came without a
                // note off, although only 32 voices exist.
                EXPECT_EQ(instrument->getActiveNoteCount(), 33);
            } },
        { "a released voice among held ones is stolen before the oldest", GNMidiInstrument::VoiceModePolyphonic,
            concat(heldKeys(32, 30), { { 0x80, 40, 0 }, { 0x80, 50, 0 }, { 0x90, 101, 90 } }),
            [](GNPolyMidiInstrument* instrument) {
                EXPECT_EQ(instrument->getVoiceForKey(40), nullptr) << "the older released voice went";
                ASSERT_NE(instrument->getVoiceForKey(50), nullptr);
                // Key 50 is still found although it was released: a voice keeps its key while it
                // fades, until it is taken for another note.
                EXPECT_TRUE(instrument->getVoiceForKey(50)->isReleased());
                ASSERT_NE(instrument->getVoiceForKey(30), nullptr) << "the oldest held voice stays";
                EXPECT_EQ(voiceAt(instrument, 31)->getKey(), 101);
            } },
        { "a note off for a key no voice plays changes nothing", GNMidiInstrument::VoiceModePolyphonic,
            concat(heldKeys(2, 60), { { 0x80, 70, 0 } }),
            [](GNPolyMidiInstrument* instrument) {
                // The note off for key 70 must not lower the count either, or it would drift away
                // from the keys really held.
                EXPECT_EQ(instrument->getActiveNoteCount(), 2);
                EXPECT_FALSE(instrument->getVoiceForKey(60)->isReleased());
                EXPECT_FALSE(instrument->getVoiceForKey(61)->isReleased());
            } },
        { "a note off releases with its velocity", GNMidiInstrument::VoiceModePolyphonic,
            concat(heldKeys(2, 60), { { 0x80, 61, 33 } }),
            [](GNPolyMidiInstrument* instrument) {
                EXPECT_EQ(instrument->getActiveNoteCount(), 1);
                EXPECT_TRUE(instrument->getVoiceForKey(61)->isReleased());
                EXPECT_EQ(instrument->getVoiceForKey(61)->getReleaseVelocity(), 33);
                // Key 61 was pressed later, but its voice is released, so the search for the
                // newest held voice passes over it and finds key 60.
                EXPECT_EQ(instrument->getNewestHeldVoice()->getKey(), 60);
            } },
        { "in monophonic mode each note on releases every sounding voice first", GNMidiInstrument::VoiceModeMonophonic,
            heldKeys(3, 60),
            [](GNPolyMidiInstrument* instrument) {
                EXPECT_TRUE(instrument->getVoiceForKey(60)->isReleased());
                EXPECT_TRUE(instrument->getVoiceForKey(61)->isReleased());
                EXPECT_FALSE(instrument->getVoiceForKey(62)->isReleased());
                // Three note ons leave a count of 1, because the release of all notes before each
                // note on also sets the count back.
                EXPECT_EQ(instrument->getActiveNoteCount(), 1);
            } },
        { "controller 123 releases every voice with velocity 0", GNMidiInstrument::VoiceModePolyphonic,
            concat(heldKeys(3, 60), { { 0xB0, 123, 0 } }),
            [](GNPolyMidiInstrument* instrument) {
                for (int key = 60; key < 63; ++key) {
                    EXPECT_TRUE(instrument->getVoiceForKey(key)->isReleased());
                    EXPECT_EQ(instrument->getVoiceForKey(key)->getReleaseVelocity(), 0);
                }
                EXPECT_EQ(instrument->getActiveNoteCount(), 0);
            } },
    };
    for (const AllocationCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new instrument, since voices and counts would carry over. No device
        // runs it, so the test makes the voices itself.
        GNTestToneInstrument* instrument = GNTestToneInstrument::create();
        instrument->setVoiceMode(c.voiceMode);
        instrument->createVoices();
        // The cases count on exactly 32 voices: the 33rd note and index 31 make no sense with
        // another number, so the test stops here if it changes.
        ASSERT_EQ(instrument->getVoices()->getCount(), 32);
        play(instrument, c.events);
        c.check(instrument);
    }
}

namespace {

// A silent instrument that records, in room made beforehand, every
// buffer's MIDI events as status bytes, with the buffer it rendered them in
// (counted from 1) and their sample offsets, and the parameter's value as
// each buffer's rendering began.
class EventRecordingInstrument : public GNMidiInstrument {
    GN_DECLARE_CLASS(EventRecordingInstrument)
public:
    // There is one parameter, with index 0. Its range from -10 to 30 doesn't have the initial 0 at
    // either end, so a controller at 0 or at 127 visibly changes the value.
    int32_t getParameterCount() override { return 1; }
    float getParameterMinValue(int32_t) override { return -10.0f; }
    float getParameterMaxValue(int32_t) override { return 30.0f; }
    void setParameterValue(float value, int32_t index) override
    {
        parameter = value;
        GNMidiInstrument::setParameterValue(value, index);
    }
    void handleMidiEvent(GNMidiEvent* event, int32_t offset) override { record(event, offset); }
    // Records the event like the others and also its length, which the status byte alone can't
    // tell. The lengths have a list of their own and don't line up with the other three.
    void handleSystemExclusive(GNMidiEvent* event, int32_t offset) override
    {
        record(event, offset);
        exclusiveLengths.push_back(event->getByteCount());
    }
    void handleSystemMessage(GNMidiEvent* event, int32_t offset) override { record(event, offset); }
    void noteOn(GNMidiEvent* event, int32_t offset) override { record(event, offset); }
    void noteOff(GNMidiEvent* event, int32_t offset) override { record(event, offset); }
    void process(float** inputs, float** outputs, int32_t frameCount) override
    {
        // The buffer is counted and the parameter noted before the base class plays the buffer's
        // events. Counting afterwards would file the events under the buffer before, and a later
        // reading could hide a controller that took effect too late.
        ++renders;
        parameterWhenRendered = parameter;
        GNMidiInstrument::process(inputs, outputs, frameCount);
        for (int32_t c = 0; c < getOutputChannelCount(); ++c)
            for (int32_t i = 0; i < frameCount; ++i)
                outputs[c][i] = 0.0f;
    }

    // Empties the event lists only. clear() keeps a vector's capacity, so recording can go on
    // under the tripwire without allocating. The count of buffers, the exclusive lengths and the
    // parameter stay as they are.
    void forget()
    {
        statuses.clear();
        renderedIn.clear();
        offsets.clear();
    }

    // These three lists run in parallel: the same index in each belongs to the same event.
    std::vector<uint8_t> statuses;
    std::vector<int32_t> renderedIn;
    std::vector<int32_t> offsets;
    std::vector<int32_t> exclusiveLengths;
    float parameter = 0.0f;
    float parameterWhenRendered = 0.0f;
    int32_t renders = 0;

protected:
    void initObject() override
    {
        GNMidiInstrument::initObject();
        setOutputChannelFormat(GNAudioStereo);
        // All room is reserved here, because recording happens during rendering, where an
        // allocation would set off the tripwire.
        statuses.reserve(4096);
        renderedIn.reserve(4096);
        offsets.reserve(4096);
        exclusiveLengths.reserve(64);
    }

private:
    void record(GNMidiEvent* event, int32_t offset)
    {
        // When the reserved room is used up, further events are left out, since another push_back
        // would make the vector allocate in the middle of rendering.
        if (statuses.size() == statuses.capacity())
            return;
        statuses.push_back(event->getStatus());
        renderedIn.push_back(renders);
        offsets.push_back(offset);
    }
};

GN_DEFINE_CLASS(EventRecordingInstrument, GNMidiInstrument) { }

// The length includes the opening 0xF0 and the closing 0xF7, so 600 gives 598 data bytes between
// them. It must be at least 2. The filler 0x11 is below 0x80, which makes it a data byte and not a
// status.
Bytes exclusiveOf(size_t length)
{
    Bytes bytes(length, 0x11);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

} // namespace

TEST_F(GNMidiInstrumentTest, TheMapperPassesEventsAndCountsWhatItCannotHold)
{
    // The messages pressed before one buffer, the status bytes the instrument must have played in
    // that buffer, and how many messages the mapper must have counted as dropped.
    struct MapperCase {
        const char* what;
        std::vector<Bytes> pressed;
        std::vector<uint8_t> played;
        int64_t dropped;
    };
    std::vector<Bytes> many;
    // 44 messages more than one buffer can take, which is the dropped count expected below. The
    // key wraps at 128 to stay a data byte, and the velocity is 1 because a note on with velocity
    // 0 means a note off in MIDI.
    for (int i = 0; i < GNMidiAudioEventMapper::kEventCapacity + 44; ++i)
        many.push_back({ 0x90, static_cast<uint8_t>(i % 128), 1 });
    const MapperCase cases[] = {
        { "every kind of message in order", { { 0x90, 60, 1 }, { 0x80, 60, 0 }, { 0xE0, 0, 64 }, { 0xF8 } },
            { 0x90, 0x80, 0xE0, 0xF8 }, 0 },
        { "system exclusive passes as a copy", { exclusiveOf(600), { 0x90, 61, 1 } }, { 0xF0, 0x90 }, 0 },
        { "more than a buffer's room: the rest is dropped and counted", many,
            std::vector<uint8_t>(GNMidiAudioEventMapper::kEventCapacity, 0x90), 44 },
        { "system exclusive beyond its room is dropped and counted",
            { exclusiveOf(GNMidiAudioEventMapper::kSystemExclusiveBytes + 1), { 0x80, 62, 0 } }, { 0x80 }, 1 },
    };
    for (const MapperCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The test holds the instrument in a reference declared before the rig, so the rig's
        // destructor, which still uses the instrument, runs first and the records can be read
        // until the end.
        GNRef<EventRecordingInstrument> instrument = GNAllocAndInit<EventRecordingInstrument>();
        KeyboardRig rig(64, instrument);
        rig.device->run();
        // Everything is pressed before the single render(), so it all competes for the room of the
        // same buffer.
        for (const Bytes& bytes : c.pressed)
            rig.press(bytes);
        rig.render();  // the mapper takes them, then the instrument plays them
        EXPECT_EQ(instrument->statuses, c.played);
        EXPECT_EQ(rig.mapper->getDroppedEventCount(), c.dropped);
        if (c.played.front() == 0xF0)
            EXPECT_EQ(instrument->exclusiveLengths, std::vector<int32_t> { 600 });
        instrument->forget();
        rig.render();
        EXPECT_TRUE(instrument->statuses.empty()) << "each event is played once";
    }
}

// Whichever way the buffer pulls the chain, the mapper hands the events
// queued before it to the instrument before the instrument renders it: the
// instrument plays them in that buffer, at their sample offset (0, the
// buffer's start), once; a mapped controller has changed its parameter by
// then. Everything under the allocation tripwire.
TEST_F(GNMidiInstrumentTest, EventsQueuedBeforeABufferArePlayedInItWhicheverWayTheChainIsPulled)
{
    const struct {
        const char* what;
        Pull pull;
    } cases[] = {
        { "the device's input processor", Pull::DeviceInput },
        { "the end of the chain the device's output starts", Pull::EndOfChain },
        { "the source of a mixer track", Pull::MixerTrack },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNRef<EventRecordingInstrument> instrument = GNAllocAndInit<EventRecordingInstrument>();
        KeyboardRig rig(64, instrument, c.pull);
        // Controller 7 now drives parameter 0, so its message must reach the instrument as a value
        // and be missing from the recorded statuses.
        rig.mapper->setParameterForController(7, 0);
        rig.device->run();
        rig.render();
        rig.render();
        // Two buffers must give two renderings: a chain pulled twice for one buffer would show 4.
        // The test stops otherwise, as the buffer numbers below count on it.
        ASSERT_EQ(instrument->renders, 2) << "one rendering per buffer";
        EXPECT_TRUE(instrument->statuses.empty());

        // The controller is pressed between the two notes. Only 0x90 and 0x80 may be recorded,
        // both in buffer 3, the first one rendered after the presses.
        rig.press({ 0x90, 60, 100 });
        rig.press({ 0xB0, 7, 127 });
        rig.press({ 0x80, 60, 0 });
        rig.render();
        EXPECT_EQ(instrument->statuses, (std::vector<uint8_t> { 0x90, 0x80 }));
        EXPECT_EQ(instrument->renderedIn, (std::vector<int32_t> { 3, 3 })) << "played in the buffer they came before";
        EXPECT_EQ(instrument->offsets, (std::vector<int32_t> { 0, 0 }));
        // The value is the one noted before the instrument played its events: 127 maps to the top
        // of the range, 30. Had the change come during or after the rendering, this would still be
        // 0.
        EXPECT_FLOAT_EQ(instrument->parameterWhenRendered, 30.0f) << "the controller took effect before the buffer";

        rig.render();
        rig.render();
        // Two buffers before the keys, one with them and two after make 5.
        EXPECT_EQ(instrument->renders, 5);
        EXPECT_EQ(instrument->statuses.size(), 2u) << "each event is played once";
        EXPECT_EQ(rig.mapper->getDroppedEventCount(), 0);
    }
}

TEST_F(GNMidiInstrumentTest, TheMapperDropsWhatCameWhileStoppedAndWithoutATarget)
{
    GNRef<EventRecordingInstrument> instrument = GNAllocAndInit<EventRecordingInstrument>();
    KeyboardRig rig(64, instrument);
    rig.press({ 0x90, 60, 1 });
    rig.device->run();
    rig.render();
    rig.render();
    EXPECT_TRUE(instrument->statuses.empty()) << "received while stopped: dropped at the start";

    // Without a target the events are taken and let go at the next buffer.
    rig.device->stop();
    // Only the instrument is cut off. The mapper stays connected to the device, so it is still
    // pulled and still has to empty its queue.
    GNAudioProcessorDisconnect(instrument, rig.mapper);
    rig.device->run();
    for (int buffer = 0; buffer < 3; ++buffer) {
        // Each buffer gets an event of its own, so the mapper has to let go of events in each
        // buffer and not just in the first.
        rig.press({ 0x90, static_cast<uint8_t>(61 + buffer), 1 });
        rig.render();
    }
    EXPECT_TRUE(instrument->statuses.empty());
    EXPECT_EQ(rig.mapper->getDroppedEventCount(), 0) << "taken, not refused";
    rig.device->stop();
    // Puts the chain back as the rig built it, with the device stopped, before the rig's
    // destructor takes it apart.
    GNAudioProcessorConnect(instrument, rig.mapper);
}

TEST_F(GNMidiInstrumentTest, MappedControllersBecomeParameterChangesAtOnce)
{
    GNRef<EventRecordingInstrument> instrument = GNAllocAndInit<EventRecordingInstrument>();
    KeyboardRig rig(64, instrument);
    rig.mapper->setParameterForController(7, 0);
    rig.mapper->setParameterForController(8, 0);
    rig.mapper->setParameterForController(8, -1);  // the last record holds: not mapped
    rig.device->run();
    rig.press({ 0xB0, 7, 127 });
    rig.render();
    EXPECT_FLOAT_EQ(instrument->parameter, 30.0f) << "the top of the target's range, in the same buffer";
    // Value 0 maps to the bottom of the range, -10. Controller 8, whose mapping was taken back, is
    // sent in the same buffer to show that mapped and unmapped controllers are told apart message
    // by message.
    rig.press({ 0xB0, 7, 0 });
    rig.press({ 0xB0, 8, 64 });
    rig.render();
    EXPECT_FLOAT_EQ(instrument->parameter, -10.0f);
    // A single status is recorded for three controller messages: both messages of controller 7
    // became parameter values and are not played as MIDI as well.
    EXPECT_EQ(instrument->statuses, std::vector<uint8_t> { 0xB0 }) << "an unmapped controller stays MIDI";

    // Run alone, with nothing pulled before it (as a recording audio track
    // runs its source), the mapper takes the buffer's events itself.
    rig.press({ 0xB0, 7, 127 });
    std::vector<float> left(64), right(64);
    // The same two buffers serve as input and output, so the mapper is run in place here, with the
    // 64 frames the rig was set up for.
    float* channels[] = { left.data(), right.data() };
    {
        GNNoAllocationScope tripwire;
        rig.mapper->process(channels, channels, 64);
    }
    // The parameter was at -10 after the last buffer, so only this direct call can have brought it
    // to 30.
    EXPECT_FLOAT_EQ(instrument->parameter, 30.0f);
}

TEST_F(GNMidiInstrumentTest, AudioPassesTheMapperChannelByChannel)
{
    struct PassCase {
        GNAudioChannelFormat input;
        GNAudioChannelFormat output;
        std::vector<float> expected;  // per output channel, the input's level or silence
    };
    const PassCase cases[] = {
        { GNAudioStereo, GNAudioStereo, { 0.25f, 0.5f } },
        { GNAudioMono, GNAudioStereo, { 0.25f, 0.0f } },  // the second output has no input
    };
    for (const PassCase& c : cases) {
        GNRef<GNMidiAudioEventMapper> mapper = GNMidiAudioEventMapper::allocAndInit();
        mapper->setInputChannelFormat(c.input);
        mapper->setOutputChannelFormat(c.output);
        // No device is connected to hand these down, so the test sets them before it calls
        // process() itself.
        mapper->setBufferSize(16);
        mapper->setSampleRate(44100);
        // The two inputs have different levels, so swapped channels would show. In the mono case
        // the second input holds 0.5 too, which must not turn up in the second output.
        std::vector<std::vector<float>> in { std::vector<float>(16, 0.25f), std::vector<float>(16, 0.5f) };
        // The outputs start at 9, a value no case expects. A channel the mapper leaves untouched
        // therefore fails, also where silence is expected.
        std::vector<std::vector<float>> out(2, std::vector<float>(16, 9.0f));
        float* inputs[] = { in[0].data(), in[1].data() };
        float* outputs[] = { out[0].data(), out[1].data() };
        {
            GNNoAllocationScope tripwire;
            mapper->process(inputs, outputs, 16);
        }
        for (size_t channel = 0; channel < c.expected.size(); ++channel)
            EXPECT_TRUE(std::all_of(out[channel].begin(), out[channel].end(),
                [&](float sample) { return sample == c.expected[channel]; }))
                << "channel " << channel;
    }
}

// The mapper passes its input on, so it takes one or two channels in and
// never none: a mixer track that takes the mapper as its source then gives
// it its own format in and out, and the keyboard's keys sound on the track
// as they do straight on the device, in the buffer after the key.
TEST_F(GNMidiInstrumentTest, TheMapperNeedsInputAndFeedsAMixerTrackAsItsSource)
{
    struct FormatCase {
        GNAudioChannelFormat input;
        GNAudioChannelFormat output;
        bool supported;
    };
    const FormatCase formats[] = {
        { GNAudioStereo, GNAudioStereo, true },
        { GNAudioMono, GNAudioMono, true },
        { GNAudioMono, GNAudioStereo, true },  // the second output silent
        { 0, GNAudioStereo, false },           // nothing to pass on
        { 0, GNAudioMono, false },
        { GNAudioStereo, 0, false },
    };
    GNRef<GNMidiAudioEventMapper> alone = GNMidiAudioEventMapper::allocAndInit();
    for (const FormatCase& f : formats)
        EXPECT_EQ(alone->supportsChannelFormats(f.input, f.output), f.supported) << f.input << " " << f.output;

    // The chain is built by hand and not by the rig, because the rig sets the mapper to stereo,
    // while here its formats have to come from the track.
    for (GNAudioChannelFormat format : { GNAudioStereo, GNAudioMono }) {
        SCOPED_TRACE(format);
        GNOwned<GNAudioNullDevice> device = GNAudioNullDevice::allocAndInit();
        device->setBufferSize(256);
        device->loadDriver();
        GNRef<GNAudioMixer> mixer = GNAudioMixer::allocAndInit().get();
        mixer->setFollowsTransport(false);
        mixer->setDevice(device.get());
        GNRef<GNMidiInstrument> instrument = GNTestToneInstrument::create();
        // The instrument's output is set to the track's format, so that it fits the mapper's input
        // once the track has passed its format on.
        instrument->setOutputChannelFormat(format);
        instrument->setSampleRate(device->getSampleRate());
        instrument->setBufferSize(device->getBufferSize());
        instrument->run();
        GNRef<GNMidiAudioEventMapper> mapper = GNMidiAudioEventMapper::allocAndInit();
        GNAudioProcessorConnect(instrument, mapper);
        GNOwned<GNMidiComponent> keyboard = GNMidiComponent::allocAndInit();
        mapper->connectPort(keyboard.get());
        GNAudioMixerTrack* track = GNAudioMixerTrack::create();
        track->setChannelFormat(format);
        track->setOutProcessor(mapper);
        mixer->addTrack(track);
        device->run();
        // No line of this test sets the mapper's formats. They are read after the device was
        // started, when the track's format must have reached both sides.
        EXPECT_EQ(mapper->getInputChannelFormat(), format);
        EXPECT_EQ(mapper->getOutputChannelFormat(), format);
        const auto render = [&] {
            {
                GNNoAllocationScope tripwire;
                device->renderNextBuffer();
            }
            // Only the first device channel is looked at, which carries the sound in the mono and
            // the stereo case alike.
            const float* left = device->getDeviceOutputBuffers()[0];
            return std::vector<float>(left, left + device->getBufferSize());
        };
        EXPECT_TRUE(isSilent(render()));
        GNMidiEventPacket* packet = GNMidiEventPacket::create();
        const uint8_t press[] = { 0x90, 69, 100 };
        packet->setData(press, 3);
        keyboard->sendPacket(packet);
        const std::vector<float> sounding = render();
        // Looks past the first frame, because a sine starts at 0 and even a sounding buffer may
        // begin with a zero sample.
        EXPECT_NE(sounding[4], 0.0f);
        // The same order as in the rig's destructor: stop rendering, take the track and the device
        // from the mixer, then stop the instrument and disconnect.
        device->stop();
        mixer->removeTrack(track);
        mixer->setDevice(nullptr);
        instrument->stop();
        mapper->disconnectPort(keyboard.get());
        mapper->disconnectFromNeighbours();
        instrument->disconnectFromNeighbours();
    }
}

TEST_F(GNMidiInstrumentTest, ANewPortConfigurationMakesNewQueues)
{
    GNRef<EventRecordingInstrument> instrument = GNAllocAndInit<EventRecordingInstrument>();
    KeyboardRig rig(64, instrument);
    rig.device->run();
    // The keyboard has a single port connected, so its connection at index 0 leads to the mapper's
    // queue.
    GNMidiQueue* before = dynamic_cast<GNMidiQueue*>(
        static_cast<GNMidiConnection*>(rig.keyboard->getOutgoingConnections()->getObjectAtIndex(0))->getDestination());
    // No buffer is rendered between this press and the reconnection, so the message is still
    // waiting in the old queue when that one is given up.
    rig.press({ 0x90, 60, 1 });
    rig.mapper->disconnectPort(rig.keyboard);
    rig.mapper->connectPort(rig.keyboard);
    EXPECT_EQ(rig.mapper->getConnectedPorts()->getCount(), 1);
    GNMidiQueue* after = dynamic_cast<GNMidiQueue*>(
        static_cast<GNMidiConnection*>(rig.keyboard->getOutgoingConnections()->getObjectAtIndex(0))->getDestination());
    EXPECT_NE(before, after);
    rig.render();
    rig.render();
    EXPECT_TRUE(instrument->statuses.empty()) << "what waited in the old queue is lost";
    // A key pressed after the reconnection must arrive, and arrive once: two buffers are rendered
    // and a single status is expected.
    rig.press({ 0x90, 61, 1 });
    rig.render();
    rig.render();
    EXPECT_EQ(instrument->statuses, std::vector<uint8_t> { 0x90 });
}

TEST_F(GNMidiInstrumentTest, SignalsFollowBendPressureControllersAndParameters)
{
    GNRef<EventRecordingInstrument> instrument = GNAllocAndInit<EventRecordingInstrument>();
    GNList* events = GNList::create();
    // The bend's data bytes are low 0x00 and high 0x60: 0x60 * 128 = 12288, which is 4096 above
    // the centre 8192. Divided by 8192 that gives the 0.5 expected below.
    events->addObject(GNAudioProcessorEvent::eventWithMidiEvent(GNMidiEvent::createWithBytes(0xE0, 0x00, 0x60), 0));
    events->addObject(GNAudioProcessorEvent::eventWithMidiEvent(GNMidiEvent::createWithBytes(0xA0, 60, 99), 0));
    events->addObject(GNAudioProcessorEvent::eventWithMidiEvent(GNMidiEvent::createWithBytes(0xB0, 74, 12), 0));
    events->addObject(GNAudioProcessorEvent::eventWithParameter(0, 2.5f, 0));
    // The call gets the pitch bend signal, yet the checks below expect the signals of every kind
    // in the list to have followed their events.
    GNMidiInstrumentSignal* signal = instrument->getSignal(GNMidiInstrumentSignal::KindPitchBend, 0);
    {
        GNNoAllocationScope tripwire;
        instrument->updateSignals(signal, events);
    }
    EXPECT_FLOAT_EQ(instrument->getSignalValue(GNMidiInstrumentSignal::KindPitchBend, 0), 0.5f);
    // Pressure and controllers keep the raw value of the data byte, 99 and 12, while the pitch
    // bend is scaled around its centre.
    EXPECT_FLOAT_EQ(instrument->getSignalValue(GNMidiInstrumentSignal::KindPressure, 0), 99.0f);
    EXPECT_FLOAT_EQ(instrument->getSignalValue(GNMidiInstrumentSignal::KindController, 74), 12.0f);
    // Controller 75 received no event and still reads as 0.
    EXPECT_FLOAT_EQ(instrument->getSignalValue(GNMidiInstrumentSignal::KindController, 75), 0.0f);
    EXPECT_FLOAT_EQ(instrument->getSignalValue(GNMidiInstrumentSignal::KindParameter, 0), 2.5f);
    // The instrument has one parameter, so asking for the signal of index 1 gives null and raises
    // nothing.
    EXPECT_EQ(instrument->getSignal(GNMidiInstrumentSignal::KindParameter, 1), nullptr);
    EXPECT_EQ(raisedBy([&] { instrument->updateSignals(nullptr, events); }).reason.find("signal") != std::string::npos,
        true);
    GNList* outOfRange = GNList::create();
    // Index 3 is out of range for an instrument with one parameter. The check below searches the
    // reason for the text of the failed condition, so rewording that condition means changing this
    // test too.
    outOfRange->addObject(GNAudioProcessorEvent::eventWithParameter(3, 1.0f, 0));
    EXPECT_NE(raisedBy([&] { instrument->updateSignals(signal, outOfRange); })
                  .reason.find("event->getParameterIndex() < getParameterCount()"),
        std::string::npos);
}

TEST_F(GNMidiInstrumentTest, VoiceBuffersMixToWhatVoicesAddThemselves)
{
    std::vector<std::vector<float>> rendered;
    // The order fixes the places in rendered: index 0 holds the voices that add in place, index 1
    // the ones with buffers of their own.
    for (bool ownBuffers : { false, true }) {
        SCOPED_TRACE(ownBuffers ? "voice buffers" : "added in place");
        GNTestToneInstrument* instrument = GNTestToneInstrument::create();
        // The choice is made before the rig starts the instrument. Once it runs, the first voice
        // must already have its buffers.
        instrument->setUsesVoiceBuffers(ownBuffers);
        KeyboardRig rig(128, instrument);
        rig.device->run();
        if (ownBuffers)
            EXPECT_NE(static_cast<GNPolyMidiInstrumentVoice*>(instrument->getVoices()->getObjectAtIndex(0))->getVoiceBuffers(),
                nullptr);
        // Two keys sound together, because with a single voice there would be nothing to mix.
        rig.press({ 0x90, 60, 100 });
        rig.press({ 0x90, 64, 100 });
        rig.render();
        // The buffer with the start of the notes is rendered and thrown away, and the one after it
        // is kept for the comparison.
        rendered.push_back(rig.render());
    }
    ASSERT_EQ(rendered.size(), 2u);
    // The two ways may add the same numbers in a different order, and float sums then can differ
    // in the last bits, hence a tolerance and not equality.
    for (size_t i = 0; i < rendered[0].size(); ++i)
        EXPECT_NEAR(rendered[0][i], rendered[1][i], 1e-6f) << i;
}
