#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <vector>

class GNList;
class GNNumber;
class GNStorage;
class RKDisplayedItem;
class RKRepresentationHost;

// The drawing object of one displayed item (a melody, a note) shown as one
// representation type in one representation view. Reps form trees under a
// root rep that the view holds; each rep keeps child reps, one per item and
// representation type it is told to show. The base keeps the children in
// step with the model, keeps their selection, records what changed and
// reports it up to the view, keeps four rectangles per rep, collects the
// areas to repaint, draws what is due in the view's drawing passes and finds
// the rep under a point. Concrete reps name the items of each type, create
// the children, compute their geometry and draw themselves.
// User-interface thread only.
class RKDisplayRep : public GNObject {
    GN_DECLARE_CLASS(RKDisplayRep)
public:
    RKDisplayRep();
    ~RKDisplayRep() override;

    // Invalid kinds: redraw only, geometry, geometry and amplitude envelope.
    enum : int32_t { InvalidRedraw = 1, InvalidGeometry = 2, InvalidEnvelope = 4, InvalidAll = -1 };
    // Invalidation options: report upward to the root rep and its view, pass
    // down to every child rep.
    enum : int32_t { ReportUpward = 1, PassDown = 2 };

    // --- Item, tree and types ----------------------------------------------
    RKDisplayedItem* getDisplayedItem() const { return _displayedItem; }
    // Retains the item and enters the rep in its list of representations, as
    // a view does for the root reps it creates.
    void setDisplayedItem(RKDisplayedItem* item);
    // The view of the tree: the root rep's; null when the root has none.
    RKRepresentationHost* getView();
    // Set by the view on root reps only; not retained.
    void setView(RKRepresentationHost* view) { _view = view; }
    RKDisplayRep* getParentRep() const { return _parentRep; }
    RKDisplayRep* getRootRep();
    // True for this rep and every rep of its subtree.
    bool containsRep(RKDisplayRep* rep);
    // The registered type object this rep is (compared by identity).
    GNNumber* getRepresentationType() const { return _representationType; }
    void setRepresentationType(GNNumber* type);

    // The types of the child reps kept, in order; null before the first type.
    GNList* getRepresentationTypes() const { return _representationTypes; }
    // Keeps child reps for exactly these types; null changes nothing.
    void setRepresentationTypes(GNList* types);
    virtual void addRepresentationType(GNNumber* type);
    void removeRepresentationType(GNNumber* type);
    // The type's children move to the end of the drawing order (drawn last,
    // hit first), or to its front.
    void bringRepresentationTypeToFront(GNNumber* type);
    void sendRepresentationTypeToBack(GNNumber* type);
    // Brings the children of the type in line with the items the rep answers
    // for it: reps of vanished items go (their area is repainted), new items
    // get reps, and the children end in the order of the items.
    void updateChildRepsOfType(GNNumber* type);
    // A rep without types only invalidates itself and reports it.
    void updateChildRepsOfAllTypes();
    RKDisplayRep* getChildRepForItem(RKDisplayedItem* item, GNNumber* type);

    // The child reps in drawing order (retained); null for a rep that never
    // had children.
    GNList* getChildReps() const { return _childReps; }
    // Makes a child of a rep built by hand, without types; creates the lists.
    void addChildRep(RKDisplayRep* child);
    // Takes the rep and its subtree out of the display and unlinks every
    // item from its reps. May release this rep.
    void remove();

    // --- Invalidation ------------------------------------------------------
    int32_t getInvalidKinds() const { return _invalidKinds; }
    void clearInvalidKinds() { _invalidKinds = 0; }
    virtual void invalidate(int32_t kinds, int32_t options);
    void invalidateChildRepsOfType(int32_t kinds, GNNumber* type);
    // The children that changed since they were last drawn (not retained).
    // Read only: the list goes with flags on the children (clearChangedChildReps
    // empties both).
    GNList* getChangedChildReps() const { return _changedChildReps; }
    void clearChangedChildReps();

    // --- Selection ---------------------------------------------------------
    bool isSelected() const { return _selected; }
    // The flag alone; a view sets it on its root reps.
    void setSelected(bool selected) { _selected = selected; }
    // The selected children in the order of their selection (not retained);
    // null before the lists exist.
    GNList* getSelectedChildReps() const { return _selectedChildReps; }
    // When set, all children that show the same item share one selection.
    bool linksSelectionAcrossTypes() const { return _linksSelectionAcrossTypes; }
    void setLinksSelectionAcrossTypes(bool links) { _linksSelectionAcrossTypes = links; }
    void selectChildRep(RKDisplayRep* child);
    // Deselecting one rep of an item deselects the item's other reps too,
    // linked selection or not.
    void deselectChildRep(RKDisplayRep* child);
    void selectAllChildReps();
    // Deep: the children's own selections go too.
    void deselectAllChildReps();
    // Neither invalidates this rep nor spreads to other types.
    void selectChildRepsOfItems(GNList* types, GNList* items);
    // Rubber-band selection; types must not be empty. True when any
    // selection changed; the reps in spared (may be null) keep theirs.
    bool selectChildRepsInRect(GNList* types, GNList* spared, GNRect rect);
    bool selectChildRepsInRect(GNList* types, GNRect rect) { return selectChildRepsInRect(types, nullptr, rect); }
    void syncLinkedSelection();
    // The distinct items of the selected children, in selection order.
    GNList* getSelectedItems();  // autoreleased

    // --- Bounds ------------------------------------------------------------
    // Each query unites the rep's own rectangle with its children's and
    // stores the union back; the first three bring the geometry up to date.
    GNRect getTotalBounds();
    GNRect getHitBounds();
    virtual GNRect getDisplayBounds();
    GNRect getDrawnBounds();
    virtual GNRect getChangedBounds();
    GNRect getFrame() const { return _frame; }
    GNRect getHitRect() const { return _hitRect; }
    GNRect getDisplayRect() const { return _displayRect; }
    GNRect getDrawnRect() const { return _drawnRect; }
    bool boundsChanged() const { return _boundsChanged; }
    bool needsDrawing() const { return _needsDrawing; }

    // --- Drawing -----------------------------------------------------------
    // Appends to storage (GNRect elements) the parts of visibleRect that the
    // changed children covered and cover now, and the vacated areas.
    void collectDirtyRects(GNStorage* storage, GNRect visibleRect);
    // True when any child is due in the rect.
    bool collectRepsToDraw(GNRect rect);
    // The number of reps drawn; they stop being due in the view's last pass.
    virtual int32_t drawIfNeeded(GNRect rect);
    // The base draws the children that meet the rect; concrete reps call it
    // first and then finishDrawing after drawing themselves.
    virtual void drawInRect(GNRect rect);

    // --- Hit testing -------------------------------------------------------
    // The top-most rep of the types under the point: children are searched
    // last-drawn first.
    RKDisplayRep* findRepAtPoint(GNList* types, float x, float y);
    RKDisplayRep* findRepAtPointInTree(float x, float y);
    GNPoint getHitPoint() const { return _hitPoint; }
    GNPoint getHitFraction() const { return _hitFraction; }

protected:
    void releaseObjects() override;

    // What the item of this rep shows as children of the type (null: none).
    virtual GNList* getItemsForRepType(GNNumber* type);
    // A new child for the type, or null for a type the rep does not know.
    virtual GNOwned<RKDisplayRep> createChildRep(GNNumber* type);
    virtual void childRepsDidChange();
    virtual bool hitTestsChildReps();
    // Whether a child's shape depends on the children of the items beside it.
    virtual bool childRepsDependOnNeighbours();
    virtual bool recordsHitPosition();
    // Sets frame, hitRect and displayRect from the model; the base zeroes
    // all four rectangles.
    virtual void computeBounds();

    void setFrame(GNRect frame) { _frame = frame; }
    void setHitRect(GNRect rect) { _hitRect = rect; }
    void setDisplayRect(GNRect rect)
    {
        if (!GNEqualRects(rect, _displayRect))
            rectsDidChange();
        _displayRect = rect;
    }
    void setHitRectToFrame() { _hitRect = _frame; }
    void setDrawnRect(GNRect rect)
    {
        if (!GNEqualRects(rect, _drawnRect))
            rectsDidChange();
        _drawnRect = rect;
    }
    // The display rectangle grew outside a geometry update: its new area
    // joins the areas to repaint.
    void markBoundsChanged() { _boundsChanged = true; }
    // Clears the bits a geometry update has dealt with.
    void clearInvalidKind(int32_t kinds) { _invalidKinds &= ~kinds; }
    // After a concrete rep drew itself: its drawn area is what it displays,
    // and nothing is out of date.
    void finishDrawing();

private:
    void createListsIfNeeded();
    bool hasLists() const { return _childReps; }
    bool listsType(GNNumber* type);
    // Logs a null type; true when the rep keeps children of the type.
    bool keepsType(GNNumber* type);
    void detachChildRep(RKDisplayRep* child);
    void propagateChangeToRoot();
    void updateGeometryIfInvalid();
    // One child selected or deselected with its bookkeeping; the deselection
    // is deep.
    void markChildSelected(RKDisplayRep* child);
    void markChildDeselected(RKDisplayRep* child);
    // Deselects every selected child, deep; true when any was selected.
    bool deselectSelectedChildren();
    void syncSelectionOfItemReps(RKDisplayRep* child);
    bool isAnyChildOfItemSelected(RKDisplayedItem* item);
    bool isLastDrawingPass();
    void enterChanged(RKDisplayRep* child);
    void dropChanged(RKDisplayRep* child);
    void dropToDraw(RKDisplayRep* child);
    // A drawing pass asks the children one by one whether they meet its
    // rect; the parent's spans answer for the children up to date.
    void considerChildForDrawing(RKDisplayRep* child, GNRect rect, bool& any);
    // The spans: where each child reaches along x (its drawn and display
    // rects united), in the order of the children, so that a drawing pass
    // finds the children that meet its rect by a binary search instead of
    // asking each (the update pass of a long melody). Kept while the
    // children are childless and their left edges never decrease; false
    // when they cannot serve. Rebuilt after the children change order.
    bool prepareChildSpans();
    void rebuildChildSpans();
    void refreshChildSpan(RKDisplayRep* child);
    // The child's index in the list of children, or -1: where it was found
    // last when it still stands there, else searched for.
    int32_t indexOfChild(RKDisplayRep* child);
    void forgetChildSpans();
    // This child's drawn or display rect changed, or will at its next
    // geometry update: its parent refreshes its span before the next pass.
    void rectsDidChange();
    RKDisplayRep* findRep(GNList* types, bool filtersTypes, float x, float y);

    RKRepresentationHost* _view = nullptr;  // root reps only; not retained
    RKDisplayRep* _parentRep = nullptr;     // not retained
    GNRef<RKDisplayedItem> _displayedItem;
    GNRef<GNNumber> _representationType;
    GNRef<GNList> _representationTypes;
    GNRef<GNList> _childReps;
    GNRef<GNList> _selectedChildReps;  // not retaining
    GNRef<GNList> _changedChildReps;   // not retaining
    GNRef<GNList> _childRepsToDraw;    // not retaining
    GNRef<GNStorage> _vacatedRects;    // GNRect elements, copied
    int32_t _invalidKinds = InvalidAll;
    bool _selected = false;
    bool _boundsChanged = false;
    bool _needsDrawing = false;
    bool _linksSelectionAcrossTypes = false;
    // Membership in the parent's changed and to-draw lists.
    bool _isInChangedList = false;
    bool _isInDrawList = false;
    // Where the parent found this rep in its children last; checked before
    // it is trusted.
    int32_t _indexInParent = -1;
    // Membership in the parent's list of children whose spans are stale.
    bool _hasStaleSpan = false;
    bool _spansValid = false;
    bool _spansOrdered = false;
    // Set by a rebuild that found the spans unfit; cleared by a change of
    // the children's order.
    bool _spansUnfit = false;
    // The children's horizontal reaches in the order of their left edges
    // (children of several kinds lie in their list kind by kind, each kind
    // in time order): the child at each place, and each child's place.
    std::vector<float> _spanLefts;
    std::vector<float> _spanRights;       // exclusive; below every x when the rects are empty
    std::vector<float> _spanBlockRights;  // the farthest right of each block of spans
    std::vector<int32_t> _spanChildren;   // child index at each place
    std::vector<int32_t> _spanPlaces;     // place of each child index
    std::vector<RKDisplayRep*> _staleSpanChildren;  // children, not retained
    // The children a pass over the children walks (those changed, those
    // due to be drawn), kept alive for it; kept from pass to pass so that a
    // pass allocates nothing. In use while _passChildrenInUse is set (a
    // nested pass makes its own).
    std::vector<std::pair<int32_t, RKDisplayRep*>> _dueOrder;
    GNRef<GNList> _passChildren;
    bool _passChildrenInUse = false;
    GNRect _frame {};
    GNRect _hitRect {};
    GNRect _drawnRect {};
    GNRect _displayRect {};
    GNPoint _hitPoint {};
    GNPoint _hitFraction {};
};
