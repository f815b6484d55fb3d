// The instrument's main window in its processor panel on the headless
// display: the controls its definition connects, the keyboard table's rows,
// columns and edits, the selected key and the sliders that follow it, Delete
// on the "Sounds" tab, the switch to the "Editor" tab, the commands of the
// controls and of the keyboard table, and saving a program.
#include "Orvo/OVApplication.h"
#include "Orvo/OVExportMidiSettings.h"
#include "Orvo/OVExportMidiSheet.h"
#include "Orvo/OVInfoPanelController.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVKeyboardTableView.h"
#include "Orvo/OVParameterMapping.h"
#include "Orvo/OVProcessorController.h"
#include "Orvo/OVProgram.h"
#include "Orvo/OVVoice.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTrack.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNURL.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNWorkspace.h"
#include "Platform/PlatformShell.h"
#include "tests/support/ManualQueueClock.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSourceWavePool.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNCustomCircularSlider.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNTabView.h"
#include "GNUserInterface/GNTabViewItem.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDialogs.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/Orvo/support/NullDeviceChain.h"
#include "tests/Orvo/support/OpenedMainWindow.h"
#include "tests/Orvo/support/SkinFolderApplication.h"
#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

namespace {

GNString* text(const char* bytes)
{
    return GNString::createWithCString(bytes);
}

std::string textOf(GNObject* value)
{
    auto* string = dynamic_cast<GNString*>(value);
    return string ? string->getUTF8String() : std::string("<not a text>");
}

// The instrument's own application builds programs from phrase folders.
class OVProcessorControllerTest : public OpenedMainWindowTest {
protected:
    void SetUp() override
    {
        OpenedMainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        wave = recordedPhraseWave(folder / "Hum.wav");
        ASSERT_NE(wave, nullptr);
    }

    void releaseCaseObjects() override { SVSourceWavePool::getSharedInstance()->removeSourceWave(wave); }

    OVKeyMapping* mapKey(int32_t key)
    {
        GNOwned<SVArrangement> phrase = phraseArrangement(wave);
        return program->assignArrangementToKey(phrase.get(), key);
    }

    void send(const char* name, GNDictionary* arguments = nullptr)
    {
        GNAction* action = GNAction::createWithName(text(name));
        if (arguments)
            action->getArguments()->addEntriesFromDictionary(arguments);
        controller->performAction(action);
    }

    GNTableColumn* column(const char* identifier)
    {
        return controller->getKeyTableView()->getColumnWithIdentifier(text(identifier));
    }

    bool pressDelete()
    {
        return controller->handleEvent(GNEvent::createKeyEvent(GNEventTypeKeyDown, text(""), GNKeyFlagDelete, 0));
    }

    TemporaryFolder folder;
    SVSourceWave* wave = nullptr;
};

TEST_F(OVProcessorControllerTest, TheDefinitionConnectsTheControlsOfAWindowThatFitsTheFrame)
{
    GNWindow* window = panel->getWindow();
    EXPECT_EQ(window->getContentSize().width, 800);
    EXPECT_EQ(window->getContentSize().height, 600);
    EXPECT_LE(window->getFrame().size.width, 1024);
    EXPECT_LE(window->getFrame().size.height, 768);
    for (GNObject* outlet : std::initializer_list<GNObject*> { controller->getPitchSlider(),
             controller->getFormantSlider(), controller->getVolumeSlider(), controller->getPanoramaSlider(),
             controller->getQuantizeSlider(), controller->getProgramNameField(), controller->getTempoField(),
             controller->getAutoselectSwitch(), controller->getVoiceModePopUp(), controller->getKeyTableView(),
             controller->getTabView(), controller->getValueMatrix(), controller->getTargetMatrix(),
             controller->getKeyZoneMatrix(), controller->getAuditionGainPopUp() })
        EXPECT_NE(outlet, nullptr);
    GNTabView* tabs = controller->getTabView();
    ASSERT_EQ(tabs->getNumberOfItems(), 3);
    EXPECT_EQ(textOf(tabs->getItemAtIndex(0)->getTitle()), "Sounds");
    EXPECT_EQ(textOf(tabs->getItemAtIndex(1)->getTitle()), "Editor");
    EXPECT_EQ(textOf(tabs->getItemAtIndex(2)->getTitle()), "Automation");
    EXPECT_EQ(controller->getKeyTableView()->getNumberOfRows(), 37);
    EXPECT_EQ(controller->getKeyTableView()->getRowHeight(), 15);
    for (const char* identifier : { "K", "Name", "IO" })
        EXPECT_NE(column(identifier), nullptr) << identifier;
    EXPECT_EQ(controller->getQuantizeSlider()->getMinFloatValue(), 0.0f);
    EXPECT_EQ(controller->getQuantizeSlider()->getMaxFloatValue(), 1.0f);
    EXPECT_FLOAT_EQ(controller->getVolumeSlider()->getMaxFloatValue(), GNAudioFaderPositionFromGain(1.995f));
    // The sliders' tool tips: decibels with their sign, cents for pitch
    // and formant.
    const auto tip = [](GNSlider* slider, float value) {
        GNFormatter* formatter = slider->getToolTipFormatter();
        return formatter ? textOf(formatter->getStringForFloatValue(value)) : std::string("no formatter");
    };
    EXPECT_EQ(tip(controller->getVolumeSlider(), GNAudioFaderPositionFromGain(1.995f)), "+6.00 db");
    EXPECT_EQ(tip(controller->getPitchSlider(), 0.5f), "+600 cent");
    EXPECT_EQ(tip(controller->getFormantSlider(), -1.0f), "-1200 cent");
    for (GNControlMatrix* matrix : { controller->getValueMatrix(), controller->getTargetMatrix(),
             controller->getKeyZoneMatrix() })
        EXPECT_EQ(matrix->getSubviews()->getCount(), 8);
    // The three logo buttons show the skin's logos at their own size.
    for (const char* name : { "LogoLeft", "LogoMiddle", "LogoRight" }) {
        SCOPED_TRACE(name);
        auto* logo = dynamic_cast<GNButton*>(controller->getNameTable()->getObjectForKey(text(name)));
        ASSERT_NE(logo, nullptr);
        ASSERT_NE(logo->getImage(), nullptr);
        EXPECT_EQ(logo->getImage()->getSize().width, logo->getFrame().size.width);
        EXPECT_EQ(logo->getImage()->getSize().height, logo->getFrame().size.height);
    }
    for (int32_t tag = 0; tag < 8; ++tag) {
        EXPECT_NE(dynamic_cast<GNSlider*>(controller->getValueMatrix()->getControlWithTag(tag)), nullptr) << tag;
        EXPECT_NE(dynamic_cast<GNPopUpButton*>(controller->getTargetMatrix()->getControlWithTag(tag)), nullptr);
        EXPECT_NE(dynamic_cast<GNTextField*>(controller->getKeyZoneMatrix()->getControlWithTag(tag)), nullptr);
    }
    // The preview gain knob leaves the window; its pop-up shows "0 db".
    EXPECT_EQ(controller->getAuditionGainControl()->getSuperview(), nullptr);
    EXPECT_EQ(controller->getAuditionGainPopUp()->getIntValue(), 3);
    // The program shows in the top row; nothing is selected, so the
    // key's sliders are off.
    EXPECT_EQ(textOf(controller->getProgramNameField()->getTitle()), textOf(program->getName()));
    EXPECT_TRUE(controller->getTempoField()->isEnabled());
    EXPECT_EQ(textOf(controller->getTempoField()->getTitle()), "120.00 bpm");
    EXPECT_FALSE(controller->getPitchSlider()->isEnabled());
}

TEST_F(OVProcessorControllerTest, AClickedRowSelectsItsKeyAndNoRowSelectsNothing)
{
    OVKeyMapping* top = mapKey(72);
    OVKeyMapping* bottom = mapKey(36);
    GNTableView* table = controller->getKeyTableView();
    controller->selectKey(50);
    struct Case {
        int32_t row;  // -1: no row selected
        int32_t key;
        OVKeyMapping* mapping;
    };
    const Case cases[] = {
        { 0, 72, top },        // the top row is the highest key
        { 36, 36, bottom },    // the bottom row is key 36
        { 10, 62, nullptr },   // a key without a mapping is selected too
        { -1, 62, nullptr },   // without a row nothing changes (not key 73)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        if (c.row < 0)
            table->deselectAll();
        else
            table->selectRow(c.row);
        send("OVSelectKeyAction");
        EXPECT_EQ(controller->getSelectedKey(), c.key);
        EXPECT_EQ(controller->getCurrentKeyMapping(), c.mapping);
        EXPECT_EQ(controller->getCurrentArrangement(), c.mapping ? c.mapping->getArrangement() : nullptr);
    }
}

TEST_F(OVProcessorControllerTest, TheKeysSlidersFollowTheSelectedKey)
{
    OVKeyMapping* mapping = mapKey(40);
    mapping->setPan(-0.5f);
    mapping->setVolume(0.5f);
    mapping->setQuantize(0.25f);
    mapping->setFormantOffset(0.3f);
    mapping->setPitchOctaves(0.5f);
    controller->selectKey(40);
    struct Shown {
        GNSlider* slider;
        float value;
    };
    const Shown shown[] = {
        { controller->getPanoramaSlider(), -0.5f },
        { controller->getVolumeSlider(), GNAudioFaderPositionFromGain(0.5f) },
        { controller->getQuantizeSlider(), 0.25f },
        { controller->getFormantSlider(), 0.3f },
        { controller->getPitchSlider(), 0.5f },
    };
    for (const Shown& s : shown) {
        EXPECT_TRUE(s.slider->isEnabled());
        EXPECT_NEAR(s.slider->getFloatValue(), s.value, 1e-4);
    }
    // An empty key turns them off.
    controller->selectKey(41);
    for (const Shown& s : shown)
        EXPECT_FALSE(s.slider->isEnabled());
}

TEST_F(OVProcessorControllerTest, SlidersEditTheSelectedKeysMappingOnly)
{
    OVKeyMapping* mapping = mapKey(48);
    struct Case {
        GNSlider* slider;
        float value;
        std::function<float()> read;
    };
    const Case cases[] = {
        { controller->getPanoramaSlider(), 0.5f, [&] { return mapping->getPan(); } },
        { controller->getVolumeSlider(), GNAudioFaderPositionFromGain(0.5f), [&] { return mapping->getVolume() * 2; } },
        { controller->getQuantizeSlider(), 0.75f, [&] { return mapping->getQuantize(); } },
        { controller->getFormantSlider(), -0.25f, [&] { return mapping->getFormantOffset(); } },
        { controller->getPitchSlider(), 0.5f, [&] { return mapping->getPitchOctaves(); } },
    };
    // Without a selected key the sliders change nothing.
    for (const Case& c : cases) {
        const float before = c.read();
        c.slider->setFloatValue(c.value);
        c.slider->sendAction();
        EXPECT_EQ(c.read(), before);
    }
    controller->selectKey(48);
    for (const Case& c : cases) {
        c.slider->setFloatValue(c.value);
        c.slider->sendAction();
        const float expected = c.slider == controller->getVolumeSlider() ? 1.0f : c.value;
        EXPECT_NEAR(c.read(), expected, 1e-3);
    }
}

TEST_F(OVProcessorControllerTest, DeleteOnTheSoundsTabRemovesTheKeysMappingUnlessTheKeyIsHeld)
{
    struct Case {
        const char* what;
        int32_t tab;
        bool held;
        bool removed;
    };
    const Case cases[] = {
        { "on Sounds", 0, false, true },
        { "while the key plays", 0, true, false },
        { "on Editor", 1, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OVKeyMapping* mapping = mapKey(60);
        controller->selectKey(60);
        controller->getTabView()->selectItemAtIndex(c.tab);
        instrument->setKeyHeld(60, c.held);
        pressDelete();
        EXPECT_EQ(program->getMappingForKey(60) == nullptr, c.removed);
        EXPECT_EQ(controller->getCurrentKeyMapping() == nullptr, c.removed);
        EXPECT_EQ(textOf(controller->getObjectValue(nullptr, 12, column("Name"))).empty(), c.removed);
        instrument->setKeyHeld(60, false);
        if (!c.removed)
            program->removeMapping(mapping);
    }
}

TEST_F(OVProcessorControllerTest, TheKeyboardTableAsksForTheEditorTab)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNTabView* tabs = controller->getTabView();
    tabs->selectItemAtIndex(0);
    // Only the window's own keyboard table is heard.
    center->postNotification(text("OVKeyboardTableViewInitsEdit"), GNTableView::create(), nullptr, GNPostNow, 0);
    EXPECT_EQ(tabs->getIndexOfSelectedItem(), 0);
    center->postNotification(text("OVKeyboardTableViewInitsEdit"), controller->getKeyTableView(), nullptr,
        GNPostNow, 0);
    EXPECT_EQ(tabs->getIndexOfSelectedItem(), 1);
}

TEST_F(OVProcessorControllerTest, TheKeyboardTableShowsAndEditsKeyNameAndBus)
{
    OVKeyMapping* mapping = mapKey(70);
    mapping->setName(text("Verse"));
    mapping->setOutputBus(2);
    struct Shown {
        int32_t row;
        const char* column;
        const char* value;
    };
    const Shown shown[] = {
        { 2, "K", "70" }, { 2, "Name", "Verse" }, { 2, "IO", "3-4" },
        { 3, "K", "69" }, { 3, "Name", "" },      { 3, "IO", "" },  // no mapping
    };
    for (const Shown& s : shown)
        EXPECT_EQ(textOf(controller->getObjectValue(nullptr, s.row, column(s.column))), s.value)
            << s.row << " " << s.column;

    struct Edit {
        const char* column;
        GNObject* value;
        int32_t bus;
        const char* name;
    };
    const Edit edits[] = {
        { "IO", GNNumber::createWithInt(3), 6, "Verse" },  // a number n is bus 2n
        { "IO", text("5-6"), 4, "Verse" },                 // a title names its first channel
        { "IO", text("x-y"), 4, "Verse" },                 // not a bus: unchanged
        { "Name", text("Chorus"), 4, "Chorus" },
        { "K", text("12"), 4, "Chorus" },                  // the key column is not edited
    };
    for (const Edit& e : edits) {
        controller->setObjectValue(controller->getKeyTableView(), e.value, 2, column(e.column));
        EXPECT_EQ(mapping->getOutputBus(), e.bus);
        EXPECT_EQ(textOf(mapping->getName()), e.name);
    }
    EXPECT_EQ(program->getMappingForKey(12), nullptr);
    EXPECT_FALSE(controller->tableViewShouldEditCellInPlace(nullptr, 2, column("K")));
    EXPECT_TRUE(controller->tableViewShouldEditCellInPlace(nullptr, 2, column("Name")));
}

TEST_F(OVProcessorControllerTest, KeyTableNotesReachTheInstrumentsQueueForMappedKeysOnly)
{
    mapKey(36);
    instrument->setSampleRate(48000);
    instrument->setBufferSize(256);
    struct Case {
        const char* action;
        int32_t row;
        int32_t status;  // 0: nothing queued
        int32_t velocity;
    };
    const Case cases[] = {
        { "OVKeyboardTableViewNoteOnAction", 36, 0x90, 127 },
        { "OVKeyboardTableViewNoteOffAction", 36, 0x80, 0 },
        { "OVKeyboardTableViewNoteOnAction", 35, 0, 0 },  // key 37 has no mapping
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        GNDictionary* arguments = GNDictionary::create();
        arguments->setObjectForKey(GNNumber::createWithInt(c.row), text("row"));
        send(c.action, arguments);
        // As a buffer of the audio thread would take them.
        GNRef<GNList> bufferEvents = GNList::create();
        instrument->setBufferEvents(bufferEvents);
        instrument->processQueuedEvents();
        GNAudioProcessorEvent* event = instrument->getNextBufferEvent();
        if (c.status == 0) {
            EXPECT_EQ(event, nullptr);
            continue;
        }
        ASSERT_NE(event, nullptr);
        ASSERT_NE(event->getMidiEvent(), nullptr);
        EXPECT_EQ(event->getMidiEvent()->getStatus() & 0xF0, c.status);
        EXPECT_EQ(event->getMidiEvent()->getParameter1(), 36);
        EXPECT_EQ(event->getMidiEvent()->getParameter2(), c.velocity);
        EXPECT_EQ(instrument->getNextBufferEvent(), nullptr);
    }
}

// The whole road of a press in the window: the display's pointer messages on
// a key's keyboard cell run through the window to the key table the
// definition makes, whose actions travel the responder chain to the
// controller; the row under the pointer of the table, scrolled to its
// bottom, is the key's.
TEST_F(OVProcessorControllerTest, APressOnAKeysKeyboardCellQueuesItsNotesUntilTheRelease)
{
    mapKey(36);
    mapKey(40);
    instrument->setSampleRate(48000);
    instrument->setBufferSize(256);
    using Note = std::array<int32_t, 3>;  // status, key, velocity
    struct Case {
        const char* what;
        int32_t key;
        float x;  // in the table: the keyboard column is 26 wide
        std::vector<Note> queued;
        int32_t selectedRow;
    };
    const Case cases[] = {
        { "key 36, the bottom row", 36, 13, { { 0x90, 36, 127 }, { 0x80, 36, 0 } }, -1 },
        { "key 40", 40, 20, { { 0x90, 40, 127 }, { 0x80, 40, 0 } }, -1 },
        { "key 38 has no phrase", 38, 13, {}, -1 },
        { "key 36's name is no keyboard: the row is selected", 36, 60, {}, 36 },
    };
    GNTableView* table = controller->getKeyTableView();
    GNRef<GNList> bufferEvents = GNList::create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pointAt(table, c.x, 16.0f * static_cast<float>(OVProcessorController::getRowForKey(c.key)) + 7);
        display->pressButton(1);
        display->releaseButton(1);
        dispatchPending();
        // As a buffer of the audio thread takes them.
        instrument->setBufferEvents(bufferEvents);
        instrument->processQueuedEvents();
        std::vector<Note> queued;
        while (GNAudioProcessorEvent* event = instrument->getNextBufferEvent())
            if (GNMidiEvent* midi = event->getMidiEvent())
                queued.push_back({ midi->getStatus(), midi->getParameter1(), midi->getParameter2() });
        EXPECT_EQ(queued, c.queued);
        EXPECT_EQ(table->getSelectedRow(), c.selectedRow);
    }
    instrument->setBufferEvents(nullptr);
}

TEST_F(OVProcessorControllerTest, TheAutomationRowsSetParametersAndTargets)
{
    GNControl* value = controller->getValueMatrix()->getControlWithTag(3);
    value->setFloatValue(0.7f);
    value->sendAction();
    EXPECT_FLOAT_EQ(instrument->getParameterValue(3), 0.7f);

    auto* target = dynamic_cast<GNPopUpButton*>(controller->getTargetMatrix()->getControlWithTag(2));
    target->selectItemAtIndex(1);
    target->sendAction();
    EXPECT_EQ(program->getParameterMapping(2)->getTarget(), 1);
    EXPECT_EQ(program->getParameterMapping(1)->getTarget(), 0);
    // Each value cell's tool tip speaks of its target: decibels for
    // volume, the cell's 0 to 1 as -100 to +100 percent for panorama and as
    // -1200 to +1200 cents for pitch, nothing without a target.
    const struct {
        int32_t target;
        float value;
        const char* tip;
    } tips[] = {
        { 1, GNAudioFaderPositionFromGain(1.995f), "+6.00 db" },
        { 2, 1.0f, "100 %" },
        { 3, 0.75f, "+600 cent" },
        { 4, 0.0f, "-1200 cent" },
    };
    for (const auto& t : tips) {
        SCOPED_TRACE(t.target);
        auto* row = dynamic_cast<GNPopUpButton*>(controller->getTargetMatrix()->getControlWithTag(6));
        row->selectItemAtIndex(t.target);
        row->sendAction();
        GNFormatter* formatter = controller->getValueMatrix()->getControlWithTag(6)->getToolTipFormatter();
        ASSERT_NE(formatter, nullptr);
        EXPECT_EQ(textOf(formatter->getStringForFloatValue(t.value)), t.tip);
    }
    EXPECT_EQ(controller->getValueMatrix()->getControlWithTag(1)->getToolTipFormatter(), nullptr);

    // A change the instrument reports shows in its row.
    instrument->setParameterValue(0.2f, 5);
    controller->updateParameters();
    EXPECT_FLOAT_EQ(controller->getValueMatrix()->getControlWithTag(5)->getFloatValue(), 0.2f);

    // The voice mode pop-up sets the program's mode.
    controller->getVoiceModePopUp()->selectItemAtIndex(1);
    controller->getVoiceModePopUp()->sendAction();
    EXPECT_EQ(program->getVoiceMode(), 1);
    controller->getVoiceModePopUp()->selectItemAtIndex(0);
    controller->getVoiceModePopUp()->sendAction();
    EXPECT_EQ(program->getVoiceMode(), 0);
}

TEST_F(OVProcessorControllerTest, HeldKeysFillTheKeyZoneFieldBeingEdited)
{
    controller->getTabView()->selectItemAtIndex(2);
    auto* field = dynamic_cast<GNTextField*>(controller->getKeyZoneMatrix()->getControlWithTag(4));
    auto* other = dynamic_cast<GNTextField*>(controller->getKeyZoneMatrix()->getControlWithTag(5));
    // As a click into the field starts its editing.
    ASSERT_TRUE(field->beginEditing());
    ASSERT_TRUE(field->isEditing());
    struct Case {
        std::vector<int32_t> held;
        const char* text;
    };
    const Case cases[] = {
        { { 30, 50 }, "36-72" },      // the low key at least 36, the high one at least 72
        { { 40, 80 }, "40-80" },      // both already there
        { { 40, 60, 80 }, "40-80" },  // three keys: unchanged
        { { 64 }, "40-80" },          // one key: unchanged
    };
    // Not what the program's parameter mappings give the fields at first.
    field->setTitle(text("1-2"));
    for (const Case& c : cases) {
        for (int32_t key : c.held)
            instrument->setKeyHeld(key, true);
        controller->parameterDidChange(OVInstrument::kParameterIndexKeys);
        EXPECT_EQ(textOf(field->getTitle()), c.text);
        // The key table lights the rows of the held keys it shows.
        auto* keyboard = dynamic_cast<OVKeyboardTableView*>(controller->getKeyTableView());
        ASSERT_NE(keyboard, nullptr);
        for (int32_t row = 0; row < 37; ++row) {
            const int32_t key = 72 - row;
            const bool held = std::find(c.held.begin(), c.held.end(), key) != c.held.end();
            EXPECT_EQ(keyboard->isRowLit(row), held) << "row " << row;
        }
        for (int32_t key : c.held)
            instrument->setKeyHeld(key, false);
    }
    // A field not being edited keeps its text.
    other->setTitle(text("1-2"));
    instrument->setKeyHeld(30, true);
    instrument->setKeyHeld(50, true);
    field->stopEditing();
    controller->parameterDidChange(OVInstrument::kParameterIndexKeys);
    EXPECT_EQ(textOf(other->getTitle()), "1-2");
    EXPECT_EQ(textOf(field->getTitle()), "40-80");
}

TEST_F(OVProcessorControllerTest, AutoselectSelectsThePlayedKeyWhenItHasAMapping)
{
    OVKeyMapping* mapping = mapKey(40);
    instrument->setSampleRate(48000);
    instrument->setBufferSize(256);
    instrument->run();
    struct Case {
        bool autoselect;
        int32_t played;
        int32_t selected;
        int32_t tab;
    };
    const Case cases[] = {
        { true, 40, 50, 0 },   // the editor not in the window: the selection stays
        { false, 40, 50, 1 },  // switched off: the selection stays
        { true, 41, 50, 1 },   // a key without a mapping is not selected
        { true, 40, 40, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.played);
        controller->getTabView()->selectItemAtIndex(c.tab);
        controller->selectKey(50);
        controller->getAutoselectSwitch()->setIntValue(c.autoselect ? 1 : 0);
        // The test thread stands for the audio thread.
        instrument->noteOn(GNMidiEvent::createNoteOn(0, static_cast<uint8_t>(c.played), 127), 0);
        controller->updateParameters();
        EXPECT_EQ(controller->getSelectedKey(), c.selected);
        EXPECT_EQ(controller->getCurrentKeyMapping(), c.selected == 40 ? mapping : nullptr);
        instrument->noteOff(GNMidiEvent::createNoteOff(0, static_cast<uint8_t>(c.played), 0), 0);
    }
    instrument->stop();
}

TEST_F(OVProcessorControllerTest, ANewProgramScrollsItsMappedKeysIntoView)
{
    GNTableView* table = controller->getKeyTableView();
    // At first the bottom row, key 36, is in view and the top row is not.
    EXPECT_TRUE(GNContainsRect(table->getVisibleRect(), table->getRectOfRow(36)));
    ASSERT_FALSE(GNContainsRect(table->getVisibleRect(), table->getRectOfRow(1)));
    mapKey(71);
    mapKey(69);
    instrument->notifyParameterObservers(OVInstrument::kParameterIndexProgram);
    controller->updateParameters();
    for (int32_t row : { 1, 2, 3 })
        EXPECT_TRUE(GNContainsRect(table->getVisibleRect(), table->getRectOfRow(row))) << row;
}

TEST_F(OVProcessorControllerTest, NewEmptiesTheProgramAndClearsTheSelection)
{
    mapKey(40);
    mapKey(41);
    controller->selectKey(40);
    controller->getTabView()->selectItemAtIndex(2);
    EXPECT_TRUE(controller->validateAction(text("saveKey")));
    send("init");
    EXPECT_EQ(program->getMappingForKey(40), nullptr);
    EXPECT_EQ(program->getMappingForKey(41), nullptr);
    EXPECT_EQ(textOf(program->getName()), "New Program");
    EXPECT_EQ(textOf(controller->getProgramNameField()->getTitle()), "New Program");
    EXPECT_EQ(controller->getCurrentKeyMapping(), nullptr);
    EXPECT_EQ(controller->getTabView()->getIndexOfSelectedItem(), 0);
    EXPECT_FALSE(controller->validateAction(text("saveKey")));
    EXPECT_FALSE(controller->validateAction(text("makeHalfTempo")));
    EXPECT_TRUE(controller->validateAction(text("save")));
}

TEST_F(OVProcessorControllerTest, SaveWritesTheProgramWithItsParametersWhereTheUserChose)
{
    PlatformDialogs* dialogs = PlatformDialogs::useBackend("headless");
    ASSERT_NE(dialogs, nullptr);
    program->setName(text("Grooves"));
    instrument->setParameterValue(0.4f, 6);
    const std::string cancelledPath = (folder / "cancelled.tsld").string();
    dialogs->scriptAnswer({ false, {} });
    send("save");
    EXPECT_FALSE(std::filesystem::exists(cancelledPath));

    const std::string target = (folder / "Grooves.tsld").string();
    dialogs->scriptAnswer({ true, { target } });
    send("save");
    ASSERT_TRUE(std::filesystem::exists(target));
    ASSERT_FALSE(dialogs->getRequests().empty());
    EXPECT_EQ(dialogs->getRequests().back().name, "Grooves.tsld");

    GNOwned<OVInstrument> reader = OVInstrument::allocAndInit();
    reader->setParameterState(GNData::createWithContentsOfFilePath(GNFilePath::createWithPosixPath(text(target.c_str()))));
    EXPECT_EQ(textOf(reader->getProgram()->getName()), "Grooves");
    EXPECT_FLOAT_EQ(reader->getParameterValue(6), 0.4f);

    // "Save Key" writes the selected key's mapping, proposed under its name;
    // without a selected phrase it offers no panel.
    const size_t shown = dialogs->getRequests().size();
    send("saveKey");
    EXPECT_EQ(dialogs->getRequests().size(), shown);
    OVKeyMapping* mapping = mapKey(44);
    mapping->setName(text("Riff"));
    mapping->setPan(0.25f);
    controller->selectKey(44);
    const std::string keyTarget = (folder / "Riff.tslk").string();
    dialogs->scriptAnswer({ true, { keyTarget } });
    send("saveKey");
    ASSERT_EQ(dialogs->getRequests().size(), shown + 1);
    EXPECT_EQ(dialogs->getRequests().back().name, "Riff.tslk");
    auto* saved = dynamic_cast<OVKeyMapping*>(
        OVKeyMapping::readDocumentAtPath(GNFilePath::createWithPosixPath(text(keyTarget.c_str()))));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(textOf(saved->getName()), "Riff");
    EXPECT_FLOAT_EQ(saved->getPan(), 0.25f);
}

// The tempo field and its step buttons set one tempo for every key, kept
// within 10 to 360 bpm however it was given, and the field shows the tempo
// taken.
TEST_F(OVProcessorControllerTest, TheTempoControlsSetEveryKeysTempoWithinTheLimits)
{
    OVKeyMapping* low = mapKey(40);
    OVKeyMapping* high = mapKey(41);
    const struct {
        const char* action;
        double start;  // the instrument's tempo before
        float typed;   // the field's value for "takeTempo"
        double expected;
    } cases[] = {
        { "takeTempo", 120.0, 90.0f, 90.0 },
        { "takeTempo", 120.0, 0.0f, 10.0 },
        { "takeTempo", 120.0, -30.0f, 10.0 },
        { "takeTempo", 120.0, 400.0f, 360.0 },
        { "increaseTempo", 359.5, 0.0f, 360.0 },
        { "increaseTempo", 360.0, 0.0f, 360.0 },
        { "increaseTempo", 100.0, 0.0f, 101.0 },
        { "decreaseTempo", 10.0, 0.0f, 10.0 },
        { "decreaseTempo", 10.5, 0.0f, 10.0 },
        { "decreaseTempo", 100.0, 0.0f, 99.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " from " + std::to_string(c.start));
        instrument->takeTypedTempo(c.start);
        GNTextField* field = controller->getTempoField();
        if (std::string(c.action) == "takeTempo") {
            field->setFloatValue(c.typed);
            field->sendAction();
        } else {
            field->setFloatValue(0.0f);
            send(c.action);
        }
        EXPECT_DOUBLE_EQ(instrument->getTempo(), c.expected);
        EXPECT_FLOAT_EQ(field->getFloatValue(), static_cast<float>(c.expected));
        // Each phrase plays at the tempo over its own, 120 bpm.
        for (OVKeyMapping* mapping : { low, high })
            EXPECT_NEAR(mapping->getArrangement()->getPlayTempo(), c.expected / 120.0, 1e-9);
    }
}

// "Half Tempo" and "Double Tempo" change the selected key's tempo factor
// alone, and only while a key with a phrase is selected.
TEST_F(OVProcessorControllerTest, HalfAndDoubleTempoChangeOnlyTheSelectedKey)
{
    OVKeyMapping* selected = mapKey(40);
    OVKeyMapping* other = mapKey(41);
    send("makeHalfTempo");
    EXPECT_DOUBLE_EQ(selected->getTempoFactor(), 1.0);
    controller->selectKey(40);
    EXPECT_TRUE(controller->validateAction(text("makeHalfTempo")));
    const struct {
        const char* action;
        double factor;
    } steps[] = { { "makeHalfTempo", 0.5 }, { "makeHalfTempo", 0.25 }, { "makeDoubleTempo", 0.5 } };
    for (const auto& step : steps) {
        send(step.action);
        EXPECT_DOUBLE_EQ(selected->getTempoFactor(), step.factor) << step.action;
        EXPECT_NEAR(selected->getArrangement()->getPlayTempo(), instrument->getTempo() / 120.0 * step.factor, 1e-9);
    }
    EXPECT_DOUBLE_EQ(other->getTempoFactor(), 1.0);
    // A key without a phrase: disabled, and nothing changes.
    controller->selectKey(50);
    EXPECT_FALSE(controller->validateAction(text("makeDoubleTempo")));
    send("makeDoubleTempo");
    EXPECT_DOUBLE_EQ(selected->getTempoFactor(), 0.5);
}

// A key-zone field of the Automation tab takes two whole keys 0 to 127, the
// lowest first; any other text gives way to the zone the row keeps.
TEST_F(OVProcessorControllerTest, AKeyZoneRowTakesOnlyTwoWholeKeysLowestFirst)
{
    const struct {
        const char* typed;
        int32_t low;
        int32_t high;
    } cases[] = {
        { "36-72", 36, 72 },
        { "36", 36, 72 },
        { "1-2-3", 36, 72 },
        { "300-400", 36, 72 },
        { "72-36", 36, 72 },
        { "a-b", 36, 72 },
        { "0-127", 0, 127 },
        { "60-60", 60, 60 },
    };
    GNControl* zone = controller->getKeyZoneMatrix()->getControlWithTag(4);
    ASSERT_NE(zone, nullptr);
    OVParameterMapping* mapping = program->getParameterMapping(4);
    mapping->setKeyZoneFromText(text("36-72"));
    OVParameterMapping* neighbour = program->getParameterMapping(3);
    neighbour->setKeyZoneFromText(text("10-20"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const int32_t low = mapping->getMinKey();
        const int32_t high = mapping->getMaxKey();
        zone->setTitle(text(c.typed));
        zone->sendAction();
        EXPECT_EQ(mapping->getMinKey(), c.low);
        EXPECT_EQ(mapping->getMaxKey(), c.high);
        const bool taken = c.low != low || c.high != high || std::string(c.typed) == "36-72";
        if (!taken)
            EXPECT_EQ(textOf(zone->getTitle()), std::to_string(low) + "-" + std::to_string(high));
    }
    EXPECT_EQ(textOf(neighbour->getKeyZoneText()), "10-20");
}

// The preview-gain pop-up sets the process-wide preview gain and stores its
// index; unity sits at index 3, exactly.
TEST_F(OVProcessorControllerTest, ThePreviewGainPopUpSetsAndStoresTheGain)
{
    GNPreferences* preferences = useTestPreferences();
    ASSERT_NE(preferences, nullptr);
    GNPopUpButton* popUp = controller->getAuditionGainPopUp();
    ASSERT_NE(popUp, nullptr);
    const struct {
        int32_t index;
        double gain;
    } cases[] = { { 0, std::pow(10.0, -0.6) }, { 3, 1.0 }, { 5, std::pow(10.0, 0.3) }, { 2, std::pow(10.0, -0.15) } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        popUp->selectItemAtIndex(c.index);
        popUp->sendAction();
        if (c.index == 3)
            EXPECT_EQ(OVVoice::getAuditionGain(), 1.0f);
        EXPECT_NEAR(OVVoice::getAuditionGain(), c.gain, 1e-6);
        auto* stored = dynamic_cast<GNNumber*>(
            preferences->getObjectForKey(text("auditionGainPopupKey")));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->getIntValue(), c.index);
    }
}

// A phrase folder chosen from the program menu becomes the program: named
// after the folder, its phrases on keys 36 upward, key 36 selected, the
// table scrolled to them from wherever it stood. An item without a folder,
// or naming a file, changes nothing.
TEST_F(OVProcessorControllerTest, AFolderFromTheProgramMenuBecomesTheProgram)
{
    mapKey(60);
    GNTableView* table = controller->getKeyTableView();
    table->scrollRowToVisible(0);
    const std::filesystem::path phrases = phraseFolder(folder, "Grooves", 3);
    GNOwned<GNMenuItem> file = GNMenuItem::allocAndInit();
    file->getArguments()->setObjectForKey(posixFilePath(phrases / "Read Me.txt"), text("path"));
    GNOwned<GNMenuItem> none = GNMenuItem::allocAndInit();
    for (GNMenuItem* item : { file.get(), none.get() }) {
        GNAction* action = GNAction::createWithName(text("chooseDefaultProgram"));
        action->setMenuItem(item);
        controller->performAction(action);
        EXPECT_NE(program->getMappingForKey(60), nullptr);
        EXPECT_EQ(program->getMappingForKey(36), nullptr);
    }

    GNOwned<GNMenuItem> item = GNMenuItem::allocAndInit();
    item->getArguments()->setObjectForKey(posixFilePath(phrases), text("path"));
    GNAction* action = GNAction::createWithName(text("chooseDefaultProgram"));
    action->setMenuItem(item.get());
    controller->performAction(action);
    EXPECT_EQ(textOf(program->getName()), "Grooves");
    EXPECT_EQ(textOf(controller->getProgramNameField()->getTitle()), "Grooves");
    for (int32_t key : { 36, 37, 38 })
        EXPECT_NE(program->getMappingForKey(key), nullptr) << key;
    EXPECT_EQ(program->getMappingForKey(39), nullptr);
    EXPECT_EQ(program->getMappingForKey(60), nullptr);
    EXPECT_EQ(controller->getSelectedKey(), 36);
    EXPECT_EQ(controller->getCurrentKeyMapping(), program->getMappingForKey(36));
    EXPECT_TRUE(controller->getPitchSlider()->isEnabled());
    EXPECT_EQ(controller->getKeyTableView()->getSelectedRow(), -1);
    for (int32_t key : { 36, 37, 38 })
        EXPECT_TRUE(GNContainsRect(table->getVisibleRect(), table->getRectOfRow(OVProcessorController::getRowForKey(key))))
            << key;
    EXPECT_EQ(textOf(controller->getObjectValue(controller->getKeyTableView(), OVProcessorController::getRowForKey(37),
                  column("Name"))),
        "Phrase 001");
}

// "load" installs a saved program with its parameters; "loadKey" puts a
// saved key on the selected row's key. A damaged or foreign file changes
// nothing and the user is told; without a selected row "loadKey" does
// nothing even after a file was chosen.
TEST_F(OVProcessorControllerTest, LoadAndLoadKeyTakeSavedFilesAndRefuseOthersUnchanged)
{
    PlatformDialogs* dialogs = PlatformDialogs::useBackend("headless");
    ASSERT_NE(dialogs, nullptr);
    OVKeyMapping* riff = mapKey(44);
    riff->setName(text("Riff"));
    riff->setPan(-0.5f);
    program->setName(text("Saved"));
    instrument->setParameterValue(0.3f, 2);
    const std::string programFile = (folder / "Saved.tsld").string();
    dialogs->scriptAnswer({ true, { programFile } });
    send("save");
    controller->selectKey(44);
    const std::string keyFile = (folder / "Riff.tslk").string();
    dialogs->scriptAnswer({ true, { keyFile } });
    send("saveKey");
    ASSERT_TRUE(std::filesystem::exists(programFile));
    ASSERT_TRUE(std::filesystem::exists(keyFile));
    const std::string damaged = (folder / "Damaged.tsld").string();
    {
        std::ifstream in(programFile, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.resize(bytes.size() / 2);
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    const std::string foreign = (folder / "Foreign.tslk").string();
    std::ofstream(foreign) << "not a key at all";

    send("init");
    instrument->setParameterValue(0.9f, 2);
    mapKey(50);
    controller->selectKey(50);
    // Refused: the program as it was, an alert.
    for (const std::string& file : { damaged, foreign }) {
        SCOPED_TRACE(file);
        LogCapture log;
        dialogs->scriptAnswer({ true, { file } });
        EXPECT_FALSE(titleOfAlertAnsweredDuring(0, [&] { send("load"); }).empty());
        EXPECT_EQ(textOf(program->getName()), "New Program");
        EXPECT_NE(program->getMappingForKey(50), nullptr);
        EXPECT_FLOAT_EQ(instrument->getParameterValue(2), 0.9f);
        EXPECT_EQ(controller->getSelectedKey(), 50);
    }
    dialogs->scriptAnswer({ false, {} });
    send("load");
    EXPECT_EQ(textOf(program->getName()), "New Program");

    dialogs->scriptAnswer({ true, { programFile } });
    send("load");
    OVProgram* loaded = instrument->getProgram();
    EXPECT_EQ(textOf(loaded->getName()), "Saved");
    EXPECT_EQ(textOf(controller->getProgramNameField()->getTitle()), "Saved");
    EXPECT_FLOAT_EQ(instrument->getParameterValue(2), 0.3f);
    EXPECT_NE(loaded->getMappingForKey(44), nullptr);
    EXPECT_EQ(loaded->getMappingForKey(50), nullptr);
    // The selection named a mapping of the program that went.
    EXPECT_EQ(controller->getCurrentKeyMapping(), nullptr);
    program = loaded;

    // "loadKey" onto row 10 (key 62); no row: nothing, though a file was chosen.
    GNTableView* table = controller->getKeyTableView();
    table->deselectAll();
    dialogs->scriptAnswer({ true, { keyFile } });
    send("loadKey");
    EXPECT_EQ(program->getMappingForKey(62), nullptr);
    table->selectRow(10);
    dialogs->scriptAnswer({ true, { foreign } });
    EXPECT_FALSE(titleOfAlertAnsweredDuring(0, [&] { send("loadKey"); }).empty());
    EXPECT_EQ(program->getMappingForKey(62), nullptr);
    dialogs->scriptAnswer({ true, { keyFile } });
    send("loadKey");
    OVKeyMapping* copy = program->getMappingForKey(62);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(textOf(copy->getName()), "Riff");
    EXPECT_FLOAT_EQ(copy->getPan(), -0.5f);
    EXPECT_EQ(controller->getSelectedKey(), 62);
    EXPECT_EQ(controller->getCurrentKeyMapping(), copy);
}

// "Export Sound" without a running device: the user is told why, nothing
// plays and no file is made; a cancelled panel does nothing at all.
TEST_F(OVProcessorControllerTest, ExportWithoutARunningDeviceExplainsAndPlaysNothing)
{
    PlatformDialogs* dialogs = PlatformDialogs::useBackend("headless");
    ASSERT_NE(dialogs, nullptr);
    mapKey(40);
    controller->selectKey(40);
    const std::string target = (folder / "Export.wav").string();
    {
        LogCapture quiet;
        dialogs->scriptAnswer({ false, {} });
        send("exportSound");
        EXPECT_FALSE(quiet.contains("Alert")) << "a cancelled panel does nothing";
    }
    LogCapture log;
    dialogs->scriptAnswer({ true, { target } });
    EXPECT_FALSE(titleOfAlertAnsweredDuring(0, [&] { send("exportSound"); }).empty());
    EXPECT_TRUE(log.contains("no audio device is running")) << "the alert says why";
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(controller->getExportingKeyMapping(), nullptr);
    EXPECT_EQ(controller->getView()->getRootView()->getSheetView(), nullptr);
    EXPECT_FALSE(instrument->isKeyHeld(40));
    GNRef<GNList> events = GNList::create();
    instrument->setBufferEvents(events);
    instrument->processQueuedEvents();
    EXPECT_EQ(instrument->getNextBufferEvent(), nullptr) << "no note was queued";
}

// "Export Sound" on a running device: the "Export" sheet shows the key's
// name over the window while the key plays into the file; the window's check
// finishes the export once the voice has handed over every frame (the file
// then holds them all, as soxi counts them) and takes the sheet away.
// "Cancel" stops at once and leaves no file.
TEST_F(OVProcessorControllerTest, ExportShowsItsSheetUntilTheFileIsCompleteOrCancelled)
{
    PlatformDialogs* dialogs = PlatformDialogs::useBackend("headless");
    ASSERT_NE(dialogs, nullptr);
    NullDeviceChain chain(instrument.get(), 48000.0, 256);
    instrument->setSampleRate(48000.0);
    instrument->setBufferSize(256);
    instrument->setOutputChannelFormat(GNAudioStereo);
    instrument->run();
    chain.device->run();
    OVKeyMapping* mapping = mapKey(60);
    mapping->setName(text("Hum"));
    mapping->getStartTime()->setSongTime(2.0);
    mapping->setLoopStart(2.0);
    mapping->setLoopEnd(3.5);
    mapping->prepareForPlayback();
    controller->selectKey(60);

    chain.startBuffers();
    // Runs the window's messages and timers until the export has ended.
    auto runUntilExportEnds = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (controller->getExportingKeyMapping() && std::chrono::steady_clock::now() < deadline) {
            dispatchPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    GNRootView* root = controller->getView()->getRootView();

    const std::string finished = (folder / "Hum.wav").string();
    dialogs->scriptAnswer({ true, { finished } });
    send("exportSound");
    ASSERT_EQ(controller->getExportingKeyMapping(), mapping);
    ASSERT_NE(controller->getExportSheet(), nullptr);
    EXPECT_EQ(root->getSheetView(), controller->getExportSheet()->getView());
    auto* name = dynamic_cast<GNControl*>(controller->getExportSheet()->getNameTable()->getObjectForKey(text("MappingName")));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(textOf(name->getTitle()), "Hum");
    EXPECT_EQ(dialogs->getRequests().back().name, "Hum.wav");
    const int32_t frames = mapping->getExportFrameCount();
    EXPECT_GT(frames, 48000);
    runUntilExportEnds();
    EXPECT_EQ(controller->getExportingKeyMapping(), nullptr);
    EXPECT_EQ(controller->getExportSheet(), nullptr);
    EXPECT_EQ(root->getSheetView(), nullptr);
    const ProgramRun counted = runProgram({ "soxi", "-s", finished });
    ASSERT_EQ(counted.exitCode, 0) << "soxi (sox) is needed: " << counted.output;
    EXPECT_EQ(std::stol(counted.output), frames);

    const std::string cancelled = (folder / "Cancelled.wav").string();
    dialogs->scriptAnswer({ true, { cancelled } });
    send("exportSound");
    ASSERT_NE(controller->getExportSheet(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(cancelled));
    auto* cancel = dynamic_cast<GNControl*>(controller->getExportSheet()->getNameTable()->getObjectForKey(text("Cancel")));
    ASSERT_NE(cancel, nullptr);
    cancel->sendAction();
    EXPECT_EQ(controller->getExportingKeyMapping(), nullptr);
    EXPECT_EQ(root->getSheetView(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(cancelled));

    // The note off of the cancelled export reaches the key.
    ASSERT_TRUE(chain.waitForBuffers(3));
    EXPECT_FALSE(instrument->isKeyHeld(60));
}


// --- MIDI export ---------------------------------------------------------------------------

std::string trimmedText(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// What mido reads of a standard MIDI file: "<format> <ticks per beat>
// notes=<note-ons with velocity> bends=<pitch-wheel messages>".
std::string midiSummary(const std::string& path)
{
    const ProgramRun run = runProgram({ "/usr/bin/python3", "-c",
        "import sys, mido\n"
        "f = mido.MidiFile(sys.argv[1])\n"
        "m = [x for t in f.tracks for x in t]\n"
        "n = sum(1 for x in m if x.type == 'note_on' and x.velocity > 0)\n"
        "b = sum(1 for x in m if x.type == 'pitchwheel')\n"
        "print(f.type, f.ticks_per_beat, 'notes=%d bends=%d' % (n, b))\n",
        path });
    EXPECT_EQ(run.exitCode, 0) << "python3-mido is needed: " << run.output;
    return trimmedText(run.output);
}

class OVExportMidiTest : public OVProcessorControllerTest {
protected:
    void SetUp() override
    {
        OVProcessorControllerTest::SetUp();
        preferences = useTestPreferences();
        ASSERT_NE(preferences, nullptr);
        for (const char* key : { "midiExportQuantized", "midiExportPitchBend", "midiExportPitchBendRange" })
            preferences->setObjectForKey(nullptr, text(key));
        dialogs = PlatformDialogs::useBackend("headless");
        ASSERT_NE(dialogs, nullptr);
        dialogs->clearRequests();
    }

    GNControl* sheetControl(const char* name)
    {
        OVExportMidiSheet* sheet = controller->getExportMidiSheet();
        GNDictionary* names = sheet ? sheet->getNameTable() : nullptr;
        return names ? dynamic_cast<GNControl*>(names->getObjectForKey(text(name))) : nullptr;
    }

    // The user's changes in the sheet: the "Pitch Bend" switch on and the
    // range typed, then the button pressed.
    void fillInAndPress(const char* range, const char* button)
    {
        GNControl* pitchBend = sheetControl("PitchBend");
        GNControl* field = sheetControl("PitchBendRange");
        ASSERT_NE(pitchBend, nullptr);
        ASSERT_NE(field, nullptr);
        pitchBend->setIntValue(1);
        pitchBend->sendAction();
        field->setTitle(text(range));
        field->sendAction();
        GNControl* pressed = sheetControl(button);
        ASSERT_NE(pressed, nullptr);
        pressed->sendAction();
    }

    GNView* shownSheet() { return controller->getView()->getRootView()->getSheetView(); }

    GNPreferences* preferences = nullptr;
    PlatformDialogs* dialogs = nullptr;
};

// The settings come from the keys that hold values (absent keys keep the
// defaults) and go back under the same keys.
TEST_F(OVExportMidiTest, TheSettingsAreReadFromAndStoredUnderTheirPreferenceKeys)
{
    struct Case {
        const char* what;
        GNObject* quantized;
        GNObject* pitchBend;
        GNObject* range;
        bool expectQuantized;
        bool expectPitchBend;
        int32_t expectRange;
    };
    const Case cases[] = {
        { "nothing stored: the defaults", nullptr, nullptr, nullptr, false, false, 2 },
        { "all three stored", GNNumber::createWithBool(true), GNNumber::createWithBool(true),
            GNNumber::createWithInt(12), true, true, 12 },
        { "only the range", nullptr, nullptr, GNNumber::createWithInt(7), false, false, 7 },
        { "only pitch bend", nullptr, GNNumber::createWithBool(true), nullptr, false, true, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        preferences->setObjectForKey(c.quantized, text("midiExportQuantized"));
        preferences->setObjectForKey(c.pitchBend, text("midiExportPitchBend"));
        preferences->setObjectForKey(c.range, text("midiExportPitchBendRange"));
        GNOwned<OVExportMidiSettings> settings = OVExportMidiSettings::allocAndInit();
        settings->readFromPreferences();
        EXPECT_EQ(settings->isQuantized(), c.expectQuantized);
        EXPECT_EQ(settings->getUsePitchBend(), c.expectPitchBend);
        EXPECT_EQ(settings->getPitchBendRange(), c.expectRange);

        // Stored the other way round, and read back.
        settings->setQuantized(!c.expectQuantized);
        settings->setUsePitchBend(!c.expectPitchBend);
        settings->setPitchBendRange(c.expectRange + 1);
        settings->writeToPreferences();
        EXPECT_EQ(preferences->getBoolForKey(text("midiExportQuantized")), !c.expectQuantized);
        EXPECT_EQ(preferences->getBoolForKey(text("midiExportPitchBend")), !c.expectPitchBend);
        EXPECT_EQ(preferences->getIntForKey(text("midiExportPitchBendRange")), c.expectRange + 1);
        GNOwned<OVExportMidiSettings> again = OVExportMidiSettings::allocAndInit();
        again->readFromPreferences();
        EXPECT_EQ(again->getUsePitchBend(), !c.expectPitchBend);
        EXPECT_EQ(again->getPitchBendRange(), c.expectRange + 1);
    }
}

// "Export Midi" shows the sheet with the remembered settings; "Export"
// stores what the user set, ends the sheet and writes the selected key's
// phrase where the user chose: a type 1 file of 3072 ticks a beat whose
// notes bend when "Pitch Bend" is on. The pitch-bend settings go to the
// phrase's melody only while it is written: afterwards the melody has its
// own again and no undo step was added.
TEST_F(OVExportMidiTest, ExportStoresTheSettingsAndWritesThePhraseLeavingItsMelodyAsItWas)
{
    preferences->setObjectForKey(GNNumber::createWithInt(5), text("midiExportPitchBendRange"));
    OVKeyMapping* mapping = mapKey(48);
    mapping->setName(text("Hum"));
    mapping->setLoopStart(0.0);
    mapping->setLoopEnd(4.0);
    controller->selectKey(48);
    SVArrangement* arrangement = mapping->getArrangement();
    SVMelody* melody = static_cast<SVTrack*>(arrangement->getTracks()->getObjectAtIndex(0))->getMelody();
    // The melody's edits are undoable, as in a document.
    GNOwned<GNUndoManager> undoManager = GNUndoManager::allocAndInit();
    melody->setUndoManager(undoManager.get());
    GNUndoManager* undo = melody->getUndoManager();
    ASSERT_EQ(undo, undoManager.get());
    melody->_setPitchBendRange(3);
    const int32_t stepsBefore = undo->getCurrentFrameInvocationCount();
    const auto* topBefore = undo->getTopUndoFrame();

    send("exportMidi");
    ASSERT_NE(controller->getExportMidiSheet(), nullptr);
    EXPECT_EQ(shownSheet(), controller->getExportMidiSheet()->getView());
    GNControl* field = sheetControl("PitchBendRange");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(textOf(field->getTitle()), "5") << "the remembered range";
    EXPECT_EQ(sheetControl("PitchBend")->getIntValue(), 0);

    const std::string target = (folder / "Hum.mid").string();
    dialogs->scriptAnswer({ true, { target } });
    fillInAndPress("12", "Export");
    EXPECT_EQ(shownSheet(), nullptr);
    ASSERT_FALSE(dialogs->getRequests().empty());
    EXPECT_EQ(dialogs->getRequests().back().mode, PlatformFileChooserMode::Save);
    EXPECT_TRUE(preferences->getBoolForKey(text("midiExportPitchBend")));
    EXPECT_EQ(preferences->getIntForKey(text("midiExportPitchBendRange")), 12);
    EXPECT_FALSE(preferences->getBoolForKey(text("midiExportQuantized")));
    ASSERT_TRUE(std::filesystem::exists(target));
    const std::string bent = midiSummary(target);
    EXPECT_EQ(bent.substr(0, 7), "1 3072 ");
    EXPECT_EQ(bent.find("notes=0"), std::string::npos) << bent;
    EXPECT_EQ(bent.find("bends=0"), std::string::npos) << "pitch bend was on: " << bent;

    EXPECT_FALSE(melody->getShouldUsePitchBend());
    EXPECT_EQ(melody->getPitchBendMode(), 0);
    EXPECT_EQ(melody->getPitchBendRange(), 3);
    EXPECT_EQ(undo->getCurrentFrameInvocationCount(), stepsBefore);
    EXPECT_EQ(undo->getTopUndoFrame(), topBefore);

    // Again with "Pitch Bend" off: the same notes, no bends.
    send("exportMidi");
    ASSERT_EQ(sheetControl("PitchBend")->getIntValue(), 1) << "the sheet shows the settings it stored";
    sheetControl("PitchBend")->setIntValue(0);
    sheetControl("PitchBend")->sendAction();
    const std::string plainTarget = (folder / "Plain.mid").string();
    dialogs->scriptAnswer({ true, { plainTarget } });
    sheetControl("Export")->sendAction();
    const std::string plain = midiSummary(plainTarget);
    EXPECT_NE(plain.find("bends=0"), std::string::npos) << plain;
    EXPECT_EQ(plain.substr(0, plain.find(" bends")), bent.substr(0, bent.find(" bends")));
    // The undo steps hold the melody, which holds the manager.
    undo->removeAllActions();
    melody->setUndoManager(nullptr);
}

// "Cancel" ends the sheet and stores nothing, whatever the user changed;
// "Export" stores the settings even when the save panel is then cancelled,
// and writes nothing then.
TEST_F(OVExportMidiTest, CancelStoresNothingAndACancelledSavePanelWritesNothing)
{
    mapKey(48);
    controller->selectKey(48);
    const std::vector<std::string> files = sortedListing(folder.path());
    send("exportMidi");
    ASSERT_NE(shownSheet(), nullptr);
    fillInAndPress("9", "Cancel");
    EXPECT_EQ(shownSheet(), nullptr);
    for (const char* key : { "midiExportQuantized", "midiExportPitchBend", "midiExportPitchBendRange" })
        EXPECT_EQ(preferences->getObjectForKey(text(key)), nullptr) << key;
    EXPECT_TRUE(dialogs->getRequests().empty());

    send("exportMidi");
    dialogs->scriptAnswer({ false, {} });
    fillInAndPress("9", "Export");
    EXPECT_EQ(preferences->getIntForKey(text("midiExportPitchBendRange")), 9);
    EXPECT_EQ(dialogs->getRequests().size(), 1u);
    EXPECT_EQ(sortedListing(folder.path()), files);
}

// Without a key mapping nothing is asked and nothing written: "Export Midi"
// shows no sheet, and "Export" of a sheet whose key lost its mapping only
// ends the sheet.
TEST_F(OVExportMidiTest, WithoutAKeyMappingNothingIsWritten)
{
    const std::vector<std::string> files = sortedListing(folder.path());
    send("exportMidi");
    EXPECT_EQ(shownSheet(), nullptr);
    mapKey(48);
    controller->selectKey(48);
    send("exportMidi");
    ASSERT_NE(shownSheet(), nullptr);
    send("init");  // the new program has no mappings
    dialogs->scriptAnswer({ true, { (folder / "Nothing.mid").string() } });
    sheetControl("Export")->sendAction();
    EXPECT_EQ(shownSheet(), nullptr);
    EXPECT_TRUE(dialogs->getRequests().empty());
    EXPECT_EQ(sortedListing(folder.path()), files);
}

// A file that cannot be written is reported with an alert and leaves no
// file, whole or partial, behind.
TEST_F(OVExportMidiTest, AFileThatCannotBeWrittenIsReportedAndLeavesNothing)
{
    mapKey(48);
    controller->selectKey(48);
    const std::filesystem::path readOnlyFolder = folder / "locked";
    std::filesystem::create_directory(readOnlyFolder);
    std::filesystem::permissions(readOnlyFolder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    struct Case {
        const char* what;
        std::filesystem::path target;
        std::filesystem::path listed;  // the folder that must stay as it was
    };
    const Case cases[] = {
        { "a read-only file system", "/proc/Hum.mid", "" },
        { "a folder that does not exist", folder / "missing" / "Hum.mid", folder.path() },
        // The super-user writes into any folder: there the row shows only
        // that the folder keeps what it had.
        { "a read-only folder", readOnlyFolder / "Hum.mid", readOnlyFolder },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = c.listed.empty() ? std::vector<std::string> {} : sortedListing(c.listed);
        send("exportMidi");
        ASSERT_NE(shownSheet(), nullptr);
        dialogs->scriptAnswer({ true, { c.target.string() } });
        const bool writable = c.listed == readOnlyFolder && geteuid() == 0;
        const std::string title = titleOfAlertAnsweredDuring(0, [&] { sheetControl("Export")->sendAction(); });
        EXPECT_EQ(shownSheet(), nullptr);
        if (writable) {
            EXPECT_TRUE(std::filesystem::exists(c.target));
            std::filesystem::remove(c.target);
        } else {
            EXPECT_FALSE(title.empty()) << "the user is told";
            EXPECT_FALSE(std::filesystem::exists(c.target));
        }
        if (!c.listed.empty())
            EXPECT_EQ(sortedListing(c.listed), before) << "no partial or temporary file";
    }
    std::filesystem::permissions(readOnlyFolder, std::filesystem::perms::owner_all);
}

// --- The info sheet ----------------------------------------------------------------------------

// The title names the host kind of the processor's plug-in description; the
// standalone program's instrument has none: two blanks.
TEST_F(OVProcessorControllerTest, TheInfoTitleNamesTheHostKindOfThePlugInDescription)
{
    struct Case {
        int32_t kind;  // -1: no description
        const char* title;
    };
    const Case cases[] = {
        { 0, "TESSEL INSTRUMENTS VST 1.5.1.2" },
        { 1, "TESSEL INSTRUMENTS AU 1.5.1.2" },
        { 2, "TESSEL INSTRUMENTS DXi2 1.5.1.2" },
        { 4, "TESSEL INSTRUMENTS RTAS 1.5.1.2" },
        { 3, "TESSEL INSTRUMENTS  1.5.1.2" },   // no host of this kind
        { 5, "TESSEL INSTRUMENTS  1.5.1.2" },
        { -1, "TESSEL INSTRUMENTS  1.5.1.2" },  // the standalone program
    };
    GNOwned<OVInstrument> hosted = OVInstrument::allocAndInit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        GNAudioPlugInDescription* description = nullptr;
        if (c.kind >= 0) {
            description = GNAudioPlugInDescription::create();
            description->setKind(c.kind);
        }
        hosted->setPlugInDescription(description);
        EXPECT_EQ(textOf(OVInfoPanelController::createTitleForProcessor(hosted.get())), c.title);
    }
    EXPECT_EQ(textOf(OVInfoPanelController::createTitleForProcessor(nullptr)), "TESSEL INSTRUMENTS  1.5.1.2");

    // The sheet of the main window, whose instrument has no description.
    send("showInfoPanel");
    OVInfoPanelController* info = controller->getInfoPanelController();
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->getLabel(), nullptr);
    EXPECT_EQ(textOf(info->getLabel()->getTitle()), "TESSEL INSTRUMENTS  1.5.1.2");
    EXPECT_EQ(controller->getView()->getRootView()->getSheetView(), info->getView());
    EXPECT_EQ(info->getView()->getFrame().size.width, 343);
    EXPECT_EQ(info->getView()->getFrame().size.height, 304);
    auto* credits = dynamic_cast<GNControlMatrix*>(info->getNameTable()->getObjectForKey(text("Credits")));
    ASSERT_NE(credits, nullptr);
    ASSERT_EQ(credits->getSubviews()->getCount(), 16);
    for (const char* arrow : { "InstrumentSiteArrow", "EngineSiteArrow" }) {
        auto* button = dynamic_cast<GNButton*>(info->getNameTable()->getObjectForKey(text(arrow)));
        ASSERT_NE(button, nullptr) << arrow;
        EXPECT_NE(button->getImage(), nullptr) << arrow << ": arrow_play.tif drawn by the build";
    }
}

// One sheet at a time: "showInfoPanel" while a sheet shows does nothing; the
// info sheet, once closed, comes back on the next request, the same one.
TEST_F(OVProcessorControllerTest, TheInfoSheetShowsOnlyWhileNoOtherSheetShows)
{
    GNRootView* root = controller->getView()->getRootView();
    mapKey(48);
    controller->selectKey(48);
    send("exportMidi");
    ASSERT_NE(controller->getExportMidiSheet(), nullptr);
    send("showInfoPanel");
    EXPECT_EQ(controller->getInfoPanelController(), nullptr);
    EXPECT_EQ(root->getSheetView(), controller->getExportMidiSheet()->getView());
    controller->getExportMidiSheet()->performAction(GNAction::createWithName(text("performCancel")));
    ASSERT_EQ(root->getSheetView(), nullptr);

    send("showInfoPanel");
    OVInfoPanelController* info = controller->getInfoPanelController();
    ASSERT_NE(info, nullptr);
    GNView* shown = root->getSheetView();
    EXPECT_EQ(shown, info->getView());
    send("showInfoPanel");
    EXPECT_EQ(root->getSheetView(), shown);
    send("exportMidi");
    EXPECT_EQ(root->getSheetView(), shown) << "no second sheet over the info sheet";
    info->performAction(GNAction::createWithName(text("closeSheet")));
    EXPECT_EQ(root->getSheetView(), nullptr);
    send("showInfoPanel");
    EXPECT_EQ(controller->getInfoPanelController(), info);
    EXPECT_EQ(root->getSheetView(), info->getView());
}

// The info sheet pauses the editor's play position on the "Editor" tab;
// "OK" shows it again there, and never on "Sounds".
TEST_F(OVProcessorControllerTest, OKShowsThePlayPositionAgainOnTheEditorTabOnly)
{
    struct Case {
        int32_t tab;
        bool showsWhileOpen;
        bool showsAfterOK;
    };
    const Case cases[] = {
        { 1, false, true },   // "Editor"
        { 0, false, false },  // "Sounds"
        { 2, false, false },  // "Automation"
    };
    GNRootView* root = controller->getView()->getRootView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        controller->getTabView()->selectItemAtIndex(c.tab);
        EXPECT_EQ(controller->isShowingPlayPosition(), c.tab == 1) << "the tab starts or stops it";
        send("showInfoPanel");
        ASSERT_NE(root->getSheetView(), nullptr);
        EXPECT_EQ(controller->isShowingPlayPosition(), c.showsWhileOpen);
        auto* ok = dynamic_cast<GNControl*>(controller->getInfoPanelController()->getNameTable()->getObjectForKey(text("OK")));
        ASSERT_NE(ok, nullptr);
        ok->sendAction();
        EXPECT_EQ(root->getSheetView(), nullptr);
        EXPECT_EQ(controller->isShowingPlayPosition(), c.showsAfterOK);
    }
}

// The two arrows hand the web sites' addresses to the desktop, through the
// workspace; another action reaches the inherited handling.
TEST_F(OVProcessorControllerTest, TheArrowsOpenTheTwoWebSites)
{
    ManualQueueClock clock;
    PlatformShell::useBackend("test");
    PlatformShell::get()->clearRecordedCalls();
    send("showInfoPanel");
    OVInfoPanelController* info = controller->getInfoPanelController();
    ASSERT_NE(info, nullptr);
    std::vector<std::string> expected;
    for (const char* arrow : { "InstrumentSiteArrow", "EngineSiteArrow" }) {
        SCOPED_TRACE(arrow);
        auto* button = dynamic_cast<GNControl*>(info->getNameTable()->getObjectForKey(text(arrow)));
        ASSERT_NE(button, nullptr);
        button->sendAction();
        expected.push_back(std::string(arrow) == "InstrumentSiteArrow" ? OVInfoPanelController::getInstrumentWebAddress()
                                                                       : OVInfoPanelController::getEngineWebAddress());
        for (int step = 0; step < 1000 && GNWorkspace::getSharedWorkspace()->getPendingCount() > 0; ++step) {
            clock.advance(0.001);
            dispatchPending();
        }
    }
    std::vector<std::string> opened;
    for (const PlatformShell::Call& call : PlatformShell::get()->getRecordedCalls())
        if (call.operation == "openAddress")
            opened.push_back(call.argument);
    EXPECT_EQ(opened, expected);
    for (const std::string& address : opened)
        EXPECT_EQ(address.rfind("https://", 0), 0u) << address;
    EXPECT_TRUE(info->validateAction(text("closeSheet")));
    EXPECT_FALSE(info->validateAction(text("noSuchAction")));
    // The sheet still shows: the arrows do not close it.
    EXPECT_EQ(controller->getView()->getRootView()->getSheetView(), info->getView());
}

}  // namespace
