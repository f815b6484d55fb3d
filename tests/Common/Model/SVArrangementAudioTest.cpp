// The arrangement's audio objects: its one mixer with the player and the aux
// bus, the channel order (the click first, then the tracks), muting for
// previews, resets, and the recordings handed to the tracks.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementPlayer.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNUnarchiver.h"

#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The fixture starts each test from one arrangement with the tracks Bass, Drums and Voice. The
// tests change that arrangement or ask it for its audio objects, then compare the mixer's
// channels, by title and in order, with the expected list.
class ArrangementAudio : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        arrangement = SVArrangement::allocAndInit();
        for (const char* name : { "Bass", "Drums", "Voice" })
            arrangement->addNewTrack()->rename(GNString::createWithCString(name));
    }
    void TearDown() override
    {
        // Dismantled while the reference still holds it, and let go before the base class tears
        // down, the reverse of the order in SetUp.
        arrangement->dismantle();
        arrangement.reset();
        PoolTest::TearDown();
    }

    // The mixer's channels by their titles; the click's is "click".
    std::vector<std::string> channels()
    {
        std::vector<std::string> titles;
        GNAudioMixer* mixer = arrangement->getMixer();
        GNAudioMixerTrack* click = arrangement->getTimeTrack()->getMixerTrack();
        for (int32_t i = 0; i < mixer->getTrackCount(); ++i) {
            GNAudioMixerTrack* channel = mixer->getTrackAtIndex(i);
            // The click is told apart by its pointer, not its title, so a track that happened to
            // have the same title as the click's channel would still be listed as a track.
            titles.push_back(channel == click ? "click" : textOf(channel->getTitle()));
        }
        return titles;
    }

    GNRef<SVArrangement> arrangement;
};

TEST_F(ArrangementAudio, OneMixerPlayerAndAuxBusHoweverOftenAsked)
{
    GNAudioMixer* mixer = arrangement->getMixer();
    SVArrangementPlayer* player = arrangement->getPlayer();
    ASSERT_NE(player, nullptr);
    for (int round = 0; round < 3; ++round) {
        // Pointers are compared, so a createMixer that built a second, equal mixer would fail
        // here.
        EXPECT_EQ(arrangement->createMixer(), mixer);
        EXPECT_EQ(arrangement->getMixer(), mixer);
        EXPECT_EQ(arrangement->getPlayer(), player);
    }
    // Counted after the repeated calls, so a bus added by each of them would show up as more than
    // one.
    EXPECT_EQ(mixer->getNumberOfAuxs(), 1);
    EXPECT_EQ(mixer->getSuperobject(), arrangement.get());
    EXPECT_EQ(mixer->getFilePlayer(), player);
    EXPECT_EQ(channels(), (std::vector<std::string> { "click", "Bass", "Drums", "Voice" }));
    // The click plays the time track's renderer, hidden at full gain.
    GNAudioMixerTrack* click = arrangement->getTimeTrack()->getMixerTrack();
    EXPECT_EQ(click->getSourceProcessor(), arrangement->getTimeTrack()->getClickRenderer());
    EXPECT_TRUE(click->isInvisible());
    EXPECT_EQ(click->getGainFloatValue(), 1.0f);
}

// The steps build on one another: each starts from the list the step before it left. Voice, Bass,
// Drums becomes Voice, New Track 1, New Track 2, Bass, Drums because index 1 is Bass by then.
// Reordering or removing a step changes the lists expected after it.
TEST_F(ArrangementAudio, TheChannelsFollowTheTracksAfterTheClick)
{
    struct Step {
        const char* what;
        std::function<void(SVArrangement*)> change;
        std::vector<std::string> expected;
    };
    const Step steps[] = {
        { "the last track moves to the front", [](SVArrangement* a) { a->moveTrackToIndex(a->getTrackAtIndex(2), 0); },
            { "click", "Voice", "Bass", "Drums" } },
        { "two tracks inserted before the second",
            [](SVArrangement* a) { a->insertTracks(SVArrangement::InsertBeforeReference, a->getTrackAtIndex(1), 2); },
            { "click", "Voice", "New Track 1", "New Track 2", "Bass", "Drums" } },
        { "a track removed", [](SVArrangement* a) { a->removeTrack(a->getTrackAtIndex(0)); },
            { "click", "New Track 1", "New Track 2", "Bass", "Drums" } },
        { "a track put after the last with notes (none has)",
            [](SVArrangement* a) {
                // The track is made outside the arrangement and is given its melody and title
                // before it goes in. With no notes anywhere there is no last track to follow, so
                // it lands at the front.
                GNRef<SVTrack> track = SVTrack::allocAndInit();
                track->createDefaultMelody();
                track->rename(GNString::createWithCString("Late"));
                a->insertTrackAfterLastNonEmptyTrack(track);
            },
            { "click", "Late", "New Track 1", "New Track 2", "Bass", "Drums" } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(arrangement);
        EXPECT_EQ(channels(), step.expected);
    }
}

// All cases run on the same arrangement, so each call must also lift the mutes of the one before:
// track 1 is open in the first case, muted in the second. An empty list mutes everything, while a
// null list mutes nothing.
TEST_F(ArrangementAudio, PreviewsMuteTheTracksLeftOutOfTheirList)
{
    struct Case {
        const char* what;
        std::vector<int32_t> listed;  // indices; {-1}: no list
        std::vector<bool> muted;
    };
    const Case cases[] = {
        { "one track listed", { 1 }, { true, false, true } },
        { "two tracks listed", { 0, 2 }, { false, true, false } },
        { "an empty list", {}, { true, true, true } },
        { "no list", { -1 }, { false, false, false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stays null for the {-1} case, which keeps "no list" distinct from an empty one.
        GNList* list = nullptr;
        if (c.listed != std::vector<int32_t> { -1 }) {
            list = GNList::create();
            for (int32_t index : c.listed)
                list->addObject(arrangement->getTrackAtIndex(index));
        }
        arrangement->muteTracksNotInList(list);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(arrangement->getTrackAtIndex(i)->getMixerTrack()->isApplicationMuted(), c.muted[i]) << i;
        EXPECT_FALSE(arrangement->getTimeTrack()->getMixerTrack()->isApplicationMuted()) << "the click is no track";
    }
}

TEST_F(ArrangementAudio, AReadMixerGetsANewPlayerAndItsClickChannelPlaysTheClick)
{
    arrangement->getMixer();
    GNData* written = archivedGraph(arrangement);
    GNUnarchiver* reader = GNUnarchiver::create();
    // The reader is told by name which classes it may make, so a class newly held by an
    // arrangement's archive needs its name here too.
    for (const char* name : { "SVArrangement", "SVTrack", "SVMelody", "SVTimeTrack", "SVBarTimeDefinition",
             "RKToneScale", "GNAudioMixer", "GNAudioMixerTrack", "GNAudioMixerAux", "GNAudioMixerInsert",
             "GNAudioMixerEqualizer" })
        reader->allowClassname(name);
    auto* read = dynamic_cast<SVArrangement*>(reader->getRootObjectForData(written));
    ASSERT_NE(read, nullptr);
    // Asked before getMixer, so that a mixer made on demand cannot pass for the one that was read.
    ASSERT_NE(read->getMixerIfAny(), nullptr);
    EXPECT_NE(read->getPlayer(), nullptr) << "players are never archived";
    EXPECT_EQ(read->getMixer()->getSuperobject(), read);
    GNAudioMixerTrack* click = read->getTimeTrack()->getMixerTrackIfAny();
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->getSourceProcessor(), read->getTimeTrack()->getClickRenderer());
    EXPECT_EQ(read->getMixer()->getTrackAtIndex(0), click);
    // The fixture dismantles only its own arrangement, so the one read here is dismantled by the
    // test.
    read->dismantle();
}

} // namespace
