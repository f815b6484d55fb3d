/*
 * Makes position-value records, orders them by value and archives them. Position is written before
 * value, and the read must take them in the same order, choosing the number width by the stored
 * version.
 */
#include "Common/Model/RKPosValue.h"

#include "GNFoundation/GNCoder.h"

GN_DEFINE_CLASS(RKPosValue, GNObject)
{
    declaration.version(2);
}

RKPosValue* RKPosValue::createWithPositionAndValue(double position, double value)
{
    GNOwned<RKPosValue> record = allocAndInit();
    record->_position = position;
    record->_value = value;
    return record.autorelease();
}

int RKPosValue::compareByValueDescending(GNObject* first, GNObject* second, void*)
{
    double a = static_cast<RKPosValue*>(first)->_value;
    double b = static_cast<RKPosValue*>(second)->_value;
    // Equal values answer 0, and so does a comparison with NaN, which is neither larger nor
    // smaller.
    if (b > a)
        return 1;
    if (b < a)
        return -1;
    return 0;
}

void RKPosValue::encodeWithCoder(GNCoder* coder)
{
    coder->setVersionForClassname("RKPosValue", 2);
    coder->encodeDouble(_position);
    coder->encodeDouble(_value);
}

void RKPosValue::initWithCoder(GNCoder* coder)
{
    if (coder->getVersionForClassname("RKPosValue") >= 2) {
        _position = coder->decodeDouble();
        _value = coder->decodeDouble();
    } else {
        _position = coder->decodeFloat();
        _value = coder->decodeFloat();
    }
}
