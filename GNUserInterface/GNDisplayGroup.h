#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNResponder.h"

#include <cstdint>

class GNAssociation;
class GNClassDescription;
class GNDisplayGroupDelegate;
class GNEditingContext;
class GNMasterDetailAssoc;
class GNList;
class GNObjectProvider;
class GNQualifier;
class GNString;
class GNView;

// The controller between a list of model objects and the controls that show
// and edit them: all objects of one class, the displayed ones (filtered and
// sorted) and the selected ones. It reads and writes the objects' values by
// key path for its associations, refreshes the associations when objects,
// selection or editing context change, inserts, removes and moves objects,
// answers "GNAdd", "GNRemove", "GNSelectNextAction" and
// "GNSelectPreviousAction", and asks an optional delegate at every step.
// Lists handed in are copied; lists handed out are the group's own.
// User-interface thread only.
class GNDisplayGroup : public GNResponder {
    GN_DECLARE_CLASS(GNDisplayGroup)
public:
    GNDisplayGroup();
    ~GNDisplayGroup() override;

    // --- Settings --------------------------------------------------------------
    // Kept only when the object implements GNDisplayGroupDelegate; retained.
    void setDelegate(GNObject* delegate);
    GNObject* getDelegate();
    void setEditingContext(GNEditingContext* context);
    // The group's own context, else the default editing context.
    GNEditingContext* getEditingContext() override;
    // Not retained.
    void setObjectProvider(GNObjectProvider* provider);
    // The own provider, else the own editing context, else null.
    GNObjectProvider* getObjectProvider();
    void setObjectClassDescription(GNClassDescription* description);
    GNClassDescription* getObjectClassDescription();
    // Orderings apply at the next change of the displayed objects or at
    // sortDisplayedObjects; null for none.
    void setSortOrderings(GNList* sortOrderings);
    void sortDisplayedObjects();
    // With autofetch on, a changed qualifier fetches.
    void setFetchQualifier(GNQualifier* qualifier);
    GNQualifier* getFetchQualifier();
    void setFilterQualifier(GNQualifier* qualifier);
    void setAutofetchEnabled(bool flag) { _autofetchEnabled = flag; }
    bool isAutofetchEnabled() const { return _autofetchEnabled; }
    void setAutoselectObjects(bool flag) { _autoselectObjects = flag; }
    void setAutoselectNewObjects(bool flag) { _autoselectNewObjects = flag; }
    void setAddingObjectsEnabled(bool flag) { _isAddingObjectsEnabled = flag; }
    void setRemovingObjectsEnabled(bool flag) { _isRemovingObjectsEnabled = flag; }
    bool isRemovingObjectsEnabled() const { return _isRemovingObjectsEnabled; }
    void setRevertsObjectsByKeepingGlobalIDs(bool flag) { _revertsObjectsByKeepingGlobalIDs = flag; }
    bool revertsObjectsByKeepingGlobalIDs() const { return _revertsObjectsByKeepingGlobalIDs; }
    // A group that holds the root objects of a window loaded from the
    // interface definition: logs a warning when a revert would not find them
    // again by their global identifiers.
    void warnUnlessRootKeepsGlobalIDs(GNString* uiName);
    void setRevertsObjectsByRefetching(bool flag) { _revertsObjectsByRefetching = flag; }
    // The view that gets keyboard focus after an insertion; retained.
    void setNewObjectFirstResponder(GNView* view);
    void setRecommendedKeysForAttributeFaulting(GNList* keys);
    // Not retained: while set, insertions and removals go into the master
    // objects' relationship through it. Both revert options go off.
    void setMasterDetailAssociation(GNMasterDetailAssoc* association);
    GNMasterDetailAssoc* getMasterDetailAssociation() { return _masterDetailAssociation; }
    bool isAttributeFaultingEnabled();
    // Undoable: the editing context hears of the change first.
    void _editAttributeFaultingEnabled(bool flag);

    // --- Objects ---------------------------------------------------------------
    // Asks the provider for the objects of the class; nothing without a class.
    void fetch();
    void setAllObjects(GNList* objects);
    GNList* getAllObjects();
    void setSingleObject(GNObject* object);
    GNObject* getSingleObject();
    // Both fetch first when a fetch is pending.
    GNList* getDisplayedObjects();
    GNList* getSelectedObjects() override;
    // The only selected object, or null.
    GNObject* getSelectedObject() override;
    // The displayed index of the only selected object, or -1.
    int32_t getSelectedIndex();
    bool hasMultipleSelection();
    void setSelectedObjects(GNList* objects);
    void selectObject(GNObject* object);
    void selectNext();
    void selectPrevious();
    void insertObjectAtIndex(GNObject* object, int32_t index);
    void addObject(GNObject* object);
    // "GNAdd": a new object of the class, initialised with the group as owner.
    void createAndAddObject();
    void removeObjects(GNList* objects);
    void removeSelectedObjects();
    void moveObjects(GNList* objects, int32_t index);

    // --- Values ----------------------------------------------------------------
    GNObject* getValueForKeyOfObject(GNObject* object, GNString* key);
    GNObject* getValueForKeyAtIndex(GNString* key, int32_t index);
    GNObject* getValueForKeyOfSelectedObject(GNString* key);
    // The value common to every selected object, else null (or the
    // delegate's answer).
    GNObject* getValueForKeyOfSelection(GNString* key);
    // Writes the last key of the path on the value of the path's prefix;
    // an equal value changes and tells nothing.
    void setValueForKeyPathOfObject(GNObject* value, GNObject* object, GNString* keyPath);
    void setValueForKeyAtIndex(GNObject* value, GNString* keyPath, int32_t index);
    void setValueForKeyOfSelectedObject(GNObject* value, GNString* keyPath);
    void setValueForKeyOfSelection(GNObject* value, GNString* keyPath);
    bool shouldChangeValueForKeyOfObject(GNObject* value, GNObject* object, GNString* key, GNString** error);
    bool shouldChangeValueForKeyOfSelectedObject(GNObject* value, GNString* key, GNString** error);
    bool canEditKeyAtIndex(GNString* keyPath, int32_t index);
    // The delegate's hint, else the object's own (a number, null for 0);
    // the flag asks for a background hint, else a text hint. Null outside
    // the displayed objects.
    GNObject* getDisplayHintForKeyAtIndex(GNString* key, int32_t index, bool flag);
    GNObject* getDisplayHintForKeyOfObject(GNString* key, GNObject* object, bool flag);
    bool canEditKeyOfSelectedObject(GNString* keyPath);

    // --- Methods on objects ------------------------------------------------------
    // The displayed object at the index, or the objects of its relationship
    // named by the key; autoreleased.
    GNList* getObjectsForKeyAtIndex(GNString* key, int32_t index);
    void performSelectorOnObjectsAtIndex(GNString* selector, GNString* key, int32_t index);
    void performSelectorOnSelectedObject(GNString* selector, GNString* key);
    void performSelectorOnSelection(GNString* selector, GNString* key);
    bool canPerformSelectorAtIndex(GNString* selector, GNString* key, int32_t index);
    bool canPerformSelectorOnSelectedObject(GNString* selector, GNString* key);
    bool canPerformSelectorOnSelection(GNString* selector, GNString* key);

    // --- Associations ------------------------------------------------------------
    // Every established association refreshes, then the delegate hears of it.
    void redisplay();
    void redisplayKey(GNString* key);
    void addAssociation(GNAssociation* association);
    void removeAssociation(GNAssociation* association);
    GNList* getAssociations();
    GNList* getAssociationsForObject(GNObject* object);
    // Tells the editing context that the object is about to change.
    void markObjectChanged(GNObject* object);

    // --- Responder and life --------------------------------------------------------
    // "GNAdd" and "GNRemove", built once.
    virtual GNList* getActionNames();
    virtual void editingContextWillRevert(GNObject* sender);
    virtual void editingContextDidRevert(GNObject* sender);
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    void disconnect() override;
    void handleNotification(GNNotification* notification) override;
    // With autofetch on, the fetch waits for the first access.
    void awakeFromCoder(GNObject* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;
    // "DisplayGroup (<class>)".
    GNString* getObjectDescription() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNDisplayGroupDelegate* delegate();
    void performPendingFetch();
    void setDisplayedObjects(GNList* objects);
    // Selects it when new objects are, focuses the new-object view and
    // tells the delegate.
    void objectWasInserted(GNObject* object);
    void selectionChanged();
    bool isDisplayedIndex(int32_t index);
    int32_t displayedIndexOfSelectedObject();
    bool canEditKeyPathOfObject(GNObject* object, GNString* keyPath);
    bool canPerformSelectorOnObject(GNObject* object, GNString* selector);
    void stopObserving();

    GNRef<GNList> _allObjects;
    GNRef<GNList> _displayedObjects;
    GNRef<GNList> _selectedObjects;
    GNRef<GNList> _associations;
    GNRef<GNClassDescription> _objectClassDescripton;
    bool _emtpySelectionAllowed = false;
    bool _autoselectNewObjects = true;
    bool _autoselectObjects = true;
    GNRef<GNObject> _delegate;
    GNRef<GNQualifier> _displayQualifier;
    GNRef<GNQualifier> _fetchQualifier;
    GNRef<GNQualifier> _filterQualifier;
    GNRef<GNEditingContext> _editingContext;
    GNRef<GNList> _sortOrderings;
    bool _autofetchEnabled = false;
    GNObjectProvider* _objectProvider = nullptr;
    bool _needsFetch = false;
    GNRef<GNView> _newObjectFirstResponder;
    bool _selectionChanged = false;
    GNRef<GNList> _recommendedKeysForAttributeFaulting;
    bool _isAddingObjectsEnabled = true;
    bool _isRemovingObjectsEnabled = true;
    bool _revertsObjectsByKeepingGlobalIDs = false;
    bool _revertsObjectsByRefetching = false;
    GNRef<GNList> _rememberedGlobalIDs;
    GNMasterDetailAssoc* _masterDetailAssociation = nullptr;
};
