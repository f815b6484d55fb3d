// Random sequences of the melody's time, structure, pitch, amplitude and
// play-value edits on generated melodies, each edit one undo step: as many
// undos give back the notes bit for bit (the melody's archive compared), as
// many redos the edited notes.
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVRandomGenerator.h"

#include "tests/support/RecordedMelodyFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Generates a melody of several segments from a seeded generator and offers a table of named
// edits, each a closure that draws its own notes and amounts when it is called. A test picks
// entries at random, runs each between opening and closing an undo frame, lets the waiting
// segments update, and only then looks at the notes. Melody, arrangement and undo manager come
// from the base class and are shared, so an edit works on whatever the edits before it left. The
// tests differ in what they check: a whole sequence undone and redone, segments staying clear of
// each other, and single edits undone and redone at once.
class EditUndo : public RecordedMelodyTest {
protected:
    // Segments of 2 to 6 notes of 0.15 .. 0.6 s at pitches around C4, with
    // pauses of 0.2 .. 1 s (or as given) between the segments; every other
    // segment plays melodically, so that formants follow their edits there.
    void generateMelody(std::mt19937& random, int32_t segments, double shortestPause = 0.2, double longestPause = 1.0)
    {
        std::uniform_real_distribution<double> pause(shortestPause, longestPause);
        std::uniform_real_distribution<float> pitch(5500.0f, 6700.0f);
        double time = 0.5;
        for (int32_t s = 0; s < segments; ++s) {
            SVWaveSegment* segment = addPlacedSegment(randomSpans(random, time, 6, 0.15, 0.6));
            for (int32_t i = 0; i < segment->getNotes()->getCount(); ++i)
                noteAt(segment->getNotes(), i)->_setOrigPitchCenter(pitch(random));
            // Even indexes include 0, so the first segment is melodic for any segment count; the
            // "formant" edit relies on this when it adds note 0 to its notes.
            if (s % 2 == 0)
                segment->_setPlayAlgorithm(SVPlayAlgorithmParams::createMelodicParams());
            time += pause(random);
        }
        // Runs once after the last segment is placed, so that no pending segment update is left to
        // alter the notes after a test has taken its first archive.
        SVWaveSegment::updateWaitingSegments();
    }
    // About a third of the notes become the notes to edit.
    void selectSome(std::mt19937& random)
    {
        std::vector<int32_t> indexes;
        // One draw is made per note whatever its outcome, so the number of draws follows the
        // melody's note count, and an edit that splits or joins notes shifts all later choices of
        // that seed.
        std::bernoulli_distribution pick(0.35);
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            if (pick(random))
                indexes.push_back(i);
        // The chance of picking nothing is real for a short melody: with 8 notes it is 0.65 to the
        // 8th, about 3 percent. Falling back to the first note keeps the selection from being
        // empty, provided the melody has at least one note.
        if (indexes.empty())
            indexes.push_back(0);
        select(indexes);
    }
    // A new list of about a third of the notes, in melody order.
    GNList* someNotes(std::mt19937& random)
    {
        GNList* chosen = GNList::create();
        std::bernoulli_distribution pick(0.35);
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            if (pick(random))
                chosen->addObject(note(i));
        // Same fallback as in selectSome, so callers get at least one note and need no check of
        // their own.
        if (chosen->getCount() == 0)
            chosen->addObject(note(0));
        return chosen;
    }
    // A random note for which `fits` holds; null when none does.
    template <typename Fits>
    SVMelodyNote* someNote(std::mt19937& random, Fits fits)
    {
        // The fitting notes are gathered before anything is drawn, so each of them is equally
        // likely and a single draw is enough, however rare they are.
        std::vector<SVMelodyNote*> fitting;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            if (fits(note(i)))
                fitting.push_back(note(i));
        // Must come before the distribution is built: with an empty vector, size() - 1 wraps
        // around to the largest size_t and the index would lie far outside. No random number is
        // used up in this case.
        if (fitting.empty())
            return nullptr;
        std::uniform_int_distribution<size_t> which(0, fitting.size() - 1);
        return fitting[which(random)];
    }
    // A new list of the note and up to `more` notes after it in its segment.
    static GNList* runFrom(SVMelodyNote* first, int32_t more)
    {
        // The first note is in the list in any case, and the walk stops at the segment's end even
        // if `more` is not used up. Starting at the fourth of five notes with `more` = 3 gives two
        // notes, the fourth and the fifth.
        GNList* run = GNList::createWithObjects(first);
        for (SVNote* next = first->getNextNoteInWaveSegment(); next && more > 0;
             next = next->getNextNoteInWaveSegment(), --more)
            run->addObject(next);
        return run;
    }
    // Used both ways: as it stands it finds a note that can be joined or grouped with its
    // successor, negated it finds the last note of a segment.
    static bool hasNextInSegment(SVMelodyNote* n) { return n->getNextNoteInWaveSegment() != nullptr; }
    static bool hasPreviousInSegment(SVMelodyNote* n) { return n->getPreviousNoteInWaveSegment() != nullptr; }


    using Edit = std::function<void(std::mt19937&)>;
    // The closures capture `this`, so the table must not outlive the fixture. The tests pick by
    // index, so adding, removing or reordering entries changes which edits each seed runs. The
    // names appear in failure messages and also serve as keys in
    // NoEditLeavesSegmentsOverEachOther.
    std::vector<std::pair<const char*, Edit>> edits()
    {
        return {
            { "quantize", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> ratio(0.0, 1.0);
                 melody->quantizeNoteTimes(someNotes(r), nullptr, ratio(r));
             } },
            { "quantize to a grid", [this](std::mt19937& r) {
                 const int32_t subdivisions[] = { 0, 4, 8, 16 };
                 // The bounds are the first and last index of the array above and have to follow
                 // when an entry is added to it.
                 std::uniform_int_distribution<int32_t> which(0, 3);
                 std::uniform_real_distribution<float> ratio(0.0f, 1.0f);
                 melody->quantizeNotesToGrid(someNotes(r), ratio(r), subdivisions[which(r)]);
             } },
            { "play tempo", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> tempo(0.4, 2.5);
                 // Both calls run inside the one undo frame the test has opened, so a single undo
                 // has to take back the tempo as well as the changes to the notes.
                 arrangement->setPlayTempoAndAdaptMelodies(tempo(r));
                 arrangement->updateTempoAdaptionOfMelodies();
             } },
            { "tempo adaption", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> adaption(0.0, 1.0);
                 melody->_setPlayTempoAdaption(adaption(r));
                 melody->adaptNotesToPlayTempo();
             } },
            { "source timing", [this](std::mt19937&) { melody->resetAllNotesToSourceTiming(); } },
            { "re-timing", [this](std::mt19937&) { melody->retimeNotesFromQuanta(nullptr); } },
            { "move in time", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> seconds(-0.08, 0.08);
                 melody->moveNotesInTime(someNotes(r), 0, seconds(r));
             } },
            { "move on the score", [this](std::mt19937& r) {
                 std::uniform_int_distribution<int32_t> quanta(-1536, 1536);
                 melody->moveNotesByQuanta(someNotes(r), quanta(r), 768);
             } },
            { "move the melody", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> seconds(-0.2, 0.2);
                 melody->moveByTime(0, seconds(r));
             } },
            { "move the melody by bars", [this](std::mt19937& r) {
                 std::uniform_int_distribution<int32_t> bars(0, 1);
                 // The draw of 0 or 1 becomes -1 or 2, so the melody moves in either direction and
                 // a move by zero, which would test nothing, cannot come up.
                 melody->moveByQuanta(bars(r) == 0 ? -1 : 2);
             } },
            { "scatter starts", [this](std::mt19937& r) { melody->randomizeTimeCourse(someNotes(r), 0.01f); } },
            { "stretch", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> seconds(-0.05, 0.05);
                 std::bernoulli_distribution startEdge(0.5);
                 melody->stretchNoteTimes(someNotes(r), startEdge(r), 0, seconds(r));
             } },
            { "stretch around a note", [this](std::mt19937& r) {
                 const int32_t count = melody->getNotes()->getCount();
                 // Leaves out the first and the last note so that both neighbours exist: with 8
                 // notes the anchor is 1 to 6, and a + 1 is at most 7. The melody must have at
                 // least three notes, or the range is invalid.
                 std::uniform_int_distribution<int32_t> anchor(1, count - 2);
                 std::uniform_real_distribution<double> seconds(-0.05, 0.05);
                 std::uniform_real_distribution<float> curvature(-1.0f, 1.0f);
                 // Drawn once and kept, because the list and the anchor argument must refer to the
                 // same note. The neighbours come from the melody's list, so they may belong to
                 // other segments than the anchor.
                 const int32_t a = anchor(r);
                 GNList* around = GNList::createWithObjects(note(a - 1), note(a), note(a + 1));
                 melody->stretchNotesAroundNote(around, note(a), curvature(r), 0, seconds(r));
             } },
            { "scatter speed angles", [this](std::mt19937& r) {
                 melody->randomizeSpeedAngles(someNotes(r), 0.3f);
                 // Belongs to the same step as the call before it: both run within the frame the
                 // test opened and are undone together.
                 melody->finishTimeHandleEdit();
             } },
            { "speed angle", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> fraction(-0.3, 0.3);
                 melody->setSpeedAngleOfNotes(someNotes(r), fraction(r));
                 melody->finishTimeHandleEdit();
             } },
            { "join", [this](std::mt19937& r) {
                 std::uniform_int_distribution<int32_t> more(1, 2);
                 // A start note with a successor makes the run at least two notes long, so there
                 // is something to join. When no segment has two notes left, the edit does nothing
                 // and no undo step is expected from it.
                 if (SVMelodyNote* first = someNote(r, hasNextInSegment))
                     melody->joinNotes(runFrom(first, more(r)), 768);
             } },
            { "split", [this](std::mt19937& r) {
                 // Keeps the split point off the note's edges: a note that starts at 1.0 s and
                 // lasts 0.4 s is split between 1.04 and 1.36 s.
                 std::uniform_real_distribution<double> where(0.1, 0.9);
                 std::bernoulli_distribution automatic(0.3);
                 SVMelodyNote* n = someNote(r, [](SVMelodyNote*) { return true; });
                 const double time = n->getStartTime() + where(r) * n->getDuration();
                 // In about three of ten cases -1.0 is passed in place of the fixed 0.02, so both
                 // kinds of argument are exercised.
                 melody->splitNoteAt(n, time, automatic(r) ? -1.0 : 0.02, 768, true);
             } },
            { "move a boundary between notes", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> seconds(-0.06, 0.06);
                 // The boundary lies between this note and the one before it, so the first note of
                 // a segment does not qualify.
                 if (SVMelodyNote* n = someNote(r, hasPreviousInSegment))
                     melody->splitNoteIfPossible(n, seconds(r), 0);
             } },
            { "move a segment's start", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> seconds(-0.06, 0.06);
                 // Needs no null check: as long as the melody has a note, some segment has a first
                 // one. The same holds for the last note in the edit that follows.
                 SVMelodyNote* n = someNote(r, [](SVMelodyNote* m) { return !hasPreviousInSegment(m); });
                 melody->moveNoteSeparation(n, seconds(r), 0);
             } },
            { "move a segment's end", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> seconds(-0.06, 0.06);
                 SVMelodyNote* n = someNote(r, [](SVMelodyNote* m) { return !hasNextInSegment(m); });
                 melody->setTimeOfNote(n, seconds(r));
             } },
            { "group", [this](std::mt19937& r) {
                 std::uniform_int_distribution<int32_t> more(1, 3);
                 // Groups two to four notes: the start note has a successor, and up to three notes
                 // follow it.
                 if (SVMelodyNote* first = someNote(r, hasNextInSegment))
                     melody->makeNoteGroup(runFrom(first, more(r)));
             } },
            { "ungroup", [this](std::mt19937& r) { melody->ungroupNotes(someNotes(r)); } },
            { "rhythm separation", [this](std::mt19937& r) {
                 std::uniform_int_distribution<int32_t> state(0, 2);
                 if (SVMelodyNote* n = someNote(r, hasPreviousInSegment))
                     melody->setRhythmSeparationStateOfNotes(GNList::createWithObjects(n), state(r));
             } },
            { "cut at the beats", [this](std::mt19937& r) {
                 std::uniform_int_distribution<int32_t> more(0, 2);
                 // Unlike joining and grouping, cutting makes sense for a single note, so `more`
                 // may be 0 and any note may start the run.
                 if (SVMelodyNote* first = someNote(r, [](SVMelodyNote*) { return true; }))
                     SVMelody::separateNotesToBeats(1536, melody, runFrom(first, more(r)), 0.1f);
             } },
            { "transpose", [this](std::mt19937& r) {
                 std::uniform_real_distribution<float> cents(-400.0f, 400.0f);
                 std::uniform_int_distribution<int32_t> mode(0, 4);
                 melody->transposeNotes(someNotes(r), cents(r), mode(r), false, nullptr, 0.5f);
             } },
            { "step snapping", [this](std::mt19937& r) {
                 std::uniform_int_distribution<int32_t> steps(1, 3);
                 std::uniform_int_distribution<int32_t> mode(0, 4);
                 std::bernoulli_distribution down(0.5);
                 // snapNotesToToneScale takes no list of notes, so the notes to edit are chosen
                 // through the melody's selection beforehand. The other edits that call selectSome
                 // do so for the same reason.
                 selectSome(r);
                 const int32_t by = steps(r);
                 // The size is 1 to 3 and the sign is drawn separately, which gives -3 to -1 and 1
                 // to 3 but not 0.
                 melody->snapNotesToToneScale(down(r) ? -by : by, mode(r), true, nullptr, 0.3f);
             } },
            { "pitch range", [this](std::mt19937& r) {
                 std::uniform_int_distribution<int32_t> which(0, 2);
                 std::uniform_real_distribution<float> cents(-200.0f, 200.0f);
                 // Only the first case draws an amount. The default stands for the value 2, so the
                 // three operations are equally likely.
                 switch (which(r)) {
                 case 0: melody->scaleNotesPitchRange(someNotes(r), cents(r), 0); break;
                 case 1: melody->invertNotesPitchRange(someNotes(r)); break;
                 default: melody->zeroNotesPitchRange(someNotes(r), 3); break;
                 }
             } },
            { "scatter pitches", [this](std::mt19937& r) { melody->randomizeNotePitches(someNotes(r), 80.0f, 0); } },
            { "redistribute", [this](std::mt19937& r) {
                 melody->redistributeNotes(nullptr, someNotes(r), 150.0f, 0);
             } },
            { "convert to minor", [this](std::mt19937& r) {
                 std::uniform_int_distribution<int32_t> mode(1, 4);
                 std::bernoulli_distribution keepOffKeyNotes(0.5);
                 // The ones stand at positions 0, 2, 3, 5, 7, 8 and 10, which are the semitones of
                 // the natural minor scale counted from its root.
                 RKToneScale* minor = RKToneScale::createWithNameAndScaleSteps(
                     GNString::createWithCString("minor"), GNString::createWithCString("101101011010"));
                 melody->convertNotesToToneScale(minor, someNotes(r), mode(r), true, 1, keepOffKeyNotes(r), nullptr,
                     0.5f);
             } },
            { "reset pitches", [this](std::mt19937& r) {
                 std::bernoulli_distribution related(0.5);
                 if (related(r))
                     melody->resetPitchRelatedChangesOfNotes(someNotes(r), 0.5f);
                 else
                     melody->resetNotePitches(someNotes(r), 0.5f);
             } },
            { "amplitude and mute", [this](std::mt19937& r) {
                 // The range reaches below zero, so about one draw in five passes a negative
                 // factor.
                 std::uniform_real_distribution<float> factor(-0.5f, 2.0f);
                 selectSome(r);
                 melody->scaleAmplitudeOfNotesToEdit(factor(r));
                 // Toggles the same notes that were just scaled, which makes one undo step out of
                 // two different kinds of change.
                 melody->toggleMuteOfNotesToEdit();
             } },
            { "formant", [this](std::mt19937& r) {
                 std::uniform_real_distribution<float> cents(-600.0f, 600.0f);
                 // The first segment plays melodically: its first note's
                 // formant follows in any case.
                 GNList* chosen = someNotes(r);
                 // The random choice may already hold the first note, and a plain add would then
                 // list it twice. If it is absent it goes to the end, so this list is not
                 // necessarily in melody order.
                 chosen->addObjectIfAbsent(note(0));
                 melody->moveFormantOfNotes(chosen, cents(r));
             } },
            { "transitions", [this](std::mt19937& r) {
                 std::uniform_real_distribution<float> seconds(-0.05f, 0.1f);
                 std::uniform_real_distribution<float> steps(-3.0f, 3.0f);
                 // One selection serves all three calls, so the same notes get three changes in
                 // one step, each with an amount of its own.
                 selectSome(r);
                 melody->addToAmpTransitionOfNotesToEdit(seconds(r));
                 melody->addToFormantTransitionOfNotesToEdit(seconds(r));
                 melody->scalePitchTransitionOfNotesToEdit(steps(r));
             } },
            { "curve alignment", [this](std::mt19937& r) {
                 std::uniform_real_distribution<float> rate(0.0f, 1.0f);
                 selectSome(r);
                 // The rate lies between 0 and 1. Here an amount is added, so it is shifted to run
                 // from -0.5 to 0.5: a draw of 0.2 adds -0.3. The next call sets a value and takes
                 // the rate unshifted.
                 melody->addToNoteCurveAlignRateOfNotesToEdit(rate(r) - 0.5f);
                 melody->setNoteCurveWideAlignRateOfNotesToEdit(rate(r));
             } },
            { "play values", [this](std::mt19937& r) {
                 std::uniform_real_distribution<float> delta(-0.5f, 0.5f);
                 std::uniform_int_distribution<int32_t> multiple(-2, 2);
                 GNList* chosen = someNotes(r);
                 melody->addToFormantCorrection(chosen, delta(r));
                 melody->addToPeriodMultiple(chosen, multiple(r));
                 melody->addToReleaseRampTime(chosen, delta(r));
                 // This value is set, not added, so the shift turns the range of -0.5 to 0.5 into
                 // 0 to 1.
                 melody->setFormantResolution(chosen, delta(r) + 0.5f);
             } },
            { "attack", [this](std::mt19937& r) {
                 std::uniform_real_distribution<float> value(0.0f, 1.0f);
                 melody->setAttackValue(someNotes(r), value(r));
             } },
        };
    }
};

} // namespace

// Compares only the two ends of the history: the notes after the last undo and after the last
// redo. A failure therefore names the whole sequence of edits, while
// EveryEditUndoesAndRedoesOnItsOwn narrows it down to one step.
TEST_F(EditUndo, RandomEditSequencesUndoAndRedoBitForBit)
{
    for (uint32_t seed : { 1u, 7u, 62u, 1234u }) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // The local generator drives only the test's own choices. This one and the redistribute
        // direction are shared state that outlives a round, so both are reset here; otherwise a
        // seed's result would depend on the seeds run before it.
        SVRandomGenerator::seed(seed);
        SVMelody::resetRedistributeDirection();
        generateMelody(random, 4);
        // The stack must hold nothing but the edits that follow. A step left over from building
        // the melody would be undone too and lead past the archive taken next.
        manager->removeAllActions();
        const std::string original = archive();
        // Two empty archives would be equal, and the comparisons below would then pass without
        // having compared any notes.
        ASSERT_FALSE(original.empty());

        const auto all = edits();
        std::uniform_int_distribution<size_t> pick(0, all.size() - 1);
        const int32_t steps = 24;
        std::vector<std::string> done;
        for (int32_t step = 0; step < steps; ++step) {
            const auto& [name, edit] = all[pick(random)];
            done.push_back(name);
            // The frame bundles whatever the edit registers, so an edit made of several calls
            // still counts as one undo step.
            manager->openNewUndoFrame();
            edit(random);
            manager->closeCurrentFrame();
            SVWaveSegment::updateWaitingSegments();
        }
        const std::string edited = archive();
        // If nothing had changed, the undo check would hold trivially, so the test stops here.
        ASSERT_NE(edited, original) << "the edits changed nothing";

        // A refused edit registers nothing and leaves no step.
        const int32_t frames = manager->getUndoFrameCount();
        // Requires at least 13 of the 24 edits to have left a step, so that the test cannot pass
        // on refused edits alone. The count is read before the loop because undoing is what
        // empties the stack.
        EXPECT_GT(frames, steps / 2);
        for (int32_t step = 0; step < frames; ++step) {
            ASSERT_TRUE(manager->canUndo()) << step;
            manager->undo();
        }
        // With as many undos as there were frames, nothing may remain; the count and the stack
        // have to agree.
        EXPECT_FALSE(manager->canUndo());
        SVWaveSegment::updateWaitingSegments();
        std::string trail;
        for (const std::string& name : done)
            trail += name + "; ";
        EXPECT_EQ(archive(), original) << "after undoing " << trail;

        // Redoes exactly as many steps as were undone, since `done` also lists refused edits and
        // may be longer.
        for (int32_t step = 0; step < frames; ++step)
            manager->redo();
        SVWaveSegment::updateWaitingSegments();
        EXPECT_EQ(archive(), edited) << "after redoing " << trail;

        // The next seed starts on an empty arrangement of its own.
        startAfreshWithRecording();
    }
}

// Pauses of 10 to 60 ms between the segments: moves, stretches, quantizing
// and re-timing push segments over each other. After every such edit, in
// the order the segments start, each one's last note ends where the next
// one starts at the latest, whichever of the two the edit moved.
TEST_F(EditUndo, NoEditLeavesSegmentsOverEachOther)
{
    // Returns a description of every overlap found, or an empty string. Comparing it with "" makes
    // a failure print the segments and times concerned.
    auto overlaps = [this]() {
        std::vector<std::pair<double, double>> spans;
        GNList* segments = melody->getAllWaveSegments();
        for (int32_t i = 0; i < segments->getCount(); ++i) {
            // A segment's span runs from the start of its first note to the end of its last, which
            // relies on the notes being in time order. Segments without notes have no span and are
            // skipped.
            GNList* notes = static_cast<SVWaveSegment*>(segments->getObjectAtIndex(i))->getNotes();
            if (notes->getCount() > 0)
                spans.emplace_back(noteAt(notes, 0)->getStartTime(), noteAt(notes, notes->getCount() - 1)->getEndTime());
        }
        // After sorting by start it is enough to compare neighbours: a segment that reaches into
        // the next but one also ends after the start of the one between.
        std::stable_sort(spans.begin(), spans.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        std::string found;
        // The tolerance of a millionth of a second lets rounding pass when segments touch. Spans
        // of 1.0 to 1.5 and 1.48 to 2.0 are reported, 1.0 to 1.5 and 1.5 to 2.0 are not. The
        // reported index counts the sorted spans, not the melody's own list.
        for (size_t k = 0; k + 1 < spans.size(); ++k)
            if (spans[k].second > spans[k + 1].first + 1e-6)
                found += "segment " + std::to_string(k) + " ends at " + std::to_string(spans[k].second)
                    + ", the next starts at " + std::to_string(spans[k + 1].first) + "; ";
        return found;
    };
    int32_t edited = 0;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        SVRandomGenerator::seed(seed);
        SVMelody::resetRedistributeDirection();
        generateMelody(random, 6, 0.01, 0.06);
        // Makes sure that an overlap found later comes from an edit and not from the way the
        // melody was built.
        ASSERT_EQ(overlaps(), "") << "the generated melody";
        const std::set<std::string> trimming = { "quantize", "quantize to a grid", "play tempo", "tempo adaption",
            "re-timing", "move in time", "move on the score", "stretch", "stretch around a note" };
        std::vector<std::pair<const char*, Edit>> all;
        for (const auto& edit : edits())
            if (trimming.count(edit.first) > 0)
                all.push_back(edit);
        // Catches a name that no longer matches the table: if one of the nine edits were renamed
        // there, only eight would be found and the test would stop instead of silently leaving it
        // out.
        ASSERT_EQ(all.size(), trimming.size());
        std::uniform_int_distribution<size_t> pick(0, all.size() - 1);
        for (int32_t step = 0; step < 24; ++step) {
            const auto& [name, edit] = all[pick(random)];
            manager->openNewUndoFrame();
            edit(random);
            manager->closeCurrentFrame();
            SVWaveSegment::updateWaitingSegments();
            edited += manager->canUndo() ? 1 : 0;
            // Checked after each step, so the message names the edit that caused the overlap. The
            // assertion ends the test, as later steps would start from notes that already overlap.
            ASSERT_EQ(overlaps(), "") << "after " << name << " at step " << step;
        }
        startAfreshWithRecording();
    }
    EXPECT_GT(edited, 24 * 12) << "most edits ran";
}

// Each edit alone, undone at once and redone, over more seeds than the long
// sequences: a value the edit's undo misses shows at the step that missed it.
TEST_F(EditUndo, EveryEditUndoesAndRedoesOnItsOwn)
{
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        SVRandomGenerator::seed(seed);
        SVMelody::resetRedistributeDirection();
        generateMelody(random, 4);
        manager->removeAllActions();
        const auto all = edits();
        std::uniform_int_distribution<size_t> pick(0, all.size() - 1);
        for (int32_t step = 0; step < 24; ++step) {
            const auto& [name, edit] = all[pick(random)];
            SCOPED_TRACE(name);
            // Taken anew at every step. The redo at the end of a step leaves the edited notes in
            // place, so the edits pile up and later ones meet notes that were already split, moved
            // or transposed.
            const std::string before = archive();
            // Each step starts on an empty stack, which no undo level limit
            // keeps from growing.
            manager->removeAllActions();
            manager->openNewUndoFrame();
            edit(random);
            manager->closeCurrentFrame();
            SVWaveSegment::updateWaitingSegments();
            // No frame means the edit registered nothing. It must then have left the notes alone,
            // as no undo could restore them, and there is nothing to undo or redo in this step.
            if (manager->getUndoFrameCount() == 0) {
                EXPECT_EQ(archive(), before) << "a refused edit changed the notes at step " << step;
                continue;
            }
            const std::string after = archive();
            manager->undo();
            SVWaveSegment::updateWaitingSegments();
            // Stops the test at the first mismatch, because the following steps would build on
            // notes that were not restored. The traces for seed and edit name identify the case.
            ASSERT_EQ(archive(), before) << "after undoing step " << step;
            manager->redo();
            SVWaveSegment::updateWaitingSegments();
            // Redo has to restore the state after the edit exactly, including what the segment
            // update added to it, since `after` was archived once that update had run.
            ASSERT_EQ(archive(), after) << "after redoing step " << step;
        }
        startAfreshWithRecording();
    }
}
