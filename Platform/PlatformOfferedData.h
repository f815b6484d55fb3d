#pragma once

#include "Platform/PlatformDataObject.h"

#include <functional>
#include <map>
#include <string>

// A data object over another program's clipboard offer or drop: its
// formats come from the offered targets, and a block is read from the
// target that carries the format best and converted (PlatformClipboard's
// conversions). Each target is fetched once; the fetch may wait for the
// other program, up to the time-out its supplier gives it.
// User-interface thread only.
class PlatformOfferedData : public PlatformDataObject {
public:
    // Fetches one target's bytes; false when they did not come.
    using Fetch = std::function<bool(const std::string& target, std::vector<uint8_t>* bytes)>;

    PlatformOfferedData(std::vector<std::string> targets, Fetch fetch);

    const std::vector<std::string>& getTargets() const { return _targets; }
    std::vector<uint32_t> getFormats() override;
    bool getData(uint32_t format, std::vector<uint8_t>* bytes) override;

private:
    std::vector<std::string> _targets;
    Fetch _fetch;
    std::map<std::string, std::vector<uint8_t>> _fetched;
};
