// The mixer as a model: spare slots, channel names, the main-out pair and its
// preference, the default input, solo and mute through group tracks, sends,
// routing that would loop, undo, and the archives of every version.
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerAux.h"
#include "GNAudio/GNAudioMixerEqualizer.h"
#include "GNAudio/GNAudioMixerInsert.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"
#include "GNFoundation/GNUndoManager.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/MixerFixtures.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/UndoTreeHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Drives a mixer and its tracks through setters, preferences, undo and archives, and checks the
// state they leave rather than any sound. The fixture's helpers put tracks and titled groups into
// a mixer, and the free functions below it write a graph to an archive and read one back. Archives
// of other versions are forged field by field, so those tests also pin down the stored field
// order. Preferences are state that reaches beyond a single mixer: a change is delivered by
// fireQueued, and the two keys used here are cleared after each test.
class GNAudioMixerModelTest : public EngineTest {
protected:
    void TearDown() override
    {
        // Null takes out whatever a test stored under the two keys, so that a mixer or track made
        // by a later test does not start from a leftover channel.
        for (const char* key : { "GNAudioMixerDefaultMainOut", "GNAudioMixerDefaultInput" })
            useTestPreferences()->setObjectForKey(nullptr, text(key));
        // The clearing above queues changes of its own. They are delivered here, while the base
        // fixture is still up, instead of waiting until after its tear-down.
        fireQueued();
        EngineTest::TearDown();
    }

    static GNString* text(const char* value) { return GNString::createWithCString(value); }

    // Copies the texts out so that two lists compare by content and order, and a failure prints
    // both. The cast is unchecked: the list may hold only strings.
    static std::vector<std::string> strings(GNList* list)
    {
        std::vector<std::string> result;
        for (int32_t i = 0; i < list->getCount(); ++i)
            result.push_back(textOf(static_cast<GNString*>(list->getObjectAtIndex(i))));
        return result;
    }

    // The format is set before the track joins, so the mixer meets it as mono or stereo from the
    // start. The type stays that of a new track, and a test that needs another sets it afterwards.
    static GNAudioMixerTrack* track(GNAudioMixer* mixer, GNAudioChannelFormat format = GNAudioMono)
    {
        GNAudioMixerTrack* track = GNAudioMixerTrack::create();
        track->setChannelFormat(format);
        mixer->addTrack(track);
        return track;
    }

    // The track is already a titled group when it is added. Other tracks are then routed to it by
    // that title, and a full group table is met in addTrack rather than in setType.
    static GNAudioMixerTrack* group(GNAudioMixer* mixer, const char* title)
    {
        GNAudioMixerTrack* track = GNAudioMixerTrack::create();
        track->setType(GNAudioMixerGroupTrack);
        track->setTitle(text(title));
        mixer->addTrack(track);
        return track;
    }
};

GNData* archiveOf(GNObject* root)
{
    return archivedGraph(root);
}

// The pointer is used only between lock and unlock, so the bytes are copied out before the data is
// unlocked. Vectors also let two archives be compared byte for byte with EXPECT_EQ.
std::vector<uint8_t> bytesOf(GNData* data)
{
    data->lock();
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    std::vector<uint8_t> result(bytes, bytes + data->getLength());
    data->unlock();
    return result;
}

// Returns null when the archive is refused. The root may be of another class than the caller hopes
// for, so callers check it with a dynamic_cast before using it.
GNObject* readMixerArchive(GNData* data, std::string* error = nullptr)
{
    GNUnarchiver* unarchiver = GNUnarchiver::create();
    // Classes are admitted by name. A new class stored inside a mixer or track has to be added
    // here before these tests can read it; lists and strings are read without being named.
    for (const char* name : { "GNAudioMixer", "GNAudioMixerTrack", "GNAudioMixerAux", "GNAudioMixerInsert",
             "GNAudioMixerEqualizer", "GNAudioProcessor", "GNStorage" })
        unarchiver->allowClassname(name);
    GNObject* root = unarchiver->getRootObjectForData(data);
    // The error is written only when there is a message, so the caller's string stays as it was
    // after a clean read.
    if (error && unarchiver->getErrorMessage())
        *error = textOf(unarchiver->getErrorMessage());
    return root;
}

// Builds the packed float storage that gains and sends are archived as. The address handed over is
// that of the loop variable, so the storage must hold the values themselves, not refer to them.
// Size and encoding are set before the first element goes in.
GNStorage* floats(std::initializer_list<float> values)
{
    GNStorage* storage = GNStorage::create();
    storage->setRefersToElements(false);
    storage->setElementSize(sizeof(float));
    storage->setEncoding(GNStorage::EncodingFloat32);
    for (float value : values)
        storage->addElement(&value);
    return storage;
}

} // namespace

TEST_F(GNAudioMixerModelTest, SpareSlotsKeepOneEmptyAuxInsertAndEqualizer)
{
    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    // The mixer starts without any slot or bus. One call makes one of each, and the track's own
    // inserts and sends grow along with the mixer's counts.
    GNAudioMixerTrack* first = track(mixer);
    mixer->updateSpareSlots();
    EXPECT_EQ(mixer->getNumberOfAuxs(), 1);
    EXPECT_EQ(mixer->getNumberOfInserts(), 1);
    EXPECT_EQ(mixer->getNumberOfEqualizers(), 1);
    EXPECT_EQ(first->getInserts()->getCount(), 1);
    EXPECT_EQ(first->getAuxSendCount(), 1);

    // A used spare gets a new one behind it; two empty aux buses lose the later one.
    first->getInsertAtIndex(0)->setProcessor(GNAudioProcessor::create());
    GNAudioMixerAux* used = GNAudioMixerAux::create();
    used->setProcessor(GNAudioProcessor::create());
    mixer->_addAux(used);
    GNAudioMixerAux* laterEmpty = GNAudioMixerAux::create();
    mixer->_addAux(laterEmpty);
    GNAudioMixerAux* firstEmpty = mixer->getAuxAtIndex(0);
    // The buses now stand as empty, used, empty. The last one goes, which leaves two buses and two
    // sends. The only insert is in use, so a second is added behind it, while the equalizer is
    // still unused and stays alone.
    mixer->updateSpareSlots();
    EXPECT_EQ(mixer->getNumberOfInserts(), 2);
    EXPECT_EQ(mixer->getNumberOfEqualizers(), 1);
    EXPECT_EQ(mixer->getNumberOfAuxs(), 2);
    EXPECT_EQ(mixer->getAuxAtIndex(0), firstEmpty);
    EXPECT_EQ(mixer->getAuxAtIndex(1), used);
    EXPECT_EQ(first->getAuxSendCount(), 2);

    // Unused slots go one per call; the count never falls below 0.
    first->getInsertAtIndex(0)->setProcessor(nullptr);
    mixer->updateSpareSlots();
    EXPECT_EQ(mixer->getNumberOfInserts(), 1);
    // The first call goes from 1 to 0; the second finds no slot left and must change nothing.
    mixer->removeInsertSlot();
    mixer->removeInsertSlot();
    EXPECT_EQ(mixer->getNumberOfInserts(), 0);
    EXPECT_EQ(first->getInserts()->getCount(), 0);
}

TEST_F(GNAudioMixerModelTest, ChannelNamesFollowTheDeviceAndTheGroupTracks)
{
    struct Case {
        const char* name;
        int32_t outputs;  // 0: no device
        std::vector<std::string> outputNames;
        std::vector<std::string> stereoNames;
    };
    // The names come in a fixed order: the main out, single channels, pairs, then group titles.
    // Pairs start at odd numbers, and an odd last output still gets one: three outputs give 1-2
    // and 3-4. The stereo list holds the pairs alone.
    const Case cases[] = {
        { "three outputs list the pair 3-4", 3, { "Main", "1", "2", "3", "1-2", "3-4", "Drums" }, { "1-2", "3-4" } },
        { "two outputs", 2, { "Main", "1", "2", "1-2", "Drums" }, { "1-2" } },
        { "no device: the main out and the groups", 0, { "Main", "Drums" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the mixer reference, so that the reference is let go first and the rig
        // is destroyed after it.
        std::unique_ptr<MixerRig> rig;
        GNRef<GNAudioMixer> mixer;
        if (c.outputs > 0) {
            rig = std::make_unique<MixerRig>(c.outputs, 64);
            mixer = rig->mixer;
        } else {
            // The temporary owner ends with this statement; from then on the reference keeps the
            // mixer alive.
            mixer = GNAudioMixer::allocAndInit().get();
        }
        group(mixer, "Drums");
        EXPECT_EQ(strings(mixer->getOutputChannelStrings()), c.outputNames);
        EXPECT_EQ(strings(mixer->getStereoOutputChannelStrings()), c.stereoNames);
    }
}

TEST_F(GNAudioMixerModelTest, MainOutStringsAndTheirChecks)
{
    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    struct Case {
        const char* value;
        int32_t mainOut;
    };
    // The text counts channels from 1 and the mixer from 0, so "3-4" becomes 2. The rows share one
    // mixer and run in order: the first must leave the initial 0, and the last moves the main out
    // back from 2.
    const Case cases[] = {
        { "3", 0 },    // one part: nothing changes
        { "3-4", 2 },  // channels 3 and 4
        { "1-2", 0 },
    };
    for (const Case& c : cases) {
        mixer->setMainOutChannelStringValue(text(c.value));
        EXPECT_EQ(mixer->getMainOutChannel(), c.mainOut) << c.value;
    }
    mixer->setMainOutChannel(2, 2);
    EXPECT_EQ(textOf(mixer->getMainOutChannelStringValue()), "3-4");
    // The main out has to be a pair that starts on an even channel. Channel 1, a count of 1 and a
    // null text each raise, and the check after them shows that none of the failed calls moved the
    // main out from 2.
    EXPECT_EQ(raisedBy([&] { mixer->setMainOutChannel(1, 2); }).name, "GNAssertionException");
    EXPECT_EQ(raisedBy([&] { mixer->setMainOutChannel(0, 1); }).name, "GNAssertionException");
    EXPECT_EQ(raisedBy([&] { mixer->setMainOutChannelStringValue(nullptr); }).name, "GNAssertionException");
    EXPECT_EQ(mixer->getMainOutChannel(), 2);
}

TEST_F(GNAudioMixerModelTest, AMainOutPreferenceThatNamesNoPairFallsBackToTheFirst)
{
    struct Case {
        int32_t preference;
        int32_t mainOut;
    };
    // The rig has four outputs, channels 0 to 3. Of these values 3 is odd, -2 is negative and 4
    // lies past the last channel, so each gives 0; 2 names the second pair and is kept.
    const Case cases[] = { { 3, 0 }, { -2, 0 }, { 4, 0 }, { 2, 2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preference);
        useTestPreferences()->setObjectForKey(GNNumber::createWithInt(c.preference), text("GNAudioMixerDefaultMainOut"));
        // The change is delivered before the rig exists, so the check that follows sees what a
        // mixer picks up when it is made, not how it reacts to a change.
        fireQueued();
        LogCapture log;
        MixerRig rig(4, 64);
        EXPECT_EQ(rig.mixer->getMainOutChannel(), c.mainOut);
        // A change of the preference is checked the same way.
        rig.mixer->setMainOutChannel(2, 2);
        // Adding 100 gives 103, 98, 104 and 102, none of them a channel of this rig. The main out
        // was put on 2 just before, so the 0 comes from the fallback and is not simply left over.
        useTestPreferences()->setObjectForKey(GNNumber::createWithInt(c.preference + 100), text("GNAudioMixerDefaultMainOut"));
        fireQueued();
        EXPECT_EQ(rig.mixer->getMainOutChannel(), 0);
    }
}

TEST_F(GNAudioMixerModelTest, TheDefaultInputPreferenceMovesAudioTracksInputs)
{
    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    GNAudioMixerTrack* stereo = track(mixer, GNAudioStereo);
    GNAudioMixerTrack* mono = track(mixer, GNAudioMono);
    GNAudioMixerTrack* instrument = track(mixer, GNAudioMono);
    instrument->setType(GNAudioMixerInstrumentTrack);
    // Channel 5 lies inside the pair 4 and 5, so the stereo track moves down to 4 to keep a whole
    // pair, while the mono track takes 5 itself. The instrument track is no audio track and keeps
    // its 0.
    useTestPreferences()->setObjectForKey(GNNumber::createWithInt(5), text("GNAudioMixerDefaultInput"));
    fireQueued();
    EXPECT_EQ(stereo->getInChannel(), 4);
    EXPECT_EQ(stereo->getInChannelCount(), 2);
    EXPECT_EQ(mono->getInChannel(), 5);
    EXPECT_EQ(mono->getInChannelCount(), 1);
    EXPECT_EQ(instrument->getInChannel(), 0);
    // A new track starts from the preference.
    EXPECT_EQ(GNAudioMixerTrack::create()->getInChannel(), 5);
}

TEST_F(GNAudioMixerModelTest, SoloAndMuteDecideWhichTracksAreAudible)
{
    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    GNAudioMixerTrack* soloed = track(mixer);
    GNAudioMixerTrack* plain = track(mixer);
    GNAudioMixerTrack* invisible = track(mixer);
    invisible->setIsInvisible(true);
    GNAudioMixerTrack* mutedSoloed = track(mixer);
    mutedSoloed->setIsMuted(true);
    EXPECT_FALSE(mutedSoloed->isAudible());
    soloed->setIsSolo(true);
    mutedSoloed->setIsSolo(true);
    // Solo wins over mute, so the muted track is heard once it is soloed itself. The invisible
    // track is not silenced by the solos of others, and it is left out of the visible count: 3 of
    // 4.
    EXPECT_TRUE(soloed->isAudible());
    EXPECT_FALSE(plain->isAudible());
    EXPECT_TRUE(invisible->isAudible());
    EXPECT_TRUE(mutedSoloed->isAudible());
    EXPECT_EQ(mixer->getNumberOfVisibleTracks(), 3);
    // Clearing takes off the solos but leaves the mutes, so the plain track is heard again and the
    // muted one falls silent.
    mixer->clearAllSolos();
    EXPECT_TRUE(plain->isAudible());
    EXPECT_FALSE(mutedSoloed->isAudible());
    // The permanently processed track stays audible while muted.
    mixer->setPermanentlyProcessedTrack(mutedSoloed);
    EXPECT_TRUE(mutedSoloed->isAudible());
    // Removing the track also ends its role as the permanently processed one, so its mute counts
    // again.
    mixer->removeTrack(mutedSoloed);
    EXPECT_EQ(mixer->getPermanentlyProcessedTrack(), nullptr);
    EXPECT_FALSE(mutedSoloed->isAudible());
}

TEST_F(GNAudioMixerModelTest, SoloThroughAGroupTrackFollowsItsMembers)
{
    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    GNAudioMixerTrack* drums = group(mixer, "Drums");
    GNAudioMixerTrack* kick = track(mixer);
    GNAudioMixerTrack* snare = track(mixer);
    // Routing goes by the group's title, which is why the group is in the mixer before its members
    // are pointed at it.
    kick->setOutChannelStringValue(text("Drums"));
    snare->setOutChannelStringValue(text("Drums"));
    // The group is solo as long as at least one member is. The snare goes on and off while the
    // kick stays on, so the group must hold; only when the kick goes off as well does it let go.
    kick->setSoloWithGroup(true);
    EXPECT_TRUE(drums->isSolo());
    snare->setSoloWithGroup(true);
    snare->setSoloWithGroup(false);
    EXPECT_TRUE(drums->isSolo());  // the kick is still soloed
    kick->setSoloWithGroup(false);
    EXPECT_FALSE(drums->isSolo());
    // Soloing or muting the group reaches its members.
    drums->setSoloWithGroup(true);
    EXPECT_TRUE(kick->isSolo());
    EXPECT_TRUE(snare->isSolo());
    drums->setMuteWithGroup(true);
    EXPECT_TRUE(kick->isMuted());
    EXPECT_TRUE(snare->isMuted());
}

TEST_F(GNAudioMixerModelTest, SendsKeepTheirGainWhileBypassed)
{
    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    // The bus is there before the track, so the track gets its one send on joining. Index 0 is
    // then valid and index 1 is already past the end.
    mixer->_addAux(GNAudioMixerAux::create());
    GNAudioMixerTrack* t = track(mixer);
    struct Step {
        const char* name;
        std::function<void()> edit;
        float stored;
        float gain;
        bool bypassing;
    };
    // One float holds both gain and bypass: a negative value is a bypassed send, and its size is
    // the gain. A stored 0 also counts as off, but a gain set on it turns it on, whereas -0.5 set
    // to 0.3 becomes -0.3. Each step starts from the state the one before it left, so their order
    // matters.
    const Step steps[] = {
        { "a new send is off at 0", [] {}, 0.0f, 0.0f, true },
        { "a gain turns a send at 0 on", [&] { t->setAuxGainFloatValueAtIndex(0.5f, 0); }, 0.5f, 0.5f, false },
        { "bypassing keeps the gain", [&] { t->setIsAuxBypassingAtIndex(true, 0); }, -0.5f, 0.5f, true },
        { "a gain on a bypassed send stays off", [&] { t->setAuxGainFloatValueAtIndex(0.3f, 0); }, -0.3f, 0.3f, true },
        { "on again", [&] { t->setIsAuxBypassingAtIndex(false, 0); }, 0.3f, 0.3f, false },
        { "an index beyond the sends changes nothing", [&] { t->setAuxGainFloatValueAtIndex(0.9f, 1); }, 0.3f, 0.3f,
            false },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit();
        // Reads the raw value, since the getters show gain and bypass apart and would hide a wrong
        // sign. Exact comparison works because changing the sign of a float does not round it.
        EXPECT_EQ(static_cast<float*>(t->getSends()->getBytes())[0], step.stored);
        EXPECT_EQ(t->getAuxGainFloatValueAtIndex(0), step.gain);
        EXPECT_EQ(t->isAuxBypassingAtIndex(0), step.bypassing);
        EXPECT_EQ(t->isAuxSendActiveAtIndex(0), !step.bypassing);
    }
    // A second aux bus inserted first shifts the send.
    mixer->_insertAuxAtIndex(GNAudioMixerAux::create(), 0);
    // Sends follow their bus by position. A bus inserted at 0 brings a new send there, off, and
    // moves the 0.3 to index 1; removing that bus brings it back to 0.
    EXPECT_EQ(t->getAuxSendCount(), 2);
    EXPECT_EQ(t->getAuxGainFloatValueAtIndex(1), 0.3f);
    EXPECT_TRUE(t->isAuxBypassingAtIndex(0));
    mixer->_removeAux(mixer->getAuxAtIndex(0));
    EXPECT_EQ(t->getAuxSendCount(), 1);
    EXPECT_EQ(t->getAuxGainFloatValueAtIndex(0), 0.3f);
}

TEST_F(GNAudioMixerModelTest, RoutingThatWouldLoopAndGroupsBeyondTheTableAreRefused)
{
    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    GNAudioMixerTrack* a = group(mixer, "A");
    GNAudioMixerTrack* b = group(mixer, "B");
    GNAudioMixerTrack* c = group(mixer, "C");
    a->setOutChannelStringValue(text("B"));
    b->setOutChannelStringValue(text("C"));
    LogCapture log;
    // A already feeds B and B feeds C, so C into A would close a loop over three tracks, and the
    // next line tries the shortest loop, C into itself. Each attempt logs one line and leaves C on
    // the main out.
    c->setOutChannelStringValue(text("A"));
    c->setOutGroupTrack(c);
    EXPECT_EQ(c->getOutGroupTrack(), nullptr);
    EXPECT_TRUE(c->isRoutedToMainOut());
    EXPECT_EQ(log.count("would route it into itself"), 2);
    // A group may not be titled "Main".
    c->setTitle(text("Main"));
    EXPECT_EQ(textOf(c->getTitle()), "C");

    // Starts from the three groups above and fills the table exactly to its limit, so that the
    // next group is the first one too many.
    for (int32_t i = mixer->getNumberOfGroupTracks(); i < GNAudioMixer::kMaxGroupTracks; ++i)
        group(mixer, "G");
    EXPECT_EQ(mixer->getNumberOfGroupTracks(), GNAudioMixer::kMaxGroupTracks);
    // There are two ways past the limit: adding a track that is already a group, and turning a
    // track of the mixer into one. Each is refused with one log line, hence the count of 2, and
    // the second track stays an audio track.
    group(mixer, "One too many");
    GNAudioMixerTrack* plain = track(mixer);
    plain->setType(GNAudioMixerGroupTrack);
    EXPECT_EQ(mixer->getNumberOfGroupTracks(), GNAudioMixer::kMaxGroupTracks);
    EXPECT_EQ(plain->getType(), GNAudioMixerAudioTrack);
    EXPECT_EQ(log.count("at most 60 group tracks"), 2);
}

TEST_F(GNAudioMixerModelTest, EditsAreUndone)
{
    GNUndoManager* manager = GNUndoManager::create();
    // The mixer is made inside an undo tree so that its edits, and those of its tracks, are
    // recorded by this manager.
    auto mixer = GNRef<InUndoTree<GNAudioMixer>>::adopt(InUndoTree<GNAudioMixer>::allocAndInitInTree(manager));
    struct Case {
        const char* name;
        std::function<void()> edit;
        std::function<bool()> undone;
    };
    GNRef<GNAudioMixerTrack> t = GNAudioMixerTrack::create();
    mixer->addTrack(t);
    // Adding the track was recorded too. That step is closed and dropped, so the first undo below
    // can reach only the edit of its own case.
    manager->closeCurrentFrame();
    manager->removeAllActions();
    // All cases work on the same mixer, and each relies on the undo before it: the aux case, for
    // instance, expects to return to no bus at all. The first makes two gain edits in one frame,
    // so a single undo must go back to 1.0 and not stop at 0.25.
    const Case cases[] = {
        { "a track's gain", [&] { t->setGainFloatValue(0.25f); t->setGainFloatValue(0.5f); },
            [&] { return t->getGainFloatValue() == 1.0f; } },
        { "the main out", [&] { mixer->setMainOutChannel(2, 2); }, [&] { return mixer->getMainOutChannel() == 0; } },
        { "an aux bus", [&] { mixer->_addAux(GNAudioMixerAux::create()); },
            [&] { return mixer->getNumberOfAuxs() == 0 && t->getAuxSendCount() == 0; } },
        { "an insert slot", [&] { mixer->addInsertSlot(); }, [&] { return mixer->getNumberOfInserts() == 0; } },
        { "a removed track", [&] { mixer->removeTrack(t); }, [&] { return mixer->getTrackCount() == 1; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        // Closing the frame turns everything the edit recorded into one step for undo to take
        // back.
        manager->closeCurrentFrame();
        ASSERT_TRUE(manager->canUndo());
        manager->undo();
        EXPECT_TRUE(c.undone());
    }
    // The manager lets go of what its steps hold while the mixer still has it.
    manager->removeAllActions();
    // This removal is recorded as well, so the actions are cleared once more after it.
    mixer->removeTrack(t);
    manager->removeAllActions();
}

TEST_F(GNAudioMixerModelTest, TheCurrentArchivesRoundTripBitForBit)
{
    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    // The output count comes first: the main out pair at 2 and the gain at index 3 both need four
    // channels. The slots and the bus are likewise made before the tracks, which then have an
    // equalizer, an insert and a send to set.
    mixer->setOutputChannelCount(4);
    mixer->setMainOutChannel(2, 2);
    mixer->addEqualizerSlot();
    mixer->addInsertSlot();
    mixer->_addAux(GNAudioMixerAux::create());
    GNAudioMixerTrack* drums = group(mixer, "Drums");
    drums->setChannelFormat(GNAudioStereo);
    GNAudioMixerTrack* kick = track(mixer);
    kick->setTitle(text("Kick"));
    kick->setGainFloatValue(0.3f);
    kick->setPanFloatValue(-0.25f);
    kick->setAuxGainFloatValueAtIndex(0.7f, 0);
    kick->setIsAuxBypassingAtIndex(true, 0);
    kick->setOutChannelStringValue(text("Drums"));
    kick->getEqualizerAtIndex(0)->setProcessor(GNAudioProcessor::create());
    kick->getEqualizerAtIndex(0)->setIsBypassing(true);
    kick->getInsertAtIndex(0)->setIsBypassing(true);
    mixer->setGainForOutputChannelAtIndex(0.5f, 3);

    GNData* first = archiveOf(mixer);
    ASSERT_NE(first, nullptr);
    auto* read = dynamic_cast<GNAudioMixer*>(readMixerArchive(first));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getMainOutChannel(), 2);
    EXPECT_EQ(read->getNumberOfEqualizers(), 1);
    EXPECT_EQ(read->getGainForOutputChannelAtIndex(3), 0.5f);
    GNAudioMixerTrack* readKick = read->getTrackAtIndex(1);
    ASSERT_NE(readKick, nullptr);
    // Links inside the graph must lead to the objects that were read: the mixer from its track,
    // the group from its member, and further down the track from its equalizer slot.
    EXPECT_EQ(readKick->getMixer(), read);
    EXPECT_EQ(readKick->getOutGroupTrack(), read->getTrackAtIndex(0));
    EXPECT_EQ(readKick->getGainFloatValue(), 0.3f);
    EXPECT_EQ(readKick->getPanFloatValue(), -0.25f);
    EXPECT_EQ(readKick->getAuxGainFloatValueAtIndex(0), 0.7f);
    EXPECT_TRUE(readKick->isAuxBypassingAtIndex(0));
    // The equalizer slot reads back what it wrote, the fields after it too.
    ASSERT_NE(readKick->getEqualizerAtIndex(0), nullptr);
    EXPECT_TRUE(readKick->getEqualizerAtIndex(0)->isBypassing());
    EXPECT_NE(readKick->getEqualizerAtIndex(0)->getProcessor(), nullptr);
    EXPECT_EQ(readKick->getEqualizerAtIndex(0)->getTrack(), readKick);
    EXPECT_TRUE(readKick->getInsertAtIndex(0)->isBypassing());
    EXPECT_EQ(textOf(readKick->getTitle()), "Kick");
    // Writing the mixer that was read and comparing bytes also covers stored fields that no check
    // above asks for.
    GNData* second = archiveOf(read);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(bytesOf(second), bytesOf(first));
}

TEST_F(GNAudioMixerModelTest, OlderMixerArchivesReadWithTheirDefaults)
{
    useTestPreferences()->setObjectForKey(GNNumber::createWithInt(2), text("GNAudioMixerDefaultMainOut"));
    fireQueued();
    struct Case {
        int32_t version;
        int32_t equalizers;
        int32_t mainOut;
    };
    // A version 1 archive has no equalizer count and reads as 0. Versions before 4 store no main
    // out, so they take the 2 from the preference set above; version 4 stores a 4 of its own,
    // which wins over it.
    const Case cases[] = { { 1, 0, 2 }, { 2, 3, 2 }, { 3, 3, 2 }, { 4, 3, 4 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Fields are read by position, so the calls below must follow the stored order exactly.
        // One field too many or too few for a version would shift all those after it.
        ForgedObject* forged = ForgedObject::createAs("GNAudioMixer", c.version);
        // The processor's part: output and input processors, no parameters,
        // and from a mixer of version 3 on the superobject.
        forged->addObject(nullptr)->addObject(nullptr)->addBool(false);
        if (c.version == 3)
            forged->addObject(nullptr);
        // The insert count, the lists of tracks and aux buses, both empty, and the gains of four
        // output channels. These are stored in each of the versions tried.
        forged->addInt(2)->addObject(GNList::create())->addObject(GNList::create())->addObject(floats({ 1, 1, 1, 1 }));
        if (c.version <= 2)
            forged->addObject(nullptr);
        if (c.version >= 2)
            forged->addInt(3);
        if (c.version >= 4)
            forged->addInt(4)->addInt(2);
        auto* mixer = dynamic_cast<GNAudioMixer*>(readMixerArchive(archiveForgedGraph(forged)));
        ASSERT_NE(mixer, nullptr);
        EXPECT_EQ(mixer->getNumberOfInserts(), 2);
        EXPECT_EQ(mixer->getNumberOfEqualizers(), c.equalizers);
        EXPECT_EQ(mixer->getMainOutChannel(), c.mainOut);
        EXPECT_EQ(mixer->getOutputChannelGainCount(), 4);
    }
}

// A track wakes asking its mixer whether any track is solo: entries of the
// mixer's lists that are no track or aux bus, or repeat one, are left out
// (with a log line) before any object wakes, never taken for tracks.
TEST_F(GNAudioMixerModelTest, StrayEntriesOfTheTrackListsAreLeftOutBeforeTracksWake)
{
    ForgedObject* mixer = ForgedObject::createAs("GNAudioMixer", 4);
    ForgedObject* track = ForgedObject::createAs("GNAudioMixerTrack", 8);
    track->addInt(0)->addInt(0)->addInt(2)->addBool(false)->addBool(false);
    track->addObject(GNList::create())->addObject(floats({}));
    // The mixer lists this track and the track names its mixer, so the two point at each other;
    // the way back is put in as a reference.
    track->addFloat(0.0f)->addFloat(0.0f)->addFloat(1.0f)->addBool(false)->addObjectReference(mixer)->addBool(false);
    track->addInt(GNAudioStereo)->addObject(text("Kick"))->addInt(GNAudioMixerAudioTrack);
    track->addObject(GNList::create())->addObject(nullptr)->addObject(nullptr)->addInt(2)->addInt(0)->addBool(false);
    // One real track among a string, a list and a repeat of itself makes three strays. The string
    // among the aux buses is the fourth, which gives the 4 in the log line.
    GNList* tracks = GNList::create();
    tracks->addObject(text("no track"));
    tracks->addObject(track);
    tracks->addObject(GNList::create());
    tracks->addObject(track);
    GNList* auxes = GNList::create();
    auxes->addObject(text("no aux bus"));
    mixer->addObject(nullptr)->addObject(nullptr)->addBool(false);
    mixer->addInt(2)->addObject(tracks)->addObject(auxes)->addObject(floats({ 1, 1 }))->addInt(1)->addInt(0)->addInt(2);
    // The track comes first in the archive, so it is woken first.
    GNList* graph = GNList::create();
    graph->addObject(track);
    graph->addObject(mixer);
    LogCapture log;
    auto* readGraph = dynamic_cast<GNList*>(readMixerArchive(archiveForgedGraph(graph)));
    ASSERT_NE(readGraph, nullptr);
    ASSERT_EQ(readGraph->getCount(), 2);
    auto* read = dynamic_cast<GNAudioMixer*>(readGraph->getObjectAtIndex(1));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getTrackCount(), 1);
    EXPECT_EQ(read->getNumberOfAuxs(), 0);
    ASSERT_NE(read->getTrackAtIndex(0), nullptr);
    EXPECT_EQ(textOf(read->getTrackAtIndex(0)->getTitle()), "Kick");
    EXPECT_TRUE(log.contains("4 stored entries that are no track or aux bus, or repeat one, are left out"));
}

TEST_F(GNAudioMixerModelTest, OlderTrackArchivesReadWithTheirDefaults)
{
    struct Case {
        int32_t version;
        int32_t reWireFirstChannel;
        bool routedToMainOut;
    };
    // In channel 6; version 6 and later carry the ReWire channel (9),
    // version 7 and later the main-out routing (true here).
    const Case cases[] = { { 5, 6, false }, { 6, 9, false }, { 8, 9, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ForgedObject* forged = ForgedObject::createAs("GNAudioMixerTrack", c.version);
        // Neighbouring numbers differ, 6, 2, 1 here and 0.25, 0, 0.75 below, so a reader that
        // slips by one field fails the checks.
        forged->addInt(6)->addInt(2)->addInt(1)->addBool(false)->addBool(false);
        forged->addObject(GNList::create())->addObject(floats({ 0.5f }));
        forged->addFloat(0.25f)->addFloat(0.0f)->addFloat(0.75f)->addBool(false)->addObject(nullptr)->addBool(true);
        forged->addInt(GNAudioStereo)->addObject(text("Bass"))->addInt(GNAudioMixerAudioTrack);
        forged->addObject(GNList::create())->addObject(nullptr)->addObject(nullptr)->addInt(2);
        if (c.version >= 6)
            forged->addInt(9);
        if (c.version >= 7)
            forged->addBool(true);
        auto* read = dynamic_cast<GNAudioMixerTrack*>(readMixerArchive(archiveForgedGraph(forged)));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getInChannel(), 6);
        EXPECT_EQ(read->getOutChannel(), 2);
        EXPECT_EQ(read->getOutChannelCount(), 1);
        EXPECT_EQ(read->getPanFloatValue(), 0.25f);
        EXPECT_EQ(read->getGainFloatValue(), 0.75f);
        EXPECT_TRUE(read->isMuted());
        EXPECT_EQ(read->getChannelFormat(), GNAudioStereo);
        EXPECT_EQ(textOf(read->getTitle()), "Bass");
        EXPECT_EQ(read->getInChannelCount(), 2);
        EXPECT_EQ(read->getReWireFirstChannel(), c.reWireFirstChannel);
        EXPECT_EQ(read->isRoutedToMainOut(), c.routedToMainOut);
        EXPECT_EQ(read->getAuxGainFloatValueAtIndex(0), 0.5f);
    }
}

TEST_F(GNAudioMixerModelTest, ArchivesOfANewerVersionAreRefusedWithAClearError)
{
    struct Case {
        const char* className;
        int32_t version;
    };
    // The mixer and the track stand one above the highest versions read in the tests above, 4 and
    // 8. When a class gets a new version, its row here has to move up with it.
    const Case cases[] = {
        { "GNAudioMixer", 5 },
        { "GNAudioMixerTrack", 9 },
        { "GNAudioMixerAux", 2 },
        { "GNAudioMixerInsert", 5 },
        { "GNAudioMixerEqualizer", 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        std::string error;
        // The forged object has a version but no fields, so the refusal has to come from the
        // version number itself. The message must also name the class, so that it is clear which
        // object was too new.
        GNObject* read = readMixerArchive(archiveForgedGraph(ForgedObject::createAs(c.className, c.version)), &error);
        EXPECT_EQ(read, nullptr);
        EXPECT_NE(error.find("is newer than this program reads"), std::string::npos) << error;
        EXPECT_NE(error.find(c.className), std::string::npos) << error;
    }
}
