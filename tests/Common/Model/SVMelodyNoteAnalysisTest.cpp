/*
 * Checks how a melody note gets its analysis values from the curves of its source wave: averages,
 * pitch centre, time anchor, type, pitch transition, energy dips and energy centre. The tests make
 * a wave from functions of the frame number, place notes in it, run an analysis step and compare
 * the result with numbers worked out by hand or by a plain loop. The steps read the curves through
 * the note, so a note needs its wave first, set directly or through a segment. Steps that look at
 * neighbours need the segment, and the dip tests a melody as well.
 */
#include "Common/Model/SVMelodyNote.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"

#include "tests/support/LogCapture.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestHelpers.h"

#include <cmath>
#include <functional>
#include <vector>

namespace {

class NoteAnalysis : public PoolTest { };

using Curve = std::function<float(int32_t)>;

// A source wave of the duration at the frame rate whose curves hold, at
// frame k, the values the functions give (one entry per frame plus one).
// Its level threshold is 0.02 (silence limit 0.01 times level gain 2), and
// its notes have tonal meaning.
SVSourceWave* waveWithCurves(double duration, double frameRate, const Curve& energy, const Curve& quality,
    const Curve& pitch, const Curve& level)
{
    // A wave of 1 s at 100 frames a second gets 101 entries, so the time 1.0 itself still has a
    // value. The functions are sampled into plain numbers here and are not kept, so they may refer
    // to locals of the caller.
    SVSourceWave* wave = sourceWaveWithFrames(duration, frameRate);
    const int32_t count = wave->getFrameCount() + 1;
    // The table holds the addresses of the parameters, which live until the call ends, so no
    // function object is copied.
    const std::pair<SVSourceWave::Curve, const Curve*> curves[] = {
        { SVSourceWave::EnergyCurve, &energy },
        { SVSourceWave::PitchQualityCurve, &quality },
        { SVSourceWave::PitchCentsCurve, &pitch },
        { SVSourceWave::LevelCurve, &level },
    };
    for (const auto& [which, values] : curves) {
        std::vector<float> entries;
        for (int32_t k = 0; k < count; ++k)
            entries.push_back((*values)(k));
        wave->setCurve(which, floatCurve(entries));
    }
    wave->getDetectParameters()->setSilenceNoteLimit(0.01f);
    wave->getDetectParameters()->setNotesHaveTonalMeaning(true);
    wave->setLevelGain(2.0f);
    wave->setTonalFlag(true);
    return wave;
}

Curve constant(float value)
{
    // The value is captured by copy, because the curve is still called after this function has
    // returned.
    return [value](int32_t) { return value; };
}

// The note's time handle in the source wave.
double anchorOf(SVMelodyNote* note)
{
    return note->getTimeHandle()->getBezierSegment()->getStartPoint().y;
}

} // namespace

// The expected values are computed from the four functions, not read back from the wave. The
// functions change at different frames (20, 25, 30 and 40), so an average over the wrong frames or
// the wrong curve gives another number.
TEST_F(NoteAnalysis, AveragesAndThePitchCentreOfTheNotesFrames)
{
    // 100 frames a second; the note covers frames 10 .. 49.
    auto energy = [](int32_t k) { return k == 30 ? 1.0f : 0.16f; };
    auto quality = [](int32_t k) { return k < 20 ? 0.0f : 0.5f; };
    auto pitch = [](int32_t k) { return k < 40 ? 6000.0f : 6100.0f; };
    auto level = [](int32_t k) { return k < 25 ? 0.01f : 0.05f; };
    SVSourceWave* wave = waveWithCurves(1.0, 100.0, energy, quality, pitch, level);
    SVMelodyNote* note = noteSpanning(0.1, 0.5);
    note->setSourceWave(wave);
    note->findNoteAverages();

    // The closed forms, frame by frame.
    double qualities = 0.0, energies = 0.0, tonality = 0.0, weights = 0.0, weighted = 0.0;
    int32_t loud = 0;
    for (int32_t k = 10; k < 50; ++k) {
        // The quality is raised to at least 1e-6 and then squared. Ten frames give almost nothing
        // and thirty give 0.25 each, so the average is 7.5 / 40 = 0.1875.
        const double q = std::max(quality(k), 1e-6f);
        qualities += q * q;
        energies += energy(k);
        // Tonality counts only the frames louder than the threshold of 0.02, which are frames 25
        // to 49. That gives 12.5 / 25 = 0.5; divided by all 40 frames it would be 0.3125.
        if (level(k) > 0.02f) {
            tonality += quality(k);
            ++loud;
        }
        // A frame weighs the fourth root of its energy times the cube of its quality, but at least
        // 1e-5, so the sum of the weights cannot be 0 even if no frame has quality. Here frames 20
        // to 39 weigh about 1.63 together and frames 40 to 49 about 0.79, which puts the centre
        // near 6000 + 100 * 0.79 / 2.42 = 6032.7 cents.
        const double w = quality(k) >= 1e-6f ? std::max(std::pow(energy(k), 0.25) * std::pow(quality(k), 3.0), 1e-5)
                                               : 1e-5;
        weights += w;
        weighted += w * pitch(k);
    }
    EXPECT_NEAR(note->getAverageQuality(), qualities / 40.0, 1e-6);
    // 39 frames of 0.16 and one of 1.0 make 7.24, so the average is 0.181. The single loud frame
    // 30 is also the maximum, at 30 / 100 = 0.30 s.
    EXPECT_NEAR(note->getAverageEnergy(), energies / 40.0, 1e-6);
    EXPECT_EQ(note->getMaximumEnergy(), 1.0f);
    EXPECT_NEAR(note->getMaximumEnergyTime(), 0.30, 1e-12);
    EXPECT_NEAR(note->getAverageTonality(), tonality / loud, 1e-6);
    EXPECT_NEAR(note->getOrigPitchCenter(), weighted / weights, 1e-2);
    EXPECT_NEAR(note->getPitchQuality(), weights / 40.0, 1e-6);
    EXPECT_FALSE(note->wasOrigPitchCenterEditedManually());
    // The difference is the signed distance to the nearest multiple of 100 cents: a pitch of
    // 6032.7 gives 32.7, and one of 6060 would give -40.
    EXPECT_NEAR(note->getCurrentPitchDiffToAssignedPitch(),
        note->getPitch() - 100.0f * std::round(note->getPitch() / 100.0f), 1e-3);

    // The refinement weighs frames near the centre, 200 cents wide.
    note->findFinalPitchPosition();
    // The frames at 6000 lie about 33 cents from the first centre and those at 6100 about 67, so
    // the second pass favours the lower ones. The centre moves down from 6032.7 but stays above
    // 6000, because the upper frames still count.
    EXPECT_GT(note->getOrigPitchCenter(), 6000.0f);
    EXPECT_LT(note->getOrigPitchCenter(), static_cast<float>(weighted / weights));
    EXPECT_EQ(note->getAssignCorrection(), 0.0f);
}

// Both kinds of empty note must come through without a division by a frame count of 0: one has no
// length, the other lies wholly behind the last curve entry at 1.0 s.
TEST_F(NoteAnalysis, NotesWithoutFramesReadNothingAndSaySo)
{
    SVSourceWave* wave = waveWithCurves(1.0, 100.0, constant(0.5f), constant(0.5f), constant(6000.0f),
        constant(0.1f));
    struct Case {
        const char* name;
        double start, end;
    } const cases[] = {
        { "no length", 0.3, 0.3 },
        { "after the end of the curves", 1.5, 2.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVMelodyNote* note = noteSpanning(c.start, c.end);
        note->setSourceWave(wave);
        wave->getNotes()->addObject(note);
        // A new capture for each case, so that messages of the case before cannot satisfy the
        // checks.
        LogCapture log;
        note->findNoteAverages();
        note->findFinalPitchPosition();
        EXPECT_TRUE(log.contains("SVMelodyNote::findNoteAverages  Note Index "));
        EXPECT_TRUE(log.contains(" : hier stimmt was nicht!!"));
        EXPECT_TRUE(log.contains("SVMelodyNote::findFinalPitchPosition  Note Index "));
        EXPECT_EQ(note->getAverageEnergy(), 0.0f);
        // The curve holds 0.5, so 1.0 is no measured value: the note keeps the maximum it had. The
        // energy centre falls back to the start, rounded to the time of its frame.
        EXPECT_EQ(note->getMaximumEnergy(), 1.0f);
        EXPECT_EQ(note->getEnergyCentreTime(), wave->getTimeForFrame(wave->getFrameForTime(c.start)));
    }

    // Curves shorter than the wave's frames (a damaged file): the frames
    // beyond them are left out.
    SVSourceWave* damaged = waveWithCurves(1.0, 100.0, constant(0.5f), constant(0.5f), constant(6000.0f),
        constant(0.1f));
    // Entries 0 to 19 remain, so only ten of the frames 10 to 49 can be read. The sum has to be
    // divided by the frames actually read: 2.5 / 10 = 0.25, where dividing by 40 would give
    // 0.0625.
    damaged->setCurve(SVSourceWave::EnergyCurve, floatCurve(std::vector<float>(20, 0.25f)));
    SVMelodyNote* note = noteSpanning(0.1, 0.5);
    note->setSourceWave(damaged);
    note->findNoteAverages();
    EXPECT_NEAR(note->getAverageEnergy(), 0.25f, 1e-7);
}

TEST_F(NoteAnalysis, UnpitchedNotesTakeTheirCentreFromNeighboursOrTheWave)
{
    // A quality of 0 everywhere makes the notes unpitched, so the 6000 cents in the pitch curve
    // must not show up in either centre.
    SVSourceWave* wave = waveWithCurves(2.0, 100.0, constant(0.5f), constant(0.0f), constant(6000.0f),
        constant(0.1f));
    wave->setReferenceFrequency(220.0f);
    SVWaveSegment* segment = segmentWithNotes(wave, 0.0, 2.0, { { 0.0, 0.5 }, { 0.5, 1.0 } });
    SVMelodyNote* first = noteAt(segment->getNotes(), 0);
    SVMelodyNote* second = noteAt(segment->getNotes(), 1);
    first->findFinalPitchPosition();
    // No note precedes the first one, so the wave's reference frequency decides. 220 Hz is an
    // octave below the 440 Hz of 6900 cents, hence 5700.
    EXPECT_NEAR(first->getOrigPitchCenter(), 5700.0f, 1e-2);  // the cents of 220 Hz
    first->_setOrigPitchCenter(6240.0f);
    // These two values are set only to see them cleared: a centre taken over from the note before
    // ends the manual assignment and resets its correction to 0.
    second->_setNoteAssignedManually(true);
    second->_setAssignCorrection(40.0f);
    second->findFinalPitchPosition();
    EXPECT_EQ(second->getOrigPitchCenter(), 6240.0f);
    EXPECT_FALSE(second->isNoteAssignedManually());
    EXPECT_EQ(second->getAssignCorrection(), 0.0f);
}

TEST_F(NoteAnalysis, TheTimeAnchorIsTheStrongestEarlySeparation)
{
    // The note covers 1 .. 2 s; its energy peaks at 1.2 s, so the search
    // ends 10 frames later, at 1.3 s.
    SVSourceWave* wave = waveWithCurves(3.0, 100.0, [](int32_t k) { return k == 120 ? 1.0f : 0.1f; },
        constant(0.5f), constant(6000.0f), constant(0.1f));
    // A record counts for less the later it lies, down to nothing at the search end: 5.0 at 1.3 s
    // loses to 0.5 at 1.05 s. When no record can win, or the note is silence or noise, the anchor
    // is the note's start.
    struct Case {
        const char* name;
        std::vector<std::pair<double, float>> records;
        int32_t type;
        double anchor;
    } const cases[] = {
        { "a record at the start outweighs a later, weaker one", { { 1.0, 1.0f }, { 1.15, 0.9f } }, 0, 1.0 },
        { "a later record outweighs a much weaker one at the start", { { 1.0, 0.1f }, { 1.1, 1.0f } }, 0, 1.1 },
        { "a record at the search end weighs nothing", { { 1.05, 0.5f }, { 1.3, 5.0f } }, 0, 1.05 },
        { "records after the search end are not taken", { { 1.35, 5.0f } }, 0, 1.0 },
        { "no record: the start", {}, 0, 1.0 },
        { "a silent note: the start", { { 1.1, 1.0f } }, SVMelodyNote::TypeSilence, 1.0 },
        { "a noise note: the start", { { 1.1, 1.0f } }, SVMelodyNote::TypeNoise, 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wave->setSeparations(0, separations(c.records));
        SVMelodyNote* note = noteSpanning(1.0, 2.0);
        note->setSourceWave(wave);
        // The handle begins off the start, at 1.05, so the cases that expect 1.0 show that it was
        // really moved there and not just left alone.
        note->getTimeHandle()->getBezierSegment()->setLine(1.05, 1.05, 2.0, 2.0);
        note->_setNoteType(c.type);
        note->findTimeAnchor();
        EXPECT_NEAR(anchorOf(note), c.anchor, 1e-9);
    }
    // Within a millisecond the handle stays where it is.
    wave->setSeparations(0, separations({ { 1.0505, 1.0f } }));
    SVMelodyNote* note = noteSpanning(1.0, 2.0);
    note->setSourceWave(wave);
    note->getTimeHandle()->getBezierSegment()->setLine(1.05, 1.05, 2.0, 2.0);
    note->findTimeAnchor();
    // The record at 1.0505 is half a millisecond from the handle. The exact comparison shows that
    // the handle was not touched, which a tolerance could hide.
    EXPECT_EQ(anchorOf(note), 1.05);
}

TEST_F(NoteAnalysis, PitchTransitionsAcrossQuietSeparations)
{
    // A transition needs all of these: a next note, parameters that adapt transitions, pitch at
    // the boundary, and no strong separation there. A strength of 2.0 is still weak enough, 2.5 is
    // not.
    struct Case {
        const char* name;
        float separation;
        int32_t adapt;
        bool pitchBetween;
        bool wants;
    } const cases[] = {
        { "a separation of 2.0", 2.0f, 1, true, true },
        { "a separation of 2.5", 2.5f, 1, true, false },
        { "no pitch between the notes", 1.0f, 1, false, false },
        { "the parameters do not adapt transitions", 1.0f, 0, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool pitched = c.pitchBetween;
        // Frame 200 is the boundary at 2.0 s, and losing the quality on that one frame is enough
        // to forbid the glide. The separation at 2.005 s lies half a frame behind it.
        SVSourceWave* wave = waveWithCurves(3.0, 100.0, constant(0.5f),
            [pitched](int32_t k) { return k == 200 && !pitched ? 0.0f : 0.5f; }, constant(6000.0f),
            constant(0.1f));
        wave->getDetectParameters()->setShouldAdaptPitchTransition(c.adapt != 0);
        wave->setSeparations(0, separations({ { 2.005, c.separation } }));
        SVWaveSegment* segment = segmentWithNotes(wave, 0.0, 3.0, { { 1.0, 2.0 }, { 2.0, 3.0 } });
        SVMelodyNote* first = noteAt(segment->getNotes(), 0);
        // The flag starts as the opposite of the expected result, so a decision that leaves it
        // unchanged fails the test.
        first->_setWantsPitchTransition(!c.wants);
        first->decideWantsPitchTransition(false);
        EXPECT_EQ(first->getWantsPitchTransition(), c.wants);
        // The last note has no note to glide into.
        SVMelodyNote* last = noteAt(segment->getNotes(), 1);
        last->decideWantsPitchTransition(false);
        EXPECT_FALSE(last->getWantsPitchTransition());
    }

    // Respecting the melody: none of its notes wants a transition any more.
    SVSourceWave* wave = waveWithCurves(3.0, 100.0, constant(0.5f), constant(0.5f), constant(6000.0f),
        constant(0.1f));
    wave->getDetectParameters()->setShouldAdaptPitchTransition(true);
    SVWaveSegment* segment = segmentWithNotes(wave, 0.0, 3.0, { { 1.0, 2.0 }, { 2.0, 3.0 } });
    SVMelody* melody = SVMelody::create();
    addNotesToMelody(melody, segment->getNotes());
    SVMelodyNote* first = noteAt(segment->getNotes(), 0);
    first->_setWantsPitchTransition(false);
    // With true the flag remains off for this note of a melody, although nothing stands between
    // the two notes. The same call with false decides from the curves again and switches it on, so
    // the argument alone makes the difference.
    first->decideWantsPitchTransition(true);
    EXPECT_FALSE(first->getWantsPitchTransition());
    first->decideWantsPitchTransition(false);
    EXPECT_TRUE(first->getWantsPitchTransition());
}

TEST_F(NoteAnalysis, SilenceIsQuietForItsWholeLength)
{
    // 40 frames a second: too few to smooth, so the levels count as they are.
    struct Case {
        // Two limits apply to a note's levels: their mean may reach the threshold of 0.02 and
        // their peaks twice that, 0.04. Levels alternating between 0 and 0.04 meet both exactly
        // and still count as silence, while 0.01 and 0.035 have a mean of 0.0225 and do not.
        const char* name;
        double end;
        float low, high;
        int32_t wasType;
        int32_t type;
        bool changed;
    } const cases[] = {
        { "mean at the threshold, peaks at twice it", 2.0, 0.0f, 0.04f, 0, SVMelodyNote::TypeSilence, true },
        { "peaks above twice the threshold", 2.0, 0.0f, 0.0401f, 0, SVMelodyNote::TypeTonal, false },
        { "mean above the threshold", 2.0, 0.01f, 0.035f, SVMelodyNote::TypeSilence, SVMelodyNote::TypeTonal, true },
        { "0.2 s: too short to be silence", 1.2, 0.0f, 0.0f, SVMelodyNote::TypeSilence, SVMelodyNote::TypeTonal,
            true },
        { "a noise note found quiet", 2.0, 0.0f, 0.04f, SVMelodyNote::TypeNoise, SVMelodyNote::TypeSilence, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float low = c.low, high = c.high;
        SVSourceWave* wave = waveWithCurves(3.0, 40.0, constant(0.5f), constant(0.5f), constant(6000.0f),
            [low, high](int32_t k) { return k % 2 ? high : low; });
        SVMelodyNote* note = noteSpanning(1.0, c.end);
        note->setSourceWave(wave);
        note->_setNoteType(c.wasType);
        // The result tells whether the type changed, not whether the note is silent. A note that
        // was silence and no longer qualifies becomes tonal and returns true; a tonal note that
        // stays tonal returns false.
        EXPECT_EQ(note->detectSilentNoteType(), c.changed);
        EXPECT_EQ(note->getNoteType(), c.type);
    }
    // Just over 0.2 s (the single-precision 0.2) counts as long enough.
    SVSourceWave* quiet = waveWithCurves(3.0, 40.0, constant(0.5f), constant(0.5f), constant(6000.0f),
        constant(0.0f));
    // In double precision 1.2 - 1.0 falls slightly below 0.2, and the single-precision 0.2 lies
    // slightly above it, so the note ending at 1.2 above is too short. This one lasts 0.2000001 s
    // and passes.
    SVMelodyNote* note = noteSpanning(1.0, 1.2000001);
    note->setSourceWave(quiet);
    EXPECT_TRUE(note->detectSilentNoteType());
    EXPECT_TRUE(note->isSilent());
}

TEST_F(NoteAnalysis, EnergyDipsAtTheNoteBoundaries)
{
    // Three notes of a segment, 100 frames a second; the middle one covers
    // frames 100 .. 199 and has an average energy of 1.
    auto dipAt = [](int32_t frame) {
        // One frame at a tenth of the note's average energy, all others at the average. Moving it
        // by a single frame shows which frames the test for a dip looks at.
        return [frame](int32_t k) { return k == frame ? 0.1f : 1.0f; };
    };
    struct Case {
        const char* name;
        Curve energy;
        int32_t silentNeighbour;  // -1 none, 0 the previous, 2 the next
        bool atStart, atEnd;
    } const cases[] = {
        { "no dip", constant(1.0f), -1, false, false },
        { "a dip just before the start", dipAt(99), -1, true, false },
        { "a dip just after the end frame", dipAt(201), -1, false, true },
        { "a dip two frames before the start", dipAt(98), -1, false, false },
        { "a silent previous note", constant(1.0f), 0, true, false },
        { "a silent next note", constant(1.0f), 2, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVSourceWave* wave = waveWithCurves(3.0, 100.0, c.energy, constant(0.5f), constant(6000.0f), constant(0.1f));
        // The notes touch, so the middle one's boundaries are frames 100 and 200. Frames 99 and
        // 201 are the ones just outside; a dip on frame 98 is already too far away to count.
        SVWaveSegment* segment = segmentWithNotes(wave, 0.0, 3.0, { { 0.5, 1.0 }, { 1.0, 2.0 }, { 2.0, 2.5 } });
        addNotesToMelody(SVMelody::create(), segment->getNotes());
        SVMelodyNote* middle = noteAt(segment->getNotes(), 1);
        // The average is set by hand because findNoteAverages is not run here, and the dips are
        // judged against it.
        middle->_setAverageEnergy(1.0f);
        // The energy curve stays flat in these cases, so the dip comes from the neighbour's type
        // alone.
        if (c.silentNeighbour >= 0)
            noteAt(segment->getNotes(), c.silentNeighbour)->_setNoteType(SVMelodyNote::TypeSilence);
        EXPECT_EQ(middle->hasEnergyDipAtStart(), c.atStart);
        EXPECT_EQ(middle->hasEnergyDipAtEnd(), c.atEnd);
    }

    // The first and last notes of a melody always have a dip outside; a
    // silent note has dips on both sides.
    SVSourceWave* wave = waveWithCurves(3.0, 100.0, constant(1.0f), constant(0.5f), constant(6000.0f),
        constant(0.1f));
    SVWaveSegment* segment = segmentWithNotes(wave, 0.0, 3.0, { { 2.0, 2.5 }, { 2.5, 3.0 } });
    addNotesToMelody(SVMelody::create(), segment->getNotes());
    SVMelodyNote* first = noteAt(segment->getNotes(), 0);
    SVMelodyNote* last = noteAt(segment->getNotes(), 1);
    first->_setAverageEnergy(1.0f);
    last->_setAverageEnergy(1.0f);
    // The energy is 1.0 throughout, so these dips come only from the notes' places in the melody.
    // The inner boundary at 2.5 s shows none until the last note becomes silent.
    EXPECT_TRUE(first->hasEnergyDipAtStart());
    EXPECT_FALSE(first->hasEnergyDipAtEnd());
    EXPECT_FALSE(last->hasEnergyDipAtStart());
    EXPECT_TRUE(last->hasEnergyDipAtEnd());
    last->_setNoteType(SVMelodyNote::TypeSilence);
    EXPECT_TRUE(last->hasEnergyDipAtStart());
}

TEST_F(NoteAnalysis, TheLastFrameOfTheCurvesHasNoFrameAfterIt)
{
    // The note ends where a last, empty note starts: on 3 s, the curves'
    // last entry (frame 300). The frame after it is not there and is left
    // out of the test.
    struct Case {
        const char* name;
        float lastEnergy;
        bool dip;
    } const cases[] = {
        { "loud up to the end", 1.0f, false },
        { "quiet on the last frame", 0.1f, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float lastEnergy = c.lastEnergy;
        SVSourceWave* wave = waveWithCurves(3.0, 100.0, [lastEnergy](int32_t k) { return k == 300 ? lastEnergy : 1.0f; },
            constant(0.5f), constant(6000.0f), constant(0.1f));
        // The empty third note keeps the middle one from being the last of the melody, which would
        // have a dip at its end whatever the energy is.
        SVWaveSegment* segment = segmentWithNotes(wave, 0.0, 3.0, { { 2.0, 2.5 }, { 2.5, 3.0 }, { 3.0, 3.0 } });
        addNotesToMelody(SVMelody::create(), segment->getNotes());
        SVMelodyNote* note = noteAt(segment->getNotes(), 1);
        note->_setAverageEnergy(1.0f);
        // The cases mean something only if the end falls on frame 300, the last of the 301
        // entries, so this is made sure first.
        ASSERT_EQ(segment->getFrameForTime(note->getEndInSourceWave()), 300);
        EXPECT_EQ(note->hasEnergyDipAtEnd(), c.dip);
    }
}

TEST_F(NoteAnalysis, TheEnergyCentreBalancesTheEnergyOnBothSides)
{
    // The centre is the time with as much energy before it as after it. In the last case frames
    // 100 to 124 hold 25 * 3 = 75 and frames 125 to 199 hold 75 * 1 = 75, so it lies at 1.25 s.
    struct Case {
        const char* name;
        Curve energy;
        double centre;
    } const cases[] = {
        { "energy only in the first frame", [](int32_t k) { return k == 100 ? 1.0f : 0.0f; }, 1.0 },
        { "even energy: the middle", constant(1.0f), 1.5 },
        { "energy only in the last frame", [](int32_t k) { return k == 199 ? 1.0f : 0.0f; }, 1.99 },
        { "half the energy in the first quarter: its end", [](int32_t k) { return k < 125 ? 3.0f : 1.0f; }, 1.25 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVSourceWave* wave = waveWithCurves(3.0, 100.0, c.energy, constant(0.5f), constant(6000.0f),
            constant(0.1f));
        SVMelodyNote* note = noteSpanning(1.0, 2.0);
        note->setSourceWave(wave);
        EXPECT_NEAR(note->getEnergyCentreTime(), c.centre, 1e-9);
    }
    // Without a source wave there is no energy to balance, and the start is returned.
    EXPECT_EQ(noteSpanning(1.0, 2.0)->getEnergyCentreTime(), 1.0);
}

TEST_F(NoteAnalysis, ANoteWithoutSourceIsLeftAsItIs)
{
    SVMelodyNote* note = noteSpanning(1.0, 2.0);
    // The handle is placed away from the start of 1.0, so an analysis that fell back to the start
    // would be noticed.
    note->getTimeHandle()->getBezierSegment()->setLine(1.25, 1.25, 2.0, 2.0);
    LogCapture log;
    note->analyzeDetectedNote();
    note->findMaximumEnergyTime();
    EXPECT_FALSE(note->detectSilentNoteType());
    EXPECT_EQ(note->getOrigPitchCenter(), 4335.0f);
    EXPECT_EQ(note->getAverageEnergy(), 0.0f);
    EXPECT_EQ(note->getMaximumEnergyTime(), 0.0);
    EXPECT_TRUE(note->getWantsPitchTransition());
    EXPECT_EQ(anchorOf(note), 1.25);
    // Having no wave is a quiet early exit, unlike a note without frames, which is logged.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(NoteAnalysis, AFreshlyDetectedNoteIsAnalysedWhole)
{
    // The energy peak at frame 130 is at 1.3 s, late enough for the separation at 1.1 s to lie
    // inside the anchor search.
    SVSourceWave* wave = waveWithCurves(3.0, 100.0, [](int32_t k) { return k == 130 ? 2.0f : 0.5f; },
        constant(0.8f), constant(6420.0f), constant(0.1f));
    wave->setSeparations(0, separations({ { 1.1, 1.0f } }));
    SVMelodyNote* note = SVMelodyNote::create();
    note->setSourceWave(wave);
    wave->getNotes()->addObject(note);
    // The note begins with a pitch of 4335 cents, which the analysis must replace by the 6420 of
    // the curve. The nearest semitone is then 6400, hence the difference of 20 below.
    note->setDetectedValues(4335.0f, 1.0, 1.0, 2.0);
    note->analyzeDetectedNote();
    EXPECT_NEAR(note->getOrigPitchCenter(), 6420.0f, 1e-2);
    EXPECT_EQ(note->getMaximumEnergy(), 2.0f);
    EXPECT_NEAR(note->getMaximumEnergyTime(), 1.3, 1e-12);
    EXPECT_NEAR(anchorOf(note), 1.1, 1e-9);
    EXPECT_NEAR(note->getCurrentPitchDiffToAssignedPitch(), 20.0f, 1e-2);
    EXPECT_FALSE(note->getWantsPitchTransition());  // no next note
}
