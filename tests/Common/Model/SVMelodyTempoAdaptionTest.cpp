// The melody following the arrangement's play tempo: the compensation each
// segment wants, when the notes adapt, the play algorithm of the segments,
// and the re-timing of notes from their score positions.
#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVPlayAlgorithmParams.h"

#include "GNAudio/GNAudioTimeManager.h"

#include "tests/support/MelodyOnArrangement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class TempoAdaption : public MelodyOnArrangement {
protected:
    void SetUp() override
    {
        MelodyOnArrangement::SetUp();
        following = addPlacedSegment({ { 1.0, 1.5 }, { 1.5, 2.0 } });
        ignoring = addPlacedSegment({ { 3.0, 3.5 }, { 3.5, 4.0 } });
        following->_setPlayAlgorithm(SVPlayAlgorithmParams::createMelodicParams());
        // Plain playback plays the recording at its own speed.
        ignoring->_setPlayAlgorithm(SVPlayAlgorithmParams::createDefaultParams());
        SVWaveSegment::updateWaitingSegments();
    }
    double wanted(SVWaveSegment* segment, int32_t index = 0)
    {
        return noteAt(segment->getNotes(), index)->getWantedTempoCompensation();
    }

    SVWaveSegment* following = nullptr;
    SVWaveSegment* ignoring = nullptr;
};

} // namespace

TEST_F(TempoAdaption, SegmentsWantTheTempoRaisedToTheAdaptionOrOne)
{
    struct Case {
        const char* what;
        double adaption;
        double tempo;
        double deviationBefore;   // from compensation 1
        double wantedFollowing;   // 1 / (tempo ^ adaption)
    };
    const Case cases[] = {
        { "full adaption at double tempo", 1.0, 2.0, 1.0, 0.5 },
        { "full adaption at half tempo", 1.0, 0.5, 1.0, 2.0 },
        { "adaption 0 wants compensation 1 whatever the tempo", 0.0, 3.0, 0.0, 1.0 },
        { "half adaption at four times the tempo", 0.5, 4.0, 1.0, 0.5 },
        { "a play tempo of 0 is taken as 0.0001", 1.0, 0.0, 9999.0, 10000.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        melody->_setPlayTempoAdaption(c.adaption);
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            note(i)->_setWantedTempoCompensation(1.0);
        arrangement->_setArrPlayTempo(c.tempo);
        EXPECT_NEAR(melody->getTempoAdaptionDeviation(), c.deviationBefore, 1e-9);

        melody->applyWantedTempoCompensation();
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(wanted(following, i), c.wantedFollowing, 1e-9);
            EXPECT_EQ(wanted(ignoring, i), 1.0) << "plain playback ignores the tempo";
            // The handle's compensation carries the wanted one (no pitch change).
            SVMelodyNote* adapted = noteAt(following->getNotes(), i);
            EXPECT_NEAR(adapted->getTimeHandle()->getTempoCompensation(),
                std::pow(c.wantedFollowing, following->getAttackBlend()), 1e-9);
        }
        EXPECT_NEAR(melody->getTempoAdaptionDeviation(), 0.0, 1e-9) << "adapted once, nothing deviates";
    }
}

TEST_F(TempoAdaption, NoDeviationWithoutTrackArrangementOrNotes)
{
    arrangement->_setArrPlayTempo(2.0);
    ASSERT_GT(melody->getTempoAdaptionDeviation(), 0.5);
    GNRef<SVMelody> loose = GNRef<SVMelody>::adopt(SVMelody::allocAndInit().detach());
    loose->setArrangement(arrangement);  // an arrangement, but no track
    addNotesToMelody(loose, segmentWithNotes(wave, 1.0, 1.0, { { 1.0, 2.0 } })->getNotes());
    EXPECT_EQ(loose->getTempoAdaptionDeviation(), 0.0);
    loose->applyWantedTempoCompensation();
    EXPECT_EQ(noteAt(loose->getNotes(), 0)->getWantedTempoCompensation(), 1.0);

    SVMelody* empty = arrangement->addNewTrack()->getMelody();
    EXPECT_EQ(empty->getTempoAdaptionDeviation(), 0.0);
}

// The arrangement adapts a melody only beyond a deviation of 0.05 and leaves
// the rest pending; the update completes it while the transport stands.
TEST_F(TempoAdaption, ThePlayTempoAdaptsBeyondFivePercentAndTheUpdateCompletesIt)
{
    struct Case {
        double tempo;
        bool adapts;
    };
    const Case cases[] = { { 1.04, false }, { 1.0 / 1.04, false }, { 1.06, true }, { 0.5, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        arrangement->_setArrPlayTempo(1.0);
        arrangement->updateTempoAdaptionOfMelodies();
        SVWaveSegment::updateWaitingSegments();
        ASSERT_EQ(wanted(following), 1.0);

        arrangement->setPlayTempoAndAdaptMelodies(c.tempo);
        EXPECT_EQ(arrangement->getPlayTempo(), c.tempo);
        EXPECT_EQ(melody->isTempoAdaptionPending(), c.adapts);
        EXPECT_NEAR(wanted(following), c.adapts ? 1.0 / c.tempo : 1.0, 1e-12);
        // The transport stands: the play data wait for the update.
        EXPECT_FALSE(SVWaveSegment::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(following));

        arrangement->updateTempoAdaptionOfMelodies();
        EXPECT_FALSE(melody->isTempoAdaptionPending());
        EXPECT_NEAR(wanted(following), 1.0 / c.tempo, 1e-12) << "the update adapts any deviation";
        EXPECT_TRUE(SVWaveSegment::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(following));
        SVWaveSegment::updateWaitingSegments();
    }
}

// While the transport plays, a new play tempo is heard at once (the play
// data follow), and the melody stays pending until the transport stands,
// when the update completes it.
TEST_F(TempoAdaption, WhilePlayingTheAdaptionStaysPendingUntilTheTransportStands)
{
    GNAudioTimeManager* transport = GNAudioTimeManager::getSharedTimeManager();
    transport->play(GNAudioTimeManager::PlayModeAsynchronous);
    transport->finishStarting();
    ASSERT_TRUE(transport->isPlaying());
    arrangement->setPlayTempoAndAdaptMelodies(2.0);
    EXPECT_TRUE(melody->isTempoAdaptionPending());
    EXPECT_EQ(wanted(following), 0.5);
    EXPECT_TRUE(SVWaveSegment::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(following))
        << "heard at once";
    SVWaveSegment::updateWaitingSegments();
    arrangement->updateTempoAdaptionOfMelodies();
    EXPECT_TRUE(melody->isTempoAdaptionPending()) << "not completed while playing";

    transport->beginStopping();
    transport->finishStopping();
    ASSERT_FALSE(transport->isPlaying());
    arrangement->updateTempoAdaptionOfMelodies();
    EXPECT_FALSE(melody->isTempoAdaptionPending());
    EXPECT_TRUE(SVWaveSegment::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(following));
}

TEST_F(TempoAdaption, TheAdaptionIsOneUndoStep)
{
    manager->openNewUndoFrame();
    arrangement->setPlayTempoAndAdaptMelodies(2.0);
    arrangement->updateTempoAdaptionOfMelodies();
    manager->closeCurrentFrame();
    ASSERT_EQ(wanted(following), 0.5);
    manager->undo();
    EXPECT_EQ(arrangement->getPlayTempo(), 1.0);
    EXPECT_EQ(wanted(following), 1.0);
    EXPECT_EQ(noteAt(following->getNotes(), 1)->getTimeHandle()->getTempoCompensation(), 1.0);
    manager->redo();
    EXPECT_EQ(wanted(following, 1), 0.5);
}

// A changed play algorithm fills its unset values from each segment's own
// set: one segment's values never reach another.
TEST_F(TempoAdaption, APartialPlayAlgorithmKeepsEachSegmentsOtherValues)
{
    following->_setPlayAlgorithm(SVPlayAlgorithmParams::createMelodicParams());
    ignoring->_setPlayAlgorithm(SVPlayAlgorithmParams::createPercussiveParams());
    SVPlayAlgorithmParams* request = SVPlayAlgorithmParams::create();
    request->setFourierSize(1024);
    melody->setPlayAlgorithmParamsForNotes(request, nullptr);
    EXPECT_EQ(following->getPlayAlgorithm()->getFourierSize(), 1024);
    EXPECT_EQ(ignoring->getPlayAlgorithm()->getFourierSize(), 1024);
    EXPECT_EQ(following->getPlayAlgorithm()->getAudioMaterial(), SVPlayAlgorithmParams::MaterialMelodic);
    EXPECT_EQ(ignoring->getPlayAlgorithm()->getAudioMaterial(), SVPlayAlgorithmParams::MaterialPercussive);
    EXPECT_NE(following->getPlayAlgorithm(), ignoring->getPlayAlgorithm());
}

// A segment that starts or stops following the tempo takes its new
// compensation at once.
TEST_F(TempoAdaption, ASegmentChangingItsTempoBehaviourIsAdapted)
{
    arrangement->setPlayTempoAndAdaptMelodies(2.0);
    arrangement->updateTempoAdaptionOfMelodies();
    ASSERT_EQ(wanted(ignoring), 1.0);
    const struct {
        const char* what;
        int32_t playbackMode;
        int32_t material;
        double wanted;
    } cases[] = {
        { "processed melodic follows", SVPlayAlgorithmParams::PlaybackProcessed, SVPlayAlgorithmParams::MaterialMelodic,
            0.5 },
        { "percussive material ignores", 0, SVPlayAlgorithmParams::MaterialPercussive, 1.0 },
        { "melodic again follows", 0, SVPlayAlgorithmParams::MaterialMelodic, 0.5 },
        { "plain playback ignores", SVPlayAlgorithmParams::PlaybackPlain, 0, 1.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SVPlayAlgorithmParams* request = SVPlayAlgorithmParams::create();
        request->setPlaybackMode(c.playbackMode);
        request->setAudioMaterial(c.material);
        melody->setPlayAlgorithmParamsForNotes(request, GNList::createWithObjects(note(2)));
        EXPECT_EQ(wanted(ignoring, 0), c.wanted);
        EXPECT_EQ(wanted(ignoring, 1), c.wanted);
        EXPECT_EQ(wanted(following), 0.5) << "the other segment stays";
    }
}

TEST_F(TempoAdaption, CommonPlayAlgorithmUnsetsWhatTheSegmentsDoNotShare)
{
    bool detected = false;
    SVPlayAlgorithmParams* common = melody->getCommonPlayAlgorithmParams(nullptr, &detected);
    EXPECT_TRUE(detected);
    EXPECT_EQ(common->getPlaybackMode(), SVPlayAlgorithmParams::kUnsetInt);
    EXPECT_EQ(common->getAudioMaterial(), SVPlayAlgorithmParams::kUnsetInt);
    EXPECT_EQ(common->getPlainTimeMode(), SVPlayAlgorithmParams::PlainTimeOriginal) << "shared by both";
    EXPECT_TRUE(SVPlayAlgorithmParams::isFloatUnset(common->getFormantCorrection()));

    // The notes of one segment: its own set.
    common = melody->getCommonPlayAlgorithmParams(GNList::createWithObjects(note(0), note(1)), &detected);
    EXPECT_EQ(common->getPlaybackMode(), SVPlayAlgorithmParams::PlaybackProcessed);
    EXPECT_EQ(common->getFourierSize(), 4096);

    wave->setDetected(false);
    melody->getCommonPlayAlgorithmParams(nullptr, &detected);
    EXPECT_FALSE(detected);

    SVMelody* empty = arrangement->addNewTrack()->getMelody();
    detected = true;
    common = empty->getCommonPlayAlgorithmParams(nullptr, &detected);
    EXPECT_FALSE(detected) << "no segments";
    ASSERT_NE(common, nullptr);
}

// Re-timing moves every note to the time of its score position; a handle
// whose length changes keeps its shape by scaling its arms, unless the
// change is below 0.01 %.
TEST_F(TempoAdaption, RetimingMovesNotesToTheirPositionsAndScalesArmsBeyondATolerance)
{
    struct Case {
        const char* what;
        double lengthFactor;
        bool scaled;
    };
    const Case cases[] = {
        { "0.005 % longer keeps the arms", 1.00005, false },
        { "0.02 % longer scales them", 1.0002, true },
        { "0.02 % shorter scales them", 1.0 / 1.0002, true },
    };
    SVMelodyNote* last = note(3);  // the last of its segment: it has an end of its own
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The note was placed at another tempo: its length follows the ratio.
        last->_setCurrentTempo(120.0 * c.lengthFactor);
        const double duration = last->getTimeHandleDuration();
        const double arm = last->getTimeHandle()->getStartArmLength();
        ASSERT_TRUE(melody->retimeNotesFromQuanta(nullptr));
        EXPECT_NEAR(last->getTimeHandleDuration(), duration * c.lengthFactor, 1e-9);
        EXPECT_NEAR(last->getTimeAnchor(), timeTrack()->getTimeForQuanta(last->getCurrentScorePositionQuanta()), 1e-9);
        const double change = std::fabs(last->getTimeHandle()->getStartArmLength() / arm - 1.0);
        if (c.scaled)
            EXPECT_GT(change, 0.00005);
        else
            EXPECT_LT(change, 1e-9);
        last->setCurrentScorePosition(last->getCurrentScorePositionQuanta(), false);
        last->_setCurrentTempo(120.0);
    }
}

TEST_F(TempoAdaption, NotesAffectedByRetiming)
{
    EXPECT_EQ(melody->getNotesAffectedByRetiming(nullptr)->getCount(), 4) << "none given: every note";
    EXPECT_EQ(melody->getNotesAffectedByRetiming(GNList::create())->getCount(), 0);
    // The first and the last note: nothing bounds the range.
    EXPECT_EQ(melody->getNotesAffectedByRetiming(GNList::createWithObjects(note(0), note(3)))->getCount(), 4);
    // Inner notes: the notes whose time meets the first one's start .. the
    // last one's follower's start (3.5 s), not the notes beyond.
    GNList* inner = melody->getNotesAffectedByRetiming(GNList::createWithObjects(note(1), note(2)));
    ASSERT_EQ(inner->getCount(), 2);
    EXPECT_EQ(inner->getObjectAtIndex(0), note(1));
    EXPECT_EQ(inner->getObjectAtIndex(1), note(2));
}
