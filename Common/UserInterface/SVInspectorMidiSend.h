#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNControl;
class GNPopUpButton;
class GNString;
class GNView;
class SVValueMapView;

// The MIDI-send settings of the current melody: whether it sends, on which
// channel (1 to 16), to which destination (a MIDI output port, an
// instrument track of the arrangement's mixer, a ReWire destination), the
// velocity map, pitch bend with its range and mode, and a controller
// envelope with its number, start factor and map. Its view comes from the
// definition "InspectorMidiSend". While it exists and until its view is
// first removed it refreshes when MIDI ports, instrument tracks or ReWire
// buses change. A named inspector of the melody windows
// ("SVToggleShowMidiIOAction"). User-interface thread only.
class SVInspectorMidiSend : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorMidiSend)
public:
    // The three device notifications: a full refresh.
    void handleNotification(GNNotification* notification) override;
    // Each control's value goes to the melody view: switches and numbers
    // + 0.5 (the channel field less 1), the destination's index + 0.5 (with
    // a missing ReWire destination as extra value), the maps' three numbers.
    void performAction(GNAction* action) override;
    // Loads "InspectorMidiSend".
    void createView() override;
    int32_t getInspectorType() override;
    void refresh(bool full) override;

    GNPopUpButton* getDestinationPopUp() const;
    GNControl* getChannelField() const;
    SVValueMapView* getVelocityMapView() const;
    GNString* getMissingReWireIdentifier() const { return _missingReWireIdentifier; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void fillDestinationPopUp();
    void selectDestination();

    GNRef<GNView> _shouldSendMidiLabel;
    GNRef<GNControl> _shouldSendMidiButton;
    GNRef<GNControl> _midiSendChannelField;
    GNRef<GNControl> _midiSendPortIdentifierPopup;
    GNRef<GNView> _velocityMapView;
    GNRef<GNView> _shouldUsePitchBendLabel;
    GNRef<GNControl> _shouldUsePitchBendButton;
    GNRef<GNControl> _pitchBendRangeField;
    GNRef<GNControl> _pitchBendModePopup;
    GNRef<GNView> _shouldUseEnvelopeLabel;
    GNRef<GNControl> _shouldUseEnvelopeButton;
    GNRef<GNControl> _envelopeCtrlNumField;
    GNRef<GNControl> _startEnvelopeFactorSlider;
    GNRef<GNView> _envelopeMapView;
    GNRef<GNString> _missingReWireIdentifier;
};
