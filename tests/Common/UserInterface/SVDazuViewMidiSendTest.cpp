// The melody view's MIDI-send settings, as the MIDI-send inspector sends
// them: each setting of the current melody with one undo step named
// "Changing Midi Send Mode", maps only from three numbers, channels and
// controllers kept in range, and the send target chosen by its index.
#include "tests/Common/UserInterface/EditorMouseFixture.h"

#include "Common/Model/SVMelody.h"

#include "GNAudio/GNMidiPort.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoStackFrame.h"
#include "GNUserInterface/GNAction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Sends named actions with a number, and sometimes a list, to the melody view and reads the
// outcome back from the current melody. Each test goes through take(), which brackets the action
// with an undo frame, so one undo() reverts exactly that setting. The view, the melody and the
// undo manager are inherited from EditorMouse. The action's return value tells whether it was
// taken: 1 for a change, 0 for a refusal.
GNString* gn(const char* text)
{
    return GNString::createWithCString(text);
}

GNList* numbers(std::initializer_list<float> values)
{
    GNList* list = GNList::create();
    for (float value : values)
        list->addObject(GNNumber::createWithFloat(value));
    return list;
}

class MidiSendSettings : public EditorMouse {
protected:
    // The frame is opened before the action and closed after it, so what the action registers
    // lands in one step. The number and the optional list travel side by side: maps come in the
    // list, a ReWire device by its name there.
    int32_t take(const char* name, float value, GNList* values = nullptr)
    {
        manager->openNewUndoFrame();
        const int32_t result = view->performTakeValueAction(GNAction::createWithName(gn(name)), value, values);
        manager->closeCurrentFrame();
        return result;
    }
};

TEST_F(MidiSendSettings, EachSettingChangesTheCurrentMelodyWithUndo)
{
    // The list is made by a function when the case runs; an empty function passes a null list.
    // Reading as double lets flags, integers and factors share one comparison.
    struct Case {
        const char* action;
        float value;
        std::function<GNList*()> values;
        std::function<double(SVMelody*)> read;
        double expected;
    };
    // Whole-number settings drop the fraction, so 3.5 gives channel 3. Values past the range stop
    // at its end: 16.5 gives channel 15 and 300.5 gives controller 127. The start envelope factor
    // keeps its fraction. A map's three numbers are packed into one by the weights 1, 10 and 100:
    // 0.25, 0.75 and 2 read as 0.25 + 7.5 + 200 = 207.75.
    const Case cases[] = {
        { "SVSetShouldSendMidiAction", 1.5f, nullptr, [](SVMelody* m) { return double(m->getShouldSendMidi()); }, 1 },
        { "SVSetMidiSendChannelAction", 3.5f, nullptr, [](SVMelody* m) { return double(m->getMidiSendChannel()); }, 3 },
        { "SVSetMidiSendChannelAction", 16.5f, nullptr, [](SVMelody* m) { return double(m->getMidiSendChannel()); }, 15 },
        { "SVSetShouldUsePitchBendAction", 1.5f, nullptr, [](SVMelody* m) { return double(m->getShouldUsePitchBend()); }, 1 },
        { "SVSetPitchBendRangeAction", 12.5f, nullptr, [](SVMelody* m) { return double(m->getPitchBendRange()); }, 12 },
        { "SVSetPitchBendModeAction", 2.5f, nullptr, [](SVMelody* m) { return double(m->getPitchBendMode()); }, 2 },
        { "SVSetShouldUseEnvelopeAction", 1.5f, nullptr, [](SVMelody* m) { return double(m->getShouldUseEnvelope()); }, 1 },
        { "SVSetEnvelopeCtrlNumAction", 7.5f, nullptr, [](SVMelody* m) { return double(m->getEnvelopeCtrlNum()); }, 7 },
        { "SVSetEnvelopeCtrlNumAction", 300.5f, nullptr, [](SVMelody* m) { return double(m->getEnvelopeCtrlNum()); }, 127 },
        { "SVSetStartEnvelopeFactorAction", 0.75f, nullptr, [](SVMelody* m) { return double(m->getStartEnvelopeFactor()); }, 0.75 },
        { "SVSetVelocityMapValuesAction", 0, [] { return numbers({ 0.25f, 0.75f, 2.0f }); },
            [](SVMelody* m) { return double(m->getVelocityMapLowLimit() + 10 * m->getVelocityMapHighLimit() + 100 * m->getVelocityMapPower()); },
            0.25 + 7.5 + 200 },
        { "SVSetEnvelopeMapValuesAction", 0, [] { return numbers({ 0.5f, 1.0f, 3.0f }); },
            [](SVMelody* m) { return double(m->getEnvelopeMapLowLimit() + 10 * m->getEnvelopeMapHighLimit() + 100 * m->getEnvelopeMapPower()); },
            0.5 + 10 + 300 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.action << " " << c.value);
        // Drops the steps of the earlier cases, so that the count of 1 below belongs to this
        // action alone.
        manager->removeAllActions();
        const double before = c.read(melody);
        EXPECT_EQ(take(c.action, c.value, c.values ? c.values() : nullptr), 1);
        EXPECT_NEAR(c.read(melody), c.expected, 1e-6);
        ASSERT_EQ(manager->getUndoFrameCount(), 1);
        EXPECT_EQ(std::string(manager->getTopUndoFrame()->getTitle()->getCString()), "Changing Midi Send Mode");
        manager->undo();
        EXPECT_NEAR(c.read(melody), before, 1e-6);
    }
}

TEST_F(MidiSendSettings, MapsTakeExactlyThreeNumbers)
{
    const float low = melody->getVelocityMapLowLimit();
    // The cast gives the null pointer the list type, without which the braced list has no single
    // element type.
    for (GNList* values : { static_cast<GNList*>(nullptr), numbers({ 0.1f, 0.2f }), numbers({ 0.1f, 0.2f, 3, 4 }) }) {
        EXPECT_EQ(take("SVSetVelocityMapValuesAction", 0, values), 0);
        EXPECT_EQ(take("SVSetEnvelopeMapValuesAction", 0, values), 0);
    }
    EXPECT_EQ(melody->getVelocityMapLowLimit(), low);
    EXPECT_EQ(take("SVSetNoSuchMidiAction", 1), 0);
}

TEST_F(MidiSendSettings, TheTargetIndexChoosesPortTrackOrReWireDevice)
{
    // The loop-back backend gives the program its output port on any machine.
    setenv("GN_MIDI", "loopback", 1);
    const int32_t ports = GNMidiPort::getDestinationPorts() ? GNMidiPort::getDestinationPorts()->getCount() : 0;
    ASSERT_GT(ports, 0);
    // Index 0 means no target and 1 up to the port count means a port; the next index is past
    // them. With two ports it is 3, sent as 3.5, and the list names the device.
    const int32_t beyond = ports + 1;  // no instrument tracks: a ReWire device
    GNList* device = GNList::create();
    device->addObject(gn("Device 2"));
    EXPECT_EQ(take("SVSetMidiSendPortIdentifierAction", float(beyond) + 0.5f, device), 1);
    ASSERT_NE(melody->getMidiSendReWireIdentifier(), nullptr);
    EXPECT_STREQ(melody->getMidiSendReWireIdentifier()->getCString(), "Device 2");
    EXPECT_EQ(melody->getMidiSendPortIdentifier(), nullptr);
    // 1.5 reads as 1, the port at list index 0. Choosing it clears the ReWire name: the targets
    // exclude each other.
    EXPECT_EQ(take("SVSetMidiSendPortIdentifierAction", 1.5f), 1);
    ASSERT_NE(melody->getMidiSendPortIdentifier(), nullptr);
    EXPECT_TRUE(melody->getMidiSendPortIdentifier()->isEqual(
        static_cast<GNMidiPort*>(GNMidiPort::getDestinationPorts()->getObjectAtIndex(0))->getName()));
    EXPECT_EQ(melody->getMidiSendReWireIdentifier(), nullptr);
    // Switched on directly, so that index 0 has something to switch off.
    melody->_setShouldSendMidi(true);
    EXPECT_EQ(take("SVSetMidiSendPortIdentifierAction", 0.5f), 1);
    EXPECT_FALSE(melody->getShouldSendMidi());
    EXPECT_EQ(melody->getMidiSendPortIdentifier(), nullptr);
    EXPECT_EQ(melody->getMidiSendReWireIdentifier(), nullptr);
    EXPECT_EQ(melody->getMidiSendInstrumentTrack(), nullptr);
}

} // namespace
