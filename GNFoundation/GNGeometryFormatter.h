#pragma once

#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNRef.h"

class GNValue;

// Shows points, sizes and rectangles as lists of whole numbers ("10, -3"),
// only the components its flags ask for, and reads such lists back into the
// value it formatted last: a formatter that shows only the width of a
// rectangle turns "250" into that rectangle with width 250.
class GNGeometryFormatter : public GNFormatter {
    GN_DECLARE_CLASS(GNGeometryFormatter)
public:
    // A GNValue, or a geometry text ("x,y,width,height" or two numbers).
    GNString* getStringForObjectValue(GNObject* value) override;
    // Null before anything was formatted.
    GNObject* getObjectValueForString(GNString* text) override;

    virtual void setShowsX(bool shows);
    virtual bool getShowsX();
    virtual void setShowsY(bool shows);
    virtual bool getShowsY();
    virtual void setShowsWidth(bool shows);
    virtual bool getShowsWidth();
    virtual void setShowsHeight(bool shows);
    virtual bool getShowsHeight();

protected:
    void releaseObjects() override;

private:
    bool _showsX = false;
    bool _showsY = false;
    bool _showsWidth = false;
    bool _showsHeight = false;
    GNRef<GNValue> _lastValue;
};
