#pragma once

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNCoder;
class GNList;
class RKDisplayRep;

// The base of every model object the note editor shows (melodies, melody
// notes, rhythm notes): it keeps the representations that currently show it,
// so that a change invalidates exactly those, and the views find the
// representation of an item. The representations enter and leave the list
// themselves; the item never makes one, and headless it has none.
// User-interface thread only.
class RKDisplayedItem : public GNModelObject {
    GN_DECLARE_CLASS(RKDisplayedItem)
public:
    // 0 here; notes 2, melody notes 3, rhythm notes 4.
    virtual int32_t getItemType();

    // In the order they were added. The list does not retain them: the reps
    // retain the item, and the views own the reps.
    GNList* getDisplayReps() const { return _displayReps; }
    // Called by a rep that starts or stops showing the item.
    void addDisplayRep(RKDisplayRep* rep);
    void removeDisplayRep(RKDisplayRep* rep);
    // The rep a view has linked to the item; not retained.
    RKDisplayRep* getCurrentDisplayRep() const { return _currentDisplayRep; }
    void setCurrentDisplayRep(RKDisplayRep* rep) { _currentDisplayRep = rep; }

    // Every rep, last to first, with its view's notification and its child reps.
    void invalidateRepresentationsAndChildren(int32_t kinds);
    // Every rep, last to first, with its view's notification.
    void invalidateRepresentations(int32_t kinds);
    // Every rep without child reps, first to last, all kinds.
    void invalidateRepresentationsWithoutChildren();
    void refreshRepresentations();

    // Views not in the list stop live editing while the item is edited.
    void beginEditTracking(GNList* views);
    // Every view but the given rep's gets a pending update.
    void markOtherViewsForUpdate(RKDisplayRep* rep);
    // Live editing again, no pending update, and displayed if needed.
    void endEditTracking();

    // Subclasses archive their own values.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNList> _displayReps;
    RKDisplayRep* _currentDisplayRep = nullptr;
};
