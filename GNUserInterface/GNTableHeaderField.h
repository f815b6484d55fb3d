#pragma once

#include "GNUserInterface/GNControl.h"

// The control that draws one column's title in a table's header view (a
// column's header prototype): a header-field bezel, selected while its
// integer value is 1, and the title in black at (3, 14), not cropped.
// User-interface thread only.
class GNTableHeaderField : public GNControl {
    GN_DECLARE_CLASS(GNTableHeaderField)
public:
    GNTableHeaderField();
    ~GNTableHeaderField() override;

    void drawRect(GNRect rect) override;
};
