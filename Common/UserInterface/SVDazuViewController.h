#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

class SVDazuView;
class GNScrollView;

// The base of the melody windows' controllers: it owns the window's melody
// view, makes itself the application's current controller and the view
// active whenever its window becomes key, lays the view's scroll view out
// under the (so far absent) tool bar and inspectors, and takes the view's
// reps down when the window closes. User-interface thread only.
class SVDazuViewController : public GNWindowController {
    GN_DECLARE_CLASS(SVDazuViewController)
public:
    SVDazuView* getDazuView() const { return _dazuView; }

    // Observes every arrangement's tone-scale and time-scale changes; the
    // subclasses build the window and call this once it stands.
    void createWindow() override;

    // The application's current controller, the view first responder and
    // active, the document's undo history shared.
    void windowDidBecomeKey() override;
    void windowDidShow() override;
    // Clears the application's current controller when it is this one, lets
    // the view go inactive and drop its reps, then closes the window. May
    // release the controller's last owner.
    void close() override;

    // Nothing in the base; runs first in layoutViews.
    virtual void willLayoutViews();
    // The melody view's scroll view fills the window's content below a
    // 12-pixel margin (with no inspectors or tool bar shown).
    virtual void layoutViews();
    // Where the tool inspector of the melody view stands: the tool-bar row
    // beside the tool box. Raises "GNNotImplementedException" while the
    // window has no tool bar.
    virtual GNRect getToolBarFrame();
    // Refreshes the window's named inspectors (in full with the flag);
    // none in the base.
    virtual void updateInspectors(int32_t refreshFlag);

protected:
    void releaseObjects() override;
    void setDazuView(SVDazuView* view);
    GNScrollView* getScrollView() const;

private:
    GNRef<SVDazuView> _dazuView;
};
