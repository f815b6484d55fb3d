/*
 * Supplies what preference rows share: reading and writing one key, announcing changes, and
 * placing controls in the panel's window. The panel reference marks the time in which a row is
 * shown: createControls sets it, removeControls clears it, and addControl and addOptionsButton
 * assert it in between. Values do not pass through that reference but go straight to the shared
 * preferences.
 */
#include "GNUserInterface/GNPreferenceController.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNPreferenceController, GNResponder) { }

GNPreferenceController::GNPreferenceController() = default;

GNPreferenceController::~GNPreferenceController() = default;

GNString* GNPreferenceController::getPanelDidChangeNotificationName()
{
    return GNString::createWithCString("GNPreferencesPanelDidChangeNotification");
}

void GNPreferenceController::releaseObjects()
{
    _key.reset();
    _preferencesController.reset();
    _title.reset();
    GNResponder::releaseObjects();
}

void GNPreferenceController::updateControl() { }

GNSize GNPreferenceController::getSize(float width, float)
{
    return GNSize { width, 30 };
}

void GNPreferenceController::createControls(GNPreferencesPanel* panel, GNRect)
{
    // The frame is ignored here, as the base makes no controls; keeping the panel is what allows
    // subclasses to call addControl afterwards.
    _preferencesController = panel;
}

void GNPreferenceController::removeControls()
{
    // From here on addControl asserts until createControls runs again. Dropping the reference also
    // keeps a hidden row from holding the panel.
    _preferencesController.reset();
}

void GNPreferenceController::assertHasWindow()
{
    // The panel is checked first because the second assertion calls through it.
    GN_ASSERT_TEXT(_preferencesController, "_preferencesController != 0");
    GN_ASSERT_TEXT(_preferencesController->getWindow(), "_preferencesController->getWindow() != 0");
}

void GNPreferenceController::addControl(GNView* control)
{
    assertHasWindow();
    _preferencesController->getWindow()->getRootView()->addSubview(control);
}

GNPullDownButton* GNPreferenceController::addOptionsButton(GNString* title, GNMenu* menu)
{
    assertHasWindow();
    GNRect line = _preferencesController->getControlFrame();
    GNPullDownButton* button = GNPullDownButton::create();
    button->setTitle(title);
    button->setMenu(menu);
    // Aligns the button's right edge with the end of the control line: for a line at x 180 and 246
    // wide it starts at 346 and ends at 426.
    button->setFrame(line.origin.x + line.size.width - 80, line.origin.y, 80, line.size.height);
    button->setAutoresizingMask(33);
    addControl(button);
    return button;
}

void GNPreferenceController::setKey(GNString* key)
{
    // Null is refused here, but a row whose setter was never called still has no key; the two
    // value methods below allow for that.
    GN_ASSERT_TEXT(key, "string");
    _key = key;
}

GNString* GNPreferenceController::getKey()
{
    return _key;
}

void GNPreferenceController::setTitle(GNString* title)
{
    GN_ASSERT_TEXT(title, "title");
    _title = title;
}

GNString* GNPreferenceController::getTitle()
{
    return _title;
}

GNPreferencesPanel* GNPreferenceController::getPreferencesController()
{
    return _preferencesController;
}

GNObject* GNPreferenceController::getPreferenceValue()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GN_ASSERT_TEXT(preferences, "GNPreferences::getDefaultPreferences()");
    // A row without a key answers null, the same as for a key with no stored value.
    return _key ? preferences->getObjectForKey(_key) : nullptr;
}

void GNPreferenceController::setPreferenceValue(GNObject* value)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GN_ASSERT_TEXT(preferences, "GNPreferences::getDefaultPreferences()");
    if (!_key)
        return;
    // The store comes before the announcement, so observers that read the preferences find the new
    // value.
    if (!preferences->setObjectForKey(value, _key))
        return;
    GNDictionary* userInfo = GNDictionary::createWithObjectsAndKeys(_key.get(), GNString::createWithCString("key"));
    // Posting when idle lets the current event finish before observers run. The key in the user
    // info tells them which preference changed.
    GNNotificationCenter::getDefaultCenter()->postNotification(getPanelDidChangeNotificationName(), preferences,
        userInfo, GNPostWhenIdle, 0);
}
