#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNButton.h"

class GNMenu;

// A command button with a menu: a press opens the menu below the button and
// the chosen item sends its own action. With sends-action-on-click, a click
// released within half a second sends the button's own action instead,
// and a longer press opens the menu. The Up and Down arrow keys open the
// menu too. User-interface thread only.
class GNPullDownButton : public GNButton {
    GN_DECLARE_CLASS(GNPullDownButton)
public:
    GNPullDownButton();
    ~GNPullDownButton() override;

    // The button whose menu is open, else null: an item's action handler
    // asks which button it came from.
    static GNPullDownButton* getCurrentPullDownButton();

    // Retained; requires a menu.
    void setMenu(GNMenu* menu);
    GNMenu* getMenu();
    void setSendsActionOnClick(bool flag) { _sendsActionOnClick = flag; }
    bool sendsActionOnClick() const { return _sendsActionOnClick; }

    // Opens the menu below the button and returns when it closes.
    virtual void popUpMenu();

    // A GNString is the title; anything else is the button's value.
    void setObjectValue(GNObject* value) override;
    bool handleEvent(GNEvent* event) override;
    void drawRect(GNRect rect) override;
    // The menu's items, then the title.
    void localize(GNLocale* locale) override;
    void disconnect() override;

    // Binary archives: the button's part, then the menu.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNMenu> _menu;
    bool _sendsActionOnClick = false;
};
