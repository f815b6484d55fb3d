// The track: its play chain (linked and unlinked with the melody's wave
// segments, undone, walked by the audio thread meanwhile), its silence under
// mute and solo, its melody and name, and its mixer track.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNNoAllocationScope.h"

#include "tests/support/BufferReaderThread.h"
#include "tests/support/PlayChainWalk.h"
#include "tests/support/ChangeKindRecorder.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UndoTreeHelpers.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

class Track : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        arrangement = SVArrangement::allocAndInit();
        manager = arrangement->createUndoManager();
        track = arrangement->addNewTrack();
        observer = GNRef<ChangeKindRecorder>::adopt(ChangeKindRecorder::allocAndInitWithManager(nullptr));
        track->addChangeObserver(observer);
        wave = sourceWaveWithFrames(8.0, 100.0);
    }
    void TearDown() override
    {
        track->removeChangeObserver(observer);
        arrangement->dismantle();
        arrangement.reset();
        SVWaveSegment::updateWaitingSegments();
        PoolTest::TearDown();
    }

    // A segment of the wave with one note, not in any melody.
    SVWaveSegment* looseSegment(double start)
    {
        return segmentWithNotes(wave, start, 1.0, { { start, start + 0.5 } });
    }

    // The play segments of the chain, from the track's head and from the
    // renderer's, which must agree.
    std::vector<SVPlaySegStruct*> chain()
    {
        std::vector<SVPlaySegStruct*> fromTrack;
        for (SVPlaySegStruct* s = track->getPlayChain(); s && fromTrack.size() < 10; s = s->getNext())
            fromTrack.push_back(s);
        std::vector<SVPlaySegStruct*> fromRenderer;
        for (SVPlaySegStruct* s = track->getRenderer()->getFirstSegment(); s && fromRenderer.size() < 10;
             s = s->getNext())
            fromRenderer.push_back(s);
        EXPECT_EQ(fromTrack, fromRenderer);
        return fromTrack;
    }

    GNRef<SVArrangement> arrangement;
    GNUndoManager* manager = nullptr;
    SVTrack* track = nullptr;
    GNRef<ChangeKindRecorder> observer;
    SVSourceWave* wave = nullptr;
};

TEST_F(Track, ThePlayChainLinksEachSegmentOnceAndItsHeadFollowsRemovals)
{
    SVWaveSegment* a = looseSegment(0.0);
    SVWaveSegment* b = looseSegment(2.0);
    SVWaveSegment* c = looseSegment(4.0);
    SVPlaySegStruct* pa = a->getPlaySegment();
    SVPlaySegStruct* pb = b->getPlaySegment();
    SVPlaySegStruct* pc = c->getPlaySegment();
    const std::vector<std::string> changed = { "playChainDidChangeKind" };
    struct Step {
        const char* why;
        std::function<void()> edit;
        std::vector<SVPlaySegStruct*> chain;
        bool changes;
    };
    const Step steps[] = {
        { "the first becomes the head", [&] { track->_addWaveSegmentToPlayChain(a); }, { pa }, true },
        { "added twice", [&] { track->_addWaveSegmentToPlayChain(a); }, { pa }, false },
        { "a new one comes second", [&] { track->_addWaveSegmentToPlayChain(b); }, { pa, pb }, true },
        { "and the next one too", [&] { track->_addWaveSegmentToPlayChain(c); }, { pa, pc, pb }, true },
        { "removing the head", [&] { track->_removeWaveSegmentFromPlayChain(a); }, { pc, pb }, true },
        { "removing one not linked", [&] { track->_removeWaveSegmentFromPlayChain(a); }, { pc, pb }, false },
        { "removing the tail", [&] { track->_removeWaveSegmentFromPlayChain(b); }, { pc }, true },
        { "removing the last", [&] { track->_removeWaveSegmentFromPlayChain(c); }, {}, true },
    };
    std::vector<std::vector<SVPlaySegStruct*>> before;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        before.push_back(chain());
        observer->kinds.clear();
        manager->openNewUndoFrame();
        step.edit();
        manager->closeCurrentFrame();
        EXPECT_EQ(chain(), step.chain);
        EXPECT_EQ(observer->kinds, step.changes ? changed : std::vector<std::string> {});
    }
    // Undone step by step, the chain goes back through every state.
    for (size_t i = before.size(); i-- > 0;) {
        SCOPED_TRACE(steps[i].why);
        if (steps[i].changes)
            manager->undo();
        std::vector<SVPlaySegStruct*> expected = before[i];
        std::vector<SVPlaySegStruct*> got = chain();
        // Undo re-links a segment as the second, not where it was: the
        // renderer plays the same segments, in whatever order.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }
}

TEST_F(Track, WaveSegmentsJoinAndLeaveTheChainWithTheirMelody)
{
    SVMelody* melody = track->getMelody();
    SVWaveSegment* first = looseSegment(0.0);
    SVWaveSegment* second = looseSegment(2.0);
    manager->openNewUndoFrame();
    first->insertIntoMelodyAtTime(melody, nullptr, 0.0);
    second->insertIntoMelodyAtTime(melody, nullptr, 2.0);
    manager->closeCurrentFrame();
    EXPECT_EQ(chain(), (std::vector<SVPlaySegStruct*> { first->getPlaySegment(), second->getPlaySegment() }));
    manager->openNewUndoFrame();
    first->removeFromMelody();
    manager->closeCurrentFrame();
    EXPECT_EQ(chain(), std::vector<SVPlaySegStruct*> { second->getPlaySegment() });
    manager->undo();
    EXPECT_EQ(first->getMelody(), melody);
    EXPECT_TRUE(track->isInPlayChain(first->getPlaySegment()));
    EXPECT_EQ(chain().size(), 2u);
    // Taking the track apart leaves nothing for the renderer to play.
    track->dismantle();
    EXPECT_EQ(chain(), std::vector<SVPlaySegStruct*> {});
    EXPECT_EQ(melody->getAllWaveSegments()->getCount(), 0);
}

TEST_F(Track, ASilencedTrackPassesNoTimeStamp)
{
    struct Case {
        const char* why;
        bool muted;
        bool soloed;
        bool neighbourSoloed;
        bool armed;
        bool started;
    };
    const Case cases[] = {
        { "playing", false, false, false, false, true },
        { "muted", true, false, false, false, false },
        { "a soloed neighbour", false, false, true, false, false },
        { "soloed beside a soloed neighbour", false, true, true, false, true },
        { "muted beside a soloed neighbour", true, false, true, false, false },
        { "muted beside a soloed neighbour, armed for recording", true, false, true, true, true },
    };
    SVTrack* neighbour = arrangement->addNewTrack();
    SVWaveSegment* segment = looseSegment(0.0);
    segment->getPlaySegment()->setPlayRange(0.0, 4.0);
    track->_addWaveSegmentToPlayChain(segment);
    GNAudioMixerTrack* own = track->getMixerTrack();
    GNAudioMixerTrack* other = neighbour->getMixerTrack();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        own->setIsMuted(c.muted);
        own->setIsSolo(c.soloed);
        other->setIsSolo(c.neighbourSoloed);
        own->setIsRecording(c.armed);
        track->updatePlaySegmentsForTime(GNAudioTimeStamp::timeStampWithSongTime(1.0));
        EXPECT_EQ(segment->getPlaySegment()->isStarted(), c.started);
        // Outside its range the segment stops whatever the track.
        track->updatePlaySegmentsForTime(GNAudioTimeStamp::timeStampWithSongTime(6.0));
        EXPECT_FALSE(segment->getPlaySegment()->isStarted());
    }
    own->setIsRecording(false);
}

TEST_F(Track, TheMixerTrackAndTheMelodyShareTheName)
{
    GNAudioMixerTrack* mixerTrack = track->getMixerTrack();
    SVMelody* melody = track->getMelody();
    EXPECT_EQ(textOf(track->getName()), "Track 1");
    EXPECT_EQ(textOf(mixerTrack->getTitle()), "Track 1");
    EXPECT_TRUE(melody->isMelodyNameInital());
    // The same name changes nothing.
    mixerTrack->setTitle(str("Track 1"));
    EXPECT_TRUE(melody->isMelodyNameInital());
    // Another name renames the melody, which is no longer the initial one.
    mixerTrack->setTitle(str("Lead"));
    EXPECT_EQ(textOf(melody->getName()), "Lead");
    EXPECT_FALSE(melody->isMelodyNameInital());
    track->rename(str("Vocals"));
    EXPECT_EQ(textOf(mixerTrack->getTitle()), "Vocals");
    EXPECT_EQ(melody->getTrack(), track);
    EXPECT_EQ(melody->getSuperobject(), track);
    EXPECT_EQ(melody->getUndoManager(), manager);
    // A track without melody is named after its place.
    GNRef<SVTrack> bare = SVTrack::allocAndInit();
    arrangement->_insertTrackAtIndex(bare, 0);
    EXPECT_EQ(textOf(bare->getName()), "Track 1");
    EXPECT_EQ(track->getIndex(), 1);
}

TEST_F(Track, ExchangingTheMixerTrackOrTheMelodyUndoes)
{
    GNAudioMixerTrack* old = track->getMixerTrack();
    // The mixer track plays what the track's renderer renders.
    EXPECT_EQ(old->getSourceProcessor(), track->getRenderer());
    GNRef<GNAudioMixerTrack> replacement = GNAudioMixerTrack::allocAndInit();
    GNRef<SVTrack> empty = SVTrack::allocAndInit();
    GNRef<SVMelody> melody = SVMelody::allocAndInit();
    arrangement->_insertTrackAtIndex(empty, 1);
    observer->kinds.clear();
    manager->openNewUndoFrame();
    track->installMixerTrack(replacement);
    empty->setMelody(melody);
    manager->closeCurrentFrame();
    EXPECT_EQ(track->getMixerTrackIfAny(), replacement.get());
    EXPECT_EQ(replacement->getSourceProcessor(), track->getRenderer());
    EXPECT_EQ(old->getSourceProcessor(), nullptr);
    EXPECT_EQ(textOf(replacement->getTitle()), "Track 1");
    EXPECT_EQ(melody->getTrack(), empty.get());
    EXPECT_EQ(observer->kinds, std::vector<std::string> { "mixerTrackWasExchangedKind" });
    // The old mixer track's renames no longer reach the track. (The old
    // channel is still in the arrangement's mixer, whose edits are undoable
    // through the arrangement: this one is not part of the test's frame.)
    manager->disableUndoRegistration();
    old->setTitle(str("Elsewhere"));
    manager->enableUndoRegistration();
    EXPECT_EQ(textOf(track->getName()), "Track 1");
    manager->undo();
    EXPECT_EQ(track->getMixerTrackIfAny(), old);
    EXPECT_EQ(empty->getMelody(), nullptr);
    EXPECT_EQ(melody->getTrack(), nullptr);
}

TEST_F(Track, WalkingTheChainAndReadingTheSettingsAllocateNothing)
{
    for (int32_t i = 0; i < 3; ++i)
        track->_addWaveSegmentToPlayChain(looseSegment(2.0 * i));
    arrangement->_setArrPitch(1.25f);
    SVSonavireProcessor* renderer = track->getRenderer();
    int32_t walked = 0;
    float sum = 0.0f;
    {
        GNNoAllocationScope tripwire;
        for (SVPlaySegStruct* s = renderer->getFirstSegment(); s; s = s->getNext()) {
            ++walked;
            sum += s->getMelodyValues() ? 1.0f : 0.0f;
        }
        const SVArrangementPlaySettings* settings = renderer->getPlaySettings();
        for (int32_t i = 0; i < SVArrangementPlaySettings::kCount; ++i)
            sum += settings->getValue(i);
    }
    EXPECT_EQ(walked, 3);
    // 0.03 + 1.25 + 21 x 1.0; the loose segments play in no melody.
    EXPECT_FLOAT_EQ(sum, 22.28f);
}

class TrackChainThreads : public Track { };

// The audio thread walks the chain from the renderer's head in every buffer
// while the user-interface thread takes a segment out of the melody and
// undoes and redoes it. Every segment a buffer reaches must still be whole:
// linked to its melody's play values, which the segment gives up only after
// it left the chain and the buffer that might stand on it is over.
TEST_F(TrackChainThreads, NotesAreEditedAndUndoneWhileTheAudioThreadWalksTheChain)
{
    SVMelody* melody = track->getMelody();
    std::vector<GNRef<SVWaveSegment>> segments;
    manager->openNewUndoFrame();
    for (int32_t i = 0; i < 3; ++i) {
        segments.emplace_back(looseSegment(2.0 * i));
        segments.back()->insertIntoMelodyAtTime(melody, nullptr, 2.0 * i);
    }
    manager->closeCurrentFrame();
    ASSERT_EQ(chain().size(), 3u);
    SVSonavireProcessor* renderer = track->getRenderer();
    // Each buffer walks the chain many times, so that it lasts into the
    // edits, and checks at its end that what it reached is still whole.
    BufferReaderThread audio([renderer] { return walkPlayChainWhole(renderer, 200, 3); });
    for (int32_t round = 0; round < 120; ++round) {
        SVWaveSegment* edited = segments[static_cast<size_t>(round % 3)];
        manager->openNewUndoFrame();
        edited->removeFromMelody();
        manager->closeCurrentFrame();
        audio.nextRound();
        manager->undo();
        audio.nextRound();
        manager->redo();
        audio.nextRound();
        manager->undo();
        audio.nextRound();
    }
    EXPECT_EQ(audio.finish(), 0);
    EXPECT_EQ(chain().size(), 3u);
}

} // namespace
