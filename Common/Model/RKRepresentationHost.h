#pragma once

#include <cstdint>

class GNObject;
class RKDisplayRep;

// What display reps and displayed items need of the view that shows a tree
// of reps. The model calls into reps, and reps report to their view; the view
// itself is user-interface code above the model, so the model knows it only
// through this interface. The representation view implements it.
// User-interface thread only.
class RKRepresentationHost {
public:
    virtual ~RKRepresentationHost() = default;

    // The object that stands for the view in lists of views.
    virtual GNObject* getHostObject() = 0;

    // A view edits live unless an edit shown in another view is in progress.
    bool isLiveEditing() const { return _liveEdit; }
    void setLiveEditing(bool liveEdit) { _liveEdit = liveEdit; }
    bool isUpdatePending() const { return _pendingUpdate; }
    void setUpdatePending(bool pending) { _pendingUpdate = pending; }
    virtual void displayIfNeeded() = 0;

    virtual RKDisplayRep* getCurrentRep() = 0;
    // False when the rep is current already.
    virtual bool setCurrentRep(RKDisplayRep* rep) = 0;
    virtual RKDisplayRep* getTrackedRep() = 0;
    virtual void setTrackedRep(RKDisplayRep* rep) = 0;
    // A root rep reports that it or one of its children (changed, may be
    // null) changed since the last update pass.
    virtual void repDidChange(RKDisplayRep* rootRep, RKDisplayRep* changedRep) = 0;
    // Takes a root rep out of the view and clears its view link; called by
    // the rep's remove.
    virtual void removeRootRep(RKDisplayRep* rep) = 0;
    // The pass in progress inside a drawing, -1 outside one, and how many
    // passes a drawing takes: reps finish being due in the last pass.
    virtual int32_t getDrawingPass() = 0;
    virtual int32_t getDrawingPassCount() = 0;

private:
    bool _liveEdit = true;
    bool _pendingUpdate = false;
};
