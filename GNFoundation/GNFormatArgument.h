#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

class GNObject;

// One argument of a printf-like call, with its kind kept so that every
// conversion can be checked against what was really passed. Formats come from
// translation tables, which are outside input: a mismatch must be an error,
// never a read of the wrong type.
class GNFormatArgument {
public:
    enum class Kind : uint8_t { SignedInteger, UnsignedInteger, Floating, CString, Object, Pointer, Null };

    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    GNFormatArgument(T value)
        : _kind(std::is_signed_v<T> ? Kind::SignedInteger : Kind::UnsignedInteger)
        , _bits(static_cast<uint8_t>(sizeof(T) * 8))
    {
        if constexpr (std::is_signed_v<T>)
            _integer = static_cast<int64_t>(value);
        else
            _integer = static_cast<int64_t>(static_cast<uint64_t>(value));
    }

    template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    GNFormatArgument(T value)
        : GNFormatArgument(static_cast<std::underlying_type_t<T>>(value))
    {
    }

    template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    GNFormatArgument(T value)
        : _kind(Kind::Floating)
        , _floating(static_cast<double>(value))
    {
    }

    GNFormatArgument(const char* text)
        : _kind(Kind::CString)
        , _text(text)
    {
    }
    GNFormatArgument(char* text)
        : GNFormatArgument(static_cast<const char*>(text))
    {
    }
    GNFormatArgument(std::nullptr_t)
        : _kind(Kind::Null)
    {
    }

    template <typename T, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char>, int> = 0>
    GNFormatArgument(T* pointer)
    {
        if constexpr (std::is_base_of_v<GNObject, std::remove_cv_t<T>>) {
            _kind = Kind::Object;
            _object = const_cast<GNObject*>(static_cast<const GNObject*>(pointer));
        } else {
            _kind = Kind::Pointer;
            _pointer = const_cast<void*>(static_cast<const void*>(pointer));
        }
    }

    Kind getKind() const { return _kind; }
    // Width in bits of an integer argument, so that "%x" of -1 as a 32-bit
    // value prints eight digits whatever length modifier the format carries.
    int getBits() const { return _bits; }
    int64_t getInteger() const { return _integer; }
    double getFloating() const { return _floating; }
    const char* getCString() const { return _text; }
    GNObject* getObject() const { return _object; }
    const void* getPointer() const
    {
        switch (_kind) {
        case Kind::Object: return _object;
        case Kind::CString: return _text;
        case Kind::Pointer: return _pointer;
        default: return nullptr;
        }
    }

private:
    Kind _kind = Kind::Null;
    uint8_t _bits = 0;
    union {
        int64_t _integer;
        double _floating;
        const char* _text;
        GNObject* _object;
        void* _pointer = nullptr;
    };
};

template <typename... Args>
std::array<GNFormatArgument, sizeof...(Args)> GNMakeFormatArguments(const Args&... args)
{
    return { GNFormatArgument(args)... };
}
