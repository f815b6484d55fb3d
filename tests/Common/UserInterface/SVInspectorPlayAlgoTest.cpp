// The play-algorithm inspector over a note editor's melody of four notes
// in one segment: the choices it sends and what they set on the segment,
// the relative slider and period values, and which controls it shows for
// plain, processed and mixed playback.
#include "tests/Common/UserInterface/EditorMouseFixture.h"

#include "Common/Model/SVMelody.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVInspectorPlayAlgo.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMatrixController.h"
#include "GNUserInterface/GNRadioButton.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNView.h"

#include <gtest/gtest.h>

namespace {

// Drives a real inspector through undo frames and reads the outcome from the parameters of the
// wave segment under the notes. A test usually writes those parameters directly, calls refresh so
// that the controls pick them up, then changes a control and sends the action by name. Other tests
// only refresh and look at which controls hang in the inspector's view. The wave, the melody view
// and the undo manager belong to the base fixture, so its set-up runs before the inspector is made
// and its tear-down after the inspector is disconnected.
class PlayAlgoInspector : public EditorMouse {
protected:
    void SetUp() override
    {
        EditorMouse::SetUp();
        // Processed playback is offered only for a detected wave: with the flag off, the processed
        // button is disabled.
        wave->setDetected(true);
        inspector = SVInspectorPlayAlgo::create();
        inspector->setDazuView(view);
        inspector->createView();
    }
    void TearDown() override
    {
        // A disconnected inspector no longer refreshes on undo or redo, so this comes before the
        // base fixture takes its own objects down.
        inspector->disconnect();
        // The current event is shared by the whole process; clearing it keeps one test's event out
        // of the next.
        GNEvent::setCurrentEvent(nullptr);
        EditorMouse::TearDown();
    }
    // The argument hides the fixture's note() method, hence this->. Notes 0 to 3 share one
    // segment, so 0 speaks for all four.
    SVPlayAlgorithmParams* params(int32_t note = 0) { return this->note(note)->getWaveSegment()->getPlayAlgorithm(); }
    // Writes past the inspector, without an action. Mode 1 is plain and 2 processed; material 1 is
    // percussive and 2 melodic; plain mode 1 is the original and 2 the sampler; variation 1 is
    // crisp and 2 smooth.
    void setParams(int32_t mode, int32_t material, int32_t plainMode, int32_t variation)
    {
        SVPlayAlgorithmParams* p = params();
        p->setPlaybackMode(mode);
        p->setAudioMaterial(material);
        p->setPlainTimeMode(plainMode);
        p->setVariation(variation);
        inspector->refresh(true);
    }
    // The group's radio chosen, as the matrix hands it on.
    void choose(GNMatrixController* matrix, int32_t index, const char* action)
    {
        // The action carries nothing but its name, so the choice must already stand in the matrix
        // when the action goes out.
        matrix->selectControlAtIndex(index);
        send(action);
    }
    // The frame gathers whatever the action changes into one undo step.
    void send(const char* action)
    {
        manager->openNewUndoFrame();
        inspector->performAction(GNAction::createWithName(GNString::createWithCString(action)));
        manager->closeCurrentFrame();
    }
    // Tests for a direct child of the inspector's view, so a control nested in another view would
    // count as not shown.
    bool shown(GNView* control) { return control->getSuperview() == inspector->getView(); }

    SVInspectorPlayAlgo* inspector = nullptr;
};

TEST_F(PlayAlgoInspector, ChoicesSetTheirValueOnTheSegment)
{
    struct Case {
        const char* name;
        int32_t radio;
        int32_t mode, material, plainMode, variation;  // after the choice
    };
    // From processed melodic, crisp; or from plain original.
    const Case processed[] = {
        { "SVSelectPlayAlgorithmAction", 0, 2, 2, 1, 2 },  // Smooth
        { "SVSelectPlayAlgorithmAction", 1, 2, 2, 1, 1 },  // Crisp
        { "SVSelectTimeModeAction", 0, 2, 1, 1, 1 },       // Percussive
        { "SVSelectPlaybackModeAction", 0, 1, 2, 1, 1 },   // Plain
    };
    for (const Case& c : processed) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.radio);
        // Each row starts again from the same values, so no choice leaks into the next. The crisp
        // row ends on the values it began with.
        setParams(2, 2, 1, 1);
        // The names are compared as std::string because == on two C strings would compare
        // addresses.
        GNMatrixController* matrix = std::string(c.name) == "SVSelectPlayAlgorithmAction" ? inspector->getAlgorithmMatrix()
            : std::string(c.name) == "SVSelectTimeModeAction"                               ? inspector->getTimeModeMatrix()
                                                                                            : inspector->getPlaybackModeMatrix();
        choose(matrix, c.radio, c.name);
        EXPECT_EQ(params()->getPlaybackMode(), c.mode);
        EXPECT_EQ(params()->getAudioMaterial(), c.material);
        EXPECT_EQ(params()->getPlainTimeMode(), c.plainMode);
        EXPECT_EQ(params()->getVariation(), c.variation);
        EXPECT_EQ(params()->getEditState(), SVPlayAlgorithmParams::EditStateEditedByUser);
    }
}

TEST_F(PlayAlgoInspector, PlainModeOffersOriginalAndSamplerAndLeavesTheMaterial)
{
    setParams(1, 2, 1, 1);
    EXPECT_TRUE(inspector->showsPlainVariants());
    EXPECT_STREQ(inspector->getTimeModeButton(0)->getTitle()->getCString(), "Original");
    EXPECT_STREQ(inspector->getTimeModeButton(1)->getTitle()->getCString(), "Sampler");
    // The same matrix and action serve both modes: in processed mode they set the material, here
    // the plain time mode, so index 1 gives 2 and the material keeps its 2.
    choose(inspector->getTimeModeMatrix(), 1, "SVSelectTimeModeAction");
    EXPECT_EQ(params()->getPlainTimeMode(), 2);
    EXPECT_EQ(params()->getAudioMaterial(), 2);
    EXPECT_EQ(params()->getPlaybackMode(), 1);
}

TEST_F(PlayAlgoInspector, SliderAndPeriodSendTheirChanges)
{
    setParams(2, 2, 1, 1);
    params()->setFormantCorrection(0.3f);
    params()->setPeriodMultiple(1);
    // Brings slider and field level with the segment (0.3 and 1) before the first change is sent.
    inspector->refresh(true);
    struct Step {
        float slider;
        float correction;
    };
    // The steps build on each other with no refresh by the test in between: 0.3 up to 0.5, down to
    // 0.4, up to 1.0. The segment has to land on the slider's value each time.
    for (const Step& step : { Step { 0.5f, 0.5f }, Step { 0.4f, 0.4f }, Step { 1.0f, 1.0f } }) {
        inspector->getFormantCorrectionSlider()->setFloatValue(step.slider);
        send("SVTakeFormantCorrectionAction");
        EXPECT_NEAR(params()->getFormantCorrection(), step.correction, 1e-5f);
    }
    inspector->getPeriodMultipleField()->setIntValue(3);
    send("SVTakePeriodMultipleAction");
    EXPECT_EQ(params()->getPeriodMultiple(), 3);
    // Counted after the change to 3, so the comparison below sees only the repeated send. That
    // send still opens and closes a frame, which must not add to the count while it is empty.
    const int32_t steps = manager->getUndoFrameCount();
    // The same number again sends nothing: no undo step.
    send("SVTakePeriodMultipleAction");
    EXPECT_EQ(params()->getPeriodMultiple(), 3);
    EXPECT_EQ(manager->getUndoFrameCount(), steps);
    inspector->getPeriodMultipleField()->setIntValue(2);
    send("SVTakePeriodMultipleAction");
    EXPECT_EQ(params()->getPeriodMultiple(), 2);
}

TEST_F(PlayAlgoInspector, ShowsOnlyTheControlsThatApply)
{
    struct Case {
        const char* name;
        int32_t mode, material, plainMode;
        bool detected;
        // One less than the mode in every row: mode 2 selects radio 1, mode 1 radio 0.
        int32_t playbackRadio;
        // The underscore keeps this flag apart from the material number above. The algorithm flag
        // stands for both the slider and the period field, which come and go together.
        bool material_, algorithm, processedEnabled;
    };
    const Case cases[] = {
        { "processed melodic", 2, 2, 1, true, 1, true, true, true },
        { "processed percussive", 2, 1, 1, true, 1, true, false, true },
        { "plain", 1, 2, 2, true, 0, true, false, true },
        { "undetected", 1, 2, 1, false, 0, true, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the parameters, because the refresh that ends setParams is what carries the
        // flag to the controls.
        wave->setDetected(c.detected);
        setParams(c.mode, c.material, c.plainMode, 1);
        EXPECT_EQ(inspector->getPlaybackModeMatrix()->getSelectedIndex(), c.playbackRadio);
        EXPECT_EQ(shown(inspector->getTimeModeButton(0)), c.material_);
        EXPECT_EQ(shown(inspector->getFormantCorrectionSlider()), c.algorithm);
        EXPECT_EQ(shown(inspector->getPeriodMultipleField()), c.algorithm);
        EXPECT_EQ(inspector->getProcessedButton()->isEnabled(), c.processedEnabled);
    }
}

TEST_F(PlayAlgoInspector, SegmentsOfDifferentModesShowNoChoice)
{
    // The added segment's note follows the four existing ones, which makes it note 4 below.
    addSegment(5.0, { { 4.0, 4.5, 0, 6700 } });
    params(0)->setPlaybackMode(2);
    params(4)->setPlaybackMode(1);
    inspector->refresh(true);
    EXPECT_FALSE(shown(inspector->getTimeModeButton(0)));
    EXPECT_FALSE(shown(inspector->getTimeModeButton(1)));
    EXPECT_FALSE(shown(inspector->getFormantCorrectionSlider()));
    auto* plain = static_cast<GNRadioButton*>(inspector->getPlaybackModeMatrix()->getControls()->getObjectAtIndex(0));
    // Neither radio may read 1; any other value passes.
    EXPECT_NE(plain->getIntValue(), 1);
    EXPECT_NE(inspector->getProcessedButton()->getIntValue(), 1);
    EXPECT_TRUE(shown(plain));
}

TEST_F(PlayAlgoInspector, MelodyWithoutNotesLeavesOnlyTheModeWithProcessedDisabled)
{
    view->setCurrentMelody(nullptr);
    inspector->refresh(true);
    // Selection and enabling are separate: processed stays selected although its button is
    // disabled.
    EXPECT_EQ(inspector->getPlaybackModeMatrix()->getSelectedIndex(), 1);
    EXPECT_FALSE(inspector->getProcessedButton()->isEnabled());
    EXPECT_FALSE(shown(inspector->getTimeModeButton(0)));
    EXPECT_FALSE(shown(inspector->getFormantCorrectionSlider()));
}

} // namespace
