#pragma once

#include "GNFoundation/GNObject.h"

#include <cstddef>
#include <cstdint>

// A reference that does not own its object: a back-pointer, a delegate, an
// inverse relationship that is not retained. It keeps the object's address
// and creation serial, and answers null once that object is freed, even when
// a new object has taken over the same address.
template <typename T>
class GNWeak {
public:
    GNWeak() = default;
    GNWeak(std::nullptr_t) { }
    GNWeak(T* object)
        : _object(object)
        , _serial(object ? object->getSerial() : 0)
    {
    }

    GNWeak& operator=(T* object)
    {
        _object = object;
        _serial = object ? object->getSerial() : 0;
        return *this;
    }
    GNWeak& operator=(std::nullptr_t)
    {
        _object = nullptr;
        _serial = 0;
        return *this;
    }

    // The object while it lives, else null. Lock-free.
    T* get() const { return _object && GNIsLiveObject(_object, _serial) ? _object : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

    // Whether the reference was made to this very object, alive or not;
    // compares without touching the object.
    bool refersTo(const void* object) const { return object && object == _object; }

private:
    T* _object = nullptr;
    uint64_t _serial = 0;
};
