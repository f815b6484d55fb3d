#pragma once

#include "Common/Model/SVSoundbank.h"

// A catalogue entry of a bank the maker publishes (identifiers beginning
// with "com.quintara"): it names the maker and links to the bank's product
// page.
class SVMakerSoundbank : public SVSoundbank {
    GN_DECLARE_CLASS(SVMakerSoundbank)
public:
    ~SVMakerSoundbank() override;

    // The product page's fixed address; the query is added to it.
    static const char* const kProductPageAddress;

    // "Quintara Software".
    GNString* getVendorTitle() override;
    // The product page with the query "id=svl_<product>&L=<language>": the
    // product is the text after the identifier's last ".", the language
    // digit 1 German, 2 French, 3 Spanish, 4 Japanese, 5 Italian,
    // 6 Swedish, 0 any other. Null without an identifier.
    GNURL* getProductWebPage() override;
};
