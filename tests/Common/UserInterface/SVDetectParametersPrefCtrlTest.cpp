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

class DetectionPage : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // As the editor's start-up: the sets can be kept in the preferences.
        SVPreferences::installDetectionHooks();
        preferences = useTestPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->setObjectForKey(nullptr, str("SVDetectSoundFileParameterSets"));
        preferences->setObjectForKey(nullptr, str("SVSelectedDetectSoundFileParameterSetTitle"));
        GNApplicationInitialize(application, 1);
        panel = GNPreferencesPanel::allocAndInit().detach();
        page = SVDetectParametersPrefCtrl::allocAndInit().detach();
        panel->addControllerToGroup(str("Detection"), page);
        panel->showPanel();
        dispatchPending();
        ASSERT_NE(page->getTableView(), nullptr) << "the page shows";
    }
    void TearDown() override
    {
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
                if (auto* number = dynamic_cast<GNNumber*>(value))
                    text += number->getIntValue() ? "*" : "";
                else if (auto* title = dynamic_cast<GNString*>(value))
                    text += textOf(title);
            }
            shown.push_back(text);
        }
        return shown;
    }
    void perform(const char* name, GNResponder* sender = nullptr)
    {
        GNAction* action = GNAction::createWithName(str(name));
        action->setSender(sender);
        page->performAction(action);
    }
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
    auto* stored = dynamic_cast<GNList*>(preferences->getObjectForKey(str("SVDetectSoundFileParameterSets")));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getCount(), 2);
}

TEST_F(DetectionPage, ChoosingAddingAndRemovingKeepStoreAndMarksTogether)
{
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

} // namespace
