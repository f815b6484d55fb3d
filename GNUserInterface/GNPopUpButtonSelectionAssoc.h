#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNPopUpButtonAssoc.h"

// A pop-up that lists the objects of one group, or of a list held by that
// group's selected object, and makes the chosen one the value of another
// group's key. The "objects" key path is split into the path of the list
// (the longest leading part whose value is a list, shortest first) and the
// key that titles each listed object. The items are loaded once, or on
// every refresh when shouldLoadItemsOnSubjectChanged is set (the default).
// No blank item is listed. User-interface thread only.
class GNPopUpButtonSelectionAssoc : public GNPopUpButtonAssoc {
    GN_DECLARE_CLASS(GNPopUpButtonSelectionAssoc)
public:
    GNPopUpButtonSelectionAssoc();
    ~GNPopUpButtonSelectionAssoc() override;

    // "Selection".
    GNString* getAssociationName() override;
    GNList* getAspects() override;
    GNList* getAspectSignatures() override;

    void establishConnection() override;
    void subjectChanged() override;
    void performAction(GNAction* action) override;

    virtual void updateItems();
    // The objects the items list: the "objects" group's displayed objects,
    // or the list under the items key path of its selected object; null
    // without an "objects" binding.
    virtual GNList* getItemObjects();
    virtual void setItemsKeyPath(GNString* keyPath);
    virtual void setItemTitleKey(GNString* key);
    virtual void resolveItemKeyPaths();
    virtual void setShouldLoadItemsOnSubjectChanged(bool flag);

    GNString* getItemsKeyPath() { return _itemsKeyPath; }
    GNString* getItemTitleKey() { return _itemTitleKey; }
    bool shouldLoadItemsOnSubjectChanged() const { return _shouldLoadItemsOnSubjectChanged; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void clearItems();

    GNRef<GNString> _itemsKeyPath;
    GNRef<GNString> _itemTitleKey;
    bool _shouldLoadItemsOnSubjectChanged = true;
    bool _itemsLoaded = false;
};
