/*
 * Builds the object allocation window in code and handles its controls in one performAction, which
 * tells them apart by numeric action names. Sorting, totals, bytes and live updates are static
 * settings of GNAllocationMonitorView, while snapshots and differences go to the view in this
 * window. The snapshot pop-up's item index doubles as the snapshot number given to the view, so
 * the two must grow together. One shared monitor exists at a time: closing it clears the global,
 * and the next request makes a new one.
 */
#include "GNUserInterface/GNAllocationMonitorCtrl.h"

#include "GNFoundation/GNByteFormatter.h"
#include "GNFoundation/GNCheckMemory.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNPropertyList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAllocationMonitorView.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNBoxView.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <cstring>

GN_DEFINE_CLASS(GNAllocationMonitorCtrl, GNWindowController) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// A null name matches nothing, so performAction can compare the name of a missing action without a
// test of its own.
bool nameIs(GNString* name, const char* text)
{
    return name && std::strcmp(name->getCString(), text) == 0;
}

// A control's frame and its autoresizing mask, together so that one braced list can place it.
struct Place {
    float x, y, width, height;
    int32_t mask;
};

template <typename Control>
Control* place(GNWindow* window, Control* control, Place at)
{
    control->setFrame(at.x, at.y, at.width, at.height);
    control->setAutoresizingMask(at.mask);
    window->addView(control);
    return control;
}

// The shared monitor, held while its window is open (+1).
GNAllocationMonitorCtrl* gSharedMonitor = nullptr;

} // namespace

GNAllocationMonitorCtrl::GNAllocationMonitorCtrl() = default;
GNAllocationMonitorCtrl::~GNAllocationMonitorCtrl() = default;

GNAllocationMonitorCtrl* GNAllocationMonitorCtrl::showSharedMonitor()
{
    // detach passes the new object's reference to the global; close is where it is released.
    if (!gSharedMonitor)
        gSharedMonitor = allocAndInit().detach();
    gSharedMonitor->showWindow();
    return gSharedMonitor;
}

GNAllocationMonitorCtrl* GNAllocationMonitorCtrl::getSharedMonitor()
{
    return gSharedMonitor;
}

void GNAllocationMonitorCtrl::close()
{
    // The release below may drop the last other reference, so this one keeps the object valid
    // until the method returns.
    GNRef<GNAllocationMonitorCtrl> keep(this);
    GNWindowController::close();
    // The global is cleared before the release, so getSharedMonitor cannot answer a monitor that
    // is going away and a second close does not release again.
    if (gSharedMonitor == this) {
        gSharedMonitor = nullptr;
        release();
    }
}

void GNAllocationMonitorCtrl::releaseObjects()
{
    _sortPopUp.reset();
    _snapshotPopUp.reset();
    _showTotalSwitch.reset();
    _showBytesSwitch.reset();
    _differenceSwitch.reset();
    _testField.reset();
    _monitorView.reset();
    GNWindowController::releaseObjects();
}

void GNAllocationMonitorCtrl::createWindow()
{
    createWindowWithStyle(GNWindowStyleClosable);
    GNWindow* window = getWindow();
    window->setTitle(str("Object Allocation"));
    window->setContentSize(GNSize { 600, 275 });

    // Null leaves a property untouched. Without an action the control gets no responder either, as
    // with the labels; with one, its action comes to this controller.
    auto control = [this](GNControl* control, const char* title, const char* toolTip, const char* action) {
        if (title)
            control->setTitle(str(title));
        if (toolTip)
            control->setToolTip(str(toolTip));
        if (action) {
            control->setResponder(this);
            control->setActionName(str(action));
        }
        return control;
    };
    place(window, control(GNButton::create(), "Mem", "Check", "-11008"), { 508, 12, 40, 20, 33 });
    place(window, control(GNButton::create(), "XML", "XML", "-11009"), { 548, 12, 40, 20, 33 });
    place(window, control(GNLabel::create(), "Snapshot:", nullptr, nullptr), { 2, 15, 80, 21, 36 });
    _snapshotPopUp = GNPopUpButton::create();
    // The list starts with one item, so the first snapshot taken becomes item "2" at index 1.
    _snapshotPopUp->addItemWithTitle(str("1"));
    _snapshotPopUp->selectItemAtIndex(0);
    place(window, control(_snapshotPopUp, nullptr, nullptr, "-11005"), { 90, 12, 80, 21, 36 });
    place(window, control(GNButton::create(), "New", "Tool Tip", "-11006"), { 180, 12, 70, 21, 36 });
    _testField = GNTextField::create();
    _testField->setFormatter(GNByteFormatter::create());
    place(window, control(_testField, nullptr, nullptr, "-11999"), { 380, 12, 110, 21, 34 });
    _differenceSwitch = GNSwitchButton::create();
    place(window, control(_differenceSwitch, "Difference to previous shot", nullptr, "-11007"), { 280, 12, 100, 21, 36 });
    _differenceSwitch->setIntValue(0);
    // Off at first because index 0 is selected, for which performAction keeps this switch disabled
    // as well.
    _differenceSwitch->setEnabled(false);
    place(window, control(GNLabel::create(), "Sort By:", nullptr, nullptr), { 2, 42, 60, 21, 36 });
    GNBoxView* box = GNBoxView::create();
    box->setBorderStyle(3);
    place(window, box, { -2, 73, 604, 204, 18 });
    _sortPopUp = GNPopUpButton::create();
    // The order matters: the pop-up's integer value is passed unchanged to setSortMode, so moving
    // a title here would make it select another sort mode.
    for (const char* title : { "Current", "Total", "Bytes", "Name" })
        _sortPopUp->addItemWithTitle(str(title));
    _sortPopUp->selectItemAtIndex(0);
    place(window, control(_sortPopUp, nullptr, nullptr, "-11000"), { 70, 39, 100, 21, 36 });
    _showTotalSwitch = GNSwitchButton::create();
    place(window, control(_showTotalSwitch, "Show Total", nullptr, "-11001"), { 180, 39, 100, 21, 36 });
    _showTotalSwitch->setIntValue(0);
    _showBytesSwitch = GNSwitchButton::create();
    place(window, control(_showBytesSwitch, "Show Bytes", nullptr, "-11002"), { 280, 39, 100, 21, 36 });
    _showBytesSwitch->setIntValue(0);
    // This switch is not kept in a field, because performAction reads its state from the action's
    // integer value.
    place(window, control(GNSwitchButton::create(), "Live Update", nullptr, "-11003"), { 380, 39, 100, 21, 36 });
    place(window, control(GNButton::create(), "Update", "Update", "-11004"), { 508, 39, 80, 21, 33 });

    GNScrollView* scrollView = GNScrollView::create();
    scrollView->setHasHorizontalScroller(true);
    scrollView->setHasVerticalScroller(true);
    scrollView->getClipView()->setBackgroundColor(GNColor::getColorWithRGB(0.6f, 0.6f, 0.6f));
    _monitorView = GNAllocationMonitorView::create();
    _monitorView->setFrame(0, 75, 600, 200);
    scrollView->setDocumentView(_monitorView);
    place(window, scrollView, { 0, 75, 600, 200, 18 });
}

GNSize GNAllocationMonitorCtrl::windowWillResize(GNSize proposedSize)
{
    // Each side has its own minimum: a proposed 500 x 300 becomes 600 x 300, and 700 x 80 becomes
    // 700 x 100.
    return GNSize { std::max(proposedSize.width, 600.0f), std::max(proposedSize.height, 100.0f) };
}

bool GNAllocationMonitorCtrl::validateAction(GNString* actionName)
{
    // The empty text stands in for a null name, because the C string functions below need a valid
    // pointer.
    const char* text = actionName ? actionName->getCString() : "";
    // Accepts "-110" followed by any two characters, which covers "-11000" to "-11009". The last
    // two names begin with "-119" and need tests of their own. A name such as "-11042" also
    // passes, and performAction hands it to the base class.
    bool own = (std::strncmp(text, "-110", 4) == 0 && std::strlen(text) == 6) || nameIs(actionName, "-11998")
        || nameIs(actionName, "-11999");
    return own || GNWindowController::validateAction(actionName);
}

void GNAllocationMonitorCtrl::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // The controls and the view are made together in createWindow, so a null view means that the
    // pop-ups and switches used below are null too.
    if (!_monitorView) {
        GNWindowController::performAction(action);
    } else if (nameIs(name, "-11000")) {
        // The sort mode is shared by all monitor views, but only this window's view is marked for
        // redrawing.
        GNAllocationMonitorView::setSortMode(_sortPopUp->getIntValue());
        _monitorView->setNeedsDisplay();
    } else if (nameIs(name, "-11001")) {
        GNAllocationMonitorView::setShowsTotal(_showTotalSwitch->getIntValue() != 0);
        _monitorView->setNeedsDisplay();
    } else if (nameIs(name, "-11002")) {
        bool bytes = _showBytesSwitch->getIntValue() != 0;
        GNAllocationMonitorView::setShowsBytes(bytes);
        // The total switch is disabled while bytes are shown. Its value is not changed, so it is
        // back as it was when bytes are turned off.
        _showTotalSwitch->setEnabled(!bytes);
        _monitorView->setNeedsDisplay();
    } else if (nameIs(name, "-11003")) {
        GNAllocationMonitorView::setUpdatesAutomatically(action->getIntValue() != 0);
    } else if (nameIs(name, "-11004")) {
        _monitorView->updateStatistics();
    } else if (nameIs(name, "-11005")) {
        int32_t index = _snapshotPopUp->getIntValue();
        // Index 0 has no item before it to compare with, so the difference is offered from index 1
        // on.
        _differenceSwitch->setEnabled(index != 0);
        _monitorView->showSnapshot(index);
    } else if (nameIs(name, "-11006")) {
        // Read before the new item is added: with one item the count is 1, the new item is titled
        // "2", and index 1 is both selected and shown. Taking the count after adding would point
        // one past the end.
        int32_t count = _snapshotPopUp->getItemCount();
        _monitorView->takeSnapshot();
        _snapshotPopUp->addItemWithTitle(GNString::createWithFormat("%i", count + 1));
        _snapshotPopUp->selectItemAtIndex(count);
        // The snapshot must have been taken by now. Showing it and enabling the switch repeat what
        // a choice from the pop-up does.
        _monitorView->showSnapshot(count);
        _differenceSwitch->setEnabled(true);
    } else if (nameIs(name, "-11007")) {
        _monitorView->setShowsDifference(action->getIntValue() != 0);
    } else if (nameIs(name, "-11008")) {
        GNCheckMemory();
    } else if (nameIs(name, "-11009")) {
        readPropertyListChosenByUser();
    } else if (nameIs(name, "-11999")) {
        GNString* text = _testField->getStringValue();
        GNLog("Received action from %s", text ? text->getCString() : "");
    } else if (nameIs(name, "-11998")) {
        // Toggles the check mark only when the action came from a menu item; from another sender
        // it does nothing.
        if (GNMenuItem* item = action->getMenuItem())
            item->setIsChecked(!item->isChecked());
    } else {
        GNWindowController::performAction(action);
    }
}

void GNAllocationMonitorCtrl::readPropertyListChosenByUser()
{
    GNList* types = GNList::create();
    types->addObject(GNApplication::getXMLFileType());
    GNList* chosen = GNApplication::runOpenPanel(nullptr, types, false, true);
    // Ends without a log line when no file was chosen.
    if (!chosen || chosen->getCount() == 0)
        return;
    auto* path = static_cast<GNFilePath*>(chosen->getLastObject());
    GNData* data = GNData::createWithContentsOfFilePath(path);
    // A failure is passed on as null: unreadable data gives no dictionary, hence no description,
    // and the log gets an empty text. The contents are only logged, not kept.
    GNDictionary* list = data ? GNCreateDictionaryWithPropertyListData(data, true) : nullptr;
    GNString* description = list ? list->getObjectDescription() : nullptr;
    // The description is passed as an argument and not as the format, so a percent sign in the
    // file is printed as it is.
    GNLog("%s", description ? description->getCString() : "");
}
