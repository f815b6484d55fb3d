/*
 * Keeps the process-wide table from class names to descriptions and answers, from a description,
 * which keys, methods, instance variables and superclass a class has. A class enters the table
 * when its classDescription is first called or when a look-up by name finds its registrar;
 * GNRegisterClassSlow then makes the description and runs the declaration body, which calls back
 * through the GNClassDeclaration hooks. Key and method look-ups climb through
 * getSuperclassDescription, so the nearest class wins. Registration takes a description's
 * _cacheMutex while it holds the registry's lock, so code holding _cacheMutex must not look up a
 * class by name. A change of properties or superclass has to end in flushKeyCache.
 */
#include "GNFoundation/GNClassDescription.h"

#include "GNFoundation/GNCoder.h"

#include "GNFoundation/GNAttribute.h"
#include "GNFoundation/GNAttributeType.h"
#include "GNFoundation/GNClassModel.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNKeyPath.h"
#include "GNFoundation/GNKeyValueGetBinding.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNObjectHashTable.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Descriptions are described by the same mechanism they serve, so registering this class makes an
// object of this class. GNRegisterClassSlow copes with that re-entry through the slot's
// registering and building fields.
GN_DEFINE_CLASS(GNClassDescription, GNObject)
{
    // Options such as sourceOwnsDestination act on the property declared just before them, so
    // their place in this chain matters: here it marks _classModel and no other. The hidden _edit
    // methods are listed because registerUndoWithSelector names them as strings.
    declaration.attribute("_classname", &GNClassDescription::_classname)
        .attribute("_superClassname", &GNClassDescription::_superClassname)
        .toManyRelationship("_attributes", &GNClassDescription::_attributes, "GNAttribute")
        .toManyRelationship("_relationships", &GNClassDescription::_relationships, "GNRelationship")
        .toManyRelationship("_actionNames", &GNClassDescription::_actionNames, "GNString")
        .attribute("_isAttributeClass", &GNClassDescription::_isAttributeClass)
        .toOneRelationship("_classModel", &GNClassDescription::_classModel, "GNClassModel")
        .sourceOwnsDestination(false)
        .method("getClassname", &GNClassDescription::getClassname)
        .method("getSuperClassname", &GNClassDescription::getSuperClassname)
        .method("getAttributes", &GNClassDescription::getAttributes)
        .method("getRelationships", &GNClassDescription::getRelationships)
        .method("getActionNames", &GNClassDescription::getActionNames)
        .method("getAllActionNames", &GNClassDescription::getAllActionNames)
        .method("getOutlets", &GNClassDescription::getOutlets)
        .method("setClassname", &GNClassDescription::setClassname)
        .method("setSuperClassname", &GNClassDescription::setSuperClassname)
        .method("setAttributes", &GNClassDescription::setAttributes)
        .method("setOutlets", &GNClassDescription::setOutlets)
        .method("setRelationships", &GNClassDescription::setRelationships)
        .method("setActionNames", &GNClassDescription::setActionNames)
        .hiddenMethod("getAllRelationshipNames", &GNClassDescription::getAllRelationshipNames)
        .hiddenMethod("_editClassname", &GNClassDescription::_editClassname)
        .hiddenMethod("_editSuperClassname", &GNClassDescription::_editSuperClassname)
        .hiddenMethod("_editAttributes", &GNClassDescription::_editAttributes)
        .hiddenMethod("_editRelationships", &GNClassDescription::_editRelationships)
        .hiddenMethod("_editActionNames", &GNClassDescription::_editActionNames)
        .hiddenMethod("_editIsAttributeClass", &GNClassDescription::_editIsAttributeClass)
        .hiddenMethod("_editVersion", &GNClassDescription::_editVersion)
        .version(2);
}

namespace {

// The mutex is recursive because registration nests: GNRegisterClassSlow holds it while
// registerClassDescription locks it again, and a look-up by name can start a registration from
// inside the lock.
struct Registry {
    std::recursive_mutex mutex;
    GNDictionary* descriptions = nullptr;  // created by the first registration, never released
};

// Made on first use and never deleted, so classes can register during static initialisation in
// whatever order it runs, and the registry still exists while static objects are destroyed at
// exit.
Registry& registry()
{
    static Registry* instance = new Registry();
    return *instance;
}

// Takes no lock itself: the caller must hold the registry's mutex, or two threads could each
// create a dictionary and one would lose its entries.
GNDictionary* ensureDictionary()
{
    Registry& r = registry();
    if (!r.descriptions) {
        // detach hands the reference over to the plain pointer, which keeps the dictionary alive
        // for the rest of the process.
        r.descriptions = GNDictionary::allocAndInit().detach();
        r.descriptions->setUsesHashIndex(true);
    }
    return r.descriptions;
}

// Keys of registry entries live as long as the registry.
GNOwned<GNString> retainedName(const char* name)
{
    return GNString::createRetainedWithCString(name);
}

// Returns an owned dictionary, not an autoreleased one, so the per-description caches can be made
// on a thread that has no autorelease pool.
GNOwned<GNDictionary> createRetainedCache()
{
    GNOwned<GNDictionary> cache = GNDictionary::allocAndInit();
    cache->setUsesHashIndex(true);
    return cache;
}

// True when the attribute's type code starts with '@', the code GNTypeCodeOf gives to objects held
// by GNRef or GNWeak. A missing attribute, type or code, or an empty code, counts as not an
// object.
bool isObjectTypeAttribute(GNAttribute* attribute)
{
    GNAttributeType* type = attribute ? attribute->getType() : nullptr;
    GNString* code = type ? type->getCType() : nullptr;
    return code && code->getLength() > 0 && code->getCharAtIndex(0) == '@';
}

// Null for an attribute and for null, so callers can use the result both as the test and as the
// typed pointer.
GNRelationship* asRelationship(GNProperty* property)
{
    return dynamic_cast<GNRelationship*>(property);
}

// Declarations are written by the class's own programmer: a contradiction in
// one is a programming error, reported at once.
GNRelationship* declaredRelationship(GNProperty* property, const char* option)
{
    // The property is null when nothing was declared yet and an attribute when the option follows
    // attribute(): `.attribute("_title", ...).nameToSource("album")` ends here. Callers still test
    // the result for null.
    auto* relationship = asRelationship(property);
    if (!relationship)
        GNFatalError("GNClassDeclaration: %s applies to a relationship declared before it.", option);
    return relationship;
}

} // namespace

// --- The declaration mechanism's hooks -------------------------------------

GNInstanceVariable::GNInstanceVariable(const char* name, char typeCode, int32_t size)
    : _name(name)
    , _typeCode(typeCode)
    , _size(size)
{
}

// Frees nothing: _name is a borrowed pointer, so the text passed to the constructor must outlive
// the entry. Declarations pass string literals.
GNInstanceVariable::~GNInstanceVariable() = default;

// The name is copied into the entry, and a null name becomes an empty one. The description's
// method table uses this copy as its key, so the entry must stay alive as long as it is in the
// table.
GNMethodEntry::GNMethodEntry(const char* name, std::string signature, bool advertised)
    : _name(name ? name : "")
    , _signature(std::move(signature))
    , _advertised(advertised)
{
}

GNMethodEntry::~GNMethodEntry() = default;

// The three object accessors default to the answers for a member that is not an object: nothing to
// read, nothing stored, no value accepted. GNTypedInstanceVariable overrides them and gives the
// same answers for scalars.
GNObject* GNInstanceVariable::getObjectInObject(GNObject*) const
{
    return nullptr;
}

bool GNInstanceVariable::setObjectInObject(GNObject*, GNObject*) const
{
    return false;
}

bool GNInstanceVariable::acceptsObject(GNObject*) const
{
    return false;
}

// Ownership of the entry, made with new in GNClassDeclaration::method, passes to the description,
// which deletes it when it is replaced or when the description goes.
void GNClassDeclarationAddMethod(GNClassDescription* description, GNMethodEntry* method)
{
    description->addMethod(method);
}

// The description takes ownership here too and deletes the variable in its destructor.
void GNClassDeclarationAddInstanceVariable(GNClassDescription* description, GNInstanceVariable* variable)
{
    description->addInstanceVariable(variable);
}

void GNClassDeclarationAddActionName(GNClassDescription* description, const char* actionName)
{
    description->addActionName(GNString::createStaticWithConstCString(actionName));
}

void GNClassDeclarationSetVersion(GNClassDescription* description, int32_t version)
{
    description->setVersion(version);
}

// Registration runs under the registry's lock and may have no autorelease
// pool: everything here is made retained or static and released at once.
GNProperty* GNClassDeclarationAddAttribute(GNClassDescription* description, const char* variableName,
    char typeCode, const char* className)
{
    // The class name counts only for object members. `_classname` of this very class is declared
    // without one, so it takes the general type for '@'; a scalar given a class name would still
    // be typed by its character.
    GNAttributeType* type = nullptr;
    if (typeCode == '@' && className) {
        type = GNAttributeType::getTypeForClassName(GNString::createStaticWithConstCString(className));
    } else {
        type = GNAttributeType::getTypeForTypeCharacter(typeCode);
    }
    GNOwned<GNAttribute> attribute = GNAttribute::allocAndInit();
    // Skips the leading underscore, so "_classname" makes the key "classname". This must match
    // GNInstanceVariable::getKey, or the attribute and its stored member would not be found under
    // one key. The name needs at least one character.
    attribute->setName(GNString::createStaticWithConstCString(variableName + 1));
    attribute->setType(type);
    description->addAttribute(attribute);
    return attribute.get();  // the description holds it
}

GNProperty* GNClassDeclarationAddRelationship(GNClassDescription* description, const char* variableName,
    const char* destinationClassName, bool toMany, bool memberRetains)
{
    GNOwned<GNRelationship> relationship = GNRelationship::allocAndInit();
    relationship->setNameToDestination(GNString::createStaticWithConstCString(variableName + 1));
    relationship->setDestinationClassname(GNString::createStaticWithConstCString(destinationClassName));
    // The maximum alone separates the two kinds: 1 for a to-one relationship, kToManyMaximum for a
    // list. The minimum of 0 lets the destination be missing.
    relationship->setDestinationCardinality(
        GNCardinality { 0, toMany ? GNRelationship::kToManyMaximum : 1 });
    // Taken from the member's type, true for GNRef and false for GNWeak, so the relationship
    // cannot disagree with what the member does.
    relationship->setSourceRetainsDestination(memberRetains);
    description->addRelationship(relationship);
    return relationship.get();  // the description holds it
}

void GNClassDeclarationSetNameToSource(GNProperty* property, const char* name)
{
    if (GNRelationship* relationship = declaredRelationship(property, "nameToSource"))
        relationship->setNameToSource(GNString::createStaticWithConstCString(name));
}

void GNClassDeclarationSetSourceOwnsDestination(GNProperty* property, bool owns)
{
    if (GNRelationship* relationship = declaredRelationship(property, "sourceOwnsDestination"))
        relationship->setSourceOwnsDestination(owns);
}

void GNClassDeclarationSetTransient(GNProperty* property, bool transient)
{
    // Attributes and relationships can both be transient, so only a missing property is an error
    // here, unlike the two options above.
    if (!property) {
        GNFatalError("GNClassDeclaration: %s applies to a property declared before it.", "transient");
        return;
    }
    property->setIsTransient(transient);
}

namespace {

// Linked during static initialisation; the head is zero before any of it runs.
const GNClassRegistrar* gFirstClassRegistrar = nullptr;

} // namespace

// Puts itself at the head of a linked list threaded through the registrars, so start-up needs no
// allocation and no registry. Nothing is registered yet; only the class name and the function that
// registers it are noted.
GNClassRegistrar::GNClassRegistrar(const char* className, GNClassDescription* (*registerClass)())
    : _className(className)
    , _registerClass(registerClass)
    , _next(gFirstClassRegistrar)
{
    // Comes last, when _next already points at the former head; the list is complete again from
    // here on.
    gFirstClassRegistrar = this;
}

// Walks the list comparing names, newest registrar first. The cost is acceptable because
// getClassDescriptionWithName comes here only when the registry has no entry for the name.
const GNClassRegistrar* GNClassRegistrar::find(const char* className)
{
    if (!className)
        return nullptr;
    for (const GNClassRegistrar* registrar = gFirstClassRegistrar; registrar; registrar = registrar->_next)
        if (strcmp(registrar->_className, className) == 0)
            return registrar;
    return nullptr;
}

// The locked half of GNRegisterClass, which has already registered the superclass. It makes the
// description, lets the declaration body fill it, and only then publishes it in the slot, so other
// threads see either nothing or a finished description.
GNClassDescription* GNRegisterClassSlow(GNClassSlot& slot, const char* className, const char* superclassName,
    GNObjectFactory factory, int32_t instanceSize, GNClassDeclarationApplier apply)
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.mutex);
    // Checked again under the lock, because another thread may have finished the registration
    // between the caller's unlocked check and this point.
    if (GNClassDescription* description = slot.description.load(std::memory_order_acquire))
        return description;
    // Asked again while its own registration runs: only the registering
    // thread gets here (the others wait for the registry's lock), and it gets
    // the description being built once there is one. Before that (registering
    // a class makes objects of the registry's own classes) there is none.
    if (slot.registering.load(std::memory_order_relaxed))
        return slot.building.load(std::memory_order_relaxed);
    // Set before the description is made, since making it creates objects whose classes may ask
    // for this same description. Without the flag, that question would start a second registration
    // of the class.
    slot.registering.store(true, std::memory_order_relaxed);
    GNClassDescription* description = superclassName
        ? registerClassDescription(className, factory, superclassName)
        : registerClassDescriptionWithoutSuperclass(className, factory);
    description->retain();  // the slot's own reference: a later registration may replace the entry
    description->setInstanceSize(instanceSize);
    // From here a nested request gets the description under construction, although its keys and
    // methods may still be incomplete.
    slot.building.store(description, std::memory_order_relaxed);
    apply(description);
    // The release store pairs with the acquire load in GNRegisterClass: a thread that reads the
    // pointer without the lock also sees everything the declaration body wrote. It must therefore
    // stay after apply.
    slot.description.store(description, std::memory_order_release);
    // The two helper fields can use relaxed order because they are read and written only under the
    // registry's lock.
    slot.building.store(nullptr, std::memory_order_relaxed);
    slot.registering.store(false, std::memory_order_relaxed);
    return description;
}

// --- Registry ----------------------------------------------------------------

GNClassDescription* registerClassDescription(const char* className, GNObjectFactory factory,
    const char* superclassName)
{
    // Makes an empty description and stores it under the class name, in place of an entry already
    // there. The returned pointer is borrowed from the registry; GNRegisterClassSlow adds its own
    // reference for that reason.
    GN_ASSERT_TEXT(className, "classname");
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.mutex);
    GNDictionary* descriptions = ensureDictionary();
    GNOwned<GNClassDescription> description = GNClassDescription::allocAndInit();
    GNRef<GNString> name = (retainedName(className));
    description->setClassname(name);
    // Abstract classes come without a factory, which setNewObjectFunction would refuse. Their
    // description keeps none, and canCreateNewObject then answers false.
    if (factory)
        description->setNewObjectFunction(factory);
    // Without a superclass name the description ends its chain: getSuperclassDescription answers
    // null and every walk upwards stops there.
    if (superclassName) {
        GNRef<GNString> superName = (retainedName(superclassName));
        description->setSuperClassname(superName);
    }
    descriptions->setObjectForKey(description, name);
    return description.get();  // the registry holds it
}

GNClassDescription* registerClassDescriptionWithoutSuperclass(const char* className, GNObjectFactory factory)
{
    return registerClassDescription(className, factory, nullptr);
}

// Registers a description built elsewhere under its present class name, so the name must be set
// first. An entry of the same name is replaced.
void registerExistingClassDescription(GNClassDescription* description)
{
    GN_ASSERT_TEXT(description, "d");
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.mutex);
    ensureDictionary()->setObjectForKey(description, description->getClassname());
}

// Finds a description by name and registers the class on demand if only its registrar is known.
// The result is borrowed. Because a look-up can run a whole registration, including superclasses,
// it must not be called while a description's _cacheMutex is held.
GNClassDescription* getClassDescriptionWithName(GNString* className)
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.mutex);
    auto lookUp = [&r, className]() -> GNClassDescription* {
        if (!r.descriptions || !className)
            return nullptr;
        return static_cast<GNClassDescription*>(r.descriptions->getObjectForKey(className));
    };
    GNClassDescription* description = lookUp();
    // A class that is defined but was never used registers now.
    if (!description && className)
        if (const GNClassRegistrar* registrar = GNClassRegistrar::find(className->getCString())) {
            // The result is ignored and the registry asked again, so the answer is the entry the
            // registry really holds under this name, also when the class is still being registered
            // further up the stack.
            registrar->registerClass();
            description = lookUp();
        }
    // Before the first registration there is no dictionary, and a miss then stays silent.
    if (!description && r.descriptions)
        GNLog("Class with name %s not registered.", className ? className->getCString() : "");
    return description;
}

GNClassDescription* getClassDescriptionWithName(const char* className)
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.mutex);
    if (!className) {
        if (r.descriptions)
            GNLog("Class with name %s not registered.", "");
        return nullptr;
    }
    // adopt takes over the reference the new string comes with, and the GNRef gives it back on
    // return. An autoreleased string would need a pool, which registration may not have.
    GNRef<GNString> name = GNRef<GNString>::adopt(GNString::createRetainedWithCString(className));
    return getClassDescriptionWithName(name.get());
}

// Null, not an empty list, before the first registration. Classes that are linked but were never
// used or looked up are not in it.
GNList* getRegisteredClassDescriptions()
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.mutex);
    return r.descriptions ? r.descriptions->getObjects() : nullptr;
}

// Makes an unregistered copy with properties of its own. The factory is not carried over:
// createNewObject on the copy borrows it from the description registered under the same class
// name.
GNClassDescription* createWithClassDescription(GNClassDescription* description)
{
    GN_ASSERT_TEXT(description, "description");
    if (!description)
        return nullptr;
    GNRef<GNClassDescription> copy = GNClassDescription::allocAndInit();
    copy->setClassname(description->getClassname());
    copy->setSuperClassname(description->getSuperClassname());
    copy->setActionNames(description->getActionNames());
    copy->_classModel = description->_classModel;
    // Each attribute is copied because a property has a single owner: adding the original would
    // make the copy its owner and take it away from the source description. The same holds for the
    // relationships below.
    if (GNList* attributes = description->getAttributes())
        for (int32_t i = 0; i < attributes->getCount(); ++i)
            copy->addAttribute(GNAttribute::createCopy(static_cast<GNAttribute*>(attributes->getObjectAtIndex(i))));
    if (GNList* relationships = description->getRelationships())
        for (int32_t i = 0; i < relationships->getCount(); ++i)
            copy->addRelationship(
                GNRelationship::createCopy(static_cast<GNRelationship*>(relationships->getObjectAtIndex(i))));
    return copy.autorelease();
}

// Null when the class is unknown; a class that is known but has no factory ends in
// createNewObject's fatal error. Declared classes are made with `new C()`, so the caller owns the
// object, as with allocAndInit.
GNObject* createObjectWithClassName(const char* className)
{
    GNClassDescription* description = getClassDescriptionWithName(className);
    GNObject* object = description ? description->createNewObject() : nullptr;
    // createNewObject only constructs; init is a separate step that must run before the object is
    // used.
    if (object)
        object->init();
    return object;
}

// --- GNClassDescription ------------------------------------------------------

GNClassDescription::GNClassDescription() = default;

// The variables and method entries are plain pointers owned by the description. The keys of
// _methods view names inside the entries, so the table must not be searched once this loop has
// begun.
GNClassDescription::~GNClassDescription()
{
    for (GNInstanceVariable* variable : _instanceVariables)
        delete variable;
    for (auto& [name, method] : _methods)
        delete method;
}

// Starts with empty lists, so a new description can be asked for its properties at once.
// initWithCoder later puts the decoded lists in their place.
void GNClassDescription::initObject()
{
    GNObject::initObject();
    _attributes = GNList::allocAndInit();
    _relationships = GNList::allocAndInit();
    _actionNames = GNList::allocAndInit();
}

void GNClassDescription::releaseObjects()
{
    _relationshipCache.reset();
    _keyValueGetBindings.reset();
    _keyPathCache.reset();
    _keyValueCodingKeys.reset();
    // The unlocked pointer is cleared before the reference that keeps its target alive, so it
    // never points at a released superclass.
    _superclassCache.store(nullptr, std::memory_order_relaxed);
    _superclassDescription.reset();
    _classname.reset();
    _superClassname.reset();
    _attributes.reset();
    _relationships.reset();
    _actionNames.reset();
    _unhandledActionNames.reset();
    GNObject::releaseObjects();
}

// Changes only the description. A registry entry stays under the name it was registered with.
void GNClassDescription::setClassname(GNString* name)
{
    _classname = name;
}

void GNClassDescription::setSuperClassname(GNString* name)
{
    _superClassname = name;
    {
        // The pointer and the reference behind it change together under the lock. The block ends
        // before flushKeyCache, which locks the same non-recursive mutex and would otherwise
        // deadlock.
        std::lock_guard<std::mutex> lock(_cacheMutex);
        _superclassCache.store(nullptr, std::memory_order_release);
        _superclassDescription.reset();
    }
    // Inherited properties come from the new superclass.
    flushKeyCache();
}

void GNClassDescription::setNewObjectFunction(GNObjectFactory factory)
{
    GN_ASSERT_TEXT(factory, "newObjectFunction != 0");
    _newObjectFunction = factory;
}

void GNClassDescription::setVersion(int32_t version)
{
    _version = version;
}

int32_t GNClassDescription::getVersion()
{
    return _version;
}

GNString* GNClassDescription::getClassname()
{
    return _classname;
}

GNString* GNClassDescription::getSuperClassname()
{
    return _superClassname;
}

GNList* GNClassDescription::getAttributes()
{
    return _attributes;
}

GNList* GNClassDescription::getRelationships()
{
    return _relationships;
}

GNList* GNClassDescription::getActionNames()
{
    return _actionNames;
}

void GNClassDescription::addActionName(GNString* actionName)
{
    GN_ASSERT_TEXT(actionName, "actionName");
    // Checked because initWithCoder replaces the list made by initObject with whatever the archive
    // yields.
    if (!_actionNames)
        _actionNames = GNList::allocAndInit();
    _actionNames->addObject(actionName);
}

void GNClassDescription::setActionNames(GNList* actionNames)
{
    if (!_actionNames)
        _actionNames = GNList::allocAndInit();
    // Copies the entries into the description's own list; the caller's list is not kept, so later
    // changes to it have no effect here.
    _actionNames->setObjectsFromList(actionNames);
}

// Builds a new list by recursion, the root's names first and this class's own last. Callers may
// change the list freely.
GNList* GNClassDescription::getAllActionNames()
{
    GNList* all = GNList::createWithObjects();
    if (GNClassDescription* superclass = getSuperclassDescription())
        all->addObjectsFromList(superclass->getAllActionNames());
    all->addObjectsFromList(_actionNames);
    return all;
}

// Takes ownership. The vector keeps every variable for deletion, while the map serves look-ups by
// key, such as "pitch" for "_pitch".
void GNClassDescription::addInstanceVariable(GNInstanceVariable* variable)
{
    _instanceVariables.push_back(variable);
    // A later variable of the same key stays behind the first, as in the list.
    _instanceVariablesByKey.emplace(variable->getKey(), variable);
}

// Searches this class before its superclasses, so a subclass's variable hides an inherited one
// with the same key. The key is the name without its first character.
GNInstanceVariable* GNClassDescription::getInstanceVariableForKey(GNString* key)
{
    if (!key)
        return nullptr;
    const std::string_view text(key->getCString());
    for (GNClassDescription* description = this; description;
         description = description->getSuperclassDescription()) {
        const auto found = description->_instanceVariablesByKey.find(text);
        if (found != description->_instanceVariablesByKey.end())
            return found->second;
    }
    return nullptr;
}

// True as soon as this class or one of its ancestors declared a variable; a description that was
// read from an archive has none of its own.
bool GNClassDescription::hasInstanceVariables()
{
    for (GNClassDescription* description = this; description;
         description = description->getSuperclassDescription()) {
        if (!description->_instanceVariables.empty())
            return true;
    }
    return false;
}

// Takes ownership of the entry and replaces an earlier one of the same name in this class.
// Inherited entries are untouched and merely hidden, since getMethodForSelector asks the subclass
// first.
void GNClassDescription::addMethod(GNMethodEntry* method)
{
    GN_ASSERT_TEXT(method, "method");
    auto found = _methods.find(method->getName());
    if (found != _methods.end()) {
        GNMethodEntry* replaced = found->second;
        _methods.erase(found);  // its key views the entry's name: drop it first
        delete replaced;
    }
    // The key must come from the new entry's own name, which lives exactly as long as the entry
    // does.
    _methods.emplace(method->getName(), method);
}

const GNMethodEntry* GNClassDescription::getOwnMethodForSelector(const char* selector)
{
    if (!selector)
        return nullptr;
    auto found = _methods.find(selector);
    return found != _methods.end() ? found->second : nullptr;
}

// The first class upwards that declares the name supplies the method, hidden ones included;
// whether it is advertised is for the caller to check. A null selector finds nothing.
const GNMethodEntry* GNClassDescription::getMethodForSelector(const char* selector)
{
    for (GNClassDescription* description = this; description;
         description = description->getSuperclassDescription()) {
        if (const GNMethodEntry* method = description->getOwnMethodForSelector(selector))
            return method;
    }
    return nullptr;
}

// Resolves the superclass name once and remembers the result until setSuperClassname. A failed
// look-up is not remembered, so a superclass registered later is still found.
GNClassDescription* GNClassDescription::getSuperclassDescription()
{
    // The common path takes no lock. The acquire load pairs with the release store below.
    if (GNClassDescription* cached = _superclassCache.load(std::memory_order_acquire))
        return cached;
    if (!_superClassname)
        return nullptr;
    // Done before _cacheMutex is taken, because the look-up takes the registry's lock. A
    // registering thread holds that lock while flushKeyCache takes _cacheMutex, so the opposite
    // order here could deadlock.
    GNClassDescription* found = getClassDescriptionWithName(_superClassname.get());
    // A class that names itself as its superclass is treated as a root; otherwise the loops that
    // walk upwards would never end.
    if (!found || found == this)
        return nullptr;
    std::lock_guard<std::mutex> lock(_cacheMutex);
    // Two threads may both have done the look-up. The first to get here decides, and both return
    // the stored description.
    if (!_superclassDescription)
        _superclassDescription = found;
    _superclassCache.store(_superclassDescription.get(), std::memory_order_release);
    return _superclassDescription.get();
}

// Starts at the superclass, so a class is not a subclass of itself. Classes are compared by name,
// which lets unregistered copies take part.
bool GNClassDescription::isSubclassOfClassWithName(GNString* name)
{
    for (GNClassDescription* description = getSuperclassDescription(); description;
         description = description->getSuperclassDescription()) {
        if (description->getClassname() && description->getClassname()->isEqual(name))
            return true;
    }
    return false;
}

// Returns this description if it has a factory, else the registered one of the same name, else
// null. For an abstract class the registry answers the very description that was asked, so the
// search stops and yields null.
GNClassDescription* GNClassDescription::findDescriptionWithFactory()
{
    GNClassDescription* description = this;
    // A description without a factory (one read from an archive, say) borrows
    // the factory of the description registered under the same name.
    for (int guard = 0; description && !description->_newObjectFunction && guard < 64; ++guard) {
        // Each round moves to the description registered under the current class name. The bound
        // of 64 ends the search if names and entries should ever lead round in a circle.
        GNClassDescription* registered = getClassDescriptionWithName(description->_classname.get());
        if (registered == description)
            break;
        description = registered;
    }
    return description && description->_newObjectFunction ? description : nullptr;
}

bool GNClassDescription::canCreateNewObject()
{
    return findDescriptionWithFactory() != nullptr;
}

// Only constructs the object; the caller must call init, as createObjectWithClassName does. Ask
// canCreateNewObject first where a missing factory is possible, since here it is a fatal error.
GNObject* GNClassDescription::createNewObject()
{
    GNClassDescription* description = findDescriptionWithFactory();
    if (!description) {
        GNFatalError("Cannot create new object of class %s. No function available.",
            _classname ? _classname->getCString() : "");
        return nullptr;
    }
    return description->_newObjectFunction();
}

int32_t GNClassDescription::getInstanceSize()
{
    return _instanceSize;
}

void GNClassDescription::setInstanceSize(int32_t size)
{
    _instanceSize = size;
}

void GNClassDescription::setIsAttributeClass(bool isAttributeClass)
{
    _isAttributeClass = isAttributeClass;
}

bool GNClassDescription::isAttributeClass()
{
    return _isAttributeClass;
}

// Records an action name once; null is ignored. The table is made on the first call, so until then
// isUnhandledActionName answers false without a look-up.
void GNClassDescription::addUnhandledActionName(GNString* name)
{
    if (!name)
        return;
    if (!_unhandledActionNames) {
        GNOwned<GNObjectHashTable> names = GNObjectHashTable::allocAndInit();
        names->initWithCapacityUsingIdentity(128, false);
        _unhandledActionNames = std::move(names);
    }
    if (!_unhandledActionNames->containsObject(name))
        _unhandledActionNames->addObject(name);
}

bool GNClassDescription::isUnhandledActionName(GNString* name)
{
    return name && _unhandledActionNames && _unhandledActionNames->containsObject(name);
}

// Turns a key into a label: the first letter is capitalised and a space goes before a capital that
// does not follow another capital. "firstName" becomes "First Name" and "baseURL" becomes "Base
// URL", but "URLName" stays as it is. Only ASCII letters are treated; a null key gives an empty
// string.
GNString* GNClassDescription::getDisplayNameForKey(GNString* key)
{
    GNOwned<GNString> out = GNString::allocAndInit();
    const char* text = key ? key->getCString() : "";
    char previous = 0;
    for (const char* c = text; *c; ++c) {
        char character = *c;
        if (c == text && character >= 'a' && character <= 'z')
            character = static_cast<char>(character - 'a' + 'A');
        else if (c != text && character >= 'A' && character <= 'Z' && !(previous >= 'A' && previous <= 'Z'))
            out->appendCString(" ");
        out->appendCStringWithLength(&character, 1);
        // Remembers the original character, not the capitalised one. In "aB" the previous
        // character is still 'a', so the result is "A B"; with 'A' there would be no space.
        previous = *c;
    }
    out->setImmutable();
    return out.autorelease();
}

GNString* GNClassDescription::getObjectDescription()
{
    if (_classname)
        return _classname;
    return GNString::createWithCString("ClassDescription");
}

// initWithCoder assigns the decoded lists directly, past addAttribute and addRelationship, so the
// properties get their owner here instead.
void GNClassDescription::awakeFromCoder(GNObject*)
{
    adoptProperties(_attributes);
    adoptProperties(_relationships);
}

// --- Properties ----------------------------------------------------------------

void GNClassDescription::adoptProperties(GNList* properties)
{
    if (!properties)
        return;
    // The cast skips entries that are not properties, since a decoded list may hold other objects.
    for (int32_t i = 0; i < properties->getCount(); ++i)
        if (auto* property = dynamic_cast<GNProperty*>(properties->getObjectAtIndex(i)))
            property->setOwnerClassDescription(this);
}

void GNClassDescription::addAttribute(GNAttribute* attribute)
{
    GN_ASSERT_TEXT(attribute, "attribute");
    if (!attribute)
        return;
    if (!_attributes)
        _attributes = GNList::allocAndInit();
    // The property goes into the list first, then gets its owner, and the flush comes last, so
    // that nothing computed from the shorter list is served afterwards.
    _attributes->addObject(attribute);
    attribute->setOwnerClassDescription(this);
    flushKeyCache();
}

void GNClassDescription::addRelationship(GNRelationship* relationship)
{
    GN_ASSERT_TEXT(relationship, "relationship");
    if (!relationship)
        return;
    if (!_relationships)
        _relationships = GNList::allocAndInit();
    // Follows the same order as addAttribute. The flush matters here because cached key paths and
    // coding keys depend on the relationships too.
    _relationships->addObject(relationship);
    relationship->setOwnerClassDescription(this);
    flushKeyCache();
}

namespace {

// Replaces the contents of `member` with those of `list`. Properties that
// leave lose their owner unless they stay; the new ones get `owner`.
void replaceProperties(GNRef<GNList>& member, GNList* list, GNClassDescription* owner)
{
    // A copy first: `list` may be the member itself, and what leaves must
    // live until its owner is cleared.
    GNRef<GNList> leaving = GNList::allocAndInit();
    leaving->addObjectsFromList(member);
    if (!member)
        member = GNList::allocAndInit();
    GNRef<GNList> incoming = GNList::allocAndInit();
    incoming->addObjectsFromList(list);
    member->setObjectsFromList(incoming);
    // Replacing [a, b] by [b, c] clears only a's owner. Identity is compared, not equality, so an
    // equal but different object still counts as leaving. A property that another description has
    // meanwhile adopted keeps that owner.
    for (int32_t i = 0; i < leaving->getCount(); ++i) {
        auto* property = dynamic_cast<GNProperty*>(leaving->getObjectAtIndex(i));
        if (property && !incoming->containsObjectIdenticalTo(property)
            && property->getOwnerClassDescription() == owner)
            property->setOwnerClassDescription(nullptr);
    }
}

} // namespace

void GNClassDescription::setAttributes(GNList* attributes)
{
    replaceProperties(_attributes, attributes, this);
    // replaceProperties only clears the owners of what leaves; the properties now in the list get
    // theirs here.
    adoptProperties(_attributes);
    flushKeyCache();
}

void GNClassDescription::setRelationships(GNList* relationships)
{
    replaceProperties(_relationships, relationships, this);
    adoptProperties(_relationships);
    flushKeyCache();
}

// A copy of this class's own relationships, without inherited ones, so changing the result does
// not change the class.
GNList* GNClassDescription::getOutlets()
{
    return GNList::createWithList(_relationships);
}

void GNClassDescription::setOutlets(GNList*)
{
    GN_NOT_IMPLEMENTED();
}

// The hash is computed once and reused for every class on the way up. An attribute of a subclass
// hides an inherited one of the same name.
GNAttribute* GNClassDescription::getAttributeForKey(GNString* key)
{
    if (!key)
        return nullptr;
    const GNHash hash = key->getHash();
    for (GNClassDescription* description = this; description;
         description = description->getSuperclassDescription()) {
        if (GNAttribute* attribute = description->findOwnAttribute(key, hash))
            return attribute;
    }
    return nullptr;
}

namespace {
// Below this many attributes a search one by one is as quick as the index.
constexpr int32_t kIndexedAttributeCount = 6;
// The most attributes of one name hash a look-up takes from the index; more
// (names that collide) are searched one by one.
constexpr int kMostCandidates = 8;
} // namespace

// Compares names in list order and returns the first match. findOwnAttribute uses it for short
// lists, for names that can still change and for too many equal hashes.
GNAttribute* GNClassDescription::scanOwnAttributes(GNList* attributes, GNString* key)
{
    for (int32_t i = 0; i < attributes->getCount(); ++i) {
        auto* attribute = static_cast<GNAttribute*>(attributes->getObjectAtIndex(i));
        if (key->isEqual(attribute->getName()))
            return attribute;
    }
    return nullptr;
}

// Every attribute a key-value access reads or writes is looked up by name,
// so the look-up goes through an index by name hash. The candidates are
// taken under the lock and compared outside it: comparing may run code of
// the key's class.
GNAttribute* GNClassDescription::findOwnAttribute(GNString* key, GNHash hash)
{
    GNList* attributes = _attributes;
    if (!attributes)
        return nullptr;
    const int32_t count = attributes->getCount();
    // With five attributes or fewer the index is neither built nor consulted.
    if (count < kIndexedAttributeCount)
        return scanOwnAttributes(attributes, key);
    int32_t candidates[kMostCandidates];
    int candidateCount = 0;
    {
        std::lock_guard<std::mutex> guard(_cacheMutex);
        // The index is rebuilt when the list is another object or has another length. A change
        // that keeps both, such as swapping one attribute for another, is noticed only because
        // flushKeyCache sets the remembered count to -1, which no list has.
        if (_attributeIndexSerial != attributes->getSerial() || _attributeIndexCount != count) {
            _attributeIndex.clear();
            _attributeIndexUsable = true;
            for (int32_t i = 0; i < count; ++i) {
                auto* attribute = static_cast<GNAttribute*>(attributes->getObjectAtIndex(i));
                GNString* name = attribute ? attribute->getName() : nullptr;
                if (!name)
                    continue;  // equal to no key
                // A mutable name could change its hash after it was indexed and then be missed.
                // One such name makes the whole index unusable, and look-ups fall back to the
                // scan.
                if (name->isMutable()) {
                    _attributeIndexUsable = false;
                    break;
                }
                _attributeIndex.emplace_back(name->getHash(), i);
            }
            // Sorts by hash and, within one hash, by position in the list. The binary search needs
            // the first, the rule that the first of equal names wins needs the second.
            std::sort(_attributeIndex.begin(), _attributeIndex.end());
            _attributeIndexSerial = attributes->getSerial();
            _attributeIndexCount = count;
        }
        // A count of -1 tells the code after the lock to scan the list instead.
        if (!_attributeIndexUsable) {
            candidateCount = -1;
        } else {
            // INT32_MIN is below every position, so the search lands on the first pair with this
            // hash. With the index (5,3), (9,0), (9,4) and hash 9 it starts at (9,0) and collects
            // positions 0 and 4.
            auto entry = std::lower_bound(_attributeIndex.begin(), _attributeIndex.end(),
                std::pair<GNHash, int32_t>(hash, INT32_MIN));
            for (; entry != _attributeIndex.end() && entry->first == hash; ++entry) {
                // A ninth attribute with the same hash does not fit the array, so the look-up
                // gives up on the index rather than drop a candidate that might be the right one.
                if (candidateCount == kMostCandidates) {
                    candidateCount = -1;
                    break;
                }
                candidates[candidateCount++] = entry->second;
            }
        }
    }
    if (candidateCount < 0)
        return scanOwnAttributes(attributes, key);
    // In the order of the list, so the first of equal names wins.
    for (int i = 0; i < candidateCount; ++i) {
        // The lock has been given back, so the list may have become shorter. Positions ascend, so
        // once one lies past the end the later ones do too.
        if (candidates[i] >= attributes->getCount())
            break;
        auto* attribute = static_cast<GNAttribute*>(attributes->getObjectAtIndex(candidates[i]));
        // Equal hashes do not prove equal names, so the names themselves are compared.
        if (key->isEqual(attribute->getName()))
            return attribute;
    }
    return nullptr;
}

// Looks in the cache, then in this class's own list, then in the superclass. Inherited results are
// cached here as well, so the next call does not climb again; misses are not cached and are
// searched for anew.
GNRelationship* GNClassDescription::getRelationshipForKey(GNString* key)
{
    if (!key)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(_cacheMutex);
        if (_relationshipCache)
            if (GNObject* cached = _relationshipCache->getObjectForKey(key))
                return static_cast<GNRelationship*>(cached);
    }
    GNRelationship* found = nullptr;
    for (int32_t i = 0; _relationships && i < _relationships->getCount(); ++i) {
        auto* relationship = static_cast<GNRelationship*>(_relationships->getObjectAtIndex(i));
        if (key->isEqual(relationship->getNameToDestination())) {
            found = relationship;
            break;
        }
    }
    // Runs without this description's lock, because the superclass takes its own and finding it
    // may need the registry's.
    if (!found)
        if (GNClassDescription* superclass = getSuperclassDescription())
            found = superclass->getRelationshipForKey(key);
    if (found) {
        // The cache gets its own copy of the key, so a caller who later changes a mutable string
        // cannot disturb the entry.
        GNRef<GNString> cacheKey = GNRef<GNString>::adopt(GNString::createRetainedWithCString(key->getCString()));
        std::lock_guard<std::mutex> guard(_cacheMutex);
        if (!_relationshipCache)
            _relationshipCache = createRetainedCache();
        _relationshipCache->setObjectForKey(found, cacheKey);
    }
    return found;
}

// All attributes, inherited ones included, come before relationships: an inherited attribute wins
// over a relationship of the same name in this class.
GNProperty* GNClassDescription::getPropertyForKey(GNString* key)
{
    if (GNAttribute* attribute = getAttributeForKey(key))
        return attribute;
    return getRelationshipForKey(key);
}

GNList* GNClassDescription::getAllRelationships()
{
    GNList* all = GNList::createWithObjects();
    if (GNClassDescription* superclass = getSuperclassDescription())
        all->addObjectsFromList(superclass->getAllRelationships());
    all->addObjectsFromList(_relationships);
    return all;
}

// Relationships without a name are left out, so the result can be shorter than
// getAllRelationships.
GNList* GNClassDescription::getAllRelationshipNames()
{
    GNList* relationships = getAllRelationships();
    GNList* names = GNList::createWithObjects();
    for (int32_t i = 0; i < relationships->getCount(); ++i)
        if (GNString* name = static_cast<GNRelationship*>(relationships->getObjectAtIndex(i))->getNameToDestination())
            names->addObject(name);
    return names;
}

// Lists the superclass's properties first, then this class's attributes, then its relationships. A
// redeclared name appears once for each class that declares it, unlike in getKeyValueCodingKeys.
GNList* GNClassDescription::getAllProperties()
{
    GNList* all = GNList::createWithObjects();
    if (GNClassDescription* superclass = getSuperclassDescription())
        all->addObjectsFromList(superclass->getAllProperties());
    all->addObjectsFromList(_attributes);
    all->addObjectsFromList(_relationships);
    return all;
}

// Lists the keys that go into a keyed archive, without transient properties. The result is the
// cached list itself, so callers must not change it.
GNList* GNClassDescription::getKeyValueCodingKeys()
{
    {
        std::lock_guard<std::mutex> guard(_cacheMutex);
        if (_keyValueCodingKeys)
            return _keyValueCodingKeys;
    }
    // Built without the pool: the first archive may be written from anywhere.
    GNRef<GNList> keys = GNList::allocAndInit();
    // Each class is inserted at the front, so the chain runs from the root down and inherited keys
    // precede those a subclass adds.
    std::vector<GNClassDescription*> chain;
    for (GNClassDescription* description = this; description;
         description = description->getSuperclassDescription())
        chain.insert(chain.begin(), description);
    for (GNClassDescription* description : chain) {
        for (GNList* properties : { description->_attributes.get(), description->_relationships.get() }) {
            for (int32_t i = 0; properties && i < properties->getCount(); ++i) {
                auto* property = static_cast<GNProperty*>(properties->getObjectAtIndex(i));
                GNString* key = property->getKey();
                // A subclass's property of an inherited name is the same key:
                // a keyed archive must not hold it twice.
                if (key && !property->isTransient() && !keys->containsObject(key))
                    keys->addObject(key);
            }
        }
    }
    // The walk above ran without the lock, since climbing may reach the registry. If another
    // thread stored its list meanwhile, that one is kept and returned.
    std::lock_guard<std::mutex> guard(_cacheMutex);
    if (!_keyValueCodingKeys)
        _keyValueCodingKeys = keys;
    return _keyValueCodingKeys;
}

GNClassDescription* GNClassDescription::resolveClassName(GNString* className)
{
    // Class models are where descriptions read from files live; until a
    // description belongs to one, names resolve through the registry.
    return className ? getClassDescriptionWithName(className) : nullptr;
}

GNClassDescription* GNClassDescription::getDestinationClassDescriptionOfRelationship(GNRelationship* relationship)
{
    return relationship ? resolveClassName(relationship->getDestinationClassname()) : nullptr;
}

// Inherited relationships count as well. The destination must resolve to this very description: a
// copy with the same class name matches by name but fails the second test. Without a description
// or class name the list is empty.
GNList* GNClassDescription::getRelationshipsToClassDescription(GNClassDescription* description)
{
    GNList* found = GNList::createWithObjects();
    GNString* wanted = description ? description->getClassname() : nullptr;
    if (!wanted)
        return found;
    GNList* relationships = getAllRelationships();
    for (int32_t i = 0; i < relationships->getCount(); ++i) {
        auto* relationship = static_cast<GNRelationship*>(relationships->getObjectAtIndex(i));
        // Names first: resolving every destination would look up (and log)
        // classes that have nothing to do with the question.
        if (wanted->isEqual(relationship->getDestinationClassname())
            && getDestinationClassDescriptionOfRelationship(relationship) == description)
            found->addObject(relationship);
    }
    return found;
}

// Finds the relationship that leads back. The name given by nameToSource decides if the
// destination has it; otherwise a back relationship is accepted only when it is the single one. An
// unknown key or an unresolved destination gives null.
GNRelationship* GNClassDescription::getInverseRelationship(GNString* key)
{
    GNRelationship* relationship = getRelationshipForKey(key);
    GNClassDescription* destination = getDestinationClassDescriptionOfRelationship(relationship);
    if (!destination)
        return nullptr;
    if (GNString* inverseName = relationship->getNameToSource())
        if (GNRelationship* named = destination->getRelationshipForKey(inverseName))
            return named;
    // With two or more ways back the choice would be a guess, so the answer is null. A class with
    // `parent` and `children`, both leading to itself, therefore needs nameToSource.
    GNList* candidates = destination->getRelationshipsToClassDescription(this);
    if (candidates->getCount() != 1)
        return nullptr;
    auto* candidate = static_cast<GNRelationship*>(candidates->getObjectAtIndex(0));
    // Happens when a class has one relationship to itself, say only `parent`: the single candidate
    // is the relationship that was asked about, and it is not its own inverse.
    if (candidate == relationship)
        return nullptr;
    // Two ends that both own would each keep the other alive.
    if (candidate->sourceOwnsDestination() && relationship->sourceOwnsDestination())
        return nullptr;
    return candidate;
}

namespace {

GNClassDescription* classDescriptionOfProperty(GNClassDescription* owner, GNProperty* property)
{
    if (GNRelationship* relationship = asRelationship(property))
        return owner->getDestinationClassDescriptionOfRelationship(relationship);
    auto* attribute = dynamic_cast<GNAttribute*>(property);
    // An attribute leads to a class only if it holds an object and its declaration named the
    // class; scalars and untyped objects give null.
    if (isObjectTypeAttribute(attribute))
        if (GNString* className = attribute->getType()->getClassname())
            return getClassDescriptionWithName(className);
    return nullptr;
}

} // namespace

// Relationships are asked first here, the reverse of getPropertyForKey, so if a name is both, the
// relationship's destination is the answer.
GNClassDescription* GNClassDescription::getClassDescriptionForKey(GNString* key)
{
    if (GNRelationship* relationship = getRelationshipForKey(key))
        return classDescriptionOfProperty(this, relationship);
    return classDescriptionOfProperty(this, getAttributeForKey(key));
}

GNClassDescription* GNClassDescription::getClassDescriptionForKeyPath(GNString* keyPath)
{
    if (!GNKeyPathHasComponents(keyPath))
        return getClassDescriptionForKey(keyPath);
    GNProperty* last = getLastPropertyOfKeyPath(keyPath);
    // The property's owner is the class that declared it, possibly at the far end of the path, and
    // its destination is resolved from there. A property without an owner falls back to this
    // description.
    GNClassDescription* owner = last ? last->getOwnerClassDescription() : nullptr;
    return last ? classDescriptionOfProperty(owner ? owner : this, last) : nullptr;
}

GNList* GNClassDescription::getPotentialValuesForKey(GNString* key)
{
    GNProperty* property = getPropertyForKey(key);
    return property ? property->getPotentialValues() : nullptr;
}

// --- Key paths -------------------------------------------------------------------

GNList* GNClassDescription::getPropertiesOfKeyPath(GNString* keyPath)
{
    // Walks the path one key at a time, moving to the destination class after each relationship.
    // For "album.title" it finds the relationship `album` here, then the attribute `title` in the
    // album's class, and returns both. A key that is neither raises an exception; a null path
    // gives null.
    if (!keyPath)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(_cacheMutex);
        if (_keyPathCache)
            if (GNObject* cached = _keyPathCache->getObjectForKey(keyPath))
                return static_cast<GNList*>(cached);
    }
    GNRef<GNList> properties = GNList::allocAndInit();
    GNClassDescription* current = this;
    for (const std::string& component : GNKeyPathComponents(keyPath)) {
        GNRef<GNString> key = GNRef<GNString>::adopt(GNString::createRetainedWithCString(component.c_str()));
        if (current) {
            if (GNAttribute* attribute = current->getAttributeForKey(key)) {
                properties->addObject(attribute);
                // An attribute ends the walk, because it has no description to continue in.
                // Components after it are not looked up and do not appear in the result.
                break;
            }
            if (GNRelationship* relationship = current->getRelationshipForKey(key)) {
                properties->addObject(relationship);
                // May become null when the destination class is unknown. That is harmless for the
                // last component, but a further one then raises the exception below.
                current = current->getDestinationClassDescriptionOfRelationship(relationship);
                continue;
            }
        }
        GNString* className = current ? current->getClassname() : nullptr;
        GNException::raiseWithFormat("GNInternalInconsistencyException",
            "initWithClassDescriptionAndPath: failed for key:%s in classdescription:%s", component.c_str(),
            className ? className->getCString() : "");
        return nullptr;
    }
    GNRef<GNString> cacheKey = GNRef<GNString>::adopt(GNString::createRetainedWithCString(keyPath->getCString()));
    std::lock_guard<std::mutex> guard(_cacheMutex);
    if (!_keyPathCache)
        _keyPathCache = createRetainedCache();
    if (GNObject* cached = _keyPathCache->getObjectForKey(cacheKey))
        return static_cast<GNList*>(cached);  // another thread walked it meanwhile
    _keyPathCache->setObjectForKey(properties, cacheKey);
    // The cache keeps the list alive and shares it between callers: do not change it, and retain
    // it if it must outlast the next flushKeyCache.
    return properties;
}

// Judged by the last property, since relationships before it only lead the way. A path that cannot
// be walked raises an exception instead of answering false.
bool GNClassDescription::isAttributeKeyPath(GNString* keyPath)
{
    return dynamic_cast<GNAttribute*>(getLastPropertyOfKeyPath(keyPath)) != nullptr;
}

bool GNClassDescription::keyPathContainsRelationship(GNString* keyPath)
{
    GNList* properties = getPropertiesOfKeyPath(keyPath);
    for (int32_t i = 0; properties && i < properties->getCount(); ++i)
        if (asRelationship(static_cast<GNProperty*>(properties->getObjectAtIndex(i))))
            return true;
    return false;
}

// One to-many step anywhere is enough, because from there on the path stands for many values and
// not one.
bool GNClassDescription::keyPathContainsToManyRelationship(GNString* keyPath)
{
    GNList* properties = getPropertiesOfKeyPath(keyPath);
    for (int32_t i = 0; properties && i < properties->getCount(); ++i) {
        GNRelationship* relationship = asRelationship(static_cast<GNProperty*>(properties->getObjectAtIndex(i)));
        if (relationship && relationship->isToMany())
            return true;
    }
    return false;
}

GNProperty* GNClassDescription::getLastPropertyOfKeyPath(GNString* keyPath)
{
    GNList* properties = getPropertiesOfKeyPath(keyPath);
    return properties && properties->getCount() > 0 ? static_cast<GNProperty*>(properties->getLastObject())
                                                     : nullptr;
}

// Returns the path up to and including the first relationship of the wanted kind. If `album` is
// to-one and `tracks` to-many, "album.tracks.title" gives "album.tracks" for toMany true and
// "album" for false. Without such a relationship the result is null.
GNString* GNClassDescription::getKeyPathToFirstRelationship(GNString* keyPath, bool toMany)
{
    GNList* properties = getPropertiesOfKeyPath(keyPath);
    std::string path;
    for (int32_t i = 0; properties && i < properties->getCount(); ++i) {
        auto* property = static_cast<GNProperty*>(properties->getObjectAtIndex(i));
        if (i > 0)
            path += '.';
        path += property->getKey() ? property->getKey()->getCString() : "";
        GNRelationship* relationship = asRelationship(property);
        if (relationship && relationship->isToMany() == toMany)
            return GNString::createWithCString(path.c_str());
    }
    return nullptr;
}

// Strips the prefix and the dot after it: "tracks.title" without "tracks" is "title". A path equal
// to the prefix has no dot there and gives null. Reading path[length] stays within the string
// because the first length characters have already matched.
GNString* GNClassDescription::getKeyPathWithoutPrefix(GNString* keyPath, GNString* prefix)
{
    if (!keyPath || !prefix)
        return nullptr;
    const char* path = keyPath->getCString();
    const char* start = prefix->getCString();
    size_t length = strlen(start);
    // Only a whole first component is a prefix: "tracks" is none of "tracksAll.x".
    if (strncmp(path, start, length) != 0 || path[length] != '.')
        return nullptr;
    return GNString::createWithCString(path + length + 1);
}

// Only the last key is turned into a label, by the class it belongs to: "album.trackTitle" becomes
// "Track Title". If a class on the way cannot be resolved, the rest of the path comes back
// unchanged.
GNString* GNClassDescription::getDisplayNameForKeyPath(GNString* keyPath)
{
    if (!keyPath || keyPath->getLength() == 0)
        return keyPath;
    std::vector<std::string> components = GNKeyPathComponents(keyPath);
    if (components.size() == 1)
        return getDisplayNameForKey(keyPath);
    GNString* first = GNString::createWithCString(components[0].c_str());
    GNRelationship* relationship = getRelationshipForKey(first);
    GNClassDescription* destination = getDestinationClassDescriptionOfRelationship(relationship);
    if (!destination)
        return keyPath;
    // With more than one component there is a dot, so strchr cannot return null here.
    const char* rest = strchr(keyPath->getCString(), '.') + 1;
    return destination->getDisplayNameForKeyPath(GNString::createWithCString(rest));
}

void GNClassDescription::flushKeyCache()
{
    // Released outside the lock: releasing a binding may run arbitrary code.
    GNRef<GNDictionary> relationships;
    GNRef<GNDictionary> bindings;
    GNRef<GNDictionary> keyPaths;
    GNRef<GNList> codingKeys;
    // Declared after the four references on purpose: locals are destroyed in reverse order, so the
    // lock is released first and the old caches after it.
    std::lock_guard<std::mutex> guard(_cacheMutex);
    // Forces findOwnAttribute to rebuild its index at the next look-up. The index holds only
    // hashes and positions, so it can wait until then.
    _attributeIndexCount = -1;
    relationships = std::move(_relationshipCache);
    bindings = std::move(_keyValueGetBindings);
    keyPaths = std::move(_keyPathCache);
    codingKeys = std::move(_keyValueCodingKeys);
}

// --- Get bindings ------------------------------------------------------------------

void GNClassDescription::setKeyValueGetBindingForKey(GNKeyValueGetBinding* binding, GNString* key)
{
    if (!key)
        return;
    GNRef<GNString> cacheKey = GNRef<GNString>::adopt(GNString::createRetainedWithCString(key->getCString()));
    std::lock_guard<std::mutex> guard(_cacheMutex);
    if (!_keyValueGetBindings)
        _keyValueGetBindings = createRetainedCache();
    // A null binding means that the entry is to be removed, so that the next access finds none.
    if (binding)
        _keyValueGetBindings->setObjectForKey(binding, cacheKey);
    else
        _keyValueGetBindings->removeObjectForKey(cacheKey);
}

// For callers that only use the binding at once: the extra reference goes to the autorelease pool.
// Code that may run without a pool should use retainKeyValueGetBindingForKey.
GNKeyValueGetBinding* GNClassDescription::getKeyValueGetBindingForKey(GNString* key)
{
    return retainKeyValueGetBindingForKey(key).autorelease();
}

GNOwned<GNKeyValueGetBinding> GNClassDescription::retainKeyValueGetBindingForKey(GNString* key)
{
    if (!key)
        return nullptr;
    // Retained under the lock: another thread may replace the entry, and
    // with it release the binding, the moment the lock is given back.
    std::lock_guard<std::mutex> guard(_cacheMutex);
    GNObject* binding = _keyValueGetBindings ? _keyValueGetBindings->getObjectForKey(key) : nullptr;
    if (!binding)
        return nullptr;
    // The returned GNOwned takes over this reference, so the caller can use the binding even if
    // flushKeyCache drops the cache meanwhile.
    binding->retain();
    return GNOwned<GNKeyValueGetBinding>(static_cast<GNKeyValueGetBinding*>(binding));
}

// --- Undoable setters ----------------------------------------------------------------

void GNClassDescription::_editClassname(GNString* name)
{
    // Held in a GNRef because setClassname gives up the description's own reference, while the
    // class model still needs the old name afterwards.
    GNRef<GNString> oldName = getClassname();
    // Registered before the change, with the old value and this same method. Undoing therefore
    // runs _editClassname again, which records the way back in turn. The other _edit methods
    // follow this pattern; "v@" is the signature, no result and one object.
    registerUndoWithSelector("_editClassname", "v@", oldName.get());
    setClassname(name);
    if (GNClassModel* model = getClassModel())
        model->renameClass(this, oldName, name);
}

void GNClassDescription::setClassModel(GNClassModel* model)
{
    _classModel = model;
}

GNClassModel* GNClassDescription::getClassModel()
{
    return dynamic_cast<GNClassModel*>(_classModel.get());
}

void GNClassDescription::_editSuperClassname(GNString* name)
{
    registerUndoWithSelector("_editSuperClassname", "v@", getSuperClassname());
    setSuperClassname(name);
}

void GNClassDescription::_editVersion(int32_t version)
{
    registerUndoWithSelector("_editVersion", "vi", getVersion());
    setVersion(version);
}

void GNClassDescription::_editIsAttributeClass(bool isAttributeClass)
{
    registerUndoWithSelector("_editIsAttributeClass", "vc", this->isAttributeClass());
    setIsAttributeClass(isAttributeClass);
}

void GNClassDescription::_editAttributes(GNList* attributes)
{
    // A copy is recorded because setAttributes changes the description's list in place. The list
    // itself would already hold the new attributes by the time of the undo. The two methods below
    // copy for the same reason.
    registerUndoWithSelector("_editAttributes", "v@", GNList::createWithList(getAttributes()));
    setAttributes(attributes);
}

void GNClassDescription::_editRelationships(GNList* relationships)
{
    registerUndoWithSelector("_editRelationships", "v@", GNList::createWithList(getRelationships()));
    setRelationships(relationships);
}

void GNClassDescription::_editActionNames(GNList* actionNames)
{
    registerUndoWithSelector("_editActionNames", "v@", GNList::createWithList(getActionNames()));
    setActionNames(actionNames);
}

// --- Binary coding ----------------------------------------------------------------

void GNClassDescription::encodeWithCoder(GNCoder* coder)
{
    // The version lets initWithCoder tell which fields an archive contains, so it has to be raised
    // whenever a field is added below.
    if (!coder->isKeyedEncoder())
        coder->setVersionForClassname("GNClassDescription", 2);
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // The fields carry no names in this form, so their order is the format: initWithCoder must
    // read them in exactly this sequence, and a new field belongs at the end. Factory, methods and
    // instance variables are not written.
    coder->encodeObject(_classname);
    coder->encodeObject(_attributes);
    coder->encodeObject(_relationships);
    coder->encodeObject(_actionNames);
    coder->encodeObject(_superClassname);
    coder->encodeBool(_isAttributeClass);
}

void GNClassDescription::initWithCoder(GNCoder* coder)
{
    // A keyed archive does not get as far as the version test below, so 0 merely stands in there.
    const int32_t version = coder->isKeyedDecoder() ? 0 : coder->getVersionForClassname("GNClassDescription");
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // Assigned directly, without owners for the properties; awakeFromCoder supplies those.
    _classname = coder->decodeObjectOfClass<GNString>();
    _attributes = coder->decodeObjectOfClass<GNList>();
    _relationships = coder->decodeObjectOfClass<GNList>();
    _actionNames = coder->decodeObjectOfClass<GNList>();
    _superClassname = coder->decodeObjectOfClass<GNString>();
    // Archives of version 1 end before this field. Reading it anyway would consume data that
    // belongs to the next object, so the member keeps its present value.
    if (version > 1)
        _isAttributeClass = coder->decodeBool();
}
