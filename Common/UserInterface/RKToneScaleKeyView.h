#pragma once

#include "GNUserInterface/GNView.h"

#include <cstdint>

class RKToneScaleController;

// One keyboard column of the tone-scale window: twelve rows, pitch class or
// step 0 at the bottom. The key column (kind 0) chooses the key's tonic,
// the scale-steps column (1) switches steps of the mode, the scale-base
// column (2) moves the tuning's base and the reference column (3) chooses
// the note the relations are measured from. User-interface thread only.
class RKToneScaleKeyView : public GNView {
    GN_DECLARE_CLASS(RKToneScaleKeyView)
public:
    enum : int32_t { KindKey = 0, KindScaleSteps = 1, KindScaleBase = 2, KindReference = 3 };

    // The controller is not retained: it owns the window holding the view.
    void setController(RKToneScaleController* controller) { _controller = controller; }
    void setKind(int32_t kind) { _kind = kind; }
    int32_t getKind() const { return _kind; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }

    // The row under a point measured from the view's top: 11 at the top.
    int32_t getRowForY(float y);
    // Whether the row shows pressed, and its label.
    bool isRowPressed(int32_t row);
    GNString* getRowTitle(int32_t row);

    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    void drawRect(GNRect rect) override;

private:
    RKToneScaleController* _controller = nullptr;
    int32_t _kind = KindKey;
    bool _enabled = false;
};
