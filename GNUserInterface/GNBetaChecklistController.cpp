/*
 * Runs the window of one checklist document. createWindow loads the interface, adds the state
 * column and installs the controller as data source, delegate and action responder; from then on
 * the views call back into it. Selecting a line moves it into the detail group, and picking a
 * state in the outline writes it to that line. The checklist is fetched from the document on each
 * request and not kept here. letGoOfViews takes the controller back out of the outline and the
 * detail group, and has to run while those references are still set.
 */
#include "GNUserInterface/GNBetaChecklistController.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNBetaChecklist.h"
#include "GNUserInterface/GNBetaChecklistChapter.h"
#include "GNUserInterface/GNBetaChecklistLine.h"
#include "GNUserInterface/GNBetaChecklistState.h"
#include "GNUserInterface/GNComboBoxDataField.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNDocument.h"
#include "GNUserInterface/GNModuleView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"

#include <string>

GN_DEFINE_CLASS(GNBetaChecklistController, GNWindowController)
{
    // The three outlets that loading the window definition has to fill; createWindow asserts each
    // of them right after the load.
    declaration.toOneRelationship("_outlineView", &GNBetaChecklistController::_outlineView, "GNOutlineView")
        .toOneRelationship("_displayGroup", &GNBetaChecklistController::_displayGroup, "GNDisplayGroup")
        .toOneRelationship("_moduleView", &GNBetaChecklistController::_moduleView, "GNModuleView");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Compares the characters exactly, case included. A null name matches nothing, so callers need no
// check of their own.
bool nameIs(GNString* name, const char* text)
{
    return name && std::string(name->getCString()) == text;
}

// An identifier can be any object: one that is not a string counts as a mismatch.
bool columnIs(GNTableColumn* column, const char* identifier)
{
    return column && nameIs(dynamic_cast<GNString*>(column->getIdentifier()), identifier);
}

} // namespace

GNBetaChecklistController::GNBetaChecklistController() = default;
GNBetaChecklistController::~GNBetaChecklistController() = default;

// Runs from close and again from releaseObjects, so it has to bear being repeated and finding
// views that were not loaded. It leaves the references themselves in place.
void GNBetaChecklistController::letGoOfViews()
{
    // The outline and the groups retain their source and delegates: let go
    // of this controller so that it and its window can go.
    if (_outlineView) {
        _outlineView->setDataSource(nullptr);
        _outlineView->setDelegate(nullptr);
        // The outline has two separate delegates. The cast picks the table view's setDelegate for
        // the table delegate; the line above clears only the outline's own.
        static_cast<GNTableView*>(_outlineView.get())->setDelegate(nullptr);
        _outlineView->setResponder(nullptr);
    }
    if (_displayGroup)
        _displayGroup->setDelegate(nullptr);
}

void GNBetaChecklistController::releaseObjects()
{
    // Has to come before the resets: afterwards the views can no longer be reached through this
    // controller to make them drop it.
    letGoOfViews();
    _outlineView.reset();
    _displayGroup.reset();
    _moduleView.reset();
    GNWindowController::releaseObjects();
}

// Null without a document and also when the document's single object is not a checklist, so
// callers have to check the result.
GNBetaChecklist* GNBetaChecklistController::getChecklist()
{
    GNDocument* document = getDocument();
    return document ? dynamic_cast<GNBetaChecklist*>(document->getSingleObject()) : nullptr;
}

void GNBetaChecklistController::createWindow()
{
    GNDictionary* table = GNDictionary::create();
    GNDocument* document = getDocument();
    // The same table goes to the loader and then to connectDisplayGroupsToOwner, so the context
    // has to be entered before the load. Without a document both uses of the context are skipped.
    GNObject* context = document ? document->getEditingContext() : nullptr;
    if (context)
        table->setObjectForKey(context, str("EditingContext"));
    loadWindowWithUserInterface(str("GNBetaChecklistController"), table);
    if (context)
        GNUIDLoader::connectDisplayGroupsToOwner(context, table);
    // The outlets are used unchecked from here on, so a definition that lacks one has to stop at
    // these lines.
    GN_ASSERT_TEXT(_outlineView, "_outlineView");
    GN_ASSERT_TEXT(_displayGroup, "_displayGroup");
    GN_ASSERT_TEXT(_moduleView, "_moduleView");
    if (document)
        getWindow()->setClosesWindowControllerWhenPerformingClose(true);

    // The cell callbacks tell columns apart by identifier alone. The definition's first column
    // gets "name" here because outlineViewGetObjectValue answers titles only for that identifier.
    if (GNTableColumn* first = _outlineView->getColumnAtIndex(0))
        first->setIdentifier(str("name"));
    GNTableColumn* state = GNTableColumn::create();
    state->setTitle(str("State"));
    state->setIdentifier(str("state"));
    state->setMinWidth(80);
    // Editing and mouse tracking are switched on for the whole column; the table delegate methods
    // below narrow them to rows that hold a line.
    state->setEditable(true);
    state->setDataPrototypeTracksMouseDown(true);
    // One combo box serves as the prototype for the column's rows, which is why
    // tableViewWillDisplayCell sets it up again for each cell.
    state->setDataPrototype(GNComboBoxDataField::create());
    _outlineView->addTableColumn(state);

    // The new column is already in place, so the reload below can fill both columns from this
    // source.
    _outlineView->setDataSource(this);
    _outlineView->setDelegate(this);
    static_cast<GNTableView*>(_outlineView.get())->setDelegate(this);
    _outlineView->reloadData();
    _outlineView->setNeedsDisplay();
    _outlineView->sizeColumnsToFit();
    // The outline reports a selection as an action of this name. performAction routes it to
    // selectionDidChange and validateAction has to accept it, so the string must be the same in
    // all three places.
    _outlineView->setActionName(str("selectionDidChange"));
    _outlineView->setResponder(this);

    _displayGroup->setDelegate(this);
    _displayGroup->setAllObjects(GNList::create());
    _displayGroup->setSelectedObjects(GNList::create());
    // A loaded module can have a display group of its own. It gets the same delegate, so the rule
    // in displayGroupCanEditKeyPath holds for its fields too.
    if (GNDisplayGroup* moduleGroup = _moduleView->isLoaded()
            ? GNUIDLoader::findDisplayGroupOfModule(_moduleView->getModuleOwner(), _moduleView->getNamedObjects())
            : nullptr)
        moduleGroup->setDelegate(this);
}

void GNBetaChecklistController::selectionDidChange()
{
    if (!_displayGroup)
        return;
    // A selected chapter fails this cast and empties the detail group, just as having no selection
    // does.
    auto* line = _outlineView ? dynamic_cast<GNBetaChecklistLine*>(_outlineView->getSelectedItem()) : nullptr;
    if (line) {
        // The line becomes the group's content first and is selected second, since a selection is
        // made among the group's objects.
        _displayGroup->setAllObjects(GNList::createWithObjects(line));
        _displayGroup->selectObject(line);
    } else {
        _displayGroup->setAllObjects(GNList::create());
        _displayGroup->setSelectedObjects(GNList::create());
    }
}

// A save action without a document matches no branch here and goes on to the base class, like an
// unknown name.
void GNBetaChecklistController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    GNDocument* document = getDocument();
    if (nameIs(name, "selectionDidChange"))
        selectionDidChange();
    else if (nameIs(name, "GNSaveDocument") && document)
        document->saveDocument();
    else if (nameIs(name, "GNSaveDocumentAs") && document)
        document->saveDocumentAs();
    else
        GNWindowController::performAction(action);
}

// Covers the same names as performAction; a name added to one needs its counterpart in the other.
bool GNBetaChecklistController::validateAction(GNString* actionName)
{
    GNDocument* document = getDocument();
    if (nameIs(actionName, "selectionDidChange"))
        return true;
    // An untitled checklist counts as edited, so saving is offered for it even before the first
    // change. Without a document the answer is false and the base class is not asked.
    if (nameIs(actionName, "GNSaveDocument"))
        return document && document->isDocumentEdited();
    if (nameIs(actionName, "GNSaveDocumentAs"))
        return document != nullptr;
    return GNWindowController::validateAction(actionName);
}

void GNBetaChecklistController::windowDidResignKey()
{
    GNWindowController::windowDidResignKey();
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNDocument* document = getDocument();
    // Only a checklist that has its file: an untitled one would put up the
    // save panel whenever another window, or none, becomes key.
    if (preferences && preferences->getBoolForKey(str("autoSaveBugReport")) && document && document->getFilePath()
        && document->isDocumentEdited())
        document->saveDocument();
}

// The detail group is disconnected while it is still referenced here, then the base class does its
// own part.
void GNBetaChecklistController::disconnect()
{
    if (_displayGroup)
        _displayGroup->disconnect();
    GNWindowController::disconnect();
}

void GNBetaChecklistController::close()
{
    // The views let go first, so the outline no longer calls back into this controller while the
    // base class closes it.
    letGoOfViews();
    GNWindowController::close();
}

// --- Outline data source ------------------------------------------------------------------

GNList* GNBetaChecklistController::outlineViewGetChildren(GNOutlineView*, GNObject* item)
{
    // A null item asks for the top level. The root chapter gets no row of its own: if it holds
    // chapters A and B, the outline starts with the two rows A and B.
    if (!item) {
        GNBetaChecklist* checklist = getChecklist();
        GNBetaChecklistChapter* root = checklist ? checklist->getRootChapter() : nullptr;
        return root ? root->getSubitems() : nullptr;
    }
    if (auto* chapter = dynamic_cast<GNBetaChecklistChapter*>(item))
        return chapter->getSubitems();
    // Sub-lines are not shown: lines are leaves.
    return nullptr;
}

// A cell without a value, such as the state of a chapter or of a line with no verdict yet, gets an
// empty string, so the result is never null.
GNObject* GNBetaChecklistController::outlineViewGetObjectValue(GNOutlineView*, GNObject* item, GNTableColumn* column)
{
    auto* chapter = dynamic_cast<GNBetaChecklistChapter*>(item);
    auto* line = dynamic_cast<GNBetaChecklistLine*>(item);
    GNString* value = nullptr;
    if (columnIs(column, "name"))
        value = chapter ? chapter->getTitle() : line ? line->getTitle() : nullptr;
    else if (columnIs(column, "state") && line && line->getState())
        value = line->getState()->getTitle();
    return value ? value : str("");
}

void GNBetaChecklistController::outlineViewSetObjectValue(GNOutlineView* outlineView, GNObject* value,
    GNObject* item, GNTableColumn* column)
{
    // Chapters and the "name" column are refused here as well, whatever the table delegate has
    // allowed.
    auto* line = dynamic_cast<GNBetaChecklistLine*>(item);
    if (!line || !columnIs(column, "state"))
        return;
    auto* key = dynamic_cast<GNString*>(value);
    // The incoming text is looked up as a state key, matching the combo box, whose items are the
    // state keys. A value that is not a string sets the state to null and so clears the verdict.
    line->setValueForKey(key ? GNBetaChecklistState::stateForKey(key) : nullptr, str("state"));
    if (outlineView)
        outlineView->reloadData();
}

// --- Table delegate -----------------------------------------------------------------------

bool GNBetaChecklistController::isStateCellOfLine(GNTableView* table, int32_t row, GNTableColumn* column)
{
    // Only an outline can map a row to its item, so a plain table answers false. A negative row is
    // rejected before the item is looked up.
    auto* outline = dynamic_cast<GNOutlineView*>(table);
    return outline && columnIs(column, "state") && row >= 0
        && dynamic_cast<GNBetaChecklistLine*>(outline->getItemAtRow(row));
}

void GNBetaChecklistController::tableViewWillDisplayCell(GNTableView* table, int32_t row, GNTableColumn* column,
    GNControl* prototype)
{
    auto* field = dynamic_cast<GNComboBoxDataField*>(prototype);
    if (!field || !columnIs(column, "state"))
        return;
    // Both branches set the arrow because the prototype is shared: a chapter's cell drawn after a
    // line's cell would otherwise keep the line's arrow.
    if (isStateCellOfLine(table, row, column)) {
        field->setItemTitles(GNBetaChecklistState::getStateKeys());
        field->setDrawsArrow(true);
    } else {
        field->setDrawsArrow(false);
    }
}

bool GNBetaChecklistController::tableViewShouldEditCellInPlace(GNTableView* table, int32_t row, GNTableColumn* column)
{
    return isStateCellOfLine(table, row, column);
}

bool GNBetaChecklistController::tableViewShouldTrackCellWithMouse(GNTableView* table, int32_t row,
    GNTableColumn* column)
{
    return isStateCellOfLine(table, row, column);
}

GNImage* GNBetaChecklistController::getImageForItem(GNOutlineView*, GNObject*)
{
    return nullptr;
}

// Only the key path "title" is refused; every other one can be edited, whichever group or object
// asks.
bool GNBetaChecklistController::displayGroupCanEditKeyPath(GNDisplayGroup*, GNObject*, GNString* keyPath)
{
    return !nameIs(keyPath, "title");
}
