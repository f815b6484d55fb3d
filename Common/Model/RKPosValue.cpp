#include "Common/Model/RKPosValue.h"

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
    if (b > a)
        return 1;
    if (b < a)
        return -1;
    return 0;
}
