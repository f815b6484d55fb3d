#include "Common/Model/SVTimeMapSnapshots.h"

#include <thread>

SVTimeMapSnapshots::Reader::Reader(const SVTimeMapSnapshots& snapshots) noexcept
    : _snapshots(snapshots)
{
    // Announce in the counter of the current epoch; when a publication moved
    // the epoch on meanwhile, it may already have looked at that counter, so
    // announce again in the new one.
    for (;;) {
        const uint32_t epoch = snapshots._epoch.load(std::memory_order_seq_cst);
        _slot = epoch & 1;
        snapshots._readers[_slot].fetch_add(1, std::memory_order_seq_cst);
        if (snapshots._epoch.load(std::memory_order_seq_cst) == epoch)
            break;
        snapshots._readers[_slot].fetch_sub(1, std::memory_order_seq_cst);
    }
    _map = snapshots._current.load(std::memory_order_seq_cst);
}

SVTimeMapSnapshots::Reader::~Reader()
{
    _snapshots._readers[_slot].fetch_sub(1, std::memory_order_release);
}

SVTimeMapSnapshots::SVTimeMapSnapshots()
{
    _current.store(SVTimeMap::createFromBarPositions(nullptr).release(), std::memory_order_release);
}

SVTimeMapSnapshots::~SVTimeMapSnapshots()
{
    delete _current.exchange(nullptr, std::memory_order_acq_rel);
}

void SVTimeMapSnapshots::publish(std::unique_ptr<SVTimeMap> map)
{
    const SVTimeMap* replaced = _current.exchange(map.release(), std::memory_order_seq_cst);
    // Readers that announced themselves before this point may hold the
    // replaced map; later ones find the new epoch and read the new map.
    const uint32_t epoch = _epoch.fetch_add(1, std::memory_order_seq_cst);
    while (_readers[epoch & 1].load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
    delete replaced;
}
