#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNActionGroup;
class GNActionRegistration;
class GNDictionary;
class GNList;
class GNMenu;
class GNMenuItem;
class GNString;

// The program-wide catalogue of named actions a user may bind to keys or to
// MIDI controllers. The application and its subsystems register each action
// once at start-up, filed into a tree of groups; the shortcut handler takes
// its default keys from here and asks which actions want key releases, and
// panels build menus of actions from the tree. The pool performs nothing:
// performing is the responder chain's work. User-interface thread only.
class GNActionPool : public GNObject {
    GN_DECLARE_CLASS(GNActionPool)
public:
    // Made on first use; kept for the run.
    static GNActionPool* getSharedActionPool();

    // Files a new group under the parent (asserts "otherGroup" when the
    // parent is unknown) or at the top, and makes it the current group:
    // the registrations that follow go into it.
    GNActionGroup* addGroup(GNString* identifier, GNString* title, GNString* parentIdentifier);
    // Registers an action in the current group (or in none before the first
    // group). Event types mark the action as key-release sensitive. A name
    // registered twice keeps both; lookups find the first.
    GNActionRegistration* registerAction(GNString* actionName, GNString* title, GNString* defaultShortCut,
        GNDictionary* argumentDescription, GNList* eventTypes);
    GNActionRegistration* registerActionWithArguments(GNString* actionName, GNString* title,
        GNString* defaultShortCut, GNDictionary* argumentDescription);
    GNActionRegistration* registerActionWithShortCut(GNString* actionName, GNString* title,
        GNString* defaultShortCut);

    // Null or false for unknown names and identifiers.
    GNActionGroup* getGroupWithIdentifier(GNString* identifier);
    GNActionRegistration* getRegistrationForActionName(GNString* actionName);
    GNString* getTitleForActionName(GNString* actionName);
    bool hasArgumentForActionName(GNString* actionName, GNString* argumentName);
    bool isKeyReleaseSensitiveAction(GNString* actionName);
    GNList* getRegistrations() { return _registrations; }
    GNList* getGroups() { return _groups; }
    GNList* getTopLevelGroups() { return _topLevelGroups; }

    // The menu of a group, or of the whole tree for null, built once per
    // group and mode and kept (later registrations do not show in it); null
    // for an unknown group. Mode 1 lists only registrations with a default
    // shortcut and groups that hold one; mode 0 lists everything. Each
    // action item sends "GNActionPoolMenuAction" and carries its action name
    // (getActionNameOfMenuItem); the whole tree's menu starts with a blank
    // item, tag 0, that carries none.
    GNMenu* createMenuForGroup(GNString* identifier, int32_t mode);
    GNMenu* createShortCutMenuForGroup(GNString* identifier) { return createMenuForGroup(identifier, 1); }
    GNMenu* createFullMenuForGroup(GNString* identifier) { return createMenuForGroup(identifier, 0); }
    // The action name an item of these menus carries, or null (the blank
    // item, or an item of another menu).
    static GNString* getActionNameOfMenuItem(GNMenuItem* item);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNMenu* buildMenuForGroup(GNActionGroup* group, int32_t mode);

    GNRef<GNList> _groups;
    GNRef<GNList> _topLevelGroups;
    GNRef<GNList> _registrations;
    GNRef<GNList> _keyReleaseSensitiveActions;
    GNRef<GNDictionary> _shortCutMenus;
    GNRef<GNDictionary> _fullMenus;
    GNActionGroup* _currentGroup = nullptr;  // one of _groups
};
