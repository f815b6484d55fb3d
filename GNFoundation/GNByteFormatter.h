#pragma once

#include "GNFoundation/GNFormatter.h"

// Shows memory and file sizes: "1999 Byte", "1.95 KByte", "48.8 KByte",
// "1024 KByte", "3.00 MByte", "200 MByte". Its texts are not read back.
class GNByteFormatter : public GNFormatter {
    GN_DECLARE_CLASS(GNByteFormatter)
public:
    GNString* getStringForIntValue(int32_t bytes) override;
    // Sizes are 64-bit: 3 GiB gives "3072 MByte".
    virtual GNString* getStringForByteCount(int64_t bytes);
    int32_t getIntValueForString(GNString* text) override;
    // The text of a number's value as a 64-bit count; null for anything else.
    GNString* getStringForObjectValue(GNObject* value) override;
};
