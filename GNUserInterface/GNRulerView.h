#pragma once

#include "GNUserInterface/GNView.h"

class GNClipView;

// The base of every ruler a scroll view shows above or beside its document:
// it knows the clip view it belongs to, the view it measures and its axis,
// and draws a plain grey ruler with twenty ticks. User-interface thread
// only.
class GNRulerView : public GNView {
    GN_DECLARE_CLASS(GNRulerView)
public:
    GNRulerView();
    ~GNRulerView() override;

    // Across the ruler's axis: 15 here.
    virtual float getRulerThickness();

    // The clip view whose ruler this is (the master of the ruler clip view
    // that holds it), or null.
    GNClipView* getClipView();
    // The document view of that clip view, else of the enclosing scroll
    // view, else null.
    GNView* getClientView();
    // Both raise "GNAssertionException" outside a clip view.
    bool isHorizontalRuler();
    bool isVerticalRuler();

    void setFirstTickOffset(float offset) { _firstTickOffset = offset; }
    void drawRect(GNRect rect) override;

protected:
    void initObject() override;

private:
    float _firstTickOffset = 0;
};
