#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

class GNString;

// Converts a value to the text a control shows and a typed text back to a
// value, tells whether a typed text is acceptable and steps a value up or
// down. This base answers neutrally; the number, unit and geometry formatters
// derive from it. Numbers are shown and read in the C locale's way whatever
// the process locale; only the current language's decimal separator applies.
// Formatters are used on the user-interface thread.
class GNFormatter : public GNObject {
    GN_DECLARE_CLASS(GNFormatter)
public:
    // Texts are autoreleased or owned by the formatter; null where the base
    // has nothing to say.
    virtual GNString* getStringForIntValue(int32_t value);
    virtual int32_t getIntValueForString(GNString* text);
    virtual GNString* getStringForFloatValue(float value);
    virtual float getFloatValueForString(GNString* text);
    virtual GNString* getValidatedString(GNString* text);
    virtual GNString* getStringForObjectValue(GNObject* value);
    virtual GNObject* getObjectValueForString(GNString* text);
    // Steps of an arrow key or the mouse wheel; negative steps go down. A
    // formatter that cannot step answers the text unchanged.
    virtual GNString* getStringByIncrementing(GNString* text, int32_t steps);
    virtual float getIncrementFactor();
    virtual bool isValidString(GNString* text);
    virtual bool isPartialStringValid(GNString* text);
    virtual bool isAcceptableInputString(GNString* text);
};

// A float or double truncated towards zero, held to the int range (NaN is 0).
int32_t GNTruncateToInt(double value);
