#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNResponder.h"

#include <cstdint>

class GNAction;
class GNDocument;
class GNImage;
class GNMenu;
class GNPullDownButton;
class GNScrollView;
class SVDazuView;
class SVDazuViewController;

// The two small pull-downs in the corners of a melody view's scroll view
// and what they do: the pitch-snap pull-down under the pitch ruler ("No
// Pitch Snap", "Note Snap", "Scale Snap") and the quantize pull-down beside
// the time ruler, whose face is a small picture of the grid the view snaps
// to. A click on the quantize face switches beat snap on and off; its menu
// chooses the grid or clock time. The pictures are drawn once per grid and
// state and kept for the whole run. User-interface thread only.
class SVDazuViewControllerLogic : public GNResponder {
    GN_DECLARE_CLASS(SVDazuViewControllerLogic)
public:
    // Autoreleased; the controller is not retained (it owns the logic).
    static SVDazuViewControllerLogic* createForController(SVDazuViewController* controller);

    // The pitch-snap pull-down, as wide as the pitch ruler, at the left end
    // of the horizontal scroller; its items go to the target. Once only.
    void installPitchSnapPullDown(GNScrollView* scrollView, GNResponder* target);
    // The quantize pull-down, as high as the time ruler, at the top of the
    // vertical scroller; a click sends "GMToggleQuantizeAction" to the
    // controller, a held press opens the menu. Once only.
    void installQuantizePullDown(GNScrollView* scrollView, GNMenu* quantizeMenu);
    GNPullDownButton* getPitchSnapPullDown() const { return _scaleSnapPullDownButton; }
    GNPullDownButton* getQuantizePullDown() const { return _quantizePullDownButton; }

    // "SVToggleScaleSnapAction", "SVTakeSnapModeAction" and
    // "SVTakeQuantizeSizeAction"; false for every other action.
    bool handleAction(SVDazuView* view, GNAction* action);
    // 0 no pitch snap ("None"), 1 note snap ("Note"), 2 scale snap
    // ("Scale"); other types change nothing. Without a view only the title.
    void setPitchSnapMode(int32_t type, SVDazuView* view);
    // The quantize menu's check marks and "Autostretch" (from the
    // document), and the quantize face, from the view's state.
    void update(SVDazuView* view, GNDocument* document);
    // The picture of a grid: a snap size in quanta (-1 a bar), -2 SMPTE,
    // -3 seconds; pressed while active. Owned by the process-wide cache.
    virtual GNImage* getQuantizeImage(int32_t value, bool active);

    // The quantize menu's tag for the view's state: 10 seconds, 11 SMPTE,
    // else the snap size's grid (a size without a grid gives 2, the
    // quarter).
    static int32_t getQuantizeTagForView(SVDazuView* view);
    // The snap size of a grid tag 1 to 9 (-1 a bar); 0 for other tags.
    static int32_t getSnapQuantaForTag(int32_t tag);
    // How many pictures the cache holds (0 before the first).
    static int32_t getCachedImageCount();

protected:
    void releaseObjects() override;

private:
    GNRef<GNPullDownButton> _scaleSnapPullDownButton;
    GNRef<GNPullDownButton> _quantizePullDownButton;
    SVDazuViewController* _controller = nullptr;  // owns this logic
};
