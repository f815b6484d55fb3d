#pragma once

#include "Common/UserInterface/SVEditorHorizRulerView.h"

#include <cstdint>

class OVKeyMapping;

// The phrase editor's time ruler: bars and beats in the skin's colours, and
// the two things that decide what a key plays, the key mapping's start
// marker and its play range, each dragged with the mouse and snapped to the
// editor's grid. Its client is the editor, which shows the key mapping
// (OVKeyMappingHost). User-interface thread only.
class OVEditorHorizRulerView : public SVEditorHorizRulerView {
    GN_DECLARE_CLASS(OVEditorHorizRulerView)
public:
    OVEditorHorizRulerView();
    ~OVEditorHorizRulerView() override;

    // The key mapping the client shows, or null.
    OVKeyMapping* getKeyMapping();

    // A skin change drops the cached bar images.
    void handleNotification(GNNotification* notification) override;
    // A press on the start marker drags the start time, one on the play-range
    // bar the whole range; any other press goes to the base ruler.
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags) override;
    bool mouseUp(float x, float y, int32_t modifierFlags) override;
    // The play-range bar under the base ruler's drawing.
    void drawRect(GNRect rect) override;
    float getRulerThickness() override;
    // The cursor never changes over this ruler.
    void updateCursorForPoint(GNPoint point, int32_t modifierFlags) override;
    void drawBaseLine(GNRect rect) override;
    // The skin's green locator arrows outside the range's ends.
    void drawLocator(float startX, float endX, GNRect rect) override;
    // The locators, then the white start marker.
    void drawLocators(GNRect rect) override;
    GNFont* getBarNumberFont() override;
    GNColor* getTextColor() override;
    GNColor* getGridColor() override;
    GNColor* getClockLabelColor() override;
    // The signature and tempo texts.
    GNColor* getDefinitionLabelColor() override;
    // Snapped to the grid and moved by whole quarters until they lie before
    // the range's end (after its start); both need a key mapping, whose
    // voice they wait for.
    void setPlayRangeStart(double seconds) override;
    void setPlayRangeEnd(double seconds) override;

    // (x of the start time, thickness - 10, 10, 10); empty without a key
    // mapping.
    virtual GNRect getStartMarkerRect();
    // (x of the range start, thickness - 10, range width, 10); empty without
    // a key mapping.
    virtual GNRect getPlayRangeRect();
    // The start time, snapped and kept on the grid at least a quarter before
    // the range's end, becomes the key mapping's; the mapping is prepared for playback
    // and the editor's position moves there. Nothing without a client
    // arrangement or key mapping.
    virtual void setStartTime(double seconds);

    // The quarter-note position of the time on the client's time track,
    // snapped to the editor's grid.
    double getSnappedQuartersForTime(double seconds);
    bool isDraggingStartMarker() const { return _drag == DragStartMarker; }
    bool isDraggingPlayRange() const { return _drag == DragPlayRange; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    enum Drag : int32_t { DragNone, DragStartMarker, DragPlayRange };

    double getQuartersForTime(double seconds);
    double getTimeForQuarters(double quarters);
    // Whole quarters off `quarters` until it lies before the limit; on
    // until it lies after it.
    static double stepBefore(double quarters, double limit);
    static double stepAfter(double quarters, double limit);
    void drawImageAt(const char* name, float x, float rightOffset, GNRect rect);

    Drag _drag = DragNone;
    double _pressTime = 0;
    double _dragStart = 0;
    double _dragLength = 0;
};
