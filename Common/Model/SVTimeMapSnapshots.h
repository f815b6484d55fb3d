#pragma once

#include "Common/Model/SVTimeMap.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Hands a time track's tempo map from the user-interface thread, which edits
// it, to readers on any thread, the audio thread included. Each published map
// is immutable; a new one replaces it with one atomic exchange, so a reader
// sees either the old map whole or the new one whole. Readers announce
// themselves in one of two counters chosen by a publication epoch; a
// publication advances the epoch and frees the map it replaced once the
// counter of the epoch that could still hold it has drained. Readers neither
// lock nor allocate; the publisher waits for readers already inside a lookup,
// which take microseconds.
class SVTimeMapSnapshots {
public:
    // Holds the current map for the length of one lookup. Audio thread too
    // (any thread); allocates nothing, takes no lock.
    class Reader {
    public:
        explicit Reader(const SVTimeMapSnapshots& snapshots) noexcept;
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        const SVTimeMap& getMap() const noexcept { return *_map; }
        const SVTimeMap* operator->() const noexcept { return _map; }

    private:
        const SVTimeMapSnapshots& _snapshots;
        const SVTimeMap* _map;
        uint32_t _slot;
    };

    SVTimeMapSnapshots();
    ~SVTimeMapSnapshots();
    SVTimeMapSnapshots(const SVTimeMapSnapshots&) = delete;
    SVTimeMapSnapshots& operator=(const SVTimeMapSnapshots&) = delete;

    // User-interface thread: publishes the map and frees the one it replaces
    // once no reader can hold it (may wait for lookups in progress).
    void publish(std::unique_ptr<SVTimeMap> map);
    // How many maps have been published; for tests.
    uint32_t getPublicationCount() const { return _epoch.load(std::memory_order_acquire); }

private:
    std::atomic<const SVTimeMap*> _current { nullptr };
    std::atomic<uint32_t> _epoch { 0 };
    mutable std::atomic<int32_t> _readers[2] {};
};
