/*
 * Stores a dictionary as a tree of registry keys and builds it again from such a tree. Reading
 * goes through splitPath to a RegistryReader, which uses the default value of each key below the
 * top to choose how that key is read. Writing first walks the whole object with canStoreTree; then
 * a RegistryWriter walks it again, removes subkeys that no longer belong and reads each leaf back,
 * so that only changed leaves are written. Both directions count depth from 0 at the top
 * dictionary and keep the same limit.
 */
#include "GNFoundation/GNRegistryPropertyList.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPropertyList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"

#include "Platform/PlatformRegistry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// What the system answers for a key it refuses to change (the machine's
// tree is read-only here).
constexpr int32_t kAccessDenied = 5;

PlatformRegistry* store()
{
    return PlatformRegistry::get();
}

std::string childPath(const std::string& parent, const std::string& name)
{
    return parent + "\\" + name;
}

// On failure *kind stays as the caller set it, so in readNode a key without a kind falls through
// to the archive case.
bool readDefaultKind(PlatformRegistryRoot root, const std::string& path, std::string* kind)
{
    PlatformRegistryValue value;
    if (!store()->readValue(root, path, "", &value) || value.kind != PlatformRegistryValue::String)
        return false;
    *kind = value.text;
    return true;
}

// A value stored with another kind counts as missing. *value may be filled even when the answer is
// false, so it is used only after true.
bool readValueOfKind(PlatformRegistryRoot root, const std::string& path, const char* name,
    PlatformRegistryValue::Kind kind, PlatformRegistryValue* value)
{
    return store()->readValue(root, path, name, value) && value->kind == kind;
}

bool setString(PlatformRegistryRoot root, const std::string& path, const char* name, const std::string& text)
{
    PlatformRegistryValue value;
    value.kind = PlatformRegistryValue::String;
    value.text = text;
    return store()->setValue(root, path, name, value);
}

// The bytes are copied into the value, so the caller's buffer is needed only during the call; it
// may be null when length is 0.
bool setBinary(PlatformRegistryRoot root, const std::string& path, const char* name, const void* bytes,
    size_t length)
{
    PlatformRegistryValue value;
    value.kind = PlatformRegistryValue::Binary;
    const auto* begin = static_cast<const uint8_t*>(bytes);
    value.bytes.assign(begin, begin + length);
    return store()->setValue(root, path, name, value);
}

GNString* stringOfUTF8(const std::string& text)
{
    return GNString::createWithBytesAndEncoding(text.data(), static_cast<int32_t>(text.size()), GNStringEncodingUTF8);
}

// The name of an entry's key: its text. Keys that would name the node itself
// or another key (empty, or holding a separator) cannot be stored.
bool keyNameOf(GNObject* key, std::string* name)
{
    // A key that is not a string is stored under its description and comes back as a string, since
    // the reader makes its keys with stringOfUTF8.
    auto* string = dynamic_cast<GNString*>(key);
    if (!string)
        string = key ? key->getObjectDescription() : nullptr;
    *name = string ? string->getUTF8String() : std::string();
    // *name is filled before this test, so canStoreTree can log the text it refuses.
    return !name->empty() && name->find_first_of("\\/") == std::string::npos;
}

// An object outside the property-list classes travels as a binary archive.
GNData* archiveOf(GNObject* object)
{
    return GNArchiver::create()->getDataForRootObject(object);
}

// Only the value classes, and those the allow-list admits, come back out of
// an archive in the registry.
GNObject* objectOfArchive(GNData* data, GNCoder* allowedClasses)
{
    GNUnarchiver* unarchiver = GNUnarchiver::create();
    if (allowedClasses)
        unarchiver->allowClassnamesOfCoder(allowedClasses);
    return unarchiver->getRootObjectForData(data);
}

// A typed value has no node of its own here: it is archived like any other
// object.
using Kind = GNPropertyListKind;

Kind kindOf(GNObject* object)
{
    Kind kind = GNGetPropertyListKind(object);
    return kind == Kind::Value ? Kind::Other : kind;
}

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Dictionary: return "Dict";
    case Kind::List: return "List";
    case Kind::String: return "String";
    case Kind::Number: return "Number";
    case Kind::Data: return "Data";
    case Kind::Value:
    case Kind::Other: return "Object";
    }
    return "Object";
}

// The text of a number's "Value": reals as the shortest text that reads back
// exactly, and 64-bit and char numbers as well as ints.
bool numberText(GNNumber* number, std::string* text)
{
    // The longest integer text is -9223372036854775808, 20 characters and the terminator, which
    // fits.
    char buffer[32];
    // A type code not listed answers false and leaves *text alone; writeNode then deletes "Value",
    // so that no text of an earlier number stays beside the new type.
    switch (number->getTypeCode()) {
    case 'b': *text = number->getBoolValue() ? "YES" : "NO"; return true;
    case 'f':
    case 'd': *text = GNRealText(number->getDoubleValue(), false); return true;
    case 'c':
    case 'i': snprintf(buffer, sizeof buffer, "%d", number->getIntValue()); break;
    case 'l': snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(number->getLongLongValue())); break;
    default: return false;
    }
    *text = buffer;
    return true;
}

// The reverse of numberText: the stored type code decides the type of number, so the text "1"
// comes back as an int, a long long or a real as it was written. An unknown code gives null, and
// the container then leaves the node out.
GNNumber* numberOf(char typeCode, const std::string& text)
{
    switch (typeCode) {
    case 'b': return GNNumber::createWithBool(strcasecmp(text.c_str(), "YES") == 0);
    case 'f': return GNNumber::createWithFloat(GNCreateNumberWithRealText(text.data(), text.size())->getFloatValue());
    case 'd': return GNNumber::createWithDouble(GNCreateNumberWithRealText(text.data(), text.size())->getDoubleValue());
    case 'i':
    case 'c':
    case 'l': {
        int64_t value = GNCreateNumberWithIntegerText(text.data(), text.size())->getLongLongValue();
        if (typeCode == 'l')
            return GNNumber::createWithLongLong(value);
        // Text outside the 32-bit range stops at the nearest limit instead of wrapping:
        // "3000000000" as an int gives 2147483647.
        auto narrow = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
        if (typeCode == 'i')
            return GNNumber::createWithInt(narrow);
        // Set through type and bytes so that the number carries the type code 'c', which
        // isSameLeaf compares.
        GNNumber* number = GNNumber::create();
        auto character = static_cast<char>(narrow);
        number->setValueWithTypeAndBytes('c', &character);
        return number;
    }
    default: return nullptr;
    }
}

// Reads one tree: readNode calls the container readers, which call it for each child. A null child
// only means that it gave nothing, so _tooDeep is needed to mark a tree that must be given up. The
// flag is never cleared, so each tree needs a new reader. The coder is a plain pointer and must
// outlive the reader.
class RegistryReader {
public:
    RegistryReader(PlatformRegistryRoot root, GNCoder* allowedClasses)
        : _root(root)
        , _allowedClasses(allowedClasses)
    {
    }

    bool isTooDeep() const { return _tooDeep; }

    // Autoreleased, or null for a node that gives nothing.
    GNObject* readNode(const std::string& path, int32_t depth)
    {
        std::string kind;
        readDefaultKind(_root, path, &kind);
        if (kind == "Dict")
            return readDictionary(path, depth);
        if (kind == "List")
            return readList(path, depth);
        PlatformRegistryValue value;
        if (kind == "String") {
            if (!readValueOfKind(_root, path, "Value", PlatformRegistryValue::String, &value))
                return nullptr;
            return stringOfUTF8(value.text);
        }
        // Both values are needed: without the type code in the first byte of "Type", the text does
        // not tell which type of number to make.
        if (kind == "Number") {
            PlatformRegistryValue type;
            if (!readValueOfKind(_root, path, "Type", PlatformRegistryValue::Binary, &type) || type.bytes.empty()
                || !readValueOfKind(_root, path, "Value", PlatformRegistryValue::String, &value))
                return nullptr;
            return numberOf(static_cast<char>(type.bytes[0]), value.text);
        }
        // Data and archives both keep their content in a binary "Value". A kind that matches none
        // of the names tested here is read as an archive.
        if (!readValueOfKind(_root, path, "Value", PlatformRegistryValue::Binary, &value))
            return nullptr;
        GNData* data = GNData::createWithBytes(value.bytes.data(), static_cast<int64_t>(value.bytes.size()));
        if (kind == "Data")
            return data;
        // No bytes are a valid empty GNData, but not an archive to decode.
        return value.bytes.empty() ? nullptr : objectOfArchive(data, _allowedClasses);
    }

    // Also the entry for the top key, whose kind is not looked at, so a key just created reads as
    // an empty dictionary.
    GNDictionary* readDictionary(const std::string& path, int32_t depth)
    {
        if (!enter(depth))
            return nullptr;
        GNDictionary* dictionary = GNDictionary::create();
        std::vector<std::string> names;
        store()->getSubkeys(_root, path, &names);
        for (const std::string& name : names) {
            GNObject* object = readNode(childPath(path, name), depth + 1);
            // One branch that is too deep ends the whole read, so the caller never gets a tree
            // with that branch silently cut off.
            if (_tooDeep)
                return nullptr;
            if (object)
                dictionary->setObjectForKey(object, stringOfUTF8(name));
        }
        return dictionary;
    }

private:
    GNList* readList(const std::string& path, int32_t depth)
    {
        if (!enter(depth))
            return nullptr;
        GNList* list = GNList::create();
        std::vector<std::string> names;
        store()->getSubkeys(_root, path, &names);
        // Items are named from 1 and looked up by name, so it does not matter if the store lists
        // them as 1, 10, 2. Reading ends at the first missing number: subkeys 1, 2 and 4 give at
        // most two objects.
        for (size_t i = 1; i <= names.size(); ++i) {
            std::string name = std::to_string(i);
            if (std::find(names.begin(), names.end(), name) == names.end())
                break;
            GNObject* object = readNode(childPath(path, name), depth + 1);
            if (_tooDeep)
                return nullptr;
            // An item that gives nothing is skipped and later ones move up: if 2 of 1, 2, 3 cannot
            // be read, item 3 lands at index 1.
            if (object)
                list->addObject(object);
        }
        return list;
    }

    // Called for containers only. One at exactly the maximum depth is still read, and its leaves
    // may lie one level deeper.
    bool enter(int32_t depth)
    {
        if (depth <= GNPropertyListMaximumDepth)
            return true;
        _tooDeep = true;
        return false;
    }

    PlatformRegistryRoot _root;
    GNCoder* _allowedClasses;
    bool _tooDeep = false;
};

// Leaves are compared before they are written, so that an unchanged tree is
// not written again; the class and the type code must match as well.
bool isSameLeaf(GNObject* stored, GNObject* object)
{
    // The static casts below depend on this test, which ensures that both objects have the same
    // kind. A null stored object counts as different, so the leaf gets written.
    if (!stored || kindOf(stored) != kindOf(object))
        return false;
    // An int 1 and a long long 1 are different leaves, because "Type" has to be rewritten.
    if (auto* number = dynamic_cast<GNNumber*>(object))
        return static_cast<GNNumber*>(stored)->getTypeCode() == number->getTypeCode() && stored->isEqual(object);
    if (auto* data = dynamic_cast<GNData*>(object)) {
        auto* old = static_cast<GNData*>(stored);
        if (old->getLength() != data->getLength())
            return false;
        if (data->getLength() == 0)
            return true;
        // Both buffers stay locked for as long as the pointers from bytes() are in use.
        old->lock();
        data->lock();
        bool same = memcmp(old->bytes(), data->bytes(), static_cast<size_t>(data->getLength())) == 0;
        data->unlock();
        old->unlock();
        return same;
    }
    return stored->isEqual(object);
}

// Whether every key of the tree names a subkey and the tree is no deeper
// than a reader takes, so that a tree that cannot be stored is refused
// before anything is written. Logs the first key that cannot be stored.
bool canStoreTree(GNObject* object, const std::string& path, int32_t depth)
{
    Kind kind = kindOf(object);
    if (kind != Kind::Dictionary && kind != Kind::List)
        return true;
    // The same bound as in RegistryReader::enter, so nesting accepted here is also accepted when
    // the tree is read.
    if (depth > GNPropertyListMaximumDepth) {
        GNLog("GNDictionary::writeToRegistryPath(): '%s' is nested deeper than %d levels", path.c_str(),
            GNPropertyListMaximumDepth);
        return false;
    }
    if (kind == Kind::List) {
        GNList* list = static_cast<GNList*>(object);
        for (int32_t i = 0; i < list->getCount(); ++i)
            if (!canStoreTree(list->getObjectAtIndex(i), childPath(path, std::to_string(i + 1)), depth + 1))
                return false;
        return true;
    }
    auto* dictionary = static_cast<GNDictionary*>(object);
    // Keys and objects are paired by index, here and in writeDictionary, so both lists must have
    // the same order.
    GNList* keys = dictionary->getKeys();
    GNList* objects = dictionary->getObjects();
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        std::string name;
        if (!keyNameOf(keys->getObjectAtIndex(i), &name)) {
            GNLog("GNDictionary::writeToRegistryPath(): cannot store the key '%s' in '%s'", name.c_str(), path.c_str());
            return false;
        }
        if (!canStoreTree(objects->getObjectAtIndex(i), childPath(path, name), depth + 1))
            return false;
    }
    return true;
}

// Writes over what is already stored: a container marks its kind, drops stale subkeys and then
// passes its children to writeNode, which calls back for nested containers. Nothing is rolled
// back, so nodes written before a failure stay.
class RegistryWriter {
public:
    explicit RegistryWriter(PlatformRegistryRoot root)
        : _root(root)
    {
    }

    bool writeDictionary(const std::string& path, GNDictionary* dictionary, int32_t depth)
    {
        if (depth > GNPropertyListMaximumDepth || !setString(_root, path, "", "Dict"))
            return false;
        GNList* keys = dictionary->getKeys();
        std::vector<std::string> names(static_cast<size_t>(keys->getCount()));
        // Every key was checked by canStoreTree.
        for (int32_t i = 0; i < keys->getCount(); ++i)
            keyNameOf(keys->getObjectAtIndex(i), &names[i]);
        std::vector<std::string> existing;
        store()->getSubkeys(_root, path, &existing);
        GNString* parent = stringOfUTF8(path);
        // Stale subkeys would read back as entries, so they go before the children are written. A
        // failed deletion ends the clearing, but the write goes on.
        for (const std::string& name : existing)
            if (std::find(names.begin(), names.end(), name) == names.end()
                && GNRegistryDeletePath(rootCode(), parent, stringOfUTF8(name)) != 0)
                break;
        GNList* objects = dictionary->getObjects();
        for (int32_t i = 0; i < objects->getCount(); ++i)
            if (!writeNode(childPath(path, names[i]), objects->getObjectAtIndex(i), depth + 1))
                return false;
        return true;
    }

private:
    GNRegistryRoot rootCode() const
    {
        return _root == PlatformRegistryRoot::LocalMachine ? GNRegistryRootLocalMachine : GNRegistryRootCurrentUser;
    }

    bool writeList(const std::string& path, GNList* list, int32_t depth)
    {
        if (depth > GNPropertyListMaximumDepth || !setString(_root, path, "", "List"))
            return false;
        std::vector<std::string> existing;
        store()->getSubkeys(_root, path, &existing);
        // Removes items past the new end, which readList would otherwise take as part of the list:
        // two items written over five delete 3, 4 and 5. The loop ends at the first number without
        // a subkey or at a failed deletion.
        for (int32_t i = list->getCount() + 1;; ++i) {
            std::string name = std::to_string(i);
            if (std::find(existing.begin(), existing.end(), name) == existing.end()
                || !store()->deleteKey(_root, path, name))
                break;
        }
        for (int32_t i = 0; i < list->getCount(); ++i)
            if (!writeNode(childPath(path, std::to_string(i + 1)), list->getObjectAtIndex(i), depth + 1))
                return false;
        return true;
    }

    // False only for a dictionary or list node that fails.
    bool writeNode(const std::string& path, GNObject* object, int32_t depth)
    {
        // A leaf whose key cannot be created is skipped and its siblings are still written; a
        // container fails, since its children would have no place.
        if (!store()->createKey(_root, path))
            return kindOf(object) != Kind::Dictionary && kindOf(object) != Kind::List;
        Kind kind = kindOf(object);
        if (kind == Kind::Dictionary)
            return writeDictionary(path, static_cast<GNDictionary*>(object), depth);
        if (kind == Kind::List)
            return writeList(path, static_cast<GNList*>(object), depth);
        // Set before the comparison, because readNode uses the kind to decide which values to
        // read.
        setString(_root, path, "", kindName(kind));
        // Without an allow-list, an archived object outside the value classes does not come back,
        // so it counts as changed and is written each time.
        if (isSameLeaf(RegistryReader(_root, nullptr).readNode(path, depth), object))
            return true;
        switch (kind) {
        case Kind::String:
            // An empty string is stored too, so that it reads back.
            setString(_root, path, "Value", static_cast<GNString*>(object)->getUTF8String());
            break;
        case Kind::Number: {
            auto* number = static_cast<GNNumber*>(object);
            char typeCode = number->getTypeCode();
            setBinary(_root, path, "Type", &typeCode, 1);
            std::string text;
            if (numberText(number, &text))
                setString(_root, path, "Value", text);
            else
                store()->deleteValue(_root, path, "Value");
            break;
        }
        case Kind::Data:
        case Kind::Other: {
            // Both forms end up as a binary "Value"; only the kind written above tells them apart.
            GNData* data = kind == Kind::Data ? static_cast<GNData*>(object) : archiveOf(object);
            // The break leads to a true answer: a leaf that cannot be archived does not stop the
            // rest of the tree.
            if (!data) {
                GNLog("GNDictionary::writeToRegistryPath(): cannot archive the object in '%s'", path.c_str());
                break;
            }
            const int64_t length = data->getLength();
            // The value is written even without bytes, because readNode needs it to exist to
            // answer empty data.
            if (length == 0) {
                setBinary(_root, path, "Value", nullptr, 0);
                break;
            }
            // The lock must cover setBinary, which copies the bytes before it returns.
            data->lock();
            setBinary(_root, path, "Value", data->bytes(), static_cast<size_t>(length));
            data->unlock();
            break;
        }
        case Kind::Dictionary:
        case Kind::List:
        case Kind::Value: break;
        }
        return true;
    }

    PlatformRegistryRoot _root;
};

// The root and the key path below it; false for a path that names no tree
// or fewer than two keys in it.
bool splitPath(GNString* path, PlatformRegistryRoot* root, std::string* keyPath)
{
    if (!path)
        return false;
    std::string text = path->getUTF8String();
    // "HKEY_CURRENT_USER\Software\Example" gives the current user's root and "Software\Example";
    // "HKEY_CURRENT_USER\Software" has only one key and is refused. Root names must match exactly,
    // including case.
    size_t first = text.find('\\');
    if (first == std::string::npos || text.find('\\', first + 1) == std::string::npos)
        return false;
    std::string rootName = text.substr(0, first);
    if (rootName == "HKEY_CURRENT_USER")
        *root = PlatformRegistryRoot::CurrentUser;
    else if (rootName == "HKEY_LOCAL_MACHINE")
        *root = PlatformRegistryRoot::LocalMachine;
    else
        return false;
    *keyPath = text.substr(first + 1);
    return true;
}

} // namespace

namespace {

GNDictionary* readDictionaryAtRegistryPath(GNString* path, GNCoder* allowedClasses, bool createsMissingKey)
{
    PlatformRegistryRoot root;
    std::string keyPath;
    if (!splitPath(path, &root, &keyPath))
        return nullptr;
    // Filled only to learn whether the key exists; the reader lists the subkeys again.
    std::vector<std::string> names;
    // The machine's tree cannot be changed: a key of it is read when it exists.
    if (createsMissingKey ? !store()->createKey(root, keyPath) && !store()->getSubkeys(root, keyPath, &names)
                          : !store()->getSubkeys(root, keyPath, &names))
        return nullptr;
    RegistryReader reader(root, allowedClasses);
    GNDictionary* dictionary = reader.readDictionary(keyPath, 0);
    // The dictionary is already null in this case; only the reason is added here.
    if (reader.isTooDeep())
        GNLog("GNDictionary::createWithRegistryPath(): '%s' is nested deeper than %d levels", keyPath.c_str(),
            GNPropertyListMaximumDepth);
    return dictionary;
}

} // namespace

GNDictionary* GNCreateDictionaryWithRegistryPath(GNString* path, GNCoder* allowedClasses)
{
    return readDictionaryAtRegistryPath(path, allowedClasses, true);
}

GNDictionary* GNCreateDictionaryWithExistingRegistryPath(GNString* path, GNCoder* allowedClasses)
{
    return readDictionaryAtRegistryPath(path, allowedClasses, false);
}

bool GNWriteDictionaryToRegistryPath(GNDictionary* dictionary, GNString* path)
{
    PlatformRegistryRoot root;
    std::string keyPath;
    // Nothing is changed until createKey, the last test, so a tree that canStoreTree refuses
    // leaves the stored one as it was.
    if (!dictionary || !splitPath(path, &root, &keyPath) || !canStoreTree(dictionary, keyPath, 0)
        || !store()->createKey(root, keyPath))
        return false;
    return RegistryWriter(root).writeDictionary(keyPath, dictionary, 0);
}

int32_t GNRegistryDeletePath(GNRegistryRoot root, GNString* parentKeyPath, GNString* name)
{
    PlatformRegistryRoot tree =
        root == GNRegistryRootLocalMachine ? PlatformRegistryRoot::LocalMachine : PlatformRegistryRoot::CurrentUser;
    std::string parent = parentKeyPath ? parentKeyPath->getUTF8String() : std::string();
    std::string subkey = name ? name->getUTF8String() : std::string();
    std::vector<std::string> names;
    // With a name, getSubkeys only tells whether that key exists, and its list is replaced by the
    // one name. Without a name the list itself is what the loop deletes, and the parent stays.
    if (!subkey.empty()) {
        if (!store()->getSubkeys(tree, childPath(parent, subkey), &names))
            return 0;
        names.assign(1, subkey);
    } else if (!store()->getSubkeys(tree, parent, &names)) {
        return 0;
    }
    for (const std::string& each : names) {
        // The first failure ends the loop, and subkeys deleted before it stay deleted. deleteKey
        // answers only true or false, so the code is fixed and logged as "Error 0x00000005 (5)".
        if (!store()->deleteKey(tree, parent, each)) {
            GNLog("GNRegistryDeletePath failed for '%s' Error 0x%08x (%d)", each.c_str(), kAccessDenied, kAccessDenied);
            return kAccessDenied;
        }
    }
    return 0;
}
