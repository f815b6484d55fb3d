#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNControl.h"

#include <cstdint>

// A control whose subviews are a grid of copies of a prototype control
// (columns x rows, row-major, fixed spacing). Its cells carry distinct tags
// and it either forwards each cell's action under its own action name
// (mode 0) or keeps one integer value built from the cells: the chosen
// cell's tag (radio, mode 1) or the OR of the tags of the cells that are on
// (check, mode 2, tags 1, 2, 4, ...). Cells are deep copies of the
// prototype made through a key-value archive. A cell has no responder of
// its own: its action climbs to the matrix as its superview, so the cells
// hold no reference back to the matrix. User-interface thread only.
class GNControlMatrix : public GNControl {
    GN_DECLARE_CLASS(GNControlMatrix)
public:
    // Requires a control ("value"); re-makes and re-places the cells.
    virtual void setPrototype(GNControl* prototype);
    virtual GNControl* getPrototype();
    // 0 forward, 1 radio, 2 check; re-tags the cells.
    virtual void setMatrixMode(int32_t mode);
    virtual int32_t getMatrixMode();
    // Columns (width) and rows (height).
    virtual void setMatrixSize(float columns, float rows);
    virtual GNSize getMatrixSize();
    virtual void setIntercellSpacing(float width, float height);
    virtual GNSize getIntercellSpacing();
    // A new cell (+1): the prototype copied through a key-value archive,
    // sending "GNControlMatrixAction". Requires a prototype ("_prototype").
    virtual GNOwned<GNControl> createControl();
    // Makes the cell count match columns x rows and gives each cell a
    // valid tag, keeping the tags cells already carry.
    virtual void layoutControls();
    // Places the cells in equal, whole-pixel cells row by row.
    virtual void tileControls();
    // The first cell with the tag, or null.
    virtual GNControl* getControlWithTag(int32_t tag);
    // The frame size that keeps the current cell size for a new matrix size.
    GNSize getFrameSizeForMatrixSize(float columns, float rows);
    // The interface editor's undoable setters.
    void _editPrototype(GNControl* prototype);
    void _editMatrixMode(int32_t mode);
    void _editMatrixSize(GNSize size);
    void _editIntercellSpacing(GNSize spacing);
    // Rebuilds every cell from the current prototype, keeping the cells'
    // object values.
    void takeAttributesFromPrototype();

    // Radio and check modes set the cells from the value; mode 0 ignores it.
    void setIntValue(int32_t value) override;
    int32_t getIntValue() override;
    // A number goes to setIntValue; anything else is ignored.
    void setObjectValue(GNObject* value) override;
    GNObject* getObjectValue() override;
    void setEnabled(bool flag) override;
    void resizeSubviewsWithOldFrame(float oldWidth, float oldHeight, float newWidth, float newHeight) override;
    void performAction(GNAction* action) override;
    GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments) override;

    // A matrix read from a definition holds only its prototype and size:
    // its cells are made then (those it carries are kept).
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    bool isEditingWithContext();
    int32_t getCellCount();

    int32_t _matrixMode = 0;
    GNSize _matrixSize { 1, 1 };
    GNSize _intercellSpacing { 1, 1 };
    GNRef<GNControl> _prototype;
};
