#pragma once

#include "GNFoundation/GNPlatformRoutines.h"

#include <cstdint>

class GNCoder;
class GNDictionary;
class GNString;

// The registry form of property lists behind GNDictionary's
// createWithRegistryPath and writeToRegistryPath: every dictionary, list,
// string, number and byte buffer is a registry key of its own whose default
// value names its kind ("Dict", "List", "String", "Number", "Data"); any
// other object is archived into an "Object" key. Key paths are
// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE" and at least two more keys,
// separated by "\". One thread writes a tree at a time.

// Autoreleased, or null for a path it cannot use. A missing path is created
// and reads as an empty dictionary; a tree nested deeper than
// GNPropertyListMaximumDepth reads as null with a log line. An archived
// object may be of the value classes and, with a coder given, of the classes
// its allow-list admits.
GNDictionary* GNCreateDictionaryWithRegistryPath(GNString* path, GNCoder* allowedClasses = nullptr);
// The same for a key that exists already: a missing key reads as null and
// nothing is created.
GNDictionary* GNCreateDictionaryWithExistingRegistryPath(GNString* path, GNCoder* allowedClasses = nullptr);
// False when the path's key cannot be opened or created or a dictionary or
// list node (a key that cannot be stored among them) fails.
bool GNWriteDictionaryToRegistryPath(GNDictionary* dictionary, GNString* path);

// Deletes the subkey `name` of the key at `parentKeyPath` with everything
// below it; without a name only the subkeys of the parent go. A key that
// cannot be found counts as deleted. Answers 0, or the error code, logged as
// "GNRegistryDeletePath failed for '%s' Error 0x%08x (%d)".
int32_t GNRegistryDeletePath(GNRegistryRoot root, GNString* parentKeyPath, GNString* name);
