#pragma once

#include "Common/UserInterface/SVRemoteMixerCtrl.h"

#include <vector>

// A Radikal SAC controller: eight strips with 7-bit motor faders, a master
// fader, twelve encoders with LED rings, buttons sent as control changes, a
// display of two rows of twelve ten-character cells and an eight-digit time
// display. All its traffic uses one MIDI channel, the system channel, which
// the program can move the device to. User-interface thread only.
class SVRemoteMixerSAC : public SVRemoteMixerCtrl {
    GN_DECLARE_CLASS(SVRemoteMixerSAC)
public:
    SVRemoteMixerSAC();
    ~SVRemoteMixerSAC() override;

    // Only events on the system channel.
    bool acceptsEvent(GNMidiEvent* event) override;
    GNString* getConfigControllerClassname() override;  // "SVRemoteMixerSACCtrl"

    void setDefaultLayout() override;
    void queryDevice() override;
    void resetState() override;
    void receiveMidiEvent(GNMidiEvent* event, double time) override;
    void receiveSysEx(const uint8_t* bytes, int32_t length) override;
    void handleButton(int32_t button, int32_t value) override;
    void handleSelectButton(int32_t button, int32_t value) override;
    void toggleMute(int32_t button, int32_t value) override;
    float convertFaderValueToGain(int32_t position) override;
    int32_t convertGainToFaderValue(float gain) override;
    int32_t getVPotRingValue(int32_t position, int32_t mode) override;
    void updateAllControls() override;
    void updateSoloMuteLeds() override;
    void updateSoloMuteLed(int32_t channel) override;
    void updateChannelName(int32_t cell) override;
    void updateRecordLed(int32_t channel) override;
    void updateSelectLed(int32_t channel) override;
    void updateTimeDisplay() override;
    void sendLed(int32_t led, int32_t value) override;
    void sendFaderPosition(int32_t fader, int32_t position) override;
    void sendVPotRing(int32_t pot, int32_t ring) override;
    void updateDisplayCell(int32_t cell, int32_t row, bool temporary) override;
    // Sends the channel change to the device on its old channel.
    void setMidiSystemChannel(int32_t channel) override;
    void sendIdentityRequest() override;
    // Only a SAC's identity reply; its channel byte must be a MIDI channel.
    void identityReplyReceived(const uint8_t* bytes, int32_t length) override;
    // Moves the device from `current` to the system channel, then sends the
    // whole state.
    void sendChannelChange(int32_t current);

    int32_t getBankLight() const { return _bankLight; }
    int32_t getPotAssignment() const { return _potAssignment; }
    bool isSoloMode() const { return _soloMode; }

protected:
    void initObject() override;

private:
    void setGroupDefaults();
    void selectBank(int32_t button);
    void updateSelectOrRecordLed(int32_t channel);

    int32_t _functionGroup = 28;
    int32_t _bankLight = 34;
    int32_t _potAssignment = 19;
    int32_t _secondAssignment = 0;
    bool _soloMode = false;
    std::vector<int32_t> _ringModes;
};
