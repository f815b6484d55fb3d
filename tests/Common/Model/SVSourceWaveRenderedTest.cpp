/*
 * Checks how SVSourceWave::takeNotesFromRenderedTrack turns a time range of a melody into the
 * notes, scale steps and tempo of a newly rendered wave. A case first puts notes into the
 * fixture's melody with play, then render writes a sine file for the range and hands the melody,
 * the range and the two factors to that function. The assertions read the wave that render
 * returns, while the bool it fills tells whether notes were taken. The melody is shared within a
 * test, so stopPlaying has to run before the next case plays its own notes.
 */
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNUndoManager.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Times are in seconds, used both in the source wave and in the melody. The default of 5700 cents
// is 220 Hz, since 8.1757989 * 2^(5700/1200) = 220, the same pitch that render defaults to.
struct Span {
    double start;
    double end;
    float cents = 5700.0f;
};

class RenderedRange : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        undo = GNUndoManager::allocAndInit();
        melody = GNRef<RecordingMelody>::adopt(RecordingMelody::allocAndInitWithManager(undo));
        arrangement = SVArrangement::allocAndInit();
        arrangement->setTimeTrack(SVTimeTrack::create());  // 4/4 at 120: 6144 quanta a second
        melody->setArrangement(arrangement);
        source = sourceWaveWithFrames(4.0, 441.0);
    }
    void TearDown() override
    {
        // Waiting segments and undo actions are dealt with while the melody and arrangement still
        // exist; the melody then lets go of the arrangement before either reference is dropped.
        SVWaveSegment::updateWaitingSegments();
        undo->removeAllActions();
        melody->setArrangement(nullptr);
        melody.reset();
        arrangement.reset();
        undo.reset();
        PoolTest::TearDown();
    }

    // The melody's notes, played where they were recorded, each at the
    // score position of its time; each note is a take of its own (a wave
    // segment), so that pauses lie between them.
    std::vector<SVWaveSegment*> play(const std::vector<Span>& spans)
    {
        std::vector<SVWaveSegment*> segments;
        for (const Span& span : spans) {
            SVWaveSegment* segment = SVWaveSegment::create();
            segment->_setSourceWave(source);
            SVMelodyNote* note = noteSpanning(span.start, span.end);
            note->_setOrigPitchCenter(span.cents);
            // At 6144 quanta a second a start of 0.5 s gives 3072. The factor holds only for the
            // default tempo set in SetUp.
            note->_setCurrentScorePositionQuanta(static_cast<int32_t>(std::lround(span.start * 6144.0)));
            segment->_addNote(note);
            // Notes are appended, so the spans must be given in ascending time for the melody's
            // list to be in order.
            melody->_insertMelodyNoteAtIndex(note, melody->getNotes()->getCount());
            segment->setTimeRangeForNotes(SVWaveSegment::kDefaultLead, SVWaveSegment::kDefaultLead,
                segment->getNotes());
            segment->_setMelody(melody);
            segments.push_back(segment);
        }
        // The segment list is collected from the notes, so this waits until the loop has inserted
        // them all.
        melody->_setAllWaveSegments(melody->collectWaveSegmentsOfNotes());
        return segments;
    }
    static void stopPlaying(const std::vector<SVWaveSegment*>& segments)
    {
        for (SVWaveSegment* segment : segments)
            segment->removeFromMelody();
    }

    // The rendered file of the range and its wave, as the export makes them:
    // the duration set and the period curve filled to the end.
    SVSourceWave* render(double start, double end, double pitchFactor, double timeFactor, bool* filled,
        double cents = 5700.0)
    {
        // A larger time factor shortens the sound: a range of 1 s lasts 0.5 s at factor 2 and 2 s
        // at factor 0.5.
        const double seconds = (end - start) / timeFactor;
        // Zero cents is 8.1757989 Hz and 1200 cents double it, so 6040 cents at pitch factor 2
        // gives about 535.5 Hz.
        const double hertz = 8.1757989 * std::exp2(cents / 1200.0) * pitchFactor;
        // The counter gives every render of a test its own file name, so a later case doesn't
        // overwrite an earlier file.
        const fs::path path = folder / ("render" + std::to_string(++files) + ".wav");
        writeFloatWave(path, { sineSamples(hertz, seconds) }, 44100.0);
        SVSourceWave* wave = SVSourceWave::create();
        wave->setDuration(seconds);
        // Periods are counted in samples, about 200.5 for 220 Hz at 44100. The curve has one value
        // more than there are frames, and its frame count is read after the duration is set.
        std::vector<float> periods(static_cast<size_t>(wave->getFrameCount() + 1), static_cast<float>(44100.0 / hertz));
        wave->setCurve(SVSourceWave::PitchPeriodCurve, floatCurve(periods));
        wave->setCurve(SVSourceWave::PitchQualityCurve, floatCurve(std::vector<float>(periods.size(), 1.0f)));
        *filled = SVSourceWave::takeNotesFromRenderedTrack(wave->getFrameCount(), wave, posixFilePath(path), melody,
            pitchFactor, start, end, timeFactor);
        return wave;
    }
    static std::vector<int32_t> types(SVSourceWave* wave)
    {
        std::vector<int32_t> result;
        for (int32_t i = 0; i < wave->getNotes()->getCount(); ++i)
            result.push_back(noteAt(wave->getNotes(), i)->getNoteType());
        return result;
    }

    GNRef<GNUndoManager> undo;
    GNRef<RecordingMelody> melody;
    GNRef<SVArrangement> arrangement;
    // Shared by the played notes; it lasts 4 s, so spans have to end within that.
    SVSourceWave* source = nullptr;
    TemporaryFolder folder;
    int files = 0;
};

} // namespace

TEST_F(RenderedRange, NotesOfTheRangeWithPausesAndCutEdges)
{
    struct Case {
        const char* what;
        std::vector<Span> notes;
        // Range in melody seconds. Expected starts are relative to it: a note at 1.5 in a range
        // from 0.97 starts at 0.53.
        double start, end;
        std::vector<int32_t> types;
        std::vector<double> starts;  // of the wave's notes, rendered seconds
    };
    const Case cases[] = {
        { "a range starting 0.03 s before a note ends drops it", { { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 } }, 0.97,
            2.0, { 0, 0 }, { 0.03, 0.53 } },
        { "a pause of 0.1 s disappears into the note before", { { 0.5, 0.9 }, { 1.0, 1.5 } }, 0.5, 1.5, { 0, 0 },
            { 0.0, 0.5 } },
        { "a pause of 0.3 s becomes a silent note", { { 0.5, 0.7 }, { 1.0, 1.5 } }, 0.5, 1.5, { 0, 1, 0 },
            { 0.0, 0.2, 0.5 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<SVWaveSegment*> segments = play(c.notes);
        bool filled = false;
        SVSourceWave* wave = render(c.start, c.end, 1.0, 1.0, &filled);
        ASSERT_TRUE(filled);
        EXPECT_TRUE(wave->isDetected());
        EXPECT_EQ(types(wave), c.types);
        // Stops here on a wrong count, because the loop below indexes the notes by the expected
        // starts.
        ASSERT_EQ(wave->getNotes()->getCount(), static_cast<int32_t>(c.starts.size()));
        for (size_t i = 0; i < c.starts.size(); ++i) {
            SVMelodyNote* note = noteAt(wave->getNotes(), static_cast<int32_t>(i));
            // Starts move to the nearest zero crossing, within a period.
            EXPECT_NEAR(note->getStartInSourceWave(), c.starts[i], 1.0 / 220.0) << "note " << i;
            EXPECT_EQ(note->getSourceWave(), wave);
            if (i + 1 < c.starts.size())
                EXPECT_DOUBLE_EQ(note->getEndInSourceWave(),
                    noteAt(wave->getNotes(), static_cast<int32_t>(i + 1))->getStartInSourceWave())
                    << "notes are contiguous";
        }
        stopPlaying(segments);
    }
    // Nothing in the range: not filled.
    const std::vector<SVWaveSegment*> segments = play({ { 0.5, 1.0 } });
    // Starts as true so that the check below passes only if the call itself writes false.
    bool filled = true;
    // The range begins 1.5 s after the only note has ended.
    render(2.5, 3.0, 1.0, 1.0, &filled);
    EXPECT_FALSE(filled);
    stopPlaying(segments);
}

// At pitch factor 1 a note assigned to a scale step by hand keeps that
// step; at any other factor the step follows the rendered pitch.
TEST_F(RenderedRange, ManualAssignmentsSurviveOnlyAtTheSamePitch)
{
    // The first note is at 6040 cents, nearest to step 60, but assigned to 61. Finding 61
    // therefore proves that the manual step was kept. At factor 2 the pitch is 7240 cents, which
    // gives step 72.
    struct Case {
        double pitchFactor;
        bool manual;
        int32_t step;
    };
    const Case cases[] = { { 1.0, true, 61 }, { 2.0, false, 72 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitchFactor);
        const std::vector<SVWaveSegment*> segments = play({ { 0.5, 1.0, 6040.0f }, { 1.0, 1.5, 6200.0f } });
        SVMelodyNote* first = noteAt(segments[0]->getNotes(), 0);
        first->assignToScaleStep(arrangement->getToneScale(), 61, true);
        // Confirms the starting point; otherwise a failed assignment would look like a step lost
        // in rendering.
        ASSERT_EQ(first->getScaleStepIndex(0, arrangement->getToneScale()), 61);
        bool filled = false;
        // The rendered sound has the note's pitch times the factor.
        SVSourceWave* wave = render(0.5, 1.5, c.pitchFactor, 1.0, &filled, 6040.0);
        ASSERT_TRUE(filled);
        SVMelodyNote* rendered = noteAt(wave->getNotes(), 0);
        // 1731.234049 is 1200 / ln 2, which turns the natural logarithm of a factor into cents:
        // factor 2 adds 1200, factor 1 adds nothing.
        EXPECT_NEAR(rendered->getOrigPitchCenter(), 6040.0 + 1731.234049 * std::log(c.pitchFactor), 0.5);
        EXPECT_EQ(rendered->isNoteAssignedManually(), c.manual);
        EXPECT_EQ(rendered->getScaleStepIndex(0, wave->getToneScale()), c.step);
        stopPlaying(segments);
    }
}

// The tempo map follows the rendered time: a time factor of 2 (half the
// length) doubles the tempo; the notes' score positions count from the
// bar of the range's first note.
TEST_F(RenderedRange, TheTempoMapFollowsTheTimeFactor)
{
    struct Case {
        double timeFactor;
        double tempo;
    };
    const Case cases[] = { { 1.0, 120.0 }, { 2.0, 240.0 }, { 0.5, 60.0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeFactor);
        // The starts of 2.5 s and 3.0 s are 15360 and 18432 quanta in the melody.
        const std::vector<SVWaveSegment*> segments = play({ { 2.5, 3.0 }, { 3.0, 3.5 } });
        bool filled = false;
        SVSourceWave* wave = render(2.5, 3.5, 1.0, c.timeFactor, &filled);
        ASSERT_TRUE(filled);
        SVTimeTrack* track = wave->getTimeTrack();
        // The time 0.1 s lies inside even the shortest render, which lasts 0.5 s at factor 2.
        EXPECT_NEAR(track->getTempoAtTime(0.1), c.tempo, 1e-6);
        // 2.5 s lies 3072 quanta into the second bar (12288 .. 24576).
        EXPECT_EQ(noteAt(wave->getNotes(), 0)->getOrigScorePositionQuanta(), 15360 - 12288);
        // The same position is expected at every factor because tempo and length change together.
        // At factor 2 the second note starts after 0.25 s, and 240 bpm runs 12288 quanta a second,
        // so it still lies 3072 after the first.
        EXPECT_EQ(noteAt(wave->getNotes(), 1)->getOrigScorePositionQuanta(), 18432 - 12288);
        stopPlaying(segments);
    }
}
