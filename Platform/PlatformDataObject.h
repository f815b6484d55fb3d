#pragma once

#include <cstdint>
#include <vector>

// Blocks of bytes under clipboard formats (the numbers PlatformClipboard
// hands out), at most one block per format: what the clipboard and drag and
// drop carry between the program and the window system. Shared through
// std::shared_ptr: the pasteboard that writes one, the clipboard that
// publishes it and a drag that carries it each hold it. User-interface
// thread only.
class PlatformDataObject {
public:
    virtual ~PlatformDataObject();
    PlatformDataObject(const PlatformDataObject&) = delete;
    PlatformDataObject& operator=(const PlatformDataObject&) = delete;

    // The formats offered, in the order they were first stored.
    virtual std::vector<uint32_t> getFormats() = 0;
    // A copy of the format's block; false when the format is not offered or
    // its block cannot be read (another program's data that did not come
    // within the read time-out).
    virtual bool getData(uint32_t format, std::vector<uint8_t>* bytes) = 0;
    // Stores a copy of the block under the format, replacing the block the
    // format held (it keeps its place). False for format 0 and for data
    // objects that only read what another program offers.
    virtual bool setData(uint32_t format, const std::vector<uint8_t>& bytes);

protected:
    PlatformDataObject() = default;
};
