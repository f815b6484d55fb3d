/*
 * Reads string values and subkey names from the platform's registry store and converts between
 * framework strings and UTF-8 on the way. The routines for one tree are thin wrappers that fix the
 * root.
 */
#include "GNFoundation/GNPlatformRoutines.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformRegistry.h"

#include <string>
#include <vector>

namespace {

std::string utf8(GNString* string)
{
    // A null string becomes an empty one, so null key paths and names still reach the store.
    return string ? string->getUTF8String() : std::string();
}

GNString* fromUTF8(const std::string& text)
{
    return GNString::createWithBytesAndEncoding(text.data(), static_cast<int32_t>(text.size()),
        GNStringEncodingUTF8);
}

PlatformRegistryRoot rootOf(GNRegistryRoot root)
{
    // Any value other than the machine root selects the current user's tree.
    return root == GNRegistryRootLocalMachine ? PlatformRegistryRoot::LocalMachine : PlatformRegistryRoot::CurrentUser;
}

} // namespace

GNString* GNRegistryReadString(GNString* valueName, GNString* keyPath, GNRegistryRoot root)
{
    PlatformRegistryValue value;
    if (!PlatformRegistry::get()->readValue(rootOf(root), utf8(keyPath), utf8(valueName), &value))
        return nullptr;
    // A stored number 42 is answered as the string "42"; bytes have no text form and give null, as
    // a missing value does.
    switch (value.kind) {
    case PlatformRegistryValue::String:
        return fromUTF8(value.text);
    case PlatformRegistryValue::Number:
        return fromUTF8(std::to_string(value.number));
    case PlatformRegistryValue::Binary:
        break;
    }
    return nullptr;
}

GNString* GNRegistryReadLocalMachineString(GNString* keyPath, GNString* valueName)
{
    // The argument order is swapped here: this routine takes the path first, GNRegistryReadString
    // the value name. Both have the same type, so the compiler would not notice a mix-up.
    return GNRegistryReadString(valueName, keyPath, GNRegistryRootLocalMachine);
}

GNString* GNRegistryReadCurrentUserString(GNString* keyPath, GNString* valueName)
{
    return GNRegistryReadString(valueName, keyPath, GNRegistryRootCurrentUser);
}

bool GNRegistryDeleteLocalMachineKey(GNString* keyPath, GNString* subkeyName)
{
    return PlatformRegistry::get()->deleteKey(PlatformRegistryRoot::LocalMachine, utf8(keyPath), utf8(subkeyName));
}

GNList* GNRegistryGetLocalMachineSubkeys(GNString* keyPath)
{
    GNList* list = GNList::create();
    std::vector<std::string> names;
    // A failed lookup leaves the list empty, so callers need no null check.
    if (PlatformRegistry::get()->getSubkeys(PlatformRegistryRoot::LocalMachine, utf8(keyPath), &names)) {
        for (const std::string& name : names)
            list->addObject(fromUTF8(name));
    }
    return list;
}
