/*
 * Shows the loaded MIDI devices in a table and carries out the commands of the Options menu on
 * them. The table reads from _devices, a copy of the loaded list, which is replaced when a
 * notification reports that the list changed; commands change the devices through GNMidiDevice and
 * leave the redrawing to those notifications. Menu items, the check box and a double click all
 * arrive as named actions in performAction. Device kinds have to be registered before
 * createControls, which builds the Add menu from them.
 */
#include "GNAudio/UserInterface/GNMidiDevicesPrefCtrl.h"

#include "GNAudio/GNMidiDevice.h"
#include "GNAudio/UserInterface/GNMidiDeviceConfigCtrl.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTableBoolDataField.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableHeaderView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNMidiDevicesPrefCtrl, GNPreferenceController)
{
    declaration.toOneRelationship("_scrollView", &GNMidiDevicesPrefCtrl::_scrollView, "GNScrollView")
        .toOneRelationship("_tableView", &GNMidiDevicesPrefCtrl::_tableView, "GNTableView")
        .toOneRelationship("_titleColumn", &GNMidiDevicesPrefCtrl::_titleColumn, "GNTableColumn")
        .toOneRelationship("_enabledColumn", &GNMidiDevicesPrefCtrl::_enabledColumn, "GNTableColumn")
        .toOneRelationship("_devices", &GNMidiDevicesPrefCtrl::_devices, "GNList")
        .toOneRelationship("_optionsButton", &GNMidiDevicesPrefCtrl::_optionsButton, "GNPullDownButton")
        .toOneRelationship("_deviceClassNames", &GNMidiDevicesPrefCtrl::_deviceClassNames, "GNList")
        .toOneRelationship("_deviceClassTitles", &GNMidiDevicesPrefCtrl::_deviceClassTitles, "GNList");
}

namespace {

constexpr float kPageHeight = 226;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

constexpr auto localized = &GNMidiDeviceConfigCtrl::localizedText;

bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// Both createControls and removeControls walk this array, so what is observed is also what is
// dropped. A name added here needs a branch in handleNotification too, or it goes to the base
// class.
constexpr const char* kObservedNotifications[] = { "GNMidiDeviceListChangedNotification",
    "GNMidiDeviceEnabledNotification", "GNMidiDeviceDisabledNotification" };

} // namespace

GNMidiDevicesPrefCtrl::GNMidiDevicesPrefCtrl() = default;
GNMidiDevicesPrefCtrl::~GNMidiDevicesPrefCtrl() = default;

void GNMidiDevicesPrefCtrl::initObject()
{
    GNPreferenceController::initObject();
    // Made at initialisation because addDeviceClass, createControls and addDeviceOfKind use both
    // lists without a null check.
    _deviceClassNames = GNList::create();
    _deviceClassTitles = GNList::create();
}

void GNMidiDevicesPrefCtrl::releaseObjects()
{
    // The page withdraws as observer and data source before its references go, so that neither a
    // notification nor a table still held elsewhere reaches a half-released page.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    if (_tableView)
        _tableView->setDataSource(nullptr);
    _scrollView.reset();
    _tableView.reset();
    _titleColumn.reset();
    _enabledColumn.reset();
    _devices.reset();
    _optionsButton.reset();
    _deviceClassNames.reset();
    _deviceClassTitles.reset();
    GNPreferenceController::releaseObjects();
}

void GNMidiDevicesPrefCtrl::addDeviceClass(GNString* className, GNString* title)
{
    GN_ASSERT_TEXT(className && title, "className && title");
    // The lists run in parallel and the shared index is the kind. The third pair registered gets
    // index 2, its menu item gets tag 2, and addDeviceOfKind(2) reads class name and title at 2.
    // Adding to or removing from one list alone would pair titles with the wrong classes.
    _deviceClassNames->addObject(className);
    _deviceClassTitles->addObject(title);
}

GNSize GNMidiDevicesPrefCtrl::getSize(float width, float)
{
    return GNSize { width, kPageHeight };
}

void GNMidiDevicesPrefCtrl::takeDevices()
{
    // A copy keeps the row count and deviceAtRow in agreement while the loaded list changes; rows
    // keep their meaning until the next call.
    _devices = GNList::createWithList(GNMidiDevice::getLoadedDevices());
}

void GNMidiDevicesPrefCtrl::reloadTable()
{
    if (!_tableView)
        return;
    // The count is set before the reload so that the table asks only for rows the current copy
    // has; without a copy it has none.
    _tableView->setNumberOfRows(_devices ? _devices->getCount() : 0);
    _tableView->reloadData();
}

void GNMidiDevicesPrefCtrl::createControls(GNPreferencesPanel* panel, GNRect frame)
{
    // Taken before the table is built, since the reloadTable at the end of this method counts
    // these devices.
    takeDevices();
    GNPreferenceController::createControls(panel, frame);
    assertHasWindow();
    GNWindow* window = panel->getWindow();

    GNMenu* addMenu = GNMenu::create();
    addMenu->setAutoenablesItems(false);
    for (int32_t kind = 0; kind < _deviceClassTitles->getCount(); ++kind) {
        addMenu->addItemWithTitle(static_cast<GNString*>(_deviceClassTitles->getObjectAtIndex(kind)), str("GNAdd"),
            nullptr, this);
        // The items share the action "GNAdd"; the tag is what tells performAction which kind was
        // chosen.
        addMenu->getLastItem()->setTag(kind);
    }
    GNMenu* options = GNMenu::create();
    options->setAutoenablesItems(false);
    // Carries no action of its own: it only opens the submenu of kinds.
    options->addItemWithTitle(localized("Add"), nullptr, nullptr, nullptr);
    options->getLastItem()->setSubmenu(addMenu);
    options->addItemWithTitle(localized("Remove"), str("GNRemove"), nullptr, this);
    options->addItemWithTitle(localized("Edit"), str("GNEditAction"), nullptr, this);
    options->addSeparatorItem();
    options->addItemWithTitle(localized("Import"), str("GNImportAction"), nullptr, this);
    options->addItemWithTitle(localized("Export"), str("GNExportAction"), nullptr, this);

    _optionsButton = addOptionsButton(localized("Options"), options);

    _tableView = GNTableView::create();
    _tableView->setFrame(0, 0, frame.size.width, frame.size.height);
    _tableView->setNextResponder(this);
    const float rowHeight = _tableView->getRowHeight();
    GNTableBoolDataField* check = GNTableBoolDataField::create();
    check->setActionName(str("GNToggleMidiDeviceActiveAction"));
    check->setResponder(this);
    // The check box column is as wide as a row is high and, with the maximum set to the same
    // value, cannot be widened. The title column gets the rest: a frame 400 wide with rows of 20
    // gives 20 and 380.
    _enabledColumn = _tableView->addColumnWithIdentifier(str("X"), rowHeight);
    _enabledColumn->setMaxWidth(rowHeight);
    _enabledColumn->setDataPrototype(check);
    // A click goes to the check box although the column is not editable. The change then arrives
    // as the cell's action, not as a new value for the data source.
    _enabledColumn->setDataPrototypeTracksMouseDown(true);
    _enabledColumn->setEditable(false);
    _titleColumn = _tableView->addColumnWithIdentifier(localized("Title"), frame.size.width - rowHeight);
    _titleColumn->setEditable(false);
    _tableView->setDataSource(this);
    // A double click sends the same action as the Edit item, so both edit the selected row's
    // device.
    _tableView->setDoubleClickResponder(this);
    _tableView->setDoubleClickActionName(str("GNEditAction"));

    _scrollView = GNScrollView::create();
    _scrollView->setFrame(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    _scrollView->setHasHorizontalScroller(false);
    _scrollView->setHasVerticalScroller(true);
    _scrollView->setHasBorder(true);
    _scrollView->setBorderStyle(2);
    _scrollView->setAutoresizingMask(2);
    _scrollView->setDocumentView(_tableView);
    _scrollView->setHorizontalRulerView(GNTableHeaderView::create());
    window->getRootView()->addSubview(_scrollView);

    reloadTable();
    // Observing starts last, when list, columns and table are in place for handleNotification to
    // use.
    for (const char* name : kObservedNotifications)
        GNNotificationCenter::getDefaultCenter()->addObserver(this, str(name), nullptr);
}

void GNMidiDevicesPrefCtrl::removeControls()
{
    for (const char* name : kObservedNotifications)
        GNNotificationCenter::getDefaultCenter()->removeObserver(this, str(name), nullptr);
    if (_tableView) {
        // Undoes the links made in createControls, so that a table still held elsewhere no longer
        // asks this page for rows or passes actions on to it. The copy in _devices stays until
        // createControls takes a new one.
        _tableView->setDataSource(nullptr);
        _tableView->setNextResponder(nullptr);
    }
    removeControl(_scrollView);
    removeControl(_optionsButton);
    _tableView.reset();
    _titleColumn.reset();
    _enabledColumn.reset();
    GNPreferenceController::removeControls();
}

void GNMidiDevicesPrefCtrl::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (isNamed(name, "GNMidiDeviceListChangedNotification")) {
        takeDevices();
        reloadTable();
    } else if (isNamed(name, "GNMidiDeviceEnabledNotification") || isNamed(name, "GNMidiDeviceDisabledNotification")) {
        // The devices are the same ones, so the copy is kept; the reload makes getObjectValue ask
        // again whether each is enabled.
        reloadTable();
    } else {
        GNPreferenceController::handleNotification(notification);
    }
}

int32_t GNMidiDevicesPrefCtrl::getNumberOfRows(GNTableView*)
{
    return _devices ? _devices->getCount() : 0;
}

GNObject* GNMidiDevicesPrefCtrl::getObjectValue(GNTableView*, int32_t row, GNTableColumn* column)
{
    // The answer is an object in every case: a row outside the copy, an unknown column or a device
    // without a title gives an empty string.
    GNMidiDevice* device = deviceAtRow(row);
    if (device && column && column == _titleColumn.get())
        return device->getTitle() ? device->getTitle() : str("");
    if (device && column && column == _enabledColumn.get())
        return GNNumber::createWithBool(GNMidiDevice::isDeviceEnabled(device));
    return str("");
}

GNMidiDevice* GNMidiDevicesPrefCtrl::deviceAtRow(int32_t row)
{
    // With three devices, rows 0 to 2 give a device, while -1 or 3 gives null. Callers take null
    // as nothing to act on, which covers a table with no selected row.
    if (!_devices || row < 0 || row >= _devices->getCount())
        return nullptr;
    return static_cast<GNMidiDevice*>(_devices->getObjectAtIndex(row));
}

bool GNMidiDevicesPrefCtrl::validateAction(GNString* actionName)
{
    // These names are valid with or without a selection; performAction does nothing when a command
    // needs a device and no row supplies one.
    for (const char* name :
        { "GNAdd", "GNRemove", "GNEditAction", "GNToggleMidiDeviceActiveAction", "GNImportAction", "GNExportAction" })
        if (isNamed(actionName, name))
            return true;
    return GNPreferenceController::validateAction(actionName);
}

void GNMidiDevicesPrefCtrl::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // Holds the page until the action ends, since a command may run a panel or change the device
    // list, and other owners could let the page go meanwhile.
    GNRef<GNMidiDevicesPrefCtrl> keep(this);
    GNMidiDevice* selected = _tableView ? deviceAtRow(_tableView->getSelectedRow()) : nullptr;
    if (isNamed(name, "GNAdd")) {
        // The kind comes from the chosen menu item, or from the action's own tag when it was sent
        // without one.
        addDeviceOfKind(action->getMenuItem() ? action->getMenuItem()->getTag() : action->getTag());
    } else if (isNamed(name, "GNRemove")) {
        if (selected)
            GNMidiDevice::removeDevice(selected);
    } else if (isNamed(name, "GNEditAction")) {
        if (selected)
            editDevice(selected);
    } else if (isNamed(name, "GNToggleMidiDeviceActiveAction")) {
        // The check box's row is the row it was clicked in.
        if (GNMidiDevice* device = _tableView ? deviceAtRow(_tableView->getTrackingRow()) : nullptr)
            GNMidiDevice::setDeviceEnabled(device, !GNMidiDevice::isDeviceEnabled(device));
    } else if (isNamed(name, "GNImportAction")) {
        importDevice();
    } else if (isNamed(name, "GNExportAction")) {
        if (selected)
            exportDevice(selected);
    } else {
        GNPreferenceController::performAction(action);
    }
}

void GNMidiDevicesPrefCtrl::addDeviceOfKind(int32_t kind)
{
    // The tag comes from outside, so a kind that was never registered is ignored.
    if (kind < 0 || kind >= _deviceClassNames->getCount())
        return;
    GNClassDescription* description
        = getClassDescriptionWithName(static_cast<GNString*>(_deviceClassNames->getObjectAtIndex(kind)));
    // The class is known only by its registered name. One that is missing, is no kind of
    // GNMidiDevice or cannot be instantiated adds nothing, and no message appears.
    if (!description || !description->isSubclassOfClassWithName(str("GNMidiDevice"))
        || !description->canCreateNewObject())
        return;
    GNObject* made = description->createNewObject();
    auto* device = dynamic_cast<GNMidiDevice*>(made);
    if (!device) {
        made->release();
        return;
    }
    // The new object arrives with a reference that belongs to this method. Adopting takes it over
    // without another retain, so it is given back on return and the device lives on through
    // whoever else holds it.
    GNRef<GNMidiDevice> owned = GNRef<GNMidiDevice>::adopt(device);
    device->initWithOwner(this);
    device->setTitle(GNString::createWithFormat("%@ %i", _deviceClassTitles->getObjectAtIndex(kind), kind + 1));
    GNMidiDevice::addDevice(device);
}

void GNMidiDevicesPrefCtrl::editDevice(GNMidiDevice* device)
{
    // A device has one window at a time: a second Edit shows the open one again, and that showing
    // takes no further reference.
    if (GNMidiDeviceConfigCtrl* open = GNMidiDeviceConfigCtrl::findControllerEditingDevice(device)) {
        open->showWindow();
        return;
    }
    GNString* className = device->getConfigControllerClassname();
    GNClassDescription* description = className ? getClassDescriptionWithName(className) : nullptr;
    // The name comes from the device, which may come from a file: only a
    // configuration window is made.
    const bool isConfigController = description
        && (className->isEqualToCString("GNMidiDeviceConfigCtrl")
            || description->isSubclassOfClassWithName(str("GNMidiDeviceConfigCtrl")));
    if (!isConfigController || !description->canCreateNewObject()) {
        GNLog("GNMidiDevicesPrefCtrl: '%s' is no configuration window class; the device is not edited.",
            className ? className->getCString() : "");
        return;
    }
    GNObject* made = description->createNewObject();
    auto* controller = dynamic_cast<GNMidiDeviceConfigCtrl*>(made);
    if (!controller) {
        if (made)
            made->release();
        return;
    }
    GNRef<GNMidiDeviceConfigCtrl> owned = GNRef<GNMidiDeviceConfigCtrl>::adopt(controller);
    controller->initWithOwner(this);
    // The device is set before the window is shown, because getDevice asserts that there is one.
    controller->setDevice(device);
    // The shown window keeps the controller from here on.
    controller->showWindow();
}

void GNMidiDevicesPrefCtrl::importDevice()
{
    GNList* types = GNList::createWithObjects(GNApplication::getXMLFileType(), GNApplication::getTextFileType());
    GNList* chosen = GNApplication::runOpenPanel(GNFilePath::getDocumentsDirectory(), types, false, false);
    // A cancelled panel ends the import without a message.
    if (!chosen || chosen->getCount() != 1)
        return;
    GNMidiDevice* device = nullptr;
    // A file that raises while it is read and one that yields no device both leave null here, and
    // so end in the same alert.
    GN_DURING
        device = GNMidiDevice::createWithContentsOfFile(static_cast<GNFilePath*>(chosen->getObjectAtIndex(0)));
    GN_HANDLER
        device = nullptr;
    GN_ENDHANDLER
    if (!device) {
        GNApplication::runAlertPanel(nullptr, localized("The file does not contain a midi device."), nullptr, nullptr,
            nullptr);
        return;
    }
    // A new object: it is in no enabled list, so it starts disabled.
    GNMidiDevice::addDevice(device);
}

void GNMidiDevicesPrefCtrl::exportDevice(GNMidiDevice* device)
{
    GNFilePath* folder = GNFilePath::getDocumentsDirectory();
    GNFileType* xml = GNApplication::getXMLFileType();
    // A device titled "Pads" is proposed as a file "Pads" of type "xml" in the documents folder.
    // Without a folder or a title the panel opens with no proposal.
    GNFilePath* proposed = folder && device->getTitle()
        ? folder->getPathToFileWithNameAndType(device->getTitle(), str("xml"))
        : nullptr;
    GNFilePath* path = GNApplication::runSavePanel(proposed, GNList::createWithObjects(xml));
    if (!path)
        return;
    // Holds the text itself, because it is used after the handler that caught the exception has
    // ended.
    GNRef<GNString> reason;
    // Failure comes in two ways: an exception supplies its reason, while a plain false leaves the
    // reason null, and the alert then shows the path.
    bool written = false;
    GN_DURING
        written = device->writeToFile(path);
    GN_HANDLER
        written = false;
        reason = localException->getReason();
    GN_ENDHANDLER
    if (written)
        return;
    // The file is written aside and renamed over the target: a failure
    // leaves what was there. It names the file it could not write.
    if (!reason)
        reason = path->getPosixPath() ? path->getPosixPath() : localized("Unknown error");
    GNApplication::runAlertPanel(nullptr,
        GNString::createWithFormatString(localized("Cannot export midi device: %@"), reason.get()), nullptr, nullptr,
        nullptr);
}
