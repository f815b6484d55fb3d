#pragma once

#include "Common/UserInterface/SVRemoteMixerMackie.h"

#include <array>

// A Logic Control surface: the Mackie hardware with its own model byte
// (0x10), which takes data only once the host has answered its connection
// challenge. Everything but the query and the connection messages is the
// Mackie's. User-interface thread only.
class SVRemoteMixerLogic : public SVRemoteMixerMackie {
    GN_DECLARE_CLASS(SVRemoteMixerLogic)
public:
    SVRemoteMixerLogic();
    ~SVRemoteMixerLogic() override;

    GNString* getConfigControllerClassname() override;  // "SVRemoteMixerLogicCtrl"

    void setDefaultLayout() override;
    // F0 00 00 66 10 00 F7.
    void queryDevice() override;
    // The host-connection query (18 bytes) is answered, the confirmation (14)
    // brings a full refresh, the error (14) is logged; anything else is
    // ignored.
    void receiveSysEx(const uint8_t* bytes, int32_t length) override;

    // The four response bytes of the host-connection reply to the challenge.
    static std::array<uint8_t, 4> getChallengeResponse(const uint8_t challenge[4]);
};
