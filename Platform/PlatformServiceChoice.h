#pragma once

#include <mutex>

// The one service of a kind a process uses (MIDI ports, buffered output, the
// callback driver): chosen at the first request by the service's own chooser,
// unless a test has installed one of its own. The chosen service is kept for
// the life of the process, as threads of it may still be ending while the
// process exits. Any thread.
template <typename Service>
class PlatformServiceChoice {
public:
    using Chooser = Service* (*)();

    Service* get(Chooser choose)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (_installed)
            return _installed;
        if (!_chosen)
            _chosen = choose();
        return _chosen;
    }

    // The caller keeps the service alive while it is installed; null goes
    // back to the choice.
    void install(Service* service)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _installed = service;
    }

private:
    std::mutex _mutex;
    Service* _installed = nullptr;
    Service* _chosen = nullptr;
};
