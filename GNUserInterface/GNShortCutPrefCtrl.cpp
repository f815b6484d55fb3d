/*
 * Builds the preferences page that shows action groups and their actions in an outline, with the
 * key of each action, and lets the user change those keys. The outline asks this object for its
 * rows and passes on events it does not take, so a key pressed on a selected action arrives in
 * handleEvent. The bindings live in the shared GNShortCutHandler; the page changes them there,
 * then refreshKeys reloads the outline and the main menu. Controls exist only between
 * createControls and removeControls, so the methods that can run outside that time test `_outline`
 * first.
 */
#include "GNUserInterface/GNShortCutPrefCtrl.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionGroup.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNActionRegistration.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNShortCutHandler.h"
#include "GNUserInterface/GNShortCutTableView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableHeaderView.h"
#include "GNUserInterface/GNWindow.h"

#include <string>

GN_DEFINE_CLASS(GNShortCutPrefCtrl, GNPreferenceController)
{
    declaration.toOneRelationship("_outline", &GNShortCutPrefCtrl::_outline, "GNShortCutTableView")
        .toOneRelationship("_scrollView", &GNShortCutPrefCtrl::_scrollView, "GNScrollView")
        .toOneRelationship("_optionsButton", &GNShortCutPrefCtrl::_optionsButton, "GNPullDownButton");
}

namespace {

// The height getSize reports for the whole page, not that of one outline row.
constexpr float kRowHeight = 300;

// A static inside a function is made at the first call, so the type can be set before this file's
// own globals would be ready. The reference lets the setter assign through it; it holds null until
// then.
GNRef<GNFileType>& shortCutFileType()
{
    static GNRef<GNFileType> type;  // kept for the run
    return type;
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// A null name matches nothing, so callers can pass the result of a failed cast or of a missing
// action without a test.
bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "Preferences");
}

// An action is listed when it has a default key object; an empty
// description counts, so that actions without a factory key can get one.
bool isShownRegistration(GNObject* object)
{
    auto* registration = dynamic_cast<GNActionRegistration*>(object);
    return registration && registration->getDefaultShortCut();
}

// The handler asserts that it gets a menu, so a missing application or main menu has to be caught
// here.
void updateMainMenuKeyEquivalents()
{
    GNApplication* application = GNApplication::getApplication();
    if (GNMenu* menu = application ? application->getMainMenu() : nullptr)
        GNShortCutHandler::getSharedShortCutHandler()->updateMenuKeyEquivalents(menu);
}

} // namespace

// Takes effect for pages built afterwards: createControls reads the type once, when it decides
// whether the menu gets its import and export items.
void GNShortCutPrefCtrl::setShortCutFileType(GNFileType* type)
{
    shortCutFileType() = type;
}

GNFileType* GNShortCutPrefCtrl::getShortCutFileType()
{
    return shortCutFileType();
}

void GNShortCutPrefCtrl::releaseObjects()
{
    _shownChildren.clear();
    _outline.reset();
    _scrollView.reset();
    _optionsButton.reset();
    GNPreferenceController::releaseObjects();
}

// --- The page ------------------------------------------------------------------------

void GNShortCutPrefCtrl::updateControl()
{
    if (_outline)
        _outline->reloadData();
}

// Takes the offered width as it is and ignores the second argument; only the height is the page's
// own choice.
GNSize GNShortCutPrefCtrl::getSize(float width, float)
{
    return GNSize { width, kRowHeight };
}

void GNShortCutPrefCtrl::createControls(GNPreferencesPanel* panel, GNRect frame)
{
    GNPreferenceController::createControls(panel, frame);
    assertHasWindow();
    GNWindow* window = panel->getWindow();

    _scrollView = GNScrollView::create();
    _scrollView->setFrame(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    _scrollView->setAutoresizingMask(18);
    _scrollView->setHasVerticalScroller(true);
    _scrollView->setHasHorizontalScroller(false);
    _scrollView->setHasBorder(true);
    _scrollView->setBorderStyle(2);

    _outline = GNShortCutTableView::create();
    _outline->setFrame(0, 0, 400, 200);
    // Makes the outline hand unhandled events to this page. removeControls undoes this link and
    // the data source, so that an outline still held elsewhere does not call a page that is gone.
    _outline->setNextResponder(this);
    _outline->setDataSource(this);
    _scrollView->setDocumentView(_outline);
    _scrollView->setHorizontalRulerView(GNTableHeaderView::create());
    window->getRootView()->addSubview(_scrollView);

    // outlineViewGetObjectValue tells the columns apart by these identifiers. The titles can't
    // serve for that, as they change with the language.
    _outline->addColumnWithIdentifier(localized("Action"), 140)->setIdentifier(str("title"));
    _outline->addColumnWithIdentifier(localized("Key"), 60)->setIdentifier(str("key"));

    // The outline is also the window's default first responder: the window
    // gives the focus back to it when it loses the keyboard and gets it
    // again, so that the page catches keys again once it is key.
    window->getRootView()->setDefaultFirstResponder(_outline);
    window->makeFirstResponder(_outline);
    _outline->reloadData();

    GNMenu* menu = GNMenu::create();
    menu->setAutoenablesItems(false);
    // Without a file type importShortCuts and exportShortCuts return at once, so their items are
    // left out.
    if (getShortCutFileType()) {
        menu->addItemWithTitle(localized("Import ..."), str("GNShortCutCtrlImportAction"), nullptr, this);
        menu->addItemWithTitle(localized("Export ..."), str("GNShortCutCtrlExportAction"), nullptr, this);
    }
    // The action names here must match those performAction compares: it ignores a name it does not
    // know, and the item would do nothing.
    menu->addItemWithTitle(localized("Clear Selected Short Cut"), str("GNDelete"), nullptr, this);
    menu->addItemWithTitle(localized("Reset to Factory Defaults"), str("GNShortCutCtrlResetAction"), nullptr, this);

    _optionsButton = addOptionsButton(localized("Options"), menu);

    _outline->sizeColumnsToFit();
}

void GNShortCutPrefCtrl::removeControls()
{
    // Passes over the teardown when the controls were never built or are already gone; the base
    // class is called in either case. The window is looked up through the scroll view, so the
    // focus has to move before the view is detached.
    if (_outline && _scrollView) {
        // The outline lets the focus go first: the accelerators come back.
        if (GNWindow* window = _scrollView->findWindow()) {
            window->getRootView()->setDefaultFirstResponder(nullptr);
            window->makeFirstResponder(window->getRootView());
        }
        _outline->setNextResponder(nullptr);
        _outline->setDataSource(nullptr);
        _scrollView->detachFromSuperview();
        if (_optionsButton)
            _optionsButton->detachFromSuperview();
        _outline.reset();
        _scrollView.reset();
        _optionsButton.reset();
    }
    GNPreferenceController::removeControls();
}

// --- The outline's tree ---------------------------------------------------------------

bool GNShortCutPrefCtrl::groupHasShownAction(GNActionGroup* group)
{
    // Looks at the group's own actions first, then descends, and stops at the first hit. A group
    // with no action of its own still counts when one sits two levels down. Relies on the groups
    // forming a tree.
    GNList* registrations = group->getRegistrations();
    for (int32_t i = 0; registrations && i < registrations->getCount(); ++i) {
        if (isShownRegistration(registrations->getObjectAtIndex(i)))
            return true;
    }
    GNList* subgroups = group->getSubgroups();
    for (int32_t i = 0; subgroups && i < subgroups->getCount(); ++i) {
        if (groupHasShownAction(static_cast<GNActionGroup*>(subgroups->getObjectAtIndex(i))))
            return true;
    }
    return false;
}

GNList* GNShortCutPrefCtrl::outlineViewGetChildren(GNOutlineView*, GNObject* item)
{
    // A null item stands for the root: the cast then gives a null group, which getShownChildren
    // answers with the top-level groups.
    auto* group = dynamic_cast<GNActionGroup*>(item);
    if (item && !group)
        return nullptr;  // actions are leaves
    return getShownChildren(group);
}

GNList* GNShortCutPrefCtrl::getShownChildren(GNActionGroup* group)
{
    // The pool only grows, and its objects live for the run.
    GNActionPool* pool = GNActionPool::getSharedActionPool();
    // As nothing leaves the pool, equal counts mean nothing was added. If the lists were made at
    // 40 registrations and there are now 41, all are dropped, not just one: a new action deep down
    // can bring every group above it into view.
    if (_shownChildrenRegistrations != pool->getRegistrations()->getCount()
        || _shownChildrenGroups != pool->getGroups()->getCount()) {
        _shownChildren.clear();
        _shownChildrenRegistrations = pool->getRegistrations()->getCount();
        _shownChildrenGroups = pool->getGroups()->getCount();
    }
    // The lookup inserts an empty entry for a new group (null is the root's key). Assigning
    // through this reference below stores the new list in the cache, which then owns it while
    // `children` fills it.
    GNRef<GNList>& shown = _shownChildren[group];
    if (shown)
        return shown;
    shown = GNList::create();
    GNList* children = shown;
    auto addShownGroups = [children](GNList* groups) {
        for (int32_t i = 0; groups && i < groups->getCount(); ++i) {
            auto* subgroup = static_cast<GNActionGroup*>(groups->getObjectAtIndex(i));
            if (groupHasShownAction(subgroup))
                children->addObject(subgroup);
        }
    };
    // The root lists groups only, so an action that belongs to no group does not appear in the
    // outline.
    if (!group) {
        addShownGroups(pool->getTopLevelGroups());
        return children;
    }
    // A group's own actions come before its subgroups, both in the order of the pool's lists.
    GNList* registrations = group->getRegistrations();
    for (int32_t i = 0; registrations && i < registrations->getCount(); ++i) {
        if (isShownRegistration(registrations->getObjectAtIndex(i)))
            children->addObject(registrations->getObjectAtIndex(i));
    }
    addShownGroups(group->getSubgroups());
    return children;
}

GNObject* GNShortCutPrefCtrl::outlineViewGetObjectValue(GNOutlineView*, GNObject* item, GNTableColumn* column)
{
    auto* identifier = column ? dynamic_cast<GNString*>(column->getIdentifier()) : nullptr;
    if (isNamed(identifier, "title")) {
        if (auto* group = dynamic_cast<GNActionGroup*>(item))
            return group->getTitle();
        if (auto* registration = dynamic_cast<GNActionRegistration*>(item))
            return registration->getTitle();
        return nullptr;
    }
    if (isNamed(identifier, "key")) {
        auto* registration = dynamic_cast<GNActionRegistration*>(item);
        // Asked of the handler each time and not kept here, so reloading the outline is enough to
        // show a changed key. Groups and actions without a key get an empty cell.
        GNEvent* key = registration
            ? GNShortCutHandler::getSharedShortCutHandler()->getShortCutForActionName(registration->getActionName())
            : nullptr;
        return key ? key->getLocalizedKeyDescription() : nullptr;
    }
    return nullptr;
}

// Cells take no edits; on this page a key changes through handleEvent or a menu command.
void GNShortCutPrefCtrl::outlineViewSetObjectValue(GNOutlineView*, GNObject*, GNObject*, GNTableColumn*) { }

// --- Keys and commands ---------------------------------------------------------------------

bool GNShortCutPrefCtrl::handleEvent(GNEvent* event)
{
    if (!event)
        return false;
    // Every key-down ends here with true, even when nothing is selected or the user declines, so
    // it does not travel on and perform the action it is bound to.
    if (event->getType() == GNEventTypeKeyDown) {
        // The alert below runs before this method returns; the reference keeps the page alive if
        // it is closed meanwhile.
        GNRef<GNShortCutPrefCtrl> keep(this);
        GNShortCutHandler* handler = GNShortCutHandler::getSharedShortCutHandler();
        auto* selected = _outline ? dynamic_cast<GNActionRegistration*>(_outline->getSelectedItem()) : nullptr;
        GNString* actionName = selected ? selected->getActionName() : nullptr;
        // Nothing to give the key to: no question, no change.
        if (!actionName)
            return true;
        if (GNString* owner = handler->getActionNameForEvent(event)) {
            if (owner->isEqual(actionName))
                return true;  // the action has this key already
            // An owner the pool has no title for is shown by its action name.
            GNString* title = GNActionPool::getSharedActionPool()->getTitleForActionName(owner);
            GNString* message = GNString::createWithFormatString(
                localized("The '%@' key is already used for '%@'. Change anyway?"),
                event->getLocalizedKeyDescription(), title ? title : owner);
            // The answer is the button's position: Yes comes first here, so 0 goes ahead and
            // anything else leaves both actions as they were.
            if (GNApplication::runAlertPanel(localized("Short Cut"), message, localized("Yes"), localized("No"),
                    nullptr)
                != 0)
                return true;
        }
        // The previous owner needs no clearing first, as setShortCut takes the key from it.
        assignKeyToSelectedAction(event);
        return true;
    }
    // The release of a key caught above is consumed too, so that no later responder sees a release
    // without its press.
    if (event->getType() == GNEventTypeKeyUp)
        return true;
    return GNPreferenceController::handleEvent(event);
}

bool GNShortCutPrefCtrl::validateAction(GNString* actionName)
{
    // Both commands clear the selected action's key. They are accepted even without a selection;
    // assignKeyToSelectedAction then does nothing.
    if (isNamed(actionName, "GNDelete") || isNamed(actionName, "GNCut"))
        return true;
    return GNPreferenceController::validateAction(actionName);
}

void GNShortCutPrefCtrl::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // Import, export and reset run panels before they return, so the page is held for that time as
    // well.
    GNRef<GNShortCutPrefCtrl> keep(this);
    if (isNamed(name, "GNCut") || isNamed(name, "GNDelete"))
        assignKeyToSelectedAction(nullptr);
    else if (isNamed(name, "GNShortCutCtrlImportAction"))
        importShortCuts();
    else if (isNamed(name, "GNShortCutCtrlExportAction"))
        exportShortCuts();
    else if (isNamed(name, "GNShortCutCtrlResetAction"))
        resetShortCuts();
}

// Binds the key to the selected action, or with null removes the action's keys. The handler stores
// the change itself.
void GNShortCutPrefCtrl::assignKeyToSelectedAction(GNEvent* key)
{
    auto* selected = _outline ? dynamic_cast<GNActionRegistration*>(_outline->getSelectedItem()) : nullptr;
    // With no outline or with a group selected, `selected` is null and the first test returns
    // before `_outline` is used.
    if (!selected || !selected->getActionName() || _outline->getSelectedRow() < 0)
        return;
    GNShortCutHandler::getSharedShortCutHandler()->setShortCut(key, selected->getActionName());
    refreshKeys();
}

// Has to follow each change made through the handler, which does not redraw this page or the menu
// bar by itself. The menu is updated even when the outline is gone.
void GNShortCutPrefCtrl::refreshKeys()
{
    if (_outline)
        _outline->reloadData();
    updateMainMenuKeyEquivalents();
}

void GNShortCutPrefCtrl::resetShortCuts()
{
    // The buttons stand the other way round than in handleEvent: No is first, so Yes answers 1 and
    // anything else cancels.
    if (GNApplication::runAlertPanel(localized("Short Cuts"), localized("Reset to factory defaults?"),
            localized("No"), localized("Yes"), nullptr)
        != 1)
        return;
    GNShortCutHandler::getSharedShortCutHandler()->resetShortCuts();
    refreshKeys();
}

void GNShortCutPrefCtrl::exportShortCuts()
{
    GNFileType* type = getShortCutFileType();
    if (!type)
        return;
    GNFilePath* folder = GNFilePath::getDocumentsDirectory();
    // Proposes a localized file name with the type's extension; without a documents folder the
    // panel gets no proposal.
    GNFilePath* proposed = folder ? folder->getPathToFileWithNameAndType(localized("MySetting"),
                                        type->getDefaultExtension())
                                  : nullptr;
    GNFilePath* path = GNApplication::runSavePanel(proposed, GNList::createWithObjects(type));
    // No path means nothing was chosen, which ends the command without a message.
    if (!path)
        return;
    if (!GNShortCutHandler::getSharedShortCutHandler()->exportShortCuts(path))
        GNApplication::runAlertPanel(localized("Export"), localized("Saving short cuts failed."), nullptr, nullptr,
            nullptr);
}

void GNShortCutPrefCtrl::importShortCuts()
{
    GNFileType* type = getShortCutFileType();
    if (!type)
        return;
    GNList* chosen = GNApplication::runOpenPanel(GNFilePath::getDocumentsDirectory(), GNList::createWithObjects(type),
        false, false);
    if (chosen && chosen->getCount() > 0) {
        auto* path = static_cast<GNFilePath*>(chosen->getLastObject());
        std::string reason;
        // On failure the handler keeps the current shortcuts. The exact reason goes to the log,
        // while the user gets a general message.
        if (!GNShortCutHandler::getSharedShortCutHandler()->importShortCuts(path, &reason)) {
            GNLog("Short cuts were not imported: %s", reason.c_str());
            GNApplication::runAlertPanel(localized("Import"), localized("Loading short cuts failed."), nullptr,
                nullptr, nullptr);
        }
    }
    // Chosen or not, the list and the menu show what the handler has now.
    refreshKeys();
    if (_outline)
        _outline->setNeedsDisplay();
}
