/*
 * A button that opens its menu under itself on a mouse press or a menu key, and can send its own
 * action for a quick click instead. handleEvent chooses between the two, popUpMenu places and runs
 * the menu, and a global names the button whose menu is being shown.
 */
#include "GNUserInterface/GNPullDownButton.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNRootView.h"

GN_DEFINE_CLASS(GNPullDownButton, GNButton)
{
    declaration.toOneRelationship("_menu", &GNPullDownButton::_menu, "GNMenu")
        .attribute("_sendsActionOnClick", &GNPullDownButton::_sendsActionOnClick);
}

namespace {

// How long a press may last and still be a click that sends the button's
// own action.
constexpr double kQuickClickSeconds = 0.5;

GNPullDownButton* gCurrentPullDownButton = nullptr;

} // namespace

GNPullDownButton::GNPullDownButton()
{
    _textAlignment = 0;
    _controlType = GNControlTypePullDownButton;
}

GNPullDownButton::~GNPullDownButton()
{
    // Keeps getCurrentPullDownButton from returning a destroyed button.
    if (gCurrentPullDownButton == this)
        gCurrentPullDownButton = nullptr;
}

GNPullDownButton* GNPullDownButton::getCurrentPullDownButton()
{
    return gCurrentPullDownButton;
}

void GNPullDownButton::releaseObjects()
{
    _menu.reset();
    GNButton::releaseObjects();
}

void GNPullDownButton::setMenu(GNMenu* menu)
{
    GN_ASSERT_TEXT(menu, "menu != 0");
    if (menu == _menu.get())
        return;
    _menu = menu;
}

GNMenu* GNPullDownButton::getMenu()
{
    return _menu;
}

void GNPullDownButton::popUpMenu()
{
    GNRect bounds = getBounds();
    // The left end of the bottom edge, one unit up: bounds of 100 x 20 at 0, 0 give 0, 19. Without
    // a root view the point stays in the button's own coordinates.
    GNPoint below { bounds.origin.x, bounds.origin.y + bounds.size.height - 1.0f };
    GNPoint location = getRootView() ? convertPointToScreen(below) : below;
    GNRef<GNPullDownButton> keep(this);
    gCurrentPullDownButton = this;
    if (_menu) {
        // Held, like the button above, because what runs while the menu is open may replace the
        // menu or drop the last other reference to either.
        GNRef<GNMenu> menu(_menu.get());
        GNAppearance* look = GNAppearance::getCurrentAppearance();
        menu->popUpMenuAtLocation(location, -1, bounds.size.width, 0, nullptr, look ? look->getSystemFont() : nullptr,
            255, nullptr);
    }
    gCurrentPullDownButton = nullptr;
}

void GNPullDownButton::setObjectValue(GNObject* value)
{
    // Strings bypass GNButton's handling and become the control's string value; null and other
    // objects take the button's path.
    if (value && value->isMemberOfClassWithName("GNString"))
        GNControl::setStringValue(static_cast<GNString*>(value));
    else
        GNButton::setObjectValue(value);
}

bool GNPullDownButton::handleEvent(GNEvent* event)
{
    if (!event)
        return false;
    if (event->getType() == GNEventTypeMouseDown && event->getMouseButton() == 1) {
        if (!isEnabled())
            return true;
        GNRef<GNPullDownButton> keep(this);
        if (_sendsActionOnClick) {
            GNRootView* root = getRootView();
            GNEvent* next = root ? root->getNextEventWhileTracking(kQuickClickSeconds) : nullptr;
            // A release within half a second sends the action and opens nothing. No event in that
            // time, an event of another type or a missing root view falls through to the menu.
            if (next && next->getType() == GNEventTypeMouseUp) {
                sendAction();
                return true;
            }
        }
        popUpMenu();
        return true;
    }
    if (isMenuOpeningKey(event)) {
        GNRef<GNPullDownButton> keep(this);
        popUpMenu();
        return true;
    }
    // Apart from presses and menu keys handled above, only Tab reaches GNButton; everything else
    // is reported as not handled.
    if (isTabKey(event))
        return GNButton::handleEvent(event);
    return false;
}

void GNPullDownButton::drawRect(GNRect)
{
    drawButton(GNControlTypePullDownButton, 0, true);
}

void GNPullDownButton::localize(GNLocale* locale)
{
    if (_menu)
        _menu->localize(locale, nullptr);
    GNButton::localize(locale);
}

void GNPullDownButton::disconnect()
{
    // From here popUpMenu opens nothing; a menu already open lives on through the reference held
    // there.
    _menu.reset();
    GNButton::disconnect();
}

void GNPullDownButton::encodeWithCoder(GNCoder* coder)
{
    encodeWithMenu(coder, _menu);
}

void GNPullDownButton::initWithCoder(GNCoder* coder)
{
    decodeWithMenu(coder, _menu);
}
