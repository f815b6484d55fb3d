#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNControl.h"

class GNFormatter;

// A control that shows a line of text it does not let the user edit: its
// title, drawn through the current look as a label (no bezel), cropped
// with "..." when its cropping mode is on. An object value becomes the
// title through the label's formatter, or as a string; other values are
// refused and logged. A string dropped on it becomes its title.
// User-interface thread only.
class GNLabel : public GNControl {
    GN_DECLARE_CLASS(GNLabel)
public:
    GNLabel();
    ~GNLabel() override;

    // Retained.
    void setFormatter(GNFormatter* formatter);
    GNFormatter* getFormatter();

    // Null shows the empty string; with a formatter its text for the object;
    // without one a GNString is the title. Anything else is logged ("Label:
    // Cannot set value '%s'" with the object's class name) and the title
    // stays.
    void setObjectValue(GNObject* value) override;
    void drawRect(GNRect rect) override;
    bool isOpaque() override;
    // The title becomes the string of the drag's pasteboard
    // (GNPasteboard::getObject); without one it stays.
    void concludeDragOperation(GNDraggingInfo* info) override;
    // The object value's text in the effective font.
    GNSize computeFittingSize() override;

    // Binary archives: the control's part, then the formatter.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNFormatter> _formatter;
};
