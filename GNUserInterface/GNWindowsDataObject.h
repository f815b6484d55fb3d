#pragma once

#include "GNUserInterface/GNEnumFORMATETC.h"
#include "Platform/PlatformDataObject.h"

#include <cstdint>
#include <memory>
#include <vector>

class GNData;
class GNString;

// A storage medium: a memory block of bytes.
struct GNDataMedium {
    uint32_t kind = GNDataMediumMemoryBlock;
    std::vector<uint8_t> block;
};

// The data a pasteboard writes for other programs and for drags: one memory
// block per clipboard format, in the content aspect. The clipboard and the
// drag loop read it through the platform's data object interface. It hands
// out copies of its blocks, never the block it holds, so no reader can free
// or change what it still owns. User-interface thread only.
class GNWindowsDataObject : public PlatformDataObject {
public:
    static std::shared_ptr<GNWindowsDataObject> create();

    // A copy of the stored block of the description's format: BadIndex
    // unless the index is -1, BadMedium unless the media include a memory
    // block, BadFormat when the format is not stored. The description's
    // media becomes the memory block.
    GNDataResult getData(GNFormatDescription* description, GNDataMedium* medium);
    GNDataResult getDataHere(GNFormatDescription* description, GNDataMedium* medium);
    // BadAspect unless the aspect includes content, BadIndex unless the
    // index is -1, BadFormat unless the aspect is content alone in a memory
    // block and the format is stored.
    GNDataResult queryGetData(const GNFormatDescription& description);
    // `out` becomes a copy of `in` without target device: SameFormat when
    // `in` names none, else Ok; whatever queryGetData refuses it refuses.
    GNDataResult getCanonicalFormat(const GNFormatDescription* in, GNFormatDescription* out);
    // Takes over the medium's block: a stored format gets the new block and
    // description in its place, a new one is appended. BadIndex unless the
    // index is -1, BadMedium unless the medium is a memory block.
    GNDataResult setData(const GNFormatDescription& description, GNDataMedium&& medium);
    // An enumerator over a copy of the descriptions for reading; writing
    // (`forSetting`) is not offered.
    GNDataResult enumerateFormats(bool forSetting, std::shared_ptr<GNEnumFORMATETC>* out);
    // Change notifications to other programs: no advise holder exists here.
    GNDataResult advise();

    // Stores a copy of the data under the type's clipboard format; nothing
    // for a type that has none. Asserts "type != NULL && data != NULL".
    void setDataForType(GNData* data, GNString* type);
    int32_t getCount() const { return static_cast<int32_t>(_descriptions.size()); }

    // The platform's view: the formats held and copies of their blocks.
    std::vector<uint32_t> getFormats() override;
    bool getData(uint32_t format, std::vector<uint8_t>* bytes) override;
    bool setData(uint32_t format, const std::vector<uint8_t>& bytes) override;

private:
    GNWindowsDataObject() = default;
    int32_t findFormat(uint32_t format) const;

    std::vector<GNFormatDescription> _descriptions;
    std::vector<GNDataMedium> _media;
};
