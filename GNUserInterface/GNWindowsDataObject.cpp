/*
 * Stores each block under its clipboard format in two parallel vectors, where one index names both
 * the description and the medium. Reads and writes locate their slot through the same search by
 * format, and a medium is copied out on reading but moved in on writing. The overloads that take a
 * bare format number build a description around it and pass it to the description-based ones, so
 * the index and medium checks stand in one place.
 */
#include "GNUserInterface/GNWindowsDataObject.h"

#include "GNFoundation/GNException.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"

#include <utility>

std::shared_ptr<GNWindowsDataObject> GNWindowsDataObject::create()
{
    return std::shared_ptr<GNWindowsDataObject>(new GNWindowsDataObject);
}

// The index returned is valid in _descriptions and in _media alike. The format alone decides the
// match, so two descriptions that differ just in aspect or media share one slot.
int32_t GNWindowsDataObject::findFormat(uint32_t format) const
{
    for (size_t i = 0; i < _descriptions.size(); ++i) {
        if (_descriptions[i].format == format)
            return static_cast<int32_t>(i);
    }
    return -1;
}

GNDataResult GNWindowsDataObject::getData(GNFormatDescription* description, GNDataMedium* medium)
{
    if (!description || !medium)
        return GNDataResult::InvalidArgument;
    if (description->index != -1)
        return GNDataResult::BadIndex;
    if (!(description->media & GNDataMediumMemoryBlock))
        return GNDataResult::BadMedium;
    int32_t found = findFormat(description->format);
    if (found < 0)
        return GNDataResult::BadFormat;
    // The request may have named several media, so it is narrowed to the one delivered. The
    // refusals above return before this point and leave both arguments as they were.
    description->media = GNDataMediumMemoryBlock;
    medium->kind = GNDataMediumMemoryBlock;
    medium->block = _media[static_cast<size_t>(found)].block;
    return GNDataResult::Ok;
}

GNDataResult GNWindowsDataObject::getDataHere(GNFormatDescription* description, GNDataMedium* medium)
{
    // The block in the caller's medium is replaced as a whole, not filled in place, so its earlier
    // size does not matter.
    return getData(description, medium);
}

GNDataResult GNWindowsDataObject::queryGetData(const GNFormatDescription& description)
{
    if (!(description.aspect & GNDataAspectContent))
        return GNDataResult::BadAspect;
    if (description.index != -1)
        return GNDataResult::BadIndex;
    // An aspect that combines content with another bit passes the first test and is refused here,
    // with BadFormat instead of BadAspect.
    if (description.aspect != GNDataAspectContent || !(description.media & GNDataMediumMemoryBlock)
        || findFormat(description.format) < 0)
        return GNDataResult::BadFormat;
    return GNDataResult::Ok;
}

GNDataResult GNWindowsDataObject::getCanonicalFormat(const GNFormatDescription* in, GNFormatDescription* out)
{
    if (!out)
        return GNDataResult::InvalidArgument;
    // Cleared before `in` is looked at, so that the flag is false on the refusals below as well.
    out->hasTargetDevice = false;
    if (!in)
        return GNDataResult::InvalidArgument;
    GNDataResult query = queryGetData(*in);
    if (query != GNDataResult::Ok)
        return query;
    *out = *in;
    if (!in->hasTargetDevice)
        return GNDataResult::SameFormat;
    // The copy brought the flag back from `in`, so it has to be cleared a second time.
    out->hasTargetDevice = false;
    return GNDataResult::Ok;
}

GNDataResult GNWindowsDataObject::setData(const GNFormatDescription& description, GNDataMedium&& medium)
{
    if (description.index != -1)
        return GNDataResult::BadIndex;
    if (medium.kind != GNDataMediumMemoryBlock)
        return GNDataResult::BadMedium;
    int32_t found = findFormat(description.format);
    // Replacing in place keeps the position, so formats are listed in the order in which they were
    // first stored.
    if (found >= 0) {
        _descriptions[static_cast<size_t>(found)] = description;
        _media[static_cast<size_t>(found)] = std::move(medium);
        return GNDataResult::Ok;
    }
    // Both vectors must grow together, or the index from findFormat would no longer fit _media.
    _descriptions.push_back(description);
    _media.push_back(std::move(medium));
    return GNDataResult::Ok;
}

GNDataResult GNWindowsDataObject::enumerateFormats(bool forSetting, std::shared_ptr<GNEnumFORMATETC>* out)
{
    if (!out)
        return GNDataResult::InvalidArgument;
    *out = nullptr;
    if (forSetting)
        return GNDataResult::NotImplemented;
    *out = GNEnumFORMATETC::create(_descriptions);
    return GNDataResult::Ok;
}

GNDataResult GNWindowsDataObject::advise()
{
    return GNDataResult::NotImplemented;
}

void GNWindowsDataObject::setDataForType(GNData* data, GNString* type)
{
    GN_ASSERT_TEXT(type != nullptr && data != nullptr, "type != NULL && data != NULL");
    uint32_t format = GNWindowsGetClipboardFormatForType(type);
    if (!format)
        return;
    GNFormatDescription description;
    description.format = format;
    // Empty data is stored too, as a block of length 0 under its format.
    setData(description, GNDataMedium { GNDataMediumMemoryBlock, GNWindowsGetBytesOfData(data) });
}

std::vector<uint32_t> GNWindowsDataObject::getFormats()
{
    std::vector<uint32_t> formats;
    formats.reserve(_descriptions.size());
    for (const GNFormatDescription& description : _descriptions)
        formats.push_back(description.format);
    return formats;
}

bool GNWindowsDataObject::getData(uint32_t format, std::vector<uint8_t>* bytes)
{
    GNFormatDescription description;
    description.format = format;
    GNDataMedium medium;
    // On failure `bytes` keeps its old content. On success the local copy is moved out, so the
    // block is copied just once.
    if (getData(&description, &medium) != GNDataResult::Ok)
        return false;
    *bytes = std::move(medium.block);
    return true;
}

bool GNWindowsDataObject::setData(uint32_t format, const std::vector<uint8_t>& bytes)
{
    // 0 stands for "no format", as GNWindowsGetClipboardFormatForType returns it for a null type.
    if (!format)
        return false;
    GNFormatDescription description;
    description.format = format;
    return setData(description, GNDataMedium { GNDataMediumMemoryBlock, bytes }) == GNDataResult::Ok;
}
