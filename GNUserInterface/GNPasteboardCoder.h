#pragma once

#include "GNFoundation/GNObject.h"

class GNCoder;
class GNData;
class GNList;
class GNPasteboard;
class GNString;

// Turns a list of objects into pasteboard data of one type and back. The
// plain coder archives the list in binary form; its subclasses write text,
// read file paths, or archive by key and value. Readers create objects only
// of the classes allowed for pasteboards: the value classes (strings,
// numbers, values, data, lists, dictionaries, sets, dates), file paths, and
// the classes the program allows for its copies
// (allowClassnameForPasteboards); data that names any other class, from
// another program or not, reads as null. Stateless. User-interface thread
// only.
class GNPasteboardCoder : public GNObject {
    GN_DECLARE_CLASS(GNPasteboardCoder)
public:
    // The class and every class registered below it may be read from
    // pasteboards.
    static void allowClassnameForPasteboards(const char* className);
    // Puts the pasteboards' allow-list on a reader, and has it refuse whole a
    // graph whose root is no list, whatever loops it holds.
    static void allowPasteboardClassnames(GNCoder* coder);

    // The list as data for the local store, or null. Asserts "o".
    virtual GNData* encodeObjects(GNList* objects);
    // The list of local data, or null (also for data that is no list).
    // Asserts "d".
    virtual GNList* decodeObjects(GNData* data);
    // Writes the list into the pasteboard's outgoing data object under the
    // type; nothing when it has none. Asserts "list".
    virtual void writeObjects(GNList* objects, GNPasteboard* pasteboard, GNString* type);
    // The list read from the pasteboard's source under the type, or null.
    virtual GNList* readObjects(GNPasteboard* pasteboard, GNString* type);
};
