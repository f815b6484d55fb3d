#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNResponder.h"

class GNMenu;
class GNObject;
class GNPreferencesPanel;
class GNPullDownButton;
class GNString;
class GNView;

// One row of the preferences panel: it owns one key of the shared
// preferences, makes the controls that show and edit the key's value while
// its group is shown, writes the user's changes back and takes its controls
// away when the group is hidden. Concrete rows and whole preference pages
// derive from it; the panel calls getSize and createControls when it shows
// the group (rows top to bottom) and removeControls when it hides it.
// Values live in the shared preferences, so a row without controls still
// reads and writes its key. User-interface thread only.
class GNPreferenceController : public GNResponder {
    GN_DECLARE_CLASS(GNPreferenceController)
public:
    GNPreferenceController();
    ~GNPreferenceController() override;

    // Shows the stored value in the controls; nothing in the base.
    virtual void updateControl();
    // The row's size for the column width and the available height; the
    // answered width becomes the column width for this row and the rows
    // after it. The base answers (width, 30).
    virtual GNSize getSize(float width, float height);
    // Makes the row's controls inside the frame, adds them to the panel's
    // window and shows the stored value. The base keeps the panel;
    // subclasses call it first.
    virtual void createControls(GNPreferencesPanel* panel, GNRect frame);
    // Takes the row's controls out of the window and lets them go. The base
    // lets the panel go; subclasses call it last.
    virtual void removeControls();

    // Asserts "string".
    void setKey(GNString* key);
    GNString* getKey();
    // The label text, as a rule localized and ending in ":"; asserts "title".
    void setTitle(GNString* title);
    GNString* getTitle();
    // The shared preferences' object for the key, null when absent; asserts
    // that the shared preferences exist.
    GNObject* getPreferenceValue();
    // Stores the value under the key (null removes it) and posts
    // "GNPreferencesPanelDidChangeNotification" (sender: the shared
    // preferences, user info {"key": the key}) when the thread is next idle.
    // A value the preferences refuse to store is not announced.
    void setPreferenceValue(GNObject* value);
    // The panel whose window holds the controls, while they exist.
    GNPreferencesPanel* getPreferencesController();
    // "GNPreferencesPanelDidChangeNotification".
    static GNString* getPanelDidChangeNotificationName();

protected:
    void releaseObjects() override;
    // Asserts that the controls have a panel with a window to go into.
    void assertHasWindow();
    // Puts a control of the row into the panel's window, after the same
    // assertions.
    void addControl(GNView* control);
    // A pull-down of the title and menu, 80 wide at the right end of the
    // panel's control line, put into the window. Autoreleased.
    GNPullDownButton* addOptionsButton(GNString* title, GNMenu* menu);
    // Takes a control of the row out of the window and lets it go.
    template <typename Control>
    static void removeControl(GNRef<Control>& control)
    {
        if (control)
            control->detachFromSuperview();
        control.reset();
    }

    GNRef<GNString> _key;
    GNRef<GNString> _title;
    GNRef<GNPreferencesPanel> _preferencesController;
};
