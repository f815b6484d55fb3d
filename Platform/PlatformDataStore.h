#pragma once

#include "Platform/PlatformDataObject.h"

#include <memory>
#include <utility>

// A data object that keeps its blocks in memory: what the program writes to
// a pasteboard and publishes. User-interface thread only.
class PlatformDataStore : public PlatformDataObject {
public:
    static std::shared_ptr<PlatformDataStore> create() { return std::shared_ptr<PlatformDataStore>(new PlatformDataStore); }

    std::vector<uint32_t> getFormats() override;
    bool getData(uint32_t format, std::vector<uint8_t>* bytes) override;
    bool setData(uint32_t format, const std::vector<uint8_t>& bytes) override;
    size_t getCount() const { return _blocks.size(); }

private:
    PlatformDataStore() = default;

    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> _blocks;
};
