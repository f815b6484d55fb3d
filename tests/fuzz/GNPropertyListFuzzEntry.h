#pragma once

#include <cstddef>
#include <cstdint>

class GNObject;

// Read the bytes as an XML property list, respectively as the old-style text
// form (decoded as UTF-8, else Windows Latin 1), and write whatever was read
// back in both forms. The XML entry also reads the bytes through the XML
// library's document alone and raises "GNInternalInconsistencyException"
// when that gives another result than the one-pass reading. A damaged or hostile list must end as a null result,
// never in an exception, a crash, a hang or a read out of bounds. Each answers
// whether a property list was read.
bool GNXMLPropertyListFuzzEntry(const uint8_t* data, size_t size);
bool GNTextPropertyListFuzzEntry(const uint8_t* data, size_t size);
// Read the bytes as a key-value archive in any of its property-list forms,
// allowing the value classes and those of class models. Answers whether a
// root object was read.
bool GNKeyValueArchiveFuzzEntry(const uint8_t* data, size_t size);

// Whether two read property lists are the same tree: the same exact classes,
// keys in the same order, the same texts, number types and values (both
// null counts as the same).
bool GNSamePropertyLists(GNObject* a, GNObject* b);
