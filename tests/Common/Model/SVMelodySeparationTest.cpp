// Notes cut automatically: at the turning points of a trill and along a
// pitch slide, read from generated pitch, voicing and level curves, and at
// the grid lines or beat stamps of the time line. A refused separation
// changes nothing; an accepted one undoes to the same bits.
#include "GNAudio/GNAudioTimeStamp.h"

#include "tests/support/RecordedMelodyFixtures.h"

#include <cmath>
#include <functional>

namespace {

// Cuts notes through the SVMelody separation functions and compares where the resulting parts
// start with times worked out by hand. For trills and slides, generated curves are written into
// the recording first; for grid lines and time stamps, the notes are placed on the score instead.
// An archive of the melody is taken once this setup is finished and before the cut, so it can be
// compared after a refusal or an undo. Table rows rebuild the recording and the melody, so no row
// sees the notes or curves of another.
constexpr double kFrameRate = 441.0;

// Adds to the recording fixture a way to replace the wave's curves by functions of time, and a way
// to read back where parts begin.
class Separation : public RecordedMelodyTest {
protected:
    // The recording's curves: pitch following `cents`, voiced and at
    // `level` from `voicedFrom` to `voicedTo`, silent elsewhere.
    void useCurves(const std::function<float(double)>& cents, double voicedFrom = 0.0, double voicedTo = 5.0,
        const std::function<float(double)>& level = [](double) { return 1.0f; })
    {
        // Frame numbers are turned into seconds with kFrameRate, so at another rate the turning
        // points would sit at the wrong times. A failed assertion here leaves this method but not
        // the test that called it.
        ASSERT_DOUBLE_EQ(wave->getFrameRate(), kFrameRate);
        // One value more than the frame count, so that the index equal to the count still lies
        // inside the curves.
        const auto frames = static_cast<size_t>(wave->getFrameCount()) + 1;
        std::vector<float> pitch(frames), voicing(frames), levels(frames), energy(frames, 0.5f);
        for (size_t k = 0; k < frames; ++k) {
            const double t = static_cast<double>(k) / kFrameRate;
            // The range is half-open: the frame at voicedFrom is voiced, the one at voicedTo is
            // not. At 441 frames a second, t = 1.0 is frame 441.
            const bool voiced = t >= voicedFrom && t < voicedTo;
            // The pitch is written for unvoiced frames too, so voicing and level alone tell them
            // apart. A separation that looked at pitch by itself would treat them as sung.
            pitch[k] = cents(t);
            voicing[k] = voiced ? 1.0f : 0.0f;
            levels[k] = voiced ? level(t) : 0.0f;
        }
        wave->setCurve(SVSourceWave::PitchCentsCurve, floatCurve(pitch));
        wave->setCurve(SVSourceWave::PitchQualityCurve, floatCurve(voicing));
        wave->setCurve(SVSourceWave::LevelCurve, floatCurve(levels));
        // Energy is the same in every frame, voiced or not, so any difference between frames comes
        // from the other three curves.
        wave->setCurve(SVSourceWave::EnergyCurve, floatCurve(energy));
        wave->setOverallLevel(1.0f);
    }
    // Reads the starts in source time, which is the time the curves are written in. A null list,
    // the answer of a refused separation, gives an empty vector.
    std::vector<double> partStarts(GNList* parts)
    {
        std::vector<double> starts;
        for (int32_t i = 0; parts && i < parts->getCount(); ++i)
            starts.push_back(noteAt(parts, i)->getStartInSourceWave());
        return starts;
    }
};

// Alternating between two pitches every `step` seconds from `from` on.
std::function<float(double)> alternating(float low, float high, double from, double step)
{
    // Captures the arguments by value, because the returned function is called after this one has
    // ended.
    return [=](double t) {
        // With from = 1.0 and step = 0.25, t = 1.3 gives index 1 and the high pitch, t = 1.5 index
        // 2 and the low one. The test for t < from is needed because index -1 leaves a remainder
        // of -1, not 0, and would answer the high pitch before the trill begins.
        const auto index = static_cast<int64_t>(std::floor((t - from) / step));
        return t < from || index % 2 == 0 ? low : high;
    };
}

// Each expected time has a part start within the tolerance, and there are
// as many parts as times.
void expectStartsNear(const std::vector<double>& starts, const std::vector<double>& expected, double tolerance)
{
    // Stops before the loop when the counts differ, since indexing the shorter vector would run
    // past its end. Parts are compared position by position, so they must also come in order.
    ASSERT_EQ(starts.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(starts[i], expected[i], tolerance) << "part " << i;
}

} // namespace

TEST_F(Separation, ATrillIsCutAtItsTurningPoints)
{
    // Trills of 0.25 s steps turn at 1.25, 1.5 and so on. Starting at 1.18, the turn at 1.25 is
    // 0.07 s away, less than half of 0.25, and is dropped; ending at 2.05, the turn at 2.0 is 0.05
    // s from the end and goes likewise. With 2.0 .. 2.25 quiet, that section and the next join the
    // part from 1.75, so the following part starts at 2.5. The last row's 0.06 s is 26.46 frames,
    // just under 27.
    struct Case {
        const char* name;
        std::function<float(double)> cents;
        std::function<float(double)> level;
        double start;
        double end;
        std::vector<double> parts;  // starts in the source; empty: refused
    } const cases[] = {
        { "A4/B4, six notes a second", alternating(6900.0f, 7100.0f, 1.0, 1.0 / 6.0), [](double) { return 1.0f; },
            1.0, 3.0, { 1.0, 1.0 + 1.0 / 6, 1.0 + 2.0 / 6, 1.5, 1.0 + 4.0 / 6, 1.0 + 5.0 / 6, 2.0, 2.0 + 1.0 / 6,
                        2.0 + 2.0 / 6, 2.5, 2.0 + 4.0 / 6, 2.0 + 5.0 / 6 } },
        { "a first turning point closer to the start than half the next distance goes",
            alternating(6900.0f, 7100.0f, 1.0, 0.25), [](double) { return 1.0f; }, 1.18, 2.25,
            { 1.18, 1.5, 1.75, 2.0 } },
        { "a last turning point closer to the end than half its own distance goes",
            alternating(6900.0f, 7100.0f, 1.0, 0.25), [](double) { return 1.0f; }, 1.0, 2.05,
            { 1.0, 1.25, 1.5, 1.75 } },
        { "a quiet section joins the one before, and so does the next that sounds as the reference",
            alternating(6900.0f, 7100.0f, 1.0, 0.25), [](double t) { return t >= 2.0 && t < 2.25 ? 0.1f : 1.0f; },
            1.0, 3.0, { 1.0, 1.25, 1.5, 1.75, 2.5, 2.75 } },
        { "a steady note with a slight vibrato",
            [](double t) { return 6900.0f + 15.0f * static_cast<float>(std::sin(2.0 * 3.14159265 * 5.5 * t)); },
            [](double) { return 1.0f; }, 1.0, 2.5, {} },
        { "shorter than three times 9 frames", alternating(6900.0f, 7100.0f, 1.0, 0.02), [](double) { return 1.0f; },
            1.0, 1.06, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come first in the row: the curves and the segment below are written into the
        // recording and melody it sets up.
        startAfreshWithRecording();
        useCurves(c.cents, 0.0, 5.0, c.level);
        // The second note directly follows the one to be cut and is handed to the separation as
        // well. It must come out whole: the parts end at c.end and the melody holds one note more
        // than there are parts.
        addSegment(c.start, { { c.start, c.end }, { c.end, c.end + 0.5 } });
        // Puts the note's pitch centre midway between 6900 and 7100, so the trill swings 100 cents
        // to either side of it.
        note(0)->_setOrigPitchCenter(7000.0f);
        // Clears whatever the setup recorded. Without this, canUndo would say nothing about a
        // refused separation, which must leave no undo step behind.
        manager->removeAllActions();
        const std::string before = archive();
        GNList* parts = nullptr;
        inUndoStep([&] { parts = SVMelody::separateTrill(notes({ 0, 1 }), melody, 0); });
        if (c.parts.empty()) {
            EXPECT_EQ(parts, nullptr);
            EXPECT_EQ(archive(), before);
            EXPECT_FALSE(manager->canUndo()) << "nothing to name an undo step for";
            continue;
        }
        ASSERT_NE(parts, nullptr);
        // 0.02 s is about 9 frames, well below the shortest expected part of 1/6 s, so a cut at a
        // neighbouring turning point cannot pass. The end of the last part is taken over from the
        // note and is held to 1e-9 instead.
        expectStartsNear(partStarts(parts), c.parts, 0.02);
        EXPECT_EQ(melody->getNotes()->getCount(), static_cast<int32_t>(c.parts.size()) + 1)
            << "the note after the trill stays as it is";
        EXPECT_NEAR(noteAt(parts, parts->getCount() - 1)->getEndInSourceWave(), c.end, 1e-9);
        manager->undo();
        EXPECT_EQ(archive(), before);
    }
}

TEST_F(Separation, ASlideIsCutWhereItsPitchMoves)
{
    // C4 to G4 over 0.3 s from 2 s, as a singer glides.
    auto glide = [](float to, double from, double length) {
        // The clamp holds the pitch at 6000 before the glide and at the target after it. For a
        // target of 6700 over 0.3 s from 2.0, t = 2.15 gives u = 0.5 and 6350 cents.
        return [=](double t) {
            const double u = std::clamp((t - from) / length, 0.0, 1.0);
            return static_cast<float>(6000.0 + (to - 6000.0) * u);
        };
    };
    // The glide lies in the middle of a note from 1.0 to 3.5, with steady pitch on both sides.
    // Direction does not matter, but size does: 700 cents is cut, 200 is refused. In the third row
    // voicing covers just 1.5 .. 2.8, and the same cuts are expected although the note reaches
    // beyond it at both ends.
    struct Case {
        const char* name;
        std::function<float(double)> cents;
        double voicedFrom;
        double voicedTo;
        bool cut;
    } const cases[] = {
        { "700 cents up", glide(6700.0f, 2.0, 0.3), 0.0, 5.0, true },
        { "700 cents down", glide(5300.0f, 2.0, 0.3), 0.0, 5.0, true },
        { "unvoiced ends are left out of the slide", glide(6700.0f, 2.0, 0.3), 1.5, 2.8, true },
        { "200 cents is no slide", glide(6200.0f, 2.0, 0.3), 0.0, 5.0, false },
        { "a steady pitch", glide(6000.0f, 2.0, 0.3), 0.0, 5.0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        useCurves(c.cents, c.voicedFrom, c.voicedTo);
        // The silence after the glide is passed in too, and must be neither cut nor joined to the
        // parts.
        addSegment(1.0, { { 1.0, 3.5 }, { 3.5, 4.0, SVMelodyNote::TypeSilence } });
        const std::string before = archive();
        GNList* parts = nullptr;
        inUndoStep([&] { parts = SVMelody::separateSlide(notes({ 0, 1 }), melody, 0); });
        if (!c.cut) {
            EXPECT_EQ(parts, nullptr);
            EXPECT_EQ(archive(), before);
            EXPECT_FALSE(manager->canUndo()) << "nothing to name an undo step for";
            continue;
        }
        ASSERT_NE(parts, nullptr);
        const std::vector<double> starts = partStarts(parts);
        ASSERT_GE(starts.size(), 2u);
        // The first part keeps the start of the whole note, in the partly unvoiced row too: 1.0,
        // not the 1.5 where voicing begins.
        EXPECT_DOUBLE_EQ(starts[0], 1.0);
        // Every cut lies in the glide, about every 100 cents of it.
        for (size_t i = 1; i < starts.size(); ++i) {
            EXPECT_GT(starts[i], 2.0) << "part " << i;
            EXPECT_LT(starts[i], 2.3) << "part " << i;
        }
        // A lower bound rather than an exact count: 700 cents cut about every 100 leaves room for
        // more than three cuts.
        EXPECT_GE(starts.size(), 4u);
        // The parts take the indexes from 0 to starts.size() - 1, so this index is the note right
        // after them.
        EXPECT_TRUE(note(static_cast<int32_t>(starts.size()))->isSilent()) << "the silence stays as it is";
        manager->undo();
        EXPECT_EQ(archive(), before);
    }
}

TEST_F(Separation, NotesAreCutAtTheGridLinesBetweenTheirEnds)
{
    // At 120 bpm a quarter note (3072 quanta) is 0.5 s.
    struct Case {
        const char* name;
        std::vector<TimedNote> segment;
        std::vector<int32_t> cut;
        std::vector<std::pair<double, float>> candidates;
        int32_t grid;
        bool cuts;
        std::vector<double> starts;  // of the notes in the source afterwards
    } const cases[] = {
        { "two grid steps: one cut at the middle line", { { 1.0, 2.0 } }, { 0 }, {}, 3072, true, { 1.0, 1.5 } },
        { "moved to the candidate within 0.1 of the shorter interval", { { 1.0, 2.0 } }, { 0 }, { { 1.54, 1.0f } },
            3072, true, { 1.0, 1.54 } },
        { "a candidate beyond the window is not taken", { { 1.0, 2.0 } }, { 0 }, { { 1.57, 1.0f } }, 3072, true,
            { 1.0, 1.5 } },
        { "two notes joined, then cut on every line", { { 1.0, 1.3 }, { 1.3, 3.0 } }, { 0, 1 }, {}, 3072, true,
            { 1.0, 1.5, 2.0, 2.5 } },
        { "a grid of an eighth", { { 1.0, 2.0 } }, { 0 }, {}, 1536, true, { 1.0, 1.25, 1.5, 1.75 } },
        { "one grid step: no line between the ends", { { 1.0, 1.5 } }, { 0 }, {}, 3072, false, { 1.0 } },
        { "free placement has no lines", { { 1.0, 2.0 } }, { 0 }, {}, 0, false, { 1.0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        // The candidates belong to the recording, so they must be set before the cut that looks
        // them up.
        wave->setSeparations(0, separations(c.candidates));
        addSegment(1.0, c.segment);
        // The grid is counted in score positions, so the notes need theirs before they can be cut.
        // The archive follows, so that it includes them.
        placeNotesOnTheScore();
        const std::string before = archive();
        bool cut = false;
        inUndoStep([&] { cut = SVMelody::separateNotesToBeats(c.grid, melody, notes(c.cut), 0.1f); });
        EXPECT_EQ(cut, c.cuts);
        std::vector<double> starts;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            starts.push_back(note(i)->getStartInSourceWave());
        ASSERT_EQ(starts.size(), c.starts.size());
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], c.starts[i], 1e-9) << i;
        // Rows without a cut leave here after the comparison. This also keeps the free placement
        // row, whose grid is 0, away from the remainder below, where it would divide by zero.
        if (!cut) {
            EXPECT_EQ(archive(), before);
            continue;
        }
        // The parts stand on the grid lines they were cut at.
        for (int32_t i = 1; i < melody->getNotes()->getCount(); ++i)
            EXPECT_EQ(note(i)->getCurrentScorePositionQuanta() % c.grid, 0) << i;
        // Has to bring back the joined notes as well as remove the cuts, since the row with two
        // notes joins them first.
        manager->undo();
        EXPECT_EQ(archive(), before);
    }
}

TEST_F(Separation, CuttingStopsNearAPartsEndAndKeepsThePartsMadeSoFar)
{
    // The first two notes form the run to be cut; the third one shows that the work ends at 2.0.
    addSegment(1.0, { { 1.0, 1.4 }, { 1.4, 2.0 }, { 2.0, 2.5 } });
    placeNotesOnTheScore();
    GNList* stamps = GNList::create();
    // The boundary at 1.4 has no stamp and disappears when the two notes are joined. 1.99 is 0.01
    // s from the end of the run, and the stamp after it is closer still.
    for (const auto& [seconds, beat] : std::vector<std::pair<double, double>> { { 1.3, 2.6 }, { 1.6, 3.2 },
             { 1.99, 3.98 }, { 1.995, 3.99 } }) {
        GNAudioTimeStamp* stamp = GNAudioTimeStamp::timeStampWithSongTime(seconds);
        // The beat is set by hand, two for each second at 120 bpm. The parts take their score
        // positions from it.
        stamp->setBeat(beat);
        stamps->addObject(stamp);
    }
    const std::string before = archive();
    bool cut = false;
    inUndoStep([&] { cut = SVMelody::separateNotesAtBeats(notes({ 0, 1 }), melody, stamps, 0.1f); });
    EXPECT_TRUE(cut);
    // Joined, cut at 1.3 and 1.6; 1.99 lies within 15 ms of the end.
    ASSERT_EQ(melody->getNotes()->getCount(), 4);
    EXPECT_NEAR(note(0)->getStartInSourceWave(), 1.0, 1e-9);
    EXPECT_NEAR(note(1)->getStartInSourceWave(), 1.3, 1e-9);
    EXPECT_NEAR(note(2)->getStartInSourceWave(), 1.6, 1e-9);
    EXPECT_NEAR(note(3)->getStartInSourceWave(), 2.0, 1e-9) << "the note after the run stays";
    // 2.6 * 3072 = 7987.2 is cut down to 7987, and 3.2 * 3072 = 9830.4 to 9830, so parts cut at
    // stamps need not stand on a grid line. The 0.01 keeps a product that falls a hair below a
    // whole number from losing one.
    EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), static_cast<int32_t>(2.6 * 3072 + 0.01));
    EXPECT_EQ(note(2)->getCurrentScorePositionQuanta(), static_cast<int32_t>(3.2 * 3072 + 0.01));
    manager->undo();
    EXPECT_EQ(archive(), before);
}

TEST_F(Separation, TimeStampsAndNotesAreTrimmedToEachOther)
{
    // The note to be cut plays 1.0 .. 3.0, between neighbours that start at 0.5 and 3.0. Stamps at
    // 1.5, 2.0 and 2.5 lose the first and last and leave one, which is refused just like a single
    // stamp. Stamps at 0.6 and 0.7 both lie before the note begins, so no note is left to cut.
    struct Case {
        const char* name;
        std::vector<double> stamps;  // song times; beats at 120 bpm
        std::vector<int32_t> cut;
        bool cuts;
        std::vector<double> starts;
    } const cases[] = {
        { "stamps at the note's ends take its neighbours in", { 1.0, 1.5, 2.0, 2.5, 3.0 }, { 1 }, true,
            { 0.5, 1.0, 1.5, 2.0, 2.5, 3.0 } },
        { "stamps before the notes are dropped", { 0.2, 0.4, 1.0, 1.5, 2.0, 2.5, 3.0 }, { 1 }, true,
            { 0.5, 1.0, 1.5, 2.0, 2.5, 3.0 } },
        { "stamps well inside the note lose the outer two", { 1.5, 2.0, 2.5 }, { 1 }, false, { 0.5, 1.0, 3.0 } },
        { "a single stamp", { 1.5 }, { 1 }, false, { 0.5, 1.0, 3.0 } },
        { "notes after the last stamp are dropped: nothing left", { 0.6, 0.7 }, { 1 }, false, { 0.5, 1.0, 3.0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        addSegment(0.5, { { 0.5, 1.0 }, { 1.0, 3.0 }, { 3.0, 3.6 } });
        placeNotesOnTheScore();
        GNList* stamps = GNList::create();
        for (double seconds : c.stamps) {
            GNAudioTimeStamp* stamp = GNAudioTimeStamp::timeStampWithSongTime(seconds);
            // Two beats a second, matching the 120 bpm at which the notes stand on the score.
            stamp->setBeat(seconds * 2.0);
            stamps->addObject(stamp);
        }
        const std::string before = archive();
        // Runs outside an undo step, and nothing is undone in this test; the next row starts from
        // a fresh melody instead.
        EXPECT_EQ(SVMelody::separateNotesAtTimeStamps(stamps, melody, notes(c.cut), 0.1f), c.cuts);
        std::vector<double> starts;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            starts.push_back(note(i)->getStartInSourceWave());
        // Ends the test on a wrong count, because the loop below uses the same index for both
        // vectors.
        ASSERT_EQ(starts.size(), c.starts.size());
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], c.starts[i], 1e-9) << i;
        if (!c.cuts)
            EXPECT_EQ(archive(), before);
    }
}

TEST_F(Separation, StampsWithoutABeatAreRefused)
{
    // Notes and stamp times are those of the first row in the test before, which is accepted. The
    // one difference is that no beat is set, so the refusal can have no other cause.
    addSegment(0.5, { { 0.5, 1.0 }, { 1.0, 3.0 }, { 3.0, 3.6 } });
    placeNotesOnTheScore();
    GNList* stamps = GNList::create();
    for (double seconds : { 1.0, 1.5, 2.0, 2.5, 3.0 })
        stamps->addObject(GNAudioTimeStamp::timeStampWithSongTime(seconds));
    const std::string before = archive();
    // Tried through both functions, the one that trims the stamps to the notes and the one that
    // takes them as they are. The single comparison afterwards covers both calls, as neither may
    // change the melody.
    EXPECT_FALSE(SVMelody::separateNotesAtTimeStamps(stamps, melody, notes({ 1 }), 0.1f));
    EXPECT_FALSE(SVMelody::separateNotesAtBeats(notes({ 1 }), melody, stamps, 0.1f));
    EXPECT_EQ(archive(), before);
}
