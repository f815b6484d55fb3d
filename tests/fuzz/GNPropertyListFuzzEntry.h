#pragma once

#include <cstddef>
#include <cstdint>

// Read the bytes as an XML property list, respectively as the old-style text
// form (decoded as UTF-8, else Windows Latin 1), and write whatever was read
// back in both forms. A damaged or hostile list must end as a null result,
// never in an exception, a crash, a hang or a read out of bounds. Each answers
// whether a property list was read.
bool GNXMLPropertyListFuzzEntry(const uint8_t* data, size_t size);
bool GNTextPropertyListFuzzEntry(const uint8_t* data, size_t size);
// Read the bytes as a key-value archive in any of its property-list forms,
// allowing the value classes and those of class models. Answers whether a
// root object was read.
bool GNKeyValueArchiveFuzzEntry(const uint8_t* data, size_t size);
