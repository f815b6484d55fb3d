#pragma once

#include "GNUserInterface/GNPasteboardCoder.h"

// File paths on pasteboards: read from the "CF_HDROP" file list of a drop
// or the clipboard (another program's URI list arrives as one), with '/'
// separators. Writing offers nothing to other programs; the pasteboard
// keeps local lists of paths as they are, so encoding and decoding answer
// null.
class GNFilePathPasteboardCoder : public GNPasteboardCoder {
    GN_DECLARE_CLASS(GNFilePathPasteboardCoder)
public:
    GNData* encodeObjects(GNList* objects) override;
    GNList* decodeObjects(GNData* data) override;
    void writeObjects(GNList* objects, GNPasteboard* pasteboard, GNString* type) override;
    // The paths in the order listed, or null when there are none.
    GNList* readObjects(GNPasteboard* pasteboard, GNString* type) override;
};
