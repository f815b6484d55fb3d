/*
 * Creates, copies, orders and archives separation records. The archive calls carry no member
 * names, so encodeWithCoder and initWithCoder must go through the members in the same order. A
 * change to that order or to the set of members needs a new version number, with a branch in the
 * reader for the older layout.
 */
#include "Common/Model/SVRawNoteSeparation.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"

GN_DEFINE_CLASS(SVRawNoteSeparation, GNObject)
{
    declaration.version(5);
}

SVRawNoteSeparation* SVRawNoteSeparation::createWithTimeValueAndKind(double time, float value, int32_t kind)
{
    GNOwned<SVRawNoteSeparation> separation = allocAndInit();
    separation->_time = time;
    separation->_secondTime = time;
    separation->_value = value;
    separation->_kind = kind;
    return separation.autorelease();
}

GNObject* SVRawNoteSeparation::copy()
{
    GNOwned<SVRawNoteSeparation> separation = allocAndInit();
    separation->_time = _time;
    separation->_secondTime = _secondTime;
    separation->_value = _value;
    for (int32_t i = 0; i < kAuxiliaryValueCount; ++i)
        separation->_auxiliaryValues[i] = _auxiliaryValues[i];
    separation->_kind = _kind;
    separation->_auxiliaryCode = _auxiliaryCode;
    return separation.detach();
}

float SVRawNoteSeparation::getAuxiliaryValueAtIndex(int32_t index) const
{
    GN_ASSERT(index >= 0 && index < kAuxiliaryValueCount);
    return _auxiliaryValues[index];
}

void SVRawNoteSeparation::setAuxiliaryValueAtIndex(float value, int32_t index)
{
    GN_ASSERT(index >= 0 && index < kAuxiliaryValueCount);
    _auxiliaryValues[index] = value;
}

int SVRawNoteSeparation::compareByValue(GNObject* first, GNObject* second, void*)
{
    float a = static_cast<SVRawNoteSeparation*>(first)->_value;
    float b = static_cast<SVRawNoteSeparation*>(second)->_value;
    // Compared rather than subtracted, since a difference such as 0.3 would become 0 as an int and
    // make unequal values look equal.
    if (a > b)
        return 1;
    if (a < b)
        return -1;
    return 0;
}

void SVRawNoteSeparation::encodeWithCoder(GNCoder* coder)
{
    coder->setVersionForClassname("SVRawNoteSeparation", 5);
    coder->encodeDouble(_time);
    coder->encodeDouble(_secondTime);
    coder->encodeFloat(_value);
    for (float value : _auxiliaryValues)
        coder->encodeFloat(value);
    coder->encodeInt(_kind);
    coder->encodeInt(_auxiliaryCode);
}

void SVRawNoteSeparation::initWithCoder(GNCoder* coder)
{
    const int32_t version = coder->getVersionForClassname("SVRawNoteSeparation");
    _time = coder->decodeDouble();
    _secondTime = coder->decodeDouble();
    _value = coder->decodeFloat();
    for (float& value : _auxiliaryValues)
        value = coder->decodeFloat();
    _kind = coder->decodeInt();
    // The extra float is read and dropped; otherwise the reads after it would start at the wrong
    // place.
    if (version == 2)
        coder->decodeFloat();
    // An old kind of 3 becomes 1 << 3 = 8; a number outside 0 to 6 stays as it was read.
    if (version <= 3 && _kind >= 0 && _kind <= 6)
        _kind = 1 << _kind;
    if (version > 4)
        _auxiliaryCode = coder->decodeInt();
}
