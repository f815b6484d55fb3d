// The note editor's commands and the values its inspectors send: typed
// amplitudes and formants scale from the running value and refuse factors
// that cannot be scaled, a note-name slider moves notes by whole steps only,
// separating and combining by command, trill and slide separation of a
// note followed by a silent or noise note, and deleting the selection.
#include "tests/Common/UserInterface/EditorMouseFixture.h"

#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVNotesPasteboard.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTrack.h"
#include "GNFoundation/GNData.h"

#include "GNFoundation/GNFilePath.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNEvent.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

class EditorCommands : public EditorMouse {
protected:
    void TearDown() override
    {
        GNEvent::setCurrentEvent(nullptr);
        EditorMouse::TearDown();
    }
    // Formants change only where the play algorithm processes the sound.
    void allowFormants()
    {
        SVPlayAlgorithmParams* params = note(0)->getWaveSegment()->getPlayAlgorithm();
        params->setPlaybackMode(SVPlayAlgorithmParams::PlaybackProcessed);
        params->setAudioMaterial(SVPlayAlgorithmParams::MaterialMelodic);
    }
    void selectNotes(std::initializer_list<int32_t> indexes)
    {
        RKDisplayRep* root = view->getCurrentMelodyRep();
        root->deselectAllChildReps();
        for (int32_t index : indexes)
            root->selectChildRep(blob(index));
    }
    // A value sent as typed (final) or from a slider being dragged.
    int32_t take(const char* name, float value, bool dragging = false)
    {
        GNEvent::setCurrentEvent(dragging ? GNEvent::createMouseEvent(GNEventTypeMouseMoved, 0, 0, 0, 0, 0) : nullptr);
        manager->openNewUndoFrame();
        const int32_t result = view->performTakeValueAction(GNAction::createWithName(GNString::createWithCString(name)),
            value, nullptr);
        manager->closeCurrentFrame();
        return result;
    }
    void perform(const char* name)
    {
        manager->openNewUndoFrame();
        view->performAction(GNAction::createWithName(GNString::createWithCString(name)));
        manager->closeCurrentFrame();
    }
};

TEST_F(EditorCommands, TypedAmplitudesScaleFromTheRunningValue)
{
    selectNotes({ 2 });
    // 0.5 after 1.0 halves, 1.0 again doubles back.
    EXPECT_EQ(take("SVTakeAmpOffsetAction", 0.5f), 1);
    EXPECT_FLOAT_EQ(note(2)->getAmplitude(), 0.5f);
    EXPECT_EQ(undoName(), "Undo Changing Note Amplitude");
    take("SVTakeAmpOffsetAction", 1.0f);
    EXPECT_FLOAT_EQ(note(2)->getAmplitude(), 1.0f);
    EXPECT_FLOAT_EQ(note(1)->getAmplitude(), 1.0f);
}

TEST_F(EditorCommands, AFactorThatCannotBeScaledIsRefused)
{
    struct Case {
        const char* what;
        const char* action;
        float value;
    };
    const Case cases[] = {
        { "amplitude 0", "SVTakeAmpOffsetAction", 0.0f },
        { "amplitude below 0", "SVTakeAmpOffsetAction", -0.5f },
        { "amplitude not a number", "SVTakeAmpOffsetAction", std::numeric_limits<float>::quiet_NaN() },
        { "amplitude infinite", "SVTakeAmpOffsetAction", std::numeric_limits<float>::infinity() },
        { "formant 0", "SVTakeFormantOffsetAction", 0.0f },
        { "formant below 0", "SVTakeFormantOffsetAction", -2.0f },
        { "formant not a number", "SVTakeFormantOffsetAction", std::numeric_limits<float>::quiet_NaN() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(120);
        allowFormants();
        selectNotes({ 1 });
        const NoteValues before = values();
        EXPECT_EQ(take(c.action, c.value), 0);
        EXPECT_EQ(values(), before);
        EXPECT_FALSE(manager->canUndo());
        // A good value afterwards still scales from the note's own value.
        take(c.action, 2.0f);
        if (std::string(c.action) == "SVTakeAmpOffsetAction")
            EXPECT_FLOAT_EQ(note(1)->getAmplitude(), 2.0f);
        else
            EXPECT_NEAR(note(1)->getFormant(), 2.0f, 0.001f);
    }
}

TEST_F(EditorCommands, ATypedFormantShiftsByTheRatiosOctaves)
{
    allowFormants();
    selectNotes({ 0 });
    take("SVTakeFormantOffsetAction", 2.0f);
    EXPECT_NEAR(note(0)->getFormant(), 2.0f, 0.001f);
    EXPECT_EQ(undoName(), "Undo Changing Note Formant");
    take("SVTakeFormantOffsetAction", 0.5f);
    EXPECT_NEAR(note(0)->getFormant(), 0.5f, 0.001f);
}

TEST_F(EditorCommands, ANoteNameSliderMovesNotesByWholeStepsOnly)
{
    view->setPitchSnapMode(3);
    selectNotes({ 1 });
    const float pitch = note(1)->getPitch();
    const float start = std::round(pitch / 100);
    // Steps of 20 cents while dragging: the running value keeps its whole
    // steps, so the drag moves the note once it has covered more than half
    // a semitone and by one semitone in all.
    for (int32_t i = 1; i <= 2; ++i) {
        take("SVTakeNoteNameAction", start + 0.2f * float(i), true);
        EXPECT_NEAR(note(1)->getPitch(), pitch, 0.5f) << i;
    }
    take("SVTakeNoteNameAction", start + 0.6f, true);
    EXPECT_NEAR(note(1)->getPitch(), pitch + 100, 0.5f);
    take("SVTakeNoteNameAction", start + 0.8f, true);
    take("SVTakeNoteNameAction", start + 1.0f);
    EXPECT_NEAR(note(1)->getPitch(), pitch + 100, 0.5f);
    EXPECT_NEAR(view->getInspectorEditValue(), start * 100 + 100, 0.01f);
    // A typed name two semitones up is two steps.
    take("SVTakeNoteNameAction", start + 3.0f);
    EXPECT_NEAR(note(1)->getPitch(), pitch + 300, 0.5f);
}

TEST_F(EditorCommands, MoveUpCombinesOnlyWithTheSeparationTool)
{
    selectNotes({ 2 });
    view->setCurrentTool(0);
    perform("GNMoveUp");
    EXPECT_EQ(melody->getNotes()->getCount(), 4);
    view->setCurrentTool(3);
    selectNotes({ 2 });
    perform("GNMoveUp");
    EXPECT_EQ(melody->getNotes()->getCount(), 3);
    EXPECT_EQ(undoName(), "Undo Combining Notes");
    selectNotes({ 1 });
    perform("SVSeparateNotesAction");
    EXPECT_EQ(melody->getNotes()->getCount(), 4);
    EXPECT_EQ(undoName(), "Undo Splitting Note");
}

TEST_F(EditorCommands, TrillAndSlideSeparationTakeAFollowingSilentOrNoiseNote)
{
    struct Case {
        const char* what;
        int32_t secondType;  // -1: one note selected
        bool allowed;
    };
    const Case cases[] = {
        { "one note", -1, true },
        { "a note and a silent one", SVMelodyNote::TypeSilence, true },
        { "a note and a noise one", SVMelodyNote::TypeNoise, true },
        { "two tonal notes", SVMelodyNote::TypeTonal, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(120);
        if (c.secondType >= 0) {
            note(3)->_setNoteType(c.secondType);
            selectNotes({ 2, 3 });
        } else {
            selectNotes({ 2 });
        }
        EXPECT_EQ(SVEditorView::canSeparateTrillOrSlide(melody->getSelectedNotes()), c.allowed);
        EXPECT_EQ(view->validateAction(GNString::createWithCString("SVSeparateTrillAction")), c.allowed);
        EXPECT_EQ(view->validateAction(GNString::createWithCString("SVSeparateSlideAction")), c.allowed);
    }
}

TEST_F(EditorCommands, DeleteRemovesTheSelectedNotesAsOneStep)
{
    selectNotes({ 2 });
    EXPECT_TRUE(view->validateAction(GNString::createWithCString("GNDelete")));
    const NoteValues before = values();
    perform("GNDelete");
    EXPECT_EQ(melody->getNotes()->getCount(), 3);
    manager->undo();
    EXPECT_EQ(values(), before);
    view->getCurrentMelodyRep()->deselectAllChildReps();
    EXPECT_FALSE(view->validateAction(GNString::createWithCString("GNDelete")));
}

} // namespace

namespace {

TEST_F(EditorCommands, ArrangementPropertiesGoToTheDefinitionsOnlyAfterTheQuestion)
{
    auto* editor = static_cast<AssigningEditor*>(view.get());
    SVTimeTrack* track = arrangement->getTimeTrack();
    track->setTempoOfBarTimeDefinition(at(track, 0), 100.0, true);
    manager->removeAllActions();
    auto waveTempo = [this] { return wave->getTimeTrack()->getBarTimeDefinitionAtTime(0)->getTempo(); };
    const double before = waveTempo();
    ASSERT_NE(before, 100.0);
    // Cancel: nothing changes.
    editor->answer = 1;
    perform("SVSetAllToArrangementPropertiesAction");
    ASSERT_EQ(editor->alerts.size(), 1u);
    EXPECT_NE(editor->alerts[0].find("(No Undo!)"), std::string::npos);
    EXPECT_EQ(waveTempo(), before);
    // OK: the wave takes the tempo map; its sound file lies in a folder
    // that does not exist, so its definition cannot be written, which is
    // said rather than passed over.
    wave->setSoundFilePath(GNFilePath::createWithPosixPath(GNString::createWithCString("/nonexistent-orvo-folder/voice.wav")));
    editor->answer = 0;
    editor->alerts.clear();
    EXPECT_EQ(view->applyArrangementPropertiesToDefinitions(), 0);
    EXPECT_EQ(waveTempo(), 100.0);
    ASSERT_EQ(editor->alerts.size(), 2u);
    EXPECT_NE(editor->alerts[1].find("voice.wav"), std::string::npos);
}

} // namespace

namespace {

TEST_F(EditorCommands, APasteWithNothingCopiedSaysSoAndChangesNothing)
{
    auto* editor = static_cast<AssigningEditor*>(view.get());
    SVNotesPasteboard::clear();
    EXPECT_TRUE(view->validateAction(GNString::createWithCString("GNPaste")));
    const NoteValues before = values();
    perform("GNPaste");
    ASSERT_EQ(editor->alerts.size(), 1u);
    EXPECT_EQ(editor->alerts[0], "Nothing to paste!");
    EXPECT_EQ(values(), before);
    EXPECT_FALSE(manager->canUndo());
}

} // namespace

namespace {

TEST_F(EditorCommands, ResetsActOnTheSelectedNotesAsOneNamedStep)
{
    struct Case {
        const char* action;
        const char* undoName;
        std::function<void(SVMelodyNote*)> change;
        std::function<bool(SVMelodyNote*)> isReset;
    };
    const Case cases[] = {
        { "SVResetNotesAmpAction", "Resetting Notes Amplitude", [](SVMelodyNote* n) { n->_setAmplitude(0.25f); },
            [](SVMelodyNote* n) { return n->getAmplitude() == 1.0f; } },
        { "SVResetNotesPitchAction", "Resetting Notes Pitch", [](SVMelodyNote* n) { n->_setPitchOffset(150); },
            [](SVMelodyNote* n) { return n->getPitchOffset() == 0.0f; } },
        { "SVResetNotesPitchAlignAction", "Resetting Pitch Modulation",
            [](SVMelodyNote* n) { n->_setNoteCurveAlignRate(0.2f); },
            [](SVMelodyNote* n) { return n->getNoteCurveAlignRate() == 1.0f; } },
        { "SVResetNotesMuteAction", "Unmuting Notes", [](SVMelodyNote* n) { n->_setIsMuted(true); },
            [](SVMelodyNote* n) { return !n->getIsMuted(); } },
        { "SVMuteNotesAction", "Muting Notes", [](SVMelodyNote*) { },
            [](SVMelodyNote* n) { return n->getIsMuted(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        build(120);
        c.change(note(1));
        c.change(note(2));
        manager->removeAllActions();
        const NoteValues changed = values();
        // Nothing selected: nothing happens.
        EXPECT_FALSE(view->validateAction(GNString::createWithCString(c.action)));
        perform(c.action);
        EXPECT_EQ(values(), changed);
        selectNotes({ 1 });
        EXPECT_TRUE(view->validateAction(GNString::createWithCString(c.action)));
        perform(c.action);
        EXPECT_TRUE(c.isReset(note(1)));
        EXPECT_FALSE(c.isReset(note(2)));
        EXPECT_EQ(undoName(), std::string("Undo ") + c.undoName);
        manager->undo();
        EXPECT_EQ(values(), changed);
    }
}

} // namespace

namespace {

TEST_F(EditorCommands, SameAndEqualNotesFollowTheSelectedNotesSemitone)
{
    // Notes at 6000, 6000, 6040 and 7200 cents: three on one semitone, the
    // fourth an octave above them.
    selectNotes({ 1 });
    melody->transposeNotesToEdit(-200, 0, false, nullptr, 0);
    selectNotes({ 2 });
    melody->transposeNotesToEdit(-360, 0, false, nullptr, 0);
    selectNotes({ 3 });
    melody->transposeNotesToEdit(700, 0, false, nullptr, 0);
    manager->removeAllActions();
    struct Case {
        const char* what;
        const char* action;
        std::vector<int32_t> selected;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        { "same notes: the semitone, deviations rounded", "SVSelectSameNotesAction", { 0 }, { 0, 1, 2 } },
        { "same notes from the note 40 cents off", "SVSelectSameNotesAction", { 2 }, { 0, 1, 2 } },
        { "equal notes: every octave", "SVSelectEqualNotesAction", { 0 }, { 0, 1, 2, 3 } },
        { "equal notes from the higher octave", "SVSelectEqualNotesAction", { 3 }, { 0, 1, 2, 3 } },
        { "a note alone on its semitone keeps the selection", "SVSelectSameNotesAction", { 3 }, { 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RKDisplayRep* root = view->getCurrentMelodyRep();
        root->deselectAllChildReps();
        for (int32_t index : c.selected)
            root->selectChildRep(blob(index));
        EXPECT_TRUE(view->validateAction(GNString::createWithCString(c.action)));
        perform(c.action);
        GNList* selected = melody->getSelectedNotes();
        std::vector<int32_t> indexes;
        for (int32_t i = 0; i < selected->getCount(); ++i)
            indexes.push_back(melody->getNotes()->getIndexOfObjectIdenticalTo(selected->getObjectAtIndex(i)));
        EXPECT_EQ(indexes, c.expected);
        EXPECT_FALSE(manager->canUndo());
    }
}

TEST_F(EditorCommands, SameAndEqualNotesWantExactlyOneSelectedNote)
{
    for (const char* action : { "SVSelectSameNotesAction", "SVSelectEqualNotesAction" }) {
        SCOPED_TRACE(action);
        selectNotes({});
        EXPECT_FALSE(view->validateAction(GNString::createWithCString(action)));
        selectNotes({ 0, 2 });
        EXPECT_FALSE(view->validateAction(GNString::createWithCString(action)));
        // Performed anyway, it leaves the selection alone.
        perform(action);
        EXPECT_EQ(melody->getSelectedNotes()->getCount(), 2);
    }
}

TEST_F(EditorCommands, InsertedNotesTakeTheScaleOnlyWhileSnappingToIt)
{
    // Notes recorded in C major (the sound's scale) inserted while the
    // editor's scale is D major: C (6000 cents) is no note of D major.
    RKToneScale* scale = view->getEditorToneScale();
    scale->transposeKeyToBaseNote(2);
    ASSERT_FALSE(scale->isKeyStepUsed(scale->getKeyStepIndexForCents(6000)));
    manager->removeAllActions();
    struct Case {
        int32_t mode;
        bool onTheScale;
    };
    for (const Case& c : { Case { 4, true }, Case { 2, true }, Case { 3, false }, Case { 0, false } }) {
        SCOPED_TRACE(c.mode);
        view->setPitchSnapMode(c.mode);
        manager->openNewUndoFrame();
        view->adaptPastedNotesToToneScale(notes({ 0 }), melody);
        manager->closeCurrentFrame();
        const float pitch = note(0)->getPitch();
        EXPECT_EQ(scale->isKeyStepUsed(scale->getKeyStepIndexForCents(pitch)), c.onTheScale) << pitch;
        // Only the inserted notes move.
        EXPECT_NEAR(note(1)->getPitch(), 6200, 0.5);
        if (!c.onTheScale)
            EXPECT_NEAR(pitch, 6000, 0.5);
        if (manager->canUndo())
            manager->undo();
        EXPECT_NEAR(note(0)->getPitch(), 6000, 0.5);
    }
}

// A detected second of 220 Hz and a second 40 cents higher, with one
// separation between them of strength 0.3, as the melody's first segment
// (0 .. 2 s), and after it, from 3 s, a segment of two notes of another
// sound file, which keeps no separations. At a separation sensitivity of 2
// the first sound is two notes; at lower ones, whose pitch tolerance takes
// in 40 cents, one.
// The start and end times of the notes.
std::vector<double> timesOf(GNList* notes)
{
    std::vector<double> times;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        times.push_back(noteAt(notes, i)->getStartTime());
        times.push_back(noteAt(notes, i)->getEndTime());
    }
    return times;
}

class SeparatedWave : public EditorCommands {
protected:
    void SetUp() override
    {
        EditorCommands::SetUp();
        const std::filesystem::path file = folder / "two pitches.wav";
        std::vector<float> samples(88200);
        double phase = 0.0;
        for (size_t i = 0; i < samples.size(); ++i) {
            phase += 2.0 * std::numbers::pi * (i < 44100 ? 220.0 : 220.0 * std::exp2(40.0 / 1200.0)) / 44100.0;
            samples[i] = static_cast<float>(0.5 * std::sin(phase));
        }
        writeFloatWave(file, { samples }, 44100.0);
        separated = SVSourceWave::create();
        ASSERT_TRUE(separated->initWithSoundFilePath(posixFilePath(file)));
        ASSERT_TRUE(separated->detectNotes());
        // As the detection run leaves it.
        separated->setDetected(true);
        SVRawNoteSeparation* separation = SVRawNoteSeparation::createWithTimeValueAndKind(1.0, 0.3f, 1);
        separation->setAuxiliaryValueAtIndex(1.0f, SVRawNoteSeparation::kFirstPeak);
        separation->setAuxiliaryValueAtIndex(1.0f, SVRawNoteSeparation::kLevelRise);
        separated->setSeparations(0, GNList::createWithObjects(separation));
        GNOwned<GNObject> copy(separation->copy());
        separated->setSeparations(1, GNList::createWithObjects(copy.get()));
        parameters()->setNoteSeparationMode(SVDetectSoundfileParameters::SeparationMelodic);
        parameters()->setSeparationPeakLimit(1.0f);
        separated->buildNotesFromSeparations();
        ASSERT_EQ(tonalNotes(separated->getNotes()), 1);

        dropView();
        startAfresh();
        GNRef<SVWaveSegment> segment = SVWaveSegment::allocAndInit();
        ASSERT_TRUE(segment->initWithSourceWaveInTimeRange(nullptr, nullptr, separated));
        segment->insertIntoMelodyAtScorePosition(melody, 0, nullptr);
        addSegment(3.0, { { 0.5, 1.0, 0, 6000 }, { 1.0, 1.5, 0, 6200 } });
        view = GNRef<SVEditorView>::adopt(GNAllocAndInit<AssigningEditor>().detach());
        view->setFrame(0, 0, 1200, 800);
        view->setArrangement(arrangement);
        view->setCurrentMelody(melody);
        view->setPixelsPerSecond(100);
        view->setPixelsPerCent(0.1f);
        view->updateVerticalScale();
        view->zoom(1, 1, 0);
        view->computeRepBounds();
        manager->removeAllActions();
        ASSERT_EQ(tonalNotes(notesOf(separated)), 1);
        ASSERT_EQ(notesOf(wave)->getCount(), 2);
    }
    SVDetectSoundfileParameters* parameters() { return separated->getDetectParameters(); }
    // The melody's notes from the sound file, in order (autoreleased).
    GNList* notesOf(SVSourceWave* source)
    {
        GNList* found = GNList::create();
        GNList* all = melody->getNotes();
        for (int32_t i = 0; i < all->getCount(); ++i)
            if (noteAt(all, i)->getSourceWave() == source)
                found->addObject(noteAt(all, i));
        return found;
    }
    static int32_t tonalNotes(GNList* notes)
    {
        int32_t count = 0;
        for (int32_t i = 0; i < notes->getCount(); ++i)
            count += noteAt(notes, i)->getNoteType() == SVMelodyNote::TypeTonal;
        return count;
    }
    void selectNotesOf(SVSourceWave* source)
    {
        RKDisplayRep* root = view->getCurrentMelodyRep();
        root->deselectAllChildReps();
        GNList* chosen = notesOf(source);
        for (int32_t i = 0; i < chosen->getCount(); ++i)
            root->selectChildRep(blob(melody->getIndexOfNote(noteAt(chosen, i))));
    }
    int32_t alerts() { return static_cast<int32_t>(static_cast<AssigningEditor*>(view.get())->alerts.size()); }

    TemporaryFolder folder;
    SVSourceWave* separated = nullptr;  // autoreleased into the test's pool; the segments keep it
};

TEST_F(SeparatedWave, SeparationSensitivityStepsByAFifthWithinZeroToTwo)
{
    struct Case {
        const char* action;
        float before;
        float after;
        int32_t notes;  // tonal notes of the sound afterwards
    };
    const Case cases[] = {
        { "SVIncreaseSeparationSensitivityAction", 1.9f, 2.0f, 2 },  // 2.1 clamped: no pitch tolerance left
        { "SVIncreaseSeparationSensitivityAction", 2.0f, 2.0f, 2 },  // already at the top
        { "SVDecreaseSeparationSensitivityAction", 0.1f, 0.0f, 1 },  // -0.1 clamped
        { "SVDecreaseSeparationSensitivityAction", 1.2f, 1.0f, 1 },  // 70 cents of tolerance take in 40
        { "SVIncreaseSeparationSensitivityAction", 1.6f, 1.8f, 2 },  // 3 cents of tolerance keep them apart
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " from " + std::to_string(c.before));
        parameters()->setSeparationPeakLimit(c.before);
        selectNotesOf(separated);
        const std::vector<double> others = timesOf(notesOf(wave));
        EXPECT_EQ(take(c.action, 0.0f), 1);
        EXPECT_FLOAT_EQ(parameters()->getSeparationPeakLimit(), c.after);
        EXPECT_EQ(tonalNotes(notesOf(separated)), c.notes);
        EXPECT_EQ(tonalNotes(separated->getNotes()), c.notes);
        // The other sound file's notes stay as they were.
        EXPECT_EQ(timesOf(notesOf(wave)), others);
        EXPECT_EQ(alerts(), 0);
    }
}

TEST_F(SeparatedWave, ASeparationStepTakesTheSelectionsSoundsAndUndoesAsOne)
{
    parameters()->setSeparationPeakLimit(1.9f);
    const NoteValues before = values();
    // A selected note of the other sound file: it has nothing to separate
    // anew, which the user is told, and nothing changes.
    selectNotesOf(wave);
    EXPECT_EQ(take("SVIncreaseSeparationSensitivityAction", 0.0f), 1);
    EXPECT_EQ(alerts(), 1);
    EXPECT_FLOAT_EQ(parameters()->getSeparationPeakLimit(), 1.9f);
    EXPECT_EQ(values(), before);
    // Nothing selected: every sound file of the melody; the one with
    // separations separates again, the other is told of once more.
    view->getCurrentMelodyRep()->deselectAllChildReps();
    EXPECT_EQ(take("SVIncreaseSeparationSensitivityAction", 0.0f), 1);
    EXPECT_EQ(alerts(), 2);
    ASSERT_EQ(tonalNotes(notesOf(separated)), 2);
    ASSERT_TRUE(manager->canUndo());
    manager->undo();
    EXPECT_EQ(values(), before);
    // Without a melody with notes the action is not taken.
    view->setCurrentMelody(arrangement->addNewTrack()->getMelody());
    EXPECT_EQ(take("SVDecreaseSeparationSensitivityAction", 0.0f), 0);
}

// A separation setting typed into the inspector separates the first note's
// sound file again: only that file's segment takes the new notes. It used
// to replace the whole melody with that file's notes, and the other sound
// file's segment was lost.
TEST_F(SeparatedWave, ASeparationSettingKeepsTheOtherSoundFilesSegments)
{
    const std::vector<double> others = timesOf(notesOf(wave));
    EXPECT_EQ(take("SVTakeSeparationSensitivityAction", 2.0f), 1);
    EXPECT_FLOAT_EQ(parameters()->getSeparationPeakLimit(), 2.0f);
    EXPECT_EQ(tonalNotes(notesOf(separated)), 2);
    EXPECT_EQ(timesOf(notesOf(wave)), others);
    EXPECT_EQ(melody->getAllWaveSegments()->getCount(), 2);
    EXPECT_EQ(alerts(), 0);
}

} // namespace

namespace {

// Paste Pitches without a readable record of copied notes, whether nothing
// was copied or another program offered bytes that are no record: it says
// so and changes nothing. (The model's tests paste pitches from records.)
const char kNotARecord[] = "not a notes record";
GNData* offeredBytes()
{
    return GNData::createWithBytes(kNotARecord, sizeof kNotARecord);
}
const SVNotesPasteboard::Hook kForeignBytes { &offeredBytes, [](GNData*) {}, [] {}, [] { return true; } };

TEST_F(EditorCommands, PastingPitchesWithoutCopiedNotesSaysSoAndChangesNothing)
{
    auto* editor = static_cast<AssigningEditor*>(view.get());
    const struct {
        const char* what;
        const SVNotesPasteboard::Hook* hook;
    } cases[] = {
        { "an empty pasteboard", nullptr },
        { "bytes of another program", &kForeignBytes },
    };
    selectNotes({ 0, 1 });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SVNotesPasteboard::clear();
        SVNotesPasteboard::setHook(c.hook);
        editor->alerts.clear();
        const NoteValues before = values();
        manager->openNewUndoFrame();
        view->pastePitches();
        manager->closeCurrentFrame();
        ASSERT_EQ(editor->alerts.size(), 1u);
        EXPECT_EQ(editor->alerts[0], "Nothing to paste!");
        EXPECT_EQ(values(), before);
        // The menu item is on only with copied notes on the pasteboard.
        EXPECT_EQ(view->validateAction(GNString::createWithCString("SVPasteNotePitchesAction")), c.hook != nullptr);
    }
    SVNotesPasteboard::setHook(nullptr);
    // In a definition's correction nothing is pasted or said.
    view->isolateCurrentMelody();
    editor->alerts.clear();
    view->pastePitches();
    EXPECT_TRUE(editor->alerts.empty());
}

} // namespace
