#pragma once

#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNRef.h"

// Maps a value of one range linearly onto another before showing it: the
// parameter sliders run from 0 to 1 while their texts speak of -1 to +1 in
// the wrapped formatter's unit (cents, percent). Without a wrapped formatter
// the mapped value is shown with this number formatter's own settings.
// Showing only: a text is never read back. User-interface thread only.
class OVScaledFormatter : public GNNumberFormatter {
    GN_DECLARE_CLASS(OVScaledFormatter)
public:
    // Retained; may be null.
    void setFormatter(GNFormatter* formatter);
    GNFormatter* getFormatter() const { return _formatter; }
    // The source origin maps onto the target origin, a source span onto a
    // target span. The source span must not be 0.
    void setSourceOrigin(float origin) { _sourceOrigin = origin; }
    float getSourceOrigin() const { return _sourceOrigin; }
    void setSourceSpan(float span) { _sourceSpan = span; }
    float getSourceSpan() const { return _sourceSpan; }
    void setTargetOrigin(float origin) { _targetOrigin = origin; }
    float getTargetOrigin() const { return _targetOrigin; }
    void setTargetSpan(float span) { _targetSpan = span; }
    float getTargetSpan() const { return _targetSpan; }

    GNString* getStringForFloatValue(float value) override;
    // Raises "GNNotImplementedException": the mapping is never reversed.
    float getFloatValueForString(GNString* text) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNFormatter> _formatter;
    float _sourceOrigin = 0;
    float _sourceSpan = 0;
    float _targetOrigin = 0;
    float _targetSpan = 0;
};
