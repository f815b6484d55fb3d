#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNControl.h"

class GNColor;
class GNList;
class GNParametricEqualizer;
class GNTimer;

// The combined response of a track's active equalizers over a logarithmic
// frequency axis (8 Hz to 22050 Hz) and ±24 dB, with a handle per equalizer
// that a drag moves in frequency and gain (at most ±18 dB). A parameter that
// changes anywhere shows at the next 0.05-second redraw tick while the
// ticks run. User-interface thread only.
class GNAudioEqualizerGraphView : public GNControl {
    GN_DECLARE_CLASS(GNAudioEqualizerGraphView)
public:
    static constexpr float kHalfScale = 24.0f;
    static constexpr float kLowestFrequency = 8.0f;
    static constexpr float kHighestFrequency = 22050.0f;
    static constexpr float kGainLimit = 18.0f;
    // Pixels either side of a handle a press finds it within.
    static constexpr float kHandleReach = 4.0f;

    GNAudioEqualizerGraphView();
    ~GNAudioEqualizerGraphView() override;

    // Registers a flag storage with the equalizer and redisplays.
    void addEqualizer(GNParametricEqualizer* equalizer);
    void removeAllEqualizers();
    GNList* getEqualizers() const { return _equalizers; }
    // Retained; drawn as selected only while it is in the list.
    void setSelectedEqualizer(GNParametricEqualizer* equalizer);
    GNParametricEqualizer* getSelectedEqualizer() const { return _selectedEqualizer; }

    float xForFrequency(float hertz);
    float frequencyForX(float x);
    float yForCombinedResponse(float hertz);
    float yForResponse(float hertz, GNParametricEqualizer* equalizer);
    float gainForPoint(GNPoint point);
    // The first equalizer whose handle lies within 4 pixels of x, or null.
    GNParametricEqualizer* equalizerAtPoint(GNPoint point);
    GNPoint handlePoint(GNParametricEqualizer* equalizer);
    // The gain and frequency a handle dragged to the point gives the
    // equalizer: the frequency within the axis, a shelf's gain doubled (its
    // handle sits at half its gain), at most ±18 dB. Queued as parameter
    // events for the next buffer.
    void moveHandleToPoint(GNParametricEqualizer* equalizer, GNPoint point);

    // The 0.05-second redraw ticks, run while the graph's window is shown.
    void startRedrawTimer();
    void stopRedrawTimer();
    bool isRedrawTimerRunning() const { return _redrawTimer; }
    // One tick: clears the flags of parameters 0 to 2 and redisplays when
    // any was set.
    void checkParameterFlags();

    virtual bool drawsGrid();
    virtual GNColor* getBackgroundColor();
    virtual GNColor* getAreaColor();
    virtual GNColor* getGridColor();
    virtual GNColor* getCurveColor();
    virtual GNColor* getSelectionColor();
    // The label of the vertical grid line at x ("%i Hz", or "%i kHz" above
    // 10 kHz).
    GNString* getFrequencyLabelAtX(float x);

    void drawRect(GNRect rect) override;
    // A left press on a handle selects its equalizer and drags it until
    // the release; a press elsewhere does nothing.
    bool handleEvent(GNEvent* event) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    static void redrawTimerFired(void* view);
    void addCurvePoints(GNGraphicsContext* context, GNParametricEqualizer* only);

    GNRef<GNList> _equalizers;
    GNRef<GNList> _flagStorages;
    GNRef<GNTimer> _redrawTimer;
    GNRef<GNParametricEqualizer> _selectedEqualizer;
};
