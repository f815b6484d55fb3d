#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNLabel;
class GNTextField;

// The definition editor's inspector of the score-time tool: the signature
// and tempo in force at the arrangement's current position, which the
// user types to give the sound file its bars. Every action goes to the
// melody view and on to the melody window controller, which sets the bar
// time definition from the sending field. User-interface thread only.
class SVInspectorDefTimeTrack : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorDefTimeTrack)
public:
    void performAction(GNAction* action) override;
    // Numerator (1..99) "/" denominator (1..64) and tempo (15..960 bpm, as
    // everywhere else tempo is typed).
    void createView() override;
    int32_t getInspectorType() override;
    // The bar time definition at the current position; without an
    // arrangement the last values stay.
    void refresh(bool full) override;

    GNTextField* getSignatureNumField() const { return _signatureNumField; }
    GNTextField* getSignatureDenomField() const { return _signatureDenomField; }
    GNTextField* getTempoField() const { return _tempoField; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNTextField> _signatureNumField;
    GNRef<GNTextField> _signatureDenomField;
    GNRef<GNTextField> _tempoField;
    GNRef<GNLabel> _signatureSlashLabel;
};
