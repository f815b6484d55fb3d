#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNResponder.h"

#include <cstdint>

class GNAssociationBinding;
class GNDictionary;
class GNDisplayGroup;
class GNList;
class GNString;

// Connects one control or view (its object) to model values of display
// groups. Each kind offers named aspects ("value", "enabled", "action", ...);
// binding an aspect to a key of a group makes the association read that key
// from the group's selection when the group redisplays, write it back when
// the user edits, validate edits first and perform a named method on the
// selected objects when the control fires. This base offers no aspects; the
// control, text, table and view kinds do. Bindings and the object are set
// only while the association is not established. User-interface thread only.
class GNAssociation : public GNResponder {
    GN_DECLARE_CLASS(GNAssociation)
public:
    GNAssociation();
    ~GNAssociation() override;

    // --- The kind -----------------------------------------------------------------
    // "Association".
    virtual GNString* getAssociationName();
    // A new association of the same class, autoreleased.
    virtual GNAssociation* createSimilarAssociation();
    virtual bool canAssociateWithObject(GNObject* object);
    virtual bool isContainerAssociation();
    // Both autoreleased; the signatures describe the aspects to an editor.
    virtual GNList* getAspects();
    virtual GNList* getAspectSignatures();
    virtual bool canBindAspect(GNString* aspect, GNString* key, GNDisplayGroup* group);

    // --- Binding and establishing ------------------------------------------------------
    // Replaces the key of an aspect already bound; moves the association to
    // the new group when the group changes. An aspect the kind does not offer
    // is logged and ignored.
    virtual void bindAspectToKeyOfDisplayGroup(GNString* aspect, GNString* key, GNDisplayGroup* group);
    // Subclasses connect to their object first, then call the base.
    virtual void establishConnection();
    virtual void breakConnection();
    virtual bool isEstablished();
    // The groups call it to refresh the object; the base does nothing.
    virtual void subjectChanged();
    virtual bool canBeginEditing();
    virtual void beginEditing();
    virtual void didBeginEditing();
    virtual bool isAffectedByKey(GNString* key);
    // Writes and validates through the aspect's group: every selected object
    // when several are selected and the kind supports it, else the only one.
    virtual void setValueForAspect(GNObject* value, GNString* aspect);
    virtual bool validateValueForAspect(GNObject* value, GNString* aspect, GNString** error);
    // Performs the selector on the "action" group's selection, then redisplays.
    virtual void performActionForAspect(GNString* aspect);

    // --- Reading ------------------------------------------------------------------------
    void setObject(GNObject* object);
    GNObject* getObject();
    GNList* getBindings();
    GNAssociationBinding* getBindingForAspect(GNString* aspect);
    GNDisplayGroup* getDisplayGroupForAspect(GNString* aspect);
    GNString* getKeyForAspect(GNString* aspect);
    GNObject* getValueForAspect(GNString* aspect);
    GNObject* getValueForAspectAtIndex(GNString* aspect, int32_t index);
    void setValueForAspectAtIndex(GNObject* value, GNString* aspect, int32_t index);
    bool isAspectEditable(GNString* aspect);
    bool canPerformAction(GNString* aspect);
    bool isBoundToKeyPrefixOf(GNString* keyPath);
    // Resolves unknown property kinds; true at the first binding that does
    // not name a property of its group's object class.
    bool hasBindingOfUnknownKind();
    // Leaves every group, last binding first, and drops the bindings.
    void unbindAll();
    void setSelector(GNString* selector);
    GNString* getSelector();
    void setMultipleSelectionSupported(bool flag) { _isMultipleSelectionSupported = flag; }
    bool isMultipleSelectionSupported() const { return _isMultipleSelectionSupported; }
    void setEdited(bool flag) { _edited = flag; }
    bool isEdited() const { return _edited; }

    // Breaks the connection and drops the object.
    void disconnect() override;
    // An older definition's bindings dictionary becomes the bindings.
    void awakeFromCoder(GNObject* coder) override;
    void initWithKeyValueCoder(GNCoder* coder) override;
    void encodeWithKeyValueCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;
    bool selectionIsMultiple(GNDisplayGroup* group);

private:
    void convertBindingsDictionary();

    GNRef<GNList> _bindings;
    GNRef<GNObject> _object;
    bool _isMultipleSelectionSupported = false;
    bool _isEstablished = false;
    GNRef<GNString> _selector;
    bool _edited = false;
    GNRef<GNDictionary> _bindingsDictionary;
};
