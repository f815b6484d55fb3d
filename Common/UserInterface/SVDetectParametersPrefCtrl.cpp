/*
 * Builds a preferences page on top of an SVDetectParameterSets object, which holds the list of
 * sets and the choice. Menu items, a double click in the table and the radio buttons all arrive in
 * performAction, which passes the change to _sets, with the selected row where one is needed, and
 * then calls updateControl. That refreshes the autodetect button and reloads the table, which
 * reads its cells back through getNumberOfRows and getObjectValue. createControls makes _sets, so
 * the page handles no action of its own before it has run.
 */
#include "Common/UserInterface/SVDetectParametersPrefCtrl.h"

#include "Common/Model/SVDetectParameterSets.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVPreferences.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNRadioButton.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTableColumn.h"

GN_DEFINE_CLASS(SVDetectParametersPrefCtrl, GNPreferenceController)
{
    declaration.toOneRelationship("_sets", &SVDetectParametersPrefCtrl::_sets, "SVDetectParameterSets")
        .toOneRelationship("_scrollView", &SVDetectParametersPrefCtrl::_scrollView, "GNScrollView")
        .toOneRelationship("_tableView", &SVDetectParametersPrefCtrl::_tableView, "GNTableView")
        .toOneRelationship("_optionsButton", &SVDetectParametersPrefCtrl::_optionsButton, "GNPullDownButton")
        .toOneRelationship("_autodetectButton", &SVDetectParametersPrefCtrl::_autodetectButton, "GNRadioButton");
}

namespace {

constexpr const char* kChooseAction = "SVChooseDetectParameterAction";

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "Detection");
}

// A null name matches nothing, so an action without a name ends up in the base class.
bool named(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

} // namespace

void SVDetectParametersPrefCtrl::releaseObjects()
{
    // The controls go first, which detaches the table from this data source before _sets is
    // dropped.
    removeControls();
    _sets.reset();
    GNPreferenceController::releaseObjects();
}

GNSize SVDetectParametersPrefCtrl::getSize(float width, float)
{
    // The height is fixed; only the width follows what the panel offers.
    return GNSize { width, 220 };
}

void SVDetectParametersPrefCtrl::createControls(GNPreferencesPanel* panel, GNRect frame)
{
    GNPreferenceController::createControls(panel, frame);
    SVEnsureDetectParameterSets();
    GNMenu* menu = GNMenu::create();
    // Items are not enabled or disabled automatically, so Remove, Edit and Export can be picked
    // with no row selected, and performAction has to cope with that.
    menu->setAutoenablesItems(false);
    menu->addItemWithTitle(localized("Add"), str("GNAdd"), nullptr, this);
    menu->addItemWithTitle(localized("Remove"), str("GNRemove"), nullptr, this);
    menu->addItemWithTitle(localized("Edit"), str("GNEditAction"), nullptr, this);
    menu->addSeparatorItem();
    menu->addItemWithTitle(localized("Import"), str("GNImportAction"), nullptr, this);
    menu->addItemWithTitle(localized("Export"), str("GNExportAction"), nullptr, this);
    _optionsButton = addOptionsButton(localized("Options"), menu);

    _autodetectButton = GNRadioButton::allocAndInit().autorelease();
    // The button takes 20 units and the scroll view starts at 26, which leaves a gap of 6. A frame
    // 220 high gives the scroll view 194.
    _autodetectButton->setFrame(frame.origin.x + 1, frame.origin.y, frame.size.width, 20);
    _autodetectButton->setTitle(localized("Autodetect"));
    // The row marks below send this same action; performAction tells the two apart by the sender.
    _autodetectButton->setActionName(str(kChooseAction));
    _autodetectButton->setResponder(this);
    addControl(_autodetectButton);

    _scrollView = GNScrollView::create();
    _scrollView->setFrame(frame.origin.x, frame.origin.y + 26, frame.size.width, frame.size.height - 26);
    _scrollView->setHasVerticalScroller(true);
    _scrollView->setHasHorizontalScroller(false);
    _scrollView->setBorderStyle(2);
    _scrollView->setAutoresizingMask(2);
    _tableView = GNTableView::create();
    _tableView->setFrame(0, 0, frame.size.width, frame.size.height - 26);
    _tableView->setDataSource(this);
    _tableView->setResponder(this);
    _tableView->setNextResponder(this);
    _tableView->setDoubleClickActionName(str("GNEditAction"));
    // The column is as wide as a row is high, so the mark gets a square cell. The identifier given
    // here is replaced on the next line, and getObjectValue recognises the column by its pointer,
    // not by its identifier.
    _choiceColumn = _tableView->addColumnWithIdentifier(str("X"), _tableView->getRowHeight());
    _choiceColumn->setIdentifier(str("choice"));
    GNRadioButton* mark = GNRadioButton::allocAndInit().autorelease();
    mark->setActionName(str(kChooseAction));
    mark->setResponder(this);
    _choiceColumn->setDataPrototype(mark);
    // The column is not editable, so the mark itself has to track the mouse for a click on it to
    // send the choose action.
    _choiceColumn->setDataPrototypeTracksMouseDown(true);
    _choiceColumn->setEditable(false);
    // The title takes the width that the choice column leaves.
    _titleColumn = _tableView->addColumnWithIdentifier(localized("Title"), frame.size.width - _tableView->getRowHeight());
    _titleColumn->setIdentifier(str("title"));
    _titleColumn->setEditable(false);
    _scrollView->setDocumentView(_tableView);
    addControl(_scrollView);

    // On a first call the data source reports zero rows until this assignment; updateControl then
    // reloads the table with the real ones.
    _sets = SVDetectParameterSets::create();
    updateControl();
}

void SVDetectParametersPrefCtrl::removeControls()
{
    // The table may live on after the reference here is reset, so it must stop asking this object
    // for rows first.
    if (_tableView)
        _tableView->setDataSource(nullptr);
    removeControl(_autodetectButton);
    removeControl(_optionsButton);
    removeControl(_scrollView);
    _tableView.reset();
    _choiceColumn.reset();
    _titleColumn.reset();
    // releaseObjects also comes through here, possibly when the page belongs to no preferences
    // controller; the base method is then skipped.
    if (getPreferencesController())
        GNPreferenceController::removeControls();
}

void SVDetectParametersPrefCtrl::updateControl()
{
    // The choice is brought up to date first, because both the button and the cells reloaded below
    // read it.
    if (_sets)
        _sets->updateChoice();
    if (_autodetectButton)
        _autodetectButton->setIntValue(_sets && _sets->isAutomaticChosen() ? 1 : 0);
    if (_tableView)
        _tableView->reloadData();
}

int32_t SVDetectParametersPrefCtrl::getNumberOfRows(GNTableView*)
{
    return _sets ? _sets->getSets()->getCount() : 0;
}

GNObject* SVDetectParametersPrefCtrl::getObjectValue(GNTableView*, int32_t row, GNTableColumn* column)
{
    GNList* sets = _sets ? _sets->getSets() : nullptr;
    // A row outside the list, such as one asked for after a removal, yields null instead of
    // reaching the list.
    if (!sets || row < 0 || row >= sets->getCount())
        return nullptr;
    auto* set = static_cast<SVDetectSoundfileParameters*>(sets->getObjectAtIndex(row));
    // Sets are compared by identity, so two different sets with the same title do not both show as
    // chosen.
    if (column == _choiceColumn.get())
        return GNNumber::createWithInt(set == _sets->getChosenSet() ? 1 : 0);
    // A set without a title shows as empty text, not as a null value.
    return set->getTitle() ? set->getTitle() : GNString::getEmptyString();
}

void SVDetectParametersPrefCtrl::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // Without a model even the page's own action names go to the base class.
    if (!_sets) {
        GNPreferenceController::performAction(action);
        return;
    }
    // The row stays -1 when there is no table; Export checks for that, while Edit, Remove and the
    // choice pass the value on to _sets.
    const int32_t row = _tableView ? _tableView->getSelectedRow() : -1;
    if (named(name, "GNAdd")) {
        _sets->addSet();
    } else if (named(name, "GNEditAction")) {
        _sets->editSetAtIndex(row);
    } else if (named(name, "GNRemove")) {
        _sets->removeSetAtIndex(row);
    } else if (named(name, kChooseAction)) {
        // The sender is tested for null first, since a null sender would otherwise equal an unset
        // button reference and count as autodetect. The autodetect button sends -1, a mark in
        // selected row 3 sends 3.
        const bool automatic = action->getSender() && action->getSender() == _autodetectButton.get();
        _sets->chooseSetAtIndex(automatic ? -1 : row);
    } else if (named(name, "GNImportAction")) {
        GNList* chosen = GNApplication::runOpenPanel(nullptr,
            GNList::createWithObjects(GNApplication::getXMLFileType()), false, false);
        // A cancelled panel, with a null or empty list, imports nothing.
        if (chosen && chosen->getCount() == 1)
            _sets->importSetFromFile(static_cast<GNFilePath*>(chosen->getObjectAtIndex(0)));
    } else if (named(name, "GNExportAction")) {
        // The row is checked before the save panel opens, so nobody is asked for a path when there
        // is no set to write.
        if (row >= 0)
            if (GNFilePath* path = GNApplication::runSavePanel(nullptr,
                    GNList::createWithObjects(GNApplication::getXMLFileType())))
                _sets->exportSetAtIndex(row, path);
    } else {
        // Returning here skips the refresh, which only the page's own actions need.
        GNPreferenceController::performAction(action);
        return;
    }
    updateControl();
}
