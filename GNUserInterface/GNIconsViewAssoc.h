#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNAssociation.h"
#include "GNUserInterface/GNIconsViewDelegate.h"

class GNClassDescription;
class GNDisplayGroup;
class GNEditingContext;
class GNIconsViewItem;

// Shows the application's icon of one object in an icons view (the "value"
// object, else the "displayGroup" group's selected object), lets the
// group's selection be dragged off as objects and takes a drop of exactly
// one object of the right class into "value". User-interface thread only.
class GNIconsViewAssoc : public GNAssociation, public GNIconsViewDelegate {
    GN_DECLARE_CLASS(GNIconsViewAssoc)
public:
    // "IconsViews".
    GNString* getAssociationName() override;
    // An icons view.
    bool canAssociateWithObject(GNObject* object) override;
    // "displayGroup", "value", "values" ("", "1", "M").
    GNList* getAspects() override;
    GNList* getAspectSignatures() override;
    // Makes the item and becomes the view's delegate.
    void establishConnection() override;
    void breakConnection() override;
    void subjectChanged() override;
    // Not retained; null when nothing is shown.
    GNObject* getCurrentObject() { return _currentObject.get(); }

    bool iconsViewWriteItemToPasteboard(GNIconsView* view, GNPasteboard* pasteboard, int32_t index) override;
    bool iconsViewValidateDrop(GNIconsView* view, GNPasteboard* pasteboard, int32_t spare) override;
    bool iconsViewAcceptDrop(GNIconsView* view, GNPasteboard* pasteboard, int32_t spare) override;

protected:
    void releaseObjects() override;

private:
    GNDisplayGroup* getOperationGroup();
    GNEditingContext* getDropContext();
    GNClassDescription* getDropClass();

    GNRef<GNIconsViewItem> _item;
    GNWeak<GNObject> _currentObject;
};
