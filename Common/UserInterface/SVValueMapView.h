#pragma once

#include "GNUserInterface/GNControl.h"

// Shows and edits one map of the MIDI-send settings: value(t) = low +
// (high - low) x t^power for t from 0 to 1, drawn as a grey area under the
// curve with the two limits as lines. A press near the high line drags the
// high limit, near the low line the low limit, anywhere else the power
// (down bends the curve down). The limits stay within 0 .. 1 and never
// cross. User-interface thread only.
class SVValueMapView : public GNControl {
    GN_DECLARE_CLASS(SVValueMapView)
public:
    double getLowLimit() const { return _lowLimit; }
    double getHighLimit() const { return _highLimit; }
    double getPower() const { return _power; }
    // Taken as given; the inspector shows the melody's values.
    void setValues(double lowLimit, double highLimit, double power);
    // The curve's value at t (0..1).
    double getValueAt(double t) const;
    bool isDraggingHighLimit() const { return _dragsHighLimit; }
    bool isDraggingLowLimit() const { return _dragsLowLimit; }

    void drawRect(GNRect rect) override;
    bool acceptsMouseDown() override;
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    // Sends the action at each step while continuous.
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags) override;
    // Sends the action when not continuous.
    bool mouseUp(float x, float y, int32_t modifierFlags) override;

private:
    double _lowLimit = 0;
    double _highLimit = 1.0;
    double _power = 1.0;
    bool _dragsHighLimit = false;
    bool _dragsLowLimit = false;
};
