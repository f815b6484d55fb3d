/*
 * Serves each requested format by letting the clipboard code choose an offered target, taking that
 * target's bytes from the cache or the fetch, and converting them.
 */
#include "Platform/PlatformOfferedData.h"

#include "Platform/PlatformClipboard.h"

#include <utility>

PlatformOfferedData::PlatformOfferedData(std::vector<std::string> targets, Fetch fetch)
    : _targets(std::move(targets))
    , _fetch(std::move(fetch))
{
}

std::vector<uint32_t> PlatformOfferedData::getFormats()
{
    return PlatformClipboard::getFormatsForTargets(_targets);
}

bool PlatformOfferedData::getData(uint32_t format, std::vector<uint8_t>* bytes)
{
    std::string target = PlatformClipboard::chooseTargetForFormat(format, _targets);
    if (target.empty())
        return false;
    // Cached by target, not format, so formats served by one target share a fetch.
    auto found = _fetched.find(target);
    if (found == _fetched.end()) {
        std::vector<uint8_t> fetched;
        // A failed fetch stores nothing, so a later request tries again.
        if (!_fetch || !_fetch(target, &fetched))
            return false;
        found = _fetched.emplace(target, std::move(fetched)).first;
    }
    return PlatformClipboard::importBlock(format, target, found->second, bytes);
}
