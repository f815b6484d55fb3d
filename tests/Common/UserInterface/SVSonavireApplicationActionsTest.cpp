// The application's own actions with a recording melody view as the
// current one: the always-enabled names, the conditions of the others, the
// names forwarded to the view's take-value operation, the scrub steps, the
// left locator, the portamento tags and the redetection question.
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/UserInterface/SVDazuView.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNFoundation/GNDictionary.h"
#include "Platform/PlatformDisplay.h"

#include "tests/Common/UserInterface/EditorOnMelodyArrangement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

GNString* text(const char* value)
{
    return GNString::createWithCString(value);
}

class PlainRep : public RKDisplayRep {
protected:
    GNList* getItemsForRepType(GNNumber*) override { return nullptr; }
};

// A melody view that draws nothing, says what the test sets about its
// definition flag, correct-definition tool, selection, snap and kind, and
// records the values handed to its take-value operation.
class RecordingMelodyView : public SVDazuView {
public:
    struct Taken {
        std::string name;
        float value;
        bool hasValues;
    };
    SVArrangement* getArrangement() override { return arrangement; }
    GNOwned<RKDisplayRep> createRootRepForMelody(SVMelody*) override { return GNAllocAndInit<PlainRep>(); }
    int32_t performTakeValueAction(GNAction* action, float value, GNList* values) override
    {
        taken.push_back({ action->getName()->getUTF8String(), value, values != nullptr });
        return 0;
    }
    bool isInDefinitionMode() override { return definitionFlag; }
    bool isCorrectingDefinition() override { return correcting; }
    GNList* getSelectedNotes() override { return selection ? selection.get() : GNList::create(); }
    int32_t getSnapQuanta() override { return snap; }
    int32_t getViewKind() override { return kind; }

    SVArrangement* arrangement = nullptr;
    std::vector<Taken> taken;
    bool definitionFlag = false;
    bool correcting = false;
    GNRef<GNList> selection;
    int32_t snap = 0;
    int32_t kind = 2;
};

// The editor whose current view the test sets; its alerts get the answer
// the test gives, and its jog steps are recorded.
class ActionEditor : public ArrangementEditor {
    GN_DECLARE_CLASS(ActionEditor)
public:
    SVDazuView* getCurrentDazuView() const override { return view; }
    int32_t showAlert(GNString* title, GNString* message, GNString* first, GNString* second, GNString* third) override
    {
        ArrangementEditor::showAlert(title, message, first, second, third);
        return alertAnswer;
    }
    void handleJogWheel(int32_t ticks, double, double scale) override
    {
        jogSteps.push_back(ticks);
        jogScale = scale;
    }

    SVDazuView* view = nullptr;
    int32_t alertAnswer = 1;
    std::vector<int32_t> jogSteps;
    double jogScale = 0.0;
};

GN_DEFINE_CLASS(ActionEditor, ArrangementEditor) { }

class SVSonavireApplicationActionsTest : public EditorOnMelodyArrangement {
protected:
    GNOwned<ArrangementEditor> makeEditor() override { return ActionEditor::allocAndInit(); }
    void SetUp() override
    {
        EditorOnMelodyArrangement::SetUp();
        editor = static_cast<ActionEditor*>(application.get());
        view = GNRef<RecordingMelodyView>::adopt(GNAllocAndInit<RecordingMelodyView>().detach());
        view->arrangement = arrangement;
        addPlacedSegment({ { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
        view->setDisplayedMelodies(GNList::createWithObjects(melody.get()));
        view->setCurrentMelody(melody);
        ASSERT_EQ(view->getCurrentMelody(), melody);
        editor->view = view;
    }
    void TearDown() override
    {
        editor->view = nullptr;
        view->setDisplayedMelodies(GNList::create());
        view.reset();
        EditorOnMelodyArrangement::TearDown();
    }

    // The notes selected in the melody (its notes to edit) and in the view.
    void selectNotes(std::initializer_list<int32_t> indexes)
    {
        select(std::vector<int32_t>(indexes));
        view->selection = GNList::createWithList(melody->getSelectedNotes());
    }
    bool valid(const char* name) { return application->validateAction(text(name)); }
    void perform(const char* name, int32_t tag = 0, GNDictionary* arguments = nullptr)
    {
        GNAction* action = GNAction::createWithName(text(name));
        // The tag is the sending item's; the action holds it weakly.
        GNOwned<GNMenuItem> item = GNMenuItem::allocAndInit();
        item->setTag(tag);
        action->setMenuItem(item.get());
        if (arguments)
            action->getArguments()->addEntriesFromDictionary(arguments);
        application->performAction(action);
    }

    ActionEditor* editor = nullptr;
    GNRef<RecordingMelodyView> view;
};

} // namespace

// Every always-enabled name validates true with no arrangement, view or
// document at all, except opening a transformation filter, which the
// program never offers.
TEST_F(SVSonavireApplicationActionsTest, TheAlwaysEnabledNamesValidateWithNothingCurrent)
{
    application->makeCurrent(nullptr);
    editor->view = nullptr;
    // Opening a transformation filter reads no files and is never offered.
    // The harmony names and "Audio Files" stay enabled.
    const std::vector<std::string> notYetHeld = { "SVOpenTransformationFilterForAllAction",
        "SVOpenTransformationFilterAction" };
    GNList* names = SVSonavireApplication::getAlwaysEnabledActionNames();
    ASSERT_EQ(names->getCount(), 103);
    EXPECT_EQ(names, SVSonavireApplication::getAlwaysEnabledActionNames());  // one list, made once
    for (int32_t i = 0; i < names->getCount(); ++i) {
        const std::string name = static_cast<GNString*>(names->getObjectAtIndex(i))->getUTF8String();
        SCOPED_TRACE(name);
        const bool missing = std::find(notYetHeld.begin(), notYetHeld.end(), name) != notYetHeld.end();
        EXPECT_EQ(valid(name.c_str()), !missing);
    }
    // Performing one that does nothing is still valid.
    EXPECT_TRUE(valid("SVShowTestViewAction"));
}

// Each condition against the state that makes it true and the states that
// each make it false; the view is the current melody view over a melody of
// one segment with three notes.
TEST_F(SVSonavireApplicationActionsTest, EachConditionFollowsTheViewMelodySelectionAndArrangement)
{
    struct ConditionCase {
        const char* name;
        const char* state;
        std::function<void()> prepare;
        bool expected;
    };
    auto none = [] {};
    auto noView = [this]() { this->editor->view = nullptr; };
    auto noArrangement = [this]() { this->application->makeCurrent(nullptr); };
    auto definition = [this]() { this->view->definitionFlag = true; };
    auto correcting = [this]() { this->view->correcting = true; };
    auto selectFirst = [this]() { this->selectNotes({ 0 }); };
    auto noNotes = [this]() {
        this->view->setCurrentMelody(nullptr);
        this->view->setDisplayedMelodies(GNList::create());
    };
    const ConditionCase cases[] = {
        { "SVTakeArrangementPortamentoAction", "an arrangement", none, true },
        { "SVTakeArrangementPortamentoAction", "no arrangement", noArrangement, false },
        { "SVGoToLeftLocatorAction", "an arrangement", none, true },
        { "SVGoToRightLocatorAction", "no arrangement", noArrangement, false },
        { "SVSetMidiSendToolAction", "the note editor", none, true },
        { "SVSetMidiSendToolAction", "the definition editor",
            [this]() { this->view->kind = 3; }, false },
        { "SVSetMidiSendToolAction", "no view", noView, false },
        { "SVResetMelodyToDefinitionAction", "a free view with notes", none, true },
        { "SVResetMelodyToDefinitionAction", "the definition flag", definition, false },
        { "SVResetMelodyToDefinitionAction", "correcting the definition", correcting, false },
        { "SVResetMelodyToDefinitionAction", "no melody", noNotes, false },
        { "SVCorrectPitchAction", "a free view with notes", none, true },
        { "SVCorrectPitchAction", "a blocked view", correcting, false },
        { "SVRedetectWithCustomParametersAction", "one segment", none, true },
        { "SVRedetectWithCustomParametersAction", "two segments",
            [this]() { this->addPlacedSegment({ { 4.0, 4.5 } }); }, false },
        { "SVSetStartToSoundZeroAction", "one segment", none, true },
        { "SVDefineBarDurationFromSelectionAction", "a selected note", selectFirst, true },
        { "SVDefineBarDurationFromSelectionAction", "no selection", none, false },
        { "SVReAssignScoreNotesAction", "a selected note", selectFirst, true },
        { "SVSeparateTrillAction", "one note", selectFirst, true },
        { "SVSeparateTrillAction", "a note and a silence after it",
            [this]() {
                this->note(1)->_setNoteType(SVMelodyNote::TypeSilence);
                this->selectNotes({ 0, 1 });
            },
            true },
        { "SVSeparateSlideAction", "two sounding notes",
            [this]() { this->selectNotes({ 0, 1 }); }, false },
        { "SVSeparateSlideAction", "three notes", [this]() { this->selectNotes({ 0, 1, 2 }); },
            false },
        { "SVSeparateNotesToBeatsAction", "a sixteenth snap", [this]() {
             this->selectNotes({ 0 });
             this->view->snap = 768;
         },
            true },
        { "SVSeparateNotesToBeatsAction", "no snap", selectFirst, false },
        { "SVSeparateNotesToBeatsWithTimeMapAction", "no tapping run kept", selectFirst, false },
        { "SVIncreaseSeparationSensitivityAction", "notes", none, true },
        { "SVTakeShouldSeparateByPitchAction", "no melody", noNotes, false },
        { "SVMuteNotesAction", "a free view and a selection", selectFirst, true },
        { "SVMuteNotesAction", "no selection", none, false },
        { "SVMuteNotesAction", "the definition flag",
            [this]() {
                this->selectNotes({ 0 });
                this->view->definitionFlag = true;
            },
            false },
        { "SVResetNotesMuteAction", "nothing muted", selectFirst, false },
        { "SVResetNotesMuteAction", "the selected note muted",
            [this]() {
                this->selectNotes({ 0 });
                this->note(0)->_setIsMuted(true);
            },
            true },
        { "SVResetNotesMuteAction", "only a note outside the selection muted",
            [this]() {
                this->selectNotes({ 0 });
                this->note(2)->_setIsMuted(true);
            },
            false },
        { "SVResetNotesPitchAction", "no pitch change", selectFirst, false },
        { "SVResetNotesPitchAction", "the selected note moved in pitch",
            [this]() {
                this->selectNotes({ 1 });
                this->note(1)->_setPitchOffset(150.0f);
            },
            true },
        { "SVResetNotesPitchAction", "a silence after the selection moved in pitch",
            [this]() {
                this->note(2)->_setNoteType(SVMelodyNote::TypeSilence);
                this->note(2)->_setPitchOffset(-80.0f);
                this->selectNotes({ 1 });
            },
            true },
        { "SVResetNotesPitchRelatedChangesAction", "a changed drift",
            [this]() {
                this->selectNotes({ 0 });
                this->note(0)->_setNoteCurveWideAlignRate(0.4f);
            },
            true },
        { "SVResetNotesAmpAction", "a changed drift only",
            [this]() {
                this->selectNotes({ 0 });
                this->note(0)->_setNoteCurveWideAlignRate(0.4f);
            },
            false },
        { "SVStretchByTwoAction", "a free view with notes", none, true },
        { "SVTimeAdaptOriginalToScoreAction", "a blocked view", definition, false },
        { "SVTakeTimeFromTempoTappingAction", "a view", none, true },
        { "SVTakeTimeFromTempoTappingAction", "correcting the definition", correcting, false },
        { "SVEnableTempoEditingByMovingBackgroundAction", "no view", noView, false },
        { "SVToggleToneScaleChangesWillChangeAllNotesAction", "an arrangement and a free view", none, true },
        { "SVToggleToneScaleChangesWillChangeAllNotesAction", "no view", noView, false },
        { "SVArrTakeDoubleTempoAction", "a blocked view", correcting, true },
        { "SVArrTakeDoubleTempoAndStretchAction", "a blocked view", correcting, false },
        { "SVArrTakeHalfTempoAndStretchAction", "no view", noView, true },
        { "SVSetFollowingBarsToSameTempoAction", "one bar position", none, false },
        { "SVTakeTimeFromMidiClockAction", "no clock receiver", none, false },
        { "SVTakeTimeFromHostApplicationAction", "running on its own", none, false },
        { "SVOpenTransformationFilterAction", "notes", none, false },
        { "SVOpenTransformationFilterForAllAction", "notes", none, false },
        { "GNCloseDocument", "no document", none, false },
        { "SVSetMidiChannelMode0Action", "MIDI-in mode 1", none, true },
        { "SVSetMidiChannelMode1Action", "MIDI-in mode 2",
            [this]() { this->application->setMidiInMode(2); }, false },
    };
    for (const ConditionCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + c.state);
        view->setCurrentMelody(nullptr);
        view->setDisplayedMelodies(GNList::create());
        startAfresh();
        application->makeCurrent(arrangement);
        editor->view = view;
        application->setMidiInMode(1);
        view->arrangement = arrangement;
        addPlacedSegment({ { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
        view->setDisplayedMelodies(GNList::createWithObjects(melody.get()));
        view->setCurrentMelody(melody);
        view->definitionFlag = false;
        view->correcting = false;
        view->selection.reset();
        view->snap = 0;
        view->kind = 2;
        c.prepare();
        EXPECT_EQ(valid(c.name), c.expected);
    }
}

// The 68 forwarded names reach the view's take-value operation with 0.0 and
// no value list; the play algorithm with its tag + 0.5. Without a view they
// are accepted and nothing happens.
TEST_F(SVSonavireApplicationActionsTest, ForwardedNamesReachTheViewsTakeValueOperation)
{
    GNList* names = SVSonavireApplication::getForwardedActionNames();
    ASSERT_EQ(names->getCount(), 68);
    for (int32_t i = 0; i < names->getCount(); ++i) {
        const std::string name = static_cast<GNString*>(names->getObjectAtIndex(i))->getUTF8String();
        SCOPED_TRACE(name);
        view->taken.clear();
        perform(name.c_str());
        ASSERT_EQ(view->taken.size(), 1u);
        EXPECT_EQ(view->taken[0].name, name);
        EXPECT_EQ(view->taken[0].value, 0.0f);
        EXPECT_FALSE(view->taken[0].hasValues);
    }
    struct AlgorithmCase {
        int32_t tag;
        float value;
    };
    for (const AlgorithmCase& c : { AlgorithmCase { 3, 3.5f }, AlgorithmCase { 0, 0.5f }, AlgorithmCase { 7, 7.5f } }) {
        view->taken.clear();
        perform("SVSelectPlayAlgorithmAction", c.tag);
        ASSERT_EQ(view->taken.size(), 1u);
        EXPECT_EQ(view->taken[0].value, c.value);
    }
    editor->view = nullptr;
    view->taken.clear();
    perform("SVResetNotesPitchAction");
    perform("SVSelectPlayAlgorithmAction", 2);
    EXPECT_TRUE(view->taken.empty());
}

// A scrub value is stored as the last one; the step is the difference, or
// -1 below 64 and +1 from 64 on when it did not change; the scale is 15.
TEST_F(SVSonavireApplicationActionsTest, TheSameScrubValueTwiceStepsByOneTowardsItsHalf)
{
    auto scrub = [this](double value) {
        GNDictionary* arguments = GNDictionary::create();
        arguments->setObjectForKey(GNNumber::createWithDouble(value), text("value"));
        perform("SVScrubByValueDifferenceAction", 0, arguments);
    };
    scrub(70.0);
    scrub(70.2);  // rounds to 70
    scrub(10.0);
    scrub(10.0);
    scrub(63.6);  // rounds to 64
    scrub(64.0);
    perform("SVScrubByValueDifferenceAction");  // no value: 0
    EXPECT_EQ(editor->jogSteps, (std::vector<int32_t> { 70, 1, -60, -1, 54, 1, -64 }));
    EXPECT_EQ(editor->jogScale, 15.0);
}

// The portamento tags 0, 1 and 2 take 1 ms, 30 ms and 100 ms; any other tag
// 30 ms.
TEST_F(SVSonavireApplicationActionsTest, PortamentoTagsTakeTheirTimesAndOthersTakeThirtyMilliseconds)
{
    for (const auto& [tag, seconds] : { std::pair { 0, 0.001f }, { 2, 0.1f }, { 1, 0.03f }, { 5, 0.03f }, { -1, 0.03f } }) {
        SCOPED_TRACE(tag);
        perform("SVTakeArrangementPortamentoAction", tag);
        EXPECT_FLOAT_EQ(arrangement->getPortamentoTime(), seconds);
    }
}

// Stopped, the left locator sets the position only: to the play-range
// start, or to the earliest note when the position is at either of them.
TEST_F(SVSonavireApplicationActionsTest, TheLeftLocatorGoesToTheRangeStartOrFromThereToTheFirstNote)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    ASSERT_FALSE(manager->isPlaying());
    ASSERT_TRUE(manager->applicationCanSetPlayRange());
    const double firstNote = arrangement->getEarliestNoteStartTime();
    ASSERT_GT(firstNote, 0.5);
    arrangement->setPlayRangeUnsnapped(3.0, 6.0, false);
    application->setCurrentPosition(4.5);
    perform("SVGoToLeftLocatorAction");
    EXPECT_DOUBLE_EQ(arrangement->getCurrentPosition(), 3.0);
    perform("SVGoToLeftLocatorAction");
    EXPECT_DOUBLE_EQ(arrangement->getCurrentPosition(), firstNote);
    perform("SVGoToLeftLocatorAction");  // at the first note: stays there
    EXPECT_DOUBLE_EQ(arrangement->getCurrentPosition(), firstNote);
    EXPECT_FALSE(manager->isPlaying());
}

// The redetection question names the sound file first and the parameter
// set second; with the automatic set it names only the file. "Cancel"
// changes nothing.
TEST_F(SVSonavireApplicationActionsTest, TheRedetectionQuestionNamesTheFileThenTheParameterSet)
{
    wave->setSoundFilePath(GNFilePath::createWithPosixPath(text("/takes/violin take.wav")));
    static GNRef<SVDetectSoundfileParameters> chosen;
    chosen = SVDetectSoundfileParameters::create();
    chosen->setTitle(text("Breathy"));
    SVDetectSoundfileParameters::setSelectedSetFunction([]() -> SVDetectSoundfileParameters* { return chosen; });
    const int32_t notes = melody->getNotes()->getCount();
    perform("SVRedetectWithCustomParametersAction");
    SVDetectSoundfileParameters::setSelectedSetFunction(nullptr);
    perform("SVRedetectWithCustomParametersAction");
    chosen.reset();
    EXPECT_EQ(editor->alerts,
        (std::vector<std::string> {
            "Redetect Audio File|Do You Really Want to Redetect File \"violin take.wav\" with Parameter Set \"Breathy\"?",
            "Redetect Audio File|Do You Really Want to Redetect File \"violin take.wav\" with Automatic Parameters?" }));
    EXPECT_EQ(melody->getNotes()->getCount(), notes);
}

// Emptying all tracks asks first: "Cancel" keeps every note, "Yes" cuts
// them all. Without melodies nothing is asked.
TEST_F(SVSonavireApplicationActionsTest, EmptyingAllTracksAsksFirstAndCancelKeepsTheNotes)
{
    const int32_t notes = melody->getNotes()->getCount();
    ASSERT_GT(notes, 0);
    editor->alertAnswer = 1;
    perform("SVEmptyAllTracksAction");
    EXPECT_EQ(melody->getNotes()->getCount(), notes);
    editor->alertAnswer = 0;
    perform("SVEmptyAllTracksAction");
    EXPECT_EQ(melody->getNotes()->getCount(), 0);
    EXPECT_EQ(editor->alerts,
        (std::vector<std::string>(2, "Empty Tracks|Do you really want to empty all Tracks?")));

    GNOwned<SVArrangement> trackless = SVArrangement::allocAndInit();
    ASSERT_EQ(trackless->getMelodies()->getCount(), 0);
    editor->makeCurrent(trackless.get());
    editor->alerts.clear();
    perform("SVEmptyAllTracksAction");
    EXPECT_TRUE(editor->alerts.empty());
    editor->makeCurrent(arrangement);
    trackless->dismantle();
}

// Opening a transformation filter is not built: the actions validate false
// and, arriving anyway (a key, a script), do nothing instead of raising.
TEST_F(SVSonavireApplicationActionsTest, OpeningATransformationFilterIsNeverOfferedAndRaisesNothing)
{
    for (const char* name : { "SVOpenTransformationFilterAction", "SVOpenTransformationFilterForAllAction" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(valid(name));
        EXPECT_NO_THROW(perform(name));
        EXPECT_TRUE(editor->alerts.empty());
    }
}

// The tonal-meaning toggle inverts the current melody's flag each time.
TEST_F(SVSonavireApplicationActionsTest, TheTonalMeaningToggleInvertsTheMelodysFlag)
{
    const bool before = melody->notesHaveTonalMeaning();
    perform("SVToggleMelodyNotesHaveTonalMeaningAction");
    EXPECT_EQ(melody->notesHaveTonalMeaning(), !before);
    perform("SVToggleMelodyNotesHaveTonalMeaningAction");
    EXPECT_EQ(melody->notesHaveTonalMeaning(), before);
}

// Duplicating all tracks asks first: "Cancel" copies nothing, "Yes" puts a
// copy named after each melody's track in the track below it. (What the
// copies hold, and the octave of the twelve-string variant, are the
// arrangement's own duplicate operation.)
TEST_F(SVSonavireApplicationActionsTest, DuplicatingAllTracksAsksFirstAndPutsEachCopyBelowItsMelody)
{
    for (double start : { 4.0, 7.0 }) {
        melody = arrangement->addNewTrack()->getMelody();
        addPlacedSegment({ { start, start + 0.5 }, { start + 0.5, start + 1.0 } });
    }
    ASSERT_EQ(arrangement->getMelodiesWithNotes()->getCount(), 3);
    editor->alertAnswer = 1;
    perform("SVDuplicateAllMelodiesActionWith12StringType");
    EXPECT_EQ(arrangement->getMelodies()->getCount(), 3);
    editor->alertAnswer = 0;
    perform("SVDuplicateAllMelodiesActionWith12StringType");
    std::vector<std::string> tracks;
    GNList* melodies = arrangement->getMelodies();
    for (int32_t i = 0; i < melodies->getCount(); ++i)
        tracks.push_back(static_cast<SVMelody*>(melodies->getObjectAtIndex(i))->getTrack()->getName()->getUTF8String());
    EXPECT_EQ(tracks, (std::vector<std::string> { "Track 1", "Track 1_1", "Track 2", "Track 2_1", "Track 3", "Track 3_1" }));
    EXPECT_EQ(editor->alerts,
        (std::vector<std::string>(2, "Duplicate Tracks|Do you really want to duplicate all Tracks?")));
}
