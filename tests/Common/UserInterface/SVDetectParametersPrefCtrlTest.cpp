// The "Detection" page of the preferences on the headless display: the
// default sets are listed with automatic detection chosen; a set chosen in
// the table, a set added, the autodetect button and removing the chosen
// set each leave the stored preferences and the choice marks agreeing.
#include "Common/UserInterface/SVDetectParametersPrefCtrl.h"

#include "Common/Model/SVDetectParameterSets.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVPreferences.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNRadioButton.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNFoundation/GNFilePath.h"
#include "Platform/PlatformProcess.h"
#include "Common/UserInterface/SVDetectParametersController.h"

#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Fixture that puts the page inside a real preferences panel, so each test starts from a shown
// page backed by test preferences. The helpers read back the three things that must agree: the
// table rows, the autodetect button and the stored title.
class DetectionPage : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // As the editor's start-up: the sets can be kept in the preferences.
        SVPreferences::installDetectionHooks();
        preferences = useTestPreferences();
        ASSERT_NE(preferences, nullptr);
        // Both keys are blanked before the page is made, because the tests expect the default sets
        // and no stored choice; a set or title left from an earlier run would change the first
        // rows they see.
        preferences->setObjectForKey(nullptr, str("SVDetectSoundFileParameterSets"));
        preferences->setObjectForKey(nullptr, str("SVSelectedDetectSoundFileParameterSetTitle"));
        GNApplicationInitialize(application, 1);
        const std::string program = PlatformProcess::getProgramPath();
        // The directory of the test program plus "/Resources" is searched, so /build/bin/tests
        // gives /build/bin/Resources. The path is registered before the panel and page are
        // created.
        GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(
            GNString::createWithCString((program.substr(0, program.rfind('/')) + "/Resources").c_str())));
        // Detaching hands the reference to the fixture, which is why TearDown releases both the
        // panel and the page itself.
        panel = GNPreferencesPanel::allocAndInit().detach();
        page = SVDetectParametersPrefCtrl::allocAndInit().detach();
        panel->addControllerToGroup(str("Detection"), page);
        panel->showPanel();
        dispatchPending();
        ASSERT_NE(page->getTableView(), nullptr) << "the page shows";
    }
    void TearDown() override
    {
        // The controls go and the panel closes while both objects are still held; the references
        // are dropped next, and the base fixture is torn down last.
        page->removeControls();
        panel->close();
        panel->release();
        page->release();
        WindowTest::TearDown();
    }
    // Each row's title, marked "*" when its choice mark is on.
    std::vector<std::string> rows()
    {
        std::vector<std::string> shown;
        GNTableView* table = page->getTableView();
        GNList* columns = table->getAllColumns();
        for (int32_t row = 0; row < page->getNumberOfRows(table); ++row) {
            std::string text;
            for (int32_t c = 0; c < columns->getCount(); ++c) {
                GNObject* value = page->getObjectValue(table, row, static_cast<GNTableColumn*>(columns->getObjectAtIndex(c)));
                // A number is taken as the choice mark and a string as the title, joined in column
                // order. A mark of 1 followed by "Percussive" reads "*Percussive", and a mark of 0
                // adds nothing.
                if (auto* number = dynamic_cast<GNNumber*>(value))
                    text += number->getIntValue() ? "*" : "";
                else if (auto* title = dynamic_cast<GNString*>(value))
                    text += textOf(title);
            }
            shown.push_back(text);
        }
        return shown;
    }
    // Calls the page directly instead of routing the action from a control. The sender matters:
    // SVChooseDetectParameterAction without one applies to the selected table row, while the
    // autodetect button as sender switches to automatic.
    void perform(const char* name, GNResponder* sender = nullptr)
    {
        GNAction* action = GNAction::createWithName(str(name));
        action->setSender(sender);
        page->performAction(action);
    }
    // A missing or non-string value comes back as "<automatic>", so no stored title can be
    // compared like any other choice.
    std::string storedChoice()
    {
        auto* title = dynamic_cast<GNString*>(preferences->getObjectForKey(str("SVSelectedDetectSoundFileParameterSetTitle")));
        return title ? textOf(title) : "<automatic>";
    }
    bool autodetectOn() { return page->getAutodetectButton()->getIntValue() != 0; }

    GNPreferences* preferences = nullptr;
    GNPreferencesPanel* panel = nullptr;
    SVDetectParametersPrefCtrl* page = nullptr;
};

TEST_F(DetectionPage, ListsTheDefaultSetsWithAutomaticDetectionChosen)
{
    EXPECT_EQ(rows(), (std::vector<std::string> { "Melodic", "Percussive" }));
    EXPECT_TRUE(autodetectOn());
    EXPECT_EQ(storedChoice(), "<automatic>");
    // Showing the page is enough to have the two default sets stored, even though nothing has been
    // chosen yet.
    auto* stored = dynamic_cast<GNList*>(preferences->getObjectForKey(str("SVDetectSoundFileParameterSets")));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getCount(), 2);
}

TEST_F(DetectionPage, ChoosingAddingAndRemovingKeepStoreAndMarksTogether)
{
    // Steps build on each other: each starts from the rows and choice the previous one left, so
    // reordering or inserting one changes the expectations after it.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> rows;
        bool autodetect;
        std::string stored;
    };
    const Step steps[] = {
        { "choose the percussive row",
            [&] {
                // The row is selected first because the action carries no sender and works from
                // the table's selection.
                page->getTableView()->selectRow(1);
                perform("SVChooseDetectParameterAction");
            },
            { "Melodic", "*Percussive" }, false, "Percussive" },
        { "add a set: it becomes the chosen one", [&] { perform("GNAdd"); },
            { "Melodic", "Percussive", "*New Parameter Set" }, false, "New Parameter Set" },
        { "autodetect", [&] { perform("SVChooseDetectParameterAction", page->getAutodetectButton()); },
            { "Melodic", "Percussive", "New Parameter Set" }, true, "<automatic>" },
        { "choose the first row again",
            [&] {
                page->getTableView()->selectRow(0);
                perform("SVChooseDetectParameterAction");
            },
            { "*Melodic", "Percussive", "New Parameter Set" }, false, "Melodic" },
        { "remove the chosen set: its title stays stored, automatic shows",
            [&] {
                // Row 0 is "Melodic", the current choice. Afterwards the stored title matches none
                // of the remaining rows, so no row is starred and the button is on.
                page->getTableView()->selectRow(0);
                perform("GNRemove");
            },
            { "Percussive", "New Parameter Set" }, true, "Melodic" },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(rows(), step.rows);
        EXPECT_EQ(autodetectOn(), step.autodetect);
        EXPECT_EQ(storedChoice(), step.stored);
    }
}

// The window's text fields in the order the definition lists them:
// title, lowest and highest pitch, separation and silence limits.
std::vector<GNTextField*> textFields(GNWindow* window)
{
    std::vector<GNTextField*> fields;
    GNList* views = window->getRootView()->getSubviews();
    // Only direct subviews are looked at, and other kinds of view are skipped, so the indexes
    // count text fields alone.
    for (int32_t i = 0; i < views->getCount(); ++i)
        if (auto* field = dynamic_cast<GNTextField*>(views->getObjectAtIndex(i)))
            fields.push_back(field);
    return fields;
}

// The timer takes a plain function pointer, which cannot carry a capturing lambda, so the work to
// do is passed through this global.
std::function<void()> gInsideModal;

void runInsideModal(void*)
{
    if (gInsideModal)
        gInsideModal();
}

TEST_F(DetectionPage, AnAddedSetIsEditedInItsWindowThroughTheBindings)
{
    // With an edit function installed, adding a set opens its editor. It is reset below so that
    // later tests add sets without a window.
    SVDetectParameterSets::setEditFunction(&SVDetectParametersController::editParameterSet);
    std::vector<std::string> shown;
    gInsideModal = [&] {
        SVDetectParametersController* editor = SVDetectParametersController::getSharedController();
        auto* set = dynamic_cast<SVDetectSoundfileParameters*>(editor->getDisplayGroup()->getSelectedObject());
        ASSERT_NE(set, nullptr);
        const std::vector<GNTextField*> fields = textFields(editor->getWindow());
        ASSERT_EQ(fields.size(), 5u);
        // The title is recorded before it is overwritten, to show that the binding had filled the
        // field from the new set.
        shown.push_back(textOf(fields[0]->getStringValue()));
        fields[0]->setStringValue(str("Choir"));
        // No typing ends the edit here, so the field's action is sent explicitly to deliver the
        // new text.
        fields[0]->sendAction();
        fields[1]->setStringValue(str("90"));
        fields[1]->sendAction();
        GNAction* ok = GNAction::createWithName(str("performOK"));
        editor->performAction(ok);
    };
    // Scheduled before the add because perform does not return until the modal window ends; the
    // one-shot timer fires inside that loop and presses OK.
    GNTimer::scheduledTimerWithFunction(&runInsideModal, nullptr, 0, false);
    perform("GNAdd");
    // The lambda refers to locals of this test, so it must not outlive them.
    gInsideModal = nullptr;
    SVDetectParameterSets::setEditFunction(nullptr);
    // Exactly one entry also proves that the callback ran once; had it never run, the list would
    // be empty.
    EXPECT_EQ(shown, (std::vector<std::string> { "New Parameter Set" }));
    EXPECT_EQ(rows(), (std::vector<std::string> { "Melodic", "Percussive", "*Choir" }));
    EXPECT_EQ(storedChoice(), "Choir");
    auto* stored = dynamic_cast<GNList*>(preferences->getObjectForKey(str("SVDetectSoundFileParameterSets")));
    ASSERT_NE(stored, nullptr);
    // The added set is appended after the defaults, so it is the last one stored; the text "90"
    // must have arrived there as the number 90.
    auto* last = dynamic_cast<SVDetectSoundfileParameters*>(stored->getLastObject());
    ASSERT_NE(last, nullptr);
    EXPECT_FLOAT_EQ(last->getLowPitchLimit(), 90.0f);
}

} // namespace
