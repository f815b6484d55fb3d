#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

class GNDictionary;
class GNInstanceVariable;
class GNList;
class GNObjectHashTable;
class GNString;

// The run-time object of one class: its name, its superclass's name, the
// factory that makes new instances, its properties and action names, and the
// table of instance variables through which stored members are reached
// directly. Every class registers its description under its name the first
// time its getClassDescription runs; archives, interface definitions, copies
// and the responder chain create and inspect objects through it.
class GNClassDescription : public GNObject {
    GN_DECLARE_CLASS(GNClassDescription)
public:
    GNClassDescription();
    ~GNClassDescription() override;

    virtual void setClassname(GNString* name);
    virtual void setSuperClassname(GNString* name);
    virtual void setNewObjectFunction(GNObjectFactory factory);
    virtual void setVersion(int32_t version);
    virtual int32_t getVersion();
    virtual GNString* getClassname();
    virtual GNString* getSuperClassname();
    virtual GNList* getAttributes();
    virtual GNList* getRelationships();
    virtual GNList* getActionNames();
    virtual void addActionName(GNString* actionName);
    virtual void setActionNames(GNList* actionNames);
    virtual GNList* getAllActionNames();

    // Takes ownership of the entry.
    virtual void addInstanceVariable(GNInstanceVariable* variable);
    virtual GNInstanceVariable* getInstanceVariableForKey(GNString* key);
    virtual bool hasInstanceVariables();

    // The methods callable by name. Takes ownership of the entry; an entry of
    // the same name is replaced.
    void addMethod(GNMethodEntry* method);
    // This class's own entry, or null; superclasses are not searched.
    const GNMethodEntry* getOwnMethodForSelector(const char* selector);
    // The first entry of that name, own table first, then the superclasses'.
    const GNMethodEntry* getMethodForSelector(const char* selector);

    virtual GNClassDescription* getSuperclassDescription();
    virtual bool isSubclassOfClassWithName(GNString* name);

    // A new, constructed, uninitialised instance (+1), or null with a fatal
    // error when no description of this name has a factory.
    virtual GNObject* createNewObject();
    virtual int32_t getInstanceSize();
    void setInstanceSize(int32_t size);

    virtual void setIsAttributeClass(bool isAttributeClass);
    virtual bool isAttributeClass();

    // Action names the class was found not to handle.
    virtual void addUnhandledActionName(GNString* name);
    virtual bool isUnhandledActionName(GNString* name);

    // "pitchOffset" gives "Pitch Offset".
    static GNString* getDisplayNameForKey(GNString* key);

    GNString* getObjectDescription() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNString> _classname;
    GNRef<GNString> _superClassname;
    GNObjectFactory _newObjectFunction = nullptr;
    int32_t _version = 0;
    int32_t _instanceSize = 0;
    GNRef<GNList> _attributes;
    GNRef<GNList> _relationships;
    GNRef<GNList> _actionNames;
    std::vector<GNInstanceVariable*> _instanceVariables;
    // Keys view the entries' own names, so a lookup by selector copies nothing.
    std::unordered_map<std::string_view, GNMethodEntry*> _methods;
    bool _isAttributeClass = false;
    GNObject* _classModel = nullptr;  // not retained
    GNRef<GNClassDescription> _superclassDescription;
    GNRef<GNObjectHashTable> _unhandledActionNames;  // created on first use
};

// The process-wide registry of class descriptions by name.
GNClassDescription* registerClassDescription(const char* className, GNObjectFactory factory,
    const char* superclassName);
GNClassDescription* registerClassDescriptionWithoutSuperclass(const char* className, GNObjectFactory factory);
void registerExistingClassDescription(GNClassDescription* description);
// Null, without a message, before anything is registered; afterwards a name
// that is not registered logs "Class with name %s not registered.".
GNClassDescription* getClassDescriptionWithName(const char* className);
GNClassDescription* getClassDescriptionWithName(GNString* className);
GNList* getRegisteredClassDescriptions();
// A new object of the named class (+1, constructed and initialised), or null.
GNObject* createObjectWithClassName(const char* className);
