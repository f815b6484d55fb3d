/*
 * Orders pitch candidates for a list sort, highest weighted value first; values that are equal or
 * cannot be compared give 0.
 */
#include "Common/Model/SVPitchMatrixPeak.h"

GN_DEFINE_CLASS(SVPitchMatrixPeak, GNObject) { }

int SVPitchMatrixPeak::compareValues(GNObject* first, GNObject* second, void*)
{
    float a = static_cast<SVPitchMatrixPeak*>(first)->_weightedValue;
    float b = static_cast<SVPitchMatrixPeak*>(second)->_weightedValue;
    if (a > b)
        return -1;
    if (a < b)
        return 1;
    return 0;
}
