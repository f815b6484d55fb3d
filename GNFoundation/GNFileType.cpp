/*
 * Maps file name extensions and HFS types to GNFileType objects through one process-wide registry.
 * The registry list holds the types in order of registration, and two dictionaries derived from it
 * answer the lookups. They are built at the first lookup and thrown away when a type is registered
 * or a registered type gains a key, so the next lookup builds them afresh. Callers that need an
 * answer for an unregistered extension get a new "Unknown" type, which stays out of the registry.
 */
#include "GNFoundation/GNFileType.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNFileType, GNObject) { }
GNFileType::~GNFileType() = default;


namespace {

// Process-wide and never freed: types are registered for the whole run.
GNList* gRegistry = nullptr;
// Both indexes are null while out of date. Besides the extensions of the types, this one collects
// other spellings that getFileTypeForExtension has already resolved.
GNDictionary* gExtensionIndex = nullptr;
GNDictionary* gHFSIndex = nullptr;
GNString* gUnknownName = nullptr;

GNList* registry()
{
    if (!gRegistry)
        gRegistry = GNList::allocAndInit().detach();
    return gRegistry;
}

// Nothing is patched in place: a replaced type may have hidden an earlier one under the same key,
// and only a full rebuild brings that one back.
void dropIndexes()
{
    if (gExtensionIndex)
        gExtensionIndex->release();
    if (gHFSIndex)
        gHFSIndex->release();
    gExtensionIndex = nullptr;
    gHFSIndex = nullptr;
}

// Later types win over earlier ones for the same key.
void buildIndexes()
{
    if (gExtensionIndex && gHFSIndex)
        return;
    dropIndexes();
    gExtensionIndex = GNDictionary::allocAndInit().detach();
    gHFSIndex = GNDictionary::allocAndInit().detach();
    gExtensionIndex->setUsesHashIndex(true);
    gHFSIndex->setUsesHashIndex(true);
    GNList* types = registry();
    for (int32_t i = 0; i < types->getCount(); ++i) {
        auto* type = static_cast<GNFileType*>(types->getObjectAtIndex(i));
        GNList* extensions = type->getExtensions();
        // Setting a key again replaces its type, which gives the later registration precedence: if
        // types 0 and 3 both list "dat", "dat" leads to type 3.
        for (int32_t e = 0; e < extensions->getCount(); ++e)
            gExtensionIndex->setObjectForKey(type, extensions->getObjectAtIndex(e));
        GNList* hfsTypes = type->getHFSTypes();
        for (int32_t h = 0; h < hfsTypes->getCount(); ++h)
            gHFSIndex->setObjectForKey(type, hfsTypes->getObjectAtIndex(h));
    }
}

GNString* unknownName()
{
    if (!gUnknownName) {
        gUnknownName = GNGetLocalizedString("Unknown");
        // The extra reference keeps the cached string alive for later calls.
        gUnknownName->retain();
    }
    return gUnknownName;
}

} // namespace

void GNFileType::initObject()
{
    GNObject::initObject();
    _extensions = GNList::allocAndInit();
    _hfsTypes = GNList::allocAndInit();
    registry();
}

void GNFileType::releaseObjects()
{
    _name.reset();
    _identifier.reset();
    _extensions.reset();
    _hfsTypes.reset();
    GNObject::releaseObjects();
}

// Compares by identity, not isEqual: an equal but separate object has no entries in the indexes,
// so changing it need not drop them.
bool GNFileType::isRegistered()
{
    return gRegistry && gRegistry->containsObjectIdenticalTo(this);
}

void GNFileType::setName(GNString* name)
{
    _name = name;
}

GNString* GNFileType::getName()
{
    return _name.get();
}

void GNFileType::setIdentifier(GNString* identifier)
{
    _identifier = identifier;
    if (isRegistered())
        dropIndexes();
}

GNString* GNFileType::getIdentifier()
{
    return _identifier.get();
}

// Order matters, since the extension added last becomes the default one. Add through this method
// rather than to the list from getExtensions, or the indexes of a registered type miss the new
// key.
void GNFileType::addExtension(GNString* extension)
{
    GN_ASSERT_TEXT(extension, "extension");
    GN_ASSERT_TEXT(extension->getLength(), "extension->getLength()");
    GN_ASSERT_TEXT(_extensions, "_extensions");
    _extensions->addObject(extension);
    if (isRegistered())
        dropIndexes();
}

GNList* GNFileType::getExtensions()
{
    GN_ASSERT_TEXT(_extensions, "_extensions");
    return _extensions.get();
}

// With "jpeg" added first and "jpg" second, this gives "jpg".
GNString* GNFileType::getDefaultExtension()
{
    return static_cast<GNString*>(_extensions->getLastObject());
}

void GNFileType::addHFSType(GNString* hfsType)
{
    GN_ASSERT_TEXT(hfsType, "hfsType");
    GN_ASSERT_TEXT(hfsType->getLength() == 4, "hfsType->getLength() == 4");
    GN_ASSERT_TEXT(_hfsTypes, "_hfsTypes");
    _hfsTypes->addObject(hfsType);
    if (isRegistered())
        dropIndexes();
}

GNList* GNFileType::getHFSTypes()
{
    return _hfsTypes.get();
}

// Two identifiers decide alone, whatever the extensions. If one or both are missing, a type
// without an identifier and with a single extension equals any type that lists that extension: a
// bare "png" type equals a registered one with "png" and "apng". Two types without identifiers are
// also equal when their extension lists are. Equality is therefore not transitive: the bare type
// can equal two types that differ from each other.
bool GNFileType::isEqual(GNObject* other)
{
    auto* type = dynamic_cast<GNFileType*>(other);
    if (!type)
        return false;
    if (type == this)
        return true;
    if (_identifier) {
        if (type->_identifier && _identifier->isEqual(type->_identifier))
            return true;
    } else {
        if (!type->_identifier && _extensions->isEqual(type->_extensions))
            return true;
        if (_extensions->getCount() == 1 && type->_extensions->containsObject(getDefaultExtension()))
            return true;
    }
    // Only this type's single extension could have matched a type with an identifier, and that was
    // tested above. What remains is the mirrored case, which keeps the comparison symmetric.
    if (type->_identifier)
        return false;
    return type->_extensions->getCount() == 1 && _extensions->containsObject(type->getDefaultExtension());
}

// --- The registry -------------------------------------------------------------------

void GNFileType::registerFileType(GNFileType* type)
{
    GN_ASSERT_TEXT(type, "type");
    GNList* types = registry();
    type->retain();  // the equal type found may be this very object
    for (int32_t i = 0; i < types->getCount(); ++i) {
        if (types->getObjectAtIndex(i)->isEqual(type)) {
            types->removeObjectAtIndex(i);
            break;
        }
    }
    types->addObject(type);
    type->release();
    dropIndexes();
}

void GNFileType::registerFileTypes(GNList* types)
{
    for (int32_t i = 0; types && i < types->getCount(); ++i)
        registerFileType(static_cast<GNFileType*>(types->getObjectAtIndex(i)));
}

// Returns the live list, not a copy. Register through registerFileType, because direct changes to
// the list do not drop the indexes.
GNList* GNFileType::getRegisteredFileTypes()
{
    return registry();
}

void GNFileType::removeAllRegisteredFileTypesForTesting()
{
    registry()->removeAllObjects();
    dropIndexes();
}

// Tries the exact key first, then compares the keys one by one under option 1. Null means no
// registered type matched; such a miss is not remembered and walks the keys again next time.
GNFileType* GNFileType::getFileTypeForExtension(GNString* extension)
{
    if (!extension)
        return nullptr;
    buildIndexes();
    if (auto* type = static_cast<GNFileType*>(gExtensionIndex->getObjectForKey(extension)))
        return type;
    GNList* keys = gExtensionIndex->getKeys();
    for (int32_t i = 0; keys && i < keys->getCount(); ++i) {
        auto* key = static_cast<GNString*>(keys->getObjectAtIndex(i));
        if (key->compareWithOptions(extension, 1) == 0) {
            auto* type = static_cast<GNFileType*>(gExtensionIndex->getObjectForKey(key));
            // Stores the spelling asked for as a further key, so the next such call succeeds at
            // once. The copy keeps a caller's later edits to a mutable string from changing the
            // key.
            GNString* asked = extension->copyIfMutable();
            gExtensionIndex->setObjectForKey(type, asked);
            return type;
        }
    }
    return nullptr;
}

GNFileType* GNFileType::getFileTypeForHFSType(GNString* hfsType)
{
    if (!hfsType)
        return nullptr;
    buildIndexes();
    return static_cast<GNFileType*>(gHFSIndex->getObjectForKey(hfsType));
}

GNFileType* GNFileType::getRegisteredFileTypeForFilePath(GNFilePath* path)
{
    GN_ASSERT_TEXT(path, "filePath");
    GNString* posix = path->getPosixPath();
    if (!posix)
        return nullptr;
    // Taking the last component first keeps a dot in a folder name from counting: "/a.b/readme" is
    // judged by "readme".
    return getFileTypeForExtension(posix->getLastPathComponent()->getPathExtension());
}

GNFileType* GNFileType::createUnknownTypeWithExtension(GNString* extension)
{
    GNFileType* type = GNFileType::create();
    type->setName(unknownName());
    // addExtension asserts a non-empty text, so a name without an extension yields a type with an
    // empty list.
    if (extension && extension->getLength() > 0)
        type->addExtension(extension);
    return type;
}

// Only builds the type; registering it is a separate step. The last extension given becomes the
// default.
GNFileType* GNFileType::createPermanentType(const char* nameKey, const char* identifier,
    std::initializer_list<const char*> extensions, std::initializer_list<const char*> hfsTypes)
{
    GNFileType* type = GNFileType::allocAndInit().detach();  // kept for the life of the process
    type->setName(GNGetLocalizedString(nameKey));
    type->setIdentifier(GNString::createStaticWithConstCString(identifier));
    for (const char* extension : extensions)
        type->addExtension(GNString::createStaticWithConstCString(extension));
    for (const char* hfsType : hfsTypes)
        type->addHFSType(GNString::createStaticWithConstCString(hfsType));
    return type;
}

// Falls back to a new unknown type where getRegisteredFileTypeForFilePath returns null, and
// requires a path that has a posix path.
GNFileType* GNFileType::getFileTypeForFilePath(GNFilePath* path)
{
    GN_ASSERT_TEXT(path, "filePath");
    GNString* posix = path->getPosixPath();
    GN_ASSERT_TEXT(posix, "posixPath");
    if (GNFileType* type = getRegisteredFileTypeForFilePath(path))
        return type;
    return createUnknownTypeWithExtension(posix->getLastPathComponent()->getPathExtension());
}

GNList* GNFileType::getFileTypesForTypesOrExtensions(GNList* list)
{
    if (!list)
        return nullptr;
    bool onlyTypes = true;
    for (int32_t i = 0; i < list->getCount() && onlyTypes; ++i)
        onlyTypes = dynamic_cast<GNFileType*>(list->getObjectAtIndex(i)) != nullptr;
    // The caller's own list comes back when it holds nothing but types, or is empty, so the result
    // is not necessarily a new list.
    if (onlyTypes)
        return list;
    GNList* result = GNList::create();
    for (int32_t i = 0; i < list->getCount(); ++i) {
        GNObject* element = list->getObjectAtIndex(i);
        if (auto* type = dynamic_cast<GNFileType*>(element)) {
            result->addObject(type);
            continue;
        }
        auto* text = dynamic_cast<GNString*>(element);
        if (!text || text->getLength() == 0)
            continue;
        // A text is taken as an extension first, then as an HFS type, so a four-letter text that
        // is both resolves by extension.
        GNFileType* type = getFileTypeForExtension(text);
        if (!type)
            type = getFileTypeForHFSType(text);
        if (!type)
            type = createUnknownTypeWithExtension(text);
        result->addObject(type);
    }
    return result;
}

GNList* GNFileType::getExtensionsOfFileTypes(GNList* types)
{
    GNList* result = GNList::create();
    for (int32_t i = 0; types && i < types->getCount(); ++i) {
        auto* type = dynamic_cast<GNFileType*>(types->getObjectAtIndex(i));
        // Extensions shared by several types appear once: "jpg", "jpeg" and then "jpg", "jpe" give
        // three entries.
        if (type)
            result->addObjectsFromListIfAbsent(type->getExtensions());
    }
    return result;
}

// Removes at most one extension, at the first match. A path whose extension is not in the list is
// returned as the same object.
GNString* GNFileType::getPathWithoutExtensionOfTypes(GNString* path, GNList* typesOrExtensions)
{
    if (!path)
        return nullptr;
    for (int32_t i = 0; typesOrExtensions && i < typesOrExtensions->getCount(); ++i) {
        GNObject* element = typesOrExtensions->getObjectAtIndex(i);
        if (auto* type = dynamic_cast<GNFileType*>(element)) {
            GNList* extensions = type->getExtensions();
            for (int32_t e = 0; e < extensions->getCount(); ++e) {
                if (path->hasPathExtension(static_cast<GNString*>(extensions->getObjectAtIndex(e))))
                    return path->getPathWithoutExtension();
            }
        } else if (auto* extension = dynamic_cast<GNString*>(element)) {
            if (path->hasPathExtension(extension))
                return path->getPathWithoutExtension();
        }
    }
    return path;
}
