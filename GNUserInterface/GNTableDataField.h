#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNControl.h"

class GNFormatter;

// The plain-text cell of a table column: the data prototype that draws
// every cell of a column with the cell's value as its title, inset by 3,
// in the look's user font unless it has a font of its own, without a bezel.
// With a formatter it shows the formatted text and answers the parsed
// object. User-interface thread only.
class GNTableDataField : public GNControl {
    GN_DECLARE_CLASS(GNTableDataField)
public:
    GNTableDataField();
    ~GNTableDataField() override;

    // Draws the control's title in its effective font with the baseline at
    // (inset, inset + ascender); the text-like cells share it.
    static void drawCellTitle(GNControl* control, GNString* title, float inset);
    // The filled down arrow (half-size 4) at the right end of a cell, where
    // the pull-down and combo-box cells show it.
    static void drawCellDownArrow(GNControl* control, float inset);
    // Its own font, else the look's user font: what every text-like cell
    // draws with.
    static GNFont* getCellFont(GNFont* ownFont);

    // Retained.
    void setFormatter(GNFormatter* formatter);
    GNFormatter* getFormatter() { return _formatter; }

    virtual float getCellInset();

    void setObjectValue(GNObject* value) override;
    GNObject* getObjectValue() override;
    GNFont* getEffectiveFont() override;
    // Width 10; the effective font's height and twice the inset.
    GNSize getPreferredSize() override;
    // Cropped with "..." when a cropping mode is set; an alignment other
    // than 0 and 255 draws through the context's rectangle form.
    void drawRect(GNRect rect) override;

    // Binary archives: the control's part, then the formatter.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNFormatter> _formatter;
};
