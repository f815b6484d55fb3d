/*
 * Lays out and draws the items of a menu and runs the loop that follows pointer and keys until the
 * interaction ends. Drawing, hit testing and highlighting share the rectangles in _itemRects,
 * which are made on first need and dropped when menu, font or orientation changes. handleEvent
 * enters track, which reads events and moves the highlight. A submenu runs its own nested loop
 * inside openSubmenu; if the pointer returns to the parent menu, that nested loop carries on with
 * the parent view instead of returning. finish closes the window and performs the highlighted
 * item, so the highlight decides what is chosen.
 */
#include "GNUserInterface/GNMenuView.h"

#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "Platform/PlatformMessageQueue.h"

#include <cmath>

GN_DEFINE_CLASS(GNMenuView, GNView) { }

namespace {

// A menu shows its items' keys after their titles; the menu bar shows titles.
GNString* shownText(GNMenuItem* item, bool vertical)
{
    return vertical ? GNWindowsGetMenuItemText(item) : item->getTitle();
}

bool startsWithCharacter(GNString* sequence, char16_t character)
{
    return sequence && sequence->getLength() > 0 && sequence->getCharacterAtIndex(0) == character;
}

} // namespace

GNMenuView::GNMenuView() = default;

GNMenuView::~GNMenuView() = default;

void GNMenuView::releaseObjects()
{
    _itemRects.reset();
    _font.reset();
    _choicePath.reset();
    GNView::releaseObjects();
}

void GNMenuView::setMenu(GNMenu* menu)
{
    _menu = menu;
    // The next use measures the new menu. A change of items or titles inside the same menu does
    // not come through here, so the rectangles then need a new layoutItems.
    _itemRects.reset();
}

GNMenu* GNMenuView::getMenu()
{
    return _menu.get();
}

void GNMenuView::setFont(GNFont* font)
{
    _font = font;
    _itemRects.reset();
}

GNFont* GNMenuView::getFont()
{
    return _font;
}

void GNMenuView::setSender(GNObject* sender)
{
    _sender = sender;
}

void GNMenuView::setParentView(GNMenuView* parent)
{
    _parentView = parent;
}

GNMenuView* GNMenuView::getParentView()
{
    return _parentView.get();
}

void GNMenuView::setChoicePath(GNStorage* path)
{
    _choicePath = path;
}

GNStorage* GNMenuView::getChoicePath()
{
    return _choicePath;
}

void GNMenuView::setVertical(bool flag)
{
    _vertical = flag;
    _itemRects.reset();
}

GNMenu* GNMenuView::getOpenSubmenu()
{
    return _openSubmenu.get();
}

// --- Layout -------------------------------------------------------------------------

void GNMenuView::layoutItems()
{
    // Made before the menu is checked, so that without a menu the callers find an empty list and
    // not a null pointer.
    _itemRects = GNStorage::allocAndInit();
    _itemRects->setRefersToElements(false);
    _itemRects->setElementSize(static_cast<int32_t>(sizeof(GNRect)));
    GNMenu* menu = _menu.get();
    if (!menu)
        return;
    GNAppearance* appearance = GNAppearance::getCurrentAppearance();
    GNRect bounds = getBounds();
    float position = 0;
    for (int32_t i = 0; i < menu->getNumberOfItems(); ++i) {
        GNSize size = appearance->getMenuItemSize(shownText(menu->getItemAtIndex(i), _vertical), _font, _hasCheckMarks);
        // Stacked items span the full width and bar items the full height. Stacked items with
        // heights 20, 20 and 8 start at 0, 20 and 40, each one where the last ended.
        GNRect rect = _vertical ? GNRect { { 0, position }, { bounds.size.width, size.height } }
                                : GNRect { { position, 0 }, { size.width, bounds.size.height } };
        _itemRects->addElement(&rect);
        position += _vertical ? size.height : size.width;
    }
}

GNRect GNMenuView::getItemRect(int32_t index)
{
    if (!_itemRects)
        layoutItems();
    // An index of -1, meaning no highlight, also ends here; setHighlightWithRedisplay relies on
    // the zero width to skip the redraw.
    if (index < 0 || index >= _itemRects->getCount())
        return GNRect { { 0, 0 }, { 0, 0 } };
    return *static_cast<GNRect*>(_itemRects->getElementAtIndex(index));
}

GNPoint GNMenuView::convertPointToItemSpace(float x, float y)
{
    // Hit testing passes its points through this method, so a subclass that shifts its items can
    // override it; here the two spaces are the same.
    return GNPoint { x, y };
}

int32_t GNMenuView::getIndexOfItemAtViewPoint(GNPoint point)
{
    if (!_itemRects)
        layoutItems();
    point = convertPointToItemSpace(point.x, point.y);
    for (int32_t i = 0; i < _itemRects->getCount(); ++i) {
        if (GNPointInRect(point, *static_cast<GNRect*>(_itemRects->getElementAtIndex(i))))
            return i;
    }
    return -1;
}

GNMenuItem* GNMenuView::getItemAtPoint(GNPoint screenPoint)
{
    GNMenu* menu = _menu.get();
    if (!menu || !getRootView())
        return nullptr;
    int32_t index = getIndexOfItemAtViewPoint(convertPointFromScreen(screenPoint));
    return index >= 0 ? menu->getItemAtIndex(index) : nullptr;
}

// --- Drawing --------------------------------------------------------------------------

void GNMenuView::drawRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNMenu* menu = _menu.get();
    if (!context || !menu)
        return;
    context->saveGraphicsState();
    context->addClipRect(rect);
    if (!_itemRects)
        layoutItems();
    GNAppearance* appearance = GNAppearance::getCurrentAppearance();
    GNRect bounds = getBounds();
    appearance->drawMenuBackground(context, bounds, menu->getNumberOfItems());
    // Set after the background is drawn, so that the background reaches the edges while items stay
    // 2 units inside them. A view of 100 by 60 leaves the items 96 by 56.
    context->addClipRect(GNRect { { 2, 2 }, { bounds.size.width - 4, bounds.size.height - 4 } });
    // Only the first index concerns this menu; openSubmenu hands the rest to the submenu.
    int32_t boldIndex = _choicePath && _choicePath->getCount() > 0
        ? *static_cast<int32_t*>(_choicePath->getElementAtIndex(0))
        : -1;
    for (int32_t i = 0; i < menu->getNumberOfItems() && i < _itemRects->getCount(); ++i) {
        GNRect itemRect = *static_cast<GNRect*>(_itemRects->getElementAtIndex(i));
        if (!GNIntersectsRect(itemRect, rect))
            continue;
        GNMenuItem* item = menu->getItemAtIndex(i);
        GNFont* font = _font;
        if (i == boldIndex) {
            GNFont* base = font ? font : appearance->getSystemFont();
            font = base ? base->getFontWithAddedStyle(GNFontStyleBold) : nullptr;
        }
        // The highlight can rest on a disabled item, for the arrow keys do not skip any; such an
        // item is drawn without it.
        bool highlighted = item->isEnabled() && i == _highlightedIndex;
        // A menu bar's submenus open below it: it shows no arrows.
        appearance->drawMenuItemWithDefaultInset(context, itemRect, shownText(item, _vertical), font, _textInset,
            _vertical && item->hasSubmenu(), item->isEnabled(), highlighted, item->isChecked(), _hasCheckMarks);
    }
    context->restoreGraphicsState();
}

void GNMenuView::setHighlightWithRedisplay(int32_t index)
{
    if (index == _highlightedIndex)
        return;
    // The old rectangle is fetched before the index changes. Both areas are drawn at once by
    // displayIfNeeded, since the tracking loop may next wait for an event.
    GNRect old = getItemRect(_highlightedIndex);
    _highlightedIndex = index;
    if (old.size.width > 0)
        setNeedsDisplayInRect(old);
    GNRect now = getItemRect(index);
    if (now.size.width > 0)
        setNeedsDisplayInRect(now);
    displayIfNeeded();
}

// --- Tracking --------------------------------------------------------------------------

void GNMenuView::closeWindow(bool reactivate)
{
    GNWindow* window = findWindow();
    if (!window || !window->getWindowHandle() || !window->isVisible())
        return;
    GNApplication* application = GNApplication::getApplication();
    // Noted before the window is hidden, because hiding it can make another window the main one.
    // The window is brought forward only if that happened.
    GNRef<GNWindow> mainBefore(application ? application->getMainWindow() : nullptr);
    window->orderOut();
    if (reactivate && mainBefore && mainBefore->isVisible() && application->getMainWindow() != mainBefore.get())
        mainBefore->makeKeyAndOrderFront();
}

void GNMenuView::openSubmenu(GNMenuItem* item, int32_t index)
{
    GNRef<GNStorage> childPath;
    // With a remembered path of 2, 0, 3 and item 2 highlighted, the submenu receives 0, 3. A path
    // of one index has nothing left to pass on. The highlighted index must already be that of the
    // given item, as the anchor below depends on it too.
    if (_choicePath && _choicePath->getCount() > 1
        && *static_cast<int32_t*>(_choicePath->getElementAtIndex(0)) == _highlightedIndex) {
        childPath = GNStorage::allocAndInit();
        childPath->setRefersToElements(false);
        childPath->setElementSize(static_cast<int32_t>(sizeof(int32_t)));
        for (int32_t i = 1; i < _choicePath->getCount(); ++i)
            childPath->addElement(_choicePath->getElementAtIndex(i));
    }
    GNMenu* submenu = item->getSubmenu();
    _openSubmenu = submenu;
    GNRect rect = getItemRect(_highlightedIndex);
    GNPoint anchor = rect.origin;
    // Direction 3 anchors at the item's right edge, direction 1 one unit above its lower edge (19
    // for an item 20 high at the top), and other values at its origin. Below a menu bar the next
    // level turns to direction 3.
    if (_direction == 3)
        anchor.x += rect.size.width;
    else if (_direction == 1)
        anchor.y += rect.size.height - 1;
    int32_t childDirection = _direction == 1 ? 3 : _direction;
    GNPoint screen = convertPointToScreen(anchor);
    // popUpMenu runs the whole nested interaction, during which the item may give up its submenu.
    GNRef<GNMenu> keptSubmenu(submenu);
    submenu->popUpMenu(screen, index, 1, 1, this, _font, _textInset, _sender.get(), childDirection, childPath);
    _openSubmenu = nullptr;
    // The view in which the interaction ended has already called finish, so this one hides without
    // reactivating. It does nothing if the window is hidden by now.
    closeWindow(false);
}

void GNMenuView::finish()
{
    // The menu goes first so that the main window can regain its status before the action looks
    // for its target, which may depend on the key window.
    closeWindow(true);
    GNMenu* menu = _menu.get();
    if (!menu || _highlightedIndex < 0 || _highlightedIndex >= menu->getNumberOfItems())
        return;
    GNMenuItem* item = menu->getItemAtIndex(_highlightedIndex);
    if (!item->isEnabled())
        return;
    item->setSender(_sender.get());
    menu->setChosenItem(item);
    if (menu->sendsActionsAsynchronously())
        item->performActionLater();
    else
        item->performAction();
}

bool GNMenuView::handleEvent(GNEvent* given)
{
    // The pointer passing over the menu bar opens nothing: a press does.
    if (given && !_vertical && given->getType() == GNEventTypeMouseMoved)
        return false;
    bool handled = track(given);
    // A menu bar whose interaction ended shows no title highlighted, so
    // that the next press on any title opens its menu.
    if (!_vertical && !_parentView)
        setHighlightWithRedisplay(-1);
    return handled;
}

bool GNMenuView::track(GNEvent* given)
{
    // The view being tracked changes when the pointer returns to a parent menu, so the loop below
    // uses this reference and not the object it was called on. It also keeps the view alive once
    // its window is closed.
    GNRef<GNMenuView> view(this);
    GNRef<GNEvent> event(given);
    // The pointer event that moved the interaction into a parent menu view,
    // which handles it first.
    bool carried = false;
    for (;;) {
        // One pass per view the interaction runs in.
        int32_t countdown = view->_eventCountdown;
        GNPoint lastPoint { 0, 0 };
        bool hasLastPoint = false;
        double lastTime = 0;
        bool hasLastTime = false;
        GNMenuView* parent = view->_parentView.get();
        // Under a menu bar the pointer may leave at once, so that moving along the titles switches
        // menus without delay.
        bool leavingAllowed = parent && !parent->_vertical;
        bool onInitialItem = true;
        if (!view->_itemRects)
            view->layoutItems();
        bool firstRead = true;
        bool switched = false;
        while (!switched) {
            GNRef<GNEvent> current;
            // A menu bar starts from the event it was given, and a view taken over from a submenu
            // from the carried one. A pop-up reads its first event from the queue.
            if (firstRead && (carried || !view->_vertical)) {
                carried = false;
                if (!event) {
                    view->finish();
                    return true;
                }
                current = event;
            } else {
                current = view->nextTrackingEvent();
                if (firstRead && current && current->getType() == GNEventTypeMouseUp)
                    current = view->nextTrackingEvent();  // the release of the click that opened the menu
            }
            firstRead = false;
            // Starting from 35, the thirty-fifth event of a pass lifts the restriction, however
            // the pointer moved.
            if (--countdown <= 0)
                leavingAllowed = true;
            if (!current) {
                // Without a highlight, finish closes the menu and performs nothing.
                view->_highlightedIndex = -1;
                view->finish();
                return true;
            }
            int32_t type = current->getType();
            if (type == GNEventTypeMouseDown || type == GNEventTypeMouseMoved) {
                GNPoint screen = current->getMouseLocation();
                GNPoint point = view->convertPointFromScreen(screen);
                // The queue's clock, which tests step by hand.
                double now = PlatformMessageQueue::getTime();
                if (hasLastPoint && !onInitialItem) {
                    // Movement to the right that is more sideways than vertical is taken as
                    // heading for this submenu. A step of 10 across and 3 down keeps it open even
                    // over other parent items; 4 across and 9 down, or any step left or up, allows
                    // leaving.
                    float dx = point.x - lastPoint.x;
                    float dy = point.y - lastPoint.y;
                    if (dx < 0 || dy < 0 || std::fabs(dy) > std::fabs(dx))
                        leavingAllowed = true;
                }
                if (hasLastTime && now - lastTime > view->_pauseLimit)
                    leavingAllowed = true;
                lastPoint = point;
                hasLastPoint = true;
                lastTime = now;
                hasLastTime = true;
                int32_t index = view->getIndexOfItemAtViewPoint(point);
                if (index >= 0) {
                    if (index != view->_highlightedIndex) {
                        view->setHighlightWithRedisplay(index);
                        GNMenuItem* item = view->_menu->getItemAtIndex(index);
                        if (item->hasSubmenu() && !view->_openSubmenu) {
                            // When this returns, the nested interaction is over and this view's
                            // window is closed, so no event is left to read here.
                            view->openSubmenu(item, -1);
                            return true;
                        }
                    }
                    onInitialItem = false;
                } else {
                    view->setHighlightWithRedisplay(-1);
                    if (parent) {
                        GNMenuItem* found = parent->getItemAtPoint(screen);
                        GNMenu* parentMenu = parent->_menu.get();
                        // The parent item that opened this menu. While the pointer is still on it,
                        // its direction is not judged.
                        GNMenuItem* opener = parentMenu && parent->_highlightedIndex >= 0
                                && parent->_highlightedIndex < parentMenu->getNumberOfItems()
                            ? parentMenu->getItemAtIndex(parent->_highlightedIndex)
                            : nullptr;
                        if (found != opener)
                            onInitialItem = false;
                        for (GNMenuView* outer = parent->_parentView.get(); !found && outer;
                             outer = outer->_parentView.get())
                            found = outer->getItemAtPoint(screen);
                        // The item may belong to a menu further out, but the loop moves up one
                        // level at a time, and the parent handles the same event first.
                        if (found && found->getSubmenu() != view->_menu.get() && leavingAllowed) {
                            view->closeWindow(false);
                            // Unless this is cleared, the parent would refuse to open another
                            // submenu under the pointer.
                            parent->_openSubmenu = nullptr;
                            view = parent;
                            event = current;
                            carried = true;
                            switched = true;
                            continue;
                        }
                    }
                }
            } else if (type == GNEventTypeKeyDown || type == GNEventTypeKeyRepeat) {
                GNString* sequence = current->getKeySequence();
                int32_t flags = current->getKeyFlags();
                GNMenu* menu = view->_menu.get();
                int32_t count = menu ? menu->getNumberOfItems() : 0;
                if (startsWithCharacter(sequence, 27)) {
                    view->finish();
                    return true;
                }
                // The arrow roles turn with the layout: down steps through a stacked menu, right
                // steps along a bar, and the remaining pair enters or leaves submenus.
                int32_t nextFlag = view->_vertical ? GNKeyFlagDownArrow : GNKeyFlagRightArrow;
                int32_t previousFlag = view->_vertical ? GNKeyFlagUpArrow : GNKeyFlagLeftArrow;
                int32_t backFlag = view->_vertical ? GNKeyFlagLeftArrow : GNKeyFlagUpArrow;
                int32_t inFlag = view->_vertical ? GNKeyFlagRightArrow : GNKeyFlagDownArrow;
                int32_t highlighted = view->_highlightedIndex;
                // The first press selects the first item. The highlight stops at the end and does
                // not wrap: with 5 items, index 4 stays.
                if (flags & nextFlag) {
                    if (highlighted == -1)
                        view->setHighlightWithRedisplay(count > 0 ? 0 : -1);
                    else if (highlighted + 1 < count)
                        view->setHighlightWithRedisplay(highlighted + 1);
                } else if (flags & previousFlag) {
                    // In an empty menu this gives -1, which leaves nothing highlighted.
                    if (highlighted == -1)
                        view->setHighlightWithRedisplay(count - 1);
                    else if (highlighted > 0)
                        view->setHighlightWithRedisplay(highlighted - 1);
                } else if (parent && (flags & backFlag)) {
                    view->closeWindow(false);
                    parent->_openSubmenu = nullptr;
                    // A menu bar acts on the same key, so left arrow in an open menu moves to the
                    // previous title. A stacked parent goes on with the next event from the queue.
                    // Either way the interaction has ended when the call returns.
                    parent->handleEvent(current);
                    return true;
                } else if ((flags & inFlag) || startsWithCharacter(sequence, 13)) {
                    // The count is 0 without a menu, so the range test also guards the menu
                    // pointer.
                    if (highlighted >= 0 && highlighted < count && menu->getItemAtIndex(highlighted)->hasSubmenu()) {
                        view->openSubmenu(menu->getItemAtIndex(highlighted), 0);
                        return true;
                    }
                    if (startsWithCharacter(sequence, 13)) {
                        view->finish();
                        return true;
                    }
                }
            }
            // A release chooses what the last event left highlighted; after a move outside the
            // items that is nothing.
            if (type == GNEventTypeMouseUp) {
                view->finish();
                return true;
            }
        }
    }
}
