#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNDictionary;
class GNEvent;
class GNList;
class GNString;

// One named action that a user may bind to a key or a MIDI controller: its
// title in menus and lists, the name performed on the responder chain, its
// default shortcut as a key description (null: not offered for key binding;
// empty: offered without a default key), the arguments it takes and the
// key-event types it wants to see. Made by the action pool; only read after.
// User-interface thread only.
class GNActionRegistration : public GNObject {
    GN_DECLARE_CLASS(GNActionRegistration)
public:
    // Autoreleased; every value but the names may be null.
    static GNActionRegistration* createWithValues(GNString* actionName, GNString* title, GNString* defaultShortCut,
        GNDictionary* argumentDescription, GNList* eventTypes);

    GNString* getTitle() { return _title; }
    GNString* getActionName() { return _actionName; }
    GNString* getDefaultShortCut() { return _defaultShortCut; }
    GNDictionary* getArgumentDescription() { return _argumentDescription; }
    // GNNumber event types, or null.
    GNList* getEventTypes() { return _eventTypes; }
    // A key-down event made from the default shortcut (an empty one makes an
    // event with flags 0 and title 0, which no key press matches); null
    // without a default shortcut. Autoreleased.
    GNEvent* getDefaultShortCutEvent();

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _title;
    GNRef<GNString> _actionName;
    GNRef<GNString> _defaultShortCut;
    GNRef<GNDictionary> _argumentDescription;
    GNRef<GNList> _eventTypes;
};
