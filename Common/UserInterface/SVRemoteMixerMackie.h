#pragma once

#include "Common/UserInterface/SVRemoteMixerCtrl.h"

// A Mackie Control main unit: eight strips with touch-sensitive 10-bit motor
// faders, V-Pots with LED rings and REC, SOLO, MUTE and SELECT buttons, a
// master fader, a two-row display of 56 characters, a ten-digit time
// display, a jog wheel, transport, bank, cursor and function keys. Buttons
// are notes, faders pitch bends, pots and rings control changes, the display
// system exclusive. User-interface thread only.
class SVRemoteMixerMackie : public SVRemoteMixerCtrl {
    GN_DECLARE_CLASS(SVRemoteMixerMackie)
public:
    static constexpr int32_t kFirstFunctionKey = 54;
    static constexpr int32_t kSmpteLed = 113;
    static constexpr int32_t kBeatsLed = 114;
    static constexpr int32_t kRudeSoloLed = 115;
    static constexpr int32_t kZoomButton = 100;

    SVRemoteMixerMackie();
    ~SVRemoteMixerMackie() override;

    GNString* getConfigControllerClassname() override;  // "SVRemoteMixerMackieCtrl"

    void setDefaultLayout() override;
    void queryDevice() override;
    void receiveMidiEvent(GNMidiEvent* event, double time) override;
    void receiveSysEx(const uint8_t* bytes, int32_t length) override;
    void handleButton(int32_t button, int32_t value) override;
    float convertFaderValueToGain(int32_t position) override;
    int32_t convertGainToFaderValue(float gain) override;
    int32_t getVPotRingValue(int32_t position, int32_t mode) override;
    void refreshAll() override;
    void updateSoloMuteLeds() override;
    void updateSoloMuteLed(int32_t channel) override;
    void updateChannelName(int32_t cell) override;
    void updateTimeDisplay() override;
    void timeDisplaySettingsDidChange() override;
    void sendLed(int32_t led, int32_t value) override;
    void sendFaderPosition(int32_t fader, int32_t position) override;
    void sendVPotRing(int32_t pot, int32_t ring) override;
    void updateDisplayCell(int32_t cell, int32_t row, bool temporary) override;
    void identityReplyReceived(const uint8_t* bytes, int32_t length) override;
    // The surface asks for its host: the identity request again.
    virtual void hostQueryReceived(const uint8_t* bytes, int32_t length);

    // Ticks of a relative encoder: bit 6 set turns left.
    static int32_t signedTicks(int32_t value) { return (value & 0x40) ? -(value & 0x3F) : (value & 0x3F); }

protected:
    void handleBankButton(int32_t button);
    void handleCursorKey(int32_t button);
    void updateTimeModeLeds();
};
