#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNOwned.h"

#include <cstddef>
#include <utility>

// An owning pointer for members. Assigning a plain pointer retains the new
// object and then releases the old one, so assigning an object to itself is
// harmless; reset() clears the member before releasing, so a release that
// calls back finds null. An owned reference (GNOwned, as allocAndInit answers
// it) is adopted, never retained again; adopt() takes over a raw +1.
template <typename T>
class GNRef {
public:
    GNRef() = default;
    GNRef(std::nullptr_t) { }
    GNRef(T* object)
        : _object(object)
    {
        if (_object)
            _object->retain();
    }
    GNRef(const GNRef& other)
        : GNRef(other._object)
    {
    }
    GNRef(GNRef&& other) noexcept
        : _object(std::exchange(other._object, nullptr))
    {
    }
    template <typename U>
    GNRef(GNOwned<U>&& owned) noexcept
        : _object(owned.detach())
    {
    }
    ~GNRef() { reset(); }

    GNRef& operator=(T* object)
    {
        if (object)
            object->retain();
        T* old = std::exchange(_object, object);
        if (old)
            old->release();
        return *this;
    }
    GNRef& operator=(const GNRef& other) { return *this = other._object; }
    GNRef& operator=(GNRef&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(_object, std::exchange(other._object, nullptr));
            if (old)
                old->release();
        }
        return *this;
    }
    template <typename U>
    GNRef& operator=(GNOwned<U>&& owned)
    {
        T* old = std::exchange(_object, owned.detach());
        if (old)
            old->release();
        return *this;
    }
    GNRef& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }

    static GNRef adopt(T* owned)
    {
        GNRef ref;
        ref._object = owned;
        return ref;
    }
    template <typename U>
    static GNRef adopt(GNOwned<U>&& owned)
    {
        return GNRef(std::move(owned));
    }

    void reset()
    {
        if (T* old = std::exchange(_object, nullptr))
            old->release();
    }

    // Gives up ownership: the caller now owns the reference (+1).
    T* detach() { return std::exchange(_object, nullptr); }

    // Hands the reference to the calling thread's pool and answers the
    // object, alive until the pool drains.
    T* autorelease()
    {
        T* object = std::exchange(_object, nullptr);
        if (object)
            object->autorelease();
        return object;
    }

    T* get() const { return _object; }
    T* operator->() const { return _object; }
    T& operator*() const { return *_object; }
    operator T*() const { return _object; }
    explicit operator bool() const { return _object != nullptr; }

private:
    T* _object = nullptr;
};
