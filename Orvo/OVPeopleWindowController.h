#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNDisplayGroupDelegate.h"
#include "GNUserInterface/GNViewController.h"

class GNDisplayGroup;
class GNEditingContext;

// The "People" window: a table of people, a field for the selected
// person's name and a pop-up of their kind, all bound through the display
// group "People" of its definition to the people of an editing context of
// its own; every written value is one step of that context's undo manager,
// which "GNUndo", "GNRedo" and "GNUndoHistory" (Edit > Undo, Redo, Undo
// History) reach; its window makes that manager the shared one. The controller is
// the group's delegate and logs each written value ("People: name of row 1
// is Bert").
// User-interface thread only.
class OVPeopleWindowController : public GNViewController, public GNDisplayGroupDelegate {
    GN_DECLARE_CLASS(OVPeopleWindowController)
public:
    // Autoreleased; the window is loaded from the definition "People" and
    // shown. The close box closes the controller.
    static OVPeopleWindowController* createAndShow();

    GNDisplayGroup* getPeople() { return _people; }
    GNEditingContext* getPeopleContext() { return _editingContext; }
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    void displayGroupDidSetValueForKey(GNDisplayGroup* group, GNObject* object, GNString* keyPath,
        GNObject* value) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void fill();

    GNRef<GNEditingContext> _editingContext;
    GNRef<GNDisplayGroup> _people;
};
