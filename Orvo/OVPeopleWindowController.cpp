/*
 * Fills a window's display group with four sample people and makes edits to them undoable. The
 * rows and the controller share one editing context, whose undo manager collects the changes; the
 * display group reports each written value back to the controller, which closes it off as a named
 * step. Undo, redo and history actions are handled here, and other actions pass to the base.
 */
#include "Orvo/OVPeopleWindowController.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "Orvo/OVPerson.h"

GN_DEFINE_CLASS(OVPeopleWindowController, GNViewController) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

} // namespace

void OVPeopleWindowController::initObject()
{
    GNViewController::initObject();
    _editingContext = GNEditingContext::create();
}

// With the context gone, performAction and validateAction find no undo manager and leave
// everything to the base.
void OVPeopleWindowController::releaseObjects()
{
    _people.reset();
    _editingContext.reset();
    GNViewController::releaseObjects();
}

OVPeopleWindowController* OVPeopleWindowController::createAndShow()
{
    // Only the definition names the rows' class: named here so that the
    // program carries it.
    static const GNClassDescription* const linked[] = { OVPerson::classDescription() };
    (void)linked;
    OVPeopleWindowController* controller = create();
    // The window must be loaded before fill, which takes the display group from the name table,
    // and filled before it is shown.
    controller->loadWindow(str("People"));
    controller->fill();
    // The window's events make its edits the shared undo manager's: the Edit
    // menu names them and lists them in its undo history.
    if (GNWindow* window = controller->getWindow(); window && window->getRootView())
        window->getRootView()->setUndoManager(controller->_editingContext->getUndoManager());
    controller->showWindow();
    return controller;
}

void OVPeopleWindowController::fill()
{
    GNDictionary* names = getNameTable();
    // The cast gives null both for a missing entry and for an object of another class; the window
    // then still opens, without rows.
    _people = names ? dynamic_cast<GNDisplayGroup*>(names->getObjectForKey(str("People"))) : nullptr;
    if (!_people) {
        GNLog("People: the definition has no display group \"People\"");
        return;
    }
    GNList* people = GNList::create();
    const char* const rows[][2] = { { "Ann", "singer" }, { "Bob", "drummer" }, { "Cid", "bassist" },
        { "Dee", "singer" } };
    for (const auto& row : rows)
        people->addObject(OVPerson::createNamed(row[0], row[1], _editingContext));
    _people->setEditingContext(_editingContext);
    _people->setObjectClassDescription(OVPerson::classDescription());
    _people->setDelegate(this);
    _people->setAllObjects(people);
    // The rows as they are are no step to undo.
    _editingContext->getUndoManager()->closeCurrentFrame();
    _editingContext->getUndoManager()->removeAllActions();
}

void OVPeopleWindowController::displayGroupDidSetValueForKey(GNDisplayGroup*, GNObject* object, GNString* keyPath,
    GNObject* value)
{
    // Each written value is one step to undo, named after the value.
    if (keyPath)
        _editingContext->getUndoManager()->setActionName(GNString::createWithFormat("Change %@", keyPath));
    _editingContext->getUndoManager()->closeCurrentFrame();
    auto* person = dynamic_cast<OVPerson*>(object);
    GNString* text = dynamic_cast<GNString*>(value);
    GNLog("People: %s of row %d is %s", keyPath ? keyPath->getUTF8String().c_str() : "",
        _people && _people->getDisplayedObjects() ? _people->getDisplayedObjects()->getIndexOfObjectIdenticalTo(person) : -1,
        text ? text->getUTF8String().c_str() : "");
}

void OVPeopleWindowController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    GNUndoManager* undo = _editingContext ? _editingContext->getUndoManager() : nullptr;
    if (undo && (isNamed(name, "GNUndo") || isNamed(name, "GNRedo"))) {
        // Changes still in an open frame become a step of their own first, so that undo takes them
        // back.
        undo->closeCurrentFrame();
        if (isNamed(name, "GNUndo"))
            undo->undo();
        else
            undo->redo();
        // The undo manager changes the objects themselves; the rows are redrawn here to show the
        // restored values.
        if (_people)
            _people->redisplay();
        return;
    }
    if (undo && isNamed(name, "GNUndoHistory")) {
        // The tag counts the steps from now: undone when positive, redone
        // when negative.
        undo->closeCurrentFrame();
        // A tag of 3 undoes up to three steps and a tag of -2 redoes up to two; each loop stops
        // early when nothing is left. Only one of the two loops runs, and a tag of 0 runs neither.
        for (int32_t step = action->getTag(); step > 0 && undo->canUndo(); --step)
            undo->undo();
        for (int32_t step = action->getTag(); step < 0 && undo->canRedo(); ++step)
            undo->redo();
        if (_people)
            _people->redisplay();
        return;
    }
    GNViewController::performAction(action);
}

bool OVPeopleWindowController::validateAction(GNString* actionName)
{
    GNUndoManager* undo = _editingContext ? _editingContext->getUndoManager() : nullptr;
    // An open frame counts as well, because performAction closes it into a step before undoing.
    if (undo && isNamed(actionName, "GNUndo"))
        return undo->canUndo() || undo->getCurrentFrame();
    if (undo && isNamed(actionName, "GNRedo"))
        return undo->canRedo();
    if (undo && isNamed(actionName, "GNUndoHistory"))
        return true;
    return GNViewController::validateAction(actionName);
}
