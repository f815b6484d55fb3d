/*
 * Drives preference rows through their real controls and checks what reaches the preferences, what
 * the controls show afterwards and which keys are announced. A test puts a row into a panel,
 * changes a switch, slider, field, button or colour well, sends its action and reads the value
 * back. Values are stored at once while announcements wait in the notification centre's queue, so
 * a test drains the queue before it compares the recorded keys. The preferences object is shared
 * between tests, which is why the fixture clears the keys and points the store at a folder of the
 * test. File choosers are answered by a script set up before the button is pressed.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBoolPrefCtrl.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorPrefCtrl.h"
#include "GNUserInterface/GNColorWell.h"
#include "GNUserInterface/GNFilePathPrefCtrl.h"
#include "GNUserInterface/GNFloatPrefCtrl.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPopUpPrefCtrl.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDialogs.h"
#include "Platform/PlatformRegistry.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the keys of the panel's change notifications.
class PanelChangeRecorder : public GNObject {
    GN_DECLARE_CLASS(PanelChangeRecorder)
public:
    // The observer is registered without a sender, so the sender is checked here instead. The key
    // is taken from the user info, not from the row.
    void handleNotification(GNNotification* notification) override
    {
        EXPECT_EQ(notification->getSender(), GNPreferences::getSharedPreferences());
        auto* key = dynamic_cast<GNString*>(notification->getUserInfo()->getObjectForKey(
            GNString::createWithCString("key")));
        // A missing key, or one that is not a string, is recorded as "(none)", so a wrong
        // notification shows up in the comparison of keys instead of ending the run on a null
        // pointer.
        keys.push_back(key ? key->getCString() : "(none)");
    }
    std::vector<std::string> keys;
};

} // namespace

GN_DEFINE_CLASS(PanelChangeRecorder, GNObject) { }

namespace {

using Strings = std::vector<std::string>;

// The rows live in a panel of their own, shown in a frame; the shared
// preferences keep their values in a store of the test's folder.
class GNPreferenceControllerTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(application->createFrameWindow(0, 0, 800, 600, 1));
        // Both store locations are static settings, so they are set before the shared preferences
        // are fetched and used.
        GNPreferences::setPreferencesRegistryPath(nullptr);
        GNPreferences::setPreferencesFilePath(GNFilePath::createWithPosixPath(str(folders.pathOf("Orvo.plist").c_str())));
        preferences = GNPreferences::getSharedPreferences();
        // The shared object outlives a single test. Without this a value stored by one test would
        // be the starting value of a row in the next, and "no stored value" could not be tested.
        for (const char* key : { "switch", "choice", "path", "color", "number" })
            preferences->setObjectForKey(nullptr, str(key));
        dialogs = PlatformDialogs::useBackend("headless");
        ASSERT_NE(dialogs, nullptr);
        dialogs->clearRequests();
        // Whatever is still queued is delivered before the recorder listens, so its keys begin
        // with changes made by the test itself.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        // The detached reference belongs to the fixture and is given back by release() in
        // TearDown; the same holds for the panel below.
        recorder = PanelChangeRecorder::allocAndInit().detach();
        GNNotificationCenter::getDefaultCenter()->addObserver(recorder,
            GNPreferenceController::getPanelDidChangeNotificationName(), nullptr);
        panel = GNPreferencesPanel::allocAndInit().detach();
    }

    void TearDown() override
    {
        // The window is null when the panel was never shown or is already closed, as several tests
        // leave it. An open panel is closed while the fixture still holds its reference.
        if (panel->getWindow())
            panel->close();
        panel->release();
        // The observer is taken out before its last fixture reference goes, so the centre is not
        // left with a recorder that may be gone.
        GNNotificationCenter::getDefaultCenter()->removeObserver(recorder, nullptr, nullptr);
        recorder->release();
        WindowTest::TearDown();
    }

    // Registers the row under "General" with its title and key and shows it.
    template <typename Row>
    Row* show(Row* row, const char* key)
    {
        // Title and key are set before the panel is shown, because the controls made then already
        // show the title and the value stored under the key.
        row->setTitle(str("Row:"));
        row->setKey(str(key));
        panel->addControllerToGroup(str("General"), row);
        panel->showPanel();
        return row;
    }

    // The keys announced once the application is idle.
    Strings announcedWhenIdle()
    {
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        Strings keys = recorder->keys;
        // Clearing after the copy makes each call return just the keys announced since the
        // previous one, so a second call in a row gives an empty list.
        recorder->keys.clear();
        return keys;
    }

    // With the default precision of 1 and unit "dB", the number 5 is formatted as "5.0 dB".
    static GNNumberFormatter* formatterFrom(float minimum, float maximum, int32_t precision = 1,
        const char* unit = "dB")
    {
        GNNumberFormatter* formatter = GNNumberFormatter::create();
        formatter->setMinValue(minimum);
        formatter->setMaxValue(maximum);
        formatter->setPrecision(precision);
        formatter->setUnit(GNString::createWithCString(unit));
        return formatter;
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the folder's
    // paths can be used throughout both.
    UserFoldersScope folders;
    GNPreferences* preferences = nullptr;
    PlatformDialogs* dialogs = nullptr;
    PanelChangeRecorder* recorder = nullptr;
    // Held as an owned raw pointer because a test may release it and put a new panel in its place;
    // TearDown then releases whichever is current.
    GNPreferencesPanel* panel = nullptr;
};

// A switch without a stored value shows off; turning it on stores a boolean
// true, announced once the application is idle and not before.
TEST_F(GNPreferenceControllerTest, ASwitchStoresABoolean)
{
    GNBoolPrefCtrl* row = show(GNBoolPrefCtrl::create(), "switch");
    GNSwitchButton* button = row->getSwitchButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getIntValue(), 0);
    EXPECT_STREQ(button->getTitle()->getCString(), "Row:");
    button->setIntValue(1);
    // Setting the control's value and sending its action together stand for a click; the row
    // stores the value in response to the action.
    button->sendAction();
    auto* stored = dynamic_cast<GNNumber*>(preferences->getObjectForKey(str("switch")));
    ASSERT_NE(stored, nullptr);
    // The type code tells a stored boolean from an integer 1, which the truth check on the next
    // line might accept as well.
    EXPECT_EQ(stored->getTypeCode(), 'b');
    EXPECT_TRUE(stored->getBoolValue());
    // The value can already be read back here, yet nothing is recorded: storing is immediate and
    // the announcement is queued.
    EXPECT_TRUE(recorder->keys.empty());
    EXPECT_EQ(announcedWhenIdle(), Strings { "switch" });
    EXPECT_EQ(announcedWhenIdle(), Strings {});

    // Hiding the group takes the switch out of the window; the row lets the
    // panel go.
    GNRef<GNSwitchButton> shown(button);
    // The extra reference in shown keeps the button alive after the row has dropped it, so its
    // superview can still be asked for.
    panel->close();
    EXPECT_EQ(shown->getSuperview(), nullptr);
    EXPECT_EQ(row->getSwitchButton(), nullptr);
    EXPECT_EQ(row->getPreferencesController(), nullptr);
}

// The pop-up shows the stored value, or stores the first value silently when
// none is equal; new values without the stored one select and store nothing.
TEST_F(GNPreferenceControllerTest, APopUpChoosesAmongItsValues)
{
    GNList* numbers = GNList::createWithObjects(GNNumber::createWithInt(5), GNNumber::createWithInt(10),
        GNNumber::createWithInt(15), GNNumber::createWithInt(20));
    // The titles are compared in the formatted case alone; the other cases expect the fixed words
    // "Five" to "Twenty". storedAfter is the value right after showing, before a choice is made.
    struct PopUpCase {
        const char* name;
        GNObject* stored;
        bool formatted;
        Strings titles;
        int32_t selected;
        int32_t storedAfter;
    };
    // The list is 5, 10, 15, 20. A stored 12 matches none, so index 0 is selected and 5 replaces
    // it; a stored 15 is found at index 2 and stays; with nothing stored the result is again index
    // 0 and 5.
    const PopUpCase cases[] = {
        { "a stored value not among them", GNNumber::createWithInt(12), false, { "", "", "", "" }, 0, 5 },
        { "a stored value among them", GNNumber::createWithInt(15), false, { "", "", "", "" }, 2, 15 },
        { "no stored value", nullptr, true, { "5.0 dB", "10.0 dB", "15.0 dB", "20.0 dB" }, 0, 5 },
    };
    for (const PopUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a fresh panel, so "General" holds one row and the previous case's
        // pop-up cannot react to the new value. In the first case there is no window to close yet.
        if (panel->getWindow())
            panel->close();
        panel->release();
        panel = GNPreferencesPanel::allocAndInit().detach();
        preferences->setObjectForKey(c.stored, str("choice"));
        // Drains what is waiting, so that the later check for a silent store sees nothing but what
        // showing the row causes.
        announcedWhenIdle();
        GNPopUpPrefCtrl* row = GNPopUpPrefCtrl::create();
        row->setValues(numbers);
        if (c.formatted)
            row->setFormatter(formatterFrom(0, 20));
        else
            row->setTitles(GNList::createWithObjects(str("Five"), str("Ten"), str("Fifteen"), str("Twenty")));
        show(row, "choice");
        GNPopUpButton* popUp = row->getPopUpButton();
        ASSERT_EQ(popUp->getItemCount(), 4);
        for (int32_t i = 0; i < 4; ++i) {
            std::string expected = c.formatted ? c.titles[i] : Strings { "Five", "Ten", "Fifteen", "Twenty" }[i];
            EXPECT_EQ(popUp->getItemTitleAtIndex(i)->getCString(), expected);
        }
        EXPECT_EQ(popUp->getIntValue(), c.selected);
        EXPECT_EQ(preferences->getIntForKey(str("choice")), c.storedAfter);
        EXPECT_EQ(announcedWhenIdle(), Strings {}) << "a silent store";

        // Index 3 is the value 20, which differs from the 5 or 15 stored before, so the choice is
        // a real change in each case and is announced.
        popUp->selectItemAtIndex(3);
        popUp->sendAction();
        EXPECT_EQ(preferences->getIntForKey(str("choice")), 20);
        EXPECT_EQ(announcedWhenIdle(), Strings { "choice" });
    }

    // A later list without the stored 20 selects nothing and stores nothing.
    GNPopUpPrefCtrl* row = static_cast<GNPopUpPrefCtrl*>(panel->getControllersOfGroup(str("General"))->getLastObject());
    // The panel of the last case is still open, so the new values reach a pop-up that is already
    // on screen and 20 is still stored.
    row->setValues(GNList::createWithObjects(GNNumber::createWithInt(1), GNNumber::createWithInt(2)));
    EXPECT_EQ(row->getPopUpButton()->getItemCount(), 2);
    // An index of -1 means no selection. Unlike showing a row, replacing the values of a shown one
    // does not fall back to the first value, so the user's 20 is kept.
    EXPECT_EQ(row->getPopUpButton()->getIntValue(), -1);
    EXPECT_EQ(preferences->getIntForKey(str("choice")), 20);
    EXPECT_EQ(announcedWhenIdle(), Strings {});
}

// Without file types the row chooses a folder; only one path chosen is
// stored; a resettable row with a path offers "Reset", which removes it.
TEST_F(GNPreferenceControllerTest, APathRowSetsAndResetsThePath)
{
    GNFilePathPrefCtrl* row = show(GNFilePathPrefCtrl::create(), "path");
    GNButton* button = row->getButton();
    EXPECT_STREQ(button->getTitle()->getCString(), "Set");
    EXPECT_STREQ(row->getTextField()->getStringValue()->getCString(), "");

    struct ChoiceCase {
        const char* name;
        PlatformFileChooserAnswer answer;
        const char* storedAfter;  // null: no path
        const char* buttonAfter;
    };
    // The order matters, since one button is pressed throughout. The first two answers leave it at
    // "Set"; the single path turns it into "Reset", after which a further press would remove the
    // path and open no chooser.
    const ChoiceCase cases[] = {
        { "cancelled", { false, {} }, nullptr, "Set" },
        { "two paths", { true, { "/songs/a", "/songs/b" } }, nullptr, "Set" },
        { "one folder", { true, { "/songs/takes" } }, "/songs/takes", "Reset" },
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the list first makes the count of one below refer to this press alone.
        dialogs->clearRequests();
        dialogs->scriptAnswer(c.answer);
        button->sendAction();
        ASSERT_EQ(dialogs->getRequests().size(), 1u);
        EXPECT_EQ(dialogs->getRequests()[0].mode, PlatformFileChooserMode::Folder);
        auto* path = dynamic_cast<GNFilePath*>(preferences->getObjectForKey(str("path")));
        if (c.storedAfter) {
            ASSERT_NE(path, nullptr);
            EXPECT_STREQ(path->getPosixPath()->getCString(), c.storedAfter);
            EXPECT_STREQ(row->getTextField()->getStringValue()->getCString(), c.storedAfter);
            EXPECT_STREQ(row->getTextField()->getToolTip()->getCString(), c.storedAfter);
        } else {
            EXPECT_EQ(path, nullptr);
        }
        EXPECT_STREQ(button->getTitle()->getCString(), c.buttonAfter);
    }
    // Three presses leave one key: the cancelled chooser and the answer with two paths announce
    // nothing, just as they store nothing.
    EXPECT_EQ(announcedWhenIdle(), Strings { "path" });

    dialogs->clearRequests();
    // The same button now reads "Reset", so this press takes the other branch: no chooser request,
    // the path removed, and the removal announced like a change.
    button->sendAction();
    EXPECT_TRUE(dialogs->getRequests().empty()) << "Reset asks nothing";
    EXPECT_EQ(preferences->getObjectForKey(str("path")), nullptr);
    EXPECT_STREQ(button->getTitle()->getCString(), "Set");
    EXPECT_STREQ(row->getTextField()->getStringValue()->getCString(), "");
    EXPECT_EQ(announcedWhenIdle(), Strings { "path" });

    // With file types the open panel offers them, for files.
    GNFilePathPrefCtrl* typed = GNFilePathPrefCtrl::create();
    GNFileType* type = GNFileType::create();
    type->setName(str("Wave"));
    type->addExtension(str("wav"));
    typed->setFileTypes(GNList::createWithObjects(type));
    typed->setResettable(false);
    // The panel is closed so that show() opens it afresh; the first row stays in "General" beside
    // the new one and has the same key.
    panel->close();
    show(typed, "path");
    dialogs->clearRequests();
    dialogs->scriptAnswer({ true, { "/songs/take.wav" } });
    typed->getButton()->sendAction();
    ASSERT_EQ(dialogs->getRequests().size(), 1u);
    // With file types set the chooser runs in Open mode, where the row without them asked for a
    // folder.
    EXPECT_EQ(dialogs->getRequests()[0].mode, PlatformFileChooserMode::Open);
    EXPECT_STREQ(typed->getButton()->getTitle()->getCString(), "Set") << "not resettable";
}

// Slider and field of a number row follow each other; a formatter's range
// becomes the slider's, and formats its tool tip when there is no field.
TEST_F(GNPreferenceControllerTest, ANumberRowKeepsSliderAndFieldInLine)
{
    // Field and formatter are configured before the row is shown, so the controls are made with
    // both in place.
    GNFloatPrefCtrl* row = GNFloatPrefCtrl::create();
    row->setHasTextField(true);
    row->setFormatter(formatterFrom(0, 1, 2, ""));
    show(row, "number");
    GNSlider* slider = row->getSlider();
    GNTextField* field = row->getTextField();
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(slider->getMinFloatValue(), 0);
    EXPECT_EQ(slider->getMaxFloatValue(), 1);
    // The field's left edge has to lie beyond the slider's right edge, so the two never overlap.
    EXPECT_GT(field->getFrame().origin.x, slider->getFrame().origin.x + slider->getFrame().size.width);

    slider->setFloatValue(0.5f);
    slider->sendAction();
    // The numbers 0.5, 0.25, 0.75 and 2.5 are exact in binary floating point, so they can be
    // compared with plain equality.
    EXPECT_EQ(preferences->getFloatForKey(str("number")), 0.5f);
    EXPECT_EQ(field->getFloatValue(), 0.5f);

    struct TypedCase {
        const char* text;
        float storedAfter;
    };
    // The cases build on each other: "loud" and the empty text expect 0.75 because the case before
    // them stored it.
    const TypedCase typed[] = {
        { "0.25", 0.25f },    // read and stored, the slider follows
        { " 0.75 ", 0.75f },  // white space around it
        { "loud", 0.75f },    // no number: nothing changes
        { "", 0.75f },        // nothing typed
    };
    for (const TypedCase& c : typed) {
        SCOPED_TRACE(c.text);
        field->setStringValue(str(c.text));
        field->sendAction();
        EXPECT_EQ(preferences->getFloatForKey(str("number")), c.storedAfter);
        EXPECT_EQ(slider->getFloatValue(), c.storedAfter);
        // After unreadable text the field reports the stored number again, so it does not stay out
        // of step with the slider.
        EXPECT_EQ(field->getFloatValue(), c.storedAfter);
    }
    // One key comes from the slider's 0.5 and two from the typed 0.25 and 0.75. The two texts that
    // are no number add none.
    EXPECT_EQ(announcedWhenIdle(), (Strings { "number", "number", "number" }));

    panel->close();
    GNFloatPrefCtrl* ranged = GNFloatPrefCtrl::create();
    ranged->setFormatter(formatterFrom(-10, 10));
    // Stored before the row is shown, so slider and tool tip have to pick up 2.5 while the
    // controls are made; precision 1 and the unit give "2.5 dB".
    preferences->setObjectForKey(GNNumber::createWithFloat(2.5f), str("number"));
    GNPreferencesPanel* other = GNPreferencesPanel::create();
    ranged->setTitle(str("Gain:"));
    ranged->setKey(str("number"));
    other->addControllerToGroup(str("General"), ranged);
    other->showPanel();
    GNSlider* rangedSlider = ranged->getSlider();
    EXPECT_EQ(ranged->getTextField(), nullptr);
    EXPECT_EQ(rangedSlider->getMinFloatValue(), -10);
    EXPECT_EQ(rangedSlider->getMaxFloatValue(), 10);
    EXPECT_EQ(rangedSlider->getFloatValue(), 2.5f);
    ASSERT_NE(rangedSlider->getToolTip(), nullptr);
    EXPECT_STREQ(rangedSlider->getToolTip()->getCString(), "2.5 dB");
    // TearDown closes the fixture's own panel and knows nothing of this one, so the test closes it
    // itself.
    other->close();

    // A field alone, without a formatter, reads numbers in the C locale.
    GNFloatPrefCtrl* plain = GNFloatPrefCtrl::create();
    plain->setHasSlider(false);
    plain->setHasTextField(true);
    plain->setTitle(str("Plain:"));
    plain->setKey(str("number"));
    GNPreferencesPanel* third = GNPreferencesPanel::create();
    third->addControllerToGroup(str("General"), plain);
    third->showPanel();
    EXPECT_EQ(plain->getSlider(), nullptr);
    // A reader that stops at the first odd character would take "0,5" as 0 and "1e1x" as 10. Both
    // must be refused whole, which leaves the 0.4 of the first case stored.
    const TypedCase plainTyped[] = {
        { "+0.4", 0.4f },    // a leading plus
        { "0,5", 0.4f },     // a decimal comma is no number here
        { "1e1x", 0.4f },    // trailing characters
    };
    for (const TypedCase& c : plainTyped) {
        SCOPED_TRACE(c.text);
        plain->getTextField()->setStringValue(str(c.text));
        plain->getTextField()->sendAction();
        EXPECT_EQ(preferences->getFloatForKey(str("number")), c.storedAfter);
    }
    third->close();
}

// The colour row shows the stored colour and stores the one chosen; a
// cleared well removes the key.
TEST_F(GNPreferenceControllerTest, AColourRowStoresTheWellsColour)
{
    // Blue is stored up front and red is chosen later, so the checks can tell the colour shown
    // from the colour stored.
    preferences->setObjectForKey(GNColor::getColorWithRGBA(0, 0, 1, 1), str("color"));
    GNColorPrefCtrl* row = show(GNColorPrefCtrl::create(), "color");
    GNColorWell* well = row->getColorWell();
    ASSERT_NE(well->getColor(), nullptr);
    EXPECT_EQ(well->getColor()->getBlue(), 1);
    well->setColor(GNColor::getColorWithRGBA(1, 0, 0, 1));
    well->sendAction();
    auto* stored = dynamic_cast<GNColor*>(preferences->getObjectForKey(str("color")));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getRed(), 1);
    EXPECT_EQ(stored->getBlue(), 0);
    // A null colour is how a cleared well looks to the row; its action then removes the key and
    // does not store an empty value.
    well->setColor(nullptr);
    well->sendAction();
    EXPECT_EQ(preferences->getObjectForKey(str("color")), nullptr);
    // One key is for the red and one for the removal. The blue written straight into the
    // preferences is not among them: the announcement comes from a row's change.
    EXPECT_EQ(announcedWhenIdle(), (Strings { "color", "color" }));
}

// What each kind of row stores comes back after a restart in every form of
// the store.
TEST_F(GNPreferenceControllerTest, EveryRowsValueSurvivesARestart)
{
    GNBoolPrefCtrl* toggle = show(GNBoolPrefCtrl::create(), "switch");
    GNPopUpPrefCtrl* choice = GNPopUpPrefCtrl::create();
    // The values are strings here, so the pop-up's choice is checked as text after the restart,
    // not as a number.
    choice->setValues(GNList::createWithObjects(str("low"), str("high")));
    show(choice, "choice");
    GNFilePathPrefCtrl* path = show(GNFilePathPrefCtrl::create(), "path");
    GNColorPrefCtrl* color = show(GNColorPrefCtrl::create(), "color");
    GNFloatPrefCtrl* number = show(GNFloatPrefCtrl::create(), "number");
    // The panel has been open since the first row was added. Closing and showing it again makes
    // the controls for the five rows together before they are used.
    panel->close();
    panel->showPanel();

    toggle->getSwitchButton()->setIntValue(1);
    toggle->getSwitchButton()->sendAction();
    // Showing the row has already stored "low" as the first value, so picking index 1 makes sure
    // that "high" comes from the choice.
    choice->getPopUpButton()->selectItemAtIndex(1);
    choice->getPopUpButton()->sendAction();
    dialogs->scriptAnswer({ true, { "/songs/takes" } });
    path->getButton()->sendAction();
    color->getColorWell()->setColor(GNColor::getColorWithRGBA(0.25f, 0.5f, 0.75f, 1));
    color->getColorWell()->sendAction();
    number->getSlider()->setFloatValue(0.625f);
    number->getSlider()->sendAction();

    // Selected before the registry pass, so that pass writes to this backend and not to the user's
    // registry.
    PlatformRegistry::useBackend("memory");
    // The registry comes last because the file passes rely on the null registry path from SetUp.
    for (const char* form : { "Orvo.plist", "Orvo.xml", "Orvo.prefs", "registry" }) {
        SCOPED_TRACE(form);
        if (std::string(form) == "registry") {
            GNPreferences::setPreferencesRegistryPath(str("HKEY_CURRENT_USER\\Software\\Orvo\\Rows"));
        } else {
            GNPreferences::setPreferencesFilePath(GNFilePath::createWithPosixPath(str(folders.pathOf(form).c_str())));
        }
        // The shared object keeps its values while the location changes, so each pass writes the
        // same five values to a new place.
        preferences->writeToStore();
        // A new object is created after the write, so its values have to come from the store and
        // not from the shared object's memory.
        GNPreferences* restarted = GNPreferences::create();
        EXPECT_TRUE(restarted->getBoolForKey(str("switch")));
        auto* chosen = dynamic_cast<GNString*>(restarted->getObjectForKey(str("choice")));
        ASSERT_NE(chosen, nullptr);
        EXPECT_STREQ(chosen->getCString(), "high");
        auto* folder = dynamic_cast<GNFilePath*>(restarted->getObjectForKey(str("path")));
        ASSERT_NE(folder, nullptr);
        EXPECT_STREQ(folder->getPosixPath()->getCString(), "/songs/takes");
        auto* colour = dynamic_cast<GNColor*>(restarted->getObjectForKey(str("color")));
        ASSERT_NE(colour, nullptr);
        // Green is 0.5 while red is 0.25 and blue 0.75, so mixed-up components would show here.
        EXPECT_EQ(colour->getGreen(), 0.5f);
        EXPECT_EQ(restarted->getFloatForKey(str("number")), 0.625f);
    }
    // The registry path is a static setting that would outlast this test, so it is cleared again.
    GNPreferences::setPreferencesRegistryPath(nullptr);
}

} // namespace
