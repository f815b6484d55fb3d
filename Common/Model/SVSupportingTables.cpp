/*
 * Computes a raised-cosine ramp and a sine half-wave once, when the shared object is first asked
 * for, and hands out the same two arrays from then on.
 */
#include "Common/Model/SVSupportingTables.h"

#include "GNFoundation/GNRuntime.h"

#include <algorithm>
#include <cmath>
#include <numbers>

GN_DEFINE_CLASS(SVSupportingTables, GNObject) { }

SVSupportingTables* SVSupportingTables::getSharedInstance()
{
    static SVSupportingTables* shared = SVSupportingTables::allocAndInit().detach();
    return shared;
}

SVSupportingTables::SVSupportingTables() = default;

void SVSupportingTables::initObject()
{
    GNObject::initObject();
    _rampTableSize = kTableSize;
    _sineTableSize = kTableSize;
    _rampTable = static_cast<float*>(GNMalloc(kTableSize * sizeof(float)));
    _sineTable = static_cast<float*>(GNMalloc(kTableSize * sizeof(float)));
    const long double pi = std::numbers::pi_v<long double>;
    for (int32_t i = 0; i < kTableSize; ++i) {
        // For i = 256 the angle is pi / 4: the ramp gets (sin(-pi / 4) + 1) / 2, about 0.146, and
        // the sine table about 0.707.
        long double angle = pi * i / kTableSize;
        _rampTable[i] = static_cast<float>((std::sin(angle - pi / 2) + 1.0L) * 0.5L);
        _sineTable[i] = static_cast<float>(std::sin(angle));
    }
}

SVSupportingTables::~SVSupportingTables()
{
    GNFree(_rampTable);
    GNFree(_sineTable);
}

