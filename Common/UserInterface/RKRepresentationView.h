#pragma once

#include "Common/Model/RKRepresentationHost.h"

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNList;
class GNStorage;
class RKDisplayRep;
class RKDisplayedItem;

// The base of every view that shows model items through trees of display
// reps: one root rep per displayed item, drawn last to top. The view draws no
// model item itself: it keeps the reps' united bounds and sizes itself to
// them, collects the rectangles that changed reps report, repaints only those
// in its update pass, and draws the root reps in one or more passes over its
// background. Subclasses create the root reps, set their view link and item
// and append them to getRootReps().
// User-interface thread only.
class RKRepresentationView : public GNView, public RKRepresentationHost {
    GN_DECLARE_CLASS(RKRepresentationView)
public:
    RKRepresentationView();
    ~RKRepresentationView() override;

    // The view a rep's tree is shown in, or null.
    static RKRepresentationView* getViewOfRep(RKDisplayRep* rep);

    // In drawing order (retained): the last is drawn on top.
    GNList* getRootReps() const { return _rootReps; }
    // The first root rep showing the item, or null.
    RKDisplayRep* getRootRepForItem(RKDisplayedItem* item);
    // Everything redrawn in the next update pass.
    void invalidateAllReps();

    // --- What the reps tell the view (RKRepresentationHost) --------------------
    GNObject* getHostObject() override { return this; }
    RKDisplayRep* getCurrentRep() override { return _currentRep; }
    // Deselects every selected root rep; the new one is selected, linked to
    // its item (when the view links) and moved to the top.
    bool setCurrentRep(RKDisplayRep* rep) override;
    RKDisplayRep* getTrackedRep() override { return _trackedRep; }
    void setTrackedRep(RKDisplayRep* rep) override { _trackedRep = rep; }
    void repDidChange(RKDisplayRep* rootRep, RKDisplayRep* changedRep) override;
    void removeRootRep(RKDisplayRep* rep) override;
    int32_t getDrawingPass() override { return _drawingPass; }

    // --- Subclass hooks -----------------------------------------------------------
    virtual void relinkRepsToItems();
    // Whether the current rep is stored in its item; true in the base.
    virtual bool linksRepsToItems();
    // 0 base, 1 arrangement view, 2 note editor, 3 definition editor, 4 score view.
    virtual int32_t getViewKind();
    virtual bool hasOverlayReps();
    // Repaints what the changed root reps report; runs before every display.
    virtual void updateDisplay();
    virtual void prepareRectForDrawing(GNRect rect);
    virtual void drawOverlaysInRect(GNRect rect);
    // Lays the reps out and marks the layout valid; the base only marks it.
    virtual void setLayoutValid();
    // The base fills the rect with white.
    virtual void drawBackground(GNRect rect, GNList* backgroundImages);
    // Enlarges the view around the reps' bounds, keeping what is in view in place.
    virtual void updateFrameToReps();
    int32_t getDrawingPassCount() override;
    virtual void computeRepBounds();

    // --- GNView ---------------------------------------------------------------------
    void drawRect(GNRect rect) override;
    void displayIfNeeded() override;
    bool needsDisplay() override;

    // --- State ------------------------------------------------------------------------
    bool growsWithReps() const { return _growsWithReps; }
    void setGrowsWithReps(bool grows) { _growsWithReps = grows; }
    bool isTrackingMouse() const { return _isTrackingMouse; }
    void setTrackingMouse(bool tracking) { _isTrackingMouse = tracking; }
    GNRect getRepBounds() const { return _repBounds; }
    GNPoint getRepOrigin() const { return _repOrigin; }
    // The point the reps place time 0 and pitch 0 by; the subclasses that
    // scale move it.
    void setRepOrigin(GNPoint origin) { _repOrigin = origin; }
    GNPoint getMouseDownLocation() const { return _mouseDownLocation; }
    void setMouseDownLocation(GNPoint location) { _mouseDownLocation = location; }
    bool isLayoutValid() const { return _layoutValid; }
    void setLayoutInvalid() { _layoutValid = false; }
    bool hasDrawn() const { return _hasDrawn; }
    bool needsFullUpdate() const { return _needsFullUpdate; }
    void setNeedsFullUpdate() { _needsFullUpdate = true; }
    // The root reps that reported a change since the last update pass.
    GNList* getChangedReps() const { return _changedReps; }
    GNList* getBackgroundImages() const { return _backgroundImages; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNList> _rootReps;
    GNRef<GNList> _changedReps;  // not retaining
    bool _hasDrawn = false;
    bool _layoutValid = false;
    bool _needsFullUpdate = false;
    bool _growsWithReps = true;
    bool _isTrackingMouse = false;
    GNRect _repBounds {};
    GNPoint _repOrigin {};
    GNPoint _mouseDownLocation {};
    RKDisplayRep* _currentRep = nullptr;  // in _rootReps, or null
    RKDisplayRep* _trackedRep = nullptr;  // not retained
    GNRef<GNList> _backgroundImages;
    int32_t _drawingPass = -1;
    GNRef<GNStorage> _dirtyRects;  // GNRect elements of the update pass
};

// True when the rectangle's width or height is 0 or less.
bool GNIsEmptyRect(GNRect rect);
