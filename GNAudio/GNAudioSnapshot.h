#pragma once

#include "GNFoundation/GNThread.h"

#include <atomic>
#include <cstdint>
#include <vector>

// An object that one thread replaces while real-time threads read it without
// waiting: the MIDI routing of a component, the active MIDI senders, the
// parameter storages of a processor. A reader marks itself for the short
// time it uses the object; the writer publishes a new object with an atomic
// exchange and releases the old one only when no reader is marked, so a
// reader never sees an object changed or freed under it, and the writer
// never waits (a reader may itself replace the object it is reading).
//
// The object is a reference-counted framework object, retained once by the
// snapshot. Writers are serialised by their owner (one thread, or a lock).
template <typename T>
class GNAudioSnapshot {
public:
    // Any thread; allocates nothing, takes no lock, makes no system call.
    class Reader {
    public:
        explicit Reader(const GNAudioSnapshot& snapshot) noexcept
            : _readers(snapshot._readers)
        {
            _readers.fetch_add(1, std::memory_order_seq_cst);
            _value = snapshot._value.load(std::memory_order_seq_cst);
        }
        ~Reader() { _readers.fetch_sub(1, std::memory_order_release); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        T* get() const noexcept { return _value; }

    private:
        std::atomic<int32_t>& _readers;
        T* _value = nullptr;
    };

    GNAudioSnapshot() = default;
    ~GNAudioSnapshot() { clear(); }
    GNAudioSnapshot(const GNAudioSnapshot&) = delete;
    GNAudioSnapshot& operator=(const GNAudioSnapshot&) = delete;

    // The writer's view.
    T* get() const noexcept { return _value.load(std::memory_order_acquire); }

    // Retains the new object (null is allowed) and publishes it; the old one
    // is released now or by a later replace, once no reader can see it.
    void replace(T* value)
    {
        if (value)
            value->retain();
        T* old = _value.exchange(value, std::memory_order_seq_cst);
        if (old)
            _retired.push_back(old);
        releaseRetired();
    }

    // Releases what was replaced when no reader is marked.
    void releaseRetired()
    {
        if (_retired.empty() || _readers.load(std::memory_order_seq_cst) != 0)
            return;
        std::vector<T*> retired;
        retired.swap(_retired);
        for (T* old : retired)
            old->release();
    }

    // Waits, yielding, until no reader can still see a replaced object, then
    // releases them: for a writer that must know the old object untouched
    // (never while reading the snapshot itself).
    void waitForReaders()
    {
        while (_readers.load(std::memory_order_seq_cst) != 0)
            GNThreadYield();
        releaseRetired();
    }

    // At teardown, when no reader can be left.
    void clear()
    {
        if (T* old = _value.exchange(nullptr, std::memory_order_seq_cst))
            _retired.push_back(old);
        std::vector<T*> retired;
        retired.swap(_retired);
        for (T* old : retired)
            old->release();
    }

    bool hasReaders() const noexcept { return _readers.load(std::memory_order_seq_cst) != 0; }

private:
    std::atomic<T*> _value { nullptr };
    mutable std::atomic<int32_t> _readers { 0 };
    std::vector<T*> _retired;  // the writer's alone
};
