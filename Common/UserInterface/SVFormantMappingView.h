#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class RKBezierCurve;
class RKBezierSegment;
class SVFormantMappingController;

// The drawing of the "Formant Mapping" window: a mapping curve of pitches
// (cents above 8.1757989 Hz on both axes) that the mouse bends, and beside
// it the table of 512 spectrum bins the curve gives. A drag moves the
// grabbed point with its linked points; with Alt (or on the curve's first
// point) an end point carries every later point along except the curve's
// last end point. After each drag step the controller's table is computed
// anew from the curve. User-interface thread only.
class SVFormantMappingView : public GNView {
    GN_DECLARE_CLASS(SVFormantMappingView)
public:
    // The pitch scale: cents above 8.1757989 Hz.
    static double centsOfFrequency(double frequency);
    static double frequencyOfCents(double cents);

    // The table's owner (not retained).
    void setController(SVFormantMappingController* controller) { _controller = controller; }
    // The curve, built as the identity when absent.
    RKBezierCurve* getCurve();
    // Three segments on the diagonal: cubic from 4800 cents through 1000 and
    // 1500 Hz to 2500 Hz, straight to 10000 Hz, straight to 22100 Hz.
    void resetCurve();
    // Every bin from the one above the origin's pitch to the last takes the
    // bin of the curve's value at its pitch; lower bins keep theirs.
    void computeMapping();

    // Plot pixels of a point in cents, and back.
    GNPoint plotPointOfCents(double x, double y) const;
    void centsOfPlotPoint(float px, float py, double* x, double* y) const;

    RKBezierSegment* getHitSegment() const { return _hitSegment; }
    int32_t getHitPointIndex() const { return _hitPointIndex; }

    bool acceptsMouseDown() override { return true; }
    // Grabs the first point of the curve within 5 pixels.
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags) override;
    bool mouseUp(float x, float y, int32_t modifierFlags) override;
    void drawRect(GNRect rect) override;

protected:
    void releaseObjects() override;

private:
    void drawCurvePlot();
    void drawMappingPlot();

    float _originX = 50;
    float _originY = 550;
    float _baseOctave = 4.0f;
    float _pixelsPerOctave = 70;
    GNRef<RKBezierCurve> _curve;
    RKBezierSegment* _hitSegment = nullptr;  // not retained: a segment of _curve
    int32_t _hitPointIndex = 0;
    SVFormantMappingController* _controller = nullptr;
};
