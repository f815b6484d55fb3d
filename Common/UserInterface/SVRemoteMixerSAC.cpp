/*
 * Translates between the MIDI messages of one channel and the mixer the base class works on.
 * receiveMidiEvent sorts incoming control changes by controller number; button messages go on to
 * handleButton, which changes the mixer or the surface's own modes. On the way out, ring modes,
 * display characters and time digits are compared with what was sent last, so that unchanged ones
 * need not go out again. After a channel change the device needs its whole state, so
 * sendChannelChange calls resetState and then refreshAll. Button numbers double as light numbers,
 * so a mode member holds the button chosen and the light to show.
 */
#include "Common/UserInterface/SVRemoteMixerSAC.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

GN_DEFINE_CLASS(SVRemoteMixerSAC, SVRemoteMixerCtrl) { }

SVRemoteMixerSAC::SVRemoteMixerSAC() = default;
SVRemoteMixerSAC::~SVRemoteMixerSAC() = default;

void SVRemoteMixerSAC::initObject()
{
    SVRemoteMixerCtrl::initObject();
    // Minus one is no ring mode, since sendVPotRing keeps modes within 0 to 127, so the first ring
    // value of each encoder also sends its mode. The size comes from the layout, which must be set
    // by this point.
    _ringModes.assign(_layout.potCount, -1);
}

bool SVRemoteMixerSAC::acceptsEvent(GNMidiEvent* event)
{
    // System messages carry no channel, so they are turned away before the channel is compared.
    return event && !event->isSystemMessage() && event->getChannel() == _midiSystemChannel;
}

GNString* SVRemoteMixerSAC::getConfigControllerClassname()
{
    return GNString::createStaticWithConstCString("SVRemoteMixerSACCtrl");
}

// The first three values are light numbers from the ranges that updateAllControls goes through,
// while 0 for the second assignment lies outside 39 to 43 and leaves that group dark. A new layout
// and a reset both come through here, so they start alike.
void SVRemoteMixerSAC::setGroupDefaults()
{
    _functionGroup = 28;
    _bankLight = 34;
    _potAssignment = 19;
    _secondAssignment = 0;
    _soloMode = false;
}

void SVRemoteMixerSAC::setDefaultLayout()
{
    SVRemoteMixerLayout layout;
    layout.modelIdentifier = 0x2A;
    layout.systemChannel = 15;
    layout.potCount = 12;
    layout.cellsPerRow = 12;
    layout.cellCount = 24;
    layout.cellWidth = 10;
    layout.timeDigits = 8;
    // Solo and mute share buttons 1 to 8, select and record share 9 to 16; _soloMode and the
    // mixer's recording mode decide which meaning holds. handleButton and the light methods repeat
    // these numbers as literals, so a change here needs one there.
    layout.soloBase = 1;
    layout.muteBase = 1;
    layout.selectBase = 9;
    layout.recordBase = 9;
    layout.potPushBase = 67;
    layout.faderTouchBase = 119;
    layout.scrubButton = 48;
    layout.rewindButton = 49;
    layout.forwardButton = 50;
    layout.stopButton = 51;
    layout.playButton = 52;
    layout.recordButton = 53;
    layout.faderControllerBase = 23;
    // The twelve encoders take controllers 83 to 94, and the jog wheel follows at 95. The rings
    // are addressed by the same numbers as their encoders.
    layout.potControllerBase = 83;
    layout.ringControllerBase = 83;
    layout.jogController = 95;
    layout.pressValue = 1;
    layout.ledOnValue = 1;
    layout.ledOffValue = 0;
    layout.panDivisor = 16;
    layout.jogTicks = 48;
    layout.userKeyCount = 10;
    _layout = layout;
    setGroupDefaults();
}

void SVRemoteMixerSAC::queryDevice()
{
    sendIdentityRequest();
}

void SVRemoteMixerSAC::resetState()
{
    SVRemoteMixerCtrl::resetState();
    setGroupDefaults();
    // Forgets the modes but keeps the size, so the next ring value of each encoder sends its mode
    // anew.
    std::fill(_ringModes.begin(), _ringModes.end(), -1);
}

// --- Input ------------------------------------------------------------------------------------

namespace {

int32_t signedTicks(int32_t value)
{
    // Seven-bit two's complement: 1 stays 1 and 63 stays 63, while 127 gives -1 and 64 gives -64.
    return value < 64 ? value : value - 128;
}

} // namespace

void SVRemoteMixerSAC::receiveMidiEvent(GNMidiEvent* event, double time)
{
    if (!event)
        return;
    // System exclusive has to be taken out before the test below, which lets through nothing but
    // control changes.
    if (event->isSystemExclusive()) {
        receiveSysEx(event->getBytes(), event->getByteCount());
        return;
    }
    if ((event->getStatus() & 0xF0) != 0xB0 || event->getChannel() != _midiSystemChannel)
        return;
    const int32_t controller = event->getParameter1();
    const int32_t value = event->getParameter2();
    // For buttons the controller is the state and the value is the button number, hence the
    // swapped arguments. Controller 1 with value 52 is a press of Play, as pressValue is 1.
    if (controller <= 2) {
        handleButton(value, controller);
    } else if (controller >= _layout.faderControllerBase && controller < _layout.faderControllerBase + _layout.faderCount) {
        moveFader(controller - _layout.faderControllerBase, value);
    } else if (controller >= _layout.potControllerBase && controller < _layout.potControllerBase + _layout.potCount) {
        if (const int32_t ticks = signedTicks(value))
            changePan(controller - _layout.potControllerBase, ticks);
    } else if (controller == _layout.jogController) {
        if (const int32_t ticks = signedTicks(value))
            jogWheelMoved(ticks, time);
    }
}

void SVRemoteMixerSAC::receiveSysEx(const uint8_t* bytes, int32_t length)
{
    // 0x7E marks a universal non-real-time message; identityReplyReceived checks which kind it is
    // and whether it is long enough.
    if (bytes && length > 5 && bytes[1] == 0x7E)
        identityReplyReceived(bytes, length);
}

void SVRemoteMixerSAC::identityReplyReceived(const uint8_t* bytes, int32_t length)
{
    static const uint8_t kSacReply[] = { 0x06, 0x02, 0x00, 0x01, 0x36, 0x2A };
    // The comparison covers bytes 3 to 8, so nine bytes are the least that may be read. Byte 2,
    // the channel, is left out because it depends on the device's setting.
    if (!bytes || length < 9 || std::memcmp(bytes + 3, kSacReply, sizeof kSacReply) != 0)
        return;
    // The channel a device reports is outside input: a byte above 15 names no channel.
    if (bytes[2] > 15) {
        GNLog("SVRemoteMixerSAC: an identity reply names channel %d; ignored.", bytes[2]);
        return;
    }
    // The device is moved to the program's channel, not the other way round: a reply naming
    // channel 3 while the system channel is 15 sends an order to channel 3 to use 15.
    sendChannelChange(bytes[2]);
}

// Transport, mute, select and touch get the value passed on, so their handlers tell press from
// release; the other branches act on a press alone. Taking off the first number of a range gives
// the index: 70 is encoder 3, 121 is fader 2 and 66 is user action 9.
void SVRemoteMixerSAC::handleButton(int32_t button, int32_t value)
{
    const bool pressed = value == _layout.pressValue;
    if (button >= 48 && button <= 53) {
        handleTransportButton(button, value);
    } else if (button >= 1 && button <= 8) {
        toggleMute(button, value);
    } else if (button >= 9 && button <= 16) {
        handleSelectButton(button, value);
    } else if (button >= 67 && button <= 78) {
        if (pressed)
            resetPan(button - 67);
    } else if (button >= 119 && button <= 127) {
        setTouchState(button - 119, value);
    } else if (button == 0) {
        toggleMute(0, value);
    } else if (button >= 19 && button <= 27) {
        // The groups 19 to 27 and 39 to 40 exclude each other: a choice in one sets the other to
        // 0, so updateAllControls shows a single assignment.
        if (pressed) {
            _potAssignment = button;
            _secondAssignment = 0;
            updateAllControls();
        }
    } else if (button == 28) {
        if (pressed)
            _functionGroup = 28;
    } else if (button >= 34 && button <= 37) {
        if (pressed)
            selectBank(button);
    } else if (button == 39 || button == 40) {
        if (pressed) {
            _secondAssignment = button;
            _potAssignment = 0;
            updateAllControls();
        }
    } else if (button >= 57 && button <= 66) {
        if (pressed)
            performUserAction(button - 57);
    }
}

// A bank is eight tracks, and the last one is pulled back to stay full. With 20 tracks, button 37
// asks for offset 24, gets 20 - 8 = 12 and lights 36; with 5 tracks the offset -3 is raised to 0
// and 34 is lit. Without visible tracks nothing changes.
void SVRemoteMixerSAC::selectBank(int32_t button)
{
    GNAudioMixer* mixer = getMixer();
    GNList* tracks = mixer ? mixer->getVisibleTracks() : nullptr;
    if (!tracks || tracks->getCount() == 0)
        return;
    const int32_t count = tracks->getCount();
    _bankLight = button;
    int32_t offset = (button - 34) * 8;
    if (offset + 8 > count)
        offset = count - 8;
    offset = std::max(offset, 0);
    setBankOffset(offset);
    // Worked out from the offset reached, so the light may belong to a lower bank than the button
    // pressed.
    _bankLight = offset == 0 ? 34 : offset <= 8 ? 35 : offset <= 16 ? 36 : 37;
    updateAllControls();
}

void SVRemoteMixerSAC::toggleMute(int32_t button, int32_t value)
{
    if (value != _layout.pressValue)
        return;
    // Button 0 switches buttons 1 to 8 between mute and solo; those stand for channels 0 to 7.
    if (button == 0) {
        _soloMode = !_soloMode;
    } else if (GNAudioMixerTrack* track = trackForChannel(button - 1)) {
        if (_soloMode)
            track->setIsSolo(!track->isSolo());
        else
            track->setIsMuted(!track->isMuted());
    }
    // The whole row is redone because a mode switch changes what its lights mean.
    updateSoloMuteLeds();
}

void SVRemoteMixerSAC::handleSelectButton(int32_t button, int32_t value)
{
    GNAudioMixer* mixer = getMixer();
    // The same test as in updateSelectOrRecordLed, so that a button's effect and its light change
    // meaning together.
    if (mixer && mixer->getRecordingMode() == GNAudioMixerRecordTrackInputs) {
        SVRemoteMixerCtrl::toggleRecordEnable(button, value);
        return;
    }
    SVRemoteMixerCtrl::handleSelectButton(button, value);
}

// --- Values ------------------------------------------------------------------------------------

float SVRemoteMixerSAC::convertFaderValueToGain(int32_t position)
{
    // The positions spread over 0 to 1.27 in steps of 0.01: 100 hands 1.0 to the gain curve and
    // 127 hands it 1.27.
    return GNAudioGainFromFaderPosition(static_cast<float>(position) / 127.0f * 1.27f);
}

int32_t SVRemoteMixerSAC::convertGainToFaderValue(float gain)
{
    // The inverse of convertFaderValueToGain: curve position 1.0 gives 100. The added half rounds
    // to the nearest step, and the clamp keeps gains beyond the fader's end within a data byte.
    const float position = GNAudioFaderPositionFromGain(gain) / 1.27f;
    return std::clamp(static_cast<int32_t>(position * 127.0f + 0.5f), 0, 127);
}

int32_t SVRemoteMixerSAC::getVPotRingValue(int32_t position, int32_t mode)
{
    position = std::clamp(position, 0, 1000);
    // Packs two numbers into one: the low seven bits hold the ring position, the bits above the
    // ring mode, 12 for mode 1 (1536 / 128) and 1 otherwise. A step is 1000 / 128, with half a
    // step added to round: 0 gives 1, 500 gives 65, and 1000 would give 129 but is cut to 127,
    // which keeps it out of the mode bits. sendVPotRing takes the two apart.
    const int32_t c = std::min(1 + static_cast<int32_t>((position + 3.90625) / 7.8125), 127);
    return mode == 1 ? c + 1536 : c + 128;
}

// --- Lights and display ------------------------------------------------------------------------

void SVRemoteMixerSAC::updateAllControls()
{
    // In each range the one light whose number equals the member is on. A member set to 0 matches
    // none, which is how an assignment group goes dark.
    for (int32_t led = 28; led <= 33; ++led)
        setLedOn(led, led == _functionGroup);
    for (int32_t led = 34; led <= 37; ++led)
        setLedOn(led, led == _bankLight);
    for (int32_t led = 19; led <= 27; ++led)
        setLedOn(led, led == _potAssignment);
    for (int32_t led = 39; led <= 43; ++led)
        setLedOn(led, led == _secondAssignment);
    SVRemoteMixerCtrl::updateAllControls();
}

void SVRemoteMixerSAC::updateSoloMuteLeds()
{
    if (!getMixer()) {
        for (int32_t led = 0; led <= 8; ++led)
            setLedOn(led, false);
        return;
    }
    setLedOn(0, _soloMode);
    for (int32_t channel = 0; channel < _layout.channelCount; ++channel)
        updateSoloMuteLed(channel);
}

void SVRemoteMixerSAC::updateSoloMuteLed(int32_t channel)
{
    if (GNAudioMixerTrack* track = trackForChannel(channel))
        setLedOn(1 + channel, _soloMode ? track->isSolo() : track->isMuted());
}

void SVRemoteMixerSAC::updateSelectOrRecordLed(int32_t channel)
{
    GNAudioMixer* mixer = getMixer();
    GNAudioMixerTrack* track = trackForChannel(channel);
    // The test for a track keeps an empty strip dark when no track is selected, where two null
    // pointers would compare equal.
    if (mixer && mixer->getRecordingMode() == GNAudioMixerRecordTrackInputs)
        setLedOn(9 + channel, track && track->isRecording());
    else
        setLedOn(9 + channel, track && track == getSelectedTrack());
}

// Record and select updates end at the same light, whose meaning the recording mode decides, so
// either request gives the same result.
void SVRemoteMixerSAC::updateRecordLed(int32_t channel)
{
    updateSelectOrRecordLed(channel);
}

void SVRemoteMixerSAC::updateSelectLed(int32_t channel)
{
    updateSelectOrRecordLed(channel);
}

void SVRemoteMixerSAC::updateChannelName(int32_t cell)
{
    if (cell < 0 || cell >= _layout.cellsPerRow)
        return;
    if (getMixer()) {
        // The strips have the first eight cells; with a mixer present the last four are left as
        // they are.
        if (cell >= 8)
            return;
        GNAudioMixerTrack* track = trackForChannel(cell);
        if (!track)
            return;
        writeDisplayText(track->getTitle(), cell, 0, false);
        updateDisplayCell(cell, 0, false);
        if (_potAssignment == 19) {
            writeDisplayCString("Pan", cell, 1, false);
            updateDisplayCell(cell, 1, false);
        }
        return;
    }
    writeDisplayCString("", cell, 0, false);
    writeDisplayCString("", cell, 1, false);
    updateDisplayCell(cell, 0, false);
    updateDisplayCell(cell, 1, false);
}

void SVRemoteMixerSAC::sendLed(int32_t led, int32_t value)
{
    // Mirrors the button messages: the on or off value is the controller and the light number the
    // data, so turning on light 52 sends controller 1 with value 52.
    sendControlChange(value, led);
}

void SVRemoteMixerSAC::sendFaderPosition(int32_t fader, int32_t position)
{
    sendControlChange(_layout.faderControllerBase + fader, position);
}

void SVRemoteMixerSAC::sendVPotRing(int32_t pot, int32_t ring)
{
    // _ringModes has one entry per encoder, so an index outside them must not get through.
    if (pot < 0 || pot >= _layout.potCount)
        return;
    const int32_t status = 0xA0 | _midiSystemChannel;
    // Undoes the packing of getVPotRingValue: 193 is mode 1 and position 65. The mode goes out
    // first, and just when it differs from the last one sent to this encoder.
    const int32_t mode = (ring >> 7) & 127;
    if (mode != _ringModes[pot]) {
        sendShortMessage(status, 67 + pot, mode);
        _ringModes[pot] = mode;
    }
    sendShortMessage(status, 83 + pot, ring & 127);
}

void SVRemoteMixerSAC::updateDisplayCell(int32_t cell, int32_t row, bool temporary)
{
    if (cell < 0 || cell > 12)
        return;
    // The cell's place in the text of 24 cells, ten characters apiece: cell 5 in row 1 starts at
    // (5 + 12) * 10 = 170.
    const int32_t start = std::min(std::min(cell, 11) + row * 12, 23) * 10;
    int32_t firstChanged = 0;
    int32_t lastChanged = 0;
    if (!takeChangedCharacters(start, temporary, &firstChanged, &lastChanged))
        return;
    const std::vector<char>& shown = getShownDisplay();
    // The row is split into parts of four cells, each with two controllers: one for the position
    // and the next number for the characters. Cell 5 uses 115 with local 1, so in row 1 a change
    // starting at character 2 is placed at 10 + 64 + 2 = 76.
    int32_t address = 112;
    int32_t local = cell;
    if (cell >= 8) {
        address = 118;
        local = cell - 8;
    } else if (cell >= 4) {
        address = 115;
        local = cell - 4;
    }
    sendControlChange(address, (local * 10 + row * 64 + firstChanged) & 255);
    // The position is sent once, so the run must be complete up to and including the last changed
    // character; leaving one out would shift the rest. The mask keeps the data to seven bits.
    for (int32_t i = firstChanged; i <= lastChanged; ++i)
        sendControlChange(address + 1, static_cast<uint8_t>(shown[start + i]) & 0x7F);
}

void SVRemoteMixerSAC::updateTimeDisplay()
{
    const TimeValues time = getTimeValues();
    char text[32] = {};
    uint8_t points = 0;  // bit i: a decimal point after character i
    // The bound of 16 keeps a number within the buffer however wide it is. A number wider than its
    // field runs into the next one, which is then written over it.
    auto place = [&text](int32_t start, const char* format, int32_t value) {
        char field[16];
        std::snprintf(field, sizeof field, format, value);
        for (int32_t i = 0; field[i] && start + i < 16; ++i)
            text[start + i] = field[i];
    };
    if (getTimeDisplayMode() != 0) {
        place(0, "%02d", time.values[0]);
        place(2, "%02d", time.values[1]);
        place(4, "%02d", time.values[2]);
        place(6, "%02d", time.values[3]);
        points = (1 << 1) | (1 << 3) | (1 << 5);
    } else if (time.values[0] > 99) {
        // The third digit pushes the rest one place right, and the second digit of the last field
        // falls past the eighth place: 120, 3, 2, 45 shows as 120.03.02.4.
        place(0, "%03d", time.values[0]);
        place(3, "%02d", time.values[1]);
        place(5, "%02d", time.values[2]);
        place(7, "%02d", time.values[3]);
        points = (1 << 2) | (1 << 4) | (1 << 6);
    } else {
        // The sign is dropped, so -5 reads 05.
        place(0, "%02d", time.values[0] < 0 ? -time.values[0] : time.values[0]);
        place(2, "%02d", time.values[1]);
        place(4, "%02d", time.values[2]);
        place(6, "%02d", time.values[3]);
        points = (1 << 1) | (1 << 3) | (1 << 5);
    }
    std::vector<uint8_t>& timeText = getTimeText();
    std::vector<uint8_t>& sent = getSentTimeText();
    const int32_t digits = _layout.timeDigits;
    // The low four bits are the digit and 0x10 adds the point: '5' is 0x35 and becomes 0x05, or
    // 0x15 with a point.
    for (int32_t i = 0; i < digits; ++i)
        timeText[i] = static_cast<uint8_t>((text[i] & 0x0F) | ((points >> i) & 1 ? 0x10 : 0));
    int32_t right = -1;
    int32_t left = -1;
    for (int32_t i = digits - 1; i >= 0; --i)
        if (timeText[i] != sent[i]) {
            if (right < 0)
                right = i;
            left = i;
        }
    if (right < 0)
        return;
    // Digits go out from right to left, and the start counts from the right end. With digits 5 and
    // 7 changed, the start is 8 - 7 - 1 = 0 and digits 7, 6 and 5 follow; 6 goes along unchanged
    // because the start is sent once.
    sendControlChange(103, digits - right - 1);
    for (int32_t i = right; i >= left; --i) {
        sendControlChange(104, timeText[i]);
        sent[i] = timeText[i];
    }
}

// --- Channel ---------------------------------------------------------------------------------

void SVRemoteMixerSAC::setMidiSystemChannel(int32_t channel)
{
    if (channel < 0 || channel > 15) {
        GNLog("SVRemoteMixerSAC: %d is not a MIDI channel; the system channel stays %d.", channel,
            _midiSystemChannel);
        return;
    }
    OutputBatch batch(this);
    // The old channel is kept because the device still listens there, and the member is changed
    // first because sendChannelChange takes the new channel from it.
    const int32_t old = _midiSystemChannel;
    _midiSystemChannel = channel;
    updateTakenEvents();
    sendChannelChange(old);
}

void SVRemoteMixerSAC::sendIdentityRequest()
{
    // 0x7F in place of a device number addresses all devices, so the request does not depend on
    // the channel the device is set to.
    const uint8_t request[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
    sendSystemExclusive(request, sizeof request);
}

void SVRemoteMixerSAC::sendChannelChange(int32_t current)
{
    // The sixth byte is the channel the device uses now, the twelfth the one it is to use.
    const uint8_t message[] = { 0xF0, 0x00, 0x01, 0x36, 0x2A, static_cast<uint8_t>(current & 0x0F), 0x44, 0x00, 0x00,
        0x00, 0x42, static_cast<uint8_t>(_midiSystemChannel), 0xF7 };
    sendSystemExclusive(message, sizeof message);
    // The reset must come before the refresh: with the old ring modes still held, sendVPotRing
    // would take them as sent and leave them out. It also puts the bank light, the assignments and
    // solo mode back to their defaults.
    resetState();
    refreshAll();
}
