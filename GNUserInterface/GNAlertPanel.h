#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNAction;
class GNFont;
class GNString;
class GNWindow;

// Where the parts of an alert go, in the alert's content coordinates.
struct GNAlertPanelLayout {
    GNSize contentSize {};
    GNRect iconRect {};
    GNRect messageRect {};
    // Zero-sized for an absent button.
    GNRect buttonRects[3] {};
    // The message's lines beyond what the alert holds at its own size: its
    // length divided by 50, plus one for each line feed.
    int32_t extraLines = 0;
    // How much the alert grew for them: one font height for each extra line
    // after the first.
    float extraHeight = 0;
};

// The alert: a panel of our own with the exclamation icon (drawn by this
// view), the message and up to three buttons, run modally until one of its
// buttons is pressed. The Escape key and the close box do nothing. Its size
// is given in dialog units, converted through the default interface font's
// average character width and height. User-interface thread only.
class GNAlertPanel : public GNView {
    GN_DECLARE_CLASS(GNAlertPanel)
public:
    // Shows the alert and waits for a button: answers 0, 1 or 2 for the
    // first, second or third; -1 when the alert cannot be shown. A null or
    // empty first title is "OK"; a null or empty second or third title
    // leaves that button out. The message is required.
    static int32_t runAlert(GNString* title, GNString* message, GNString* firstButton, GNString* secondButton,
        GNString* thirdButton);
    // The window of the alert, laid out and not yet shown (autoreleased),
    // and its layout: what runAlert shows.
    static GNWindow* createAlertWindow(GNString* title, GNString* message, GNString* firstButton,
        GNString* secondButton, GNString* thirdButton);
    static GNAlertPanelLayout computeLayout(GNString* message, GNString* const titles[3], GNFont* font);
    // The default interface font the alert draws with.
    static GNFont* getAlertFont();
    // One dialog unit's pixels for the font: a quarter of its average
    // character width, an eighth of its height.
    static GNSize getDialogUnitSize(GNFont* font);
    // The alert shown now, innermost first (alerts nest), or null.
    static GNWindow* getCurrentAlertWindow();
    // The message the alert shows.
    GNString* getMessage() { return _message; }

    // The action of the alert's buttons: ends the alert with the button's tag.
    void pressButton(GNAction* action);
    void drawRect(GNRect rect) override;
    bool isOpaque() override;

private:
    GNRef<GNString> _message;
    GNRect _iconRect {};
    GNRect _messageRect {};
};
