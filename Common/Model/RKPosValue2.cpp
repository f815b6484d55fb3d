/*
 * Makes autoreleased records of a position with two values, filling the inherited fields directly
 * after allocation.
 */
#include "Common/Model/RKPosValue2.h"

GN_DEFINE_CLASS(RKPosValue2, RKPosValue) { }

RKPosValue2* RKPosValue2::createWithPositionAndValues(double position, double value, double value2)
{
    GNOwned<RKPosValue2> record = allocAndInit();
    record->_position = position;
    record->_value = value;
    record->_value2 = value2;
    return record.autorelease();
}
