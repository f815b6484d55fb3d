#pragma once

#include "GNFoundation/GNObject.h"

class GNCoder;

// A position with a value: a separation candidate at a time with its
// strength, a tempo point, a curve point. Analysis and editing code passes
// lists of them around and sorts them. The class-name factory leaves both
// values 0: such a record is only made as the target of an archive read.
class RKPosValue : public GNObject {
    GN_DECLARE_CLASS(RKPosValue)
public:
    static RKPosValue* createWithPositionAndValue(double position, double value);  // autoreleased

    double getPosition() const { return _position; }
    double getValue() const { return _value; }

    // A list comparator (GNList::sortUsingFunction): larger values first.
    static int compareByValueDescending(GNObject* first, GNObject* second, void* userData);

    // Version 2 of "RKPosValue": position and value as doubles; older
    // archives hold them as floats. Subclasses archive under the same name.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    double _position = 0.0;
    double _value = 0.0;
};
