/*
 * Turns what the platform layer reports about the processor and the network adapters into titled
 * identifier strings, and keeps the resulting list for the process. The current identifier is the
 * first entry of that list, which is built once, behind a once-flag, by whichever caller asks
 * first. Equality rests on the identifier string alone, so localized titles do not affect it.
 */
#include "GNFoundation/GNHostIdentifier.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformHost.h"

#include <atomic>
#include <mutex>

GN_DEFINE_CLASS(GNHostIdentifier, GNObject) { }

namespace {
std::once_flag gIdentifiersOnce;
GNList* gIdentifiers = nullptr;  // owned by the process
}

GNHostIdentifier* GNHostIdentifier::createWithTitleAndIdentifier(GNString* title, GNString* identifier)
{
    GNOwned<GNHostIdentifier> host = GNHostIdentifier::allocAndInit();
    host->_title = title;
    host->_identifier = identifier;
    return host.autorelease();
}

void GNHostIdentifier::releaseObjects()
{
    _title.reset();
    _identifier.reset();
    GNObject::releaseObjects();
}

GNString* GNHostIdentifier::getTitle()
{
    return _title;
}

GNString* GNHostIdentifier::getIdentifier()
{
    return _identifier;
}

// Two hosts that both lack an identifier are unequal unless they are the same object. Null or an
// object of another class fails the cast and is unequal too.
bool GNHostIdentifier::isEqual(GNObject* other)
{
    if (other == this)
        return true;
    auto* host = dynamic_cast<GNHostIdentifier*>(other);
    if (!host || !_identifier || !host->_identifier)
        return false;
    return _identifier->isEqual(host->_identifier);
}

void GNHostIdentifier::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    coder->encodeObject(_title);
    coder->encodeObject(_identifier);
}

void GNHostIdentifier::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // Sequential values carry no keys, so these reads must keep the order of the writes in
    // encodeWithCoder, or title and identifier would change places.
    GNString* title = coder->decodeObjectOfClass<GNString>();
    GNString* identifier = coder->decodeObjectOfClass<GNString>();
    _title = title;
    _identifier = identifier;
}

GNList* GNHostIdentifier::createIdentifiersFromPlatform()
{
    GNList* identifiers = GNList::create();
    PlatformHost::ProcessorDescription processor = PlatformHost::getProcessorDescription();
    if (!processor.identifier.empty() && !processor.vendorIdentifier.empty()) {
        GNString* identifier = GNString::createWithCString(processor.identifier.c_str());
        GNString* vendor = GNString::createWithCString(processor.vendorIdentifier.c_str());
        // With identifier A and vendor B the string becomes "A B B A Processor". Another order or
        // spacing would no longer equal strings that were stored earlier.
        identifiers->addObject(createWithTitleAndIdentifier(
            GNGetLocalizedString("Processor and Mainboard (recommended)", "HostIdentifier"),
            GNString::createWithFormat("%@ %@ %@ %@ Processor", identifier, vendor, vendor, identifier)));
    }
    std::vector<std::vector<uint8_t>> adapters = PlatformHost::getAdapterAddresses();
    for (size_t index = 0; index < adapters.size(); ++index) {
        const std::vector<uint8_t>& a = adapters[index];
        GNString* identifier = GNString::createWithFormat("%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3],
            a[4], a[5]);
        // Only the first adapter has the plain title; later ones show their address, which tells
        // them apart.
        GNString* title = index == 0
            ? GNGetLocalizedString("Ethernet Card", "HostIdentifier")
            : GNString::createWithFormatString(GNGetLocalizedString("Ethernet Card (%02X:%02X:%02X:%02X:%02X:%02X)",
                                                   "HostIdentifier"),
                  a[0], a[1], a[2], a[3], a[4], a[5]);
        identifiers->addObject(createWithTitleAndIdentifier(title, identifier));
    }
    return identifiers;
}

GNList* GNHostIdentifier::getHostIdentifiers()
{
    std::call_once(gIdentifiersOnce, [] {
        GNRef<GNList> identifiers = createIdentifiersFromPlatform();
        gIdentifiers = GNList::createWithList(identifiers);
        // The retain keeps the list alive after the first caller's autorelease pool drains.
        gIdentifiers->retain();
    });
    return gIdentifiers;
}

GNHostIdentifier* GNHostIdentifier::getCurrentHostIdentifier()
{
    GNList* identifiers = getHostIdentifiers();
    // The list is empty when a processor string is empty and no adapter was reported.
    GN_ASSERT_TEXT(identifiers->getCount() > 0, "_identifiers->getCount() > 0");
    return static_cast<GNHostIdentifier*>(identifiers->getFirstObject());
}
