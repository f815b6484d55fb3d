#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// What a data object answers a request with: the outcomes its callers
// branch on.
enum class GNDataResult {
    Ok,
    False,             // done, but less than asked (an enumerator's end)
    SameFormat,        // the canonical form is the description itself
    BadIndex,          // an index other than -1
    BadMedium,         // a medium other than a memory block
    BadFormat,         // a format the object does not hold
    BadAspect,         // an aspect without content
    InvalidArgument,
    NotImplemented,
    OutOfMemory,
};

// Aspects and media of a format description; a data object holds only the
// content aspect in memory blocks.
enum : uint32_t {
    GNDataAspectContent = 1,
    GNDataAspectThumbnail = 2,
    GNDataAspectIcon = 4,
    GNDataAspectDocPrint = 8,
    GNDataMediumMemoryBlock = 1,
    GNDataMediumFile = 2,
    GNDataMediumStream = 4,
};

// One entry of a data object: a clipboard format in an aspect and medium.
struct GNFormatDescription {
    uint32_t format = 0;
    bool hasTargetDevice = false;
    uint32_t aspect = GNDataAspectContent;
    int32_t index = -1;
    uint32_t media = GNDataMediumMemoryBlock;
    bool operator==(const GNFormatDescription&) const = default;
};

// Walks a copy of a data object's format descriptions, taken when it was
// made: later changes of the object do not show. User-interface thread only.
class GNEnumFORMATETC {
public:
    static std::shared_ptr<GNEnumFORMATETC> create(std::vector<GNFormatDescription> descriptions);

    // Up to `count` descriptions from the current position into `out`,
    // from its first element on; `fetched` (when given) says how many. Ok
    // when all `count` came, else False.
    GNDataResult next(uint32_t count, GNFormatDescription* out, uint32_t* fetched);
    // Ok when `count` remained and were passed over; else the position
    // moves to the end and the answer is False.
    GNDataResult skip(uint32_t count);
    GNDataResult reset();
    // A new enumerator over a copy of the descriptions at the same position.
    GNDataResult clone(std::shared_ptr<GNEnumFORMATETC>* out);

private:
    explicit GNEnumFORMATETC(std::vector<GNFormatDescription> descriptions);

    std::vector<GNFormatDescription> _descriptions;
    size_t _position = 0;
};
