/*
 * Shows one page at a time from a list of items, with drawn tabs (mode 1), a pop-up button (mode
 * 2), a row of buttons (mode 3) or nothing (mode 0) to choose it. Clicks, keys, the control's
 * action and restored geometry all end in selectItem, which swaps the page's view, sets the
 * control's value and tells the delegate before and after. Changes to the list refill the control,
 * then tell the delegate. Decoding just stores values; rebuildAfterDecoding makes the subviews
 * from them once the graph is complete.
 */
#include "GNUserInterface/GNTabView.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNModuleView.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTabViewDelegate.h"
#include "GNUserInterface/GNTabViewItem.h"

#include <algorithm>
#include <cmath>
#include <string_view>

GN_DEFINE_CLASS(GNTabView, GNView)
{
    // The action name declared here is the one that layoutControl and fillPopUpButton give their
    // controls and that performAction answers; the three must stay the same.
    declaration.toManyRelationship("_items", &GNTabView::_items, "GNTabViewItem")
        .toOneRelationship("_selectedItem", &GNTabView::_selectedItem, "GNTabViewItem")
        .attribute("_controlMode", &GNTabView::_controlMode)
        .attribute("_tabHeight", &GNTabView::_tabHeight)
        .actionName("selectTabViewItem");
}

namespace {

// Read when a tab view is constructed, so a new default leaves existing tab views at their height.
float gDefaultTabHeight = 28;

// Height of the control in modes 2 and 3, independent of _tabHeight, which says where the page
// begins: a tab height of 28 leaves 10 between the control and the page.
constexpr int32_t kControlHeight = 18;

GNString* keyNamed(const char* name)
{
    return GNString::createStaticWithConstCString(name);
}

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

} // namespace

GNTabView::GNTabView()
    : _tabHeight(gDefaultTabHeight)
{
}

GNTabView::~GNTabView() = default;

void GNTabView::setDefaultTabHeight(float height)
{
    gDefaultTabHeight = height;
}

float GNTabView::getDefaultTabHeight()
{
    return gDefaultTabHeight;
}

void GNTabView::initObject()
{
    GNView::initObject();
    _items = GNList::allocAndInit();
}

void GNTabView::releaseObjects()
{
    _control.reset();
    // An item retained elsewhere can outlive this view, so its pointer back is cleared before the
    // list goes.
    if (_items) {
        // A damaged archive may have left anything in the list.
        for (int32_t i = 0; i < _items->getCount(); ++i)
            if (auto* item = dynamic_cast<GNTabViewItem*>(_items->getObjectAtIndex(i)))
                item->setTabView(nullptr);
    }
    _items.reset();
    _selectedItem = nullptr;
    _delegate = nullptr;
    GNView::releaseObjects();
}

// --- Delegate ----------------------------------------------------------------------------------

void GNTabView::setDelegate(GNObject* delegate)
{
    // An object that is no GNTabViewDelegate clears the delegate instead of being stored.
    _delegate = dynamic_cast<GNTabViewDelegate*>(delegate) ? delegate : nullptr;
}

GNObject* GNTabView::getDelegate()
{
    return _delegate.get();
}

GNTabViewDelegate* GNTabView::getDelegatePart()
{
    return dynamic_cast<GNTabViewDelegate*>(_delegate.get());
}

// --- Items ---------------------------------------------------------------------------------------

int32_t GNTabView::getNumberOfItems()
{
    return _items->getCount();
}

GNTabViewItem* GNTabView::getItemAtIndex(int32_t index)
{
    // The unchecked cast relies on the list holding tab-view items alone; after decoding,
    // rebuildAfterDecoding drops the others before this is used.
    return static_cast<GNTabViewItem*>(_items->getObjectAtIndex(index));
}

void GNTabView::insertItemAtIndex(GNTabViewItem* item, int32_t index)
{
    GN_ASSERT_TEXT(item, "item");
    // The delegate is called below and may release the last outside reference to this view.
    GNRef<GNTabView> keep(this);
    // The item enters the list before it is selected, because selectItem asserts that the list
    // contains it.
    _items->insertObjectAtIndex(item, index);
    item->setTabView(this);
    // The first item is selected at once so that a page shows; later ones leave the selection
    // alone.
    if (_items->getCount() == 1)
        selectItem(item);
    // Comes after the selection, whose index becomes the control's value. An item inserted at 0
    // before selected item 1 moves that one to 2, and the control has to follow.
    fillControl();
    if (GNTabViewDelegate* delegate = getDelegatePart())
        delegate->tabViewDidChange(this);
}

void GNTabView::addItem(GNTabViewItem* item)
{
    insertItemAtIndex(item, _items->getCount());
}

void GNTabView::removeItem(GNTabViewItem* item)
{
    GNRef<GNTabView> keep(this);
    // The list may hold the last reference, and the item is still used after the selection
    // callbacks.
    GNRef<GNTabViewItem> keepItem(item);
    // The selection moves on while the item is still in the list, so the indexes count it. Of
    // three items, removing the second selects index 2, which then becomes 1; removing the third
    // finds no index 3 and selects index 1. The last remaining item leaves no selection.
    if (item && item == getSelectedItem()) {
        int32_t count = _items->getCount();
        int32_t index = getIndexOfItem(item);
        if (count == 1)
            selectItem(nullptr);
        else
            selectItemAtIndex(index + 1 < count ? index + 1 : index - 1);
    }
    if (item)
        item->setTabView(nullptr);
    _items->removeObject(item);
    // Refilled after the removal, so that titles and value go by the new indexes.
    fillControl();
    setNeedsDisplay();
    if (GNTabViewDelegate* delegate = getDelegatePart())
        delegate->tabViewDidChange(this);
}

void GNTabView::moveItemToIndex(GNTabViewItem* item, int32_t index)
{
    GN_ASSERT_TEXT(_items, "_items");
    GN_ASSERT_TEXT(_items->containsObject(item), "_items->containsObject(item)");
    // The selection is held as an item, not as an index, so it survives the move; fillControl then
    // gives the control the new index.
    _items->moveObjectToIndex(item, index);
    fillControl();
    setNeedsDisplay();
    if (GNTabViewDelegate* delegate = getDelegatePart())
        delegate->tabViewDidChange(this);
}

int32_t GNTabView::getIndexOfItem(GNTabViewItem* item)
{
    // Goes by identity, not equality. With nothing selected the answer is -1, which is also the
    // value the control gets, and performAction ignores it.
    return item ? _items->getIndexOfObjectIdenticalTo(item) : -1;
}

int32_t GNTabView::getIndexOfSelectedItem()
{
    return getIndexOfItem(getSelectedItem());
}

// --- Selection -------------------------------------------------------------------------------

void GNTabView::selectItem(GNTabViewItem* item)
{
    // Null is allowed and clears the selection; a real item must already be in the list.
    if (item) {
        GN_ASSERT_TEXT(_items, "_items");
        GN_ASSERT_TEXT(_items->containsObject(item), "_items->containsObject(item)");
    }
    GNTabViewItem* selected = getSelectedItem();
    // Selecting the shown item again calls no delegate and leaves the focus where it is.
    if (item == selected)
        return;
    // Both are held because the delegate may remove the item or let go of the tab view during the
    // calls below.
    GNRef<GNTabView> keep(this);
    GNRef<GNTabViewItem> keepItem(item);
    GNTabViewDelegate* delegate = getDelegatePart();
    // Called while the old page is still in place and getSelectedItem still answers the old item.
    if (delegate)
        delegate->tabViewWillSelectItem(this, item);
    if (GNView* page = selected ? selected->getView() : nullptr) {
        // Keys must not go on reaching a view that leaves the window with
        // its page (a field being edited there): the tabs take the focus.
        GNRootView* root = getRootView();
        if (root && page->isAncestorOf(dynamic_cast<GNView*>(root->getFirstResponder())))
            root->makeFirstResponder(this);
        if (page->getSuperview())
            page->removeFromSuperview();
    }
    _selectedItem = item;
    if (GNView* page = item ? item->getView() : nullptr) {
        // A page that is not shown misses changes of the mode, the tab height and the bounds, so
        // it gets its frame each time it comes on.
        page->setFrame(getContentRect());
        addSubview(page);
        // Looked up after addSubview, so that the view taking the keys is already in the window
        // along with its page.
        GNView* initial = item->getInitialFirstResponder();
        if (GNRootView* root = initial && findWindow() ? getRootView() : nullptr)
            root->makeFirstResponder(initial);
    }
    // Selections made by key or by code have to reach the control too, not just those it started
    // itself.
    if (_control && (_controlMode == 2 || _controlMode == 3)) {
        _control->setIntValue(getIndexOfSelectedItem());
        titleButtons();
    }
    // Asked for again, since the first call or the change of focus may have replaced or cleared
    // the delegate.
    if ((delegate = getDelegatePart()))
        delegate->tabViewDidSelectItem(this, item);
    setNeedsDisplay();
}

void GNTabView::selectItemAtIndex(int32_t index)
{
    selectItem(static_cast<GNTabViewItem*>(_items->getObjectAtIndex(index)));
}

// Only the sign of the step counts, and both ends wrap: of three items, forward from 2 gives 0 and
// back from 0 gives 2. With no selection, forward starts at the first item and back at the last.
void GNTabView::selectNeighbour(int32_t step)
{
    int32_t count = _items->getCount();
    if (count == 0)
        return;
    int32_t index = getIndexOfSelectedItem();
    if (step < 0)
        index = index <= 0 ? count - 1 : index - 1;
    else
        index = index < 0 || index + 1 >= count ? 0 : index + 1;
    selectItemAtIndex(index);
}

// --- Control modes ---------------------------------------------------------------------------

void GNTabView::setControlMode(int32_t mode)
{
    // An unchanged mode builds nothing; rebuildAfterDecoding has to get round this test to have
    // its control made.
    if (mode == _controlMode)
        return;
    _controlMode = mode;
    // The old control is taken out of the view before its reference is dropped, or it would stay
    // among the subviews. Modes 0 and 1 then go on without a control.
    if (_control) {
        _control->removeFromSuperview();
        _control.reset();
    }
    if (mode == 2) {
        _control = GNPopUpButton::allocAndInit();
    } else if (mode == 3) {
        GNOwned<GNControlMatrix> matrix = GNControlMatrix::allocAndInit();
        // Radio mode: the matrix's value is the index of the button chosen.
        matrix->setMatrixMode(1);
        matrix->setPrototype(GNButton::create());
        // The local owner ends with this block; _control holds the matrix from here on.
        _control = matrix.get();
    }
    if (_control) {
        addSubview(_control);
        layoutControl();
        fillControl();
    }
    // Going to or from mode 0 changes the room for the page, so the page shown is fitted at once;
    // the others wait for selectItem.
    if (GNTabViewItem* selected = getSelectedItem())
        if (GNView* page = selected->getView())
            page->setFrame(getContentRect());
    setNeedsDisplay();
}

void GNTabView::setTabHeight(float height)
{
    // In mode 0 the height is merely stored: there is no control to lay out, and the page keeps
    // the whole bounds.
    _tabHeight = height;
    layoutControl();
    if (GNTabViewItem* selected = getSelectedItem())
        if (GNView* page = selected->getView())
            page->setFrame(getContentRect());
    setNeedsDisplay();
}

void GNTabView::layoutControl()
{
    if (!_control)
        return;
    GNRect bounds = getBounds();
    if (_controlMode == 2) {
        // The pop-up button is set in at both sides by what the tab height exceeds its own: 28 -
        // 18 = 10, so bounds 300 wide give a button 280 wide.
        float inset = _tabHeight - kControlHeight;
        _control->setFrame(inset, bounds.origin.y, bounds.size.width - 2 * inset, kControlHeight);
    } else {
        _control->setFrame(bounds.origin.x, bounds.origin.y, bounds.size.width, kControlHeight);
    }
    // The control widens with the tab view and keeps its height, so a new layout is needed just
    // for a new control or a new tab height.
    _control->setAutoresizingMask(GNViewWidthSizable | GNViewMaxYMargin);
    _control->setActionName(keyNamed("selectTabViewItem"));
    // The action climbs from the control to its superview, this tab view: a
    // control made the tab view's responder would retain it, and the tab
    // view retains the control.
    _control->setResponder(nullptr);
}

void GNTabView::fillControl()
{
    if (!_control)
        return;
    if (_controlMode == 2) {
        // Titles are added in the order of the items, so that the button's value can serve
        // unchanged as an item index in performAction.
        auto* button = static_cast<GNPopUpButton*>(_control.get());
        button->removeAllItems();
        for (int32_t i = 0; i < _items->getCount(); ++i)
            button->addItemWithTitle(getItemAtIndex(i)->getTitle());
    } else if (_controlMode == 3) {
        // One column for each item, in a single row.
        static_cast<GNControlMatrix*>(_control.get())->setMatrixSize(static_cast<float>(_items->getCount()), 1);
    }
    // Set again after each refill, because the entries have changed and the selected item may have
    // another index.
    if (_controlMode == 2 || _controlMode == 3)
        _control->setIntValue(getIndexOfSelectedItem());
    titleButtons();
}

void GNTabView::titleButtons()
{
    // A plain button takes its value for its title: the row's value, which
    // turns one button on and the others off, would leave "1" and "0" on
    // them. The titles go on after every change of the value.
    if (!_control || _controlMode != 3)
        return;
    // The row and the list may differ in length, so the loop ends with the shorter one.
    GNList* cells = _control->getSubviews();
    for (int32_t i = 0; cells && i < cells->getCount() && i < _items->getCount(); ++i)
        if (auto* cell = dynamic_cast<GNControl*>(cells->getObjectAtIndex(i)))
            cell->setTitle(getItemAtIndex(i)->getTitle());
}

// Fills a button that lies outside this view. It is not remembered, so the caller has to fill it
// again after the items change.
void GNTabView::fillPopUpButton(GNPopUpButton* button)
{
    GN_ASSERT_TEXT(button, "button");
    GN_ASSERT_TEXT(_items, "_items");
    button->removeAllItems();
    for (int32_t i = 0; i < _items->getCount(); ++i)
        button->addItemWithTitle(getItemAtIndex(i)->getTitle());
    // Without a selection the button is left as filling made it, since there is no index to give
    // it.
    if (getSelectedItem())
        button->selectItemAtIndex(getIndexOfSelectedItem());
    button->setActionName(keyNamed("selectTabViewItem"));
    // Such a button has no way up through its superviews to this view, so unlike the tab view's
    // own control it needs the responder set.
    button->setResponder(this);
}

// --- Geometry --------------------------------------------------------------------------------

GNRect GNTabView::getContentRect()
{
    GNRect rect = getBounds();
    // The strip for tabs or control comes off at the low y end: bounds 100 high with a tab height
    // of 28 leave a page at y 28, 72 high. Mode 0 leaves the page everything.
    if (_controlMode != 0) {
        rect.origin.y += _tabHeight;
        rect.size.height -= _tabHeight;
    }
    return rect;
}

GNRect GNTabView::getTabRectAtIndex(int32_t index)
{
    GNRect bounds = getBounds();
    // At least 1, so that an empty tab view does not divide by zero.
    int32_t count = std::max(_items->getCount(), 1);
    // Leaves 5 free at each end and rounds down to whole units: 300 wide with three items gives
    // floor(290 / 3) = 96, with tabs at 5, 101 and 197.
    float width = std::floor((bounds.size.width - 10) / static_cast<float>(count));
    return rectOf(bounds.origin.x + 5 + static_cast<float>(index) * width, bounds.origin.y, width, _tabHeight);
}

void GNTabView::sizeToFit()
{
    if (_items->getCount() == 0)
        return;
    float width = 0;
    // The largest width and the largest height are found separately: pages of 200 by 100 and 150
    // by 300 make every page 200 by 300. Items without a view do not count.
    float height = 0;
    for (int32_t i = 0; i < _items->getCount(); ++i) {
        if (GNView* page = getItemAtIndex(i)->getView()) {
            GNSize size = page->getFrame().size;
            width = std::max(width, size.width);
            height = std::max(height, size.height);
        }
    }
    for (int32_t i = 0; i < _items->getCount(); ++i)
        if (GNView* page = getItemAtIndex(i)->getView())
            page->setFrameSize(width, height);
    setFrameSize(width, height);
}

GNObject* GNTabView::getGeometry()
{
    GNDictionary* geometry = GNDictionary::create();
    // With no selection this stores -1, which setGeometry passes over.
    geometry->setObjectForKey(GNNumber::createWithInt(getIndexOfSelectedItem()), keyNamed("selectedItemIndex"));
    return geometry;
}

void GNTabView::setGeometry(GNObject* geometry)
{
    auto* dictionary = dynamic_cast<GNDictionary*>(geometry);
    auto* stored = dictionary ? dynamic_cast<GNNumber*>(dictionary->getObjectForKey(keyNamed("selectedItemIndex")))
                              : nullptr;
    if (!stored)
        return;
    // The list may have become shorter since the index was stored: 5 with three items selects
    // index 2. An empty list gives -1 and selects nothing.
    int32_t index = std::min(stored->getIntValue(), _items->getCount() - 1);
    if (index >= 0)
        selectItemAtIndex(index);
}

// --- Events ----------------------------------------------------------------------------------

bool GNTabView::acceptsFirstResponder()
{
    // Holds in every control mode, so number keys can choose a page even where no tabs are drawn.
    return getRootView() != nullptr;
}

bool GNTabView::holdsKeyboardFocus()
{
    return acceptsFirstResponder() && isFirstResponder();
}

bool GNTabView::handleEvent(GNEvent* event)
{
    if (!event)
        return false;
    int32_t type = event->getType();
    if (_controlMode == 1 && type == GNEventTypeMouseDown && event->getMouseButton() == 1) {
        // Without a root view the location is taken as it is, as already in this view's
        // coordinates.
        GNPoint point = getRootView() ? convertPointFromScreen(event->getMouseLocation()) : event->getMouseLocation();
        for (int32_t i = 0; i < _items->getCount(); ++i) {
            // Neighbours share an edge, and the lower index wins: with tabs at 5 and 101, each 96
            // wide, a click at 101 chooses the first.
            if (GNPointInRect(point, getTabRectAtIndex(i))) {  // edges inclusive
                GNRef<GNTabView> keep(this);
                // The tabs take the keyboard focus, so that the keys go on
                // from the tab clicked; first, so that a page's initial
                // first responder still takes it from them.
                if (getRootView() && !isFirstResponder())
                    makeFirstResponderOfWindow();
                selectItemAtIndex(i);
                return true;
            }
        }
    }
    // Arrows count on release and in mode 1 alone. The focus must be on the tab view itself, or
    // arrows typed into a field of the page would change pages.
    if (_controlMode == 1 && type == GNEventTypeKeyUp && holdsKeyboardFocus()) {
        if (event->getKeyFlags() & GNKeyFlagLeftArrow) {
            selectNeighbour(-1);
            return true;
        }
        if (event->getKeyFlags() & GNKeyFlagRightArrow) {
            selectNeighbour(1);
            return true;
        }
    }
    // The test for items also protects the clamp below, whose upper limit must not be less than 1.
    if (type == GNEventTypeKeyDown && holdsKeyboardFocus() && _items->getCount() > 0) {
        GNString* sequence = event->getKeySequence();
        int32_t value = sequence ? sequence->getIntValue() : 0;
        if (value != 0) {
            // Numbers count from 1, and too large a one means the last item: of four items, "3"
            // selects index 2 and "9" index 3. Text with the value 0 goes on to GNView.
            selectItemAtIndex(std::clamp(value, 1, _items->getCount()) - 1);
            return true;
        }
    }
    return GNView::handleEvent(event);
}

void GNTabView::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (name && name->isEqualToCString("selectTabViewItem")) {
        // A control out of step with the items (a value left from before
        // a removal, an outside button filled long ago) selects nothing
        // rather than ending the program with a list report.
        auto* control = dynamic_cast<GNControl*>(action->getSender());
        // The sender's value is the item index; a sender that is no control counts as -1.
        int32_t index = control ? control->getIntValue() : -1;
        if (index >= 0 && index < _items->getCount())
            selectItemAtIndex(index);
        // Returns even when nothing was selected, so that an action of this name is not passed on
        // to GNView.
        return;
    }
    GNView::performAction(action);
}

// --- Keyboard navigation -----------------------------------------------------------------------

GNView* GNTabView::getNextKeyView()
{
    // Moves the focus into the selected page, unless it is already at the page's last target;
    // then, or when the page has no valid target, GNView chooses the next view.
    if (GNTabViewItem* item = getSelectedItem()) {
        GNRootView* root = getRootView();
        GNResponder* first = root ? root->getFirstResponder() : nullptr;
        GNView* last = item->getLastKeyboardNavigationTarget();
        bool leaving = false;
        if (last) {
            // The last target may be a container whose inner view has the focus. A module view is
            // asked for its own last target, and a scroll view for its document view.
            if (last == first)
                leaving = true;
            else if (auto* module = dynamic_cast<GNModuleView*>(last)) {
                GNView* moduleLast = module->getModuleLastKeyboardNavigationTarget();
                // A module without a last target counts as left; otherwise the focus would be sent
                // back to the page's first target.
                leaving = !moduleLast || moduleLast == first;
            } else if (auto* scroll = dynamic_cast<GNScrollView*>(last))
                leaving = scroll->getDocumentView() && scroll->getDocumentView() == first;
        }
        if (!leaving)
            if (GNView* target = item->getFirstValidKeyboardNavigationTarget())
                return target;
    }
    return GNView::getNextKeyView();
}

GNView* GNTabView::getPreviousKeyView()
{
    // The mirror of getNextKeyView: it enters the page at its last valid target, and goes on to
    // GNView once the focus is at the first.
    if (GNTabViewItem* item = getSelectedItem()) {
        GNRootView* root = getRootView();
        GNResponder* first = root ? root->getFirstResponder() : nullptr;
        GNView* firstTarget = item->getFirstKeyboardNavigationTarget();
        bool leaving = false;
        if (firstTarget) {
            if (firstTarget == first)
                leaving = true;
            else if (auto* module = dynamic_cast<GNModuleView*>(firstTarget))
                leaving = module->getModuleFirstKeyboardNavigationTarget() == first;
        }
        if (!leaving)
            if (GNView* target = item->getLastValidKeyboardNavigationTarget())
                return target;
    }
    return GNView::getPreviousKeyView();
}

// --- Drawing -----------------------------------------------------------------------------------

void GNTabView::drawRect(GNRect rect)
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!look || !context)
        return;
    GNRect content = getContentRect();
    // Modes 0 and 3 draw nothing here; in mode 3 the buttons paint themselves as subviews.
    if (_controlMode == 1) {
        look->drawBorder(context, 11, content);
        GNFont* font = look->getSystemFont();
        GNTabViewItem* selected = getSelectedItem();
        auto drawTab = [&](int32_t index, bool isSelected) {
            GNRect tab = getTabRectAtIndex(index);
            GNString* text = getItemAtIndex(index)->getTabText();
            // An unselected tab is skipped when even its focus ring lies outside the area to
            // redraw. The selected one is drawn regardless.
            if (!isSelected && !GNIntersectsRect(look->getFocusRingRect(GNControlTypeTab, tab), rect))
                return;
            look->drawControlBezel(context, GNControlTypeTab, tab, 5, isSelected ? 1 : 0, true, 0,
                isSelected && holdsKeyboardFocus());
            look->drawControlTitle(context, GNControlTypeTab, tab, text, font, 2, true, false, false);
        };
        for (int32_t i = 0; i < _items->getCount(); ++i)
            if (getItemAtIndex(i) != selected)
                drawTab(i, false);
        // Last, so that it overlaps its neighbours.
        if (selected)
            drawTab(getIndexOfItem(selected), true);
    } else if (_controlMode == 2) {
        // The rectangle is as wide as the page area but only as high as the bezel, which makes a
        // rule between the button and the page.
        float rule = look->getBezelWidth(GNControlTypePopUpButton, 0);
        look->drawBorder(context, 3, rectOf(content.origin.x, content.origin.y, content.size.width, rule));
    }
}

// --- By name -----------------------------------------------------------------------------------

void GNTabView::_editItemIndex(GNTabViewItem* item, int32_t index)
{
    // The notification carries the order to come while _items still has the old one: with A, B, C
    // and C moved to 0, the copy reads C, A, B. An item not in the list leaves the copy as it was.
    GNList* reordered = GNList::createWithList(_items);
    if (item && reordered->containsObjectIdenticalTo(item))
        reordered->moveObjectToIndex(item, index);
    notifyWillSetRelationshipForKey(reordered, keyNamed("items"));
    moveItemToIndex(item, index);
}

void GNTabView::_editByInsertingItemAtIndex(GNTabViewItem* item, int32_t index)
{
    // Sent before the insertion, so that a receiver still finds the old list.
    notifyWillInsertObjectIntoRelationshipForKey(item, keyNamed("items"), index);
    insertItemAtIndex(item, index);
}

void GNTabView::_editByRemoveItem(GNTabViewItem* item)
{
    notifyWillRemoveObjectFromRelationshipForKey(item, keyNamed("items"));
    removeItem(item);
}

void GNTabView::_editShowsTabs(bool flag)
{
    // The flag knows just modes 1 and 0, so either value replaces a pop-up button or a row of
    // buttons.
    notifyWillSetRelationshipForKey(GNNumber::createWithBool(flag), keyNamed("showsTabs"));
    setControlMode(flag ? 1 : 0);
}

void GNTabView::_editControlMode(int32_t mode)
{
    notifyWillSetRelationshipForKey(GNNumber::createWithInt(mode), keyNamed("controlMode"));
    setControlMode(mode);
}

GNPerformResult GNTabView::performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments)
{
    auto argument = [arguments](const char* typeName, int32_t index) {
        return GNGetTypedMethodInvocationArgumentPointerAtIndex(typeName, index, arguments);
    };
    // An object of another class becomes null here: insertion and moving then stop at their
    // assertions, while removal takes null.
    auto item = [&argument]() {
        return dynamic_cast<GNTabViewItem*>(*static_cast<GNObject* const*>(argument("GNObject *", 1)));
    };
    // A null selector becomes an empty name, which matches no branch and goes on to GNView.
    std::string_view name = selector ? selector : "";
    if (name == "_editItemIndex")
        _editItemIndex(item(), *static_cast<const int32_t*>(argument("int", 2)));
    else if (name == "_editByInsertingItemAtIndex")
        _editByInsertingItemAtIndex(item(), *static_cast<const int32_t*>(argument("int", 2)));
    else if (name == "_editByRemoveItem")
        _editByRemoveItem(item());
    else if (name == "_editShowsTabs")
        _editShowsTabs(*static_cast<const bool*>(argument("bool", 1)));
    else if (name == "_editControlMode")
        _editControlMode(*static_cast<const int32_t*>(argument("int", 1)));
    else
        return GNView::performSelectorWithArguments(selector, arguments);
    // The edits return nothing, so the answer is a plain 0.
    return GNPerformResult::handledWithAnswer(0);
}

bool GNTabView::ownsDestinationOfRelationship(GNRelationship* relationship)
{
    // The subviews follow from other state: the page shown belongs to its item, and the control is
    // made from the mode. They are therefore not reported as owned.
    if (relationship && relationship->getNameToDestination()
        && relationship->getNameToDestination()->isEqualToCString("subviews"))
        return false;
    return GNView::ownsDestinationOfRelationship(relationship);
}

void GNTabView::disconnect()
{
    GNRef<GNTabView> keep(this);
    GNTabViewItem* selected = getSelectedItem();
    // Pages not shown are not subviews, so GNView::disconnect cannot reach them. The selected page
    // is left to it.
    for (int32_t i = 0; i < _items->getCount(); ++i) {
        GNTabViewItem* item = getItemAtIndex(i);
        if (item != selected && item->getView())
            item->getView()->disconnect();
    }
    GNView::disconnect();
}

// --- Archiving -----------------------------------------------------------------------------------

void GNTabView::encodeWithCoder(GNCoder* coder)
{
    GNView::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // These four values have no keys, so initWithCoder must read them in just this order.
    coder->encodeObject(_items);
    coder->encodeInt(getIndexOfSelectedItem());
    coder->encodeInt(_controlMode);
    coder->encodeFloat(_tabHeight);
}

void GNTabView::initWithCoder(GNCoder* coder)
{
    GNView::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    GNList* items = coder->decodeObjectOfClass<GNList>();
    _items = items ? items : GNList::create();
    // The list's members may still be unresolved references here: the
    // index is looked up once the graph is complete.
    _decodedSelectedIndex = coder->decodeInt();
    _controlMode = coder->decodeInt();
    _tabHeight = coder->decodeFloat();
    _selectedItem = nullptr;
}

void GNTabView::rebuildAfterDecoding()
{
    if (!_items)
        _items = GNList::allocAndInit();
    bool dropped = false;
    // Runs backwards, so that a removal does not shift the indexes still to be visited. Items
    // without a view go too, as they have no page to show.
    for (int32_t i = _items->getCount() - 1; i >= 0; --i) {
        auto* item = dynamic_cast<GNTabViewItem*>(_items->getObjectAtIndex(i));
        if (!item || !item->getView()) {
            _items->removeObjectAtIndex(i);
            dropped = true;
        }
    }
    if (dropped)
        GNLog("GNTabView: an item that is no tab-view item or has no view was dropped.");
    // The archive's subviews are the page shown and the control when it was
    // written: both are made again from the items and the mode.
    GNTabViewItem* selected = getSelectedItem();
    // An item that decoding has already set goes before the index, which serves archives that
    // stored only the number.
    if (!selected && _decodedSelectedIndex >= 0 && _decodedSelectedIndex < _items->getCount())
        selected = getItemAtIndex(_decodedSelectedIndex);
    _decodedSelectedIndex = -1;
    // selectItem would fail its assertion for an item outside the list.
    if (selected && !_items->containsObjectIdenticalTo(selected))
        selected = nullptr;
    // Cleared directly, without telling the delegate. Otherwise the last selectItem would find the
    // item already selected and never add its page.
    _selectedItem = nullptr;
    removeAllSubviews();
    _control.reset();
    int32_t mode = _controlMode;
    // Any mode other than the decoded one gets setControlMode past its test for an unchanged mode:
    // 1 becomes 0 for the moment, and the rest become 1.
    _controlMode = mode == 1 ? 0 : 1;
    setControlMode(mode);
    // Done before selectItem, so that a delegate told of the selection finds each item tied to its
    // tab view.
    for (int32_t i = 0; i < _items->getCount(); ++i)
        getItemAtIndex(i)->setTabView(this);
    // Falls back on the first item. An empty list passes null, and selectItem returns at once
    // because nothing is selected.
    if (!selected && _items->getCount() > 0)
        selected = getItemAtIndex(0);
    selectItem(selected);
}

void GNTabView::awakeFromUnarchiver(GNObject* unarchiver)
{
    GNView::awakeFromUnarchiver(unarchiver);
    // Must follow decoding of the whole graph: the rebuild looks at the items' classes and views,
    // which initWithCoder may not do yet.
    rebuildAfterDecoding();
}

void GNTabView::awakeFromCoder(GNObject* coder)
{
    GNView::awakeFromCoder(coder);
    // The same rebuild for objects that come from a coder; both ways must end in it, or no page
    // and no control would be made.
    rebuildAfterDecoding();
}
