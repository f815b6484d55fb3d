/*
 * Hands out a private list of format descriptions from a position that runs from 0 to the list's
 * size and never past it. A clone has its own list and position.
 */
#include "GNUserInterface/GNEnumFORMATETC.h"

#include <utility>

std::shared_ptr<GNEnumFORMATETC> GNEnumFORMATETC::create(std::vector<GNFormatDescription> descriptions)
{
    return std::shared_ptr<GNEnumFORMATETC>(new GNEnumFORMATETC(std::move(descriptions)));
}

GNEnumFORMATETC::GNEnumFORMATETC(std::vector<GNFormatDescription> descriptions)
    : _descriptions(std::move(descriptions))
{
}

GNDataResult GNEnumFORMATETC::next(uint32_t count, GNFormatDescription* out, uint32_t* fetched)
{
    uint32_t copied = 0;
    // At the end the answer is False even for a count of 0; before it a count of 0 gives Ok.
    if (_position >= _descriptions.size()) {
        if (fetched)
            *fetched = 0;
        return GNDataResult::False;
    }
    while (copied < count && _position < _descriptions.size() && out)
        out[copied++] = _descriptions[_position++];
    if (fetched)
        *fetched = copied;
    return copied == count ? GNDataResult::Ok : GNDataResult::False;
}

GNDataResult GNEnumFORMATETC::skip(uint32_t count)
{
    // The position never exceeds the size, so this subtraction cannot wrap. With 5 descriptions at
    // position 3, skipping 2 gives Ok and skipping 3 gives False, both ending at 5.
    if (_descriptions.size() - _position >= count) {
        _position += count;
        return GNDataResult::Ok;
    }
    _position = _descriptions.size();
    return GNDataResult::False;
}

GNDataResult GNEnumFORMATETC::reset()
{
    _position = 0;
    return GNDataResult::Ok;
}

GNDataResult GNEnumFORMATETC::clone(std::shared_ptr<GNEnumFORMATETC>* out)
{
    if (!out)
        return GNDataResult::InvalidArgument;
    *out = create(_descriptions);
    (*out)->_position = _position;
    return GNDataResult::Ok;
}
