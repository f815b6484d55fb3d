#pragma once

#include "GNUserInterface/GNPasteboardCoder.h"

// Text on pasteboards: a string is written as "CF_UNICODETEXT" (UTF-16 and
// a 0 unit) and "CF_TEXT" (Windows Latin 1 and a 0 byte), whatever the type
// asked for, and read back from the first of them that is there. The
// pasteboard keeps local strings as they are, so encoding and decoding
// answer null.
class GNStringPasteboardCoder : public GNPasteboardCoder {
    GN_DECLARE_CLASS(GNStringPasteboardCoder)
public:
    GNData* encodeObjects(GNList* objects) override;
    GNList* decodeObjects(GNData* data) override;
    // Writes the first object when it is a string; nothing otherwise.
    void writeObjects(GNList* objects, GNPasteboard* pasteboard, GNString* type) override;
    // A one-element list with the string, or null.
    GNList* readObjects(GNPasteboard* pasteboard, GNString* type) override;
};
