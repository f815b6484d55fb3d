/*
 * Checks that a melody can switch its first wave segment between playing the notes' scale steps
 * and playing its own algorithm, and that pitch edits rebuild the scale-step curve in either
 * state. detectedMelody supplies a melody and a segment whose play data are up to date. curveEnds
 * then reads the curve itself, while engineHearsScaleSteps compares it with the pitch array of the
 * play segment, so a correct curve and an audible one are checked separately. Segments left
 * waiting for an update are dealt with in TearDown.
 */
#include "Common/Model/SVMelody.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVData.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVPlaySegStruct.h"

#include "GNFoundation/GNRef.h"

#include "tests/support/TestHelpers.h"
#include "tests/support/WaveSegmentFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using W = SVWaveSegment;

// A melody of tonal notes over one analysed wave segment whose play data
// exist, as the definition editor shows a detected sound file. Autoreleased.
struct DetectedMelody {
    SVMelody* melody;
    SVWaveSegment* segment;
};

DetectedMelody detectedMelody(const std::vector<NoteShape>& notes, double duration)
{
    SVWaveSegment* segment = analysedSegment(notes, duration);
    // Plain playback: render mode 2, never the scale steps' 5.
    segment->_setPlayAlgorithm(SVPlayAlgorithmParams::createDefaultParams());
    SVMelody* melody = SVMelody::create();
    melody->_setNotesHaveTonalMeaning(true);
    addNotesToMelody(melody, segment->getNotes());
    segment->updatePlayData();
    return { melody, segment };
}

// The scale-step curve's first and last frame in cents.
std::vector<float> curveEnds(SVWaveSegment* segment)
{
    // Cents count from MIDI note 0 at 8.1757989 Hz, so 440 Hz gives 6900, rounded to whole cents.
    // The last value is read at the index of the frame count, one past the last frame, so the
    // curve must hold at least one value more than the segment has frames.
    const std::vector<float> hertz = floatsOf(segment->getPlayData(W::ScalePitchCurve));
    auto cents = [](float h) { return static_cast<float>(std::round(1200.0 * std::log2(h / 8.1757989))); };
    return { cents(hertz.front()), cents(hertz[static_cast<size_t>(segment->getFrameCount())]) };
}

bool engineHearsScaleSteps(SVWaveSegment* segment)
{
    const std::vector<float> hertz = floatsOf(segment->getPlayData(W::ScalePitchCurve));
    return std::memcmp(segment->getPlaySegment()->getPlayArrayValues(SVPlaySegStruct::PitchArray), hertz.data(),
               hertz.size() * 4)
        == 0;
}

class MelodyDetectedPitch : public PoolTest {
protected:
    void TearDown() override
    {
        // The waiting list is shared between segments and outlives a single test, so it is worked
        // off here, before the base class tears down.
        SVWaveSegment::updateWaitingSegments();
        PoolTest::TearDown();
    }
};

} // namespace

TEST_F(MelodyDetectedPitch, SwitchesTheFirstSegmentBetweenScaleStepsAndItsAlgorithm)
{
    DetectedMelody fixture = detectedMelody({ { 0.0, 0.3, 6000.0f }, { 0.3, 0.6, 6400.0f } }, 0.6);
    SVPlaySegStruct* play = fixture.segment->getPlaySegment();
    // Taken before the first switch. The assertion keeps it apart from 5, or the mode could not
    // show whether the switch took effect.
    const int32_t algorithmMode = fixture.segment->getPlayAlgorithm()->getRenderModeIndex();
    ASSERT_NE(algorithmMode, 5);

    struct Step {
        bool on;
        int32_t mode;
    };
    // Twice on, to show a repeated switch keeps the mode; then off.
    const Step steps[] = { { true, 5 }, { true, 5 }, { false, algorithmMode } };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.on);
        fixture.melody->setPlaysDetectedPitch(step.on);
        EXPECT_EQ(play->getRenderModeIndex(), step.mode);
        EXPECT_EQ(fixture.segment->playsScalePitches(), step.on);
        EXPECT_EQ(engineHearsScaleSteps(fixture.segment), step.on);
    }
    EXPECT_EQ(curveEnds(fixture.segment), (std::vector<float> { 6000.0f, 6400.0f }));
}

TEST_F(MelodyDetectedPitch, PitchOperationsRebuildTheScaleStepCurve)
{
    struct Case {
        const char* name;
        bool heard;  // the steps are played while the operation runs
        bool byOperation;  // assignSelectedNotesToScaleStepsBy, else a direct assignment and the refresh
        int32_t steps;
        float expectedFirst;
    };
    const Case cases[] = {
        { "two steps up while heard", true, true, 2, 6200.0f },
        { "one step down, not heard", false, true, -1, 5900.0f },
        { "refresh after three steps up, heard", true, false, 3, 6300.0f },
        { "refresh after one step down, not heard", false, false, -1, 5900.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetectedMelody fixture = detectedMelody({ { 0.0, 0.4, 6000.0f }, { 0.4, 0.8, 6700.0f } }, 0.8);
        fixture.melody->setPlaysDetectedPitch(true);
        // Switched on and off again rather than left alone, so the rows that are not heard start
        // from a segment that has already been through the switch.
        if (!c.heard)
            fixture.melody->setPlaysDetectedPitch(false);
        SVMelodyNote* first = segmentNote(fixture.segment, 0);
        if (c.byOperation) {
            // The operation takes its notes from the selection, which lives in the display reps:
            // the root shows the melody, and its one selected child shows the first note.
            GNRef<RKDisplayRep> root = GNRef<RKDisplayRep>::adopt(RKDisplayRep::allocAndInit().detach());
            root->setDisplayedItem(fixture.melody);
            RKDisplayRep* rep = RKDisplayRep::allocAndInit().autorelease();
            rep->setDisplayedItem(first);
            root->addChildRep(rep);
            root->selectChildRep(rep);
            fixture.melody->setCurrentDisplayRep(root.get());
            fixture.melody->assignSelectedNotesToScaleStepsBy(c.steps);
            // root gives up its reference at the end of this block, so the melody lets go of it
            // first.
            fixture.melody->setCurrentDisplayRep(nullptr);
        } else {
            RKToneScale* scale = first->getToneScale();
            // A direct assignment leaves the curve at 6000 until the refresh. With 100 cents to a
            // step, three steps up then give 6300 and one down 5900.
            first->assignToScaleStep(scale, first->getScaleStepIndex(0, scale) + c.steps, true);
            EXPECT_EQ(curveEnds(fixture.segment).front(), 6000.0f) << "not rebuilt before the refresh";
            fixture.melody->refreshPitchDisplayOfAllNotes();
        }
        // The second note keeps its step.
        EXPECT_EQ(curveEnds(fixture.segment), (std::vector<float> { c.expectedFirst, 6700.0f }));
        EXPECT_EQ(engineHearsScaleSteps(fixture.segment), c.heard);
    }
}
