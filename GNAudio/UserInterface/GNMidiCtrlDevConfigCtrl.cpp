/*
 * Edits a MIDI controller device: its title, source port, banks and the table of mappings in the
 * current bank. createWindow builds the cells and the table, and updateControls reads the device
 * back into the controls. Menu and button actions arrive in performAction, while table cells are
 * read and written through getObjectValue and setObjectValue, with a table row standing for a
 * position in the current bank's mappings. While the window is shown the controller is also the
 * device's delegate, so that with learning on an incoming event can set the selected mapping.
 */
#include "GNAudio/UserInterface/GNMidiCtrlDevConfigCtrl.h"

#include "GNAudio/GNMidiControllerBank.h"
#include "GNAudio/GNMidiControllerDevice.h"
#include "GNAudio/GNMidiControllerMapping.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiPort.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNActionRegistration.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableHeaderView.h"
#include "GNUserInterface/GNTablePopUpDataField.h"
#include "GNUserInterface/GNTablePullDownDataField.h"
#include "GNUserInterface/GNTableTextDataField.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

GN_DEFINE_CLASS(GNMidiCtrlDevConfigCtrl, GNMidiDeviceConfigCtrl)
{
    // These names tie the members to the controls of the loaded window. Apart from the clip view,
    // which createWindow asserts, and the table, which createTable makes, the code copes with a
    // missing one.
    declaration.toOneRelationship("_clipView", &GNMidiCtrlDevConfigCtrl::_clipView, "GNClipView")
        .toOneRelationship("_tableView", &GNMidiCtrlDevConfigCtrl::_tableView, "GNTableView")
        .toOneRelationship("_bankPopUp", &GNMidiCtrlDevConfigCtrl::_bankPopUp, "GNPopUpButton")
        .toOneRelationship("_midiSourcePopUp", &GNMidiCtrlDevConfigCtrl::_midiSourcePopUp, "GNPopUpButton")
        .toOneRelationship("_titleTextField", &GNMidiCtrlDevConfigCtrl::_titleTextField, "GNTextField");
}

namespace {

// Indexed by Column, so the order must match that enumeration. The untranslated text also serves
// as the column identifier.
constexpr const char* kColumnTitles[] = { "Title", "Event", "CH", "NUM", "Action", "CN", "INX", "MIN", "MAX" };
// The position is the event class stored in a mapping: 0 Controller, 1 Note, 2 Program Change, 3
// Pitch Bend. The cells and the learning code use the same numbers, so the order must not change.
constexpr const char* kEventClassNames[] = { "Controller", "Note", "Program Change", "Pitch Bend" };

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

constexpr auto localized = &GNMidiDeviceConfigCtrl::localizedText;

bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// A cell's new value as a number: a number, or a text holding one.
bool numberOf(GNObject* value, double* number)
{
    if (auto* boxed = dynamic_cast<GNNumber*>(value)) {
        *number = boxed->getDoubleValue();
        return std::isfinite(*number);
    }
    auto* text = dynamic_cast<GNString*>(value);
    if (!text || text->getLength() == 0)
        return false;
    char* end = nullptr;
    // The copy keeps the characters alive while end points into them.
    const std::string digits = text->getUTF8String();
    *number = std::strtod(digits.c_str(), &end);
    // Text after the number is ignored, so "12 x" gives 12; "abc" moves end nowhere and is
    // refused, as is "inf".
    return end != digits.c_str() && std::isfinite(*number);
}

int32_t clampedInt(double value, int32_t minimum, int32_t maximum)
{
    // Rounds first, then limits: for 1 to 16, a value of 0.4 becomes 0 and then 1, and 16.6
    // becomes 17 and then 16.
    return static_cast<int32_t>(std::clamp(std::lround(value), static_cast<long>(minimum), static_cast<long>(maximum)));
}

GNNumberFormatter* rangeFormatter(float minimum, float maximum, int32_t precision)
{
    GNNumberFormatter* formatter = GNNumberFormatter::create();
    formatter->setMinValue(minimum);
    formatter->setMaxValue(maximum);
    formatter->setPrecision(precision);
    return formatter;
}

GNTableTextDataField* numberCell(float minimum, float maximum, int32_t precision)
{
    GNTableTextDataField* cell = GNTableTextDataField::create();
    cell->setFormatter(rangeFormatter(minimum, maximum, precision));
    cell->setFont(GNFont::getUserFont(0));
    cell->setDragAndEditEnabled(true);
    return cell;
}

// The registered "minValue" or "maxValue" of the action; 0 when absent.
float registeredBound(GNString* actionName, const char* key)
{
    // Each link may be missing: the name, its registration, the argument description or the number
    // under the key.
    GNActionRegistration* registration
        = actionName ? GNActionPool::getSharedActionPool()->getRegistrationForActionName(actionName) : nullptr;
    GNDictionary* arguments = registration ? registration->getArgumentDescription() : nullptr;
    auto* bound = arguments ? dynamic_cast<GNNumber*>(arguments->getObjectForKey(str(key))) : nullptr;
    return bound ? bound->getFloatValue() : 0.0f;
}

} // namespace

GNMidiCtrlDevConfigCtrl::GNMidiCtrlDevConfigCtrl() = default;
GNMidiCtrlDevConfigCtrl::~GNMidiCtrlDevConfigCtrl() = default;

void GNMidiCtrlDevConfigCtrl::releaseObjects()
{
    // getEditedDevice is used since getControllerDevice would assert without a device. The
    // delegate is cleared only if it is still this controller, so that another one's claim
    // survives.
    if (auto* device = dynamic_cast<GNMidiControllerDevice*>(getEditedDevice()))
        if (device->getDelegate() == this)
            device->setDelegate(nullptr);
    // The table may outlive this controller, so it must stop calling back before the reference is
    // dropped.
    if (_tableView) {
        _tableView->setDataSource(nullptr);
        _tableView->setDelegate(nullptr);
    }
    _tableView.reset();
    _clipView.reset();
    _bankPopUp.reset();
    _midiSourcePopUp.reset();
    _titleTextField.reset();
    for (GNRef<GNTableColumn>& column : _columns)
        column.reset();
    _eventClassCell.reset();
    _actionCell.reset();
    GNMidiDeviceConfigCtrl::releaseObjects();
}

GNMidiControllerDevice* GNMidiCtrlDevConfigCtrl::getControllerDevice()
{
    // For code that needs a device of this kind; callers that may run without one test
    // getEditedDevice first.
    auto* device = dynamic_cast<GNMidiControllerDevice*>(getDevice());
    GN_ASSERT_TEXT(device, "_device->isKindOfClassWithName(\"GNMidiControllerDevice\")");
    return device;
}

// --- The window ------------------------------------------------------------------------------

void GNMidiCtrlDevConfigCtrl::createWindow()
{
    // Loading the window supplies the clip view asserted next and used by createTable.
    loadWindow(str("GNMidiCtrlDevConfigCtrl"));
    GN_ASSERT_TEXT(_clipView, "_clipView");

    // Both shared cells must exist before createTable, which hands them to their columns.
    _actionCell = GNTablePullDownDataField::create();
    _actionCell->setMenu(GNActionPool::getSharedActionPool()->createFullMenuForGroup(nullptr));
    _eventClassCell = GNTablePopUpDataField::create();
    for (const char* name : kEventClassNames)
        _eventClassCell->addItemWithTitle(localized(name));
    createTable();
    updateControls();
}

void GNMidiCtrlDevConfigCtrl::createTable()
{
    _tableView = GNTableView::create();
    _tableView->setFrame(0, 0, 580, 200);
    addColumn(kTitle, 100, 50, 150, GNTableTextDataField::create());
    addColumn(kEvent, 100, 100, 100, _eventClassCell);
    // Channels and indexes are shown counting from 1 but stored from 0; the conversion is in
    // getObjectValue and setObjectValue. The formatter ranges match the limits applied there.
    addColumn(kChannel, 36, 36, 36, numberCell(1, 16, 0));
    addColumn(kNumber, 36, 36, 36, numberCell(0, 127, 0));
    addColumn(kAction, 200, 100, 2000, _actionCell);
    addColumn(kChannelIndex, 36, 36, 36, numberCell(1, 128, 0));
    addColumn(kIndex, 36, 36, 36, numberCell(1, 8, 0));
    addColumn(kMin, 50, 50, 50, numberCell(-100, 100, 1));
    addColumn(kMax, 50, 50, 50, numberCell(-100, 100, 1));
    _tableView->setDataSource(this);
    _tableView->setDelegate(this);
    // In a scroll view the header rides on its horizontal ruler.
    if (auto* scrollView = dynamic_cast<GNScrollView*>(_clipView->getSuperview())) {
        scrollView->setDocumentView(_tableView);
        scrollView->setHorizontalRulerView(GNTableHeaderView::create());
    } else {
        _clipView->setDocumentView(_tableView);
    }
    _tableView->sizeColumnsToFit();
}

GNTableColumn* GNMidiCtrlDevConfigCtrl::addColumn(Column kind, float width, float minimum, float maximum,
    GNControl* cell)
{
    // The header shows the translated title; the identifier set next replaces it with the
    // untranslated one, so it does not vary with the language.
    GNTableColumn* column = _tableView->addColumnWithIdentifier(localized(kColumnTitles[kind]), width);
    column->setIdentifier(str(kColumnTitles[kind]));
    column->setMinWidth(minimum);
    column->setMaxWidth(maximum);
    column->setDataPrototype(cell);
    // Event and Action are chosen from menus, so they take the mouse instead of in-place text
    // editing. Title is the reverse: text only. The number columns allow both.
    column->setEditable(kind != kEvent && kind != kAction);
    column->setDataPrototypeTracksMouseDown(kind != kTitle);
    _columns[kind] = column;
    return column;
}

GNTableColumn* GNMidiCtrlDevConfigCtrl::getColumnWithTitle(const char* title)
{
    // Compares with the untranslated titles; an unknown title gives null.
    for (int32_t kind = 0; kind < kColumnCount; ++kind)
        if (std::strcmp(kColumnTitles[kind], title) == 0)
            return _columns[kind];
    return nullptr;
}

GNMidiCtrlDevConfigCtrl::Column GNMidiCtrlDevConfigCtrl::kindOfColumn(GNTableColumn* column)
{
    // A null or foreign column gives kColumnCount, which the callers treat as a column with no
    // value and no editing.
    for (int32_t kind = 0; kind < kColumnCount; ++kind)
        if (column && _columns[kind] == column)
            return static_cast<Column>(kind);
    return kColumnCount;
}

void GNMidiCtrlDevConfigCtrl::showWindow()
{
    GNMidiControllerDevice* device = getControllerDevice();
    GNMidiDeviceConfigCtrl::showWindow();
    device->rebuildEventTable();
    // From here the device can offer its events to controllerDeviceWillHandleEvent, until
    // windowDidHide or releaseObjects takes the delegate back.
    device->setDelegate(this);
}

void GNMidiCtrlDevConfigCtrl::windowDidHide()
{
    // The device must be let go before the base call, after which no member may be touched.
    if (auto* device = dynamic_cast<GNMidiControllerDevice*>(getEditedDevice()))
        if (device->getDelegate() == this)
            device->setDelegate(nullptr);
    GNMidiDeviceConfigCtrl::windowDidHide();  // may free the controller
}

void GNMidiCtrlDevConfigCtrl::updateControls()
{
    // Rereads everything from the device, so it can run after any change, whichever control caused
    // it.
    GNMidiControllerDevice* device = getControllerDevice();
    if (_titleTextField)
        _titleTextField->setStringValue(device->getTitle() ? device->getTitle() : str(""));

    if (_bankPopUp) {
        _bankPopUp->removeAllItems();
        GNList* banks = device->getBanks();
        for (int32_t i = 0; i < banks->getCount(); ++i) {
            GNString* title = static_cast<GNMidiControllerBank*>(banks->getObjectAtIndex(i))->getTitle();
            _bankPopUp->addItemWithTitle(title ? title : str(""));
        }
        // Banks without a title still get an item, so item positions and bank indexes agree.
        _bankPopUp->selectItemAtIndex(device->getCurrentBankIndex());
        _bankPopUp->setActionName(str("GNChooseBankAction"));
        _bankPopUp->setResponder(this);
    }

    if (_midiSourcePopUp) {
        _midiSourcePopUp->removeAllItems();
        _midiSourcePopUp->addItemWithTitle(localized("None"));
        GNList* ports = GNMidiPort::getSourcePorts();
        // Item 0 is "None", so port i sits at item i + 1: the port at index 2 is item 3. Zero also
        // means no match yet, so the first matching port wins, and an identifier whose port is not
        // present shows as "None".
        int32_t selected = 0;
        GNString* identifier = device->getMidiSourceIdentifier();
        for (int32_t i = 0; ports && i < ports->getCount(); ++i) {
            auto* port = static_cast<GNMidiPort*>(ports->getObjectAtIndex(i));
            _midiSourcePopUp->addItemWithTitle(port->getName());
            if (selected == 0 && identifier && identifier->isEqual(port->getIdentifier()))
                selected = i + 1;
        }
        _midiSourcePopUp->selectItemAtIndex(selected);
        _midiSourcePopUp->setActionName(str("GNChooseMidiSourcePortAction"));
        _midiSourcePopUp->setResponder(this);
    }

    if (_tableView) {
        // The row count follows the current bank and has to be set before the cells are reloaded.
        _tableView->setNumberOfRows(getNumberOfRows(_tableView));
        _tableView->reloadData();
    }
}

// --- Actions ---------------------------------------------------------------------------------

bool GNMidiCtrlDevConfigCtrl::validateAction(GNString* actionName)
{
    // The names that performAction handles itself; the two lists must be kept in step.
    for (const char* name : { "GNActionPoolMenuAction", "GNSetTitleAction", "GNChooseMidiSourcePortAction",
             "GNChooseBankAction", "GNAddBankAction", "GNRemoveBankAction", "GNAddMappingAction",
             "GNRemoveMappingAction" })
        if (isNamed(actionName, name))
            return true;
    return GNMidiDeviceConfigCtrl::validateAction(actionName);
}

void GNMidiCtrlDevConfigCtrl::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // Holds a reference for the length of the call, so that the controller is still there for
    // updateControls at the end.
    GNRef<GNMidiCtrlDevConfigCtrl> keep(this);
    // Without an edited device every action goes to the base class, and getControllerDevice is not
    // reached with nothing to return.
    GNMidiControllerDevice* device = getEditedDevice() ? getControllerDevice() : nullptr;
    if (!device) {
        GNMidiDeviceConfigCtrl::performAction(action);
        return;
    }
    if (isNamed(name, "GNSetTitleAction")) {
        if (_titleTextField)
            device->setTitle(_titleTextField->getStringValue());
    } else if (isNamed(name, "GNChooseMidiSourcePortAction")) {
        if (_midiSourcePopUp)
            chooseSourcePort(_midiSourcePopUp->getIntValue());
    } else if (isNamed(name, "GNChooseBankAction")) {
        // A missing pop-up gives -1, which the range test below turns down.
        const int32_t index = _bankPopUp ? _bankPopUp->getIntValue() : -1;
        if (index >= 0 && index < device->getBanks()->getCount())
            device->selectBank(index);
    } else if (isNamed(name, "GNAddBankAction")) {
        device->addBankCopyingFirst();
        // Selects the last bank, so with three banks after the addition index 2 becomes current.
        device->selectBank(device->getBanks()->getCount() - 1);
    } else if (isNamed(name, "GNRemoveBankAction")) {
        // The last remaining bank cannot be removed. After a removal the old index may be past the
        // end, so the first bank is selected.
        if (device->getBanks()->getCount() >= 2) {
            device->removeBank(device->getCurrentBank());
            device->renumberBanks();
            device->selectBank(0);
        }
    } else if (isNamed(name, "GNAddMappingAction")) {
        device->addMappingToAllBanks();
    } else if (isNamed(name, "GNRemoveMappingAction")) {
        if (GNMidiControllerMapping* mapping = selectedMapping())
            device->removeMappingFromAllBanks(mapping);
    } else if (isNamed(name, "GNActionPoolMenuAction")) {
        chooseAction(action);
    } else {
        GNMidiDeviceConfigCtrl::performAction(action);
        return;
    }
    // Reached by the actions handled here, even those that changed nothing; those passed to the
    // base class have returned already.
    updateControls();
}

void GNMidiCtrlDevConfigCtrl::chooseSourcePort(int32_t item)
{
    GNMidiControllerDevice* device = getControllerDevice();
    GNList* ports = GNMidiPort::getSourcePorts();
    // Undoes the shift made in updateControls: item 0 is "None" and item 3 is the port at index 2.
    // The port list is fetched anew, so an item beyond its present end clears the source as "None"
    // does.
    if (item <= 0 || !ports || item > ports->getCount()) {
        device->setMidiSourceIdentifier(nullptr);
        return;
    }
    device->setMidiSourceIdentifier(static_cast<GNMidiPort*>(ports->getObjectAtIndex(item - 1))->getIdentifier());
}

void GNMidiCtrlDevConfigCtrl::chooseAction(GNAction* action)
{
    GNMidiControllerMapping* mapping = selectedMapping();
    if (!mapping)
        return;
    GNString* actionName = action->getMenuItem() ? GNActionPool::getActionNameOfMenuItem(action->getMenuItem()) : nullptr;
    // A menu item without an action name clears the mapping's action but leaves its minimum and
    // maximum alone.
    if (!actionName || actionName->getLength() == 0) {
        mapping->setActionName(nullptr);
    } else {
        mapping->setActionName(actionName);
        // A newly chosen action brings its own range, replacing values typed in earlier; a bound
        // it does not register becomes 0.
        mapping->setMinValue(registeredBound(actionName, "minValue"));
        mapping->setMaxValue(registeredBound(actionName, "maxValue"));
    }
    getControllerDevice()->rebuildEventTable();
}

// --- The mapping table -------------------------------------------------------------------------

GNMidiControllerMapping* GNMidiCtrlDevConfigCtrl::mappingAtRow(int32_t row)
{
    GNMidiControllerBank* bank = getEditedDevice() ? getControllerDevice()->getCurrentBank() : nullptr;
    GNList* mappings = bank ? bank->getMappings() : nullptr;
    // A negative row, as well as one past the end, gives null, so callers need only test the
    // result.
    if (!mappings || row < 0 || row >= mappings->getCount())
        return nullptr;
    return static_cast<GNMidiControllerMapping*>(mappings->getObjectAtIndex(row));
}

GNMidiControllerMapping* GNMidiCtrlDevConfigCtrl::selectedMapping()
{
    return _tableView ? mappingAtRow(_tableView->getSelectedRow()) : nullptr;
}

bool GNMidiCtrlDevConfigCtrl::actionTakes(GNMidiControllerMapping* mapping, const char* argument)
{
    GNString* actionName = mapping->getActionName();
    // A mapping without an action takes no arguments. This answer both blanks a cell in
    // getObjectValue and blocks its editing, so the two stay in agreement.
    return actionName && GNActionPool::getSharedActionPool()->hasArgumentForActionName(actionName, str(argument));
}

int32_t GNMidiCtrlDevConfigCtrl::getNumberOfRows(GNTableView*)
{
    GNMidiControllerBank* bank = getEditedDevice() ? getControllerDevice()->getCurrentBank() : nullptr;
    return bank ? bank->getMappings()->getCount() : 0;
}

GNObject* GNMidiCtrlDevConfigCtrl::getObjectValue(GNTableView*, int32_t row, GNTableColumn* column)
{
    GNMidiControllerMapping* mapping = mappingAtRow(row);
    if (!mapping)
        return str("");
    const int32_t eventClass = mapping->getMidiEventClass();
    switch (kindOfColumn(column)) {
    case kTitle:
        return mapping->getTitle() ? mapping->getTitle() : str("");
    case kEvent:
        // A class outside the four names shows as "0" rather than reading past the array.
        return eventClass >= 0 && eventClass <= 3 ? localized(kEventClassNames[eventClass]) : str("0");
    case kChannel:
        // Stored channel 0 shows as 1 and 15 as 16.
        return GNString::createWithFormat("%i", mapping->getMidiChannel() + 1);
    case kNumber:
        // Pitch Bend, class 3, has no note or controller number, so the cell stays blank and is
        // not editable.
        return eventClass == 3 ? str("") : GNString::createWithFormat("%i", mapping->getNoteOrControllerNumber());
    case kAction: {
        GNString* actionName = mapping->getActionName();
        GNString* title = actionName ? GNActionPool::getSharedActionPool()->getTitleForActionName(actionName) : nullptr;
        // An action no longer registered (a device from another program)
        // shows its name.
        return title ? title : actionName ? actionName : str("");
    }
    case kChannelIndex:
        // The argument cells are blank unless the mapping's action takes that argument.
        return actionTakes(mapping, "channel") ? GNString::createWithFormat("%i", mapping->getChannelIndex() + 1)
                                               : str("");
    case kIndex:
        return actionTakes(mapping, "index") ? GNString::createWithFormat("%i", mapping->getIndex() + 1) : str("");
    case kMin:
        return actionTakes(mapping, "value") ? GNString::createWithFormat("%0.1f", double(mapping->getMinValue()))
                                             : str("");
    case kMax:
        return actionTakes(mapping, "value") ? GNString::createWithFormat("%0.1f", double(mapping->getMaxValue()))
                                             : str("");
    default:
        return str("");
    }
}

void GNMidiCtrlDevConfigCtrl::setObjectValue(GNTableView* table, GNObject* value, int32_t row, GNTableColumn* column)
{
    GNMidiControllerMapping* mapping = mappingAtRow(row);
    // Applies the editing rule again, so a value sent for a blank cell, such as the number of a
    // Pitch Bend mapping, is refused.
    if (!mapping || !tableViewShouldEditCellInPlace(table, row, column))
        return;
    GNMidiControllerDevice* device = getControllerDevice();
    double number = 0.0;
    const Column kind = kindOfColumn(column);
    if (kind == kTitle) {
        auto* title = dynamic_cast<GNString*>(value);
        device->setMappingTitleInAllBanks(title ? title : str(""), row);
    } else if (kind == kEvent) {
        int32_t eventClass = -1;
        // The pop-up delivers a translated title, so it is compared with the same translated names
        // that filled it.
        for (int32_t i = 0; i < 4; ++i)
            if (auto* text = dynamic_cast<GNString*>(value); text && text->isEqual(localized(kEventClassNames[i])))
                eventClass = i;
        // A value that is no known title may still be a number: 2 selects Program Change, and 7 is
        // limited to 3. If it is neither, the class stays as it was.
        if (eventClass < 0 && numberOf(value, &number))
            eventClass = clampedInt(number, 0, 3);
        if (eventClass >= 0)
            device->setMappingEventClassInAllBanks(eventClass, row);
    } else if (numberOf(value, &number)) {
        // What identifies the incoming event, and the title, is written to this row in all banks;
        // the indexes and the range belong to the current bank's mapping alone. A typed channel of
        // 16 is stored as 15, and 0 is raised to 1 and stored as 0.
        switch (kind) {
        case kChannel: device->setMappingChannelInAllBanks(clampedInt(number, 1, 16) - 1, row); break;
        case kNumber: device->setMappingNumberInAllBanks(clampedInt(number, 0, 127), row); break;
        case kChannelIndex: mapping->setChannelIndex(clampedInt(number, 1, 128) - 1); break;
        case kIndex: mapping->setIndex(clampedInt(number, 1, 8) - 1); break;
        case kMin: mapping->setMinValue(static_cast<float>(std::clamp(number, -100.0, 100.0))); break;
        case kMax: mapping->setMaxValue(static_cast<float>(std::clamp(number, -100.0, 100.0))); break;
        default: break;
        }
    }
    // Runs even if the value was not usable, in which case the reload brings the old text back
    // into the cell.
    device->rebuildEventTable();
    if (_tableView)
        _tableView->reloadData();
}

bool GNMidiCtrlDevConfigCtrl::tableViewShouldEditCellInPlace(GNTableView*, int32_t row, GNTableColumn* column)
{
    GNMidiControllerMapping* mapping = mappingAtRow(row);
    if (!mapping)
        return false;
    switch (kindOfColumn(column)) {
    case kNumber: return mapping->getMidiEventClass() != 3;
    case kIndex: return actionTakes(mapping, "index");
    case kChannelIndex: return actionTakes(mapping, "channel");
    case kMin:
    case kMax: return actionTakes(mapping, "value");
    case kColumnCount: return false;
    // Title, event, channel and action can be changed on any existing mapping.
    default: return true;
    }
}

bool GNMidiCtrlDevConfigCtrl::tableViewShouldTrackCellWithMouse(GNTableView* table, int32_t row, GNTableColumn* column)
{
    // One rule serves both, so a cell that refuses editing does not open a menu or follow a drag
    // either.
    return tableViewShouldEditCellInPlace(table, row, column);
}

// --- Learning --------------------------------------------------------------------------------

GNMidiEvent* GNMidiCtrlDevConfigCtrl::controllerDeviceWillHandleEvent(GNMidiControllerDevice*, GNMidiEvent* event)
{
    GNMidiControllerMapping* mapping = selectedMapping();
    GNApplication* application = GNApplication::getApplication();
    GNWindow* window = getWindow();
    // Learning needs the switch on, a selected row and this window as the main one. Otherwise the
    // event is returned unchanged.
    if (!_learn || !mapping || !event || !window || !application || application->getMainWindow() != window)
        return event;
    // From here on the answer is null, whether or not the event taught anything, so the device
    // does not get it back.
    if (event->isSystemExclusive())
        return nullptr;
    // Stays -1 for events that cannot be learned, which leaves the mapping untouched.
    int32_t eventClass = -1;
    int32_t number = 0;
    switch (event->getType()) {
    case 0x90: eventClass = 1; number = event->getParameter1(); break;
    case 0xB0:
        // Controller 123 is left out, so receiving it does not overwrite the mapping.
        if (event->getControllerNumber() != 123) {
            eventClass = 0;
            number = event->getControllerNumber();
        }
        break;
    case 0xC0: eventClass = 2; number = event->getParameter1(); break;
    // Pitch Bend carries no number to match, so a fixed 0 is stored and repeated bends compare as
    // equal.
    case 0xE0: eventClass = 3; number = 0; break;
    default: break;
    }
    if (eventClass < 0)
        return nullptr;
    const int32_t channel = event->getChannel();
    // A moving controller sends many events with the same class, number and channel; only the
    // first changes the mapping and refreshes the controls.
    if (mapping->getMidiEventClass() != eventClass || mapping->getNoteOrControllerNumber() != number
        || mapping->getMidiChannel() != channel) {
        mapping->setMidiEventClass(eventClass);
        mapping->setNoteOrControllerNumber(number);
        mapping->setMidiChannel(channel);
        updateControls();
    }
    return nullptr;
}
