// The inspectors of the definition tools over a note editor of four notes
// whose source wave carries detection parameters: the separation mode
// pop-up and its reset and redetect items, the separation sliders' value
// scales, the trill and slide items for one sounding note, the redetection
// switches for pitched and percussive material, the base-note pop-up round
// the circle of fifths, the scale templates, the tuning offset, the time
// inspector's bar and the type each tool's inspector has.
#include "tests/Common/UserInterface/EditorMouseFixture.h"
#include "tests/support/ToneTitleLocales.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/RKToneScaleController.h"
#include "Common/UserInterface/SVDefEditorView.h"
#include "Common/UserInterface/SVInspectorDefPitchAssign.h"
#include "Common/UserInterface/SVInspectorDefPitchTrans.h"
#include "Common/UserInterface/SVInspectorDefRedetect.h"
#include "Common/UserInterface/SVInspectorDefSelect.h"
#include "Common/UserInterface/SVInspectorDefSeparation.h"
#include "Common/UserInterface/SVInspectorDefTimeTrack.h"
#include "Common/UserInterface/SVInspectorDefToneScale.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

GNString* gn(const char* text)
{
    return GNString::createWithCString(text);
}

// Stands beside the fixture's textOf for strings; a control without a title reads as an empty
// string.
std::string textOf(GNControl* control)
{
    GNString* title = control->getTitle();
    return title ? title->getCString() : "";
}

// A note editor that keeps every value an inspector hands it, then edits
// as the note editor does.
class RecordingEditor : public AssigningEditor {
public:
    int32_t performTakeValueAction(GNAction* action, float value, GNList* values) override
    {
        // The value is noted before the editor acts on it, so it is kept whatever the editor then
        // does. An action that is null or has no name is recorded under an empty name.
        sent.emplace_back(action && action->getName() ? action->getName()->getCString() : "", value);
        return AssigningEditor::performTakeValueAction(action, value, values);
    }
    std::vector<std::pair<std::string, float>> sent;
};

} // namespace

// Replaces the mouse fixture's view with a recording one over the same arrangement and melody.
// Tests attach inspectors to it, set a control, send an action by name and then read what arrived
// in `sent`.
class DefinitionInspector : public EditorMouse {
protected:
    void SetUp() override
    {
        EditorMouse::SetUp();
        // The expected note names, such as "Bb" and "B", depend on the language, so the locale is
        // fixed before any inspector is built.
        GNLocale::setCurrentLocale(englishToneTitleLocale());
        // The same editor and melody as built, but one that records.
        dropView();
        recorder = GNAllocAndInit<RecordingEditor>().detach();
        // The view reference owns the editor; `recorder` is a second, plain pointer to the same
        // object and is valid only as long as `view` holds it.
        view = GNRef<SVEditorView>::adopt(recorder);
        view->setFrame(0, 0, 1200, 800);
        view->setArrangement(arrangement);
        view->setCurrentMelody(melody);
        // Setting up the view must not leave undo steps for a test to trip over.
        manager->removeAllActions();
    }
    void TearDown() override
    {
        // Inspectors are cut off from the view before the base class takes the view down.
        for (SVInspector* inspector : attached)
            inspector->disconnect();
        attached.clear();
        GNEvent::setCurrentEvent(nullptr);
        EditorMouse::TearDown();
    }
    // Builds an inspector of the given type. The view is set before createView, and the inspector
    // is remembered so that TearDown can disconnect it; a test may attach several to the same
    // view.
    template <typename Inspector>
    Inspector* attach()
    {
        auto* inspector = Inspector::create();
        inspector->setDazuView(view);
        inspector->createView();
        attached.push_back(inspector);
        return inspector;
    }
    void selectNotes(std::initializer_list<int32_t> indexes)
    {
        // Clearing the old selection first makes the given indexes the whole selection, and an
        // empty list selects nothing.
        RKDisplayRep* root = view->getCurrentMelodyRep();
        root->deselectAllChildReps();
        for (int32_t index : indexes)
            root->selectChildRep(blob(index));
    }
    void send(SVInspector* inspector, const char* action)
    {
        // Emptying the record first means that `sent` holds only what this one action caused, so a
        // size of 1 proves a single value was passed on.
        recorder->sent.clear();
        inspector->performAction(GNAction::createWithName(gn(action)));
    }
    SVDetectSoundfileParameters* parameters() { return wave->getDetectParameters(); }
    // The wave keeps separations, so that its notes can be separated again.
    void giveWaveSeparations()
    {
        // A single separation is enough to enable the separation controls. It carries no detection
        // curves, so the wave still cannot be separated anew, which the test of refused values
        // relies on.
        GNList* separations = GNList::create();
        separations->addObject(SVRawNoteSeparation::createWithTimeValueAndKind(1.5, 1, 0));
        wave->setSeparations(0, separations);
    }

    RecordingEditor* recorder = nullptr;
    std::vector<SVInspector*> attached;
};

TEST_F(DefinitionInspector, SeparationModePopUpSendsTheModeAndShowsEveryModeOnItsItem)
{
    struct Case {
        int32_t item;
        float sent;  // negative: no value sent
    };
    // A mode is sent as its number plus a half, so that cutting off the fraction gives it back
    // exactly. The third item stands for mode 3, not 2, and so sends 3.5. Items 3 and 6 send
    // nothing.
    const Case cases[] = { { 0, 0.5f }, { 1, 1.5f }, { 2, 3.5f }, { 3, -1 }, { 6, -1 } };
    auto* inspector = attach<SVInspectorDefSelect>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        inspector->getSeparationModePopUp()->selectItemAtIndex(c.item);
        send(inspector, "SVTakeSeparationModeAction");
        if (c.sent < 0) {
            EXPECT_TRUE(recorder->sent.empty());
        } else {
            ASSERT_EQ(recorder->sent.size(), 1u);
            EXPECT_EQ(recorder->sent[0].first, "SVTakeSeparationModeAction");
            EXPECT_FLOAT_EQ(recorder->sent[0].second, c.sent);
        }
    }
    // What a source wave's mode shows: the polyphonic mode 2, which is not
    // offered, and no separations both on "No Note Separations".
    const std::pair<int32_t, int32_t> shown[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 2 } };
    for (auto [mode, item] : shown) {
        SCOPED_TRACE(mode);
        // The mode is written straight into the wave's parameters, so the inspector shows it only
        // after the refresh.
        parameters()->setNoteSeparationMode(mode);
        inspector->refresh(true);
        EXPECT_EQ(inspector->getSeparationModePopUp()->getIntValue(), item);
    }
}

TEST_F(DefinitionInspector, NoteSeparationToolDisablesResetAndRedetectButKeepsTheSeparationControls)
{
    // Without separations the controls would be disabled under every tool, and the tools could not
    // be told apart.
    giveWaveSeparations();
    struct Case {
        int32_t tool;
        bool detectionItems;
        bool separationControls;
    };
    // Tool 3 is the note separation tool. Tool 7 is its opposite: the items for reset and
    // redetection stay enabled while the pop-up that holds them and both fields are disabled.
    const Case cases[] = { { 3, false, true }, { 0, true, true }, { 7, true, false }, { 43, true, true } };
    auto* inspector = attach<SVInspectorDefSelect>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        view->setTool(c.tool, nullptr);
        inspector->refresh(true);
        GNPopUpButton* popUp = inspector->getSeparationModePopUp();
        // The items are checked on their own, apart from the pop-up's state, because the two
        // follow different rules.
        for (int32_t item : { 4, 5, 7, 8 })
            EXPECT_EQ(popUp->getItemAtIndex(item)->isEnabled(), c.detectionItems) << item;
        // Items 3 and 6 can never be chosen, whatever the tool.
        EXPECT_FALSE(popUp->getItemAtIndex(3)->isEnabled());
        EXPECT_FALSE(popUp->getItemAtIndex(6)->isEnabled());
        EXPECT_EQ(inspector->getSeparationSensitivityField()->isEnabled(), c.separationControls);
        EXPECT_EQ(inspector->getSilenceLimitField()->isEnabled(), c.separationControls);
        EXPECT_EQ(popUp->isEnabled(), c.separationControls);
    }
}

TEST_F(DefinitionInspector, SeparationControlsStayDisabledWithoutSeparationsToRedo)
{
    // Tool 0 allows the separation controls, as the test before this one shows, so here only the
    // wave's lack of separations can disable them.
    view->setTool(0, nullptr);
    auto* inspector = attach<SVInspectorDefSelect>();
    inspector->refresh(true);
    EXPECT_FALSE(inspector->getSeparationSensitivityField()->isEnabled());
    EXPECT_FALSE(inspector->getSeparationModePopUp()->isEnabled());
    giveWaveSeparations();
    // The same inspector has to pick up the new separations on a refresh, without being built
    // again.
    inspector->refresh(true);
    EXPECT_TRUE(inspector->getSeparationSensitivityField()->isEnabled());
    EXPECT_TRUE(inspector->getSeparationModePopUp()->isEnabled());
}

TEST_F(DefinitionInspector, SeparationControlsShowTheSourceWavesParameters)
{
    parameters()->setSeparationPeakLimit(1.25f);
    parameters()->setSilenceNoteLimit(0.02f);
    auto* select = attach<SVInspectorDefSelect>();
    auto* separation = attach<SVInspectorDefSeparation>();
    struct Case {
        int32_t mode;
        int32_t byPitch;
    };
    // Only mode 0 counts as separating by pitch; modes 1 and 3 both leave the switch off.
    for (const Case& c : { Case { 0, 1 }, Case { 1, 0 }, Case { 3, 0 } }) {
        SCOPED_TRACE(c.mode);
        parameters()->setNoteSeparationMode(c.mode);
        select->refresh(true);
        separation->refresh(true);
        EXPECT_FLOAT_EQ(select->getSeparationSensitivityField()->getFloatValue(), 1.25f);
        // The sliders are compared with a tolerance because their values pass through a scale and
        // back; the field shows the number directly.
        EXPECT_NEAR(separation->getSeparationSensitivitySlider()->getFloatValue(), 1.25f, 1e-5f);
        EXPECT_NEAR(separation->getSilenceLimitSlider()->getFloatValue(), 0.02f, 1e-6f);
        EXPECT_EQ(separation->getSeparateByPitchButton()->getIntValue(), c.byPitch);
    }
    // A melody without notes shows nothing of any wave.
    melody->removeNotes(GNList::createWithList(melody->getNotes()));
    // The wave still holds 1.25 and 0.02. The zeros show that the inspector finds its wave through
    // the melody's notes, not through an earlier refresh.
    separation->refresh(true);
    EXPECT_FLOAT_EQ(separation->getSeparationSensitivitySlider()->getFloatValue(), 0);
    EXPECT_FLOAT_EQ(separation->getSilenceLimitSlider()->getFloatValue(), 0);
}

TEST_F(DefinitionInspector, SensitivitySliderRunsFromFourAtTheLeftToZeroAtTheRight)
{
    struct Case {
        float position;
        float sent;
    };
    // The values follow (2 - position) squared: position 1.5 gives 0.5 * 0.5 = 0.25. This leaves
    // finer control near zero, at the right end.
    const Case cases[] = { { 0, 4 }, { 1, 1 }, { 2, 0 }, { 1.5f, 0.25f } };
    auto* inspector = attach<SVInspectorDefSeparation>();
    GNSlider* slider = inspector->getSeparationSensitivitySlider();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // Positions run from 0 to 2 but the slider is set by a fraction from 0 to 1, so position
        // 1.5 is set as 0.75.
        slider->setNormalizedValue(c.position / 2);
        send(inspector, "SVTakeSeparationSensitivityAction");
        ASSERT_EQ(recorder->sent.size(), 1u);
        EXPECT_NEAR(recorder->sent[0].second, c.sent, 1e-5f);
    }
    // The silence limit runs the other way as well: 0.1 at the left end.
    inspector->getSilenceLimitSlider()->setNormalizedValue(0.25f);
    send(inspector, "SVTakeSilenceLimitAction");
    ASSERT_EQ(recorder->sent.size(), 1u);
    // This scale is linear: a quarter of the way along leaves 0.1 * (1 - 0.25) = 0.075.
    EXPECT_NEAR(recorder->sent[0].second, 0.075f, 1e-6f);
}

TEST_F(DefinitionInspector, TrillAndSlideNeedOneSoundingNoteWithOnlySilenceAfterIt)
{
    struct Case {
        std::vector<int32_t> silent;  // notes made silent first
        std::initializer_list<int32_t> selected;
        bool enabled;
    };
    // The first selected note has to sound and the rest have to be silent. Rows two and four
    // select the same two notes: with note 1 silent the items are enabled, with note 0 silent they
    // are not, because the silence then comes first. An empty selection disables them too.
    const Case cases[] = {
        { {}, { 0 }, true },
        { { 1 }, { 0, 1 }, true },
        { {}, { 0, 1 }, false },
        { { 0 }, { 0, 1 }, false },
        { { 2, 3 }, { 1, 2, 3 }, true },
        { {}, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.size());
        // All four notes are made sounding again, since the silent ones of the case before would
        // otherwise remain.
        for (int32_t i = 0; i < 4; ++i)
            note(i)->_setNoteType(0);
        for (int32_t index : c.silent)
            note(index)->_setNoteType(SVMelodyNote::TypeSilence);
        selectNotes(c.selected);
        // Each case gets an inspector of its own; the earlier ones stay attached until TearDown.
        auto* inspector = attach<SVInspectorDefSeparation>();
        inspector->refresh(true);
        GNMenu* menu = inspector->getSeparationActionsMenu();
        ASSERT_EQ(menu->getNumberOfItems(), 2);
        EXPECT_EQ(menu->getItemAtIndex(0)->isEnabled(), c.enabled);
        EXPECT_EQ(menu->getItemAtIndex(1)->isEnabled(), c.enabled);
    }
}

TEST_F(DefinitionInspector, RedetectionSwitchesFollowTheViewForPitchedMaterialOnly)
{
    struct Case {
        bool tonal;
        int32_t tool;
        bool combFilter;
        bool suboctave;
        bool enabled;
    };
    // The first three rows differ in their flags, so both switches are seen on and off. The last
    // two keep both flags on and disable the switches for one reason each: the separation tool, or
    // melody notes without tonal meaning.
    const Case cases[] = {
        { true, 0, true, false, true },
        { true, 7, false, true, true },
        { true, 43, true, true, true },
        { true, 3, true, true, false },
        { false, 0, true, true, false },
    };
    auto* select = attach<SVInspectorDefSelect>();
    auto* redetect = attach<SVInspectorDefRedetect>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        melody->_setNotesHaveTonalMeaning(c.tonal);
        view->setTool(c.tool, nullptr);
        // The view's flags toggle with each action whatever value comes.
        if (view->usesCombFilterOnRedetection() != c.combFilter)
            send(select, "SVTakeShouldUseCombFilterOnRedetection");
        // An action is sent only when the flag differs from the wanted one, since sending it
        // regardless would switch a correct flag back. The flags live in the view and carry over
        // from case to case.
        if (view->usesSuboctaveOnRedetection() != c.suboctave)
            send(redetect, "SVTakeShouldUseSuboctaveOnRedetection");
        // If the flags are not as wanted, the comparisons below would mean nothing, so the test
        // stops here.
        ASSERT_EQ(view->usesCombFilterOnRedetection(), c.combFilter);
        ASSERT_EQ(view->usesSuboctaveOnRedetection(), c.suboctave);
        select->refresh(true);
        redetect->refresh(true);
        EXPECT_EQ(select->getEmphasizePitchButton()->isEnabled(), c.enabled);
        EXPECT_EQ(select->getRoughnessButton()->isEnabled(), c.enabled);
        // A disabled switch must read 0 even though the view's flag is on, as in the last two
        // rows.
        EXPECT_EQ(select->getEmphasizePitchButton()->getIntValue(), c.enabled && c.combFilter ? 1 : 0);
        EXPECT_EQ(select->getRoughnessButton()->getIntValue(), c.enabled && c.suboctave ? 1 : 0);
        // The note editor's redetection inspector shows the flags whatever
        // the material.
        EXPECT_EQ(redetect->getForcePitchButton()->getIntValue(), c.combFilter ? 1 : 0);
        EXPECT_EQ(redetect->getRoughnessButton()->getIntValue(), c.suboctave ? 1 : 0);
    }
}

TEST_F(DefinitionInspector, DetectedPitchOfOneNoteIncludesItsDetectionCorrection)
{
    struct Case {
        std::initializer_list<int32_t> selected;
        float correction;
        int32_t key;
        const char* hertz;
    };
    // The correction is in cents, 100 to a semitone, and is added to the note's own key: note 0 at
    // key 60 with 200 cents shows 62, and note 1 at key 62 with -100 shows 61. The frequency
    // follows the corrected key, rounded to whole hertz: key 62 is 293.66 Hz, shown as 294. Two
    // selected notes have no common pitch, so the fields show key 0 and dashes.
    const Case cases[] = {
        { { 2 }, 0, 64, "330 Hz" },
        { { 0 }, 200, 62, "294 Hz" },
        { { 1 }, -100, 61, "277 Hz" },
        { { 0, 1 }, 0, 0, "---" },
    };
    auto* select = attach<SVInspectorDefSelect>();
    auto* redetect = attach<SVInspectorDefRedetect>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hertz);
        // Corrections of the earlier cases are cleared, since each case changes only the first
        // note it selects.
        for (int32_t i = 0; i < 4; ++i)
            note(i)->_setPitchDetectCorrection(0);
        // Takes the first index of the list, so every case here must select at least one note.
        note(*c.selected.begin())->_setPitchDetectCorrection(c.correction);
        selectNotes(c.selected);
        select->refresh(true);
        redetect->refresh(true);
        // Both inspectors must show the same name and frequency, and their fields are for reading
        // only.
        for (auto [field, hertz] : { std::pair { select->getNoteNameField(), select->getHertzField() },
                 std::pair { redetect->getNoteNameField(), redetect->getHertzField() } }) {
            EXPECT_EQ(field->getIntValue(), c.key);
            EXPECT_EQ(textOf(hertz), c.hertz);
            EXPECT_FALSE(field->isEnabled());
            EXPECT_FALSE(hertz->isEnabled());
        }
    }
}

TEST_F(DefinitionInspector, BaseNotePopUpRunsRoundTheCircleOfFifthsWithTheKeysSpelling)
{
    struct Case {
        int32_t pitchClass;
        int32_t item;
        const char* title;
    };
    // Going down the list, each item lies a fifth below the one before, so its pitch class is (6 +
    // 5 * item) modulo 12. Item 0 is 6, F#; item 6 is 36 modulo 12 = 0, C; item 8 is 46 modulo 12
    // = 10, Bb.
    const Case cases[] = { { 0, 6, "C" }, { 6, 0, "F#" }, { 7, 5, "G" }, { 5, 7, "F" }, { 10, 8, "Bb" },
        { 1, 11, "Db" }, { 11, 1, "B" } };
    auto* inspector = attach<SVInspectorDefPitchAssign>();
    GNPopUpButton* popUp = inspector->getScaleBaseNotePopUp();
    ASSERT_EQ(popUp->getItemCount(), 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitchClass);
        // The two conversions are checked against the same row, so they must be exact inverses of
        // each other.
        EXPECT_EQ(SVInspectorDefPitchAssign::baseNoteItemForPitchClass(c.pitchClass), c.item);
        EXPECT_EQ(SVInspectorDefPitchAssign::pitchClassOfBaseNoteItem(c.item), c.pitchClass);
        EXPECT_EQ(std::string(popUp->getItemTitleAtIndex(c.item)->getCString()), c.title);
        // The first half goes from scale to pop-up: the key is moved in the arrangement and the
        // refresh has to select the matching item.
        arrangement->getToneScale()->transposeKeyToBaseNote(c.pitchClass);
        inspector->refresh(true);
        EXPECT_EQ(popUp->getIntValue(), c.item);
        popUp->selectItemAtIndex(c.item);
        send(inspector, "SVTakeScaleBaseNoteAction");
        ASSERT_EQ(recorder->sent.size(), 1u);
        // What is sent is the pitch class plus a half, not the item: choosing Bb, item 8, sends
        // 10.5.
        EXPECT_FLOAT_EQ(recorder->sent[0].second, c.pitchClass + 0.5f);
    }
}

TEST_F(DefinitionInspector, ScaleTypeAppliesATemplateAndDashesLeaveTheScale)
{
    auto* inspector = attach<SVInspectorDefPitchAssign>();
    RKToneScaleController* controller = RKToneScaleController::getSharedController();
    GNList* templates = controller->getScaleTemplates();
    ASSERT_GE(templates->getCount(), 2);
    GNPopUpButton* popUp = inspector->getScaleTypePopUp();
    // One item more than there are templates, because item 0 is the dashes. Template i therefore
    // sits at item i + 1.
    ASSERT_EQ(popUp->getItemCount(), templates->getCount() + 1);
    RKToneScale* scale = arrangement->getToneScale();
    // The second template differs from the default major steps.
    auto* second = static_cast<RKToneScale*>(templates->getObjectAtIndex(1));
    popUp->selectItemAtIndex(2);
    send(inspector, "SVTakeScaleStepTemplateTypeAction");
    // The inspector applies the template to the scale itself, so the editor receives no value for
    // it.
    EXPECT_TRUE(recorder->sent.empty());
    EXPECT_TRUE(scale->hasSameScaleUsedNotes(second));
    EXPECT_EQ(controller->getCurrentTemplate(), 1);
    EXPECT_EQ(popUp->getIntValue(), 2);
    // A copy is needed because `scale` is the arrangement's own object and changes in place;
    // comparing it with itself would prove nothing.
    RKToneScale* before = scale->copy();
    popUp->selectItemAtIndex(0);
    send(inspector, "SVTakeScaleStepTemplateTypeAction");
    EXPECT_TRUE(scale->hasSameScaleUsedNotes(before));
    // Choosing the dashes records that no template is current, as -1, while the scale's notes stay
    // as they were.
    EXPECT_EQ(controller->getCurrentTemplate(), -1);
}

TEST_F(DefinitionInspector, TuningOffsetFieldShowsSignedCentsAndSendsThem)
{
    auto* inspector = attach<SVInspectorDefPitchAssign>();
    struct Case {
        float offset;
        const char* shown;
    };
    // A positive offset gets a plus sign, a negative one its minus, and zero has no sign at all.
    for (const Case& c : { Case { 25, "+25 ct" }, Case { -12, "-12 ct" }, Case { 0, "0 ct" } }) {
        SCOPED_TRACE(c.shown);
        arrangement->getToneScale()->_setTuningOffset(c.offset);
        inspector->refresh(true);
        EXPECT_EQ(textOf(inspector->getScaleTuningOffsetField()), c.shown);
        // The field is not edited between the refresh and the action, so the number has to survive
        // being shown as text with its sign and "ct".
        send(inspector, "SVTakeScaleTuningOffsetAction");
        ASSERT_EQ(recorder->sent.size(), 1u);
        EXPECT_FLOAT_EQ(recorder->sent[0].second, c.offset);
    }
}

TEST_F(DefinitionInspector, TimeInspectorShowsTheBarInForceAtTheCurrentPosition)
{
    struct Case {
        int32_t numerator;
        int32_t denominator;
        double tempo;
        const char* tempoText;
    };
    // The tempo is shown with one decimal even when it is whole, and 720 checks that a very high
    // tempo is neither cut nor limited.
    const Case cases[] = { { 3, 4, 96, "96.0" }, { 7, 8, 100, "100.0" }, { 4, 4, 720, "720.0" } };
    auto* inspector = attach<SVInspectorDefTimeTrack>();
    SVTimeTrack* track = arrangement->getTimeTrack();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        // The same first bar definition is changed in each case, with no new one added.
        SVBarTimeDefinition* bar = at(track, 0);
        bar->_setSignatureNum(c.numerator);
        bar->_setSignatureDenom(c.denominator);
        track->setTempoOfBarTimeDefinition(bar, c.tempo, true);
        // The position is set so that this first definition is the one in force; the inspector
        // reads the bar there when it is refreshed.
        arrangement->_setArrCurrentPos(1.0);
        inspector->refresh(true);
        EXPECT_EQ(inspector->getSignatureNumField()->getIntValue(), c.numerator);
        EXPECT_EQ(inspector->getSignatureDenomField()->getIntValue(), c.denominator);
        EXPECT_EQ(textOf(inspector->getTempoField()), c.tempoText);
    }
}

TEST_F(DefinitionInspector, PitchTransitionButtonsSendTheirActionsAndTheSwitchItsState)
{
    auto* inspector = attach<SVInspectorDefPitchTrans>();
    struct Case {
        const char* action;
        int32_t switchState;
        float sent;
    };
    // The two buttons send 0 whatever the switch shows, which is why the first row turns it on.
    // The switch's own action sends its state plus a half: 1.5 for on, 0.5 for off.
    const Case cases[] = { { "SVRedistributeNotesAction", 1, 0 }, { "SVResetRedistributedNotesAction", 0, 0 },
        { "SVTakeWantsTransitionAction", 1, 1.5f }, { "SVTakeWantsTransitionAction", 0, 0.5f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        inspector->getWantsTransitionButton()->setIntValue(c.switchState);
        send(inspector, c.action);
        ASSERT_EQ(recorder->sent.size(), 1u);
        EXPECT_EQ(recorder->sent[0].first, c.action);
        EXPECT_FLOAT_EQ(recorder->sent[0].second, c.sent);
    }
    // With no note selected there is nothing the switch could apply to, so it has to be disabled.
    selectNotes({});
    inspector->refresh(true);
    EXPECT_FALSE(inspector->getWantsTransitionButton()->isEnabled());
}

TEST_F(DefinitionInspector, EachDefinitionToolGetsItsInspectorRegisteredAsAnInspector)
{
    struct Case {
        int32_t tool;
        int32_t type;
        const char* className;
    };
    // The tool numbers and the inspector types are separate series: tools 0 and 3 share type 15,
    // while the others here have one each.
    const Case cases[] = { { 0, 15, "SVInspectorDefSelect" }, { 3, 15, "SVInspectorDefSelect" },
        { 18, 20, "SVInspectorDefPitchAssign" }, { 31, 21, "SVInspectorDefPitchTrans" },
        { 35, 18, "SVInspectorDefTimeTrack" }, { 38, 22, "SVInspectorDefToneScale" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(SVDefEditorView::getDefinitionInspectorTypeForTool(c.tool), c.type);
        // Only the type number goes in, so the class check below proves that the factory and the
        // tool table agree.
        GNRef<SVInspector> inspector = SVEditorView::createInspector(c.type);
        EXPECT_EQ(inspector->getInspectorType(), c.type);
        EXPECT_TRUE(inspector->isMemberOfClassWithName(c.className));
        // The exact class is tested above by membership; this line tests the inheritance, which
        // must reach the common base class.
        EXPECT_TRUE(inspector->isKindOfClassWithName("SVInspector"));
    }
    // The note editor's redetection tool and the separation inspector made
    // by its type; the redetection inspector shows the note as the select
    // tool's does, being one.
    const std::pair<int32_t, const char*> byType[] = { { 16, "SVInspectorEditSelect" }, { 17, "SVInspector" } };
    for (auto [type, superclass] : byType) {
        GNRef<SVInspector> inspector = SVEditorView::createInspector(type);
        EXPECT_EQ(inspector->getInspectorType(), type);
        EXPECT_TRUE(inspector->isKindOfClassWithName(superclass));
    }
}

// The separation values the inspectors send leave a wave that has nothing
// to build notes from anew (no separations, or separations without the
// detection's curves) as it is, and the user is told.
TEST_F(DefinitionInspector, SeparationValuesLeaveAWaveWithoutSeparationDataAndSaySo)
{
    // Each value would change something if it were accepted: 0.25 and 0.07 differ from the limits
    // set below, 3.5 means mode 3, and 0.5 turns off separation by pitch, which mode 0 has on.
    const std::pair<const char*, float> actions[] = { { "SVTakeSeparationSensitivityAction", 0.25f },
        { "SVTakeSilenceLimitAction", 0.07f }, { "SVTakeSeparationModeAction", 3.5f },
        { "SVTakeShouldSeparateByPitchAction", 0.5f } };
    // The first round has no separations; the second adds one without detection curves, and the
    // values have to be refused all the same.
    for (bool separations : { false, true }) {
        if (separations)
            giveWaveSeparations();
        for (auto [action, value] : actions) {
            SCOPED_TRACE(std::string(action) + (separations ? " with separations" : ""));
            // The starting values are written again before every action, so that one case cannot
            // hide or cause a change in the next.
            parameters()->setSeparationPeakLimit(1.5f);
            parameters()->setSilenceNoteLimit(0.03f);
            parameters()->setNoteSeparationMode(0);
            // A snapshot of the notes, since a separation that went ahead would change them as
            // well as the parameters.
            const NoteValues before = values();
            recorder->alerts.clear();
            // The action goes straight to the view, with no inspector between. It returns 1
            // although nothing is changed; that the value was refused shows only in the alert and
            // in the unchanged parameters.
            EXPECT_EQ(view->performTakeValueAction(GNAction::createWithName(gn(action)), value, nullptr), 1);
            // Exactly one message per action: the user has to be told, but not twice.
            EXPECT_EQ(recorder->alerts.size(), 1u);
            EXPECT_FLOAT_EQ(parameters()->getSeparationPeakLimit(), 1.5f);
            EXPECT_FLOAT_EQ(parameters()->getSilenceNoteLimit(), 0.03f);
            EXPECT_EQ(parameters()->getNoteSeparationMode(), 0);
            EXPECT_TRUE(values() == before);
        }
    }
}

// The actions menus' items reach the melody view through their inspector
// as values of 0, each under its own name; the view's own actions pass on
// untouched.
TEST_F(DefinitionInspector, MenuItemsSendTheirActionsWithZero)
{
    auto* assign = attach<SVInspectorDefPitchAssign>();
    auto* separation = attach<SVInspectorDefSeparation>();
    struct Case {
        SVInspector* inspector;
        GNMenu* menu;
        int32_t items;  // not separators
    };
    const Case cases[] = { { assign, assign->getToneScaleActionsMenu(), 6 },
        { separation, separation->getSeparationActionsMenu(), 2 } };
    for (const Case& c : cases) {
        int32_t sentItems = 0;
        // Going through the menu itself, instead of a list of names, brings any item added later
        // into the test, and the count at the end then has to be adjusted.
        for (int32_t i = 0; i < c.menu->getNumberOfItems(); ++i) {
            GNMenuItem* item = c.menu->getItemAtIndex(i);
            // Separators are passed over before the action name is read and are left out of the
            // count.
            if (item->isSeparatorItem())
                continue;
            SCOPED_TRACE(item->getActionName()->getCString());
            // The item has to be aimed at its inspector, or its action would not take the path
            // that is tested below.
            EXPECT_EQ(item->getResponder(), c.inspector);
            // Items that would open windows are left to the editors' tests.
            if (item->getActionName()->isEqualToCString("SVShowToneScalePanelAction")
                || item->getActionName()->isEqualToCString("SVFindTuningOffsetFromStandardTuning")) {
                // These items still count towards the expected total, although their actions are
                // not sent.
                ++sentItems;
                continue;
            }
            // The action is performed on the inspector by name, without a click, and must reach
            // the editor once, with its name unchanged.
            send(c.inspector, item->getActionName()->getCString());
            ASSERT_EQ(recorder->sent.size(), 1u);
            EXPECT_EQ(recorder->sent[0].first, item->getActionName()->getCString());
            EXPECT_FLOAT_EQ(recorder->sent[0].second, 0);
            ++sentItems;
        }
        // Guards against an empty or shortened menu, for which the loop above would pass without
        // checking anything.
        EXPECT_EQ(sentItems, c.items);
    }
}
