#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNAssociation.h"

class GNAction;
class GNList;
class GNPopUpButton;

// Fills a pop-up button from a display group and writes the user's choice
// back. Three ways of binding it:
// - objects: "objects" lists the objects (a group's displayed objects titled
//   by a key, or a to-many relationship of the group's selected object
//   titled by the rest of the key path), a blank first item stands for none,
//   and the chosen object (or null) is written to "value";
// - titles: the pop-up's own items; the selected title is read from and
//   written to "titles";
// - index: "value" alone holds the selected item's index as a number.
// The pop-up fires "popUpButtonChanged" at the association.
// User-interface thread only.
class GNPopUpButtonAssoc : public GNAssociation {
    GN_DECLARE_CLASS(GNPopUpButtonAssoc)
public:
    GNPopUpButtonAssoc();
    ~GNPopUpButtonAssoc() override;

    // "PopUpButton".
    GNString* getAssociationName() override;
    bool canAssociateWithObject(GNObject* object) override;
    GNList* getAspects() override;
    GNList* getAspectSignatures() override;

    void establishConnection() override;
    void breakConnection() override;
    // Not re-entered while it runs.
    void subjectChanged() override;
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

    // Whether objects mode puts a blank item first, standing for null.
    virtual bool hasNullItem();
    // " " (one blank).
    virtual GNString* getNullTitle();

    // The objects the items stand for, in item order (after the null item);
    // null before the first refresh in objects mode.
    GNList* getListedObjects() { return _itemObjects; }

protected:
    void releaseObjects() override;
    GNPopUpButton* popUpButton();
    void setListedObjects(GNList* objects);
    static GNString* getActionNameString();

private:
    enum class Mode { Objects, Titles, Index };
    Mode mode();
    void refreshObjectsMode(GNPopUpButton* popUp, bool& enabled);

    GNRef<GNList> _itemObjects;
    bool _refreshing = false;
};
