#pragma once

#include "GNUserInterface/GNTableDataField.h"

// The cell of a browser column: a table data field that, for an item with
// children (a branch), keeps a square at its right end for an arrow
// pointing to the column that opens. User-interface thread only.
class GNBrowserDataField : public GNTableDataField {
    GN_DECLARE_CLASS(GNBrowserDataField)
public:
    virtual void setLeaf(bool flag);
    virtual bool isLeaf();

    void drawRect(GNRect rect) override;

private:
    bool _isLeaf = true;
};
