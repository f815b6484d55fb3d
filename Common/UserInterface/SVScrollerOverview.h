#pragma once

#include "Common/UserInterface/RKRepresentationView.h"
#include "GNFoundation/GNRunLoopObserver.h"

#include <cstdint>

class GNCursor;
class GNEvent;
class GNImage;
class GNScroller;
class SVDazuView;
class SVMelody;

// A miniature of the whole current melody of a melody window, placed in the
// track of one of its scrollers behind the knob, so that the knob marks the
// part the melody view shows; dragging an edge of the knob zooms the view.
// The miniature is drawn once into an image and only blitted while the knob
// moves: it is drawn again when the view's scale or the track moved beyond
// a pixel or a hundredth of a second, or at the run-loop pass after the
// melody's notes changed, never while the mouse just moves. The overview
// never edits the melody. User-interface thread only.
class SVScrollerOverview : public RKRepresentationView, public GNRunLoopObserverDelegate {
    GN_DECLARE_CLASS(SVScrollerOverview)
public:
    SVScrollerOverview();
    ~SVScrollerOverview() override;

    // The knob-edge zoom of one drag: where the dragged edge may go, and the
    // proportion of the document shown as the edge runs from its start to the
    // end of the interpolation. Coordinates run along the scroller.
    struct EdgeZoom {
        float start = 0;       // the dragged edge at the press
        float runEnd = 0;      // where the proportion reaches p1
        float lowest = 0;      // the range the edge is held to
        float highest = 0;
        float startProportion = 0;
        float endProportion = 0;

        // For the edge at knobStart (dragsStart) or at knobEnd of a knob in a
        // track from trackStart to trackEnd, thickness across the scroller.
        static EdgeZoom make(float trackStart, float trackEnd, float knobStart, float knobEnd, float thickness,
            bool dragsStart, float startProportion);
        // The edge held to its range; false (nothing to zoom) when the
        // interpolation has no length.
        bool proportionAt(float edge, float* heldEdge, float* proportion) const;
    };

    // Calls `visit` with every note of the melody, its wave segment and its
    // start and end in segment time, segment by segment: a note ends where
    // the next note of its segment starts, found by walking the segment's
    // notes in order rather than searching for each note's neighbour.
    template <typename Visit>
    static void forEachNoteSpan(SVMelody* melody, Visit visit);

    // The length of an edge handle along the knob: the knob's thickness, or
    // a quarter of it for a knob less than twice as long as thick, so that
    // the two handles never overlap.
    static float getHandleLength(float knobLength, float knobThickness);

    // The overview's frame becomes the scroller's track; the scroller
    // resizes it with itself.
    virtual void fitToScroller();
    virtual void rebuildOverviewImage();
    virtual void updateOverviewImageIfNeeded();

    // The scroller's knob and track in the overview's coordinates; empty
    // without a scroller.
    GNRect getKnobRect();
    GNRect getTrackRect();

    // Shows the melody (a new root rep of it) and draws its miniature.
    void showMelody(SVMelody* melody);
    // Shows the current melody of the scroll view's melody view when it
    // shows another or none.
    void followCurrentMelody();
    SVMelody* getShownMelody();
    GNImage* getOverviewImage() const { return _image; }

    // At activity 4, unless the current event is a mouse move: the update
    // pass.
    void runLoopObserverFired(GNRunLoopObserver* observer, int32_t activity) override;
    // A changed melody draws its miniature again.
    void updateDisplay() override;
    bool linksRepsToItems() override;
    void drawRect(GNRect rect) override;
    void disconnect() override;
    GNCursor* getCursorForPoint(GNPoint point) override;

    // The scroll view's melody view, or null.
    SVDazuView* getMelodyView();

protected:
    void initObject() override;
    void releaseObjects() override;

    GNScroller* getScroller();
    // Whether the knob runs up and down (the vertical scroller's).
    virtual bool isVerticalOverview();
    // The handle at the knob's start (left or top) or end edge.
    GNRect getEdgeHandleRect(bool atStart);
    bool isOverEdgeHandle(GNPoint point);
    // A press on an edge handle zooms with the mode of that edge; true when
    // the event was such a press.
    bool handleEdgeHandleEvent(GNEvent* event, int32_t startMode, int32_t endMode);
    // Tracks a press on an edge handle (the knob's start edge when dragsStart)
    // until the release, zooming the melody view with the mode.
    void trackEdgeZoom(GNEvent* event, bool vertical, bool dragsStart, int32_t mode);
    GNPoint locationOf(GNEvent* event);
    void setOverviewImage(GNImage* image);

    // The geometry the image was made for.
    float _cachedTrackWidth = 0;
    float _cachedTrackHeight = 0;
    GNRect _cachedVisibleRect {};
    double _cachedStart = 0;
    double _cachedSpan = 0;

private:
    GNRef<GNImage> _image;
    GNRef<GNRunLoopObserver> _observer;
    GNRef<GNCursor> _handleCursor;
    GNRef<GNCursor> _knobCursor;
};

#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"
#include "GNFoundation/GNList.h"

template <typename Visit>
void SVScrollerOverview::forEachNoteSpan(SVMelody* melody, Visit visit)
{
    constexpr int32_t kNotesFetchedAhead = 8;
    GNList* segments = melody ? melody->getAllWaveSegments() : nullptr;
    for (int32_t i = 0; segments && i < segments->getCount(); ++i) {
        auto* segment = static_cast<SVWaveSegment*>(segments->getObjectAtIndex(i));
        GNList* notes = segment->getNotes();
        const int32_t count = notes ? notes->getCount() : 0;
        if (count == 0)
            continue;
        // Each start is converted once: it is the end of the note before.
        auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(0));
        double start = segment->getTimeForSourceTimeRounded(note->getStartInSourceWave());
        for (int32_t j = 0; j < count; ++j) {
            // The notes lie wherever they were made, far apart in memory:
            // the ones a few places on are fetched while this one is
            // visited, or a long melody, which outgrows the processor's
            // cache, waits on memory at every note.
            if (j + kNotesFetchedAhead < count)
                __builtin_prefetch(notes->getObjectAtIndex(j + kNotesFetchedAhead));
            auto* next = j + 1 < count ? static_cast<SVMelodyNote*>(notes->getObjectAtIndex(j + 1)) : nullptr;
            // The last note of its segment ends where it says; asking it
            // would search the segment for a next note that is not there.
            const double end = segment->getTimeForSourceTimeRounded(
                next ? next->getStartInSourceWave() : note->getStoredEndInSourceWave());
            visit(note, segment, start, end);
            note = next;
            start = end;
        }
    }
}
