#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as a shared library's symbol table, looking for a plug-in
// entry without loading anything. Answers whether one was found; damaged
// files must answer false within their bounds.
bool PlatformPlugInSymbolsFuzzEntry(const uint8_t* data, size_t size);
