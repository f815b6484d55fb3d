#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNList;
class GNNumber;
class RKDisplayedItem;
class RKRepresentationView;

// One representation of a displayed item in a representation view; reps form
// trees under a root rep that the view holds. So far it carries what the
// model side uses: the item shown (retained; the rep is entered in the item's
// list of representations), the view of a root rep, the parent rep, the
// representation type, the child reps (null for a leaf), invalidation by
// kinds and the removal from the display. Headless, items have no reps.
// User-interface thread only.
// FIXME: geometry, drawing and hit testing come with the note-editor views.
class RKDisplayRep : public GNObject {
    GN_DECLARE_CLASS(RKDisplayRep)
public:
    RKDisplayedItem* getDisplayedItem() const { return _displayedItem; }
    // Retains the item and enters the rep in its list of representations, as
    // a view does for the reps it creates.
    void setDisplayedItem(RKDisplayedItem* item);
    // The view of the tree: the root rep's.
    RKRepresentationView* getView();
    // Set on root reps only; not retained.
    void setView(RKRepresentationView* view) { _view = view; }
    RKDisplayRep* getParentRep() const { return _parentRep; }
    RKDisplayRep* getRootRep();
    GNNumber* getRepresentationType() const { return _representationType; }
    void setRepresentationType(GNNumber* type);
    // Null for a rep that never had children.
    GNList* getChildReps() const { return _childReps; }
    void addChildRep(RKDisplayRep* child);

    // What is out of date, a bit mask: -1 after construction.
    int32_t getInvalidKinds() const { return _invalidKinds; }
    void clearInvalidKinds() { _invalidKinds = 0; }
    // Option bit 2 passes the kinds down to the child reps.
    virtual void invalidate(int32_t kinds, int32_t options);
    // A rep without representation types only invalidates itself.
    void updateChildRepsOfAllTypes();
    // Every part invalid; note reps also report it upward.
    virtual void invalidateAll();
    // Note reps drop their cached curve; other reps keep nothing to drop.
    virtual void dropCachedCurve();

    // The child reps the user selected, in the order selected (retained);
    // null before the first selection.
    GNList* getSelectedChildReps() const { return _selectedChildReps; }
    // Nothing for a rep that is not a child of this one or already selected.
    void selectChildRep(RKDisplayRep* child);
    void deselectAllChildReps();
    // Takes the rep and its subtree out of the display and unlinks every item
    // from its reps.
    void remove();

protected:
    void releaseObjects() override;

private:
    GNRef<GNList> _selectedChildReps;
    RKRepresentationView* _view = nullptr;
    RKDisplayRep* _parentRep = nullptr;
    GNRef<RKDisplayedItem> _displayedItem;
    GNRef<GNNumber> _representationType;
    GNRef<GNList> _childReps;
    int32_t _invalidKinds = -1;
};
