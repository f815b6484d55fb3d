/*
 * Supplies the vendor's title and web address for a catalogue entry of the publisher's own banks;
 * both getters build their answer from constants and read nothing from the entry itself.
 */
#include "Common/Model/SVPublisherSoundbank.h"

#include "GNFoundation/GNString.h"
#include "GNFoundation/GNURL.h"

GN_DEFINE_CLASS(SVPublisherSoundbank, SVSoundbank) { }

// An address of the configuration, not a real site.
const char* const SVPublisherSoundbank::kWebSiteAddress = "https://www.example.org/";

SVPublisherSoundbank::~SVPublisherSoundbank() = default;

GNString* SVPublisherSoundbank::getVendorTitle()
{
    return GNString::createStaticWithConstCString("Fernquist");
}

GNURL* SVPublisherSoundbank::getVendorWebSite()
{
    return GNURL::createWithString(GNString::createStaticWithConstCString(kWebSiteAddress));
}
