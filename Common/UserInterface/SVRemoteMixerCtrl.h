#pragma once

#include "GNAudio/GNMidiDevice.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>
#include <vector>

class GNAudioMixer;
class GNAudioMixerTrack;
class GNCoder;
class GNList;
class GNMidiComponent;
class GNMidiEvent;
class GNMidiSystemExclusiveEvent;
class GNModelObjectChangeKind;
class GNNotification;
class GNString;
class GNTimer;
class SVArrangement;
class SVSonavireApplication;
class SVTimeTrackClient;

// The numbers that tell one control surface's wire layout from another's:
// how many strips, pots, cells and digits it has and which button, LED and
// controller numbers its controls use. Button and LED numbers are MIDI data
// bytes; a base is the number of the first of a run of one per strip.
struct SVRemoteMixerLayout {
    int32_t modelIdentifier = 16;
    int32_t systemChannel = 0;  // the default; the device keeps its own
    int32_t channelCount = 8;
    int32_t ledCount = 128;
    int32_t faderCount = 9;
    int32_t masterFader = 8;
    int32_t potCount = 12;
    int32_t displayRows = 2;
    int32_t cellsPerRow = 12;
    int32_t cellCount = 24;
    int32_t cellWidth = 10;
    int32_t timeDigits = 10;
    int32_t soloBase = 8;
    int32_t muteBase = 1;
    int32_t selectBase = 9;
    int32_t recordBase = 0;
    int32_t potPushBase = 67;
    int32_t faderTouchBase = 119;
    int32_t scrubButton = 48;
    int32_t rewindButton = 49;
    int32_t forwardButton = 50;
    int32_t stopButton = 51;
    int32_t playButton = 52;
    int32_t recordButton = 53;
    int32_t faderControllerBase = 23;
    int32_t potControllerBase = 83;
    int32_t ringControllerBase = 83;
    int32_t jogController = 95;
    int32_t pressValue = 1;
    int32_t ledOnValue = 1;
    int32_t ledOffValue = 0;
    int32_t touchStartValue = 0;
    int32_t panDivisor = 24;
    int32_t jogTicks = 24;
    int32_t userKeyCount = 10;
};

// A motorised MIDI control surface reached through one input and one output
// port, tied to the current arrangement's mixer and to the transport: its
// faders, pots and buttons set gains, pans, mute, solo, selection and
// record-arm and drive the transport, and every change of the mixer, the
// transport and the position is mirrored on its faders, LED rings, LEDs and
// displays. The surfaces (Mackie, Logic, SAC) give the wire format through
// the virtual operations; everything they share is here. Nothing is sent
// twice: each LED, fader, ring, display character and time digit keeps the
// value last sent, and only changes go out.
//
// Threads: the MIDI input thread only fills the source queue, whose
// notification is delivered on the user-interface thread; the output port's
// sender thread sends what is queued. Everything here runs on the
// user-interface thread.
class SVRemoteMixerCtrl : public GNMidiDevice {
    GN_DECLARE_CLASS(SVRemoteMixerCtrl)
public:
    static constexpr int32_t kClassVersion = 2;
    // How long the program waits at its end for the cleared state to leave.
    static constexpr double kTerminationFlushLimit = 1.0;

    // The surfaces and their setup windows, by name, for the device list,
    // its stored lists and device files. The program's start-up calls it.
    static void registerSurfaceClasses();

    SVRemoteMixerCtrl();
    ~SVRemoteMixerCtrl() override;

    // --- GNMidiDevice ------------------------------------------------------------
    // Both port identifiers are needed; without them the device stays
    // disabled and silent.
    void enable() override;
    // Sends the cleared state first.
    void disable() override;
    bool acceptsEvent(GNMidiEvent* event) override;
    void handleNotification(GNNotification* notification) override;
    // After the device's part: the user-action list, then the system channel
    // (read from version 2 on; a channel outside 0..15 keeps the default).
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;

    // --- What the surfaces override ---------------------------------------------------
    virtual void setDefaultLayout();
    virtual void queryDevice();
    virtual void resetState();
    virtual void receiveMidiEvent(GNMidiEvent* event, double time);
    virtual void receiveSysEx(const uint8_t* bytes, int32_t length);
    virtual void handleButton(int32_t button, int32_t value);
    virtual void moveFader(int32_t fader, int32_t position);
    virtual void handleSelectButton(int32_t button, int32_t value);
    virtual void toggleMute(int32_t button, int32_t value);
    virtual void toggleRecordEnable(int32_t button, int32_t value);
    virtual void toggleSolo(int32_t button, int32_t value);
    virtual void recordingModeDidChange();
    virtual float convertFaderValueToGain(int32_t position);
    virtual int32_t convertGainToFaderValue(float gain);
    virtual int32_t getVPotRingValue(int32_t position, int32_t mode);
    virtual void handleMixerChange(GNModelObjectChangeKind* kind);
    virtual void refreshAll();
    virtual void updateAllControls();
    virtual void updateFader(int32_t fader);
    virtual void updateSoloMuteLeds();
    virtual void updateSoloMuteLed(int32_t channel);
    virtual void updateChannelNames();
    virtual void updateChannelName(int32_t cell);
    virtual void updateRecordLeds();
    virtual void updateRecordLed(int32_t channel);
    virtual void updateSelectLeds();
    virtual void updateSelectLed(int32_t channel);
    virtual void showChannelValue(int32_t fader, int32_t position, double decibels, bool showText);
    virtual void updateTimeDisplay();
    virtual void timeDisplaySettingsDidChange();
    virtual void sendLed(int32_t led, int32_t value);
    virtual void sendFaderPosition(int32_t fader, int32_t position);
    virtual void sendVPotRing(int32_t pot, int32_t ring);
    virtual void updateDisplayCell(int32_t cell, int32_t row, bool temporary);
    virtual void setMidiSystemChannel(int32_t channel);
    virtual void sendIdentityRequest();
    virtual void identityReplyReceived(const uint8_t* bytes, int32_t length);

    // --- Shared operations -----------------------------------------------------------------
    // The mixer track on a strip, or null (no arrangement, no such track).
    GNAudioMixerTrack* trackForChannel(int32_t channel);
    // Follows the arrangement (null: none) and sends the whole state.
    void setArrangement(SVArrangement* arrangement);
    SVArrangement* getArrangement() const { return _arrangement; }
    // The followed arrangement's mixer (made on demand), or null.
    GNAudioMixer* getMixer();
    void handleTransportButton(int32_t button, int32_t value);
    void changePan(int32_t channel, int32_t ticks);
    void resetPan(int32_t channel);
    void updatePanValues();
    void jogWheelMoved(int32_t ticks, double time);
    // The move happens 0.1 s from now on the queue clock.
    void deferFaderMove(int32_t fader);
    // The fader timer's tick: every deferred move that is due.
    void applyDueFaderMoves();
    // The display timer's tick: cells whose temporary text expired show
    // their permanent text again.
    void restoreExpiredCells();
    void setUserAction(GNString* name, int32_t index);
    // Only names the shared action pool registers are performed.
    void performUserAction(int32_t index);
    GNList* getUserActions() const { return _userActions; }
    void writeDisplayText(GNString* text, int32_t cell, int32_t row, bool temporary);
    void writeDisplayCString(const char* text, int32_t cell, int32_t row, bool temporary);
    void showTemporaryText(int32_t cell, const char* text);
    // Copies the characters of the cell starting at `start` in the
    // temporary or permanent buffer that differ from the shown buffer into
    // it; answers false when none differ, else the first and last changed
    // position within the cell.
    bool takeChangedCharacters(int32_t start, bool temporary, int32_t* first, int32_t* last);
    void sendControlChange(int32_t controller, int32_t value);
    void sendShortMessage(int32_t status, int32_t data1, int32_t data2);
    void sendSystemExclusive(const uint8_t* bytes, int32_t length);
    // Drains the source queue: receiveMidiEvent for each event in order.
    void processQueuedEvents();

    // While a batch is open (batches nest), what the surface sends is
    // gathered and handed to the port as one packet when the outermost
    // batch closes: a full refresh wakes the port's sender once, not once a
    // message. Every entry from the program (notifications, timers, input,
    // following an arrangement) sends in a batch.
    void beginOutputBatch();
    void endOutputBatch();
    class OutputBatch {
    public:
        explicit OutputBatch(SVRemoteMixerCtrl* surface)
            : _surface(surface)
        {
            _surface->beginOutputBatch();
        }
        ~OutputBatch() { _surface->endOutputBatch(); }
        OutputBatch(const OutputBatch&) = delete;
        OutputBatch& operator=(const OutputBatch&) = delete;

    private:
        GNRef<SVRemoteMixerCtrl> _surface;
    };

    const SVRemoteMixerLayout& getLayout() const { return _layout; }
    int32_t getMidiSystemChannel() const { return _midiSystemChannel; }
    int32_t getModelIdentifier() const { return _layout.modelIdentifier; }
    int32_t getBankOffset() const { return _bankOffset; }
    void setBankOffset(int32_t offset) { _bankOffset = offset; }
    // The bank offset kept within the visible tracks, then every control.
    void limitBankOffsetAndUpdate(int32_t offset);
    GNAudioMixerTrack* getSelectedTrack();
    int32_t getTimeDisplayMode() const { return _timeDisplayMode; }
    void setTimeDisplayMode(int32_t mode) { _timeDisplayMode = mode; }
    int32_t getSmpteType() const { return _smpteType; }
    void setSmpteType(int32_t type) { _smpteType = type; }
    int32_t getTouchState(int32_t fader) const;
    void setTouchState(int32_t fader, int32_t value);
    int32_t getLedState(int32_t led) const;
    // Sets the LED when it changed.
    void setLed(int32_t led, int32_t value);
    void setLedOn(int32_t led, bool on);
    // Fader input with the hold and deferral of surfaces that send often:
    // moves at once when the last immediate move lies more than the hold
    // time back, else 0.1 s later.
    void receiveFaderPosition(int32_t fader, int32_t position, double time);
    bool isFaderPending(int32_t fader) const;

    // The time display's values: bar, beat, sixteenth and tick, or hours,
    // minutes, seconds and frames with `negative` set for a time before the
    // track's start.
    struct TimeValues {
        int32_t values[4] = { 1, 1, 1, 0 };
        bool negative = false;
    };
    TimeValues getTimeValues();

    // What the surface shows now (tests and the surfaces' composition).
    const std::vector<char>& getShownDisplay() const { return _shown; }
    std::vector<char>& getShownDisplay() { return _shown; }
    const std::vector<char>& getPermanentDisplay() const { return _permanent; }
    const std::vector<char>& getTemporaryDisplay() const { return _temporary; }
    std::vector<uint8_t>& getTimeText() { return _timeText; }
    std::vector<uint8_t>& getSentTimeText() { return _sentTimeText; }
    std::vector<int32_t>& getRingValues() { return _ringValues; }
    std::vector<int32_t>& getFaderPositions() { return _faderPositions; }

protected:
    void initObject() override;
    void releaseObjects() override;

    SVRemoteMixerLayout _layout;
    // The channel of the surface's messages (archived); the layout's
    // systemChannel is the surface's default.
    int32_t _midiSystemChannel = 0;
    // The application of the program, or null (headless tests).
    static SVSonavireApplication* application();

private:
    static void faderTimerFired(void* device);
    static void displayTimerFired(void* device);
    static void playTimerFired(void* device);
    void startPlayTimer();
    void stopTimer(GNRef<GNTimer>& timer);
    void handleQueueOrTransport(GNNotification* notification);
    void observeApplication(bool observe);
    void waitForSentState();
    // Queues whole messages for the port, or gathers them while a batch is open.
    void hand(const uint8_t* bytes, int32_t length);

    // Connected to the output port while enabled, which keeps the port open.
    GNRef<GNMidiComponent> _output;
    int32_t _batchDepth = 0;
    std::vector<uint8_t> _batchedBytes;
    GNRef<SVArrangement> _arrangement;
    GNRef<SVTimeTrackClient> _timeTrackClient;
    GNRef<GNAudioMixer> _observedMixer;
    GNRef<GNTimer> _displayTimer;
    GNRef<GNTimer> _faderTimer;
    GNRef<GNTimer> _playTimer;
    // Not retained: address and serial, checked before each use.
    GNWeak<GNAudioMixerTrack> _selectedTrack;
    int32_t _bankOffset = 0;
    double _faderHoldTime = 0.05;
    float _panStep = 0.5f;
    double _jogFactor = 1.0;
    int32_t _timeDisplayMode = 0;
    int32_t _smpteType = 0;
    GNRef<GNList> _userActions;

    std::vector<int32_t> _ledStates;
    std::vector<int32_t> _faderPositions;
    std::vector<int32_t> _ringValues;
    std::vector<int32_t> _panValues;
    std::vector<int32_t> _touchStates;
    std::vector<uint8_t> _cellPending;
    std::vector<double> _cellExpiry;
    std::vector<uint8_t> _faderPending;
    std::vector<double> _faderDue;
    std::vector<double> _faderEventTimes;
    std::vector<int32_t> _faderValues;
    std::vector<char> _shown;
    std::vector<char> _permanent;
    std::vector<char> _temporary;
    std::vector<uint8_t> _timeText;
    std::vector<uint8_t> _sentTimeText;
};

// "SVNoUserActionAssigned": a user key without an action.
GNString* SVRemoteMixerGetNoUserAction();
