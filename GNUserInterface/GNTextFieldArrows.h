#pragma once

#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNView.h"

class GNTextField;

// The two arrow buttons beside a text field, 15 wide, drawn through the
// current look as the up arrow (type 18) over the down arrow (type 19). A
// press on one steps the field's text by one through the field's formatter
// and sends the field's action; the arrow stays pressed while the button is
// held over it. The arrows are the field's accessory view: the field keeps
// them and lets go of them when it removes them (widening itself by the 15
// pixels again). User-interface thread only.
class GNTextFieldArrows : public GNView {
    GN_DECLARE_CLASS(GNTextFieldArrows)
public:
    // The width the arrows take from the field.
    static constexpr float kWidth = 15;

    // Autoreleased arrows attached to the field, which must stand in a
    // superview and have no accessory view: the field narrows by kWidth and
    // the arrows take that room at its right, in the field's superview.
    static GNTextFieldArrows* attachToTextField(GNTextField* field);

    // The field the arrows step; null when detached. Nothing happens for
    // the field already set. Not retained: the field retains its arrows,
    // and a reference back would keep both alive.
    void setTextField(GNTextField* field);
    GNTextField* getTextField() { return _textField.get(); }
    // 1 while the up arrow is pressed, -1 the down arrow, 0 neither.
    int32_t getPressedArrow() const { return _pressedArrow; }

    void drawRect(GNRect rect) override;
    bool isOpaque() override;
    // A press of the left button on an enabled field's arrow steps it and
    // tracks the button until its release.
    bool handleEvent(GNEvent* event) override;

private:
    // 1 over the upper half, -1 over the lower, 0 outside.
    int32_t arrowAtPoint(GNPoint point);

    GNWeak<GNTextField> _textField;
    int32_t _pressedArrow = 0;
};
