// The MIDI-send inspector over a note editor's melody: its view from the
// definition "InspectorMidiSend", the values its controls send and what
// the melody takes from them, the destination list, the refresh on device
// changes; and the value-map view's curve and its drags.
#include "tests/Common/UserInterface/EditorMouseFixture.h"

#include "Common/Model/SVMelody.h"
#include "Common/UserInterface/SVInspectorMidiSend.h"
#include "Common/UserInterface/SVValueMapView.h"

#include "GNAudio/GNMidiPort.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "Platform/PlatformProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

GNString* gn(const char* text)
{
    return GNString::createWithCString(text);
}

// Fixture with one inspector per test, attached to the editor's melody. Tests go both ways: they
// set a control and send its action to change the melody, or set the melody directly and refresh
// to see the controls follow.
class MidiSendInspector : public EditorMouse {
protected:
    // Order matters: the base class supplies the editor, the MIDI setting must be in place before
    // ports are listed, and the resource path must be known before createView loads the
    // definition.
    void SetUp() override
    {
        EditorMouse::SetUp();
        // One loop-back output port on any machine.
        setenv("GN_MIDI", "loopback", 1);
        // The resources lie beside the test program. Cutting the path at its last slash turns
        // "dir/tests" into "dir/Resources", whatever the working directory is.
        const std::string program = PlatformProcess::getProgramPath();
        GNUIDLoader::addSearchPath(
            GNFilePath::createWithPosixPath(gn((program.substr(0, program.rfind('/')) + "/Resources").c_str())));
        inspector = SVInspectorMidiSend::create();
        inspector->setDazuView(view);
        inspector->createView();
    }
    // The inspector lets go of the editor before the base class takes the editor down.
    void TearDown() override
    {
        inspector->disconnect();
        GNEvent::setCurrentEvent(nullptr);
        EditorMouse::TearDown();
    }
    // The control has to hold its value beforehand; the action brings only its name. The change is
    // made inside an open undo frame, closed again right after.
    void send(const char* action)
    {
        manager->openNewUndoFrame();
        inspector->performAction(GNAction::createWithName(gn(action)));
        manager->closeCurrentFrame();
    }

    SVInspectorMidiSend* inspector = nullptr;
};

// Users count channels from 1 to 16, the melody stores 0 to 15. Both ends are tried: 1 is stored
// as 0, 16 as 15.
TEST_F(MidiSendInspector, TheChannelFieldCountsFromOne)
{
    struct Case {
        int32_t field;
        int32_t channel;
    };
    for (const Case& c : { Case { 1, 0 }, Case { 16, 15 }, Case { 4, 3 } }) {
        SCOPED_TRACE(c.field);
        inspector->getChannelField()->setIntValue(c.field);
        send("SVSetMidiSendChannelAction");
        EXPECT_EQ(melody->getMidiSendChannel(), c.channel);
        // And back: a full refresh shows the melody's channel from one.
        inspector->getChannelField()->setIntValue(0);
        inspector->refresh(true);
        EXPECT_EQ(inspector->getChannelField()->getIntValue(), c.field);
    }
}

// The list is "None" at index 0, then the ports from index 1, then, only if needed, the absent
// ReWire device at index 1 + ports. With one port that means two items, and three with the device.
TEST_F(MidiSendInspector, TheDestinationListsNoneThePortsAndAMissingReWireDevice)
{
    const int32_t ports = GNMidiPort::getDestinationPorts()->getCount();
    ASSERT_GT(ports, 0);
    inspector->refresh(true);
    GNPopUpButton* popUp = inspector->getDestinationPopUp();
    ASSERT_NE(popUp, nullptr);
    ASSERT_EQ(popUp->getItemCount(), 1 + ports);
    EXPECT_STREQ(popUp->getItemTitleAtIndex(0)->getCString(), "None");
    EXPECT_EQ(popUp->getIntValue(), 0);

    popUp->selectItemAtIndex(1);
    send("SVSetMidiSendPortIdentifierAction");
    ASSERT_NE(melody->getMidiSendPortIdentifier(), nullptr);
    // The identifier stored in the melody equals the title of the chosen item.
    EXPECT_TRUE(melody->getMidiSendPortIdentifier()->isEqual(popUp->getItemTitleAtIndex(1)));
    inspector->refresh(true);
    EXPECT_EQ(popUp->getIntValue(), 1);

    // A ReWire destination of an application that does not run: the last
    // item, selected, and choosing it again keeps it.
    melody->_setMidiSendPortIdentifier(nullptr);
    melody->_setMidiSendReWireIdentifier(gn("Absent Synth"));
    inspector->refresh(true);
    ASSERT_EQ(popUp->getItemCount(), 2 + ports);
    EXPECT_STREQ(popUp->getItemTitleAtIndex(1 + ports)->getCString(), "Absent Synth");
    EXPECT_EQ(popUp->getIntValue(), 1 + ports);
    // The last item is still selected from the refresh. Sending it must not lose the identifier
    // just because no running application matches it.
    send("SVSetMidiSendPortIdentifierAction");
    ASSERT_NE(melody->getMidiSendReWireIdentifier(), nullptr);
    EXPECT_STREQ(melody->getMidiSendReWireIdentifier()->getCString(), "Absent Synth");

    // "None" clears the ReWire destination too and thereby turns sending off.
    popUp->selectItemAtIndex(0);
    send("SVSetMidiSendPortIdentifierAction");
    EXPECT_EQ(melody->getMidiSendReWireIdentifier(), nullptr);
    EXPECT_FALSE(melody->getShouldSendMidi());
}

TEST_F(MidiSendInspector, MapsAndSwitchesReachTheMelody)
{
    SVValueMapView* map = inspector->getVelocityMapView();
    ASSERT_NE(map, nullptr);
    // The order is low limit, high limit, power. The view takes doubles and the melody returns
    // floats, hence the float comparisons.
    map->setValues(0.2, 0.9, 2.0);
    send("SVSetVelocityMapValuesAction");
    EXPECT_FLOAT_EQ(melody->getVelocityMapLowLimit(), 0.2f);
    EXPECT_FLOAT_EQ(melody->getVelocityMapHighLimit(), 0.9f);
    EXPECT_FLOAT_EQ(melody->getVelocityMapPower(), 2.0f);
    melody->_setShouldUsePitchBend(true);
    melody->_setPitchBendMode(2);
    melody->_setEnvelopeMapPower(3.0f);
    // Loads the melody's settings into the controls. The two actions that follow then write them
    // back unchanged, which shows that the refresh and the actions agree on both the switch and
    // the mode.
    inspector->refresh(false);
    send("SVSetShouldUsePitchBendAction");
    EXPECT_TRUE(melody->getShouldUsePitchBend());
    send("SVSetPitchBendModeAction");
    EXPECT_EQ(melody->getPitchBendMode(), 2);
}

TEST_F(MidiSendInspector, DeviceChangesRefreshItUntilItsViewIsRemoved)
{
    inspector->refresh(true);
    GNPopUpButton* popUp = inspector->getDestinationPopUp();
    const int32_t items = popUp->getItemCount();
    melody->_setMidiSendReWireIdentifier(gn("Absent Synth"));
    // GNPostNow delivers before the call returns, so the item for the absent device can be checked
    // at once.
    GNNotificationCenter::getDefaultCenter()->postNotification(
        gn("GNMidiPortDefaultConfigurationChangedNotification"), melody, nullptr, GNPostNow, 0);
    EXPECT_EQ(popUp->getItemCount(), items + 1);
    GNView* superview = GNView::create();
    inspector->insertViewIntoView(superview, 0, 0, 500, 84);
    inspector->removeView();
    // Without the identifier a refresh would shrink the list to its first size. The count staying
    // at items + 1 therefore proves that the inspector no longer listens once its view is removed.
    melody->_setMidiSendReWireIdentifier(nullptr);
    GNNotificationCenter::getDefaultCenter()->postNotification(
        gn("GNAudioMixerInstrumentTracksDidChangedNotification"), melody, nullptr, GNPostNow, 0);
    EXPECT_EQ(popUp->getItemCount(), items + 1);
}

// These tests need only a bare map view, with no editor or melody behind it.
class ValueMap : public PoolTest { };

// The curve is low + (high - low) * t^power. For limits 0.2 and 0.6 with power 0.5, t = 0.25 gives
// 0.2 + 0.4 * 0.5 = 0.4. The ends meet the limits whatever the power, and equal limits make a flat
// line.
TEST_F(ValueMap, TheCurveRunsFromLowToHighWithItsPower)
{
    SVValueMapView* map = SVValueMapView::create();
    struct Case {
        double low, high, power, t, value;
    };
    const Case cases[] = {
        { 0, 1, 1, 0.5, 0.5 },  // a straight diagonal
        { 0, 1, 2, 0.5, 0.25 },
        { 0.2, 0.6, 1, 0.5, 0.4 },
        { 0.2, 0.6, 0.5, 0.25, 0.4 },
        { 0.3, 0.3, 3, 0.9, 0.3 },
    };
    for (const Case& c : cases) {
        map->setValues(c.low, c.high, c.power);
        EXPECT_NEAR(map->getValueAt(c.t), c.value, 1e-9);
        EXPECT_NEAR(map->getValueAt(0), c.low, 1e-9);
        EXPECT_NEAR(map->getValueAt(1), c.high, 1e-9);
    }
}

// Limits move by the distance dragged over the height, with y growing downwards: pressing at 2 and
// dragging by 20 lowers high from 1 to 0.8, not to the 0.78 under the pointer. Neither limit
// passes the other: high 0.6 less 0.5 stops at low 0.4. A press between the lines multiplies the
// power by 1.03 per pixel, so 10 down gives about 1.34.
TEST_F(ValueMap, DragsMoveTheLimitOrBendTheCurve)
{
    struct Case {
        const char* what;
        double low, high;
        float pressY, dragBy;
        double expectLow, expectHigh, expectPower;
    };
    // A view 100 high: the high line's zone ends 7 pixels down at high 1.
    const Case cases[] = {
        { "middle down 10", 0, 1, 50, 10, 0, 1, std::pow(1.03, 10) },
        { "middle up 10", 0, 1, 50, -10, 0, 1, std::pow(1.03, -10) },
        { "high from 2 px", 0, 1, 2, 20, 0, 0.8, 1 },
        { "high below low", 0.4, 0.6, 30, 50, 0.4, 0.4, 1 },
        { "low below bottom", 0.3, 1, 70, 80, 0, 1, 1 },
        { "low above high", 0.3, 0.5, 75, -60, 0.5, 0.5, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVValueMapView* map = SVValueMapView::create();
        map->setFrame(0, 0, 40, 100);
        map->setValues(c.low, c.high, 1);
        map->mouseDown(20, c.pressY, 0, 1);
        // A single event covers the whole drag, from the press point given last to the new point
        // given first.
        map->mouseDragged(20, c.pressY + c.dragBy, 20, c.pressY, 0);
        map->mouseUp(20, c.pressY + c.dragBy, 0);
        EXPECT_NEAR(map->getLowLimit(), c.expectLow, 1e-9);
        EXPECT_NEAR(map->getHighLimit(), c.expectHigh, 1e-9);
        EXPECT_NEAR(map->getPower(), c.expectPower, 1e-9);
    }
}

} // namespace
