// The mixer's pass on the null device: every output sample against a
// reference computed here from the gain and pan laws, the order of group
// tracks, aux returns, the idle countdown, MIDI offsets, output gains and
// meters, the file player on the main-out pair, and the pass beside edits.
#include "GNAudio/GNAudioFilePlayer.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerAux.h"
#include "GNAudio/GNAudioMixerEqualizer.h"
#include "GNAudio/GNAudioMixerInsert.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "tests/GNAudio/support/CachedSoundFiles.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/MixerFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Buffers start at multiples of this length counted from frame 0, so the references find sample i
// of buffer b at frame b * 64 + i; the third buffer covers frames 128 to 191.
constexpr int32_t kFrames = 64;

using GNAudioMixerProcessingTest = EngineTest;

GNString* text(const char* value)
{
    return GNString::createWithCString(value);
}

// Pan is a balance, not a constant-power law: it lowers the side it moves away from and never
// raises the other. At 0 both sides pass at 1; at +0.25 the left is 0.75 and the right stays 1.
float left(float pan)
{
    return pan > 0.0f ? 1.0f - pan : 1.0f;
}

float right(float pan)
{
    return pan < 0.0f ? 1.0f + pan : 1.0f;
}

// The first buffer whose sample differs from the reference, or -1.
struct Mismatch {
    int32_t channel = -1;
    int32_t frame = -1;
    float actual = 0.0f;
    float expected = 0.0f;
};

// Compares bit for bit, without a tolerance, so an expected function has to round as the mixer
// does, which includes the order of its multiplications. Channels are searched one after the
// other, so the mismatch returned is the earliest frame of the lowest differing channel, not the
// earliest in time. firstFrame turns the index within a buffer into the frame since the rig began.
Mismatch compare(const std::vector<std::vector<float>>& outputs, int64_t firstFrame,
    const std::function<float(int32_t, int64_t)>& expected)
{
    for (int32_t c = 0; c < static_cast<int32_t>(outputs.size()); ++c)
        for (int32_t i = 0; i < static_cast<int32_t>(outputs[c].size()); ++i) {
            const float want = expected(c, firstFrame + i);
            if (outputs[c][i] != want)
                return { c, i, outputs[c][i], want };
        }
    return {};
}

GNRef<SignalSource> sine()
{
    GNRef<SignalSource> source = GNAllocAndInit<SignalSource>();
    source->setSignal(Signal::Sine);
    return source;
}

// The reference takes its samples from the same signalValue function, at an absolute frame, so a
// source that restarted at each buffer would no longer match it from the second buffer on.
float S(int64_t frame, int32_t channel)
{
    return signalValue(Signal::Sine, frame, channel);
}

// One routing and its closed-form result. build runs once on a fresh rig before the first buffer;
// expected is then asked for each output channel with a frame counted from the rig's start, not
// from the buffer's.
struct LawCase {
    const char* name;
    int32_t outputs;
    std::function<void(MixerRig&)> build;
    std::function<float(int32_t channel, int64_t frame)> expected;
};

// 0.8 has no exact float value, so products with it round. The brackets in the expected functions
// below therefore matter: they fix which product is rounded first, and compare accepts no
// difference in the last bit.
constexpr float g = 0.8f;

const LawCase kLawCases[] = {
    { "pan +1 silences the left side and leaves the right at the gain", 2,
        [](MixerRig& rig) { rig.addTrack(sine(), GNAudioStereo, g)->setPanFloatValue(1.0f); },
        [](int32_t c, int64_t f) { return c == 0 ? (g * left(1.0f)) * S(f, 0) : (g * right(1.0f)) * S(f, 1); } },
    { "pan -0.5 halves the right side and keeps the left", 2,
        [](MixerRig& rig) { rig.addTrack(sine(), GNAudioStereo, g)->setPanFloatValue(-0.5f); },
        [](int32_t c, int64_t f) { return c == 0 ? g * S(f, 0) : (g * 0.5f) * S(f, 1); } },
    { "a stereo track into one channel adds half the sum of its sides", 2,
        [](MixerRig& rig) { rig.addTrack(sine(), GNAudioStereo, g)->setOutChannelStringValue(text("1")); },
        [](int32_t c, int64_t f) { return c == 0 ? (g * 0.5f) * (S(f, 0) + S(f, 1)) : 0.0f; } },
    { "a mono track on a stereo group reaches both sides at its gain", 2,
        [](MixerRig& rig) {
            // The track finds the group by its title, so the pointer is not needed. The track's
            // gain applies before the group's: 0.5 * (0.8 * S) reaches both sides.
            GNAudioMixerTrack* group = rig.addGroup("G", GNAudioStereo, 0.5f);
            (void)group;
            rig.addTrack(sine(), GNAudioMono, g)->setOutChannelStringValue(text("G"));
        },
        [](int32_t, int64_t f) { return 0.5f * (g * S(f, 0)); } },
    { "a mono track on the main-out pair reaches both sides", 2,
        [](MixerRig& rig) { rig.addTrack(sine(), GNAudioMono, g); },
        [](int32_t, int64_t f) { return g * S(f, 0); } },
    { "aux returns reach only the main-out pair", 4,
        [](MixerRig& rig) {
            // The track plays into outputs 3 and 4 while the aux returns to the main-out pair,
            // outputs 1 and 2. Direct and returned sound thus never share a channel, and a return
            // that leaked into the track's own outputs would change channels 2 and 3.
            GNAudioMixerAux* aux = GNAudioMixerAux::create();
            aux->setProcessor(GNAllocAndInit<ScaleEffect>().get());
            rig.mixer->_addAux(aux);
            GNAudioMixerTrack* track = rig.addTrack(sine(), GNAudioStereo, g);
            track->setOutChannelStringValue(text("3-4"));
            track->setAuxGainFloatValueAtIndex(0.5f, 0);
        },
        [](int32_t c, int64_t f) {
            // The send is taken after the track's gain: 0.5 * 0.8 = 0.4. The aux path, with its
            // effect left at the default scale, halves that again, so channels 0 and 1 carry 0.2
            // of the sine and channels 2 and 3 the direct 0.8.
            const float send = 0.5f * g;
            switch (c) {
            case 0: return 0.5f * (send * S(f, 0));
            case 1: return 0.5f * (send * S(f, 1));
            case 2: return g * S(f, 0);
            default: return g * S(f, 1);
            }
        } },
    { "a pre-fader aux send ignores the track's gain and a bypassed one adds nothing", 2,
        [](MixerRig& rig) {
            for (int32_t i = 0; i < 2; ++i) {
                GNAudioMixerAux* aux = GNAudioMixerAux::create();
                aux->setProcessor(GNAllocAndInit<ScaleEffect>().get());
                rig.mixer->_addAux(aux);
            }
            GNAudioMixerTrack* track = rig.addTrack(sine(), GNAudioMono, 0.0f);
            track->setAuxGainFloatValueAtIndex(0.5f, 0);
            track->setAuxGainFloatValueAtIndex(0.25f, 1);
            track->setIsAuxBypassingAtIndex(true, 1);
            // Post-fader at gain 0: the first send is silent too.
        },
        [](int32_t, int64_t) { return 0.0f; } },
    { "the output gain scales each channel", 2,
        [](MixerRig& rig) {
            rig.addTrack(sine(), GNAudioStereo, g);
            // Only channel 0 is lowered, so channel 1 shows that the gain belongs to one output
            // and not to the pair. It applies to the finished sum, after the track's own gain.
            rig.mixer->setGainForOutputChannelAtIndex(0.5f, 0);
        },
        [](int32_t c, int64_t f) { return c == 0 ? (g * S(f, 0)) * 0.5f : g * S(f, 1); } },
    { "without tracks the outputs are silent", 2, [](MixerRig&) {}, [](int32_t, int64_t) { return 0.0f; } },
};

} // namespace

TEST_F(GNAudioMixerProcessingTest, OutputsFollowTheGainAndPanLaws)
{
    for (const LawCase& c : kLawCases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own rig: the reference starts at frame 0, and tracks, auxes or
        // output gains left from an earlier case would be heard in the next.
        MixerRig rig(c.outputs, kFrames);
        c.build(rig);
        // Several buffers are compared because state carried from one to the next, such as the
        // source's position, can only go wrong after the first.
        for (int64_t buffer = 0; buffer < 3; ++buffer) {
            const Mismatch mismatch = compare(rig.render(), buffer * kFrames, c.expected);
            EXPECT_EQ(mismatch.channel, -1) << "buffer " << buffer << " channel " << mismatch.channel << " frame "
                                            << mismatch.frame << ": " << mismatch.actual << " instead of "
                                            << mismatch.expected;
        }
    }
}

TEST_F(GNAudioMixerProcessingTest, GroupTracksAreWorkedAfterTheGroupsRoutedIntoThem)
{
    // Each routing chain ends in the main-out pair; a group worked before the
    // group routed into it would sum that group's previous buffer.
    struct Case {
        const char* name;
        std::vector<const char*> listed;  // mixing order
        std::vector<const char*> chain;   // the source's track feeds the first, each feeds the next
    };
    // The groups are listed in the reverse of the order in which the sound passes through them, so
    // working them simply as listed would take every group before its input is ready.
    const Case cases[] = {
        { "P into Q, listed Q then P", { "Q", "P" }, { "P", "Q" } },
        { "Z into Y into X, listed X, Y, Z", { "X", "Y", "Z" }, { "Z", "Y", "X" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MixerRig rig(2, kFrames);
        std::map<std::string, GNAudioMixerTrack*> groups;
        for (const char* name : c.listed)
            groups[name] = rig.addGroup(name, GNAudioMono);
        GNAudioMixerTrack* source = rig.addTrack(sine(), GNAudioMono);
        source->setOutChannelStringValue(text(c.chain.front()));
        // Links each group to its successor: for Z, Y, X this routes Z into Y and Y into X. The
        // last group is left on its default output, the main-out pair, where the result is read.
        for (size_t i = 0; i + 1 < c.chain.size(); ++i)
            groups[c.chain[i]]->setOutChannelStringValue(text(c.chain[i + 1]));
        for (int64_t buffer = 0; buffer < 3; ++buffer) {
            // All gains are 1, so the sine must arrive unchanged and without delay. One group
            // worked too early would put S(f - 64) at frame f, and silence in the first buffer.
            const Mismatch mismatch
                = compare(rig.render(), buffer * kFrames, [](int32_t, int64_t f) { return S(f, 0); });
            EXPECT_EQ(mismatch.channel, -1) << "buffer " << buffer << " frame " << mismatch.frame;
        }
    }
}

TEST_F(GNAudioMixerProcessingTest, AnIdleAudioTrackIsSummedForTenBuffersThenStopsAndResetsWhenItResumes)
{
    MixerRig rig(2, kFrames);
    GNRef<SignalSource> source = GNAllocAndInit<SignalSource>();
    // The source reports idle after three buffers but goes on producing a nonzero signal. That is
    // what makes the countdown visible: a nonzero sample means that the track was still summed,
    // not that the source was busy.
    source->setIdleAfter(3);
    rig.addTrack(source, GNAudioMono);
    std::vector<bool> summed;
    for (int32_t buffer = 0; buffer < 16; ++buffer)
        summed.push_back(rig.render()[0][0] != 0.0f);
    // Three busy buffers, ten more while the countdown runs, then silence.
    const std::vector<bool> expected = { true, true, true, true, true, true, true, true, true, true, true, true, true,
        false, false, false };
    EXPECT_EQ(summed, expected);
    EXPECT_EQ(source->resets.load(), 1);  // the first busy buffer

    // A negative count makes the source busy again. The track must be heard in the very next
    // buffer, and the source is reset once more because it had stopped in between.
    source->setIdleAfter(-1);
    EXPECT_NE(rig.render()[0][0], 0.0f);
    EXPECT_EQ(source->resets.load(), 2);
}

TEST_F(GNAudioMixerProcessingTest, MidiPacketsReachTheInstrumentAtTheirSampleOffset)
{
    struct Case {
        const char* name;
        double time;  // seconds after the buffer's system time (0 on the null device)
        int32_t offset;
    };
    // An offset is the time multiplied by the sample rate, cut to whole frames: 0.002 * 44100 =
    // 88.2 gives 88. Times outside the buffer go to its first frame: -0.001 lies before it, and
    // 0.004 * 44100 = 176.4 lies beyond its 128 frames.
    const Case cases[] = {
        { "2 ms late at 44100 Hz", 0.002, 88 },
        { "on time", 0.0, 0 },
        { "stamped before the buffer", -0.001, 0 },
        { "stamped after the buffer", 0.004, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is longer than in the other tests because offset 88 would not fit into 64
        // frames.
        MixerRig rig(2, 128);
        GNAudioMixerTrack* track = GNAudioMixerTrack::create();
        track->setType(GNAudioMixerInstrumentTrack);
        track->setChannelFormat(GNAudioStereo);
        track->setOutProcessor(GNAllocAndInit<ImpulseInstrument>().get());
        rig.mixer->addTrack(track);
        track->getMidiQueue()->receivePacket(
            GNMidiEventPacket::packetWithEvent(GNMidiEvent::createNoteOn(0, 60, 100), c.time));
        const std::vector<std::vector<float>> outputs = rig.render();
        // Collecting every nonzero frame, rather than looking only at the expected one, also
        // catches a note that is played twice or an impulse that rings on.
        std::vector<int32_t> impulses;
        for (int32_t i = 0; i < 128; ++i)
            if (outputs[0][i] != 0.0f)
                impulses.push_back(i);
        EXPECT_EQ(impulses, std::vector<int32_t> { c.offset });
        EXPECT_EQ(outputs[1], outputs[0]);
    }
}

TEST_F(GNAudioMixerProcessingTest, OutputGainHalvesTheChannelAndItsMeter)
{
    MixerRig rig(2, kFrames);
    GNAudioMixerTrack* track = rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioStereo);
    rig.mixer->setGainForOutputChannelAtIndex(0.5f, 0);
    // The constant source gives 0.25 on the left and -0.5 on the right. The output gain turns the
    // left into 0.125, and the untouched right side keeps its sign.
    std::vector<std::vector<float>> outputs = rig.render();
    EXPECT_EQ(outputs[0][0], 0.125f);
    EXPECT_EQ(outputs[1][0], -0.5f);
    // The level read after two buffers is the larger of their peaks.
    track->setGainFloatValue(0.5f);
    // With the track at half gain this buffer peaks at 0.0625 on the left and 0.25 on the right.
    // Both are below the first buffer's 0.125 and 0.5, so a meter that kept only the latest buffer
    // would fail below.
    rig.render();
    EXPECT_EQ(rig.mixer->getOutputLevelAtIndex(0), 0.125f);
    EXPECT_EQ(rig.mixer->getOutputLevelAtIndex(0), 0.0f);  // read clears
    // Meters show magnitudes, so the sample -0.5 reads as 0.5. This read clears the level but not
    // the peak hold, which still gives 0.5 on the next line.
    EXPECT_EQ(rig.mixer->getOutputLevelAtIndex(1), 0.5f);
    EXPECT_EQ(rig.mixer->getOutputPeakHoldAtIndex(1), 0.5f);
    EXPECT_EQ(track->getLevel(), 0.5f);
    EXPECT_FALSE(rig.mixer->hasOutputClipped());
}

TEST_F(GNAudioMixerProcessingTest, TheFilePlayerPlaysIntoTheMainOutPairOrChannelZeroOfAOneOutputDevice)
{
    TemporaryFolder folder;
    // 20000 frames are far more than the 192 played in each case, so the end of the file is never
    // reached.
    GNSoundFile* file = makeCachedTestFile(folder / "mono.wav", 20000, 1, 44100);
    struct Case {
        const char* name;
        int32_t outputs;
        int32_t mainOut;
    };
    const Case cases[] = {
        { "the main-out pair of four outputs", 4, 2 },
        { "one output: channel 0 alone", 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MixerRig rig(c.outputs, kFrames);
        if (c.mainOut != 0)
            rig.mixer->setMainOutChannel(c.mainOut, 2);
        // Both cases play the same file object and both references begin at frame 0, so starting a
        // file has to begin at its first frame, wherever an earlier playback stopped.
        rig.mixer->getFilePlayer()->playSoundFile(file);
        for (int64_t buffer = 0; buffer < 3; ++buffer) {
            // The mono file has to appear equally on both channels of the pair. With one output,
            // channel 1 is named here but never asked for, since compare visits only the channels
            // that were rendered.
            const Mismatch mismatch = compare(rig.render(), buffer * kFrames, [&](int32_t channel, int64_t f) {
                return channel == c.mainOut || channel == c.mainOut + 1 ? cachedFrameValue(f, 0) : 0.0f;
            });
            EXPECT_EQ(mismatch.channel, -1) << "buffer " << buffer << " frame " << mismatch.frame;
        }
        rig.mixer->getFilePlayer()->playSoundFile(nullptr);
    }
}

// The buffer is rendered inside the edit and on the same thread. A pass that waited for the edit
// to end would hang here; it has to give up its buffer at once and count it.
TEST_F(GNAudioMixerProcessingTest, ABufferSkippedDuringAnEditIsSilent)
{
    MixerRig rig(2, kFrames);
    rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioStereo);
    EXPECT_NE(rig.render()[0][0], 0.0f);
    std::vector<std::vector<float>> during;
    rig.mixer->performStructuralEdit([&] {
        EXPECT_TRUE(rig.mixer->isEditing());
        during = rig.render();
    });
    // The skipped buffer must be written with zeros. Leaving the outputs alone would repeat
    // whatever the device's buffers held before.
    EXPECT_EQ(during, std::vector<std::vector<float>>(2, std::vector<float>(kFrames, 0.0f)));
    EXPECT_EQ(rig.mixer->getSkippedBufferCount(), 1);
    EXPECT_NE(rig.render()[0][0], 0.0f);
    EXPECT_EQ(rig.mixer->getSkippedBufferCount(), 1);
}

TEST_F(GNAudioMixerProcessingTest, APassThatRaisesLeavesNoProcessingMarkBehind)
{
    MixerRig rig(2, kFrames);
    GNAudioMixerTrack* failing = rig.addTrack(GNAllocAndInit<RaisingSource>().get(), GNAudioMono);
    rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioMono);
    // One failing track silences the whole buffer: the second track's constant signal is not heard
    // either.
    EXPECT_EQ(rig.render(), std::vector<std::vector<float>>(2, std::vector<float>(kFrames, 0.0f)));
    EXPECT_FALSE(rig.mixer->isProcessing());
    // An edit now waits for nothing, even with the device stopped.
    rig.device->stop();
    // Each waiting step moves the test clock by half a second and is counted, so a step count of 0
    // proves that the removal did not wait at all. With the device stopped, no later pass could
    // have cleared a mark that was left behind.
    _clock.step = 0.5;
    LogCapture log;
    rig.mixer->removeTrack(failing);
    EXPECT_EQ(_clock.steps.load(), 0);
    EXPECT_EQ(log.count("did not end"), 0);
    EXPECT_EQ(rig.mixer->getTrackCount(), 1);
}

TEST_F(GNAudioMixerProcessingTest, AnEditGivesUpWaitingForAPassThatNeverEnds)
{
    // A source that holds its buffer until the test lets it go.
    class HoldingSource : public GNAudioProcessor {
    public:
        void process(float**, float** outputs, int32_t frameCount) override
        {
            entered.store(true);
            while (!released.load())
                std::this_thread::yield();
            std::fill(outputs[0], outputs[0] + frameCount, 0.0f);
        }
        std::atomic<bool> entered { false };
        std::atomic<bool> released { false };
    };
    MixerRig rig(2, kFrames);
    GNRef<HoldingSource> source = GNAllocAndInit<HoldingSource>();
    rig.addTrack(source, GNAudioMono);
    std::thread audio([&] {
        GNThread::registerRealTimeThread(64);
        rig.device->renderNextBuffer();
        GNThread::unregisterRealTimeThread();
    });
    // The edit must not begin before the pass is inside the source, or it would find nothing to
    // wait for and the test would prove nothing.
    while (!source->entered.load())
        std::this_thread::yield();
    _clock.step = 0.5;
    LogCapture log;
    // The edit itself is empty, since only its waiting matters. It returns although the pass is
    // still held, because the source is released only afterwards.
    rig.mixer->performStructuralEdit([] {});
    EXPECT_EQ(log.count("did not end within 2 seconds"), 1);
    // At half a second per step the limit of 2 seconds is used up after about four steps; the
    // bound leaves a little room but still catches a wait that runs on.
    EXPECT_LE(_clock.steps.load(), 6);
    // The release has to come before the join, which would otherwise wait forever for the spinning
    // source. The join in turn comes before the last check, so that the pass has certainly ended.
    source->released.store(true);
    audio.join();
    EXPECT_FALSE(rig.mixer->isProcessing());
}

TEST_F(GNAudioMixerProcessingTest, ASlotThatCannotWorkInPlaceIsSkippedAndLoggedOnce)
{
    MixerRig rig(2, kFrames);
    GNAudioMixerTrack* track = rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioStereo);
    rig.mixer->addInsertSlot();
    LogCapture log;
    GNRef<ScaleEffect> effect = GNAllocAndInit<ScaleEffect>();
    // A scale of 0 would silence the track if the effect ran, so hearing the full 0.25 in every
    // buffer shows that the slot was passed over.
    effect->setScale(0.0f);
    effect->setInPlace(false);
    track->getInsertAtIndex(0)->setProcessor(effect);
    for (int32_t buffer = 0; buffer < 5; ++buffer)
        EXPECT_EQ(rig.render()[0][0], 0.25f);
    EXPECT_EQ(log.count("Insert effect cannot process input buffers. Ignoring."), 1);
    EXPECT_EQ(effect->processed.load(), 0);

    // One that can works in place; bypassed it leaves the sound alone.
    GNRef<ScaleEffect> halving = GNAllocAndInit<ScaleEffect>();
    halving->setScale(0.5f);
    // Replacing the processor also stops the one it replaces, as the next check shows. The new
    // effect then halves the signal from 0.25 to 0.125.
    track->getInsertAtIndex(0)->setProcessor(halving);
    EXPECT_FALSE(effect->isRunning());
    EXPECT_EQ(rig.render()[0][0], 0.125f);
    track->getInsertAtIndex(0)->setIsBypassing(true);
    EXPECT_EQ(rig.render()[0][0], 0.25f);
    // Bypassing takes the effect out of the signal path but does not stop it.
    EXPECT_TRUE(halving->isRunning());
}

TEST_F(GNAudioMixerProcessingTest, ADeviceChangeDisconnectsTheOldDevice)
{
    MixerRig rig(2, kFrames);
    GNOwned<ManyOutputsDevice> other = GNAllocAndInit<ManyOutputsDevice>();
    ASSERT_EQ(rig.device->getInputProcessor(), rig.mixer.get());
    // The default device changes: the mixer follows and lets the old one go.
    GNAudioDevice::activateDevice(other);
    // The test posts the notification itself. The checks follow directly, so the mixer must have
    // moved to the new device by the time the post returns.
    GNNotificationCenter::getDefaultCenter()->postNotification(
        GNAudioDeviceGetDefaultDeviceDidChangeNotification(), other.get(), nullptr, GNPostNow, 0);
    EXPECT_EQ(rig.mixer->getDevice(), other.get());
    EXPECT_EQ(rig.device->getInputProcessor(), nullptr);
    EXPECT_EQ(other->getInputProcessor(), rig.mixer.get());
    EXPECT_EQ(rig.mixer->getOutputProcessor(), other.get());
    // Moving back detaches the second device while it is still alive: it was declared after the
    // rig and is therefore destroyed first. The move also shows that an explicit device change
    // disconnects the old device just as the notification does.
    rig.mixer->setDevice(rig.device);
    EXPECT_EQ(other->getInputProcessor(), nullptr);
}

TEST_F(GNAudioMixerProcessingTest, OutputChannelsBeyondTheTablesStaySilent)
{
    // The capture must exist before the rig, because the message about the channel limit is logged
    // while the mixer meets the 300-channel device.
    LogCapture log;
    MixerRig rig(300, kFrames);
    EXPECT_EQ(rig.mixer->getOutputChannelGainCount(), GNAudioMixer::kMaxOutputChannels);
    EXPECT_EQ(log.count("only the first 255 are mixed"), 1);
    GNAudioMixerTrack* track = rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioMono);
    // Channel names count from 1, so this is index 298, well past the last mixed index of 254.
    track->setOutChannelStringValue(text("299"));
    const std::vector<std::vector<float>> outputs = rig.render();
    // Starts at the last mixed channel, which is silent because nothing is routed to it; the
    // channels after it are silent because the mixer has to clear them even though it does not mix
    // them.
    for (int32_t c = 254; c < 300; ++c)
        EXPECT_EQ(outputs[c], std::vector<float>(kFrames, 0.0f)) << c;
}

TEST_F(GNAudioMixerProcessingTest, AFullMixerAllocatesNothingPerBufferAfterTheFirst)
{
    TemporaryFolder folder;
    GNSoundFile* file = makeCachedTestFile(folder / "mono.wav", 20000, 1, 44100);
    MixerRig rig(2, kFrames);
    // The slots are added before any track here, and the tracks added later still have an insert
    // and an equalizer at index 0.
    rig.mixer->addInsertSlot();
    rig.mixer->addEqualizerSlot();
    for (int32_t a = 0; a < 4; ++a) {
        GNAudioMixerAux* aux = GNAudioMixerAux::create();
        aux->setProcessor(GNAllocAndInit<ScaleEffect>().get());
        rig.mixer->_addAux(aux);
    }
    for (int32_t t = 0; t < 32; ++t) {
        GNAudioMixerTrack* track = rig.addTrack(sine(), GNAudioStereo, 0.01f);
        // The pan runs through -0.5, -0.25, 0, 0.25 and 0.5 as t grows, so tracks panned to either
        // side and centred ones all take part in the pass.
        track->setPanFloatValue(static_cast<float>(t % 5) * 0.25f - 0.5f);
        for (int32_t a = 0; a < 4; ++a)
            track->setAuxGainFloatValueAtIndex(0.1f, a);
        track->getInsertAtIndex(0)->setProcessor(GNAllocAndInit<ScaleEffect>().get());
        track->getEqualizerAtIndex(0)->setProcessor(GNAllocAndInit<ScaleEffect>().get());
    }
    GNAudioMixerTrack* rewire = GNAudioMixerTrack::create();
    rewire->setReWireSource(text("ReWire Device"), 0);
    rig.mixer->addTrack(rewire);
    GNAudioMixerTrack* instrument = GNAudioMixerTrack::create();
    instrument->setType(GNAudioMixerInstrumentTrack);
    instrument->setOutProcessor(GNAllocAndInit<ImpulseInstrument>().get());
    rig.mixer->addTrack(instrument);
    rig.mixer->getFilePlayer()->playSoundFile(file);

    // The first buffer is rendered outside the allocation check, which allows the mixer to set up
    // what it needs once.
    rig.render();
    int32_t impulses = 0;
    for (int32_t buffer = 0; buffer < 20; ++buffer) {
        // Making the packet allocates, so it happens before the check begins; the pass then only
        // takes the packet from the queue.
        instrument->getMidiQueue()->receivePacket(
            GNMidiEventPacket::packetWithEvent(GNMidiEvent::createNoteOn(0, 60, 100), 0.0));
        {
            GNNoAllocationScope tripwire;
            // The device is called directly because the rig's render returns its samples in
            // vectors, and those would allocate inside the scope.
            rig.device->renderNextBuffer();
        }
        // The instrument answers a note with a sample of 1, so a held peak of exactly 1 means that
        // this buffer's note was played. Clearing the level after each buffer keeps one note from
        // being counted again in the next; the total of 20 then stands for one note in each
        // buffer.
        impulses += instrument->getPeakHold() == 1.0f;
        instrument->clearLevel();
    }
    EXPECT_EQ(impulses, 20);
    EXPECT_EQ(rewire->getType(), GNAudioMixerReWireTrack);
    EXPECT_EQ(rewire->getLevel(), 0.0f);
    EXPECT_GT(rig.mixer->getOutputLevelAtIndex(0), 0.0f);
}
