#pragma once

#include <cstdint>

class GNList;
class GNString;

// Small process-wide routines the framework calls beside the paths: the registry trees (kept by the
// platform's registry store: the user's tree and the machine's read-only
// tree). Key paths separate keys with "\".

// The registry tree a routine reads.
enum GNRegistryRoot : int32_t { GNRegistryRootCurrentUser = 0, GNRegistryRootLocalMachine = 1 };

// A new autoreleased string (a number value reads as its decimal text), or
// null when the key or value is missing or holds bytes.
GNString* GNRegistryReadString(GNString* valueName, GNString* keyPath, GNRegistryRoot root);
GNString* GNRegistryReadLocalMachineString(GNString* keyPath, GNString* valueName);
GNString* GNRegistryReadCurrentUserString(GNString* keyPath, GNString* valueName);
// The machine's tree is read-only here: false.
bool GNRegistryDeleteLocalMachineKey(GNString* keyPath, GNString* subkeyName);
// The names of the key's subkeys, sorted; empty when the key is missing.
GNList* GNRegistryGetLocalMachineSubkeys(GNString* keyPath);
