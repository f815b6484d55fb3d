#pragma once

#include "GNUserInterface/GNPasteboardCoder.h"

// A pasteboard coder whose local data is a key-value archive of the list
// (class descriptions travel this way); it writes and reads the outside
// data as the plain coder does.
class GNPasteboardKeyCoder : public GNPasteboardCoder {
    GN_DECLARE_CLASS(GNPasteboardKeyCoder)
public:
    GNData* encodeObjects(GNList* objects) override;
    GNList* decodeObjects(GNData* data) override;
};
