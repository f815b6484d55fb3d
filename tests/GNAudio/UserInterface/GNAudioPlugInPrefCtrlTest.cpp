// The plug-in pane in a preferences panel of its own on the headless
// display, over the project's test plug-ins scanned from a folder of the
// test's own by the real test program: the cells of each row, the warning
// before a plug-in that crashed is switched on, the greyed rows that cannot
// be switched, the sort orders, VST off and on, a new folder, a rescan and
// the log window.
#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioPlugInScanProgress.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNAudio/UserInterface/GNAudioPlugInPrefCtrl.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDialogs.h"
#include "Platform/PlatformProcess.h"
#include "tests/GNAudio/UserInterface/PageInPanel.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The folder with the built test plug-ins, given by the build. Nothing is scanned here;
// `install()` copies single libraries out of it, so a test decides exactly what a scan finds.
const std::string kFolder = GN_TEST_PLUGIN_FOLDER;

GNString* gn(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

using Lines = std::vector<std::string>;

// A scan reports to this object and shows nothing. It never asks for a cancel, so a rebuild is not
// cut short from here and the rows do not depend on a panel being open.
class QuietProgress : public GNAudioPlugInScanProgress {
public:
    void showStartupMessage(GNString*) override { }
    bool isPanelVisible() override { return false; }
    void openPanel(bool) override { }
    void closePanel() override { }
    void showMessage(GNString*) override { }
    bool isCancelRequested() override { return false; }
};

// Builds a known list by really scanning three copied libraries before each test, then lets the
// test open the pane with `show()`. Together with Reverb, which is not in the scanned folder, that
// makes four rows. Tests change descriptions or press the pane's controls, then read the result
// through `rows()`, `titles()` and `storedOn()`. Rows move with every sort and rescan, so they are
// looked up by title and not kept as fixed numbers.
class GNAudioPlugInPrefCtrlTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(application->createFrameWindow(0, 0, 800, 600, 1));
        const std::string program = PlatformProcess::getProgramPath();
        // Cuts the program's name off its path and looks beside it: "/a/b/tests" gives
        // "/a/b/Resources". The pane's definitions have to be findable before `show()` opens it.
        GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(gn(program.substr(0, program.rfind('/')) + "/Resources")));
        preferences = useTestPreferences();
        // The known list and the chosen folder are cleared before the folder is set and scanned,
        // so no result or path kept from an earlier test can show up in the rows.
        preferences->setObjectForKey(nullptr, GNAudioPlugInDescription::getKnownPlugInsKey());
        preferences->setObjectForKey(nullptr, gn("GNAudioVSTPlugInFolderName"));
        GNAudioPlugInDescription::setKindEnabled(GNAudioPlugInDescription::KindVST, true);
        GNAudioVSTPlugIn::setPlugInFolder(plugIns.path().string());
        // The scan below runs this program on the libraries, so its path must be set before
        // `rebuildKnownPlugIns()`.
        GNAudioPlugInBinary::setTestProgramPath(GN_PLUGIN_TEST_PROGRAM);
        GNAudioPlugInBinary::setTestTimeLimits(60.0, 120.0);
        // Registers a member of the fixture by plain address. `TearDown()` has to take it back
        // before the fixture is destroyed.
        GNAudioPlugInDescription::setScanProgress(&progress);
        PlatformDialogs::useBackend("headless");
        // The copies are made before the rebuild, which finds only what lies in the folder at that
        // moment.
        install(plugIns.path(), "TestGain");
        install(plugIns.path(), "TestSynth");
        install(plugIns.path(), "TestCrash");
        GNAudioPlugInDescription::rebuildKnownPlugIns();
    }

    // Closes the panel while the application still exists, then undoes the settings that are
    // static and would outlive this test. Above all the progress pointer must go, since `progress`
    // dies with the fixture.
    void TearDown() override
    {
        shown.close();
        GNAudioPlugInDescription::setScanProgress(nullptr);
        GNAudioPlugInBinary::setTestProgramPath("");
        GNAudioVSTPlugIn::setPlugInFolder("");
        WindowTest::TearDown();
    }

    // Copies one built library under its own name, "TestGain" becoming "TestGain.so". A copy
    // already there is replaced instead of raising an error.
    static void install(const fs::path& folder, const std::string& built)
    {
        fs::copy_file(kFolder + "/" + built + ".so", folder / (built + ".so"), fs::copy_options::overwrite_existing);
    }

    // Opens the pane over whatever the known list holds by then and sets `pane`, which the other
    // helpers need.
    void show()
    {
        pane = shown.show("Plug Ins", 170);
        shown.panel->setWidth(450);
    }

    // "title | manufacturer | valid | version | on" for each row, as the
    // table asks the pane.
    Lines rows()
    {
        // Goes through the same calls the table makes for its cells, so it checks the displayed
        // text and not the descriptions behind it. Column 0 is the switch; it is left for last and
        // the loop starts at column 1.
        Lines lines;
        GNTableView* table = pane->getTableView();
        for (int32_t row = 0; row < pane->getNumberOfRows(table); ++row) {
            std::string line;
            for (int32_t c = 1; c < table->getNumberOfColumns(); ++c) {
                // A cell that is no string becomes "?", which no expected line contains. An empty
                // string stays empty, so a plug-in without a version gives "OK |  | on".
                auto* text = dynamic_cast<GNString*>(pane->getObjectValue(table, row, table->getColumnAtIndex(c)));
                line += (c > 1 ? " | " : "") + (text ? text->getUTF8String() : std::string("?"));
            }
            // The switch column answers with a number. A missing one reads as off.
            auto* on = dynamic_cast<GNNumber*>(pane->getObjectValue(table, row, table->getColumnAtIndex(0)));
            line += on && on->getBoolValue() ? " | on" : " | off";
            lines.push_back(line);
        }
        return lines;
    }

    // Takes the order from the pane's own rows, which is what sorting rearranges.
    Lines titles()
    {
        Lines lines;
        for (int32_t row = 0; row < pane->getRows()->getCount(); ++row)
            lines.push_back(pane->getDescriptionAtRow(row)->getTitle()->getUTF8String());
        return lines;
    }

    // Gives -1 for an unknown title. Most callers pass the result straight on, so the title must
    // be in the list, and the number holds only until the next sort, rename or rescan.
    int32_t rowTitled(const std::string& title)
    {
        for (int32_t row = 0; row < pane->getRows()->getCount(); ++row)
            if (pane->getDescriptionAtRow(row)->getTitle()->getUTF8String() == title)
                return row;
        return -1;
    }

    // Whether the stored known list has the plug-in switched on.
    bool storedOn(const std::string& title)
    {
        // Reads the preferences and not the pane. The answer is also false when no list is stored
        // or the title is not in it, so a false alone does not prove that the plug-in was stored
        // as off.
        auto* stored = dynamic_cast<GNList*>(preferences->getObjectForKey(GNAudioPlugInDescription::getKnownPlugInsKey()));
        for (int32_t i = 0; stored && i < stored->getCount(); ++i) {
            auto* description = dynamic_cast<GNAudioPlugInDescription*>(stored->getObjectAtIndex(i));
            if (description && description->getTitle()->getUTF8String() == title)
                return description->isEnabled();
        }
        return false;
    }

    // Switches the row's plug-in as its switch does: the row selected, then
    // the column's action.
    void toggle(int32_t row)
    {
        pane->getTableView()->selectRow(row);
        pane->togglePlugInActive(nullptr);
    }

    // Whether `act` showed an alert; one shown is answered with "OK".
    static bool alertShownWhile(const std::function<void()>& act)
    {
        // Puts an answer in place and then sees whether it was used. An alert takes the answer and
        // leaves a number below 0; if none came up, the 0 is still there and the result is false.
        answerNextAlert(0);
        act();
        const bool shown = AlertAnswerDetail::pendingButton() < 0;
        // Drops an unused answer, which would otherwise be given to the next alert, perhaps one in
        // a later step.
        AlertAnswerDetail::pendingButton() = -1;
        return shown;
    }

    // A click with the pointer on the row's title.
    void clickRow(int32_t row)
    {
        // Column 1 holds the title. The point lies 10 in from the cell's left edge and at half its
        // height, clear of the switch in column 0, so the click selects and does not toggle.
        GNRect cell = pane->getTableView()->getRectOfCell(row, 1);
        pointAt(pane->getTableView(), cell.origin.x + 10, cell.origin.y + cell.size.height / 2);
        display->pressButton(1);
        display->releaseButton(1);
        // The press and release are only queued on the display; the row is selected once they are
        // dispatched.
        dispatchPending();
    }

    void sortBy(GNTableColumn* column, int32_t direction)
    {
        // All columns are cleared first so that exactly one is the sort column. Direction 0 sorts
        // upwards and 1 downwards. The flags alone move nothing: the notification at the end makes
        // the pane sort.
        for (int32_t c = 0; c < pane->getTableView()->getNumberOfColumns(); ++c)
            pane->getTableView()->getColumnAtIndex(c)->setIsSorting(false);
        column->setIsSorting(true);
        column->setSortOrderDirection(direction);
        pane->getTableView()->notifyColumnsDidChange();
    }

    TemporaryFolder plugIns;
    QuietProgress progress;
    GNPreferences* preferences = nullptr;
    PageInPanel<GNAudioPlugInPrefCtrl> shown;
    // Null until `show()` has run. The helpers use it unchecked, so every test calls `show()`
    // first.
    GNAudioPlugInPrefCtrl* pane = nullptr;
};

TEST_F(GNAudioPlugInPrefCtrlTest, EachRowShowsItsPlugInEffectsFirst)
{
    show();
    EXPECT_EQ(pane->getSize(450, 600).height, 226);
    ASSERT_EQ(pane->getTableView()->getNumberOfColumns(), 5);
    // Goes through the plug-in's binary without a check, so it is asked only for the three scanned
    // libraries. Reverb's version is written as empty text in the expected lines.
    auto version = [this](const char* title) {
        return textOf(pane->getDescriptionAtRow(rowTitled(title))->getBinary()->getVersion());
    };
    // A description may have no manufacturer; null becomes empty text so that the expected line
    // can still be built.
    auto manufacturer = [this](const char* title) {
        GNString* text = pane->getDescriptionAtRow(rowTitled(title))->getManufacturer();
        return text ? textOf(text) : std::string();
    };
    // Versions and manufacturers are taken from the descriptions, so the lines stay right when a
    // test plug-in's details change. Titles, states, switches and the order are written out, as
    // they are what the pane must produce.
    const Lines expected = {
        "Reverb | " + manufacturer("Reverb") + " | OK |  | on",
        "TestCrash | Unkown | Not available | " + version("TestCrash") + " | off",
        "TestGain | " + manufacturer("TestGain") + " | OK | " + version("TestGain") + " | on",
        "TestSynth | " + manufacturer("TestSynth") + " | OK | " + version("TestSynth") + " | on",
    };
    // Both sides of the comparison use the same version, so two empty texts would match as well.
    // This makes sure there is one to show.
    EXPECT_FALSE(version("TestGain").empty());
    // The effects, then the instrument.
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(pane->getVSTSwitch()->getIntValue(), 1);
    EXPECT_EQ(textOf(pane->getFolderField()->getTitle()), plugIns.path().string());
    EXPECT_EQ(pane->getRescanButton()->getFrame().size.width, 150);
    EXPECT_EQ(pane->getRescanButton()->getFrame().size.height, 20);
}

TEST_F(GNAudioPlugInPrefCtrlTest, APlugInThatCrashedIsSwitchedOnOnlyAfterTheWarning)
{
    show();
    GNAudioPlugInDescription* gain = pane->getDescriptionAtRow(rowTitled("TestGain"));
    ASSERT_NE(gain, nullptr);
    // TestGain passed its scan, so the case is made by hand: marked invalid, and off, so that the
    // next toggle means switching on.
    gain->setEnabled(false);
    gain->setValidationState(GNAudioPlugInDescription::StateInvalid);
    // "OK" leaves it off; nothing is stored.
    EXPECT_EQ(titleOfAlertAnsweredDuring(0, [&] { toggle(rowTitled("TestGain")); }), "TestGain");
    EXPECT_FALSE(gain->isEnabled());
    EXPECT_FALSE(storedOn("TestGain"));
    // "Activate Anyway" switches it on and stores the list.
    EXPECT_EQ(titleOfAlertAnsweredDuring(1, [&] { toggle(rowTitled("TestGain")); }), "TestGain");
    EXPECT_TRUE(gain->isEnabled());
    EXPECT_TRUE(storedOn("TestGain"));
    // Switching it off asks nothing.
    EXPECT_FALSE(alertShownWhile([&] { toggle(rowTitled("TestGain")); }));
    EXPECT_FALSE(gain->isEnabled());
    // A plug-in that passed its test (state 3) needs no confirmation.
    GNAudioPlugInDescription* synth = pane->getDescriptionAtRow(rowTitled("TestSynth"));
    synth->setEnabled(false);
    EXPECT_FALSE(alertShownWhile([&] { toggle(rowTitled("TestSynth")); }));
    EXPECT_TRUE(synth->isEnabled());
    EXPECT_TRUE(storedOn("TestSynth"));
}

TEST_F(GNAudioPlugInPrefCtrlTest, PlugInsNotInstalledOrNotAvailableAreGreyedAndInert)
{
    show();
    GNAudioPlugInDescription* synth = pane->getDescriptionAtRow(rowTitled("TestSynth"));
    // TestCrash is already unavailable from the scan; the state for a plug-in that is not
    // installed has to be set by hand.
    synth->setValidationState(GNAudioPlugInDescription::StateNotInstalled);
    GNTableView* table = pane->getTableView();
    // Compared by address below, so the pane must hand out this very colour object and not an
    // equal one.
    GNColor* grey = GNAppearance::getCurrentAppearance()->getDarkGrayColor();
    struct Case {
        const char* title;
        bool usable;
    };
    const Case cases[] = { { "TestCrash", false }, { "TestSynth", false }, { "TestGain", true }, { "Reverb", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const int32_t row = rowTitled(c.title);
        GNAudioPlugInDescription* description = pane->getDescriptionAtRow(row);
        // Stands in for the cell the table is about to draw. The pane sets its enabled state in
        // this call, and nothing needs to be painted.
        GNRef<GNSwitchButton> cell = GNSwitchButton::allocAndInit();
        pane->tableViewWillDisplayCell(table, row, table->getColumnAtIndex(0), cell);
        EXPECT_EQ(cell->isEnabled(), c.usable);
        // Compares two truth values: the text is grey exactly when the row is not usable, so a
        // greyed usable row fails just like a plain unusable one.
        EXPECT_EQ(pane->tableViewGetTextColor(table, row, table->getColumnAtIndex(1)) == grey, !c.usable);
        const bool before = description->isEnabled();
        toggle(row);
        // A usable row flips, so TestGain goes from on to off. An unusable one keeps its value, so
        // TestCrash stays off.
        EXPECT_EQ(description->isEnabled(), c.usable ? !before : before);
    }
}

TEST_F(GNAudioPlugInPrefCtrlTest, SortingByTitleIgnoresCaseAndByStateUsesItsNumber)
{
    show();
    // A lower-case title tells the two orders apart: by character code "alpha" would come after
    // "TestSynth", as 'a' is 97 and 'T' is 84. Ignoring case, it comes first.
    pane->getDescriptionAtRow(rowTitled("TestGain"))->setTitle(gn("alpha"));
    sortBy(pane->getTitleColumn(), 0);
    EXPECT_EQ(titles(), (Lines { "alpha", "Reverb", "TestCrash", "TestSynth" }));
    sortBy(pane->getTitleColumn(), 1);
    EXPECT_EQ(titles(), (Lines { "TestSynth", "TestCrash", "Reverb", "alpha" }));
    sortBy(pane->getManufacturerColumn(), 0);
    EXPECT_EQ(titles().back(), "TestCrash");  // "Unkown" after "GN Test" and "Sonavire"
    pane->getDescriptionAtRow(rowTitled("Reverb"))->setValidationState(GNAudioPlugInDescription::StateInvalid);
    sortBy(pane->getValidColumn(), 0);
    EXPECT_EQ(titles().front(), "Reverb");     // 0
    EXPECT_EQ(titles()[1], "TestCrash");       // 2, before the 3s
}

TEST_F(GNAudioPlugInPrefCtrlTest, VSTOffAndOnScansTheFolderAgain)
{
    show();
    // The counter keeps running across scans, SetUp's included, so only differences from this
    // value mean anything.
    const int64_t before = GNAudioPlugInBinary::getTestRunCount();
    // Setting the value does not tell the pane; the action does. A click would do both.
    pane->getVSTSwitch()->setIntValue(0);
    pane->getVSTSwitch()->sendAction();
    EXPECT_EQ(titles(), (Lines { "Reverb" }));
    EXPECT_FALSE(GNAudioPlugInDescription::isKindEnabled(GNAudioPlugInDescription::KindVST));
    // The stored list shrinks with the rows. The libraries' results are gone from it, which is why
    // switching on again has to test all three.
    auto* stored = dynamic_cast<GNList*>(preferences->getObjectForKey(GNAudioPlugInDescription::getKnownPlugInsKey()));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getCount(), 1);
    EXPECT_EQ(GNAudioPlugInBinary::getTestRunCount(), before);

    pane->getVSTSwitch()->setIntValue(1);
    pane->getVSTSwitch()->sendAction();
    EXPECT_EQ(titles().size(), 4u);
    // Every VST library tested anew.
    EXPECT_EQ(GNAudioPlugInBinary::getTestRunCount() - before, 3);
}

TEST_F(GNAudioPlugInPrefCtrlTest, ANewFolderIsScannedAtOnceAndReplacesTheList)
{
    show();
    TemporaryFolder other;
    install(other.path(), "TestChunk");
    // The answer must be waiting before the button is pressed, because the chooser is answered
    // during `sendAction()`.
    PlatformDialogs::get()->scriptAnswer({ true, { other.path().string() } });
    pane->getSetButton()->sendAction();
    const std::vector<PlatformFileChooserRequest> requests = PlatformDialogs::get()->getRequests();
    ASSERT_FALSE(requests.empty());
    // The chooser starts in the folder in use before the change.
    EXPECT_EQ(requests.back().folder, plugIns.path().string());
    EXPECT_EQ(textOf(pane->getFolderField()->getTitle()), other.path().string());
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(preferences->getObjectForKey(gn("GNAudioVSTPlugInFolderName")))),
        other.path().string());
    // The new folder's plug-in is tested and shown; those of the old one
    // stay known as not installed, greyed and off.
    EXPECT_EQ(titles(), (Lines { "Reverb", "TestChunk", "TestCrash", "TestGain", "TestSynth" }));
    // Row 0 is Reverb and row 1 the new TestChunk, so the old folder's three plug-ins are rows 2
    // to 4, which the loop checks.
    const Lines states = rows();
    EXPECT_NE(states[1].find("| OK |"), std::string::npos) << states[1];
    for (size_t i = 2; i < states.size(); ++i)
        EXPECT_NE(states[i].find("| Not installed |"), std::string::npos) << states[i];
    EXPECT_FALSE(pane->getDescriptionAtRow(rowTitled("TestGain"))->isEnabled());
    // A cancelled chooser changes nothing.
    PlatformDialogs::get()->scriptAnswer({ false, {} });
    pane->getSetButton()->sendAction();
    EXPECT_EQ(textOf(pane->getFolderField()->getTitle()), other.path().string());
    EXPECT_EQ(titles().size(), 5u);
}

TEST_F(GNAudioPlugInPrefCtrlTest, RescanAndShowLogWorkOnTheSelectedRow)
{
    show();
    GNTableView* table = pane->getTableView();
    // Nothing selected: nothing tested, no log.
    int64_t before = GNAudioPlugInBinary::getTestRunCount();
    pane->getRescanButton()->sendAction();
    EXPECT_EQ(GNAudioPlugInBinary::getTestRunCount(), before);
    EXPECT_FALSE(pane->getShowLogButton()->isEnabled());

    table->selectRow(rowTitled("TestGain"));
    // A row selected from code is followed by a direct call of the pane's action. The click
    // further down goes through the table instead, which has to pass the selection on by itself.
    pane->selectPlugIn(nullptr);
    pane->getRescanButton()->sendAction();
    // One run only: a rescan tests the selected plug-in and leaves the other libraries alone.
    EXPECT_EQ(GNAudioPlugInBinary::getTestRunCount() - before, 1);

    table->selectRow(rowTitled("Reverb"));
    pane->selectPlugIn(nullptr);
    EXPECT_FALSE(pane->getShowLogButton()->isEnabled()) << "never tested: no log";

    // A click on the row, as a user selects it: the table tells the pane.
    clickRow(rowTitled("TestCrash"));
    EXPECT_EQ(table->getSelectedRow(), rowTitled("TestCrash"));
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(pane->getObjectValue(table, rowTitled("TestCrash"),
                  pane->getValidColumn()))),
        "Not available");
    ASSERT_TRUE(pane->getShowLogButton()->isEnabled());
    pane->getShowLogButton()->sendAction();
    GNWindow* log = pane->getLogWindow();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(textOf(log->getTitle()), "Log for TestCrash");
    GNTextView* text = nullptr;
    // Searches the window's views with a stack of its own and stops at the first text view, so the
    // test does not depend on how deeply the text is nested. A view may have no list of subviews,
    // hence the null check in the loop.
    std::vector<GNView*> pending { log->getRootView() };
    while (!pending.empty() && !text) {
        GNView* view = pending.back();
        pending.pop_back();
        text = dynamic_cast<GNTextView*>(view);
        for (int32_t i = 0; view->getSubviews() && i < view->getSubviews()->getCount(); ++i)
            pending.push_back(static_cast<GNView*>(view->getSubviews()->getObjectAtIndex(i)));
    }
    ASSERT_NE(text, nullptr);
    // This local hides the fixture's member of the same name for the rest of the test.
    const std::string shown = textOf(text->getString());
    EXPECT_EQ(shown, pane->getDescriptionAtRow(rowTitled("TestCrash"))->getLog()->getUTF8String());
    EXPECT_FALSE(shown.empty());
    // The log is a window apart from the pane's panel, so it is hidden here.
    log->orderOut();
}

} // namespace
