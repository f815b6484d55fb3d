/*
 * Translates between the Mackie wire format and the shared mixer-surface operations. Incoming
 * messages enter at receiveMidiEvent, which passes notes to handleButton, controllers to the pan
 * and jog operations, pitch bends to the faders and SysEx to the connection handling. Outgoing
 * state passes through the update methods, which compare it with what was last sent, and then
 * through the small send methods that build the messages. Both directions depend on the numbers in
 * _layout, so setDefaultLayout has to run first. A reply to the identity request resets the state
 * and sends everything again.
 */
#include "Common/UserInterface/SVRemoteMixerMackie.h"

#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNMidiControllerDevice.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNShortCutHandler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

GN_DEFINE_CLASS(SVRemoteMixerMackie, SVRemoteMixerCtrl) { }

SVRemoteMixerMackie::SVRemoteMixerMackie() = default;
SVRemoteMixerMackie::~SVRemoteMixerMackie() = default;

GNString* SVRemoteMixerMackie::getConfigControllerClassname()
{
    // The setup window is found by this name, so it has to match the class name used there.
    return GNString::createStaticWithConstCString("SVRemoteMixerMackieCtrl");
}

void SVRemoteMixerMackie::setDefaultLayout()
{
    // Starting from a fresh layout discards earlier values. Fields not set here keep the struct's
    // defaults, such as 8 strips and 9 faders, the ninth being the master.
    SVRemoteMixerLayout layout;
    layout.modelIdentifier = 0x14;
    layout.systemChannel = 0;
    layout.potCount = 8;
    layout.cellsPerRow = 8;
    layout.cellCount = 16;
    layout.cellWidth = 7;
    layout.timeDigits = 10;
    layout.soloBase = 8;
    layout.muteBase = 16;
    layout.selectBase = 24;
    layout.recordBase = 0;
    layout.potPushBase = 32;
    layout.faderTouchBase = 104;
    layout.scrubButton = 101;
    layout.rewindButton = 91;
    layout.forwardButton = 92;
    layout.stopButton = 93;
    layout.playButton = 94;
    layout.recordButton = 95;
    layout.faderControllerBase = 0;
    layout.potControllerBase = 16;
    layout.ringControllerBase = 48;
    layout.jogController = 60;
    layout.pressValue = 127;
    layout.ledOnValue = 127;
    layout.ledOffValue = 0;
    layout.panDivisor = 24;
    layout.jogTicks = 24;
    layout.userKeyCount = 8;
    _layout = layout;
}

void SVRemoteMixerMackie::queryDevice()
{
    sendIdentityRequest();
}

// --- Input ------------------------------------------------------------------------------------

void SVRemoteMixerMackie::receiveMidiEvent(GNMidiEvent* event, double time)
{
    if (!event)
        return;
    if (event->isSystemExclusive()) {
        receiveSysEx(event->getBytes(), event->getByteCount());
        return;
    }
    const uint8_t status = event->getStatus();
    const int32_t first = event->getParameter1();
    const int32_t second = event->getParameter2();
    // The upper four bits select the message type. The channel bits are ignored for notes and
    // controllers, but for pitch bend they are the fader number.
    switch (status & 0xF0) {
    case 0x90:
        handleButton(first, second);
        break;
    case 0xB0:
        if (first >= _layout.potControllerBase && first < _layout.potControllerBase + _layout.potCount)
            changePan(first - _layout.potControllerBase, signedTicks(second));
        else if (first == _layout.jogController)
            jogWheelMoved(signedTicks(second), time);
        break;
    case 0xE0: {
        const int32_t fader = status & 0x0F;
        // The position has ten bits: seven from the second data byte and three from the top of the
        // first. Data bytes 0x50 and 100 give 100 * 8 + 5 = 805; the largest result is 1023.
        if (fader < _layout.faderCount)
            receiveFaderPosition(fader, second * 8 + (first >> 4), time);
        break;
    }
    default:
        break;
    }
}

void SVRemoteMixerMackie::receiveSysEx(const uint8_t* bytes, int32_t length)
{
    if (!bytes || length < 7)
        return;
    // 0x7E marks a universal SysEx message, which carries no Mackie header, so it is tested before
    // the manufacturer and model bytes.
    if (bytes[1] == 0x7E) {
        identityReplyReceived(bytes, length);
        return;
    }
    if (bytes[1] == 0x00 && bytes[2] == 0x00 && bytes[3] == 0x66 && bytes[4] == _layout.modelIdentifier
        && bytes[5] == 0x01)
        hostQueryReceived(bytes, length);
}

void SVRemoteMixerMackie::identityReplyReceived(const uint8_t*, int32_t)
{
    // The reset comes first because the updates send only what differs from the values recorded as
    // sent.
    resetState();
    refreshAll();
}

void SVRemoteMixerMackie::hostQueryReceived(const uint8_t*, int32_t)
{
    // The surface's own query is answered with an identity request; the full refresh follows when
    // the reply to that arrives.
    sendIdentityRequest();
}

void SVRemoteMixerMackie::handleButton(int32_t button, int32_t value)
{
    // Handlers that receive the value see releases as well as presses; the branches that test this
    // flag act once, on the press.
    const bool pressed = value == _layout.pressValue;
    // The strip ranges below are literal numbers equal to the bases in setDefaultLayout, so a
    // changed base needs the same change here.
    if (button == _layout.rewindButton || button == _layout.forwardButton || button == _layout.stopButton
        || button == _layout.playButton || button == _layout.recordButton || button == _layout.scrubButton) {
        handleTransportButton(button, value);
    } else if (button >= 0 && button <= 7) {
        toggleRecordEnable(button, value);
    } else if (button >= 8 && button <= 15) {
        toggleSolo(button, value);
    } else if (button >= kFirstFunctionKey && button < kFirstFunctionKey + _layout.channelCount) {
        if (pressed)
            performUserAction(button - kFirstFunctionKey);
    } else if (button >= 16 && button <= 23) {
        toggleMute(button, value);
    } else if (button >= 24 && button <= 31) {
        handleSelectButton(button, value);
    } else if (button >= 32 && button <= 39) {
        if (pressed)
            resetPan(button - 32);
    } else if (button >= 104 && button <= 112) {
        setTouchState(button - 104, value);
    } else if (button >= 46 && button <= 49) {
        if (pressed)
            handleBankButton(button);
    } else if (button == 53) {
        if (pressed) {
            // Mode 0 shows bars and beats, and any other mode switches to 2. The LEDs and digits
            // are updated at once to match.
            setTimeDisplayMode(getTimeDisplayMode() == 0 ? 2 : 0);
            updateTimeModeLeds();
            updateTimeDisplay();
        }
    } else if (button >= 96 && button <= 99) {
        if (pressed)
            handleCursorKey(button);
    } else if (button == kZoomButton) {
        // The LED state doubles as the modifier state: it holds 127 while the button is down and 0
        // after release, and handleCursorKey reads it.
        setLed(kZoomButton, value);
    }
}

void SVRemoteMixerMackie::handleBankButton(int32_t button)
{
    GNAudioMixer* mixer = getMixer();
    GNList* tracks = mixer ? mixer->getVisibleTracks() : nullptr;
    if (!tracks || tracks->getCount() == 0)
        return;
    const int32_t width = _layout.channelCount;
    int32_t offset = getBankOffset();
    switch (button) {
    case 46:
        // An offset between banks first snaps to a bank edge, and one on an edge moves a whole
        // bank. With 8 strips, 10 goes down to 8 or up to 16, while 8 goes to 0 or 16. The result
        // may be out of range until limitBankOffsetAndUpdate limits it.
        offset = offset % width ? offset / width * width : offset - width;
        break;
    case 47:
        offset = offset % width ? (offset / width + 1) * width : offset + width;
        break;
    case 48:
        offset -= 1;
        break;
    default:
        offset += 1;
        break;
    }
    limitBankOffsetAndUpdate(offset);
}

void SVRemoteMixerMackie::handleCursorKey(int32_t button)
{
    SVSonavireApplication* app = application();
    if (getLedState(kZoomButton) == _layout.ledOnValue) {
        SVDazuView* view = app ? app->getCurrentDazuView() : nullptr;
        if (!view)
            return;
        switch (button) {
        case 96: view->zoomInVertically(); break;
        case 97: view->zoomOutVertically(); break;
        case 98: view->zoomOutHorizontally(); break;
        default: view->zoomInHorizontally(); break;
        }
        return;
    }
    const int32_t flags[] = { GNKeyFlagUpArrow, GNKeyFlagDownArrow, GNKeyFlagLeftArrow, GNKeyFlagRightArrow };
    // Without zoom, the cursor key becomes an arrow key event, so it performs whatever action the
    // program's shortcuts bind to that arrow. The index requires a button from 96 to 99.
    GNEvent* key = GNEvent::createKeyEvent(GNEventTypeKeyDown, nullptr, flags[button - 96], 0);
    GNString* action = GNShortCutHandler::getSharedShortCutHandler()->getActionNameForEvent(key);
    if (!action)
        return;
    if (auto perform = GNMidiControllerDevice::getApplicationHooks().performAction)
        perform(action, GNDictionary::create());
}

// --- Values -----------------------------------------------------------------------------------

float SVRemoteMixerMackie::convertFaderValueToGain(int32_t position)
{
    // Full travel, 1023, maps to 1.27 on the scale of the gain function; convertGainToFaderValue
    // divides by the same factor and must stay its inverse.
    return GNAudioGainFromFaderPosition(static_cast<float>(position) / 1023.0f * 1.27f);
}

int32_t SVRemoteMixerMackie::convertGainToFaderValue(float gain)
{
    const float position = GNAudioFaderPositionFromGain(gain) / 1.27f;
    // Adding 0.5 before the cast rounds to the nearest step, and the clamp keeps the result within
    // the ten bits a fader message can carry.
    return std::clamp(static_cast<int32_t>(position * 1023.0f + 0.5f), 0, 1023);
}

int32_t SVRemoteMixerMackie::getVPotRingValue(int32_t position, int32_t mode)
{
    position = std::clamp(position, 0, 1000);
    // Positions 0 to 1000 round to eleven ring steps, 1 to 11: 0 gives 1, 500 gives 6 and 1000
    // gives 11. Mode 1 adds 16, which selects another ring style, so 500 gives 22.
    const int32_t ring = ((position + 50) / 100 + 1) & 15;
    return mode == 1 ? ring + 16 : ring;
}

// --- Output -------------------------------------------------------------------------------------

void SVRemoteMixerMackie::refreshAll()
{
    updateAllControls();
    updateTimeDisplay();
    updateTimeModeLeds();
}

void SVRemoteMixerMackie::timeDisplaySettingsDidChange()
{
    // The frame type is taken over before the refresh, so that the redrawn time uses it. Without
    // an application the current type stays.
    if (SVSonavireApplication* app = application())
        setSmpteType(app->getSmpteType());
    refreshAll();
}

void SVRemoteMixerMackie::updateTimeModeLeds()
{
    const bool beats = getTimeDisplayMode() == 0;
    setLed(kSmpteLed, beats ? 0 : 127);
    setLed(kBeatsLed, beats ? 127 : 0);
}

void SVRemoteMixerMackie::updateSoloMuteLeds()
{
    for (int32_t channel = 0; channel < _layout.channelCount; ++channel)
        updateSoloMuteLed(channel);
    GNAudioMixer* mixer = getMixer();
    bool anySolo = false;
    GNList* tracks = mixer ? mixer->getVisibleTracks() : nullptr;
    // The solo indicator covers every visible track, including those outside the current bank, so
    // a solo scrolled out of sight still lights it.
    for (int32_t i = 0; tracks && i < tracks->getCount(); ++i)
        anySolo = anySolo || static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(i))->isSolo();
    setLedOn(kRudeSoloLed, anySolo);
}

void SVRemoteMixerMackie::updateSoloMuteLed(int32_t channel)
{
    GNAudioMixerTrack* track = trackForChannel(channel);
    // A strip without a track gets both LEDs switched off.
    setLedOn(_layout.soloBase + channel, track && track->isSolo());
    setLedOn(_layout.muteBase + channel, track && track->isMuted());
}

void SVRemoteMixerMackie::updateChannelName(int32_t cell)
{
    if (cell < 0 || cell >= _layout.cellsPerRow)
        return;
    if (getMixer()) {
        GNAudioMixerTrack* track = trackForChannel(cell);
        if (!track)
            return;
        // The title goes in the upper row and the pot's label in the lower. Both are written to
        // the permanent text, which updateDisplayCell then sends.
        writeDisplayText(track->getTitle(), cell, 0, false);
        writeDisplayCString("Pan", cell, 1, false);
    } else {
        writeDisplayCString("", cell, 0, false);
        writeDisplayCString("", cell, 1, false);
    }
    updateDisplayCell(cell, 0, false);
    updateDisplayCell(cell, 1, false);
}

void SVRemoteMixerMackie::sendLed(int32_t led, int32_t value)
{
    sendShortMessage(0x90, led, value);
}

void SVRemoteMixerMackie::sendFaderPosition(int32_t fader, int32_t position)
{
    // Splits the position the way receiveMidiEvent joins it: 805 becomes 5 << 4 = 80 and 805 >> 3
    // = 100.
    sendShortMessage(0xE0 + fader, (position & 7) << 4, position >> 3);
}

void SVRemoteMixerMackie::sendVPotRing(int32_t pot, int32_t ring)
{
    sendControlChange(_layout.ringControllerBase + pot, ring);
}

void SVRemoteMixerMackie::updateDisplayCell(int32_t cell, int32_t row, bool temporary)
{
    // Rows lie one after the other in a single character buffer: cell 2 of row 1 has index 2 + 8 =
    // 10 and starts at 70. The limits keep a cell that is too large inside the display.
    const int32_t index = std::min(std::clamp(cell, 0, _layout.cellsPerRow - 1) + row * _layout.cellsPerRow,
        _layout.cellCount - 1);
    const int32_t start = index * _layout.cellWidth;
    int32_t firstChanged = 0;
    int32_t lastChanged = 0;
    if (!takeChangedCharacters(start, temporary, &firstChanged, &lastChanged))
        return;
    const std::vector<char>& shown = getShownDisplay();
    // The last header byte is the display position of the first changed character. Changes at 2
    // and 4 in the cell at 70 send position 72 and three characters, including the unchanged one
    // between them.
    std::vector<uint8_t> message = { 0xF0, 0x00, 0x00, 0x66, static_cast<uint8_t>(_layout.modelIdentifier), 0x12,
        static_cast<uint8_t>((start + firstChanged) & 0x7F) };
    for (int32_t i = firstChanged; i <= lastChanged; ++i)
        message.push_back(static_cast<uint8_t>(shown[start + i]) & 0x7F);
    message.push_back(0xF7);
    sendSystemExclusive(message.data(), static_cast<int32_t>(message.size()));
}

void SVRemoteMixerMackie::updateTimeDisplay()
{
    const TimeValues time = getTimeValues();
    // Each field is written at its place in turn, so that a field wider than
    // its room (a bar above 999) is overwritten by the next one.
    std::string digits(10, ' ');
    auto place = [&digits](int32_t start, const char* format, int32_t value) {
        char field[16];
        std::snprintf(field, sizeof field, format, value);
        for (int32_t i = 0; field[i] && start + i < 10; ++i)
            digits[start + i] = field[i];
    };
    // A minus sign takes the place of one leading digit, so the first field keeps its width of
    // three. Bar 1, beat 1, sixteenth 1, tick 0 gives 0010101000.
    place(0, getTimeDisplayMode() != 0 && time.negative ? "-%02d" : "%03d", time.values[0]);
    place(3, "%02d", time.values[1]);
    place(5, "%02d", time.values[2]);
    place(7, "%03d", time.values[3]);
    std::vector<uint8_t>& timeText = getTimeText();
    std::vector<uint8_t>& sent = getSentTimeText();
    for (int32_t i = 0; i < 10 && i < _layout.timeDigits; ++i) {
        timeText[i] = static_cast<uint8_t>(digits[i]);
        // Only changed digits are sent, as character codes. Controller numbers run downwards from
        // left to right: 73 is the leftmost digit and 64 the last.
        if (sent[i] != timeText[i]) {
            sent[i] = timeText[i];
            sendControlChange(73 - i, timeText[i]);
        }
    }
}
