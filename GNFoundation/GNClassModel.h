#pragma once

#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

class GNClassDescription;
class GNDictionary;
class GNFilePath;
class GNList;
class GNRelationship;
class GNString;

// A named set of class descriptions with submodels, a supermodel and free
// user information. Renaming a class or a relationship inside a model
// updates every description of the model that refers to the old name, as
// undoable edits, and announces the rename. Models are stored as key-value
// archives; while one is read, the model is the unarchiver's delegate, so
// that the description of a class that exists at run time is used as it is
// instead of being replaced or overwritten by the archived one. User-interface
// thread only.
class GNClassModel : public GNObject, public GNKeyValueUnarchiverDelegate {
    GN_DECLARE_CLASS(GNClassModel)
public:
    static GNString* getClassnameDidEditNotificationName();         // "GNClassModelClassnameDidEditFromToNotification"
    static GNString* getRelationshipNameDidEditNotificationName();  // "GNClassModelRelationshipNameDidEditFromToNotification"

    virtual void setName(GNString* name);
    virtual GNString* getName();
    // Replaces the contents; the descriptions' model is not changed.
    virtual void setClassDescriptions(GNList* descriptions);
    virtual GNList* getClassDescriptions();
    // Own descriptions, then each submodel's, recursively; autoreleased.
    virtual GNList* getAllClassDescriptions();
    // The longest common prefix of the own descriptions' names, or null.
    virtual GNString* getCommonClassnamePrefix();
    virtual void addClassDescription(GNClassDescription* description);
    virtual void removeClassDescription(GNClassDescription* description);
    virtual void _editClassDescriptions(GNList* descriptions);
    virtual void setSubmodels(GNList* submodels);
    virtual GNList* getSubmodels();
    virtual void addSubmodel(GNClassModel* model);
    virtual void removeSubmodel(GNClassModel* model);
    virtual void setSupermodel(GNClassModel* model);
    virtual GNClassModel* getSupermodel();
    virtual void setIsEditable(bool isEditable);
    virtual bool isEditable();
    virtual void _editIsEditable(bool isEditable);
    // Writes the model file (a key-value archive whose root dictionary holds
    // "classdescriptions", "submodelnames" and, when there is one,
    // "userInfo"); answers whether the archive was written.
    virtual bool writeToFilePath(GNFilePath* path);
    // Takes the descriptions, user info and submodel names of a model file and
    // the file's name without extension as the model's name. Leaves the model
    // unchanged when the file yields no root object or holds something other
    // than class descriptions where they belong.
    virtual void readFromFilePath(GNFilePath* path);
    // Searches the root model's whole tree; asserts "name".
    virtual GNClassDescription* getClassDescriptionWithName(GNString* name);
    virtual GNList* getClassDescriptionNames();
    // Own names, then each direct submodel's own names.
    virtual GNList* getAllClassDescriptionNames();
    virtual void sortClassDescriptions();
    // Takes copies of the other model's own descriptions in place of those of
    // the same names, and adopts its submodels.
    virtual void addClassDescriptionsOfModel(GNClassModel* model);
    // Hands each own description to the class registry.
    virtual void registerClassDescriptions();
    // Puts the registered description of each own description's name in its
    // place, where the registry knows one.
    virtual void replaceWithRegisteredClassDescriptions();
    virtual GNClassModel* getRootModel();
    virtual void updateSubmodelNames();
    virtual GNList* getSubmodelNames();
    virtual void setSubmodelNames(GNList* names);
    // Called by a description's _editClassname once it has its new name.
    virtual void renameClass(GNClassDescription* description, GNString* oldName, GNString* newName);
    // Called by a relationship's _editNameToDestination.
    virtual void renameRelationship(GNRelationship* relationship, GNString* oldName, GNString* newName);

    GNDictionary* getUserInfo();  // created empty on first use

    // While a model file is read: the description of a class the registry
    // knows is the registered one, and decoding leaves it as it is.
    GNObject* createObjectForDictionary(GNKeyValueUnarchiver* unarchiver, GNDictionary* dictionary) override;
    void unarchiverWillDecodeObject(GNKeyValueUnarchiver* unarchiver, GNObject* object,
        GNDictionary* dictionary) override;
    void unarchiverDidDecodeObject(GNKeyValueUnarchiver* unarchiver, GNObject* object,
        GNDictionary* dictionary) override;

    // Gives every description of the list that has no model this model.
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void postRename(GNString* notificationName, const char* subjectKey, GNObject* subject, GNString* oldName,
        GNString* newName);

    GNRef<GNString> _name;
    GNRef<GNList> _classDescriptions;
    GNWeak<GNClassModel> _supermodel;
    GNRef<GNList> _submodels;
    GNRef<GNList> _submodelNames;
    bool _isEditable = false;
    // The archived values of a registered description, kept aside while it
    // "decodes" so that it reads nothing, and put back afterwards.
    GNRef<GNDictionary> _savedDictionary;
    GNRef<GNDictionary> _userInfo;
};
