/*
 * Runs a window loaded from a definition and reports what its controls do. While the definition
 * loads, it hands the window's views to the setters registered here by name, and these supply the
 * views with content, data sources or an observer. Afterwards control actions arrive in
 * controlChanged and browserChanged, and split view changes in handleNotification; all three write
 * to the log. Teardown in releaseObjects undoes the links the setters made before it lets go of
 * the objects behind them.
 */
#include "Orvo/OVControlsWindowController.h"

#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNBrowser.h"
#include "GNUserInterface/GNComboBox.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNImageView.h"
#include "GNUserInterface/GNOutlineView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNSplitView.h"
#include "GNUserInterface/GNSplitViewItem.h"
#include "GNUserInterface/GNTabView.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNWindow.h"
#include "Orvo/OVControlsStripView.h"
#include "Orvo/OVControlsTableSource.h"
#include "Orvo/OVControlsToolbar.h"
#include "Orvo/OVControlsTreeSource.h"
#include "Orvo/OVControlsView.h"
#include "Orvo/OVCustomControlsView.h"
#include "Orvo/OVDropBoxView.h"
#include "Orvo/OVLongDocumentView.h"

GN_DEFINE_CLASS(OVControlsWindowController, GNViewController)
{
    // These strings are the names by which the definition and the actions find the fields and
    // methods. Renaming a method here means renaming it wherever its name is used as text, as with
    // "browserChanged" in setBrowser.
    declaration.toOneRelationship("_controlsView", &OVControlsWindowController::_controlsView, "OVControlsView")
        .toOneRelationship("_splitView", &OVControlsWindowController::_splitView, "GNSplitView")
        .toOneRelationship("_tabView", &OVControlsWindowController::_tabView, "GNTabView")
        .method("controlChanged", &OVControlsWindowController::controlChanged)
        .method("setSplitView", &OVControlsWindowController::setSplitView)
        .method("setTabView", &OVControlsWindowController::setTabView)
        .method("setImageView", &OVControlsWindowController::setImageView)
        .method("setTextView", &OVControlsWindowController::setTextView)
        .method("setTable", &OVControlsWindowController::setTable)
        .method("setComboBox", &OVControlsWindowController::setComboBox)
        .method("setOutline", &OVControlsWindowController::setOutline)
        .method("setBrowser", &OVControlsWindowController::setBrowser)
        .method("browserChanged", &OVControlsWindowController::browserChanged);
}

OVControlsWindowController* OVControlsWindowController::createAndShow()
{
    // Only the definition names the scroll view's document, the drop box
    // and the band of custom controls: named here so that the program
    // carries their classes.
    static const GNClassDescription* const linked[] = { OVLongDocumentView::classDescription(),
        OVDropBoxView::classDescription(), OVControlsStripView::classDescription(),
        OVCustomControlsView::classDescription() };
    (void)linked;
    OVControlsWindowController* controller = create();
    // Loading calls the setters, so getBrowser has something to return only after this step. The
    // window is shown last, once column 0 has its final width.
    controller->loadWindow(GNString::createWithCString("Controls"));
    // The definition hands over the browser before its frame is in place:
    // column 0 is made again at the width the browser has now.
    if (GNBrowser* browser = controller->getBrowser())
        browser->loadColumnZero();
    controller->showWindow();
    return controller;
}

void OVControlsWindowController::controlChanged(GNAction* action)
{
    auto* control = dynamic_cast<GNControl*>(action->getSender());
    // The page that captions the control: the one it stands on.
    auto* page = control ? dynamic_cast<OVControlsView*>(control->getSuperview()) : nullptr;
    // A control that does not stand directly on a captioned page, for instance one inside another
    // view, falls back to the first page.
    if (!page)
        page = _controlsView;
    if (!control || !page)
        return;
    // The caption is null if the page does not list the control; the action is then logged with an
    // empty caption.
    GNString* caption = page->getCaptionOfControl(control);
    GNLog("Controls: %s sent with flags %d", caption ? caption->getUTF8String().c_str() : "",
        action->getModifierFlags());
    // The page draws the value as part of the caption, so the whole page is marked for redrawing
    // and not just the control.
    page->setNeedsDisplay();
}

void OVControlsWindowController::setSplitView(GNSplitView* splitView)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // The old split view is unsubscribed before the field is overwritten, while it can still be
    // named as the sender. Passing null therefore just ends the observation, which releaseObjects
    // relies on.
    if (_splitView)
        center->removeObserver(this, GNSplitView::getDidFinishResizingSubviewsNotificationName(), _splitView);
    _splitView = splitView;
    if (splitView)
        center->addObserver(this, GNSplitView::getDidFinishResizingSubviewsNotificationName(), splitView);
}

void OVControlsWindowController::setTabView(GNTabView* tabView)
{
    _tabView = tabView;
}

void OVControlsWindowController::setImageView(GNImageView* imageView)
{
    if (imageView)
        imageView->setImageName(GNString::createWithCString("WindowBackground"));
}

void OVControlsWindowController::setTextView(GNTextView* textView)
{
    _textView = textView;
    if (!textView)
        return;
    textView->setString(GNString::createWithCString(
        "Type here, select with the mouse (a double-click takes a word, a triple click a line) and cut, copy "
        "and paste through the Edit menu."));
    // An empty selection at 0 puts the insertion point before the first character.
    textView->setSelectedRange(0, 0);
}

void OVControlsWindowController::setTable(GNTableView* table)
{
    _table = table;
    _tableSource.reset();
    if (!table)
        return;
    // A new table starts with a source of its own, so edits and row order from an earlier table do
    // not carry over.
    _tableSource = OVControlsTableSource::create();
    _tableSource->attachToTable(table);
}

void OVControlsWindowController::setComboBox(GNComboBox* comboBox)
{
    _comboBox = comboBox;
    // The titles come from the table source's static method, so this works whether or not the
    // table has been set yet.
    if (comboBox)
        comboBox->setItemTitles(OVControlsTableSource::getModeTitles());
}

OVControlsTreeSource* OVControlsWindowController::treeSource()
{
    // The outline and the browser can arrive in either order; whichever setter runs first makes
    // the source.
    if (!_treeSource)
        _treeSource = OVControlsTreeSource::create();
    return _treeSource;
}

void OVControlsWindowController::setOutline(GNOutlineView* outline)
{
    // The previous outline is detached first, so that it no longer asks the shared source for
    // items.
    if (_outline) {
        _outline->setDataSource(nullptr);
        _outline->setDelegate(nullptr);
    }
    _outline = outline;
    // Null needs no check here, because attachToOutline returns at once for it.
    treeSource()->attachToOutline(outline);
}

void OVControlsWindowController::setBrowser(GNBrowser* browser)
{
    if (_browser)
        _browser->setDataSource(nullptr);
    _browser = browser;
    if (!browser)
        return;
    // The action name has to equal the method name registered in the class definition, and the
    // responder is the object on which it is looked up.
    browser->setActionName(GNString::createWithCString("browserChanged"));
    browser->setResponder(this);
    treeSource()->attachToBrowser(browser);
}

void OVControlsWindowController::browserChanged(GNAction*)
{
    if (!_browser)
        return;
    // An empty or null selection path gives an empty text, so the line is logged even when nothing
    // is selected.
    GNLog("Controls: Browser: %s", OVControlsTreeSource::getPathText(_browser->getSelectionPath())->getUTF8String().c_str());
}

void OVControlsWindowController::handleNotification(GNNotification* notification)
{
    // Just the notifications sent by the present split view are handled here; others go on to the
    // base class.
    if (!_splitView || notification->getSender() != _splitView.get()) {
        GNViewController::handleNotification(notification);
        return;
    }
    GNList* items = _splitView->getItems();
    // The log line names two panes, so any other number of items is ignored. This also keeps the
    // indices 0 and 1 below in range.
    if (items->getCount() != 2)
        return;
    auto widthOf = [items](int32_t index) {
        GNView* view = static_cast<GNSplitViewItem*>(items->getObjectAtIndex(index))->getView();
        // The cast cuts off the fraction: a pane 150.7 wide is logged as 150.
        return static_cast<int32_t>(view->getFrame().size.width);
    };
    GNLog("Controls: Split view: panes %d and %d", widthOf(0), widthOf(1));
}

void OVControlsWindowController::createToolbar()
{
    setToolbar(OVControlsToolbar::create());
}

void OVControlsWindowController::releaseObjects()
{
    // Goes through the setter instead of resetting the field, because the setter also removes this
    // controller as an observer.
    setSplitView(nullptr);
    _controlsView.reset();
    _tabView.reset();
    _textView.reset();
    // The table holds no reference to its source, so both links are cleared before _tableSource is
    // released; otherwise a table that outlives the controller would be left pointing at a freed
    // object.
    if (_table) {
        _table->setDataSource(nullptr);
        _table->setDelegate(nullptr);
    }
    _table.reset();
    _tableSource.reset();
    _comboBox.reset();
    // The outline's two links point at the shared tree source, which is released further down.
    if (_outline) {
        _outline->setDataSource(nullptr);
        _outline->setDelegate(nullptr);
    }
    _outline.reset();
    if (_browser) {
        // The browser retains its data source and its responder: both go.
        _browser->setDataSource(nullptr);
        _browser->setResponder(nullptr);
    }
    _browser.reset();
    // Released after the outline and the browser have both been detached from it. The base class
    // comes last, when the fields of this class are already empty.
    _treeSource.reset();
    GNViewController::releaseObjects();
}
