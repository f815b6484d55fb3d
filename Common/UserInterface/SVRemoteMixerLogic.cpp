/*
 * Performs the connection handshake of a surface that has to be answered before it takes data. The
 * query sent by queryDevice opens it, receiveSysEx answers the challenge through
 * getChallengeResponse, and the confirmation resets and refreshes everything. The Mackie SysEx
 * handling is not called from here, so an identity reply has no effect.
 */
#include "Common/UserInterface/SVRemoteMixerLogic.h"

#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

#include <cstring>

GN_DEFINE_CLASS(SVRemoteMixerLogic, SVRemoteMixerMackie) { }

SVRemoteMixerLogic::SVRemoteMixerLogic() = default;
SVRemoteMixerLogic::~SVRemoteMixerLogic() = default;

GNString* SVRemoteMixerLogic::getConfigControllerClassname()
{
    return GNString::createStaticWithConstCString("SVRemoteMixerLogicCtrl");
}

void SVRemoteMixerLogic::setDefaultLayout()
{
    // The base call assigns the whole layout, so the model byte must be set after it or it would
    // be lost.
    SVRemoteMixerMackie::setDefaultLayout();
    _layout.modelIdentifier = 0x10;
}

void SVRemoteMixerLogic::queryDevice()
{
    const uint8_t query[] = { 0xF0, 0x00, 0x00, 0x66, 0x10, 0x00, 0xF7 };
    sendSystemExclusive(query, sizeof query);
}

// No surface at hand confirms this computation; the byte tables of the
// tests hold it fixed.
std::array<uint8_t, 4> SVRemoteMixerLogic::getChallengeResponse(const uint8_t challenge[4])
{
    // Unsigned arithmetic lets the subtractions wrap, and the 0x7F mask keeps each result a valid
    // SysEx data byte. The challenge 1, 2, 3, 4 gives 5, 5, 123, 47.
    const uint32_t c1 = challenge[0];
    const uint32_t c2 = challenge[1];
    const uint32_t c3 = challenge[2];
    const uint32_t c4 = challenge[3];
    return {
        static_cast<uint8_t>((c1 + (c2 ^ 0x0Au) - c4) & 0x7Fu),
        static_cast<uint8_t>(((c3 >> 4) ^ (c1 + c4)) & 0x7Fu),
        static_cast<uint8_t>(((c4 - (c3 << 2)) ^ (c1 | c2)) & 0x7Fu),
        static_cast<uint8_t>((c2 - c3 + (0xF0u ^ (c4 << 4))) & 0x7Fu),
    };
}

void SVRemoteMixerLogic::receiveSysEx(const uint8_t* bytes, int32_t length)
{
    if (!bytes || length < 7)
        return;
    if (bytes[1] != 0x00 || bytes[2] != 0x00 || bytes[3] != 0x66 || bytes[4] != 0x10)
        return;
    switch (bytes[5]) {
    case 0x01: {
        if (length != 18)
            return;
        uint8_t reply[18] = { 0xF0, 0x00, 0x00, 0x66, 0x10, 0x02 };
        // Bytes 6 to 12 of the query go back unchanged, ahead of the four response bytes.
        std::memcpy(reply + 6, bytes + 6, 7);
        const std::array<uint8_t, 4> response = getChallengeResponse(bytes + 13);
        std::memcpy(reply + 13, response.data(), 4);
        reply[17] = 0xF7;
        sendSystemExclusive(reply, sizeof reply);
        break;
    }
    case 0x03:
        if (length != 14)
            return;
        resetState();
        refreshAll();
        break;
    case 0x04:
        if (length == 14)
            GNLog("SVRemoteMixerLogic: Host Connection Error");
        break;
    default:
        break;
    }
}
