// The definition editor over a detected sound file of five notes: saving
// writes the corrected notes into the definition file beside the sound
// file, a write that fails keeps the undo history and the unsaved state,
// closing asks only when something is unsaved and keeps the window when
// the chosen save fails; the note-type actions, what stays enabled, the
// tools' representation types and the shaded pitch rows.
#include "Common/UserInterface/SVDefEditorView.h"

#include "Common/UserInterface/RKToneScaleController.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNToolBox.h"
#include "GNUserInterface/GNToolBoxTool.h"

#include "tests/Common/UserInterface/EditorOnArrangement.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TimeTrackHelpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// A definition editor whose alerts answer from a script and are kept.
class ScriptedDefinitionEditor : public SVDefEditorView {
public:
    int32_t runEditorAlert(GNString* title, GNString* message, GNString*, GNString*) override
    {
        alerts.push_back(std::string(title ? title->getCString() : "") + ": " + (message ? message->getCString() : ""));
        return answer;
    }
    int32_t answer = 0;
    std::vector<std::string> alerts;
};

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

class DefinitionEditor : public ViewsOnArrangement {
protected:
    void SetUp() override
    {
        ViewsOnArrangement::SetUp();
        SVSourceWavePool::getSharedInstance()->setInteractive(false);
        soundPath = folder / "take.wav";
        std::filesystem::remove(svdPath());
        writeFloatWave(soundPath, { sineSamples(220.0, 4.0) }, 44100.0);
        // The melody's notes lie in a wave read from the sound file.
        SVSourceWave* fileWave = detectedWaveOfFile(posixFilePath(soundPath), 0);
        ASSERT_NE(fileWave, nullptr);
        fileWave->retain();
        wave->release();
        wave = fileWave;
        addSegment(0.5, { { 0.5, 1.0, 0, 5700 }, { 1.0, 1.5, 0, 5900 }, { 1.5, 2.0, 0, 6100 },
                            { 2.0, 2.5, 0, 6200 }, { 2.5, 3.0, 0, 6400 } });
        placeNotesOnTheScore();
        view = GNRef<ScriptedDefinitionEditor>::adopt(GNAllocAndInit<ScriptedDefinitionEditor>().detach());
        view->setFrame(0, 0, 900, 529);
        view->setArrangement(arrangement);
        view->setMelodyToDefine(melody);
        view->setCurrentMelody(melody);
        manager->removeAllActions();
        manager->setSaveMark();
    }
    void TearDown() override
    {
        view->removeAllReps();
        view.reset();
        emptySourceWavePool();
        ViewsOnArrangement::TearDown();
    }

    void selectNotes(std::initializer_list<int32_t> indexes)
    {
        RKDisplayRep* root = view->getCurrentMelodyRep();
        root->deselectAllChildReps();
        for (int32_t index : indexes)
            root->selectChildRep(root->getChildRepForItem(note(index), RKRepresentationTypes::getSharedInstance()->getType(8)));
    }
    void perform(const char* name)
    {
        manager->openNewUndoFrame();
        view->performAction(GNAction::createWithName(str(name)));
        manager->closeCurrentFrame();
    }
    // Note 3 (index 2) made noise, one undo step.
    void makeThirdNoteNoise()
    {
        selectNotes({ 2 });
        perform("SVSetNoiseNoteTypeAction");
        ASSERT_EQ(note(2)->getNoteType(), SVMelodyNote::TypeNoise);
    }
    std::filesystem::path svdPath() const { return folder / "take.wav.svd"; }
    // The wave the definition file holds; null without a file.
    SVSourceWave* savedWave()
    {
        if (!std::filesystem::exists(svdPath()))
            return nullptr;
        return SVSourceWavePool::getSharedInstance()->readSvdFile(str("saved"), posixFilePath(svdPath()),
            posixFilePath(soundPath));
    }
    // The note types the definition file holds, empty without a file.
    std::vector<int32_t> savedNoteTypes()
    {
        std::vector<int32_t> types;
        SVSourceWave* saved = savedWave();
        for (int32_t i = 0; saved && i < saved->getNotes()->getCount(); ++i)
            types.push_back(noteAt(saved->getNotes(), i)->getNoteType());
        return types;
    }
    // A new editor on the detected notes, which the wave holds as well; the
    // wave's detection parameters ask for a rewrite or not, note 3 made
    // noise or not, the definition file out of reach or not.
    void startAgain(bool rewrite, bool change, bool reachable)
    {
        TearDown();
        SetUp();
        wave->setNotesFromCopies(note(0)->getWaveSegment()->getNotes());
        wave->getDetectParameters()->setNeedsChecking(rewrite);
        if (change)
            makeThirdNoteNoise();
        if (!reachable)
            moveSoundFileOutOfReach("a folder that does not exist");
    }
    // The note types in the definition file (none: no file), and whether
    // the wave still asks for a rewrite; a file written never asks for one.
    void expectWritten(const std::vector<int32_t>& types, bool rewriteAfter)
    {
        EXPECT_EQ(savedNoteTypes(), types);
        EXPECT_EQ(wave->getDetectParameters()->needsChecking(), rewriteAfter);
        if (SVSourceWave* saved = savedWave())
            EXPECT_FALSE(saved->getDetectParameters()->needsChecking()) << "the file asks for no rewrite";
    }
    // The wave's sound file seen where its definition cannot be written.
    void moveSoundFileOutOfReach(const char* how)
    {
        std::filesystem::path unreachable;
        if (std::string(how) == "a folder that does not exist") {
            unreachable = folder / "missing" / "take.wav";
        } else if (std::string(how) == "a soundbank") {
            // The same sound file inside a file archive, which is never
            // written into.
            const std::vector<uint8_t> bytes = readBytes(soundPath);
            bank = GNFileArchive::create();
            bank->openForWritingWithFilePath(posixFilePath(folder / "bank.gnfa"));
            bank->createFileData(str("/phrases/take.wav"),
                GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
            GNFilePath* inside = bank->getFilePathForPosixPath(str("/phrases/take.wav"));
            ASSERT_NE(inside, nullptr);
            wave->setSoundFilePath(inside);
            return;
        } else {
            // A plain file where the folder should be: no writing below it,
            // whoever runs the test.
            writeBytes(folder / "plain", { 1 });
            unreachable = folder / "plain" / "take.wav";
        }
        wave->setSoundFilePath(posixFilePath(unreachable));
    }

    TemporaryFolder folder;
    std::filesystem::path soundPath;
    GNRef<ScriptedDefinitionEditor> view;
    GNRef<GNFileArchive> bank;
};

constexpr int32_t kTonal = SVMelodyNote::TypeTonal;
constexpr int32_t kNoise = SVMelodyNote::TypeNoise;
const std::vector<int32_t> kAsDetected { kTonal, kTonal, kTonal, kTonal, kTonal };
const std::vector<int32_t> kEdited { kTonal, kTonal, kNoise, kTonal, kTonal };

TEST_F(DefinitionEditor, SavingWritesTheCorrectedNotesAndEmptiesTheHistory)
{
    EXPECT_FALSE(view->hasUnsavedDefinitionChanges());
    EXPECT_TRUE(view->saveDefinition()) << "nothing to save";
    EXPECT_FALSE(std::filesystem::exists(svdPath()));
    makeThirdNoteNoise();
    EXPECT_TRUE(view->hasUnsavedDefinitionChanges());
    EXPECT_TRUE(view->saveDefinition());
    EXPECT_TRUE(view->alerts.empty());
    EXPECT_EQ(savedNoteTypes(), (std::vector<int32_t> { kTonal, kTonal, kNoise, kTonal, kTonal }));
    EXPECT_FALSE(manager->canUndo());
    EXPECT_FALSE(view->hasUnsavedDefinitionChanges());
    // A change the history does not hold is saved as well.
    view->setDefinitionChanged(true);
    EXPECT_TRUE(view->hasUnsavedDefinitionChanges());
    EXPECT_TRUE(view->saveDefinition());
    EXPECT_FALSE(view->hasUnsavedDefinitionChanges());
}

// Saving writes when there is an edit to save or when the wave's detection
// parameters ask for the file to be written again; the request is cleared
// with a write that succeeds and kept with one that fails.
TEST_F(DefinitionEditor, SavingWritesEditsAndRequestedRewrites)
{
    struct Case {
        const char* name;
        bool change;
        bool rewrite;
        bool reachable;
        bool saved;
        std::vector<int32_t> written;  // the note types in the file; none: no file
        bool rewriteAfter;
    };
    const Case cases[] = {
        { "nothing to save", false, false, true, true, {}, false },
        { "nothing changed, a rewrite asked for", false, true, true, true, kAsDetected, false },
        { "an edit, a rewrite asked for", true, true, true, true, kEdited, false },
        { "a rewrite out of reach", false, true, false, false, {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAgain(c.rewrite, c.change, c.reachable);
        EXPECT_EQ(view->saveDefinition(), c.saved);
        EXPECT_EQ(view->alerts.size(), c.saved ? 0u : 1u);
        expectWritten(c.written, c.rewriteAfter);
    }
}

// A save after an edit writes what the pool writes of the same wave: keeping
// the notes the edit left alone changes nothing in the file.
TEST_F(DefinitionEditor, ASaveWritesWhatThePoolWritesOfTheSameWave)
{
    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    const auto asOneStep = [this](std::function<void()> edit) {
        return [this, edit] {
            manager->openNewUndoFrame();
            edit();
            manager->closeCurrentFrame();
        };
    };
    const Case cases[] = {
        { "a note made noise", [this] { makeThirdNoteNoise(); } },
        { "a pitch offset of -0", asOneStep([this] { note(1)->_setPitchOffset(-0.0f); }) },
        { "a note's timing bent", asOneStep([this] { note(3)->getTimeHandle()->_setTempoCompensation(1.5); }) },
        { "the last note shifted", asOneStep([this] { note(4)->_setStartInSourceWave(2.6); }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Saved once, so that the wave holds its notes; then edited and saved.
        view->setDefinitionChanged(true);
        ASSERT_TRUE(view->saveDefinition());
        c.edit();
        view->setDefinitionChanged(true);
        ASSERT_TRUE(view->saveDefinition());
        const std::vector<uint8_t> saved = readBytes(svdPath());
        // The pool's write of the wave with every note copied anew; the save
        // count goes up with each write, so it is taken back first.
        wave->setNotesFromCopies(GNList::create());
        wave->setNotesFromCopies(note(0)->getWaveSegment()->getNotes());
        wave->setSaveCount(wave->getSaveCount() - 1);
        ASSERT_TRUE(SVSourceWavePool::getSharedInstance()->writeSvdFile(wave));
        EXPECT_EQ(readBytes(svdPath()), saved);
    }
}

TEST_F(DefinitionEditor, AFailedWriteKeepsHistoryAndUnsavedStateAndSaysSo)
{
    for (const char* how : { "a folder that does not exist", "a plain file for a folder", "a soundbank" }) {
        SCOPED_TRACE(how);
        view->alerts.clear();
        wave->setSoundFilePath(posixFilePath(soundPath));
        makeThirdNoteNoise();
        const auto savedBytes = [&] {
            return std::filesystem::exists(svdPath()) ? readBytes(svdPath()) : std::vector<uint8_t> {};
        };
        const std::vector<uint8_t> before = savedBytes();
        moveSoundFileOutOfReach(how);
        EXPECT_FALSE(view->saveDefinition());
        EXPECT_EQ(view->alerts, (std::vector<std::string> { "Save: Saving melody definition of take.wav failed." }));
        EXPECT_TRUE(manager->canUndo()) << "the history is kept";
        EXPECT_TRUE(view->hasUnsavedDefinitionChanges());
        EXPECT_EQ(savedBytes(), before) << "the definition beside the sound file stays";
        if (bank) {
            GNFilePath* definition = bank->getFilePathForPosixPath(str("/phrases/take.wav.svd"));
            EXPECT_FALSE(definition && definition->isFile());
        }
        // Put back where it can be written, the same edit is saved.
        wave->setSoundFilePath(posixFilePath(soundPath));
        EXPECT_TRUE(view->saveDefinition());
        EXPECT_EQ(savedNoteTypes(), (std::vector<int32_t> { kTonal, kTonal, kNoise, kTonal, kTonal }));
        manager->openNewUndoFrame();
        note(2)->_setNoteType(kTonal);
        manager->closeCurrentFrame();
    }
}

TEST_F(DefinitionEditor, ClosingAsksOnlyWhenUnsavedAndStaysWhenTheSaveFails)
{
    struct Case {
        const char* name;
        bool change;
        bool rewrite;      // the wave's detection parameters ask for the file to be written again
        int32_t answer;    // 0 "Save", 1 "Don't save"
        bool reachable;    // the definition file can be written
        bool closes;
        std::vector<std::string> alerts;
        std::vector<int32_t> written;  // the note types in the file; none: no file
        bool rewriteAfter;             // the wave's request after closing
    };
    const std::string question = "Definition: Save melody definition?";
    const Case cases[] = {
        { "unchanged", false, false, 0, true, true, {}, {}, false },
        { "saved on the way out", true, false, 0, true, true, { question }, kEdited, false },
        { "not saved", true, false, 1, true, true, { question }, {}, false },
        { "the save fails", true, false, 0, false, false,
            { question, "Save: Saving melody definition of take.wav failed." }, {}, false },
        // The definition as it was is written again, without asking.
        { "unchanged, a rewrite asked for", false, true, 0, true, true, {}, kAsDetected, false },
        { "not saved, a rewrite asked for", true, true, 1, true, true, { question }, kAsDetected, false },
        { "saved on the way out, a rewrite asked for", true, true, 0, true, true, { question }, kEdited, false },
        // Nothing to answer while the window goes; the next opening tries again.
        { "unchanged, a rewrite out of reach", false, true, 0, false, true, {}, {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAgain(c.rewrite, c.change, c.reachable);
        view->answer = c.answer;
        EXPECT_EQ(view->closeDefinition(), c.closes);
        EXPECT_EQ(view->alerts, c.alerts);
        expectWritten(c.written, c.rewriteAfter);
        // A window that stays keeps the edit and its history.
        if (!c.closes) {
            EXPECT_NE(view->getCurrentMelodyRep(), nullptr);
            EXPECT_TRUE(manager->canUndo());
            EXPECT_TRUE(view->hasUnsavedDefinitionChanges());
        } else {
            EXPECT_EQ(view->getCurrentMelodyRep(), nullptr);
        }
    }
}

TEST_F(DefinitionEditor, NoteTypesAreSetInTheSelectToolOnly)
{
    struct Case {
        const char* action;
        int32_t tool;
        int32_t expected;
    };
    const Case cases[] = {
        { "SVSetNoiseNoteTypeAction", 0, SVMelodyNote::TypeNoise },
        { "SVSetSilenceNoteTypeAction", 0, SVMelodyNote::TypeSilence },
        { "SVSetSpeechSyllabeNoteTypeAction", 0, 6 },
        { "SVSetSlideNoteTypeAction", 0, 8 },
        { "SVSetNoiseNoteTypeAction", 3, kTonal },  // note separation: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " in tool " + std::to_string(c.tool));
        view->setTool(c.tool, nullptr);
        selectNotes({ 1, 3 });
        EXPECT_EQ(view->validateAction(str(c.action)), c.tool == 0);
        perform(c.action);
        EXPECT_EQ(note(1)->getNoteType(), c.expected);
        EXPECT_EQ(note(3)->getNoteType(), c.expected);
        EXPECT_EQ(note(2)->getNoteType(), kTonal);
        if (manager->canUndo())
            manager->undo();
        EXPECT_EQ(note(1)->getNoteType(), kTonal) << "undone";
    }
}

TEST_F(DefinitionEditor, DeleteOnlyTrimsOneEndOfTheDefinition)
{
    struct Case {
        std::initializer_list<int32_t> selected;
        bool enabled;
    };
    const Case cases[] = {
        { { 0, 1, 2 }, true },      // from the start
        { { 3, 4 }, true },         // to the end
        { { 1, 2, 3 }, false },     // the middle
        { { 0, 1, 2, 3, 4 }, false },  // both ends
        { { 0, 2 }, false },        // not one run
    };
    for (const Case& c : cases) {
        selectNotes(c.selected);
        SCOPED_TRACE(melody->getSelectedNotes()->getCount());
        EXPECT_EQ(view->validateAction(str("GNDelete")), c.enabled);
        EXPECT_EQ(view->validateAction(str("GNCut")), c.enabled);
    }
    for (const char* refused : { "GNCopy", "GNPaste", "SVCorrectPitchAction", "SVQuantizeTempoAction" })
        EXPECT_FALSE(view->validateAction(str(refused))) << refused;
    // An excluded tool action leaves the tool alone.
    view->setTool(0, nullptr);
    view->performAction(GNAction::createWithName(str("SVSetEditAmplitudeToolAction")));
    EXPECT_EQ(view->getTool(), 0);
    EXPECT_EQ(view->getViewKind(), 3);
    EXPECT_EQ(view->getSnapQuanta(), 1536);
}

TEST_F(DefinitionEditor, EachToolShowsItsRepresentationTypesAndInspector)
{
    struct Case {
        int32_t tool;
        std::vector<int32_t> shown;  // drawing order: the first drawn first
        std::vector<int32_t> edited;
        bool overlay;
        int32_t inspector;
    };
    const Case cases[] = {
        { 0, { 8, 13, 21, 22 }, { 8, 13, 21, 22 }, false, 15 },
        { 3, { 8, 13, 21, 22 }, { 8, 13, 21, 22 }, false, 15 },
        { 13, { 8, 13, 21, 22, 19, 20 }, { 8, 19, 20 }, true, 22 },
        { 18, { 18, 8, 13, 21, 22 }, { 18 }, true, 20 },
        { 31, { 8, 13, 21, 22, 14 }, { 8 }, false, 21 },
        { 38, { 9, 10, 13, 21, 22 }, { 10, 9 }, false, 22 },
        { 35, { 8, 13, 21, 22 }, { 8 }, false, 18 },
    };
    auto numbers = [](GNList* types) {
        std::vector<int32_t> values;
        for (int32_t i = 0; types && i < types->getCount(); ++i)
            values.push_back(static_cast<GNNumber*>(types->getObjectAtIndex(i))->getIntValue());
        return values;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        view->setTool(c.tool, nullptr);
        view->updateRepresentationTypes();
        EXPECT_EQ(numbers(view->getCurrentMelodyRep()->getRepresentationTypes()), c.shown);
        EXPECT_EQ(numbers(view->getHitRepTypes()), c.edited);
        EXPECT_EQ(view->hasOverlayReps(), c.overlay);
        EXPECT_EQ(view->getDefinitionInspectorType(), c.inspector);
    }
}

TEST_F(DefinitionEditor, BeatAssignmentShowsOneTempoAndLeavingItBringsTheRealMapBack)
{
    // 100 bpm for two bars, then 140 bpm.
    SVTimeTrack* track = arrangement->getTimeTrack();
    track->setTempoOfBarTimeDefinition(at(track, 0), 100.0, true);
    track->_addBarPosition(definitionWith(4, 4, 140.0, 4.8));
    track->invalidateBarPositions();
    // As detected: each note's score position is where it lies on this map.
    placeNotesOnTheScore();
    auto anchors = [this] {
        std::vector<double> values;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            values.push_back(note(i)->getTimeAnchor());
        return values;
    };
    auto tempoAt = [track](double seconds) { return track->getBarTimeDefinitionAtTime(seconds)->getTempo(); };
    const std::vector<double> detected = anchors();
    const int32_t quantaAtSix = track->getQuantaForTime(6.0, 1);
    struct Step {
        int32_t tool;
        bool constant;
    };
    // Into beat assignment, between its two tools, and out again twice.
    const Step steps[] = { { 38, true }, { 39, true }, { 0, false }, { 38, true }, { 18, false } };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.tool);
        view->setTool(step.tool, nullptr);
        EXPECT_EQ(tempoAt(1.0) == tempoAt(6.0), step.constant);
        if (!step.constant) {
            EXPECT_DOUBLE_EQ(tempoAt(1.0), 100.0);
            EXPECT_DOUBLE_EQ(tempoAt(6.0), 140.0);
            EXPECT_EQ(track->getQuantaForTime(6.0, 1), quantaAtSix);
            const std::vector<double> now = anchors();
            for (size_t i = 0; i < detected.size(); ++i)
                EXPECT_NEAR(now[i], detected[i], 1e-6) << "note " << i;
        }
    }
}

TEST_F(DefinitionEditor, SavingDuringBeatAssignmentWritesTheRealTempoMap)
{
    SVTimeTrack* track = arrangement->getTimeTrack();
    track->setTempoOfBarTimeDefinition(at(track, 0), 100.0, true);
    track->_addBarPosition(definitionWith(4, 4, 140.0, 4.8));
    track->invalidateBarPositions();
    placeNotesOnTheScore();
    makeThirdNoteNoise();
    view->setTool(38, nullptr);
    ASSERT_TRUE(view->saveDefinition());
    SVTimeTrack* written = wave->getTimeTrack();
    EXPECT_DOUBLE_EQ(written->getBarTimeDefinitionAtTime(1.0)->getTempo(), 100.0);
    EXPECT_DOUBLE_EQ(written->getBarTimeDefinitionAtTime(6.0)->getTempo(), 140.0);
    // The view stays in the constant-tempo display.
    EXPECT_DOUBLE_EQ(track->getBarTimeDefinitionAtTime(1.0)->getTempo(),
        track->getBarTimeDefinitionAtTime(6.0)->getTempo());
}

TEST_F(DefinitionEditor, TheToolBoxOffersTheSevenDefinitionToolsInOrder)
{
    GNToolBox* box = view->getToolBox();
    ASSERT_NE(box, nullptr);
    std::vector<std::string> titles;
    for (int32_t i = 0; i < box->getTools()->getCount(); ++i)
        titles.push_back(textOf(static_cast<GNToolBoxTool*>(box->getTools()->getObjectAtIndex(i))->getToolTip()));
    EXPECT_EQ(titles, (std::vector<std::string> { "Define Pitch Detection and Note Separation", "Correct Pitch Detection",
                          "Note Separation", "Define Score Time", "Define Beat Assignment", "Define Pitch Assignment",
                          "Define Pitch Transition" }));
    // Each tool's action chooses its tool.
    struct Case {
        const char* action;
        int32_t tool;
    };
    for (const Case& c : { Case { "SVSetAssignScoreNoteToolAction", 38 }, Case { "SVSetEditPitchAssignmentToolAction", 18 },
             Case { "SVSetSelectToolAction", 0 } }) {
        view->performAction(GNAction::createWithName(str(c.action)));
        EXPECT_EQ(view->getTool(), c.tool) << c.action;
    }
    view->releaseDisplay();
}

TEST_F(DefinitionEditor, RedistributionAlternatesItsStartAndResetsToTheDetectedPitches)
{
    auto pitchOf = [this](int32_t i) { return note(i)->getPitch(); };
    std::vector<float> detected;
    for (int32_t i = 0; i < 5; ++i)
        detected.push_back(pitchOf(i));
    struct Step {
        const char* action;
        int32_t firstSign;  // -1 the first note below its detected pitch, 1 above, 0 back on it
    };
    const Step steps[] = {
        { "SVRedistributeNotesAction", -1 },  // a new view starts down
        { "SVRedistributeNotesAction", 1 },   // the next from reset pitches, up
        { "SVResetRedistributedNotesAction", 0 },
        { "SVRedistributeNotesAction", -1 },  // after a reset, down again
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action);
        manager->openNewUndoFrame();
        EXPECT_EQ(view->performTakeValueAction(GNAction::createWithName(str(step.action)), 0, nullptr), 1);
        manager->closeCurrentFrame();
        const float first = pitchOf(0) - detected[0];
        const float second = pitchOf(1) - detected[1];
        if (step.firstSign == 0) {
            EXPECT_FLOAT_EQ(first, 0.0f);
            EXPECT_FLOAT_EQ(second, 0.0f);
        } else {
            // About 150 cents, then onto a key step: the two go opposite ways.
            EXPECT_GT(first * step.firstSign, 50.0f);
            EXPECT_LT(second * step.firstSign, -50.0f);
        }
    }
}

TEST_F(DefinitionEditor, MovingTheBarStartKeepsTheNoteTimes)
{
    std::vector<double> times;
    for (int32_t i = 0; i < 5; ++i)
        times.push_back(note(i)->getTimeAnchor());
    SVTimeTrack* track = arrangement->getTimeTrack();
    const double barStart = track->getTimeForQuanta(0);
    manager->openNewUndoFrame();
    view->performTakeValueAction(GNAction::createWithName(str("SVTimeMoveForwardAction")), 0, nullptr);
    manager->closeCurrentFrame();
    // Forward: the bar start one eighth note (the view's snap, 0.25 s at
    // 120 bpm) later.
    EXPECT_NEAR(track->getTimeForQuanta(0) - barStart, 0.25, 1e-6);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_NEAR(note(i)->getTimeAnchor(), times[static_cast<size_t>(i)], 1e-6) << i;
    EXPECT_EQ(textOf(manager->getUndoMenuItemTitle()), "Undo Moving Bar Start");
}

TEST_F(DefinitionEditor, PitchAssignmentShadesTheRowsOutsideTheKey)
{
    // A minor pentatonic key on A: the rows of the seven other classes are shaded.
    RKToneScale* scale = view->getToneScale();
    for (int32_t i = 0; i < 12; ++i)
        scale->_setKeyUsedNotesAtIndex(0, i);
    for (int32_t pitchClass : { 0, 2, 4, 7, 9 })
        scale->_setKeyUsedNotesAtIndex(1, pitchClass);
    struct Case {
        int32_t tool;
        std::vector<int32_t> shaded;
    };
    const Case cases[] = {
        { 18, { 1, 3, 5, 6, 8, 10, 11 } },
        { 0, { 1, 3, 6, 8, 10 } },
        { 31, { 1, 3, 6, 8, 10 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        view->setTool(c.tool, nullptr);
        std::vector<int32_t> shaded;
        for (int32_t pitchClass = 0; pitchClass < 12; ++pitchClass)
            if (view->isShadedPitchClass(pitchClass))
                shaded.push_back(pitchClass);
        EXPECT_EQ(shaded, c.shaded);
    }
}

} // namespace

// The tone-scale values the pitch-assignment inspector sends change the
// arrangement's scale as one named step; the tuning-offset question changes
// nothing unless answered "Apply".
TEST_F(DefinitionEditor, ToneScaleActionsChangeTheArrangementsScaleAsOneStep)
{
    struct Case {
        const char* action;
        float value;
        int32_t answer;  // to the tuning-offset question
        int32_t keyBaseNote;
        float tuningOffset;
        size_t alerts;
        const char* undoTitle;
    };
    const Case cases[] = {
        { "SVTakeScaleBaseNoteAction", 7.5f, 0, 7, 0, 0, "Undo Changing Tone Scale" },
        { "SVTakeScaleBaseNoteAction", 10.5f, 0, 10, 0, 0, "Undo Changing Tone Scale" },
        { "SVTakeScaleTuningOffsetAction", 25, 0, 0, 25, 0, "Undo Changing Tone Scale" },
        { "SVTakeScaleTuningOffsetAction", -40, 0, 0, -40, 0, "Undo Changing Tone Scale" },
        { "SVFindTuningOffsetFromStandardTuning", 0, 1, 0, 0, 1, "Undo" },
        { "SVFindNoteAssignsForCurrentTuningAction", 0, 0, 0, 0, 0, "Undo Changing Note Assignments" },
    };
    RKToneScale* scale = arrangement->getToneScale();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.value));
        scale->transposeKeyToBaseNote(0);
        scale->_setTuningOffset(0);
        manager->removeAllActions();
        view->alerts.clear();
        view->answer = c.answer;
        manager->openNewUndoFrame();
        EXPECT_EQ(view->performTakeValueAction(GNAction::createWithName(str(c.action)), c.value, nullptr), 1);
        manager->closeCurrentFrame();
        EXPECT_EQ(scale->getKeyBaseNote(), c.keyBaseNote);
        EXPECT_FLOAT_EQ(scale->getTuningOffset(), c.tuningOffset);
        EXPECT_EQ(view->alerts.size(), c.alerts);
        EXPECT_EQ(textOf(manager->getUndoMenuItemTitle()), c.undoTitle);
    }
}

namespace {

// What the definition file holds of each note: its span in the sound file,
// its detected pitch and its time handle's points, bit for bit.
std::vector<uint64_t> savedNoteBits(const std::filesystem::path& svd, const std::filesystem::path& sound)
{
    std::vector<uint64_t> bits;
    SVSourceWave* saved = SVSourceWavePool::getSharedInstance()->readSvdFile(str("saved"), posixFilePath(svd),
        posixFilePath(sound));
    for (int32_t i = 0; saved && i < saved->getNotes()->getCount(); ++i) {
        SVMelodyNote* n = noteAt(saved->getNotes(), i);
        bits.push_back(std::bit_cast<uint64_t>(n->getStartInSourceWave()));
        bits.push_back(std::bit_cast<uint64_t>(n->getEndInSourceWave()));
        bits.push_back(std::bit_cast<uint32_t>(n->getOrigPitchCenter()));
        bits.push_back(std::bit_cast<uint64_t>(n->getTimeHandle()->getTempoCompensation()));
        RKBezierSegment* curve = n->getTimeHandle()->getBezierSegment();
        for (int32_t point = RKBezierSegment::StartPoint; point <= RKBezierSegment::EndPoint; ++point) {
            bits.push_back(std::bit_cast<uint64_t>(curve->getPointAtIndex(point).x));
            bits.push_back(std::bit_cast<uint64_t>(curve->getPointAtIndex(point).y));
        }
    }
    return bits;
}

} // namespace

// Saving while the user listens with other play factors (tempo, global
// pitch) writes what saving at neutral factors writes, and the editor shows
// the factors again after the save.
TEST_F(DefinitionEditor, SavingWithPlayFactorsWritesWhatNeutralFactorsWriteAndGivesThemBack)
{
    makeThirdNoteNoise();
    ASSERT_TRUE(view->saveDefinition());
    const std::vector<uint64_t> neutral = savedNoteBits(svdPath(), soundPath);
    ASSERT_FALSE(neutral.empty());

    struct Case {
        const char* name;
        double tempo;
        float pitch;
    } const cases[] = {
        { "played 1.5 times as fast", 1.5, 1.0f },
        { "played a major third higher", 1.0, 1.25f },
        { "slower and lower", 0.8, 0.9f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        arrangement->setPlayTempoAndAdaptMelodies(c.tempo);
        arrangement->_setArrPitch(c.pitch);
        arrangement->updateMelodiesForGlobalOffsets();
        makeThirdNoteNoise();
        ASSERT_TRUE(view->saveDefinition());
        EXPECT_EQ(savedNoteBits(svdPath(), soundPath), neutral);
        EXPECT_EQ(arrangement->getPlayTempo(), c.tempo);
        EXPECT_EQ(arrangement->getPitch(), c.pitch);
    }
}

// Every edit the definition window offers leaves the definition unsaved,
// whether the history holds it or not; what only changes the display does
// not.
TEST_F(DefinitionEditor, EveryEditMarksTheDefinitionUnsaved)
{
    struct Case {
        const char* what;
        std::function<void()> edit;
        bool unsaved;
    };
    const auto value = [this](const char* name, float number) {
        return [this, name, number] {
            view->performTakeValueAction(GNAction::createWithName(str(name)), number, nullptr);
        };
    };
    const Case cases[] = {
        { "the tuning offset", value("SVTakeScaleTuningOffsetAction", 20), true },
        { "the scale's base note", value("SVTakeScaleBaseNoteAction", 9.5f), true },
        { "the note assignments", value("SVFindNoteAssignsForCurrentTuningAction", 0), true },
        { "the bar start", value("SVTimeMoveForwardAction", 0), true },
        { "the separation sensitivity", value("SVTakeSeparationSensitivityAction", 0.5f), true },
        { "the separation mode", value("SVTakeSeparationModeAction", 1.5f), true },
        { "a template of the tone-scale window",
            [] { RKToneScaleController::getSharedController()->applyTemplateAtIndex(1); }, true },
        { "a note made noise", [this] { makeThirdNoteNoise(); }, true },
        { "beat assignment and back", [this] { view->setTool(38, nullptr); view->setTool(0, nullptr); }, false },
        { "pitch assignment and back", [this] { view->setTool(18, nullptr); view->setTool(0, nullptr); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        RKToneScaleController::getSharedController()->setToneScale(arrangement->getToneScale());
        // The wave keeps a separation, so that its notes can be separated again.
        wave->setSeparations(0, GNList::createWithObjects(SVRawNoteSeparation::createWithTimeValueAndKind(1.5, 1, 0)));
        ASSERT_FALSE(view->hasUnsavedDefinitionChanges());
        manager->openNewUndoFrame();
        c.edit();
        manager->closeCurrentFrame();
        EXPECT_EQ(view->hasUnsavedDefinitionChanges(), c.unsaved);
        view->answer = 1;
        view->alerts.clear();
        EXPECT_TRUE(view->closeDefinition());
        EXPECT_EQ(view->alerts.size(), c.unsaved ? 1u : 0u) << "the question on closing";
    }
    RKToneScaleController::getSharedController()->setToneScale(nullptr);
}
