#pragma once

#include "Platform/PlatformPlugInInterface.h"

#include <string>

// Plug-in libraries: `.so` files loaded with the dynamic loader. Loading runs
// the library's constructors inside this process; the scan therefore decides
// whether a file is a plug-in from its symbols alone (hasPlugInEntry) and
// loads plug-ins only where a crash costs no more than that plug-in.
namespace PlatformPlugInLibrary {

// The library's handle, or null with the loader's message in `error`.
void* load(const std::string& path, std::string* error);
// The entry "main", else "MAIN", else "VSTPluginMain"; null when none.
PlatformPlugIn::EntryFunction findEntry(void* handle);
void unload(void* handle);

// Whether the file is a 64-bit ELF shared object of this machine whose
// dynamic symbol table defines one of the entries, read without loading or
// running any of it. Every offset and size read from the file is checked
// against the file; larger tables than a plug-in has count as no plug-in.
bool hasPlugInEntry(const std::string& path);
// The same for bytes in memory (the file's content).
bool hasPlugInEntry(const unsigned char* bytes, size_t size);

}  // namespace PlatformPlugInLibrary
