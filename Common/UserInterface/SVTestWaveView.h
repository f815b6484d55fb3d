#pragma once

#include "GNUserInterface/GNView.h"

#include <cstdint>
#include <string>

class SVArrangement;
class SVMelody;
class SVSourceWave;

// The drawing of the "Wave View" window: the sample envelopes of the
// current arrangement's melodies (from the edited melody's track on) on a
// long time axis. Time t lies at x = t x pixels per second + 1000; the view
// is pixels per second x duration + 2000 wide. It follows the current
// position, with "Sync Phase" in whole pitch periods of the edited melody; a
// click moves the position (when not playing) and logs the samples under
// it; a vertical drag zooms about the mouse (scale kept within 1 to 192,000
// pixels per second), a horizontal one or one with Shift drags the picture.
// User-interface thread only.
class SVTestWaveView : public GNView {
    GN_DECLARE_CLASS(SVTestWaveView)
public:
    static constexpr double kTimeZeroX = 1000;
    static constexpr double kMinPixelsPerSecond = 1;
    static constexpr double kMaxPixelsPerSecond = 192000;

    // The switches and the track count of the controller's window.
    void setSyncPhase(bool flag) { _syncPhase = flag; }
    void setStereo(bool flag) { _stereo = flag; }
    void setTrackCount(int32_t count) { _trackCount = count; }

    double getPixelsPerSecond() const { return _pixelsPerSecond; }
    double getDuration() const { return _duration; }
    double getCentreTime() const { return _centreTime; }
    double getPeriod() const { return _period; }
    // The step "Sync Phase" uses until a move of the centre takes one from
    // the edited melody's pitch periods.
    void setPeriod(double seconds) { _period = seconds; }
    double getTimeForX(double x) const { return (x - kTimeZeroX) / _pixelsPerSecond; }

    // The current arrangement's duration (latest note end + 1, at least 1)
    // and width; the visible area starts at time 0.
    void fitToArrangement();
    void followCurrentPosition();
    void keepCentreVisible();
    void moveCentreToTime(double time);
    void scaleView(double horizontal, double vertical);

    void zoomInVertically() override;
    void zoomOutVertically() override;
    void zoomInHorizontally() override;
    void zoomOutHorizontally() override;
    // A scroll the user made moves the centre; the view's own do not.
    void willScrollFromScroller(GNScroller* scroller) override;
    void didScrollInClipView(GNClipView* clipView) override;

    bool acceptsMouseDown() override { return true; }
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags) override;
    bool mouseUp(float x, float y, int32_t modifierFlags) override;
    void drawRect(GNRect rect) override;

    // The line a click logs.
    static std::string formatClickLine(
        double sourceTime, double distance, double sampleRate, float left, float right);

    // What the view shows and steers: the application's current arrangement,
    // the melody of the current note editor, the arrangement's position and
    // the shared time manager's play state.
    virtual SVArrangement* getCurrentArrangement();
    virtual SVMelody* getEditedMelody();
    virtual double getCurrentPosition();
    virtual void setCurrentPosition(double seconds);
    virtual bool isPlaying();

private:
    double getVisibleLeft();
    void scrollLeftEdgeTo(double left);
    void setWidthForScale();
    // The edited melody when it has notes, else null.
    SVMelody* getEditedMelodyWithNotes();
    int32_t getLayerCount(SVSourceWave* wave);
    void drawMelodyLayer(SVSourceWave* wave, int32_t layer, bool firstMelody, bool colouredLayers, double sourceStart,
        int32_t firstColumn, int32_t columnCount, int64_t lastSample, float mid);

    SVArrangement* _arrangement = nullptr;  // not retained
    double _pixelsPerSecond = 1600.0;
    double _duration = 1.0;
    double _centreTime = 0;
    double _period = 1.0;
    double _lastClickSourceTime = 0;
    bool _scrolled = false;
    bool _syncPhase = false;
    bool _stereo = false;
    int32_t _trackCount = 1;
};
