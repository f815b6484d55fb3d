// The phrase editor of the main window's "Editor" tab, as the definition
// makes and connects it: the phrase of the selected key with its tempo
// shown between 80 and 160 bpm, grid and snap pop-ups, the undo button,
// zoom limits, scale and key pop-ups, play and stop, and the mouse edits
// (selection, stretch, transposition, rubber band, Delete) with their undo
// steps.
#include "Orvo/OVAppearance.h"
#include "Orvo/OVEditorHorizRulerView.h"
#include "Orvo/OVEditorNoteRep.h"
#include "Orvo/OVEditorVertiRulerView.h"
#include "Orvo/OVEditorView.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProcessorController.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/RKToneScaleController.h"
#include "Common/UserInterface/SVAppearance.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTabView.h"
#include "GNUserInterface/GNWindow.h"

#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/Orvo/support/OpenedMainWindow.h"
#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/ToneTitleLocales.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

GNString* text(const char* bytes)
{
    return GNString::createWithCString(bytes);
}

constexpr int32_t kKey = 36;

// The main window on its "Editor" tab with key 36 selected: its phrase is
// two notes of a recorded sine, 0.45 s long from 2.25 and 2.75 s, at 120
// bpm.
class PhraseEditor : public OpenedMainWindowTest {
protected:
    void SetUp() override
    {
        OpenedMainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // The phrase editor's melody and tube reps, as the application
        // registers them at start-up.
        for (int32_t type : { 26, 27 })
            RKRepresentationTypes::getSharedInstance()->registerType(type);
        // Tubes are the instrument's appearance's.
        SVAppearance::registerStyle(text("OVAppearance"), text("Orvo"));
        SVAppearance::setCurrentStyle(text("Orvo"));
        ASSERT_NE(dynamic_cast<OVAppearance*>(SVAppearance::getCurrentAppearance()), nullptr);
        wave = recordedPhraseWave(folder / "Hum.wav");
        ASSERT_NE(wave, nullptr);
        editor = controller->getEditorView();
        ASSERT_NE(editor, nullptr);
        controller->getTabView()->selectItemAtIndex(1);
    }

    void releaseCaseObjects() override
    {
        SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
        SVAppearance::removeAllStyles();
    }

    // Maps the key to the recorded phrase (at the tempo given) and selects it.
    OVKeyMapping* showPhrase(double tempo = 120.0)
    {
        GNOwned<SVArrangement> phrase = phraseArrangement(wave);
        if (tempo != 120.0)
            phrase->getTimeTrack()->getFirstBarTimeDefinition()->_setTempo(tempo);
        OVKeyMapping* mapping = program->assignArrangementToKey(phrase.get(), kKey);
        controller->selectKey(kKey);
        return mapping;
    }

    SVArrangement* arrangement() { return editor->getArrangement(); }
    SVMelody* melody() { return editor->getCurrentMelody(); }
    GNUndoManager* manager() { return arrangement()->getUndoManager(); }
    // The notes drawn as tubes, in melody order: the silences between
    // them are not.
    std::vector<SVMelodyNote*> soundingNotes()
    {
        std::vector<SVMelodyNote*> notes;
        GNList* all = melody()->getNotes();
        for (int32_t i = 0; all && i < all->getCount(); ++i) {
            auto* candidate = static_cast<SVMelodyNote*>(all->getObjectAtIndex(i));
            if (tubeOfNote(candidate))
                notes.push_back(candidate);
        }
        return notes;
    }
    SVMelodyNote* note(int32_t index)
    {
        std::vector<SVMelodyNote*> notes = soundingNotes();
        return index < static_cast<int32_t>(notes.size()) ? notes[index] : nullptr;
    }
    int32_t noteCount() { return static_cast<int32_t>(soundingNotes().size()); }

    RKDisplayRep* tubeOfNote(SVMelodyNote* note)
    {
        GNNumber* type = RKRepresentationTypes::getSharedInstance()->getType(OVEditorNoteRep::kRepresentationType);
        return editor->getCurrentMelodyRep()->getChildRepForItem(note, type);
    }
    RKDisplayRep* tubeOf(int32_t index) { return tubeOfNote(note(index)); }
    GNPoint centreOf(int32_t index)
    {
        const GNRect frame = tubeOf(index)->getFrame();
        return GNPoint { frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2 };
    }
    // A spot of the view where no tube lies: left of time 0.
    GNPoint emptySpot() { return GNPoint { editor->getTimeOriginX() / 2, centreOf(0).y }; }

    void perform(const char* name) { editor->performAction(GNAction::createWithName(text(name))); }
    GNPopUpButton* popUp(GNControl* control) { return dynamic_cast<GNPopUpButton*>(control); }
    GNControl* named(const char* name)
    {
        return dynamic_cast<GNControl*>(controller->getNameTable()->getObjectForKey(text(name)));
    }

    // A press, moves by the offsets in turn (each from the point before),
    // and the release; the event pass then closes the undo step.
    void drag(GNPoint from, const std::vector<GNPoint>& moves, int32_t flags = 0, bool release = true)
    {
        editor->mouseDown(from.x, from.y, flags, 1);
        GNPoint at = from;
        for (const GNPoint& move : moves) {
            const GNPoint next { at.x + move.x, at.y + move.y };
            editor->mouseDragged(next.x, next.y, at.x, at.y, flags);
            at = next;
        }
        if (release) {
            editor->mouseUp(at.x, at.y, flags);
            manager()->closeCurrentFrame();
        }
    }
    static std::vector<GNPoint> steps(int32_t count, GNPoint step) { return std::vector<GNPoint>(count, step); }

    // The MIDI events the instrument queued, as a buffer would take them.
    std::vector<std::array<int32_t, 3>> queuedNotes()
    {
        GNRef<GNList> bufferEvents = GNList::create();
        instrument->setBufferEvents(bufferEvents);
        instrument->processQueuedEvents();
        std::vector<std::array<int32_t, 3>> notes;
        while (GNAudioProcessorEvent* event = instrument->getNextBufferEvent())
            if (GNMidiEvent* midi = event->getMidiEvent())
                notes.push_back({ midi->getStatus() & 0xF0, midi->getParameter1(), midi->getParameter2() });
        return notes;
    }

    TemporaryFolder folder;
    SVSourceWave* wave = nullptr;
    OVEditorView* editor = nullptr;
};

TEST_F(PhraseEditor, TheDefinitionConnectsTheEditorAndItsControls)
{
    OVKeyMapping* mapping = showPhrase();
    EXPECT_EQ(editor->getController(), controller);
    EXPECT_EQ(editor->getKeyMapping(), mapping);
    EXPECT_EQ(arrangement(), mapping->getArrangement());
    ASSERT_NE(melody(), nullptr);
    ASSERT_EQ(noteCount(), 2);
    EXPECT_GT(tubeOf(0)->getFrame().size.width, 0);
    // The controls answer to the editor.
    for (const char* name : { "Play", "Cycle", "Grid", "Quant", "SnapMode", "EditorKey", "EditorScale", "Undo", "ZoomInH",
             "ZoomOutH", "ZoomInV", "ZoomOutV" }) {
        SCOPED_TRACE(name);
        ASSERT_NE(named(name), nullptr);
        EXPECT_EQ(named(name)->getResponder(), editor);
    }
    // The rulers measure the editor: the time ruler follows the phrase and
    // reads the key mapping through the editor.
    auto* scroll = dynamic_cast<GNScrollView*>(editor->getEnclosingScrollView());
    ASSERT_NE(scroll, nullptr);
    auto* timeRuler = dynamic_cast<OVEditorHorizRulerView*>(scroll->getHorizontalRulerView());
    auto* pitchRuler = dynamic_cast<OVEditorVertiRulerView*>(scroll->getVerticalRulerView());
    ASSERT_NE(timeRuler, nullptr);
    ASSERT_NE(pitchRuler, nullptr);
    EXPECT_EQ(timeRuler->getClientView(), editor);
    EXPECT_EQ(pitchRuler->getClientView(), editor);
    EXPECT_EQ(timeRuler->getArrangement(), mapping->getArrangement());
    EXPECT_EQ(timeRuler->getKeyMapping(), mapping);
    // A zoom button zooms the editor.
    const float pixelsPerSecond = editor->getPixelsPerSecond();
    named("ZoomInH")->sendAction();
    EXPECT_GT(editor->getPixelsPerSecond(), pixelsPerSecond);
    // The snap-mode pop-up is filled anew and shows "Scale".
    GNPopUpButton* snap = popUp(named("SnapMode"));
    ASSERT_EQ(snap->getItemCount(), 2);
    EXPECT_EQ(textOf(snap->getItemTitleAtIndex(0)), "Semitones");
    EXPECT_EQ(snap->getIntValue(), 1);
    // The scale pop-up lists the templates; the undo button is off.
    EXPECT_EQ(popUp(named("EditorScale"))->getItemCount(),
        RKToneScaleController::getSharedController()->getScaleTemplates()->getCount());
    EXPECT_FALSE(named("Undo")->isEnabled());
    // The same phrase again keeps its reps and where it is scrolled to.
    RKDisplayRep* root = editor->getCurrentMelodyRep();
    const GNRect visible = editor->getVisibleRect();
    editor->setKeyMapping(mapping);
    EXPECT_EQ(editor->getCurrentMelodyRep(), root);
    EXPECT_EQ(editor->getVisibleRect().origin.x, visible.origin.x);
    EXPECT_EQ(editor->getVisibleRect().origin.y, visible.origin.y);
    // The window's root view undoes in the shown phrase.
    GNRootView* window = panel->getWindow()->getRootView();
    EXPECT_EQ(window->getUndoManager(), mapping->getArrangement()->getUndoManager());
    EXPECT_NE(window->getUndoManager(), nullptr);
    // No selection lets the editor go of its mapping, and the window of
    // the phrase's history.
    controller->clearSelection();
    EXPECT_EQ(editor->getKeyMapping(), nullptr);
    EXPECT_EQ(editor->getArrangement(), nullptr);
    EXPECT_EQ(window->getUndoManager(), nullptr);
}

TEST_F(PhraseEditor, ThePlayPositionTimerRunsOnlyWhileTheEditorTabShowsWithoutASheet)
{
    showPhrase();
    struct Step {
        const char* what;
        std::function<void()> action;
        bool running;
    };
    const Step steps[] = {
        { "the tab shows", [this] { controller->startPlayPositionDisplay(); }, true },
        { "a sheet pauses it", [this] { controller->stopPlayPositionDisplay(); }, false },
        { "the sheet closes", [this] { controller->startPlayPositionDisplay(); }, true },
        { "another tab", [this] { controller->getTabView()->selectItemAtIndex(0); }, false },
        { "back to the editor", [this] { controller->getTabView()->selectItemAtIndex(1); }, true },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.action();
        EXPECT_EQ(editor->getFollowTimer() != nullptr, s.running);
        EXPECT_EQ(controller->isShowingPlayPosition(), s.running);
    }
}

TEST_F(PhraseEditor, APhrasesTempoIsShownBetween80And160Bpm)
{
    struct Case {
        double tempo;
        double shownAs;
    };
    const Case cases[] = {
        { 200.0, 100.0 },  // halved once
        { 60.0, 120.0 },   // doubled once
        { 120.0, 120.0 },  // already inside
        { 350.0, 87.5 },   // halved twice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        showPhrase(c.tempo);
        ASSERT_NE(arrangement(), nullptr);
        EXPECT_NEAR(editor->getPixelsPerSecond(), c.shownAs / 60.0 * editor->getPixelsPerBeat(), 1e-3);
        controller->clearSelection();
    }
}

TEST_F(PhraseEditor, GridAndSnapPopUpsChooseQuanta)
{
    showPhrase();
    const int32_t quanta[] = { 3072, 1536, 1024, 768, 512 };
    for (int32_t index = 0; index < 5; ++index) {
        SCOPED_TRACE(index);
        popUp(named("Grid"))->selectItemAtIndex(index);
        perform("takeGrid");
        EXPECT_EQ(editor->getGridQuanta(), quanta[index]);
        EXPECT_EQ(editor->getSnapQuanta(), quanta[index]);
        popUp(named("Quant"))->selectItemAtIndex(index);
        perform("takeQuant");
        EXPECT_EQ(editor->getStoredSnapQuanta(), quanta[index]);
    }
    // Items the pop-ups do not have fall back to a quarter note.
    for (int32_t index : { -1, 5, 99 })
        EXPECT_EQ(OVEditorView::getQuantaForPopUpIndex(index), 3072) << index;
}

TEST_F(PhraseEditor, TheUndoButtonOffersWhatCanRunAndKeepsItsTitleWhenBothCan)
{
    showPhrase();
    GNControl* button = named("Undo");
    const auto transpose = [this](float cents) {
        manager()->openNewUndoFrame();
        melody()->transposeNotes(GNList::createWithList(melody()->getNotes()), cents, 0, false, nullptr, 0.0f);
        manager()->closeCurrentFrame();
    };
    transpose(100);
    transpose(100);
    struct Step {
        const char* action;  // performed on the editor first, if any
        bool enabled;
        const char* title;
        const char* sent;
    };
    const Step steps[] = {
        { nullptr, true, "Undo", "GNUndo" },   // only undo
        { "GNUndo", true, "Undo", "GNUndo" },  // both: unchanged
        { "GNUndo", true, "Redo", "GNRedo" },  // only redo
        { "GNRedo", true, "Redo", "GNRedo" },  // both: unchanged
        { "GNRedo", true, "Undo", "GNUndo" },  // only undo again
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.action ? s.action : "edits");
        if (s.action)
            perform(s.action);
        else
            editor->updateUndoButton();
        EXPECT_EQ(button->isEnabled(), s.enabled);
        EXPECT_EQ(textOf(button->getTitle()), s.title);
        EXPECT_EQ(textOf(button->getActionName()), s.sent);
    }
    // Without a phrase there is nothing to undo.
    controller->clearSelection();
    editor->updateUndoButton();
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(PhraseEditor, ZoomStopsAtItsLimits)
{
    showPhrase();
    struct Case {
        float x;
        float y;
        float pixelsPerSecond;
        float pixelsPerCent;
    };
    const Case cases[] = {
        { 1000.0f, 1000.0f, 750.0f, 1.5f },    // in past both upper limits
        { 0.0001f, 0.0001f, 10.0f, 0.05f },    // out past both lower limits
        { 2.0f, 1.0f, 20.0f, 0.05f },          // inside: the factor as given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        editor->zoom(c.x, c.y, 0);
        EXPECT_NEAR(editor->getPixelsPerSecond(), c.pixelsPerSecond, 1e-3);
        EXPECT_NEAR(editor->getPixelsPerCent(), c.pixelsPerCent, 1e-4);
    }
}

TEST_F(PhraseEditor, AScaleTemplateOfAnotherStepCountLeavesTheScale)
{
    showPhrase();
    RKToneScale* scale = arrangement()->getToneScale();
    GNList* templates = RKToneScaleController::getSharedController()->getScaleTemplates();
    GNPopUpButton* scales = popUp(named("EditorScale"));
    int32_t other = -1;
    int32_t same = -1;
    for (int32_t i = 0; i < templates->getCount(); ++i) {
        auto* candidate = static_cast<RKToneScale*>(templates->getObjectAtIndex(i));
        if (candidate->getNotesPerOctave() != 12 && other < 0)
            other = i;
        if (candidate->getNotesPerOctave() == 12 && !candidate->hasSameScaleUsedNotes(scale) && same < 0)
            same = i;
    }
    ASSERT_GE(same, 0);
    GNRef<RKToneScale> before = scale->copy();
    if (other >= 0) {
        scales->selectItemAtIndex(other);
        perform("takeScale");
        EXPECT_TRUE(scale->hasSameScaleUsedNotes(before));
    }
    // The templates here all have 12 steps: a 7-step phrase scale refuses
    // every one of them.
    arrangement()->setToneScale(RKToneScale::create()->initWithStepCount(7));
    RKToneScale* phraseScale = arrangement()->getToneScale();
    GNRef<RKToneScale> sevenBefore = phraseScale->copy();
    scales->selectItemAtIndex(same);
    perform("takeScale");
    EXPECT_EQ(phraseScale->getNotesPerOctave(), 7);
    EXPECT_TRUE(phraseScale->hasSameScaleUsedNotes(sevenBefore));
    // A template of the phrase's step count is taken.
    arrangement()->setToneScale(before);
    scales->selectItemAtIndex(same);
    perform("takeScale");
    EXPECT_TRUE(arrangement()->getToneScale()->hasSameScaleUsedNotes(
        static_cast<RKToneScale*>(templates->getObjectAtIndex(same))));
}

TEST_F(PhraseEditor, TheKeyPopUpMovesTheKeyOrRestoresItself)
{
    showPhrase();
    RKToneScale* scale = arrangement()->getToneScale();
    GNPopUpButton* keys = popUp(named("EditorKey"));
    ASSERT_EQ(keys->getItemCount(), 12);
    EXPECT_EQ(textOf(keys->getItemTitleAtIndex(0)), "B");
    // "D" moves the key to pitch class 2.
    keys->selectItemAtIndex(9);
    perform("takeKey");
    EXPECT_EQ(scale->getKeyBaseNote() % 12, 2);
    // A title that is no note name restores the pop-up and keeps the key.
    keys->addItemWithTitle(text("?"));
    keys->selectItemAtIndex(keys->getItemCount() - 1);
    perform("takeKey");
    EXPECT_EQ(scale->getKeyBaseNote() % 12, 2);
    EXPECT_EQ(textOf(keys->getItemTitleAtIndex(keys->getIntValue())), "D");
    // A key spelt with a flat selects the sharp item of its pitch class.
    GNLocale* previous = GNLocale::getCurrentLocale();
    GNLocale::setCurrentLocale(englishToneTitleLocale());
    scale->transposeKeyToBaseNote(10);
    GNString* spelt = scale->getNoteNameForPitchClass(10, false);
    EXPECT_EQ(textOf(spelt), "Bb");
    editor->updateToneScalePopUps();
    GNLocale::setCurrentLocale(previous);
    EXPECT_EQ(textOf(keys->getItemTitleAtIndex(keys->getIntValue())), "A#");
}

TEST_F(PhraseEditor, PlayStartsTheKeyAndStopsItWhilePlaying)
{
    OVKeyMapping* mapping = showPhrase();
    instrument->setSampleRate(48000);
    instrument->setBufferSize(256);
    perform("play");
    EXPECT_TRUE(editor->isPlaying());
    std::vector<std::array<int32_t, 3>> expected { { 0x90, kKey, 127 } };
    EXPECT_EQ(queuedNotes(), expected);
    // "stop" while nothing plays sends nothing.
    perform("stop");
    EXPECT_TRUE(queuedNotes().empty());
    // While the key's player plays, "play" stops it.
    GNAudioTimeManager* player = mapping->getTimeManager();
    player->play(GNAudioTimeManager::PlayModeAsynchronous);
    player->finishStarting();
    ASSERT_TRUE(player->isPlaying());
    perform("play");
    EXPECT_FALSE(editor->isPlaying());
    expected = { { 0x80, kKey, 0 } };
    EXPECT_EQ(queuedNotes(), expected);
    player->stopPlaying();
}

// --- Mouse editing ------------------------------------------------------------------------

TEST_F(PhraseEditor, ClicksSelectNotesAndAShiftClickOnASelectedOneEditsNothing)
{
    showPhrase();
    struct Press {
        const char* what;
        int32_t noteIndex;  // -1: empty space
        int32_t flags;
        int32_t clicks;
        bool first;  // selected afterwards
        bool second;
    };
    const Press presses[] = {
        { "click selects the note alone", 0, 0, 1, true, false },
        { "shift-click adds", 1, GNKeyFlagShift, 1, true, true },
        { "click on a selected note keeps the selection", 1, 0, 1, true, true },
        { "shift-click on a selected note deselects it", 0, GNKeyFlagShift, 1, false, true },
        { "click on empty space deselects all", -1, 0, 1, false, false },
        { "double click on empty space selects all", -1, 0, 2, true, true },
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.what);
        const GNPoint at = p.noteIndex < 0 ? emptySpot() : centreOf(p.noteIndex);
        editor->mouseDown(at.x, at.y, p.flags, p.clicks);
        editor->mouseUp(at.x, at.y, p.flags);
        EXPECT_EQ(tubeOf(0)->isSelected(), p.first);
        EXPECT_EQ(tubeOf(1)->isSelected(), p.second);
    }
    // A drag after a shift-click that deselected its note changes nothing.
    const double start = note(1)->getStartTime();
    const double end = note(1)->getEndTime();
    ASSERT_TRUE(tubeOf(1)->isSelected());
    drag(centreOf(1), steps(10, GNPoint { -3, 0 }), GNKeyFlagShift);
    EXPECT_FALSE(tubeOf(1)->isSelected());
    EXPECT_EQ(note(1)->getStartTime(), start);
    EXPECT_EQ(note(1)->getEndTime(), end);
    EXPECT_FALSE(manager()->canUndo());
}

TEST_F(PhraseEditor, TheDragDirectionWaitsUntilOneComponentWins)
{
    showPhrase();
    struct Case {
        const char* what;
        std::vector<GNPoint> moves;
        bool chosen;
        int32_t tool;
    };
    const Case cases[] = {
        { "one pixel both ways", { { 1, 1 } }, false, 0 },
        { "equal components", { { 5, 5 } }, false, 0 },
        { "equal, then sideways wins", { { 5, 5 }, { 4, 0 } }, true, OVEditorView::kStretchTool },
        { "equal, then upward wins", { { 5, 5 }, { 0, -14 } }, true, OVEditorView::kPitchTool },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double end = note(0)->getEndTime();
        const float pitch = note(0)->getPitch();
        editor->setCurrentTool(0);
        drag(centreOf(0), c.moves, GNKeyFlagAlt, false);
        EXPECT_EQ(editor->isDragDirectionChosen(), c.chosen);
        EXPECT_EQ(editor->getTool(), c.tool);
        if (!c.chosen) {
            EXPECT_EQ(note(0)->getEndTime(), end);
            EXPECT_EQ(note(0)->getPitch(), pitch);
        }
        editor->mouseUp(0, 0, 0);
        manager()->closeCurrentFrame();
    }
}

TEST_F(PhraseEditor, AltStretchesAndTransposesFreely)
{
    showPhrase();
    const float pps = editor->getPixelsPerSecond();
    const float ppc = editor->getPixelsPerCent();
    // Left by 7 pixels: the end moves by 7 pixels' worth, unsnapped.
    const double end = note(0)->getEndTime();
    drag(centreOf(0), { { -4, 0 }, { -3, 0 } }, GNKeyFlagAlt);
    EXPECT_NEAR(end - note(0)->getEndTime(), 7.0 / pps, 1e-4);
    EXPECT_EQ(editor->getDragSnapQuanta(), 0);
    // Upward by 3 pixels: the pitch rises by 3 pixels' worth of cents,
    // not by a semitone.
    const float pitch = note(0)->getPitch();
    drag(centreOf(0), { { 0, -2 }, { 0, -1 } }, GNKeyFlagAlt);
    EXPECT_NEAR(note(0)->getPitch() - pitch, 3.0f / ppc, 0.5f);
    EXPECT_GT(std::fmod(std::fabs(note(0)->getPitch() - pitch), 100.0f), 1.0f);
}

TEST_F(PhraseEditor, ASnappedStretchStepsBySnapLengths)
{
    showPhrase();
    // 768 quanta (a sixteenth note) at 120 bpm.
    editor->mouseDown(centreOf(0).x, centreOf(0).y, 0, 1);
    editor->mouseUp(centreOf(0).x, centreOf(0).y, 0);
    EXPECT_EQ(editor->getDragSnapQuanta(), 768);
    EXPECT_NEAR(editor->getSnapLength(), 0.125, 1e-9);
    const double end = note(0)->getEndTime();
    const float pixelsPerStep = static_cast<float>(0.125 * editor->getPixelsPerSecond());
    // Pixel by pixel to just past one and a half steps: one step applied.
    const int32_t pixels = static_cast<int32_t>(std::ceil(pixelsPerStep * 1.5f));
    GNPoint from = centreOf(0);
    from.x += tubeOf(0)->getFrame().size.width / 4;  // right half: the end moves
    drag(from, steps(pixels, GNPoint { -1, 0 }));
    EXPECT_NEAR(end - note(0)->getEndTime(), 0.125, 1e-6);
    EXPECT_FALSE(editor->stretchesFromStart());
}

TEST_F(PhraseEditor, TheStretchSideIsChosenOnlyByAPressWhileTheStretchToolIsCurrent)
{
    showPhrase();
    struct Press {
        const char* what;
        float at;  // where in the tube, from its left
        int32_t flags;
        bool sideways;
        bool fromStart;  // the side after the press
    };
    const Press presses[] = {
        { "first press: the end, before any stretch", 0.25f, 0, true, false },
        { "stretch tool current: the left half chooses the start", 0.25f, 0, true, true },
        { "stretch tool current: the right half chooses the end", 0.75f, 0, false, false },
        { "after a pitch drag the side stays", 0.25f, 0, true, false },
        { "Alt never chooses", 0.25f, GNKeyFlagAlt, true, false },
        { "stretch tool current again", 0.25f, 0, true, true },
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.what);
        const GNRect tube = tubeOf(0)->getFrame();
        const GNPoint at { tube.origin.x + tube.size.width * p.at, tube.origin.y + tube.size.height / 2 };
        const double start = note(0)->getStartTime();
        const double end = note(0)->getEndTime();
        drag(at, p.sideways ? steps(20, GNPoint { -1, 0 }) : steps(20, GNPoint { 0, -2 }), p.flags);
        EXPECT_EQ(editor->stretchesFromStart(), p.fromStart);
        if (!p.sideways || p.flags != 0)
            continue;
        // A snapped stretch moves the chosen edge only.
        EXPECT_EQ(note(0)->getStartTime() != start, p.fromStart);
        EXPECT_EQ(note(0)->getEndTime() != end, !p.fromStart);
    }
}

TEST_F(PhraseEditor, ZoomedOutATubeStandsForItsWholeNoteGroup)
{
    showPhrase();
    SVMelodyNote* first = note(0);
    SVMelodyNote* second = note(1);
    manager()->openNewUndoFrame();
    ASSERT_TRUE(melody()->makeNoteGroup(GNList::createWithObjects(first, second)));
    manager()->closeCurrentFrame();
    struct Case {
        float pixelsPerSecond;
        float pixelsPerCent;
        bool wholeGroups;
        int32_t selected;  // notes the selection of one tube gives
    };
    const Case cases[] = {
        { 100.0f, 0.2f, false, 1 },  // close up: the note alone
        { 40.0f, 0.2f, true, 2 },    // below 50 pixels a second: the group
        { 100.0f, 0.1f, true, 2 },   // below 0.12 pixels a cent: the group
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelsPerSecond);
        editor->zoom(c.pixelsPerSecond / editor->getPixelsPerSecond(), c.pixelsPerCent / editor->getPixelsPerCent(), 0);
        EXPECT_EQ(editor->selectsNoteGroupsForTool(), c.wholeGroups);
        editor->getCurrentMelodyRep()->deselectAllChildReps();
        GNNumber* type = RKRepresentationTypes::getSharedInstance()->getType(OVEditorNoteRep::kRepresentationType);
        RKDisplayRep* tube = editor->getCurrentMelodyRep()->getChildRepForItem(first, type);
        if (!tube)
            tube = editor->getCurrentMelodyRep()->getChildRepForItem(second, type);
        ASSERT_NE(tube, nullptr);
        editor->getCurrentMelodyRep()->selectChildRep(tube);
        EXPECT_EQ(editor->getSelectedNotes()->getCount(), c.selected);
    }
}

TEST_F(PhraseEditor, EachGestureIsOneNamedUndoStep)
{
    showPhrase();
    const double start = note(0)->getStartTime();
    const double end = note(0)->getEndTime();
    const float pitch = note(0)->getPitch();
    struct Gesture {
        std::vector<GNPoint> moves;
        const char* title;
    };
    const Gesture gestures[] = {
        { steps(10, GNPoint { -2, 0 }), "Stretching Note Time" },
        { steps(40, GNPoint { 0, -2 }), "Changing Note Pitch" },
    };
    int32_t frames = 0;
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(g.title);
        drag(centreOf(0), g.moves, GNKeyFlagAlt);
        EXPECT_EQ(manager()->getUndoFrameCount(), ++frames);
        EXPECT_EQ(textOf(manager()->getUndoMenuItemTitle()).find(g.title) != std::string::npos, true)
            << textOf(manager()->getUndoMenuItemTitle());
    }
    perform("GNUndo");
    perform("GNUndo");
    EXPECT_NEAR(note(0)->getStartTime(), start, 1e-9);
    EXPECT_NEAR(note(0)->getEndTime(), end, 1e-9);
    EXPECT_NEAR(note(0)->getPitch(), pitch, 1e-3);
}

TEST_F(PhraseEditor, UndoAfterAPitchDragGivesBackEveryOffsetAndCorrection)
{
    showPhrase();
    // The second note carries a correction from before; the drag moves the
    // first only.
    manager()->openNewUndoFrame();
    note(1)->_setPitchCorrection(30.0f);
    manager()->closeCurrentFrame();
    manager()->removeAllActions();
    std::vector<std::pair<float, float>> before;
    for (int32_t i = 0; i < noteCount(); ++i)
        before.emplace_back(note(i)->getPitchOffset(), note(i)->getStoredPitchCorrection());
    // Snapped to semitones: the drag leaves a correction behind.
    popUp(named("SnapMode"))->selectItemAtIndex(0);
    drag(centreOf(0), steps(30, GNPoint { 0, -3 }));
    EXPECT_GT(std::fabs(note(0)->getPitchOffset()), 50.0f);
    // The release folds every correction into the offsets.
    EXPECT_EQ(note(1)->getStoredPitchCorrection(), 0.0f);
    EXPECT_EQ(note(1)->getPitchOffset(), before[1].first + 30.0f);
    perform("GNUndo");
    for (int32_t i = 0; i < noteCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(note(i)->getPitchOffset(), before[i].first);
        EXPECT_EQ(note(i)->getStoredPitchCorrection(), before[i].second);
    }
    EXPECT_FALSE(manager()->canUndo());
}

TEST_F(PhraseEditor, ARubberBandSelectsTheNotesItCovers)
{
    showPhrase();
    const GNRect first = tubeOf(0)->getFrame();
    const GNPoint from { first.origin.x - 5, first.origin.y - 5 };
    // To the middle of the first tube: the second lies further right.
    drag(from, { { first.size.width / 2 + 5, first.size.height / 2 + 5 } }, 0, false);
    EXPECT_TRUE(tubeOf(0)->isSelected());
    EXPECT_FALSE(tubeOf(1)->isSelected());
    EXPECT_FALSE(GNIsEmptyRect(editor->getSelectionFrame()));
    editor->mouseUp(from.x, from.y, 0);
    EXPECT_TRUE(GNIsEmptyRect(editor->getSelectionFrame()));
}

TEST_F(PhraseEditor, DeleteRemovesTheSelectionOnlyWhileAKeyMappingIsShown)
{
    OVKeyMapping* mapping = showPhrase();
    GNEvent* deleteKey = GNEvent::createKeyEvent(GNEventTypeKeyDown, text(""), GNKeyFlagDelete, 0);
    GNEvent* backspace = GNEvent::createKeyEvent(GNEventTypeKeyDown, text(""), GNKeyFlagBackspace, 0);
    // The phrase shown without its mapping: nothing is deleted.
    editor->setKeyMapping(nullptr);
    editor->setArrangement(mapping->getArrangement());
    editor->selectAllNotes();
    EXPECT_TRUE(editor->handleEvent(deleteKey));
    EXPECT_EQ(noteCount(), 2);
    // With it, Delete and Backspace delete the selected notes.
    editor->setKeyMapping(mapping);
    editor->mouseDown(emptySpot().x, emptySpot().y, 0, 1);
    editor->mouseUp(emptySpot().x, emptySpot().y, 0);
    editor->mouseDown(centreOf(0).x, centreOf(0).y, 0, 1);
    editor->mouseUp(centreOf(0).x, centreOf(0).y, 0);
    EXPECT_TRUE(editor->handleEvent(backspace));
    EXPECT_EQ(noteCount(), 1);
    manager()->closeCurrentFrame();
    perform("GNUndo");
    EXPECT_EQ(noteCount(), 2);
}

} // namespace

namespace {

using PhraseEditorPicture = DrawingTestWith<PhraseEditor>;

// The visible part of the editor as its window shows it: the semitone bands
// and beat grid of the skin, the two notes as tubes with their outlines, the
// first one selected.
TEST_F(PhraseEditorPicture, ShowsThePhraseAsTubesOnTheGrid)
{
    showPhrase();
    editor->mouseDown(centreOf(0).x, centreOf(0).y, 0, 1);
    editor->mouseUp(centreOf(0).x, centreOf(0).y, 0);
    popUp(named("Grid"))->selectItemAtIndex(1);
    perform("takeGrid");
    const GNRect visible = editor->getVisibleRect();
    GNGraphicsContext* context = contextOn(static_cast<int32_t>(visible.size.width), static_cast<int32_t>(visible.size.height));
    context->translateBy(-visible.origin.x, -visible.origin.y);
    editor->setLayoutValid();
    editor->drawRect(visible);
    PlatformSurface& surface = finishDrawing();
    // Both tubes lie in view.
    for (int32_t index : { 0, 1 }) {
        const GNRect tube = tubeOf(index)->getFrame();
        EXPECT_TRUE(GNContainsRect(visible, tube)) << index;
    }
    EXPECT_EQ(compareWithGolden(surface, testDataFolder(__FILE__), "PhraseEditorWithTwoNotes"), "");
}

// The main window on its "Editor" tab as the display shows it: the
// controls above, the phrase between its time ruler (bars and beats, the
// start marker and play range) and its pitch ruler (note names).
TEST_F(PhraseEditorPicture, TheEditorTabShowsThePhraseBetweenItsRulers)
{
    GNLocale* previous = GNLocale::getCurrentLocale();
    GNLocale::setCurrentLocale(englishToneTitleLocale());
    showPhrase();
    popUp(named("Grid"))->selectItemAtIndex(1);
    perform("takeGrid");
    panel->getWindow()->makeKeyAndOrderFront();
    dispatchPending();
    std::shared_ptr<PlatformSurface> window = pixelsOfWindow(panel->getWindow()->getWindowHandle());
    GNLocale::setCurrentLocale(previous);
    EXPECT_EQ(compareWithGolden(*window, testDataFolder(__FILE__), "EditorTabWithRulers"), "");
}

} // namespace
