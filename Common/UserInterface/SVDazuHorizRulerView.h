#pragma once

#include "Common/UserInterface/SVDazuRulerView.h"

#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <string>
#include <vector>

class GNColor;
class GNCursor;
class GNFont;
class GNNotification;
class GNTextField;
class GNTimer;
class SVBarTimeDefinition;
class SVArrangement;
class SVDazuView;
class SVTimeMarker;

// The time ruler above a melody view: bars and beats (or clock time), the
// signature and tempo where each bar-time definition starts, the time
// markers and the play-range locators, over cached bar and beat images. A
// click in the upper band sets the song position; the lower band (the
// locator zone) sets, drags and snaps the play range. Its client is the
// melody view it measures. User-interface thread only.
class SVDazuHorizRulerView : public SVDazuRulerView {
    GN_DECLARE_CLASS(SVDazuHorizRulerView)
public:
    SVDazuHorizRulerView();
    ~SVDazuHorizRulerView() override;

    // The arrangement whose mixer the ruler observes; null detaches.
    void setArrangement(SVArrangement* arrangement);
    SVArrangement* getArrangement() const { return _arrangement; }
    // The client as a melody view, or null.
    SVDazuView* getDazuView();

    void handleNotification(GNNotification* notification) override;
    bool keyDown(GNString* keySequence, int32_t modifierFlags) override;
    void drawRect(GNRect rect) override;
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags) override;
    bool mouseUp(float x, float y, int32_t modifierFlags) override;
    float getRulerThickness() override;
    void updateCachedImages() override;
    void drawItemsInRect(GNRect rect, GNList* images) override;
    GNSize convertSizeToAxis(GNSize size) override;
    void updateCursorForPoint(GNPoint point, int32_t modifierFlags) override;

    // round(scale x time + origin) with the client's scale and origin.
    virtual float getXForSeconds(double seconds);
    virtual double getSecondsForX(float x);
    virtual void drawBaseLine(GNRect rect);
    virtual void drawTickHook(GNRect rect);
    virtual void drawLocator(float startX, float endX, GNRect rect);
    virtual void drawLocators(GNRect rect);
    virtual GNFont* getLabelFont();
    virtual GNFont* getBarNumberFont();
    virtual GNFont* getTimeLabelFont();
    virtual GNFont* getSmallFont();
    virtual GNColor* getTextColor();
    virtual GNColor* getGridColor();
    virtual GNColor* getClockLabelColor();
    virtual GNColor* getDefinitionLabelColor();
    // Clears the hit flags, then finds the locator (or sound-range end)
    // under the point; on a hit sets its flag and the drag offset.
    virtual bool findItemAtPoint(float x, float y);
    virtual void setPlayRangeStart(double seconds);
    virtual void setPlayRangeEnd(double seconds);
    virtual void setSoundStartTime(double seconds);
    virtual void setSoundEndTime(double seconds);
    virtual bool drawsSnapGrid();

    // The tempo label: precision 3 "%.3f", 2 "%.2f", else "%.1f"; from
    // precision 2 on up to precision - 1 trailing zeros go.
    static std::string formatTempo(double tempo, int32_t precision);
    // The bar label: bars from 0 on count from 1, bars before the first
    // keep their negative number.
    static std::string formatBarNumber(int32_t bar);

    enum LabelKind : int32_t { ClockLabel, BarNumberLabel, NumeratorLabel, DenominatorLabel, TempoLabel };
    struct TextLabel {
        LabelKind kind;
        std::string text;
        float x;
        float y;
    };
    // The texts a drawing pass of the rect writes, where it writes them:
    // clock times, or bar numbers and each definition's signature and tempo.
    std::vector<TextLabel> getLabelsInRect(GNRect rect);

    bool isPlayRangeStartHit() const { return _hitPlayRangeStart; }
    bool isPlayRangeEndHit() const { return _hitPlayRangeEnd; }
    bool isDraggingRange() const { return _isDraggingRange; }
    double getMouseDownTime() const { return _mouseDownTime; }

    // A click in the upper band waits this long before the held button
    // starts scrubbing; a second click within it plays instead.
    static constexpr double kScrubDelay = 0.3;
    // The held click's scrubbing: stops a running transport and starts it
    // scrubbing from the client's current time, once per press; nothing
    // when no click waits or the device has no outputs.
    void startPlaybackFromClick();
    bool isPlayPending() const { return _playPending; }
    bool hasStartedPlayback() const { return _playStarted; }

    // --- Tempo and signature edited in place --------------------------------
    enum DefinitionPart : int32_t { NoDefinitionPart = 0, TempoPart = 1, NumeratorPart = 2, DenominatorPart = 3 };
    struct DefinitionLabel {
        SVBarTimeDefinition* definition = nullptr;
        int32_t part = NoDefinitionPart;
        GNRect rect {};
    };
    // The tempo, numerator or denominator label of a bar-time definition
    // under the point; none while the client shows clock time. A double
    // click on one opens its field while the client edits tempo variably.
    DefinitionLabel findDefinitionLabelAtPoint(GNPoint point);
    // A field over the label, in the small font: the tempo (15 to 960, with
    // the decimals of "SVTempoFieldPrecision"), the numerator or the
    // denominator. Return applies it; a running edit is dropped first.
    void beginEditingDefinition(SVBarTimeDefinition* definition, int32_t part, GNRect rect);
    GNTextField* getDefinitionField() const { return _definitionField; }
    // Drops the field without applying it.
    void endEditingDefinition();
    // At least 20 x 13 around the rect's centre.
    static GNRect expandHitRect(GNRect rect);
    // "EditTimeDefinitionTempo", "EditTimeDefinitionNumerator" and
    // "EditTimeDefinitionDenominator" from the fields, "EditMarkerTitle"
    // from the marker's; the rest to the view.
    void performAction(GNAction* action) override;

    // --- The time track's anchor ------------------------------------------------
    // A field right of the anchor (the first definition's start) reading
    // "+8 bars"; Return shifts the time track by the number of bars typed.
    void beginEditingAnchor();
    GNTextField* getAnchorField() const { return _anchorField; }
    bool isAnchorHit() const { return _hitAnchor; }
    // The start of the time track's first definition (0 without one).
    double getAnchorTime();
    // An Alt-click on a beat in the upper band grabs it; the drag moves it
    // (rounded unless Alt is still held), changing the tempo before it.
    bool isDraggingBeat() const { return _isDraggingBeat; }
    // How far (pixels) a drag on the beat grid has taken the anchor beyond
    // the last grid step it applied.
    float getAnchorDragPixels() const { return _anchorDragPixels; }

    // --- Time markers ---------------------------------------------------------
    // The marker becomes the current one: its span becomes the play range
    // and its start the song position, the transport stopped meanwhile and
    // started again when it played.
    void selectMarker(SVTimeMarker* marker);
    SVTimeMarker* getCurrentMarker() const { return _currentMarker; }
    // After the current marker (the first without one) or before it (the
    // last without one); null past either end or without markers.
    SVTimeMarker* getNextMarker();
    SVTimeMarker* getPreviousMarker();
    // The title's label at the ruler's foot, and the first marker whose label
    // holds the point.
    GNRect getMarkerLabelRect(SVTimeMarker* marker);
    SVTimeMarker* findMarkerAtPoint(GNPoint point);
    // A field over the marker's label in the window; Return sets a title
    // that is not empty. Selects the marker.
    void beginEditingMarkerTitle(SVTimeMarker* marker);
    GNTextField* getMarkerTitleField() const { return _markerTitleField; }
    // A double click on a marker's label edits its title.
    bool handleEvent(GNEvent* event) override;

protected:
    void initObject() override;
    void releaseObjects() override;
    SVArrangement* getClientArrangement();
    float getClientScale();
    float getClientOrigin();

private:
    void clearHitFlags();
    // An anchor drag with beat snap: the time track shifts by whole grid
    // steps (the snap size, else a bar) as the pointer passes them.
    void dragAnchorOnGrid(float x);
    // The view's time-item drag from one time to another, named as a tempo
    // change.
    void dragTimeItem(double from, double to, int32_t modifierFlags);
    void addClockLabels(std::vector<TextLabel>& labels, GNRect rect);
    void addBarLabels(std::vector<TextLabel>& labels, GNRect rect);
    void drawImageNear(const char* name, float x, GNRect rect);
    void cancelPlayTimer();
    static void playTimerFired(void* ruler);

    GNPoint _mouseDownPoint {};
    float _mouseDownTime = 0;
    float _dragOffset = 0;
    // Whether every pixel of the cached bar and beat pictures is opaque:
    // they are then copied, not blended, onto the ruler.
    bool _cachedImagesOpaque = false;
    bool _hitPlayRangeStart = false;
    bool _hitPlayRangeEnd = false;
    bool _hitSoundStart = false;
    bool _hitSoundEnd = false;
    bool _inLocatorZone = false;
    bool _isDraggingRange = false;
    bool _isDraggingBeat = false;
    float _lastDragX = 0;
    float _anchorDragPixels = 0;
    bool _playPending = false;
    bool _playStarted = false;
    GNRef<GNTimer> _playTimer;
    GNRef<SVBarTimeDefinition> _editedDefinition;
    GNRef<GNTextField> _definitionField;
    GNRef<GNTextField> _anchorField;
    bool _hitAnchor = false;
    void endEditingAnchor();
    GNRef<SVArrangement> _arrangement;
    GNRef<SVTimeMarker> _currentMarker;
    GNRef<SVTimeMarker> _editedMarker;
    GNRef<GNTextField> _markerTitleField;
    void endEditingMarkerTitle();
    GNRef<GNCursor> _locatorCursor;
};
