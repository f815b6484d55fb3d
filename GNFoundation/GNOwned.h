#pragma once

#include <cstddef>
#include <utility>

// A reference the holder owns (+1), as `allocAndInit` answers it. It releases
// the object when it goes out of scope unless the reference is handed on:
// to a GNRef, which adopts it, to the pool with autorelease(), or as a raw
// +1 with detach(). Only a named holder lends its object as a plain pointer,
// so `X* x = X::allocAndInit();`, which would dangle, does not compile.
template <typename T>
class [[nodiscard]] GNOwned {
public:
    GNOwned() = default;
    GNOwned(std::nullptr_t) { }
    // Takes over a reference the caller owns.
    explicit GNOwned(T* owned)
        : _object(owned)
    {
    }
    GNOwned(GNOwned&& other) noexcept
        : _object(std::exchange(other._object, nullptr))
    {
    }
    template <typename U>
    GNOwned(GNOwned<U>&& other) noexcept
        : _object(other.detach())
    {
    }
    GNOwned(const GNOwned&) = delete;
    GNOwned& operator=(const GNOwned&) = delete;
    GNOwned& operator=(GNOwned&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(_object, std::exchange(other._object, nullptr));
            if (old)
                old->release();
        }
        return *this;
    }
    ~GNOwned()
    {
        if (T* old = std::exchange(_object, nullptr))
            old->release();
    }

    // Hands the reference to the calling thread's pool; the answer is the
    // object, alive until the pool drains.
    T* autorelease()
    {
        T* object = std::exchange(_object, nullptr);
        if (object)
            object->autorelease();
        return object;
    }

    // Gives up ownership: the caller now owns the raw reference (+1).
    T* detach() { return std::exchange(_object, nullptr); }

    T* get() const { return _object; }
    T* operator->() const& { return _object; }
    T* operator->() const&& = delete;
    operator T*() const& { return _object; }
    operator T*() const&& = delete;
    explicit operator bool() const { return _object != nullptr; }

private:
    T* _object = nullptr;
};

// Adopts a raw +1 reference, such as the answer of copy().
template <typename T>
GNOwned<T> GNAdopt(T* owned)
{
    return GNOwned<T>(owned);
}
