#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class GNAttribute;
class GNDictionary;
class GNInstanceVariable;
class GNKeyValueGetBinding;
class GNList;
class GNObjectHashTable;
class GNProperty;
class GNClassModel;
class GNRelationship;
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

    // --- Properties -----------------------------------------------------------
    // Adding or setting makes this description the owner of each property;
    // properties that leave the lists lose their owner.
    virtual void addAttribute(GNAttribute* attribute);
    virtual void addRelationship(GNRelationship* relationship);
    virtual void setAttributes(GNList* attributes);
    virtual void setRelationships(GNList* relationships);
    // Autoreleased: the class's own relationships.
    virtual GNList* getOutlets();
    // Raises "GNNotImplementedException".
    virtual void setOutlets(GNList* outlets);

    // Own properties first, then the superclasses'.
    virtual GNAttribute* getAttributeForKey(GNString* key);
    virtual GNRelationship* getRelationshipForKey(GNString* key);
    virtual GNProperty* getPropertyForKey(GNString* key);
    // Autoreleased; superclasses' entries first.
    virtual GNList* getAllRelationships();
    virtual GNList* getAllRelationshipNames();
    // Superclasses' properties, then own attributes, then own relationships.
    virtual GNList* getAllProperties();
    // The names of all properties that are not transient, in the order of
    // getAllProperties; built once and owned by the description.
    GNList* getKeyValueCodingKeys() override;

    // Autoreleased: the relationships, inherited ones included, that lead to
    // the given description.
    virtual GNList* getRelationshipsToClassDescription(GNClassDescription* description);
    virtual GNClassDescription* getDestinationClassDescriptionOfRelationship(GNRelationship* relationship);
    // The relationship of the destination that leads back, or null.
    virtual GNRelationship* getInverseRelationship(GNString* key);
    // A relationship's destination, or the class of an object attribute.
    virtual GNClassDescription* getClassDescriptionForKey(GNString* key);
    virtual GNClassDescription* getClassDescriptionForKeyPath(GNString* keyPath);
    virtual GNList* getPotentialValuesForKey(GNString* key);

    // --- Key paths --------------------------------------------------------------
    // A path is walked from this description through relationships; an
    // attribute ends it. A component that is no property raises
    // "GNInternalInconsistencyException". Walks are cached per path.
    virtual bool isAttributeKeyPath(GNString* keyPath);
    virtual bool keyPathContainsRelationship(GNString* keyPath);
    virtual bool keyPathContainsToManyRelationship(GNString* keyPath);
    virtual GNProperty* getLastPropertyOfKeyPath(GNString* keyPath);
    // Autoreleased: the components up to and including the first relationship
    // whose to-many flag is `toMany`, or null.
    virtual GNString* getKeyPathToFirstRelationship(GNString* keyPath, bool toMany);
    // Autoreleased: "track.name" without the prefix "track" is "name"; null
    // unless the path continues the prefix with a ".".
    virtual GNString* getKeyPathWithoutPrefix(GNString* keyPath, GNString* prefix);
    // "track.pitchOffset" gives "Pitch Offset": the last key's display name.
    virtual GNString* getDisplayNameForKeyPath(GNString* keyPath);
    // Forgets everything derived from the properties: cached relationships,
    // key-path walks, coding keys and get bindings. Properties call it when
    // their name or kind changes.
    virtual void flushKeyCache();

    // How each key is read, fixed by the first object of the class that read it.
    virtual void setKeyValueGetBindingForKey(GNKeyValueGetBinding* binding, GNString* key);
    // Autoreleased: alive however other threads change the cache.
    virtual GNKeyValueGetBinding* getKeyValueGetBindingForKey(GNString* key);
    GNOwned<GNKeyValueGetBinding> retainKeyValueGetBindingForKey(GNString* key);

    // Undoable: register the old value, then set.
    virtual void _editClassname(GNString* name);
    virtual void _editSuperClassname(GNString* name);
    virtual void _editVersion(int32_t version);
    virtual void _editIsAttributeClass(bool isAttributeClass);
    virtual void _editAttributes(GNList* attributes);
    virtual void _editRelationships(GNList* relationships);
    virtual void _editActionNames(GNList* actionNames);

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
    // Whether createNewObject would find a factory (readers ask before they
    // create, so that a name from a file never ends in the fatal error).
    bool canCreateNewObject();
    virtual int32_t getInstanceSize();
    void setInstanceSize(int32_t size);

    virtual void setIsAttributeClass(bool isAttributeClass);
    virtual bool isAttributeClass();

    // Action names the class was found not to handle.
    virtual void addUnhandledActionName(GNString* name);
    virtual bool isUnhandledActionName(GNString* name);

    // "pitchOffset" gives "Pitch Offset".
    static GNString* getDisplayNameForKey(GNString* key);

    // The class model the description belongs to, or null; not retained.
    // Renaming the class tells the model, which updates the references to
    // the old name.
    void setClassModel(GNClassModel* model);
    GNClassModel* getClassModel();

    GNString* getObjectDescription() override;
    // Makes this description the owner of every attribute and relationship.
    void awakeFromCoder(GNObject* coder) override;

    // Binary coding, version 2 of "GNClassDescription": class name, attributes,
    // relationships, action names, superclass name, the is-attribute-class flag.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    friend GNClassDescription* createWithClassDescription(GNClassDescription* description);

    // The properties along the path (owned by the cache), or null after a
    // raise that returned.
    GNList* getPropertiesOfKeyPath(GNString* keyPath);
    GNClassDescription* resolveClassName(GNString* className);
    GNClassDescription* findDescriptionWithFactory();
    void adoptProperties(GNList* properties);
    // The first of this class's own attributes named `key` (not those of its
    // superclasses).
    GNAttribute* findOwnAttribute(GNString* key, GNHash hash);
    GNAttribute* scanOwnAttributes(GNList* attributes, GNString* key);

    GNRef<GNString> _classname;
    GNRef<GNString> _superClassname;
    GNObjectFactory _newObjectFunction = nullptr;
    int32_t _version = 0;
    int32_t _instanceSize = 0;
    GNRef<GNList> _attributes;
    GNRef<GNList> _relationships;
    GNRef<GNList> _actionNames;
    std::vector<GNInstanceVariable*> _instanceVariables;
    // The first variable of each key, viewing the entries' own names.
    std::unordered_map<std::string_view, GNInstanceVariable*> _instanceVariablesByKey;
    // Keys view the entries' own names, so a lookup by selector copies nothing.
    std::unordered_map<std::string_view, GNMethodEntry*> _methods;
    bool _isAttributeClass = false;
    GNWeak<GNObject> _classModel;
    // Found by name on first use by any thread: the reference is set under
    // the cache lock and readers take the pointer without it.
    GNRef<GNClassDescription> _superclassDescription;
    std::atomic<GNClassDescription*> _superclassCache { nullptr };
    GNRef<GNObjectHashTable> _unhandledActionNames;  // created on first use
    // Derived from the properties and filled lazily by whichever thread reads
    // first, so they are guarded; nothing else is done under the lock.
    std::mutex _cacheMutex;
    GNRef<GNDictionary> _relationshipCache;
    GNRef<GNDictionary> _keyValueGetBindings;
    GNRef<GNDictionary> _keyPathCache;
    GNRef<GNList> _keyValueCodingKeys;
    // The own attributes' positions sorted by the hash of their names, then
    // by position; made for the attribute list of that serial and count, so
    // a list replaced or grown behind the class's back is indexed afresh.
    // Empty when a name is a mutable string, whose hash may change: those
    // lists are searched one by one.
    std::vector<std::pair<GNHash, int32_t>> _attributeIndex;
    uint64_t _attributeIndexSerial = 0;
    int32_t _attributeIndexCount = -1;
    bool _attributeIndexUsable = false;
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
// Autoreleased: a new, unregistered description with the same class name,
// superclass name, action names and class model, and with copies of every
// attribute and relationship.
GNClassDescription* createWithClassDescription(GNClassDescription* description);
// A new object of the named class (+1, constructed and initialised), or null.
GNObject* createObjectWithClassName(const char* className);
