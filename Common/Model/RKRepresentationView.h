#pragma once

#include "GNFoundation/GNObject.h"

// What a displayed item touches of a view that shows its representations:
// the live-edit flag (set when the view is made, cleared by the view's own
// update while an update is pending), the pending-update flag, and
// displayIfNeeded. Headless, no view ever shows an item.
// User-interface thread only.
// FIXME: the phrase editor's note view takes its place once the phrase
// editor's view and rulers are built; until then it only keeps the
// representations in order.
class RKRepresentationView : public GNObject {
    GN_DECLARE_CLASS(RKRepresentationView)
public:
    bool isLiveEditing() const { return _liveEdit; }
    void setLiveEditing(bool liveEdit) { _liveEdit = liveEdit; }
    bool isUpdatePending() const { return _pendingUpdate; }
    void setUpdatePending(bool pending) { _pendingUpdate = pending; }
    virtual void displayIfNeeded();

protected:
    void initObject() override;

private:
    bool _liveEdit = false;
    bool _pendingUpdate = false;
};
