// A hosted plug-in's editor in its panel: the program row above the
// parameter rows, renaming and choosing programs, and banks and presets
// saved and loaded through the editor's file steps, with an alert for every
// failure (a file that cannot be read or written, another plug-in's bank).
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNAudio/UserInterface/GNAudioProcessorVSTController.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformProcess.h"
#include "tests/GNAudio/UserInterface/DefinitionsBesideProgram.h"
#include "tests/GNAudio/plugins/TestPlugInLoading.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace {

GNString* s(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// Loads a real test plug-in and opens its panel before each test. The tests then act as the
// controls would: they set a control's value and send the editor the action by name. Files go
// through the editor's load and save steps directly, in a folder of the test's own.
class GNAudioProcessorVSTControllerTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
        searchDefinitionsBesideProgram();
        GNAudioVSTPlugIn::setSettleTime(0.0);
        // Together with the search path above, this has to be in place before the panel opens,
        // since the editor is built at that point.
        GNAudioMixerController::registerAudioMixerClasses();
        plugIn = loadTestPlugIn("TestGain", "TestGain-0000000a");
        // Ends SetUp early when the library cannot be loaded. `panel` and `editor` then stay null,
        // which `TearDown()` allows for.
        ASSERT_NE(plugIn.get(), nullptr);
        panel = GNAudioProcessorPanel::openPanelForProcessor(plugIn);
        // Null if the panel chose another kind of editor; each test checks that first.
        editor = dynamic_cast<GNAudioProcessorVSTController*>(panel->getController());
    }

    void TearDown() override
    {
        // A hidden panel is let go, so the kept pointer is used only while the plug-in still has a
        // panel.
        if (panel && GNAudioProcessorPanel::getPanelForProcessor(plugIn))
            panel->getWindow()->orderOut();
        // Fired before the plug-in is released, because waiting notifications can hold on to their
        // sender.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        plugIn.reset();
        WindowTest::TearDown();
    }

    // Performs the action at once, so the sender must already carry its new value.
    void send(const char* name, GNResponder* sender)
    {
        GNAction* action = GNAction::createWithName(s(name));
        action->setSender(sender);
        editor->performAction(action);
    }

    GNFilePath* pathIn(const std::string& name) { return GNFilePath::createWithPosixPath(s((folder / name).string())); }

    TemporaryFolder folder;
    GNRef<GNAudioVSTPlugIn> plugIn;
    GNAudioProcessorPanel* panel = nullptr;
    GNAudioProcessorVSTController* editor = nullptr;
};

TEST_F(GNAudioProcessorVSTControllerTest, TheProgramRowSitsAboveTheParameterRows)
{
    ASSERT_NE(editor, nullptr);
    // 24 plus 26 for each parameter: two parameters would give 76, and a window of 120 with the
    // program row. The view is checked against the constant and the window against 44, so changing
    // the constant means changing this test.
    const float rows = 24 + 26 * float(plugIn->getParameterCount());
    EXPECT_FLOAT_EQ(editor->getView()->getFrame().size.height, rows + GNAudioProcessorVSTController::kProgramRowHeight);
    EXPECT_FLOAT_EQ(panel->getWindow()->getContentSize().height, rows + 44);
    EXPECT_EQ(editor->getProgramPopUp()->getItemCount(), plugIn->getProgramCount());
    EXPECT_EQ(editor->getProgramPopUp()->getIntValue(), plugIn->getProgram());

    // Another program is chosen and named in the field.
    editor->getProgramPopUp()->setIntValue(2);
    send("GNVstProgramSelectionChanged", editor->getProgramPopUp());
    EXPECT_EQ(plugIn->getProgram(), 2);
    EXPECT_EQ(textOf(editor->getProgramNameField()->getStringValue()), textOf(plugIn->getProgramName()));
}

TEST_F(GNAudioProcessorVSTControllerTest, ARenamedProgramIsKeptByItsBankAndASavedBankLoadsBack)
{
    ASSERT_NE(editor, nullptr);
    editor->getProgramPopUp()->setIntValue(3);
    send("GNVstProgramSelectionChanged", editor->getProgramPopUp());
    editor->getProgramNameField()->setStringValue(s("Renamed Three"));
    send("GNVstProgramNameChanged", editor->getProgramNameField());
    EXPECT_EQ(textOf(editor->getProgramPopUp()->getItemTitleAtIndex(3)), "Renamed Three");
    // The expectation sits inside the step, so success is checked along with the absence of
    // alerts. The second argument is true for a bank and false for a single preset.
    std::vector<std::string> alerts
        = AlertAnswerer::messagesDuring(0, [&] { EXPECT_TRUE(editor->saveToFilePath(pathIn("kept.fxb"), true)); });
    EXPECT_TRUE(alerts.empty());

    // Undoes the renaming in the plug-in, then goes back to program 0. The load must therefore
    // bring the name back from the file while leaving another program than 3 selected.
    plugIn->setProgram(3);
    plugIn->setProgramName(s("Other"));
    plugIn->setProgram(0);
    alerts = AlertAnswerer::messagesDuring(0, [&] { EXPECT_TRUE(editor->loadFromFilePath(pathIn("kept.fxb"), true)); });
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(textOf(editor->getProgramPopUp()->getItemTitleAtIndex(3)), "Renamed Three");
    // The program before the load is the program after it.
    EXPECT_EQ(plugIn->getProgram(), 0);
}

TEST_F(GNAudioProcessorVSTControllerTest, EveryFailedLoadOrSaveSaysSoInAnAlert)
{
    ASSERT_NE(editor, nullptr);
    // Another plug-in's bank.
    GNRef<GNAudioVSTPlugIn> other = loadTestPlugIn("TestChunk", "TestChunk-43686b31");
    ASSERT_NE(other.get(), nullptr);
    // A proper bank written by its own plug-in, so the load is refused for whose bank it is and
    // not for damage.
    ASSERT_TRUE(other->saveBankToFilePath(pathIn("other.fxb")));
    {
        // The inner block closes the stream, so the text is on disk before the editor reads it.
        std::ofstream garbage(folder / "garbage.fxp", std::ios::binary);
        garbage << "not a preset";
    }
    // Gives program 1 a name of its own; finding it afterwards shows that the failed loads left
    // the plug-in as it was.
    plugIn->setProgram(1);
    plugIn->setProgramName(s("Before"));
    struct Case {
        const char* name;
        std::function<bool()> step;
    };
    const Case cases[] = {
        { "another plug-in's bank", [&] { return editor->loadFromFilePath(pathIn("other.fxb"), true); } },
        { "a missing file", [&] { return editor->loadFromFilePath(pathIn("missing.fxb"), true); } },
        { "a damaged preset", [&] { return editor->loadFromFilePath(pathIn("garbage.fxp"), false); } },
        { "a folder that does not exist",
            [&] { return editor->saveToFilePath(pathIn("no/such/folder/bank.fxb"), true); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as true, so a step that never ran fails the check too.
        bool answer = true;
        const std::vector<std::string> alerts = AlertAnswerer::messagesDuring(0, [&] { answer = c.step(); });
        EXPECT_FALSE(answer);
        // Exactly one alert: a silent failure and one reported twice are both wrong.
        EXPECT_EQ(alerts.size(), 1u);
    }
    // The refused bank changed nothing, and the pop-up shows the plug-in's names.
    EXPECT_EQ(textOf(editor->getProgramPopUp()->getItemTitleAtIndex(1)), "Before");
    EXPECT_EQ(plugIn->getProgram(), 1);
}

}  // namespace
