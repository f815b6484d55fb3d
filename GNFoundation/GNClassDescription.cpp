#include "GNFoundation/GNClassDescription.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNObjectHashTable.h"
#include "GNFoundation/GNString.h"

#include <cstring>
#include <mutex>

GN_DEFINE_CLASS(GNClassDescription, GNObject)
{
    declaration.instanceVariable("_classname", &GNClassDescription::_classname)
        .instanceVariable("_superClassname", &GNClassDescription::_superClassname)
        .instanceVariable("_attributes", &GNClassDescription::_attributes)
        .instanceVariable("_relationships", &GNClassDescription::_relationships)
        .instanceVariable("_actionNames", &GNClassDescription::_actionNames)
        .instanceVariable("_isAttributeClass", &GNClassDescription::_isAttributeClass)
        .instanceVariable("_classModel", &GNClassDescription::_classModel)
        .method("getClassname", &GNClassDescription::getClassname)
        .method("getSuperClassname", &GNClassDescription::getSuperClassname)
        .method("getAttributes", &GNClassDescription::getAttributes)
        .method("getRelationships", &GNClassDescription::getRelationships)
        .method("getActionNames", &GNClassDescription::getActionNames)
        .method("getAllActionNames", &GNClassDescription::getAllActionNames)
        .method("setClassname", &GNClassDescription::setClassname)
        .method("setSuperClassname", &GNClassDescription::setSuperClassname)
        .method("setActionNames", &GNClassDescription::setActionNames)
        .version(2);
    // As their methods are written, getOutlets, setOutlets, setAttributes and
    // setRelationships join this table advertised; getAllRelationshipNames and
    // the undoable "_edit" setters join it hidden.
}

namespace {

struct Registry {
    std::recursive_mutex mutex;
    GNDictionary* descriptions = nullptr;  // created by the first registration, never released
};

Registry& registry()
{
    static Registry* instance = new Registry();
    return *instance;
}

GNDictionary* ensureDictionary()
{
    Registry& r = registry();
    if (!r.descriptions) {
        r.descriptions = GNDictionary::allocAndInit();
        r.descriptions->setUsesHashIndex(true);
    }
    return r.descriptions;
}

// Keys of registry entries live as long as the registry.
GNString* retainedName(const char* name)
{
    return GNString::createRetainedWithCString(name);
}

} // namespace

// --- The declaration mechanism's hooks -------------------------------------

GNInstanceVariable::GNInstanceVariable(const char* name, char typeCode, int32_t size)
    : _name(name)
    , _typeCode(typeCode)
    , _size(size)
{
}

GNInstanceVariable::~GNInstanceVariable() = default;

GNMethodEntry::GNMethodEntry(const char* name, std::string signature, bool advertised)
    : _name(name ? name : "")
    , _signature(std::move(signature))
    , _advertised(advertised)
{
}

GNMethodEntry::~GNMethodEntry() = default;

GNObject* GNInstanceVariable::getObjectInObject(GNObject*) const
{
    return nullptr;
}

bool GNInstanceVariable::setObjectInObject(GNObject*, GNObject*) const
{
    return false;
}

void GNClassDeclarationAddMethod(GNClassDescription* description, GNMethodEntry* method)
{
    description->addMethod(method);
}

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

GNClassDescription* GNRegisterClassSlow(GNClassSlot& slot, const char* className, const char* superclassName,
    GNObjectFactory factory, int32_t instanceSize, GNClassDeclarationApplier apply)
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.mutex);
    if (GNClassDescription* description = slot.description.load(std::memory_order_acquire))
        return description;
    // Asked again while its own registration runs (registering a class makes
    // objects of the registry's classes): no description yet.
    if (slot.registering.load())
        return nullptr;
    slot.registering.store(true);
    GNClassDescription* description = superclassName
        ? registerClassDescription(className, factory, superclassName)
        : registerClassDescriptionWithoutSuperclass(className, factory);
    description->retain();  // the slot's own reference: a later registration may replace the entry
    description->setInstanceSize(instanceSize);
    apply(description);
    slot.description.store(description, std::memory_order_release);
    slot.registering.store(false);
    return description;
}

// --- Registry ----------------------------------------------------------------

GNClassDescription* registerClassDescription(const char* className, GNObjectFactory factory,
    const char* superclassName)
{
    GN_ASSERT_TEXT(className, "classname");
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.mutex);
    GNDictionary* descriptions = ensureDictionary();
    GNClassDescription* description = GNClassDescription::allocAndInit();
    GNRef<GNString> name = GNRef<GNString>::adopt(retainedName(className));
    description->setClassname(name);
    if (factory)
        description->setNewObjectFunction(factory);
    if (superclassName) {
        GNRef<GNString> superName = GNRef<GNString>::adopt(retainedName(superclassName));
        description->setSuperClassname(superName);
    }
    descriptions->setObjectForKey(description, name);
    description->release();
    return description;
}

GNClassDescription* registerClassDescriptionWithoutSuperclass(const char* className, GNObjectFactory factory)
{
    return registerClassDescription(className, factory, nullptr);
}

void registerExistingClassDescription(GNClassDescription* description)
{
    GN_ASSERT_TEXT(description, "d");
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.mutex);
    ensureDictionary()->setObjectForKey(description, description->getClassname());
}

GNClassDescription* getClassDescriptionWithName(GNString* className)
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.mutex);
    if (!r.descriptions)
        return nullptr;
    GNClassDescription* description = className
        ? static_cast<GNClassDescription*>(r.descriptions->getObjectForKey(className))
        : nullptr;
    if (!description)
        GNLog("Class with name %s not registered.", className ? className->getCString() : "");
    return description;
}

GNClassDescription* getClassDescriptionWithName(const char* className)
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.mutex);
    if (!r.descriptions)
        return nullptr;
    if (!className) {
        GNLog("Class with name %s not registered.", "");
        return nullptr;
    }
    GNRef<GNString> name = GNRef<GNString>::adopt(GNString::createRetainedWithCString(className));
    return getClassDescriptionWithName(name.get());
}

GNList* getRegisteredClassDescriptions()
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.mutex);
    return r.descriptions ? r.descriptions->getObjects() : nullptr;
}

GNObject* createObjectWithClassName(const char* className)
{
    GNClassDescription* description = getClassDescriptionWithName(className);
    GNObject* object = description ? description->createNewObject() : nullptr;
    if (object)
        object->init();
    return object;
}

// --- GNClassDescription ------------------------------------------------------

GNClassDescription::GNClassDescription() = default;

GNClassDescription::~GNClassDescription()
{
    for (GNInstanceVariable* variable : _instanceVariables)
        delete variable;
    for (auto& [name, method] : _methods)
        delete method;
}

void GNClassDescription::initObject()
{
    GNObject::initObject();
    _attributes = GNRef<GNList>::adopt(GNList::allocAndInit());
    _relationships = GNRef<GNList>::adopt(GNList::allocAndInit());
    _actionNames = GNRef<GNList>::adopt(GNList::allocAndInit());
}

void GNClassDescription::releaseObjects()
{
    _superclassDescription.reset();
    _classname.reset();
    _superClassname.reset();
    _attributes.reset();
    _relationships.reset();
    _actionNames.reset();
    _unhandledActionNames.reset();
    GNObject::releaseObjects();
}

void GNClassDescription::setClassname(GNString* name)
{
    _classname = name;
}

void GNClassDescription::setSuperClassname(GNString* name)
{
    _superClassname = name;
    _superclassDescription.reset();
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
    if (!_actionNames)
        _actionNames = GNRef<GNList>::adopt(GNList::allocAndInit());
    _actionNames->addObject(actionName);
}

void GNClassDescription::setActionNames(GNList* actionNames)
{
    if (!_actionNames)
        _actionNames = GNRef<GNList>::adopt(GNList::allocAndInit());
    _actionNames->setObjectsFromList(actionNames);
}

GNList* GNClassDescription::getAllActionNames()
{
    GNList* all = GNList::createWithObjects();
    if (GNClassDescription* superclass = getSuperclassDescription())
        all->addObjectsFromList(superclass->getAllActionNames());
    all->addObjectsFromList(_actionNames);
    return all;
}

void GNClassDescription::addInstanceVariable(GNInstanceVariable* variable)
{
    _instanceVariables.push_back(variable);
}

GNInstanceVariable* GNClassDescription::getInstanceVariableForKey(GNString* key)
{
    if (!key)
        return nullptr;
    const char* text = key->getCString();
    for (GNClassDescription* description = this; description;
         description = description->getSuperclassDescription()) {
        for (GNInstanceVariable* variable : description->_instanceVariables)
            if (strcmp(variable->getKey(), text) == 0)
                return variable;
    }
    return nullptr;
}

bool GNClassDescription::hasInstanceVariables()
{
    for (GNClassDescription* description = this; description;
         description = description->getSuperclassDescription()) {
        if (!description->_instanceVariables.empty())
            return true;
    }
    return false;
}

void GNClassDescription::addMethod(GNMethodEntry* method)
{
    GN_ASSERT_TEXT(method, "method");
    auto found = _methods.find(method->getName());
    if (found != _methods.end()) {
        GNMethodEntry* replaced = found->second;
        _methods.erase(found);  // its key views the entry's name: drop it first
        delete replaced;
    }
    _methods.emplace(method->getName(), method);
}

const GNMethodEntry* GNClassDescription::getOwnMethodForSelector(const char* selector)
{
    if (!selector)
        return nullptr;
    auto found = _methods.find(selector);
    return found != _methods.end() ? found->second : nullptr;
}

const GNMethodEntry* GNClassDescription::getMethodForSelector(const char* selector)
{
    for (GNClassDescription* description = this; description;
         description = description->getSuperclassDescription()) {
        if (const GNMethodEntry* method = description->getOwnMethodForSelector(selector))
            return method;
    }
    return nullptr;
}

GNClassDescription* GNClassDescription::getSuperclassDescription()
{
    if (_superclassDescription)
        return _superclassDescription;
    if (!_superClassname)
        return nullptr;
    GNClassDescription* found = getClassDescriptionWithName(_superClassname.get());
    if (found && found != this)
        _superclassDescription = found;
    return _superclassDescription;
}

bool GNClassDescription::isSubclassOfClassWithName(GNString* name)
{
    for (GNClassDescription* description = getSuperclassDescription(); description;
         description = description->getSuperclassDescription()) {
        if (description->getClassname() && description->getClassname()->isEqual(name))
            return true;
    }
    return false;
}

GNObject* GNClassDescription::createNewObject()
{
    GNClassDescription* description = this;
    // A description without a factory (one read from an archive, say) borrows
    // the factory of the description registered under the same name.
    for (int guard = 0; description && !description->_newObjectFunction && guard < 64; ++guard) {
        GNClassDescription* registered = getClassDescriptionWithName(description->_classname.get());
        if (registered == description)
            break;
        description = registered;
    }
    if (!description || !description->_newObjectFunction) {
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

void GNClassDescription::addUnhandledActionName(GNString* name)
{
    if (!name)
        return;
    if (!_unhandledActionNames) {
        GNObjectHashTable* names = GNObjectHashTable::allocAndInit();
        names->initWithCapacityUsingIdentity(128, false);
        _unhandledActionNames = GNRef<GNObjectHashTable>::adopt(names);
    }
    if (!_unhandledActionNames->containsObject(name))
        _unhandledActionNames->addObject(name);
}

bool GNClassDescription::isUnhandledActionName(GNString* name)
{
    return name && _unhandledActionNames && _unhandledActionNames->containsObject(name);
}

GNString* GNClassDescription::getDisplayNameForKey(GNString* key)
{
    GNString* out = GNString::allocAndInit();
    const char* text = key ? key->getCString() : "";
    char previous = 0;
    for (const char* c = text; *c; ++c) {
        char character = *c;
        if (c == text && character >= 'a' && character <= 'z')
            character = static_cast<char>(character - 'a' + 'A');
        else if (c != text && character >= 'A' && character <= 'Z' && !(previous >= 'A' && previous <= 'Z'))
            out->appendCString(" ");
        out->appendCStringWithLength(&character, 1);
        previous = *c;
    }
    out->setImmutable();
    return static_cast<GNString*>(out->autorelease());
}

GNString* GNClassDescription::getObjectDescription()
{
    if (_classname)
        return _classname;
    return GNString::createWithCString("ClassDescription");
}
