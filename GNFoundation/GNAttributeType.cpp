/*
 * Describes attribute value types and hands out process-wide shared instances of them. The
 * getTypeFor lookups go through findOrAddShared, which works on one table keyed by type code and
 * another keyed by class name, while the createWith functions make a fresh autoreleased object on
 * each call. The _edit methods put undo registration in front of the plain setters. Coding is
 * positional, so encodeWithCoder and initWithCoder must agree on field order and version.
 */
#include "GNFoundation/GNAttributeType.h"

#include "GNFoundation/GNCoder.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"

#include <mutex>

GN_DEFINE_CLASS(GNAttributeType, GNObject)
{
    declaration.attribute("_name", &GNAttributeType::_name)
        .attribute("_cType", &GNAttributeType::_cType)
        .attribute("_classname", &GNAttributeType::_classname)
        .attribute("_maxLength", &GNAttributeType::_maxLength)
        .attribute("_enumName", &GNAttributeType::_enumName)
        .method("setName", &GNAttributeType::setName)
        .method("getName", &GNAttributeType::getName)
        .method("setClassname", &GNAttributeType::setClassname)
        .method("getClassname", &GNAttributeType::getClassname)
        .method("setCType", &GNAttributeType::setCType)
        .method("getCType", &GNAttributeType::getCType)
        .hiddenMethod("_editName", &GNAttributeType::_editName)
        .hiddenMethod("_editCType", &GNAttributeType::_editCType)
        .hiddenMethod("_editClassname", &GNAttributeType::_editClassname)
        .hiddenMethod("_editEnumName", &GNAttributeType::_editEnumName)
        .version(2);
}

namespace {

// Classes may register their attributes on more than one thread, so the two
// tables of shared types are guarded. Nothing else is done under the lock:
// building a type happens outside it, so the lock never waits on the class
// registry's.
struct SharedTypes {
    std::mutex mutex;
    GNDictionary* byCType = nullptr;
    GNDictionary* byClassname = nullptr;
};

SharedTypes& sharedTypes()
{
    // Never destroyed: shared types live for the whole process.
    static SharedTypes* types = [] {
        // A function-local static is initialized once even when several threads arrive together,
        // so building the tables needs no lock. detach() gives up ownership without releasing,
        // which keeps both dictionaries alive afterwards.
        auto* created = new SharedTypes();
        created->byCType = GNDictionary::allocAndInit().detach();
        created->byCType->setUsesHashIndex(true);
        created->byClassname = GNDictionary::allocAndInit().detach();
        created->byClassname->setUsesHashIndex(true);
        return created;
    }();
    return *types;
}

// An immutable copy that belongs to the caller (+1): the tables must not key
// on a string the caller may still change, and they work without a pool.
GNOwned<GNString> createRetainedImmutableCopy(GNString* string)
{
    GNOwned<GNString> copy = GNString::allocAndInit();
    copy->setString(string);
    copy->setImmutable();
    return copy;
}

// Looks up under the lock, builds without it, then looks again before adding. If two threads both
// miss "i", each builds a type, but the second to take the lock again finds the first one's and
// returns that, so callers share one pointer per key.
GNAttributeType* findOrAddShared(GNDictionary* table, GNString* key,
    GNOwned<GNAttributeType> (*build)(GNString* key))
{
    SharedTypes& types = sharedTypes();
    {
        std::lock_guard<std::mutex> guard(types.mutex);
        if (auto* found = static_cast<GNAttributeType*>(table->getObjectForKey(key)))
            return found;
    }
    // Copied only after a miss, so a hit costs no new string. The same immutable copy is passed to
    // build and used as the table's key.
    GNOwned<GNString> ownKey = createRetainedImmutableCopy(key);
    GNOwned<GNAttributeType> created = build(ownKey);
    // A plain pointer is enough: the table keeps the winning type, and a losing `created` is
    // released when this function returns.
    GNAttributeType* answer = created;
    {
        std::lock_guard<std::mutex> guard(types.mutex);
        // Another thread may have built the same type meanwhile: its type wins.
        if (auto* found = static_cast<GNAttributeType*>(table->getObjectForKey(ownKey)))
            answer = found;
        else
            table->setObjectForKey(created, ownKey);
    }
    return answer;
}

} // namespace

GNAttributeType::GNAttributeType() = default;
GNAttributeType::~GNAttributeType() = default;

GNAttributeType* GNAttributeType::createWithNameAndCType(GNString* name, GNString* cType)
{
    GNOwned<GNAttributeType> type = allocAndInit();
    type->setName(name);
    type->setCType(cType);
    return type.autorelease();
}

GNAttributeType* GNAttributeType::createWithNameAndClassname(GNString* name, GNString* classname)
{
    GNOwned<GNAttributeType> type = allocAndInit();
    type->setName(name);
    type->setCType(GNString::createStaticWithConstCString("@"));
    type->setClassname(classname);
    return type.autorelease();
}

// Returns an owned reference rather than an autoreleased one, so a shared type can be built on a
// thread that has no pool.
GNOwned<GNAttributeType> GNAttributeType::createRetainedSharedType(GNString* name, GNString* cType, GNString* classname)
{
    GNOwned<GNAttributeType> type = allocAndInit();
    type->setName(name);
    type->setCType(cType);
    type->setClassname(classname);
    return type;
}

GNAttributeType* GNAttributeType::getTypeForCTypeString(GNString* cType)
{
    if (!cType)
        return nullptr;
    // The code serves as both name and type code: "i" gives a type named "i" with code "i" and a
    // null class name.
    return findOrAddShared(sharedTypes().byCType, cType,
        [](GNString* code) { return createRetainedSharedType(code, code, nullptr); });
}

GNAttributeType* GNAttributeType::getTypeForTypeCharacter(char typeCharacter)
{
    const char text[2] = { typeCharacter, '\0' };
    // Needed only for the lookup: the table keys on its own copy, so this string can go when the
    // function returns.
    GNOwned<GNString> cType = GNString::createRetainedWithCString(text);
    GNAttributeType* type = getTypeForCTypeString(cType);
    return type;
}

GNAttributeType* GNAttributeType::getTypeForClassName(GNString* classname)
{
    if (!classname)
        return nullptr;
    // Class names have their own table, so a class whose name equals a type code, say "i", still
    // gets a separate type with the code "@".
    return findOrAddShared(sharedTypes().byClassname, classname, [](GNString* name) {
        return createRetainedSharedType(name, GNString::createStaticWithConstCString("@"), name);
    });
}

GNString* GNAttributeType::getName()
{
    return _name;
}

void GNAttributeType::setName(GNString* name)
{
    _name = name;
}

GNString* GNAttributeType::getCType()
{
    return _cType;
}

void GNAttributeType::setCType(GNString* cType)
{
    _cType = cType;
}

GNString* GNAttributeType::getClassname()
{
    return _classname;
}

void GNAttributeType::setClassname(GNString* classname)
{
    _classname = classname;
}

GNString* GNAttributeType::getEnumName()
{
    return _enumName;
}

void GNAttributeType::setEnumName(GNString* enumName)
{
    _enumName = enumName;
}

int32_t GNAttributeType::getMaxLength()
{
    return _maxLength;
}

void GNAttributeType::setMaxLength(int32_t maxLength)
{
    _maxLength = maxLength;
}

void GNAttributeType::_editName(GNString* name)
{
    // Registration must come first, while getName() still answers the old value. The selector
    // registered is _editName itself, so running the undo registers the value it replaces in turn.
    // The other _edit methods follow the same order.
    registerUndoWithSelector("_editName", "v@", getName());
    setName(name);
}

void GNAttributeType::_editCType(GNString* cType)
{
    registerUndoWithSelector("_editCType", "v@", getCType());
    setCType(cType);
}

void GNAttributeType::_editClassname(GNString* classname)
{
    registerUndoWithSelector("_editClassname", "v@", getClassname());
    setClassname(classname);
}

void GNAttributeType::_editEnumName(GNString* enumName)
{
    registerUndoWithSelector("_editEnumName", "v@", getEnumName());
    setEnumName(enumName);
}

void GNAttributeType::releaseObjects()
{
    _name.reset();
    _cType.reset();
    _classname.reset();
    _enumName.reset();
    GNObject::releaseObjects();
}

// --- Binary coding ----------------------------------------------------------------

void GNAttributeType::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    // A keyed encoder gets nothing from this class beyond what the base wrote; initWithCoder
    // returns early in the same way.
    if (coder->isKeyedEncoder())
        return;
    coder->setVersionForClassname("GNAttributeType", 2);
    coder->encodeObject(_name);
    coder->encodeObject(_cType);
    coder->encodeObject(_classname);
    coder->encodeInt(_maxLength);
    coder->encodeObject(_enumName);
}

void GNAttributeType::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // The version tells which fields the data holds: 0 has only name and type code, 1 adds the
    // class name, 2 adds the length limit and enumeration name. Reading version 1 data into a new
    // object thus leaves _maxLength at -1, no limit.
    const int32_t version = coder->getVersionForClassname("GNAttributeType");
    _name = coder->decodeObjectOfClass<GNString>();
    _cType = coder->decodeObjectOfClass<GNString>();
    if (version > 0)
        _classname = coder->decodeObjectOfClass<GNString>();
    if (version > 1) {
        _maxLength = coder->decodeInt();
        _enumName = coder->decodeObjectOfClass<GNString>();
    }
}
