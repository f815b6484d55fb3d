#pragma once

#include "Common/Model/RKPosValue.h"

// A position with two values. Archived as an RKPosValue under that class's
// name: the second value is not stored and is 0 after a read.
class RKPosValue2 : public RKPosValue {
    GN_DECLARE_CLASS(RKPosValue2)
public:
    static RKPosValue2* createWithPositionAndValues(double position, double value, double value2);  // autoreleased

    double getValue2() const { return _value2; }

private:
    double _value2 = 0.0;
};
