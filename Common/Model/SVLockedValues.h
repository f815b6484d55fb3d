#pragma once

#include "GNFoundation/GNData.h"

#include <cstdint>

// The bytes of a data seen as values of one type, locked for the life of the
// view so that they are neither moved nor swapped out. A null data gives a
// view without values (count 0). User-interface thread.
template <typename T> class SVLockedValues {
public:
    explicit SVLockedValues(GNData* data)
        : _data(data)
    {
        if (_data) {
            _data->lock();
            _values = static_cast<T*>(_data->bytes());
        }
    }
    ~SVLockedValues()
    {
        if (_data)
            _data->unlock();
    }
    SVLockedValues(const SVLockedValues&) = delete;
    SVLockedValues& operator=(const SVLockedValues&) = delete;
    T* get() const { return _values; }
    T& operator[](int64_t index) const { return _values[index]; }
    int64_t count() const { return _data && _values ? _data->getLength() / static_cast<int64_t>(sizeof(T)) : 0; }

private:
    GNData* _data;
    T* _values = nullptr;
};
