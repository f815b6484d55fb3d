#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

class GNAction;
class GNControlMatrix;
class GNIconsView;
class GNResponder;

// The strip along the bottom of the "Controls" window (loaded from the
// definition "Controls"): a control matrix of three radio buttons (one
// value, the chosen cell's tag) and an icons view of three coloured
// pictures with titles, each under a caption. It builds its views when it
// awakes from the definition. The matrix's action climbs the responder
// chain to the strip, which logs it ("Controls: Matrix: 2 sent with flags
// 0"); a double click on a picture logs "Controls: Icons view: opened
// Blue" through a small logger the icons view answers to. Nothing the strip
// holds refers back to it. User-interface thread only.
class OVControlsStripView : public GNView {
    GN_DECLARE_CLASS(OVControlsStripView)
public:
    // Builds the matrix and the icons view when they are not there yet.
    void buildViews();
    GNControlMatrix* getMatrix() { return _matrix; }
    GNIconsView* getIconsView() { return _iconsView; }

    // The matrix's action.
    void controlChanged(GNAction* action);
    void awakeFromCoder(GNObject* coder) override;
    // The captions over the matrix and the icons view.
    void drawRect(GNRect rect) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNControlMatrix> _matrix;
    GNRef<GNIconsView> _iconsView;
    GNRef<GNResponder> _iconsLogger;
};
