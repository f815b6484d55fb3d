#pragma once

#include "Common/Model/SVSoundbank.h"

// A catalogue entry of a bank the publisher sells (identifiers beginning
// with "com.fernquist"): it names the publisher and links to its web site.
class SVPublisherSoundbank : public SVSoundbank {
    GN_DECLARE_CLASS(SVPublisherSoundbank)
public:
    ~SVPublisherSoundbank() override;

    // The publisher's web site.
    static const char* const kWebSiteAddress;

    // "Fernquist".
    GNString* getVendorTitle() override;
    GNURL* getVendorWebSite() override;
};
