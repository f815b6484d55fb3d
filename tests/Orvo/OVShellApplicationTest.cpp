// The shell application after the program's own start-up: its menus, the
// windows of the files it opens, and the audio layer wired to the
// application (timers, preferences, alerts, classes, file types).
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVData.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVNotesPasteboard.h"
#include "Common/Model/SVSoundbank.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioFilePlayer.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNMidiControllerAction.h"
#include "GNAudio/GNMidiControllerBank.h"
#include "GNAudio/GNMidiControllerDevice.h"
#include "GNAudio/GNMidiControllerMapping.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNURL.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNCharacterFormat.h"
#include "GNUserInterface/GNInfoView.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPreferenceController.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNProgressBar.h"
#include "GNUserInterface/GNProgressPanel.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNActionRegistration.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNShortCutHandler.h"
#include "GNUserInterface/GNShortCutPrefCtrl.h"
#include "GNUserInterface/GNShortCutTableView.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColorPanel.h"
#include "GNUserInterface/GNColorWell.h"
#include "GNUserInterface/GNCustomCircularSlider.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNHtmlView.h"
#include "GNUserInterface/GNIconsView.h"
#include "GNUserInterface/GNToolBox.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNTriangle.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNSplitView.h"
#include "GNUserInterface/GNTabView.h"
#include "GNUserInterface/GNTabViewItem.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNWindow.h"
#include "Orvo/OVControlsStripView.h"
#include "Orvo/OVControlsToolbar.h"
#include "Orvo/OVControlsView.h"
#include "Orvo/OVControlsWindowController.h"
#include "Orvo/OVCustomControlsView.h"
#include "Orvo/OVHelpWindowController.h"
#include "Orvo/OVApplication.h"
#include "Orvo/OVShellApplication.h"
#include "Orvo/OVTextDocument.h"
#include "Orvo/OVTextWindowController.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNAudio/support/CachedSoundFiles.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/TimerSteps.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualQueueClock.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

namespace {

class HeardNames : public GNObject {
    GN_DECLARE_CLASS(HeardNames)
public:
    void handleNotification(GNNotification* notification) override
    {
        names.push_back(notification->getName()->getUTF8String());
    }
    std::vector<std::string> names;
};

GN_DEFINE_CLASS(HeardNames, GNObject) { }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> titlesOf(GNMenu* menu)
{
    std::vector<std::string> titles;
    for (int32_t i = 0; i < menu->getNumberOfItems(); ++i) {
        GNMenuItem* item = menu->getItemAtIndex(i);
        titles.push_back(item->isSeparatorItem() ? "-" : item->getTitle()->getUTF8String());
    }
    return titles;
}

// The program's start-up on the headless display, with the queue's clock in
// the test's hand.
class OVShellApplicationTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return OVShellApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        GNApplicationInitialize(application, 1);
        runPending();
    }

    void TearDown() override
    {
        // The shared panel's window belongs to this test's display.
        GNProgressPanel::discardSharedProgressPanel();
        GNSoundFile::setTimerHooks(nullptr, nullptr);
        GNSoundFile::setPreferenceReader(nullptr);
        GNAudioDevice::setAlertFunction(nullptr);
        SVNotesPasteboard::setHook(nullptr);
        // The application closes the Controls window as it goes; the
        // window's close notification, queued for the idle pass, holds it
        // until it goes out.
        if (application)
            application->release();
        application = nullptr;
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        WindowTest::TearDown();
    }

    // What waits, the due timers and the cross-thread relays included, then
    // one idle pass.
    void runPending()
    {
        dispatchPending();
        application->runIdlePass();
    }

    // Frees what the start-up autoreleased, as the end of a pass of the run
    // loop would.
    void drainPool()
    {
        _pool->release();
        _pool = GNAutoreleasePool::allocAndInit().detach();
    }

    GNMenu* submenuTitled(const char* title)
    {
        GNMenuItem* item = application->getMainMenu()->getItemWithTitle(GNString::createWithCString(title));
        return item ? item->getSubmenu() : nullptr;
    }

    UserFoldersScope folders;
    ManualQueueClock clock;
    TemporaryFolder sounds;
};

} // namespace

// The shell's start-up installs the model's and the devices' hooks itself:
// emptied, they come back from the installers applicationWillFinishLaunching
// calls, pointing at the shell's own functions.
TEST_F(OVShellApplicationTest, TheStartUpInstallsTheImportAndControlSurfaceHooks)
{
    SVArrangement::setImportHooks({});
    GNMidiControllerDevice::setApplicationHooks({});
    OVApplication::installModelHooks();
    OVApplication::installMidiDevices();
    const SVArrangement::ImportHooks& import = SVArrangement::getImportHooks();
    EXPECT_NE(import.progress, nullptr);
    EXPECT_NE(import.chooseRegion, nullptr);
    EXPECT_NE(import.stopPlayback, nullptr);
    const GNMidiControllerDeviceHooks& device = GNMidiControllerDevice::getApplicationHooks();
    EXPECT_NE(device.performAction, nullptr);
    EXPECT_NE(device.isKeyReleaseSensitiveAction, nullptr);
}

TEST_F(OVShellApplicationTest, TheFrameHasItsFileEditReportWindowAndHelpMenus)
{
    EXPECT_EQ(titlesOf(application->getMainMenu()),
        (std::vector<std::string> { "File", "Edit", "Report", "Window", "Help" }));
    EXPECT_EQ(titlesOf(submenuTitled("Report")),
        (std::vector<std::string> { "New Report", "Open Report", "Environment...", "Autocreate Report" }));
    EXPECT_EQ(titlesOf(submenuTitled("Help")),
        (std::vector<std::string> { "About", "Check for Updates...", "Help Pages" }));
    EXPECT_EQ(titlesOf(submenuTitled("File")),
        (std::vector<std::string> { "Open...", "Open Recent", "Save", "Save As...", "Preferences...", "Quit" }));
    EXPECT_EQ(titlesOf(submenuTitled("Edit")),
        (std::vector<std::string> { "Undo", "Redo", "Undo History", "-", "Cut", "Copy", "Paste", "Select All" }));
    EXPECT_EQ(titlesOf(submenuTitled("Window")), (std::vector<std::string> { "Close Window", "Controls", "Alert", "People", "-" }));
    const struct {
        int32_t index;
        const char* action;
        const char* key;
        bool enabled;  // with no document open
    } items[] = {
        // The menus show the keys of the shortcut table.
        { 0, "GNOpenDocument", "Command-O", true },
        { 2, "GNSaveDocument", "Command-S", false },
        { 3, "GNSaveDocumentAs", "Command-Shift-S", false },
        { 4, "GNOpenPreferencesPanel", "(null)", true },
        { 5, "GNTerminateApplication", "Command-Q", true },
    };
    submenuTitled("File")->update();
    submenuTitled("Edit")->update();
    for (const auto& item : items) {
        SCOPED_TRACE(item.action);
        GNMenuItem* shown = submenuTitled("File")->getItemAtIndex(item.index);
        EXPECT_EQ(textOf(shown->getActionName()), item.action);
        EXPECT_EQ(textOf(shown->getKeyEquivalent()), item.key);
        EXPECT_EQ(shown->isEnabled(), item.enabled);
    }
    // No file was opened yet: the recent files' submenu is empty.
    GNMenuItem* recent = submenuTitled("File")->getItemAtIndex(1);
    ASSERT_NE(recent->getSubmenu(), nullptr);
    EXPECT_EQ(recent->getSubmenu()->getNumberOfItems(), 0);
    // The edit actions wait for a window that takes them.
    EXPECT_FALSE(submenuTitled("Edit")->getItemAtIndex(0)->isEnabled());
    EXPECT_EQ(application->getTitle()->getUTF8String(), "TesselInstrument");
    EXPECT_EQ(display->getWindowTitle(application->getFrameWindow()), "TesselInstrument");
}

// File > Preferences... shows the shared panel with "General": one row of
// each kind, each with its key; "Expert" is registered last.
TEST_F(OVShellApplicationTest, PreferencesShowTheGeneralRowsAndKeepExpertLast)
{
    GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
    GNList* groups = panel->getGroups();
    ASSERT_GE(groups->getCount(), 2);
    EXPECT_EQ(textOf(static_cast<GNString*>(groups->getObjectAtIndex(0))), "General");
    EXPECT_EQ(textOf(static_cast<GNString*>(groups->getLastObject())), "Expert");
    const struct {
        const char* kind;
        const char* key;
    } rows[] = {
        { "GNBoolPrefCtrl", "GNLoggingEnabled" },
        { "GNPopUpPrefCtrl", "OVShellOctave" },
        { "GNFilePathPrefCtrl", "OVShellTakesFolder" },
        { "GNColorPrefCtrl", "OVShellHighlightColor" },
        { "GNFloatPrefCtrl", "OVShellLevel" },
    };
    GNList* general = panel->getControllersOfGroup(GNString::createWithCString("General"));
    ASSERT_EQ(general->getCount(), static_cast<int32_t>(std::size(rows)));
    for (int32_t i = 0; i < general->getCount(); ++i) {
        auto* row = static_cast<GNPreferenceController*>(general->getObjectAtIndex(i));
        EXPECT_EQ(textOf(row->getClassDescription()->getClassname()), rows[i].kind);
        EXPECT_EQ(textOf(row->getKey()), rows[i].key);
    }

    // "Hardware": the audio device page alone.
    GNList* hardware = panel->getControllersOfGroup(GNString::createWithCString("Hardware"));
    ASSERT_NE(hardware, nullptr);
    ASSERT_EQ(hardware->getCount(), 1);
    EXPECT_EQ(textOf(static_cast<GNObject*>(hardware->getObjectAtIndex(0))->getClassDescription()->getClassname()),
        "GNAudioDevicePrefCtrl");

    GNMenuItem* item = submenuTitled("File")->getItemAtIndex(4);
    application->performAction(GNAction::createWithName(item->getActionName()));
    ASSERT_NE(panel->getWindow(), nullptr);
    EXPECT_TRUE(panel->getWindow()->isVisible());
    EXPECT_EQ(textOf(panel->getPopUpButton()->getTitle()), "General");
    panel->close();
}

// The info panel shows the start-up's steps and goes 0.1 s after them;
// Help > About brings it back, its bar gone.
TEST_F(OVShellApplicationTest, TheInfoPanelShowsTheStartUpAndComesBackFromTheHelpMenu)
{
    GNWindow* panel = application->getInfoPanelWindow();
    ASSERT_NE(panel, nullptr);
    auto* view = dynamic_cast<GNInfoView*>(panel->getRootView()->getSubviews()->getObjectAtIndex(0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(panel->getTitle()->getUTF8String(), "TesselInstrument 1.5.1.2");
    EXPECT_NE(view->getInfoText(), nullptr);
    // The last step's bar; the closing report emptied the line.
    EXPECT_FLOAT_EQ(view->getProgressBar()->getFloatValue(), 0.9f);
    EXPECT_EQ(view->getMessageView()->getString()->getUTF8String(), "");
    EXPECT_TRUE(panel->isVisible());
    clock.advance(0.2);
    runPending();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(view->isProgressBarVisible());

    GNMenuItem* about = submenuTitled("Help")->getItemAtIndex(0);
    submenuTitled("Help")->update();
    EXPECT_TRUE(about->isEnabled());
    about->performAction();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(application->getInfoPanelWindow(), panel);
    EXPECT_FALSE(view->isProgressBarVisible());
    application->hideInfoPanel();
}

// Help > Help Pages opens the help window on the contents of the help
// folder beside the program; its buttons' actions step through the pages
// shown, and the menu brings the same window forward again.
TEST_F(OVShellApplicationTest, HelpPagesOpensTheHelpWindowWhoseButtonsStepThroughThePages)
{
    auto* shell = static_cast<OVShellApplication*>(application);
    GNMenuItem* item = submenuTitled("Help")->findItemWithActionName(GNString::createWithCString("OVShowHelp"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(textOf(item->getTitle()), "Help Pages");
    submenuTitled("Help")->update();
    EXPECT_TRUE(item->isEnabled());
    LogCapture log;
    item->performAction();
    runPending();
    OVHelpWindowController* help = shell->getHelpWindowController();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(textOf(application->getKeyWindow()->getTitle()), "Help");
    GNHtmlView* view = help->getHtmlView();
    const std::string folder = OVHelpWindowController::getHelpFolder()->getPosixPath()->getUTF8String();
    EXPECT_EQ(view->getShownAddress(), "file://localhost" + folder + "/index.html");
    EXPECT_TRUE(log.contains("Help: opened index.html"));

    // The contents link to the other pages; back and forward step.
    view->setURL(GNURL::createWithString(GNString::createWithCString((folder + "/playing.html").c_str())));
    EXPECT_TRUE(log.contains("Help: opened playing.html"));
    struct Step {
        const char* action;
        const char* shown;  // the page's file after the step
    };
    for (const Step& step : { Step { "OVHelpGoBack", "index.html" }, Step { "OVHelpGoForward", "playing.html" },
             Step { "OVHelpGoHome", "index.html" } }) {
        SCOPED_TRACE(step.action);
        help->performAction(GNAction::createWithName(GNString::createWithCString(step.action)));
        const std::string shown = view->getShownAddress();
        EXPECT_EQ(shown.substr(shown.rfind('/') + 1), step.shown);
    }

    // The menu brings the open window forward rather than making another.
    item->performAction();
    runPending();
    EXPECT_EQ(shell->getHelpWindowController(), help);
}

TEST_F(OVShellApplicationTest, TheControlsWindowOpensAtStartAndComesForwardFromTheWindowMenu)
{
    auto* shell = static_cast<OVShellApplication*>(application);
    OVControlsWindowController* controls = shell->getControlsWindowController();
    ASSERT_NE(controls, nullptr);
    EXPECT_TRUE(controls->isWindowVisible());
    EXPECT_EQ(textOf(controls->getWindow()->getTitle()), "Controls");
    // Every control of the window sends its action to the controller,
    // which logs it with the value.
    GNList* list = controls->getControlsView()->getControls();
    ASSERT_GE(list->getCount(), 1);
    auto* first = static_cast<GNControl*>(list->getObjectAtIndex(0));
    EXPECT_EQ(first->getResponder(), controls);
    {
        LogCapture log;
        first->setFloatValue(0.75f);
        first->sendActionWithFlags(2);
        EXPECT_TRUE(log.contains("Controls: Slider: 0.75 sent with flags 2"));
    }

    // Window > Controls brings the window forward.
    GNMenuItem* item = submenuTitled("Window")->getItemAtIndex(1);
    EXPECT_EQ(textOf(item->getActionName()), "OVShowControlsWindow");
    submenuTitled("Window")->update();
    EXPECT_TRUE(item->isEnabled());
    item->performAction();
    runPending();
    EXPECT_EQ(shell->getControlsWindowController(), controls);
    EXPECT_EQ(textOf(application->getKeyWindow()->getTitle()), "Controls");

    // The close box closes the controller, which lets its window go; the
    // menu item then loads the window anew.
    GNRef<OVControlsWindowController> closing = controls;
    controls->getWindow()->performClose();
    runPending();
    EXPECT_EQ(closing->getWindow(), nullptr);
    item->performAction();
    runPending();
    OVControlsWindowController* reopened = shell->getControlsWindowController();
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(reopened, closing.get());
    EXPECT_TRUE(reopened->isWindowVisible());
    EXPECT_EQ(reopened->getControlsView()->getControls()->getCount(), 14);
    // The definition hands the controller its text view, which then shows
    // its first text and takes typing.
    GNTextView* textView = reopened->getTextView();
    ASSERT_NE(textView, nullptr);
    EXPECT_TRUE(textView->isEditable());
    EXPECT_EQ(textOf(textView->getString()).rfind("Type here, ", 0), 0u);
    EXPECT_NE(dynamic_cast<GNScrollView*>(textView->getSuperview()->getSuperview()), nullptr);
}

// The Controls window's controller puts a toolbar with a tool box at the
// top: the window grows by its 30 and the content moves down. The strip at
// the bottom holds a radio matrix and an icons view; the matrix, a chosen
// tool and a double-clicked picture each leave a log line.
TEST_F(OVShellApplicationTest, TheControlsWindowHasAToolbarAMatrixAndAnIconsView)
{
    auto* shell = static_cast<OVShellApplication*>(application);
    OVControlsWindowController* controls = shell->getControlsWindowController();
    ASSERT_NE(controls, nullptr);
    auto* toolbar = dynamic_cast<OVControlsToolbar*>(controls->getToolbar());
    ASSERT_NE(toolbar, nullptr);
    GNWindow* window = controls->getWindow();
    EXPECT_EQ(toolbar->getSuperview(), window->getRootView());
    EXPECT_EQ(toolbar->getFrame().origin.y, 0);
    EXPECT_EQ(toolbar->getFrame().size.height, 30);
    EXPECT_EQ(window->getContentSize().height, 674);
    ASSERT_NE(controls->getTabView(), nullptr);
    EXPECT_EQ(controls->getTabView()->getFrame().origin.y, 30);
    // The first page stands under the tab strip.
    EXPECT_EQ(controls->getControlsView()->getFrame().origin.y, 22);
    EXPECT_EQ(controls->getControlsView()->getSuperview(), controls->getTabView());

    OVControlsStripView* strip = nullptr;
    GNList* subviews = window->getRootView()->getSubviews();
    for (int32_t i = 0; i < subviews->getCount() && !strip; ++i)
        strip = dynamic_cast<OVControlsStripView*>(subviews->getObjectAtIndex(i));
    ASSERT_NE(strip, nullptr);
    GNControlMatrix* matrix = strip->getMatrix();
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(matrix->getSubviews()->getCount(), 3);

    struct Case {
        const char* what;
        std::function<void()> act;
        const char* logged;
    };
    const Case kCases[] = {
        { "a matrix cell", [&] {
             GNControl* fast = matrix->getControlWithTag(2);
             fast->setIntValue(1);
             fast->sendAction();
         }, "Controls: Matrix: 2 sent with flags 0" },
        { "a tool", [&] {
             toolbar->getToolBox()->selectToolAtIndex(3);
             toolbar->getToolBox()->chooseSelectedTool();
         }, "Controls: Tool: Zoom" },
        { "a disabled tool", [&] {
             toolbar->getToolBox()->selectToolAtIndex(2);
             toolbar->getToolBox()->chooseSelectedTool();
         }, nullptr },
        { "a double click in the icons view", [&] { strip->getIconsView()->sendActionForClickCount(2); },
            "Controls: Icons view: opened " },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        c.act();
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged));
        else
            EXPECT_EQ(log.count("Controls: "), 0);
    }
    EXPECT_EQ(matrix->getIntValue(), 2);
}

// The Controls window's controls stand on two pages: the first shows at
// start, the table waits on the second, and selecting that page puts the
// table into the window in place of the first page.
TEST_F(OVShellApplicationTest, TheControlsWindowsTableWaitsOnTheSecondPage)
{
    auto* shell = static_cast<OVShellApplication*>(application);
    OVControlsWindowController* controls = shell->getControlsWindowController();
    ASSERT_NE(controls, nullptr);
    GNTabView* tabs = controls->getTabView();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->getNumberOfItems(), 2);
    EXPECT_EQ(textOf(tabs->getItemAtIndex(0)->getTitle()), "Controls");
    EXPECT_EQ(textOf(tabs->getItemAtIndex(1)->getTitle()), "Table");
    EXPECT_EQ(tabs->getIndexOfSelectedItem(), 0);
    GNTableView* table = controls->getTable();
    ASSERT_NE(table, nullptr);
    GNWindow* window = controls->getWindow();
    EXPECT_EQ(table->getRootView(), nullptr);
    EXPECT_EQ(controls->getControlsView()->getRootView(), window->getRootView());

    tabs->selectItemAtIndex(1);
    EXPECT_EQ(table->getRootView(), window->getRootView());
    EXPECT_EQ(controls->getControlsView()->getSuperview(), nullptr);
    EXPECT_EQ(tabs->getItemAtIndex(1)->getView()->getFrame().origin.y, 22);
    // The table's rows still come from the controller's source.
    EXPECT_EQ(table->getNumberOfRows(), 10000);
    tabs->selectItemAtIndex(0);
    EXPECT_EQ(table->getRootView(), nullptr);
}

// The scroll view of the Controls window, laid out inside its sunken border
// when the definition is read, scrolls its long document by the wheel and
// by its scrollers; the document logs where it stands after each scroll.
TEST_F(OVShellApplicationTest, TheControlsWindowsScrollViewScrollsItsLongDocument)
{
    auto* shell = static_cast<OVShellApplication*>(application);
    OVControlsWindowController* controls = shell->getControlsWindowController();
    ASSERT_NE(controls, nullptr);
    GNScrollView* scrollView = nullptr;
    GNList* subviews = controls->getControlsView()->getSubviews();
    for (int32_t i = 0; i < subviews->getCount() && !scrollView; ++i)
        scrollView = dynamic_cast<GNScrollView*>(subviews->getObjectAtIndex(i));
    ASSERT_NE(scrollView, nullptr);
    GNClipView* clip = scrollView->getClipView();
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(clip->getDocumentView(), nullptr);
    GNScroller* vertical = scrollView->getVerticalScroller();
    ASSERT_NE(vertical, nullptr);
    GNRect clipFrame = clip->getFrame();
    EXPECT_EQ(clipFrame.size.width, 166);
    EXPECT_EQ(clipFrame.size.height, 256);
    EXPECT_EQ(vertical->getFrame().size.height, 272);
    EXPECT_EQ(vertical->getClipView(), clip);
    EXPECT_EQ(vertical->getEffectiveResponder(), clip);
    EXPECT_FLOAT_EQ(vertical->getKnobProportion(), 256.0f / 2400);
    // The scrollers are the scroll view's, not captioned controls.
    EXPECT_EQ(controls->getControlsView()->getControls()->getCount(), 14);

    LogCapture log;
    clip->handleEvent(GNEvent::createWheelEvent(10, 10, -5, 0, 0));
    EXPECT_TRUE(log.contains("Long document at 0, 50"));
    vertical->setFloatValue(1);
    vertical->sendAction();
    EXPECT_TRUE(log.contains("Long document at 0, 2144"));
    EXPECT_EQ(clip->getScrollPosition().y, 2144);
}

// The split view of the Controls window reports to the controller: after
// a drag of its divider the controller logs both panes' widths, once.
TEST_F(OVShellApplicationTest, TheControlsWindowLogsThePanesAfterTheDividerWasDragged)
{
    auto* shell = static_cast<OVShellApplication*>(application);
    OVControlsWindowController* controls = shell->getControlsWindowController();
    ASSERT_NE(controls, nullptr);
    GNSplitView* split = controls->getSplitView();
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(split->getItems()->getCount(), 2);
    controls->getWindow()->display();
    LogCapture log;
    // The divider spans 206 to 217 between two panes of 206.
    pointAt(split, 211, 56);
    display->pressButton(1);
    pointAt(split, 150, 56);
    pointAt(split, 111, 56);
    display->releaseButton(1);
    runPending();
    EXPECT_EQ(log.count("Controls: Split view: panes 106 and 306"), 1);
    EXPECT_EQ(log.count("Controls: Split view:"), 1);
}

// What the window shows: its backing store's pixels, row after row.
std::vector<uint32_t> pixelsOf(PlatformDisplay* display, GNWindow* window)
{
    std::shared_ptr<PlatformSurface> store = display->getBackingStore(window->getWindowHandle());
    if (!store)
        return {};
    std::vector<uint32_t> pixels(static_cast<size_t>(store->getWidth()) * static_cast<size_t>(store->getHeight()));
    for (int32_t y = 0; y < store->getHeight(); ++y)
        store->getPixelRow(y, pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(store->getWidth()));
    return pixels;
}

std::vector<std::string> captionsOf(OVControlsView* view)
{
    std::vector<std::string> captions;
    GNList* list = view->getControls();
    for (int32_t i = 0; i < list->getCount(); ++i)
        captions.push_back(textOf(view->getCaptionOfControl(static_cast<GNControl*>(list->getObjectAtIndex(i)))));
    return captions;
}

int32_t openWindowsTitled(const char* title)
{
    int32_t count = 0;
    GNList* open = GNWindow::getOpenWindows();
    for (int32_t i = 0; i < open->getCount(); ++i)
        count += textOf(static_cast<GNWindow*>(open->getObjectAtIndex(i))->getTitle()) == title;
    return count;
}

TEST_F(OVShellApplicationTest, TheControlsWindowComesBackWholeAfterItWasClosed)
{
    auto* shell = static_cast<OVShellApplication*>(application);
    OVControlsWindowController* first = shell->getControlsWindowController();
    ASSERT_NE(first, nullptr);
    first->getWindow()->display();
    const std::vector<uint32_t> shownAtStart = pixelsOf(display, first->getWindow());
    ASSERT_FALSE(shownAtStart.empty());
    const std::vector<std::string> captionsAtStart = captionsOf(first->getControlsView());
    EXPECT_EQ(captionsAtStart,
        (std::vector<std::string> { "Slider: 0.50", "Slider on release: 25.00", "Disabled slider: 0.75",
            "Vertical: 0.25", "Check box: 0.00", "Push button: 0.00", "Radio button: 0.00", "Pop-up button: 0.00",
            "Label: 0.00", "Progress bar: 0.60", "Text field: ", "Drag to change: 50", "Combo box: ",
            "Image view: 0.00" }));

    struct Closing {
        const char* how;
        std::function<void(GNWindow*)> close;
    };
    const std::vector<Closing> ways {
        { "the close box", [this](GNWindow* window) { display->closeByUser(window->getWindowHandle()); } },
        { "Window > Close Window",
            [this](GNWindow*) { submenuTitled("Window")->getItemAtIndex(0)->performAction(); } },
    };
    // Each way twice: a window made anew may get the handle of one closed.
    for (int round = 0; round < 2; ++round) {
        for (const Closing& way : ways) {
            SCOPED_TRACE(testing::Message() << way.how << ", round " << round);
            drainPool();
            OVControlsWindowController* before = shell->getControlsWindowController();
            ASSERT_NE(before, nullptr);
            GNWeak<OVControlsWindowController> closedController = before;
            GNWeak<GNWindow> closedWindow = before->getWindow();
            GNWeak<GNControl> closedControl
                = static_cast<GNControl*>(before->getControlsView()->getControls()->getObjectAtIndex(0));
            EXPECT_EQ(application->getKeyWindow(), before->getWindow());

            way.close(before->getWindow());
            runPending();
            EXPECT_FALSE(before->isWindowVisible());
            EXPECT_FALSE(closedWindow.refersTo(application->getKeyWindow()));
            submenuTitled("Window")->getItemWithTitle(str("Controls"))->performAction();
            runPending();
            drainPool();

            // The closed window went with its controller and its controls:
            // nothing is left that could send to a controller that is gone.
            EXPECT_FALSE(closedController);
            EXPECT_FALSE(closedWindow);
            EXPECT_FALSE(closedControl);
            EXPECT_EQ(openWindowsTitled("Controls"), 1);

            OVControlsWindowController* controls = shell->getControlsWindowController();
            ASSERT_NE(controls, nullptr);
            ASSERT_NE(controls->getWindow(), nullptr);
            EXPECT_TRUE(controls->isWindowVisible());
            EXPECT_EQ(application->getKeyWindow(), controls->getWindow());
            EXPECT_EQ(textOf(controls->getWindow()->getTitle()), "Controls");
            EXPECT_EQ(captionsOf(controls->getControlsView()), captionsAtStart);
            controls->getWindow()->display();
            EXPECT_TRUE(pixelsOf(display, controls->getWindow()) == shownAtStart) << "the window shows otherwise";

            // Every control sends to the new controller, which logs.
            GNList* list = controls->getControlsView()->getControls();
            for (int32_t i = 0; i < list->getCount(); ++i)
                EXPECT_EQ(static_cast<GNControl*>(list->getObjectAtIndex(i))->getResponder(), controls) << i;
            auto* slider = static_cast<GNControl*>(list->getObjectAtIndex(0));
            LogCapture log;
            slider->setFloatValue(0.5f);
            slider->sendActionWithFlags(0);
            EXPECT_TRUE(log.contains("Controls: Slider: 0.50 sent with flags 0"));
        }
    }
}

TEST_F(OVShellApplicationTest, TheControlsWindowGoesWithTheApplication)
{
    auto* shell = static_cast<OVShellApplication*>(application);
    drainPool();
    GNWeak<OVControlsWindowController> controller = shell->getControlsWindowController();
    ASSERT_TRUE(controller);
    GNWeak<GNWindow> window = controller->getWindow();
    ASSERT_TRUE(window);
    application->release();
    application = nullptr;
    // The window goes once its close notification, queued for the idle
    // pass, has gone out.
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    drainPool();
    EXPECT_FALSE(controller);
    EXPECT_FALSE(window);
    EXPECT_EQ(openWindowsTitled("Controls"), 0);
}

TEST_F(OVShellApplicationTest, EachFileOpensOneTextDocumentListedInTheWindowMenu)
{
    std::string first = folders.writeFile("Strings.tsld", "x");
    std::string second = folders.writeFile("Brass.tsld", "y");
    // Held: each pass drains the pool.
    GNRef<GNFilePath> firstPath = GNFilePath::createWithPosixPath(str(first.c_str()));
    GNRef<GNFilePath> secondPath = GNFilePath::createWithPosixPath(str(second.c_str()));
    for (GNFilePath* path : { firstPath.get(), secondPath.get(), firstPath.get() }) {
        EXPECT_TRUE(application->openDocumentAtPath(path));
        runPending();
    }
    // The second request for the first file brings its window forward.
    EXPECT_EQ(titlesOf(submenuTitled("Window")),
        (std::vector<std::string> { "Close Window", "Controls", "Alert", "People", "-", "Strings.tsld", "Brass.tsld" }));
    EXPECT_EQ(textOf(application->getKeyWindow()->getTitle()), "Strings.tsld");
    EXPECT_EQ(textOf(submenuTitled("Window")->getItemAtIndex(5)->getKeyEquivalent()), "Command-1");
    // Each window shows its file's text.
    auto* document = dynamic_cast<OVTextDocument*>(application->getDocumentForFilePath(firstPath));
    ASSERT_NE(document, nullptr);
    auto* controller = static_cast<OVTextWindowController*>(document->getWindowControllers()->getObjectAtIndex(0));
    EXPECT_EQ(textOf(controller->getTextView()->getString()), "x");
    // Closing the key window takes it out of the list and closes its document.
    GNMenuItem* close = submenuTitled("Window")->getItemAtIndex(0);
    close->performAction();
    runPending();
    EXPECT_EQ(titlesOf(submenuTitled("Window")),
        (std::vector<std::string> { "Close Window", "Controls", "Alert", "People", "-", "Brass.tsld" }));
    EXPECT_EQ(application->getDocuments()->getCount(), 1);
}

// Typed into, a text document is edited; File > Save writes its text; its
// window closes without a question, and File > Open Recent opens it again.
TEST_F(OVShellApplicationTest, ATextDocumentIsEditedSavedClosedAndReopenedFromTheRecentFiles)
{
    // The preferences, and with them the recent files, outlive the
    // application of an earlier case in this process: "Clear" empties the
    // list first.
    if (GNMenu* earlier = submenuTitled("File")->getItemAtIndex(1)->getSubmenu();
        earlier && earlier->getNumberOfItems() > 0)
        earlier->getLastItem()->performAction();
    std::string file = folders.writeFile("Notes.txt", "Hello");
    ASSERT_TRUE(application->openDocumentAtPath(GNFilePath::createWithPosixPath(str(file.c_str()))));
    runPending();
    auto* document = static_cast<OVTextDocument*>(application->getDocuments()->getObjectAtIndex(0));
    GNRef<OVTextDocument> keep(document);
    EXPECT_FALSE(document->isDocumentEdited());
    // Past the five characters, typing appends.
    for (int i = 0; i < 5; ++i)
        key(PlatformKeyRight);
    type(" world");
    runPending();
    EXPECT_EQ(textOf(document->getText()), "Hello world");
    EXPECT_TRUE(document->isDocumentEdited());
    // Each typed character is one step: Edit > Undo takes the last one
    // back, in the window too; Redo brings it again.
    auto* controller = static_cast<OVTextWindowController*>(document->getWindowControllers()->getObjectAtIndex(0));
    const struct {
        int32_t item;
        const char* text;
    } steps[] = { { 0, "Hello worl" }, { 1, "Hello world" } };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        submenuTitled("Edit")->update();
        ASSERT_TRUE(submenuTitled("Edit")->getItemAtIndex(step.item)->isEnabled());
        submenuTitled("Edit")->getItemAtIndex(step.item)->performAction();
        runPending();
        EXPECT_EQ(textOf(document->getText()), step.text);
        EXPECT_EQ(textOf(controller->getTextView()->getString()), step.text);
    }

    submenuTitled("File")->getItemAtIndex(2)->performAction();
    EXPECT_EQ(readFile(file), "Hello world");
    EXPECT_FALSE(document->isDocumentEdited());

    submenuTitled("Window")->getItemAtIndex(0)->performAction();
    runPending();
    EXPECT_EQ(application->getDocuments()->getCount(), 0);

    GNMenu* recent = submenuTitled("File")->getItemAtIndex(1)->getSubmenu();
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(titlesOf(recent), (std::vector<std::string> { "Notes.txt", "-", "Clear" }));
    recent->getItemAtIndex(0)->performAction();
    runPending();
    ASSERT_EQ(application->getDocuments()->getCount(), 1);
    auto* reopened = static_cast<OVTextDocument*>(application->getDocuments()->getObjectAtIndex(0));
    EXPECT_EQ(textOf(reopened->getText()), "Hello world");
    EXPECT_EQ(textOf(application->getKeyWindow()->getTitle()), "Notes.txt");
}

TEST_F(OVShellApplicationTest, AFilePlayerOnTheNullDeviceAnnouncesTheRangeEndThroughATimer)
{
    GNRef<GNSoundFile> file = makeCachedTestFile(sounds / "range.wav", 20000, 1, 44100);
    GNOwned<GNAudioNullDevice> device = GNAudioNullDevice::allocAndInit();
    GNRef<GNAudioFilePlayer> player = GNAudioFilePlayer::create();
    player->setOutputChannelFormat(GNAudioStereo);
    player->setSampleRate(44100);
    player->setBufferSize(1024);
    player->setSoundFileWithRange(file, 0, 1000, 0);
    GNAudioProcessorConnect(player, device.get());
    device->loadDriver();
    device->run();
    player->run();
    GNOwned<HeardNames> heard = HeardNames::allocAndInit();
    GNDistributedNotificationCenter::getSharedCenter()->addObserver(heard.get(),
        GNAudioFilePlayer::getDidPlayRangeNotificationName(), nullptr);

    device->renderNextBuffer();  // passes the range's end
    runPending();
    EXPECT_TRUE(heard->names.empty());
    // The player's repeating timer, a timer of the application, posts it.
    clock.advance(GNAudioFilePlayer::kTimerInterval);
    runPending();
    EXPECT_EQ(heard->names, std::vector<std::string> { "GNAudioFilePlayerDidPlayRangeNotification" });
    EXPECT_FALSE(player->isPlayingInRange());

    GNDistributedNotificationCenter::getSharedCenter()->removeObserver(heard.get(), nullptr, nullptr);
    device->stop();
    player->stop();
    GNAudioProcessorDisconnect(player, device.get());
}

TEST_F(OVShellApplicationTest, BackgroundWritingIsFlushedByTheApplicationsTimer)
{
    GNRef<GNSoundFile> file = GNSoundFile::createForWritingAtPath(filePathOf(sounds / "take.wav"),
        GNSoundFileFormatWAVE, 1, 44100, GNAudioSampleFormatInt16);
    file->openWriteBuffers(256, 1.0);
    std::vector<float> samples(256, 0.25f);
    const float* channels[] = { samples.data() };
    LogCapture log;
    for (int buffer = 0; buffer < 40; ++buffer)
        ASSERT_TRUE(file->enqueueSamples(channels));
    runPending();
    EXPECT_EQ(file->getSampleCount(), 0);
    clock.advance(0.34);
    runPending();
    EXPECT_EQ(file->getSampleCount(), 40 * 256);
    EXPECT_EQ(file->getDroppedFrameCount(), 0);
    EXPECT_FALSE(log.contains("background writing fell behind"));
    file->closeWriteBuffers();
    file->close();
}

TEST_F(OVShellApplicationTest, TheSoundbankCatalogueIsSavedByTheApplicationsTimerAfterAChange)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // Static: the passes below empty the autorelease pool.
    GNString* key = GNString::createStaticWithConstCString("SVSoundbankPreferences");
    preferences->setObjectForKey(nullptr, key);
    struct Step {
        double seconds;  // the clock moves on this far
        bool changed;    // the catalogue changed before
        bool saved;      // a catalogue is in the preferences after
        bool changedAfter;
    };
    const Step steps[] = {
        { 1.1, false, false, false },  // no change: nothing written
        { 0.3, true, false, true },    // changed, but the timer is not due
        { 0.8, false, true, false },   // the timer's next firing saves it
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.seconds);
        if (step.changed)
            SVSoundbank::setCatalogueChanged(true);
        clock.advance(step.seconds);
        runPending();
        EXPECT_EQ(dynamic_cast<GNData*>(preferences->getObjectForKey(key)) != nullptr, step.saved);
        EXPECT_EQ(SVSoundbank::isCatalogueChanged(), step.changedAfter);
    }
    preferences->setObjectForKey(nullptr, key);
}

TEST_F(OVShellApplicationTest, TheApplicationsPreferencesDecideWhichFilesAreTried)
{
    // A WAVE file under a name that is no sound file's.
    makeCachedTestFile(sounds / "take.wav", 100, 1, 44100);
    std::filesystem::rename(sounds / "take.wav", sounds / "take.dat");
    GNFilePath* path = filePathOf(sounds / "take.dat");
    for (bool readsAll : { false, true }) {
        SCOPED_TRACE(readsAll);
        GNPreferences::getSharedPreferences()->setObjectForKey(GNNumber::createWithBool(readsAll),
            str("GNSoundFileReadsAllFileTypes"));
        GNSoundFile::resetFileRecognitionForTesting();
        EXPECT_EQ(GNSoundFile::canReadFileAtPath(path), readsAll);
    }
}

TEST_F(OVShellApplicationTest, TheAudioLayersAlertsClassesAndFileTypesAreTheApplications)
{
    GNAudioDeviceAlertFunction alert = GNAudioDevice::getAlertFunction();
    ASSERT_NE(alert, nullptr);
    // It shows the alert panel, whose second button answers 1.
    LogCapture log;
    int32_t answer = -1;
    EXPECT_EQ(titleOfAlertAnsweredDuring(1, [&] {
        answer = alert(str("Audio"), str("The device stopped."), str("OK"), str("Settings"), nullptr);
    }),
        "Audio");
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(log.contains("Alert \"Audio\": The device stopped. [OK]"));
    EXPECT_NE(getClassDescriptionWithName("GNAudioProcessor"), nullptr);
    EXPECT_EQ(GNCharacterFormat::getDefaultRenderingStyle(), GNCharacterRenderingSystemDefault);
    GNFileType* midi = GNFileType::getFileTypeForExtension(str("mid"));
    ASSERT_NE(midi, nullptr);
    EXPECT_TRUE(GNFileType::getRegisteredFileTypes()->containsObjectIdenticalTo(midi));
}

// Tone-scale files are known by their extensions, and a Scala file that
// cannot be read is announced in the application's alert panel.
TEST_F(OVShellApplicationTest, ToneScaleFileTypesAndTheScalaReadersAlertAreTheApplications)
{
    EXPECT_EQ(GNFileType::getFileTypeForExtension(str("sts")), RKToneScale::getToneScaleFileType());
    EXPECT_EQ(GNFileType::getFileTypeForExtension(str("scl")), RKToneScale::getScalaFileType());
    const std::filesystem::path file = sounds / "broken.scl";
    std::ofstream(file) << "A description and nothing else";
    LogCapture log;
    RKToneScale* read = nullptr;
    EXPECT_EQ(titleOfAlertAnsweredDuring(0, [&] {
        read = RKToneScale::createFromScalaFile(GNFilePath::createWithPosixPath(str(file.c_str())));
    }),
        "Read Scala Format Scale");
    EXPECT_EQ(read, nullptr);
    EXPECT_TRUE(log.contains("Alert \"Read Scala Format Scale\": Cannot Read  File broken.scl! [OK]"));
    RKToneScale::setAlertFunction(nullptr);
}

// The start-up connects the notes record to the general pasteboard: what
// the model writes is there under its type, and bytes another program put
// there under the type read as no record.
TEST_F(OVShellApplicationTest, TheNotesRecordGoesThroughTheGeneralPasteboard)
{
    GNPasteboard* general = GNPasteboard::getGeneralPasteboard();
    GNString* type = SVNotesPasteboard::getPboardType();
    SVNotesPasteboard::writeRecord(
        GNDictionary::createWithObjectsAndKeys(GNNumber::createWithDouble(2.5), str("ExternalStart")));
    EXPECT_NE(general->getData(type), nullptr);
    EXPECT_TRUE(SVNotesPasteboard::isRecordPresent());
    GNDictionary* record = SVNotesPasteboard::readRecord();
    ASSERT_NE(record, nullptr);
    auto* start = dynamic_cast<GNNumber*>(record->getObjectForKey(str("ExternalStart")));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->getDoubleValue(), 2.5);

    general->clearContents();
    const char foreign[] = "not a notes record";
    general->setData(GNData::createWithBytes(foreign, sizeof foreign), type, 0);
    LogCapture log;
    EXPECT_TRUE(SVNotesPasteboard::isRecordPresent());
    EXPECT_EQ(SVNotesPasteboard::readRecord(), nullptr);
    // A new copy replaces them.
    SVNotesPasteboard::writeRecord(
        GNDictionary::createWithObjectsAndKeys(GNNumber::createWithDouble(4.0), str("ExternalStart")));
    record = SVNotesPasteboard::readRecord();
    ASSERT_NE(record, nullptr);
    start = dynamic_cast<GNNumber*>(record->getObjectForKey(str("ExternalStart")));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->getDoubleValue(), 4.0);
}

TEST_F(OVShellApplicationTest, TheIdlePassRecomputesTheQueuedWaveSegments)
{
    SVSourceWave* wave = SVSourceWave::create();
    wave->setDurationAndFrameRate(2.0, 441.0);
    GNRef<SVWaveSegment> segment = SVWaveSegment::allocAndInit();
    segment->_setSourceWave(wave);
    segment->_setTimeOffsetToSourceWaveAndDuration(0.0, 1.0, 0, 441, 0.002, 0.002);
    SVMelodyNote* note = SVMelodyNote::create();
    note->_setStartInSourceWave(0.0);
    note->_setEndInSourceWave(1.0);
    segment->_addNote(note);
    ASSERT_TRUE(SVWaveSegment::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(segment));
    application->runIdlePass();
    EXPECT_FALSE(SVWaveSegment::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(segment));
    EXPECT_TRUE(segment->getPlayData(SVWaveSegment::TimeTable)->isValid());
}

TEST_F(OVShellApplicationTest, TheIdlePassStartsTheMidiRebuildOfAMelodyThatSends)
{
    GNRef<SVMelody> melody = GNRef<SVMelody>::adopt(SVMelody::allocAndInit().detach());
    melody->_setShouldSendMidi(true);
    melody->_setVelocityMapLowLimit(0.2f);
    ASSERT_TRUE(SVMelody::getMelodiesWaitingForMidiUpdate()->containsObjectIdenticalTo(melody));
    application->runIdlePass();
    EXPECT_FALSE(SVMelody::getMelodiesWaitingForMidiUpdate()->containsObjectIdenticalTo(melody));
    // On the application's timers, which the start-up handed the model.
    EXPECT_TRUE(melody->isMidiUpdateTimerRunning());
}

namespace {

TEST_F(OVShellApplicationTest, TheOutsideDecodersProgressShowsInTheProgressPanel)
{
    // The start-up installed the decoder's progress hooks: a decoder that
    // reports 42 % moves the shared panel's bar, and its end hides it.
    const std::filesystem::path decoder = sounds / "decoder.sh";
    {
        std::ofstream script(decoder);
        script << "#!/bin/sh\nprintf ' 42 percent'\n";
    }
    std::filesystem::permissions(decoder, std::filesystem::perms::owner_all);
    const std::filesystem::path source = sounds / "take.mp3";
    std::ofstream(source) << "mp3";
    GNSoundFile::setDecoderPath(GNFilePath::createWithPosixPath(GNString::createWithCString(decoder.c_str())));
    const bool decoded = GNSoundFile::decodeSoundFile(
        GNFilePath::createWithPosixPath(GNString::createWithCString(source.c_str())),
        GNFilePath::createWithPosixPath(GNString::createWithCString((sounds / "take.wav").c_str())));
    GNSoundFile::setDecoderPath(nullptr);
    EXPECT_TRUE(decoded);
    GNProgressPanel* panel = GNProgressPanel::getSharedProgressPanel();
    EXPECT_FLOAT_EQ(panel->getLastProgress(), 0.42f);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isClosing());
    EXPECT_EQ(application->getModalNesting(), 0);
    runPending();
    EXPECT_FALSE(panel->isVisible());
}

} // namespace

// The band of custom controls along the bottom of the Controls window, as a
// user drives it: a knob turned by a drag, the colour well's panel picking
// a custom colour, and the triangle growing the window for its two
// controls, which then log like the others, and shrinking it again.
TEST_F(OVShellApplicationTest, TheControlsWindowsCustomBandTurnsPicksAndDiscloses)
{
    auto* shell = static_cast<OVShellApplication*>(application);
    OVControlsWindowController* controls = shell->getControlsWindowController();
    ASSERT_NE(controls, nullptr);
    GNWindow* window = controls->getWindow();
    OVCustomControlsView* band = nullptr;
    GNList* rootViews = window->getRootView()->getSubviews();
    for (int32_t i = 0; i < rootViews->getCount() && !band; ++i)
        band = dynamic_cast<OVCustomControlsView*>(rootViews->getObjectAtIndex(i));
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->getControls()->getCount(), 7);
    EXPECT_EQ(window->getContentSize().height, 674);
    window->display();
    auto click = [&](GNView* view, float x, float y) {
        pointAt(view, x, y);
        display->pressButton(1);
        display->releaseButton(1);
    };
    LogCapture log;

    // 25 pixels to the right turn the pan knob (-1 ... 1) by half its range.
    pointAt(band->getPanKnob(), 20, 20);
    display->pressButton(1);
    pointAt(band->getPanKnob(), 45, 20);
    display->releaseButton(1);
    runPending();
    EXPECT_TRUE(log.contains("Controls: Pan: 0.50 sent with flags 1"));
    EXPECT_TRUE(log.contains("Controls: Pan: 0.50 sent with flags 3"));

    // The arrows step the field.
    GNView* arrows = band->getStepField()->getAccessoryView();
    ASSERT_NE(arrows, nullptr);
    click(arrows, 7, 4);
    runPending();
    EXPECT_TRUE(log.contains("Controls: Steps: 11 sent with flags 0"));

    // The well's panel opens over the window; custom colour 0 and OK.
    GNColorPanel::setCustomColorAtIndex(0, GNColorPanel::Bytes { 0, 0, 255, 255 });
    bool panelOverWindow = false;
    TimerSteps steps;
    steps.run({ [&] {
                   GNColorPanel* panel = GNColorPanel::getCurrentColorPanel();
                   ASSERT_NE(panel, nullptr);
                   GNRect owner = window->getFrame();
                   GNRect shown = panel->findWindow()->getFrame();
                   panelOverWindow = shown.origin.x > owner.origin.x && shown.origin.y > owner.origin.y
                       && shown.origin.x + shown.size.width < owner.origin.x + owner.size.width;
                   GNRect cell = panel->getCustomColorRect(0);
                   click(panel, cell.origin.x + 4, cell.origin.y + 4);
               },
        [&] {
            GNColorPanel* panel = GNColorPanel::getCurrentColorPanel();
            ASSERT_NE(panel, nullptr);
            panel->confirmColor(nullptr);
        } });
    click(band->getColorWell(), 30, 15);
    runPending();
    EXPECT_TRUE(panelOverWindow);
    EXPECT_TRUE(log.contains("Controls: Colour: #0000FF sent with flags 0"));

    // The triangle opens: the window grows by the two controls, which log.
    GNTriangle* triangle = band->getTriangle();
    click(triangle, 8, 8);
    runPending();
    EXPECT_TRUE(log.contains("Controls: More: 1.00 sent with flags 0"));
    EXPECT_EQ(window->getContentSize().height, 718);
    EXPECT_EQ(band->getFrame().size.height, 128);
    GNControl* loop = nullptr;
    GNList* bandViews = band->getSubviews();
    for (int32_t i = 0; i < bandViews->getCount() && !loop; ++i) {
        auto* control = dynamic_cast<GNControl*>(bandViews->getObjectAtIndex(i));
        if (control && control->GNView::getToolTip() && textOf(control->GNView::getToolTip()) == "Loop")
            loop = control;
    }
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->getFrame().origin.y, 100);
    click(loop, 5, 9);
    runPending();
    EXPECT_TRUE(log.contains("Controls: Loop: 1.00 sent with flags 0"));
    click(triangle, 8, 8);
    runPending();
    EXPECT_TRUE(log.contains("Controls: More: 0.00 sent with flags 0"));
    EXPECT_EQ(window->getContentSize().height, 674);
    EXPECT_EQ(band->getFrame().size.height, 84);
    EXPECT_EQ(loop->getSuperview(), triangle->getContentWindow()->getRootView());
}

// The start-up lets the user's MIDI devices start, and a control surface's
// action travels as the menu command of that name does.
TEST_F(OVShellApplicationTest, AControlSurfaceActionTravelsAsAMenuCommand)
{
    EXPECT_TRUE(GNMidiDevice::areDevicesActive());
    auto* shell = static_cast<OVShellApplication*>(application);
    GNRef<OVControlsWindowController> closing = shell->getControlsWindowController();
    ASSERT_NE(closing, nullptr);
    closing->getWindow()->performClose();
    runPending();
    ASSERT_EQ(closing->getWindow(), nullptr);

    GNMidiControllerDevice* device = GNMidiControllerDevice::create();
    GNMidiControllerMapping* mapping = GNMidiControllerMapping::create();
    mapping->setNoteOrControllerNumber(20);
    mapping->setActionName(GNString::createWithCString("OVShowControlsWindow"));
    device->getCurrentBank()->addMapping(mapping);
    device->rebuildEventTable();
    GNMidiControllerAction* action = device->getActionForEvent(GNMidiEvent::createWithBytes(0xB0, 20, 127));
    ASSERT_NE(action, nullptr);
    device->performMappedAction(action);
    runPending();
    OVControlsWindowController* reopened = shell->getControlsWindowController();
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(reopened, closing.get());
    EXPECT_TRUE(reopened->isWindowVisible());

    // Whether a surface's button acts on its release too is the action
    // pool's answer.
    GNActionPool::getSharedActionPool()->registerAction(GNString::createWithCString("OVTestHoldAction"),
        GNString::createWithCString("Hold"), nullptr, nullptr,
        GNList::createWithObjects(GNNumber::createWithInt(2)));
    EXPECT_TRUE(GNMidiControllerDevice::isKeyReleaseSensitiveAction(GNString::createWithCString("OVTestHoldAction")));
    EXPECT_FALSE(GNMidiControllerDevice::isKeyReleaseSensitiveAction(GNString::createWithCString("OVShowControlsWindow")));
}

// Typed into, a text document is undone with Ctrl+Z, one typed character a
// step, and redone and undone again from the undo history, which counts the
// steps from now; the Edit menu names them.
TEST_F(OVShellApplicationTest, EditUndoesAndRedoesThroughTheUndoHistory)
{
    std::string file = folders.writeFile("Notes.txt", "Hello");
    ASSERT_TRUE(application->openDocumentAtPath(GNFilePath::createWithPosixPath(str(file.c_str()))));
    runPending();
    auto* document = static_cast<OVTextDocument*>(application->getDocuments()->getObjectAtIndex(0));
    GNRef<OVTextDocument> keep(document);
    for (int i = 0; i < 5; ++i)
        key(PlatformKeyRight);
    type(" wor");
    runPending();
    ASSERT_EQ(textOf(document->getText()), "Hello wor");

    GNMenu* edit = submenuTitled("Edit");
    GNMenu* history = edit->getItemAtIndex(2)->getSubmenu();
    ASSERT_NE(history, nullptr);
    auto historyLines = [&] {
        std::vector<std::string> lines;
        for (int32_t i = 0; i < history->getNumberOfItems(); ++i) {
            GNMenuItem* item = history->getItemAtIndex(i);
            lines.push_back(item->isSeparatorItem() ? "-"
                                                    : std::to_string(item->getTag()) + " " + textOf(item->getTitle()));
        }
        return lines;
    };
    const struct {
        const char* what;
        std::function<void()> step;
        const char* text;
        const char* undoTitle;
        const char* redoTitle;
        std::vector<std::string> history;
    } kSteps[] = {
        { "typed", [] {}, "Hello wor", "Undo Typing", "Redo",
            { "1 Undo Typing", "2 Undo Typing", "3 Undo Typing", "4 Undo Typing" } },
        // Ctrl+Z goes through the menu bar's accelerators.
        { "Ctrl+Z",
            [&] {
                display->pressKey(PlatformKeyControl);
                display->pressKey('Z', U'z');
                display->releaseKey('Z');
                display->releaseKey(PlatformKeyControl);
                dispatchPending();
            },
            "Hello wo", "Undo Typing", "Redo Typing",
            { "-1 Redo Typing", "-", "1 Undo Typing", "2 Undo Typing", "3 Undo Typing" } },
        // The third undo step from now: three at once.
        { "history, undo 3", [&] { history->getItemAtIndex(4)->performAction(); }, "Hello", "Undo", "Redo Typing",
            { "-4 Redo Typing", "-3 Redo Typing", "-2 Redo Typing", "-1 Redo Typing" } },
        { "history, redo 4", [&] { history->getItemAtIndex(0)->performAction(); }, "Hello wor", "Undo Typing", "Redo",
            { "1 Undo Typing", "2 Undo Typing", "3 Undo Typing", "4 Undo Typing" } },
    };
    for (const auto& s : kSteps) {
        SCOPED_TRACE(s.what);
        history->update();
        s.step();
        runPending();
        EXPECT_EQ(textOf(document->getText()), s.text);
        EXPECT_EQ(textOf(edit->getItemAtIndex(0)->getTitle()), s.undoTitle);
        EXPECT_EQ(textOf(edit->getItemAtIndex(1)->getTitle()), s.redoTitle);
        EXPECT_EQ(historyLines(), s.history);
    }
}

// A key the user bound to an action performs it whichever window has the keys.
TEST_F(OVShellApplicationTest, AUserShortCutActsInEveryWindow)
{
    GNShortCutHandler* handler = GNShortCutHandler::getSharedShortCutHandler();
    handler->setShortCut(GNEvent::getKeyEventForKeyDescription(str("F6")), str("OVShowPeopleWindow"));
    std::string file = folders.writeFile("Notes.txt", "Hello");
    ASSERT_TRUE(application->openDocumentAtPath(GNFilePath::createWithPosixPath(str(file.c_str()))));
    runPending();
    auto peopleShown = [&] {
        for (int32_t i = 0; i < GNWindow::getOpenWindows()->getCount(); ++i) {
            auto* window = static_cast<GNWindow*>(GNWindow::getOpenWindows()->getObjectAtIndex(i));
            if (textOf(window->getTitle()) == "People" && window->isVisible())
                return true;
        }
        return false;
    };
    const char* kWindows[] = { "Notes.txt", "Controls" };
    for (const char* title : kWindows) {
        SCOPED_TRACE(title);
        for (int32_t i = 0; i < GNWindow::getOpenWindows()->getCount(); ++i) {
            auto* window = static_cast<GNWindow*>(GNWindow::getOpenWindows()->getObjectAtIndex(i));
            if (textOf(window->getTitle()) == "People")
                window->performClose();
            else if (textOf(window->getTitle()) == title)
                window->makeKeyAndOrderFront();
        }
        runPending();
        ASSERT_EQ(textOf(application->getKeyWindow()->getTitle()), title);
        ASSERT_FALSE(peopleShown());
        key(PlatformKeyF1 + 5);
        runPending();
        EXPECT_TRUE(peopleShown());
    }
    // The key is kept with the preferences for the next run.
    auto* stored = GNShortCutHandler::createCheckedShortCuts(
        GNPreferences::getSharedPreferences()->getObjectForKey(str("GNShortCuts")), nullptr);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(textOf(static_cast<GNString*>(stored->getObjectForKey(GNEvent::getKeyEventForKeyDescription(str("F6"))))),
        "OVShowPeopleWindow");
}

// On the "Short Cuts" page People takes Select All's key after the question;
// with the panel closed, the key shows People in the Controls window.
TEST_F(OVShellApplicationTest, AKeyGivenOnTheShortCutsPageRunsItsCommandOnceThePanelCloses)
{
    GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
    EXPECT_TRUE(panel->isGroupHeightSizable(str("Short Cuts")));
    EXPECT_EQ(GNShortCutPrefCtrl::getShortCutFileType(), OVShellApplication::getShortCutFileType());
    panel->showPanel();
    panel->selectGroup(str("Short Cuts"));
    runPending();
    auto* page = static_cast<GNShortCutPrefCtrl*>(panel->getControllersOfGroup(str("Short Cuts"))->getObjectAtIndex(0));
    ASSERT_NE(page->getOutlineView(), nullptr);
    GNShortCutTableView* outline = page->getOutlineView();
    outline->expandAll();
    outline->selectRow(outline->getRowForItem(
        GNActionPool::getSharedActionPool()->getRegistrationForActionName(str("OVShowPeopleWindow"))));
    ASSERT_GE(outline->getSelectedRow(), 0);
    auto controlA = [&] {
        display->pressKey(PlatformKeyControl);
        display->pressKey('A', U'a');
        display->releaseKey('A');
        display->releaseKey(PlatformKeyControl);
        runPending();
    };
    EXPECT_EQ(titleOfAlertAnsweredDuring(0, controlA), "Short Cut");
    EXPECT_EQ(textOf(submenuTitled("Edit")->getItemAtIndex(7)->getKeyEquivalent()), "(null)");

    panel->getWindow()->performClose();
    runPending();
    GNWindow* controls = static_cast<OVShellApplication*>(application)->getControlsWindowController()->getWindow();
    controls->makeKeyAndOrderFront();
    runPending();
    controlA();
    bool peopleShown = false;
    for (int32_t i = 0; i < GNWindow::getOpenWindows()->getCount(); ++i) {
        auto* window = static_cast<GNWindow*>(GNWindow::getOpenWindows()->getObjectAtIndex(i));
        peopleShown = peopleShown || (textOf(window->getTitle()) == "People" && window->isVisible());
    }
    EXPECT_TRUE(peopleShown);

    // The panel and the keys are the process's: later cases start afresh.
    page->removeControls();
    panel->close();
    GNShortCutHandler::getSharedShortCutHandler()->resetShortCuts();
}
