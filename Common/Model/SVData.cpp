/*
 * Tracks which units of a byte buffer are out of date, as one range beside the unit size and
 * count. Marks enter through invalidateAll and invalidateRange, and validate clears them. A
 * location of -1 alone means valid, so a stored mark must start at 0 or above.
 */
#include "Common/Model/SVData.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"

#include <algorithm>

GN_DEFINE_CLASS(SVData, GNData) { }

void SVData::initObject()
{
    GNData::initObject();
    _invalidRange = GNRange { -1, 0 };
    _unitSize = 1;
    _unitCount = 1;
}

void SVData::setLength(int64_t length)
{
    GNData::setLength(length);
    _unitCount = static_cast<int32_t>(getLength() / _unitSize);
}

void SVData::setUnitSize(int32_t unitSize, int32_t count)
{
    GN_ASSERT(unitSize > 0);
    _unitSize = unitSize;
    // Only the count changes; the bytes stay. With 4004 bytes, setUnitSize(4, 1000) counts 1000
    // units, while a count of 0 gives 1001.
    _unitCount = count != 0 ? count : static_cast<int32_t>(getLength() / unitSize);
}

void SVData::invalidateAll()
{
    _invalidRange = GNRange { 0, _unitCount };
}

void SVData::invalidateRange(GNRange range)
{
    GN_ASSERT_TEXT(range.location >= 0, "range.location >= 0");
    // Summed in 64 bits: a huge length must fail the check, not wrap past it.
    const int64_t end = static_cast<int64_t>(range.location) + range.length;
    GN_ASSERT_TEXT(end <= getLength() / _unitSize, "range.location+range.length <= (getLength() / _unitSize)");
    if (isValid()) {
        _invalidRange = range;
        return;
    }
    // Marking (20, 10) over (10, 5) gives location 10 and end max(15, 30) = 30, so (10, 20) also
    // covers the unmarked units 15 to 19.
    const int32_t location = std::min(_invalidRange.location, range.location);
    const int64_t oldEnd = static_cast<int64_t>(_invalidRange.location) + _invalidRange.length;
    _invalidRange = GNRange { location, static_cast<int32_t>(std::max(oldEnd, end) - location) };
}

void SVData::validate()
{
    _invalidRange = GNRange { -1, 0 };
}

bool SVData::isValid() const
{
    return _invalidRange.location == -1;
}

bool SVData::isCompletelyInvalid() const
{
    return !isValid() && _invalidRange.location == 0 && _invalidRange.length == _unitCount;
}

void SVData::encodeWithCoder(GNCoder* coder)
{
    GNData::encodeWithCoder(coder);
    // A keyed archive gets only what the base class writes; initWithCoder returns at the same
    // point.
    if (coder->isKeyedEncoder())
        return;
    for (int32_t value : { _invalidRange.location, _invalidRange.length, _unitSize, _unitCount })
        coder->encodeInt(value);
}

void SVData::initWithCoder(GNCoder* coder)
{
    GNData::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    const int32_t location = coder->decodeInt();
    const int32_t length = coder->decodeInt();
    const int32_t unitSize = coder->decodeInt();
    const int32_t unitCount = coder->decodeInt();
    // Every later step divides by the unit size and trusts the range to
    // lie within the bytes.
    const bool valid = location == -1 && length == 0;
    const bool inside = unitSize > 0 && location >= 0 && length >= 0
        && static_cast<int64_t>(location) + length <= getLength() / unitSize;
    // The valid state needs its own test because its location of -1 fails the range check. The
    // fields are assigned only after both pass.
    if (unitSize < 1 || unitCount < 0 || !(valid || inside)) {
        coder->setErrorMessage(GNString::createStaticWithConstCString("SVData: damaged range or unit size."));
        return;
    }
    _invalidRange = GNRange { location, length };
    _unitSize = unitSize;
    _unitCount = unitCount;
}
