/*
 * Builds a detection region from a time span and a kind, and orders regions by start time for list
 * sorting.
 */
#include "Common/Model/SVDetectionRegion.h"

GN_DEFINE_CLASS(SVDetectionRegion, GNObject) { }

SVDetectionRegion* SVDetectionRegion::createWithTimes(double start, double end, int32_t kind)
{
    GNOwned<SVDetectionRegion> region = allocAndInit();
    region->_start = start;
    region->_end = end;
    region->_outerStart = start;
    region->_outerEnd = end;
    region->_kind = kind;
    return region.autorelease();
}

int SVDetectionRegion::compareStartTimes(GNObject* first, GNObject* second, void*)
{
    // Comparing instead of subtracting keeps starts 0.4 s apart distinct; their difference cut to
    // an int would be 0.
    double a = static_cast<SVDetectionRegion*>(first)->_start;
    double b = static_cast<SVDetectionRegion*>(second)->_start;
    if (a < b)
        return -1;
    if (a > b)
        return 1;
    return 0;
}
