/*
 * Stores a block of 32-bit floats with the row and bin counts that describe it, archives the three
 * and checks them against each other. Block and counts are set separately, and nothing ties them
 * together until awakening. Reading must follow the order of writing, and awakeFromCoder then
 * empties the filter if the block is too short for its counts.
 */
#include "Common/Model/SVTransformationFilter.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNLog.h"

GN_DEFINE_CLASS(SVTransformationFilter, GNModelObject)
{
    declaration.version(1);
}

void SVTransformationFilter::releaseObjects()
{
    _filterData.reset();
    GNModelObject::releaseObjects();
}

void SVTransformationFilter::allocateFilterData(int32_t floatCount)
{
    _filterData.reset();
    _filterData = GNData::createWithLength(static_cast<int64_t>(floatCount) * 4);
    // Archives hold the floats big-endian (code 2: 32-bit floats).
    _filterData->setSwapEncoding(2);
}

SVTransformationFilter* SVTransformationFilter::copy()
{
    return SVTransformationFilter::create();
}

void SVTransformationFilter::encodeWithCoder(GNCoder* coder)
{
    coder->setVersionForClassname("SVTransformationFilter", 1);
    coder->encodeObject(_filterData);
    coder->encodeInt(_binCount);
    coder->encodeInt(_rowCount);
    coder->encodeFloat(_filterValue);
    coder->encodeBool(_usesPhases);
}

void SVTransformationFilter::initWithCoder(GNCoder* coder)
{
    const int32_t version = coder->getVersionForClassname("SVTransformationFilter");
    _filterData.reset();
    // An archived object of another class becomes null here, which awakeFromCoder counts as a
    // table of 0 floats.
    _filterData = dynamic_cast<GNData*>(coder->decodeObject());
    _binCount = coder->decodeInt();
    _rowCount = coder->decodeInt();
    _filterValue = coder->decodeFloat();
    if (version >= 1)
        _usesPhases = coder->decodeBool();
}

void SVTransformationFilter::awakeFromCoder(GNObject* coder)
{
    GNModelObject::awakeFromCoder(coder);
    // 3 rows of 4 bins with phases need 3 x 4 x 2 = 24 floats, or 96 bytes; a longer block passes
    // too.
    const int64_t floats = static_cast<int64_t>(_binCount) * _rowCount * (_usesPhases ? 2 : 1);
    const int64_t available = _filterData ? _filterData->getLength() / 4 : 0;
    // The signs are tested separately: one negative count gives a negative product that would pass
    // as small enough.
    if (_binCount < 0 || _rowCount < 0 || floats > available) {
        GNLog("SVTransformationFilter: the archived table holds %lld floats where %d rows of %d bins need more; "
              "it is dropped.",
            static_cast<long long>(available), _rowCount, _binCount);
        _filterData.reset();
        _binCount = 0;
        _rowCount = 0;
    }
}
