#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNString;

// The base of every control: a view with a value (kept as an integer and as
// a float), a title that is also its string value, an action name and a
// tag. So far it holds what actions ask of the control that sent them; the
// control's drawing, tracking, target and states join it with the controls.
// User-interface thread only.
class GNControl : public GNView {
    GN_DECLARE_CLASS(GNControl)
public:
    GNControl();
    ~GNControl() override;

    virtual void setTag(int32_t tag);
    virtual int32_t getTag();
    // Retained.
    virtual void setActionName(GNString* actionName);
    virtual GNString* getActionName();
    virtual void setIntValue(int32_t value);
    virtual int32_t getIntValue();
    virtual void setFloatValue(float value);
    virtual float getFloatValue();
    // Retained.
    virtual void setTitle(GNString* title);
    virtual GNString* getTitle();

protected:
    void releaseObjects() override;

private:
    int32_t _tag = 0;
    GNRef<GNString> _actionName;
    int32_t _intValue = 0;
    GNRef<GNString> _title;
    float _floatValue = 0;
};
