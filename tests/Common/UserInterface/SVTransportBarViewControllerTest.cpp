// The transport bar's controls as its definition connects them, what they
// show of the current arrangement and the transport, and the actions that
// set the position and the locators from its fields.
#include "Common/UserInterface/SVTransportBarViewController.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/UserInterface/GNAudioMeterView.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNTextField.h"
#include "Platform/PlatformDisplay.h"

#include "tests/GNAudio/UserInterface/DefinitionsBesideProgram.h"
#include "tests/Common/UserInterface/EditorOnMelodyArrangement.h"
#include "tests/support/TimeTrackHelpers.h"

#include <gtest/gtest.h>

namespace {

class SVTransportBarViewControllerTest : public EditorOnMelodyArrangement {
protected:
    void SetUp() override
    {
        EditorOnMelodyArrangement::SetUp();
        searchDefinitionsBesideProgram();
        bar = GNRef<SVTransportBarViewController>::adopt(SVTransportBarViewController::allocAndInit().detach());
        bar->createView();
        bar->setArrangement(arrangement);
    }
    void TearDown() override
    {
        bar->setArrangement(nullptr);
        bar->close();
        bar.reset();
        EditorOnMelodyArrangement::TearDown();
    }
    void perform(const char* name) { bar->performAction(GNAction::createWithName(GNString::createWithCString(name))); }

    GNRef<SVTransportBarViewController> bar;
};

TEST_F(SVTransportBarViewControllerTest, TheDefinitionConnectsEveryControl)
{
    EXPECT_EQ(bar->getConnectedOutletCount(), 26);
    ASSERT_NE(bar->getPlayPositionField(), nullptr);
    ASSERT_NE(bar->getMeterView(), nullptr);
}

TEST_F(SVTransportBarViewControllerTest, FieldsShowTheLocatorsThePositionAndTheTempoThere)
{
    // 4/4 at 120 bpm from 0 s, 3/4 at 100 bpm from 4 s.
    timeTrack()->_setBarPositions(GNList::createWithObjects(definitionWith(4, 4, 120.0, 0.0),
        definitionWith(3, 4, 100.0, 4.0)));
    arrangement->setPlayRange(false, 2.0, 6.0, 0);
    struct Case {
        double position;
        double tempo;
        int32_t numerator;
    };
    const Case kCases[] = { { 1.5, 120.0, 4 }, { 3.99, 120.0, 4 }, { 4.5, 100.0, 3 }, { 9.0, 100.0, 3 } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.position);
        arrangement->_setArrCurrentPos(c.position);
        bar->updateControls();
        EXPECT_NEAR(bar->getPlayStartField()->getFloatValue(), 2.0, 1e-3);
        EXPECT_NEAR(bar->getPlayEndField()->getFloatValue(), 6.0, 1e-3);
        EXPECT_NEAR(bar->getPlayPositionField()->getFloatValue(), c.position, 2e-3);
        EXPECT_NEAR(bar->getTempoField()->getFloatValue(), c.tempo, 0.05);
        EXPECT_EQ(bar->getNumeratorField()->getIntValue(), c.numerator);
        EXPECT_EQ(bar->getDenominatorField()->getIntValue(), 4);
    }
    // Without an arrangement the click and the figures go blank.
    bar->setArrangement(nullptr);
    EXPECT_EQ(bar->getClickButton()->getIntValue(), 0);
}

TEST_F(SVTransportBarViewControllerTest, TheLocatorFieldsSetThePlayRange)
{
    struct Case {
        const char* action;
        GNTextField* field;
        float value;
        double start, end;
    };
    arrangement->setPlayRange(false, 1.0, 3.0, 0);
    const Case kCases[] = {
        { "SVTakeSetPlayRangeEndAction", bar->getPlayEndField(), 5.0f, 1.0, 5.0 },
        { "SVTakeSetPlayRangeStartAction", bar->getPlayStartField(), 2.0f, 2.0, 5.0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.action);
        c.field->setFloatValue(c.value);
        perform(c.action);
        EXPECT_NEAR(arrangement->getPlayRangeStart(), c.start, 1e-3);
        EXPECT_NEAR(arrangement->getPlayRangeEnd(), c.end, 1e-3);
    }
}

TEST_F(SVTransportBarViewControllerTest, TheMeterShowsNothingWithoutAMixer)
{
    bar->updateMeter();
    EXPECT_EQ(bar->getMeterView()->getLevelOfChannel(0), 0.0f);
    EXPECT_FALSE(bar->getMeterView()->isOverloaded());
}

} // namespace
