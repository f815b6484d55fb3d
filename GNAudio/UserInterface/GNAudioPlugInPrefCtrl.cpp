/*
 * Lays out the plug-in pane and carries the user's actions to the registry behind
 * GNAudioPlugInDescription's static methods. reloadPlugIns gathers the registry's effects and
 * instruments into _rows, sorts them and makes the table reload; the table then calls back for the
 * row count, values and colours, and the actions turn selected row numbers into descriptions
 * through the same _rows. A row number therefore has a meaning just within the current _rows, and
 * the actions that rebuild or rescan the registry call reloadPlugIns afterwards. The table and
 * buttons exist from createControls on; the code that uses them elsewhere checks for null first.
 */
#include "GNAudio/UserInterface/GNAudioPlugInPrefCtrl.h"

#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNUserInterface/GNAction.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNSortOrdering.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "GNUserInterface/GNAlertPanel.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNFilePanel.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableHeaderView.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"

// Binds the action names to methods. createControls gives the same names to the controls as plain
// strings, so a name changed on one side alone still compiles but no longer matches the other.
GN_DEFINE_CLASS(GNAudioPlugInPrefCtrl, GNPreferenceController)
{
    declaration.method("GNToggleVSTPlugInAction", &GNAudioPlugInPrefCtrl::toggleVSTPlugIns);
    declaration.method("GNSetFolderPrefCtrlAction", &GNAudioPlugInPrefCtrl::setFolder);
    declaration.method("GNTogglePlugInActiveAction", &GNAudioPlugInPrefCtrl::togglePlugInActive);
    declaration.method("GNSelectAudioPlugInAction", &GNAudioPlugInPrefCtrl::selectPlugIn);
    declaration.method("GNRescanAudioPlugInAction", &GNAudioPlugInPrefCtrl::rescanPlugIns);
    declaration.method("GNShowAudioPlugInLogAction", &GNAudioPlugInPrefCtrl::showPlugInLog);
}

namespace {

constexpr float kRowHeight = 20;
// A row of 20 and a gap of 6.
constexpr float kRowStep = 26;
// One step for the folder row and one for the buttons leave 226 - 2 * 26 = 174 for the table.
constexpr float kPaneHeight = 226;
constexpr float kRescanWidth = 150;
constexpr float kButtonWidth = 80;

// Takes string literals here; text built at run time goes through utf8().
GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "AudioPreferences");
}

// A null description counts as StateOK and so as usable: an empty row is drawn in the normal way,
// and activatePlugIn has to test for null itself.
bool isUnusable(GNAudioPlugInDescription* description)
{
    const int32_t state = description ? description->getValidationState() : GNAudioPlugInDescription::StateOK;
    return state == GNAudioPlugInDescription::StateNotInstalled || state == GNAudioPlugInDescription::StateNotAvailable;
}

// A null title leaves the control's title alone, as for the VST switch and the switch cell of the
// table.
template <typename Control>
Control* makeButton(const char* title, const char* action, GNResponder* responder)
{
    Control* button = Control::create();
    if (title)
        button->setTitle(localized(title));
    button->setActionName(str(action));
    button->setResponder(responder);
    return button;
}

// Passes the byte count along, so the text needs no terminator and its length is in bytes, not
// characters.
GNString* utf8(const std::string& text)
{
    return GNString::createWithBytesAndEncoding(text.data(), static_cast<int32_t>(text.size()), GNStringEncodingUTF8);
}

} // namespace

GNAudioPlugInPrefCtrl::GNAudioPlugInPrefCtrl() = default;
GNAudioPlugInPrefCtrl::~GNAudioPlugInPrefCtrl() = default;

void GNAudioPlugInPrefCtrl::releaseObjects()
{
    _vstSwitch.reset();
    _folderLabel.reset();
    _folderField.reset();
    _setButton.reset();
    // The table points back at this object as data source and delegate. Both are cleared before
    // the reference is dropped, so that a table kept alive by another owner can't call a
    // controller that is going away.
    if (_tableView) {
        _tableView->setDataSource(nullptr);
        _tableView->setDelegate(nullptr);
    }
    _tableView.reset();
    _scrollView.reset();
    _rescanButton.reset();
    _showLogButton.reset();
    _rows.reset();
    _activeColumn.reset();
    _titleColumn.reset();
    _manufacturerColumn.reset();
    _validColumn.reset();
    _versionColumn.reset();
    _logWindow.reset();
    GNPreferenceController::releaseObjects();
}

GNSize GNAudioPlugInPrefCtrl::getSize(float width, float)
{
    return GNSize { width, kPaneHeight };
}

void GNAudioPlugInPrefCtrl::createControls(GNPreferencesPanel* panel, GNRect frame)
{
    GNPreferenceController::createControls(panel, frame);
    assertHasWindow();
    const float x = frame.origin.x;
    const float y = frame.origin.y;
    const float width = frame.size.width;
    // A frame lower than 226 is treated as 226 high, which keeps the table's height from shrinking
    // below 174. A frame of 300 gives a table of 300 - 52 = 248.
    const float height = frame.size.height > kPaneHeight ? frame.size.height : kPaneHeight;

    _vstSwitch = makeButton<GNSwitchButton>(nullptr, "GNToggleVSTPlugInAction", this);
    _vstSwitch->setFrame(x, y, 20, kRowHeight);
    _vstSwitch->setIntValue(GNAudioPlugInDescription::isKindEnabled(GNAudioPlugInDescription::KindVST) ? 1 : 0);
    addControl(_vstSwitch);
    _folderLabel = GNLabel::create();
    _folderLabel->setFrame(x + 24, y, 120, kRowHeight);
    _folderLabel->setTitle(localized("VST PlugIn folder:"));
    addControl(_folderLabel);
    _folderField = GNTextField::create();
    // The field fills what the label and the button leave: with a width of 500 it is 500 - 148 -
    // 80 - 6 = 266 wide and ends at x + 414, 6 before the Set button at x + 420. It widens with
    // the pane while the button keeps its distance to the right edge.
    _folderField->setFrame(x + 148, y, width - 148 - kButtonWidth - 6, kRowHeight);
    _folderField->setAutoresizingMask(GNViewWidthSizable);
    // The folder is changed through setFolder, which also stores it and rescans; typing here would
    // bypass both.
    _folderField->setEditable(false);
    _folderField->setTitle(utf8(GNAudioVSTPlugIn::getPlugInFolder()));
    addControl(_folderField);
    _setButton = makeButton<GNButton>("Set", "GNSetFolderPrefCtrlAction", this);
    _setButton->setFrame(x + width - kButtonWidth, y, kButtonWidth, kRowHeight);
    _setButton->setAutoresizingMask(GNViewMinXMargin);
    addControl(_setButton);

    _scrollView = GNScrollView::create();
    _scrollView->setFrame(x, y + kRowStep, width, height - 2 * kRowStep);
    _scrollView->setAutoresizingMask(GNViewWidthSizable | GNViewHeightSizable);
    _scrollView->setHasVerticalScroller(true);
    _scrollView->setHasHorizontalScroller(false);
    _scrollView->setHasBorder(true);
    _scrollView->setBorderStyle(2);
    _tableView = GNTableView::create();
    _tableView->setFrame(0, 0, width, height - 2 * kRowStep);
    // The data source is set before _rows is filled, so getNumberOfRows may be asked early and
    // answers 0 for a null list.
    _tableView->setDataSource(this);
    _tableView->setDelegate(this);
    _tableView->setActionName(str("GNSelectAudioPlugInAction"));
    _tableView->setResponder(this);
    _tableView->setNextResponder(this);
    _scrollView->setDocumentView(_tableView);
    _scrollView->setHorizontalRulerView(GNTableHeaderView::create());
    addControl(_scrollView);

    _activeColumn = _tableView->addColumnWithIdentifier(GNString::getEmptyString(), 24);
    _activeColumn->setIdentifier(str("active"));
    // One switch serves as the prototype for the whole column: getObjectValue supplies its value
    // for each row and tableViewWillDisplayCell its enabled state. A click arrives at
    // togglePlugInActive.
    GNSwitchButton* cell = makeButton<GNSwitchButton>(nullptr, "GNTogglePlugInActiveAction", this);
    _activeColumn->setDataPrototype(cell);
    _activeColumn->setDataPrototypeTracksMouseDown(true);
    _activeColumn->setEditable(false);
    const std::pair<GNRef<GNTableColumn>*, std::pair<const char*, float>> named[] = {
        { &_titleColumn, { "Title", 150 } },
        { &_manufacturerColumn, { "Manufacturer", 110 } },
        { &_validColumn, { "Valid", 80 } },
        { &_versionColumn, { "Version", 60 } },
    };
    // The visible title is translated, while the identifier stays the English key and so does not
    // depend on the language.
    for (const auto& [member, titleAndWidth] : named) {
        *member = _tableView->addColumnWithIdentifier(localized(titleAndWidth.first), titleAndWidth.second);
        (*member)->setIdentifier(str(titleAndWidth.first));
        (*member)->setEditable(false);
    }
    // These three are the columns for which reloadPlugIns supplies sort keys. A further sortable
    // column needs its key added there as well.
    for (GNTableColumn* sorting : { _titleColumn.get(), _manufacturerColumn.get(), _validColumn.get() })
        sorting->setSortingAllowed(true);

    // The buttons stand on the last 20 of the pane: at the height of 226 they start at y + 206,
    // and the table ends at y + 26 + 174 = y + 200.
    const float bottom = y + height - kRowHeight;
    _rescanButton = makeButton<GNButton>("Rescan selected PlugIns", "GNRescanAudioPlugInAction", this);
    _rescanButton->setFrame(x, bottom, kRescanWidth, kRowHeight);
    _rescanButton->setAutoresizingMask(GNViewMinYMargin);
    addControl(_rescanButton);
    _showLogButton = makeButton<GNButton>("Show Log", "GNShowAudioPlugInLogAction", this);
    _showLogButton->setFrame(x + kRescanWidth + 8, bottom, kButtonWidth, kRowHeight);
    _showLogButton->setAutoresizingMask(GNViewMinYMargin);
    addControl(_showLogButton);

    // Comes after the columns are made, because the sort orderings are read from them, and before
    // updateButtons, which looks up the selected row in _rows.
    reloadPlugIns();
    updateButtons();
}

void GNAudioPlugInPrefCtrl::removeControls()
{
    // Detached first, so that the table can't ask for rows while the controls are being taken
    // down. _rows itself stays, and a reload without a table just fills it again unsorted.
    if (_tableView) {
        _tableView->setDataSource(nullptr);
        _tableView->setDelegate(nullptr);
    }
    removeControl(_vstSwitch);
    removeControl(_folderLabel);
    removeControl(_folderField);
    removeControl(_setButton);
    removeControl(_scrollView);
    _tableView.reset();
    _activeColumn.reset();
    _titleColumn.reset();
    _manufacturerColumn.reset();
    _validColumn.reset();
    _versionColumn.reset();
    removeControl(_rescanButton);
    removeControl(_showLogButton);
    GNPreferenceController::removeControls();
}

// --- Rows ----------------------------------------------------------------------------

GNAudioPlugInDescription* GNAudioPlugInPrefCtrl::getDescriptionAtRow(int32_t row)
{
    // The row may be out of range, for example when nothing is selected or after a reload left
    // fewer rows; callers get null and must handle it.
    if (!_rows || row < 0 || row >= _rows->getCount())
        return nullptr;
    return dynamic_cast<GNAudioPlugInDescription*>(_rows->getObjectAtIndex(row));
}

void GNAudioPlugInPrefCtrl::reloadPlugIns()
{
    // Works on a list of its own, so adding the instruments and sorting leave the registry's
    // effect list as it was.
    GNList* rows = GNList::createWithList(GNAudioPlugInDescription::getEffectPlugIns());
    rows->addObjectsFromList(GNAudioPlugInDescription::getInstrumentPlugIns());
    // The columns are tested one by one because the delegate is set before they are added: a
    // column change reported during createControls would find some of them still null.
    if (_tableView && _titleColumn && _manufacturerColumn && _validColumn) {
        GNDictionary* keysByColumn = GNDictionary::create();
        keysByColumn->setObjectForKey(str("title"), _titleColumn);
        keysByColumn->setObjectForKey(str("manufacturer"), _manufacturerColumn);
        keysByColumn->setObjectForKey(str("validationState"), _validColumn);
        GNList* orderings = _tableView->getSortOrderings(keysByColumn);
        for (int32_t i = 0; i < orderings->getCount(); ++i) {
            auto* ordering = static_cast<GNSortOrdering*>(orderings->getObjectAtIndex(i));
            GNString* key = ordering->getKey();
            // Only the two text keys change to the direction that ignores case, so "alpha" and
            // "Beta" sort by letter and not by capital. The validation state is a number and keeps
            // the plain direction.
            if (key && (key->isEqual(str("title")) || key->isEqual(str("manufacturer")))) {
                if (ordering->getDirection() == GNSortOrdering::Ascending)
                    ordering->setDirection(GNSortOrdering::CaseInsensitiveAscending);
                else if (ordering->getDirection() == GNSortOrdering::Descending)
                    ordering->setDirection(GNSortOrdering::CaseInsensitiveDescending);
            }
        }
        GNSortListBySortOrderings(rows, orderings);
    }
    // Replaced before the table reloads, since the reload reads counts and values from _rows.
    _rows = rows;
    if (_tableView)
        _tableView->reloadData();
}

void GNAudioPlugInPrefCtrl::updateButtons()
{
    if (!_showLogButton)
        return;
    GNAudioPlugInDescription* description = _tableView ? getDescriptionAtRow(_tableView->getSelectedRow()) : nullptr;
    // A log that is missing and one that is empty both disable the button, and so does having no
    // selected row.
    _showLogButton->setEnabled(description && description->getLog() && description->getLog()->getLength() > 0);
}

GNList* GNAudioPlugInPrefCtrl::getSelectedBinaries()
{
    GNList* binaries = GNList::create();
    GNStorage* selected = _tableView ? _tableView->getSelectedRows() : nullptr;
    for (int32_t i = 0; selected && i < selected->getCount(); ++i) {
        // The storage holds the row numbers as int32_t elements, read here in place. Rows without
        // a description or without a binary are left out, so the result can be shorter than the
        // selection.
        const int32_t row = *static_cast<int32_t*>(selected->getElementAtIndex(i));
        GNAudioPlugInDescription* description = getDescriptionAtRow(row);
        if (description && description->getBinary())
            binaries->addObject(description->getBinary());
    }
    return binaries;
}

bool GNAudioPlugInPrefCtrl::activatePlugIn(GNAudioPlugInDescription* description, bool flag)
{
    if (!description || isUnusable(description))
        return false;
    // Asks just when switching on; an invalid plug-in can be switched off without a question.
    if (flag && description->getValidationState() == GNAudioPlugInDescription::StateInvalid) {
        const int32_t answer = GNAlertPanel::runAlert(description->getTitle() ? description->getTitle() : str(""),
            localized("Don't activate this plugin. It caused crashes in the past."), localized("OK"),
            localized("Activate Anyway"), nullptr);
        // Answer 1 is "Activate Anyway", the second button. Any other answer leaves the plug-in
        // and the stored list untouched.
        if (answer != 1)
            return false;
    }
    description->setEnabled(flag);
    GNAudioPlugInDescription::storeKnownPlugIns();
    return true;
}

// --- Table ---------------------------------------------------------------------------

int32_t GNAudioPlugInPrefCtrl::getNumberOfRows(GNTableView*)
{
    return _rows ? _rows->getCount() : 0;
}

GNObject* GNAudioPlugInPrefCtrl::getObjectValue(GNTableView*, int32_t row, GNTableColumn* column)
{
    GNAudioPlugInDescription* description = getDescriptionAtRow(row);
    GNObject* value = nullptr;
    // Columns are told apart by pointer, not by identifier, so the members must refer to the
    // columns of the table that asks.
    if (!description) {
        value = nullptr;
    } else if (column == _activeColumn) {
        value = GNNumber::createWithBool(description->isEnabled());
    } else if (column == _titleColumn) {
        value = description->getTitle();
    } else if (column == _manufacturerColumn) {
        value = description->getManufacturer();
    } else if (column == _validColumn) {
        switch (description->getValidationState()) {
        case GNAudioPlugInDescription::StateInvalid: value = localized("Invalid"); break;
        case GNAudioPlugInDescription::StateNotInstalled: value = localized("Not installed"); break;
        case GNAudioPlugInDescription::StateNotAvailable: value = localized("Not available"); break;
        // Any state other than the three named is shown as "OK".
        default: value = localized("OK"); break;
        }
    } else if (column == _versionColumn) {
        value = description->getBinary() ? description->getBinary()->getVersion() : nullptr;
    }
    // The table gets an object in each case: a plug-in without a binary, for instance, shows an
    // empty version.
    return value ? value : GNString::getEmptyString();
}

void GNAudioPlugInPrefCtrl::tableViewColumnsDidChange(GNTableView*)
{
    reloadPlugIns();
}

void GNAudioPlugInPrefCtrl::tableViewWillDisplayCell(GNTableView*, int32_t row, GNTableColumn*, GNControl* prototype)
{
    // Set in both directions, because the prototype is shared between rows: a cell disabled for
    // one row would otherwise stay disabled for the next.
    if (prototype)
        prototype->setEnabled(!isUnusable(getDescriptionAtRow(row)));
}

GNColor* GNAudioPlugInPrefCtrl::tableViewGetTextColor(GNTableView* table, int32_t row, GNTableColumn* column)
{
    // Without a current appearance the greyed rows fall through to the base class's colour.
    if (isUnusable(getDescriptionAtRow(row)))
        if (GNAppearance* appearance = GNAppearance::getCurrentAppearance())
            return appearance->getDarkGrayColor();
    return GNTableViewDelegate::tableViewGetTextColor(table, row, column);
}

// --- Actions -------------------------------------------------------------------------

void GNAudioPlugInPrefCtrl::togglePlugInActive(GNAction*)
{
    GNAudioPlugInDescription* description = _tableView ? getDescriptionAtRow(_tableView->getSelectedRow()) : nullptr;
    if (!description)
        return;
    // The answer is ignored on purpose of the reload below: it runs after a refusal too, so the
    // clicked switch shows isEnabled() again.
    activatePlugIn(description, !description->isEnabled());
    if (_tableView)
        _tableView->reloadData();
}

void GNAudioPlugInPrefCtrl::toggleVSTPlugIns(GNAction*)
{
    // The switch has already toggled when the action arrives, so its value is the wanted state.
    // Without a switch the present state is inverted instead.
    const bool on = _vstSwitch ? _vstSwitch->getIntValue() != 0
                               : !GNAudioPlugInDescription::isKindEnabled(GNAudioPlugInDescription::KindVST);
    GNAudioPlugInDescription::setKindEnabled(GNAudioPlugInDescription::KindVST, on);
    // Switching off took the VST plug-ins out of the known list; the rebuild
    // starts from the stored list, so it is stored first, or they would
    // come back as not installed.
    GNAudioPlugInDescription::storeKnownPlugIns();
    GNAudioPlugInDescription::rebuildKnownPlugIns();
    reloadPlugIns();
    // Stored a second time, now with the result of the rebuild.
    GNAudioPlugInDescription::storeKnownPlugIns();
    updateButtons();
}

void GNAudioPlugInPrefCtrl::setFolder(GNAction*)
{
    const std::string current = GNAudioVSTPlugIn::getPlugInFolder();
    GNFilePath* initial = current.empty() ? nullptr
                                          : GNFilePath::createWithPosixPath(utf8(current));
    GNList* chosen = GNFilePanel::runOpenPanel(initial, nullptr, true, false);
    // A cancelled panel, an empty choice or an object that is no file path all end here with
    // nothing changed.
    auto* folder = chosen && chosen->getCount() > 0 ? dynamic_cast<GNFilePath*>(chosen->getObjectAtIndex(0)) : nullptr;
    if (!folder || !folder->getPosixPath())
        return;
    GNString* path = folder->getPosixPath();
    // Set before the rebuild below, which has to search the new folder. The preference keeps the
    // same path for later.
    GNAudioVSTPlugIn::setPlugInFolder(path->getUTF8String());
    if (_folderField)
        _folderField->setTitle(path);
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
        preferences->setObjectForKey(path, str("GNAudioVSTPlugInFolderName"));
    GNAudioPlugInDescription::rebuildKnownPlugIns();
    reloadPlugIns();
    updateButtons();
}

void GNAudioPlugInPrefCtrl::selectPlugIn(GNAction*)
{
    updateButtons();
}

void GNAudioPlugInPrefCtrl::rescanPlugIns(GNAction*)
{
    // Collected before reloadPlugIns replaces _rows, since the selected row numbers refer to the
    // old order. With no binaries selected the test is skipped, but the list is still reloaded and
    // stored.
    GNList* binaries = getSelectedBinaries();
    if (binaries->getCount() > 0)
        GNAudioPlugInDescription::rescanBinaries(binaries);
    reloadPlugIns();
    updateButtons();
    GNAudioPlugInDescription::storeKnownPlugIns();
}

void GNAudioPlugInPrefCtrl::showPlugInLog(GNAction*)
{
    GNAudioPlugInDescription* description = _tableView ? getDescriptionAtRow(_tableView->getSelectedRow()) : nullptr;
    if (!description)
        return;
    GNDictionary* table = GNDictionary::create();
    // The dictionary works both ways: it hands this object to the loader as the owner, and the
    // loaded text view and window are read back from it by name.
    table->setObjectForKey(this, str("Files Owner"));
    if (!GNUIDLoader::loadUserInterface(str("PlugInLog"), table))
        return;
    auto* textView = dynamic_cast<GNTextView*>(table->getObjectForKey(str("TextView")));
    auto* window = dynamic_cast<GNWindow*>(table->getObjectForKey(str("Window")));
    if (!textView || !window)
        return;
    textView->setString(description->getLog() ? description->getLog() : GNString::getEmptyString());
    // Prefers the binary's title and takes the description's own when there is no binary; a
    // missing title becomes an empty one.
    GNString* title = description->getBinary() ? description->getBinary()->getTitle() : description->getTitle();
    window->setTitle(GNString::createWithFormatString(localized("Log for %@"), title ? title : str("")));
    // Each call loads the definition again, so the window of the previous log is taken off the
    // screen before its reference is replaced. _logWindow keeps the new one alive after this
    // method returns.
    if (_logWindow && _logWindow != window)
        _logWindow->orderOut();
    _logWindow = window;
    window->makeKeyAndOrderFront();
}
