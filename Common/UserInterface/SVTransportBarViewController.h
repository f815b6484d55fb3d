#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNViewController.h"

class GNAction;
class GNAudioMeterView;
class GNButton;
class GNNotification;
class GNNumberFormatter;
class GNPullDownButton;
class GNSlider;
class GNTextField;
class GNTimer;
class SVArrangement;
class SVBeatPosFormatter;
class SVSecondsFormatter;
class SVSmpteFormatter;

// The controls of the transport bar, loaded from the definition
// "TransportBar": the locators' and the position's fields, play, stop,
// cycle, winding, record, locators, punch, sync and click buttons, tempo and
// signature fields, volume and click level, the output meter and the sound
// file's figures. It follows the application's current arrangement and the
// shared transport, and sends the transport's actions by name. Every
// outlet is optional but the position field. User-interface thread only.
class SVTransportBarViewController : public GNViewController {
    GN_DECLARE_CLASS(SVTransportBarViewController)
public:
    void createView() override;
    // Starts observing the transport, the arrangement and the application,
    // and the meter's timer; brings everything up to date.
    void startObserving();
    void stopObserving();

    void setArrangement(SVArrangement* arrangement);
    SVArrangement* getArrangement() const { return _arrangement; }
    void updateControls();
    void updatePositionAndTempo();
    void updateEnabledStates();
    // 0 bars and beats, 1 seconds, 2 SMPTE.
    void applyTimeDisplayMode(int32_t mode, int32_t smpteType);
    // One reading of the output meter (every 0.03 s while shown).
    void updateMeter();
    // Checks the sync menu's host-transport item as the time manager follows the host.
    void showHostTransportItem();

    // Stops observing and lets every control go of the controller, so that
    // they and it do not hold each other.
    void disconnect() override;

    void performAction(GNAction* action) override;
    void handleNotification(GNNotification* notification) override;

    GNTextField* getPlayStartField() const { return _playStartField; }
    GNTextField* getPlayEndField() const { return _playEndField; }
    GNTextField* getPlayPositionField() const { return _playPositionField; }
    GNTextField* getTempoField() const { return _tempoField; }
    GNTextField* getNumeratorField() const { return _numeratorField; }
    GNTextField* getDenominatorField() const { return _denominatorField; }
    GNButton* getPlayButton() const { return _playButton; }
    GNButton* getCycleButton() const { return _cycleButton; }
    GNButton* getClickButton() const { return _clickButton; }
    GNButton* getStopButton() const { return _stopButton; }
    GNButton* getRecordButton() const { return _recordButton; }
    GNButton* getRewindButton() const { return _rewindButton; }
    GNButton* getForewindButton() const { return _forewindButton; }
    GNButton* getGoToLeftLocatorButton() const { return _goToLeftLocatorButton; }
    GNButton* getGoToRightLocatorButton() const { return _goToRightLocatorButton; }
    GNButton* getPunchInButton() const { return _punchInButton; }
    GNButton* getPunchOutButton() const { return _punchOutButton; }
    GNButton* getSyncMasterButton() const { return _syncMasterButton; }
    GNButton* getSyncSlaveButton() const { return _syncSlaveButton; }
    GNAudioMeterView* getMeterView() const { return _meterView; }
    GNButton* getInfo1Field() const { return _info1Field; }
    GNPullDownButton* getSyncPullDown() const { return _syncPullDown; }
    // How many of the definition's controls reached their outlets.
    int32_t getConnectedOutletCount() const;

protected:
    void releaseObjects() override;

private:
    void playingStarted();
    void playingStopped();

    GNRef<GNTextField> _playStartField;
    GNRef<GNTextField> _playEndField;
    GNRef<GNTextField> _playPositionField;
    GNRef<GNButton> _playButton;
    GNRef<GNButton> _stopButton;
    GNRef<GNButton> _cycleButton;
    GNRef<GNButton> _rewindButton;
    GNRef<GNButton> _forewindButton;
    GNRef<GNButton> _recordButton;
    GNRef<GNButton> _goToLeftLocatorButton;
    GNRef<GNButton> _goToRightLocatorButton;
    GNRef<GNButton> _punchInButton;
    GNRef<GNButton> _punchOutButton;
    GNRef<GNButton> _syncMasterButton;
    GNRef<GNButton> _syncSlaveButton;
    GNRef<GNButton> _clickButton;
    GNRef<GNButton> _clickSlider;
    GNRef<GNSlider> _volumeSlider;
    GNRef<GNTextField> _tempoField;
    GNRef<GNTextField> _numeratorField;
    GNRef<GNTextField> _denominatorField;
    GNRef<GNButton> _info1Field;
    GNRef<GNButton> _info2Field;
    GNRef<GNButton> _stretchButton;
    GNRef<GNPullDownButton> _syncPullDown;
    GNRef<GNAudioMeterView> _meterView;

    GNRef<SVArrangement> _arrangement;
    GNRef<SVBeatPosFormatter> _rangeFormatter;
    GNRef<SVBeatPosFormatter> _positionFormatter;
    GNRef<SVSmpteFormatter> _smpteFormatter;
    GNRef<SVSecondsFormatter> _secondsFormatter;
    GNRef<GNNumberFormatter> _tempoFormatter;
    GNRef<GNTimer> _positionTimer;
    GNRef<GNTimer> _meterTimer;
    int32_t _timeDisplayMode = 0;
    int32_t _smpteType = 0;
    // Where the tempo and signature actions take their bar-time definition.
    double _definitionPosition = 0.0;
    bool _observing = false;
};
