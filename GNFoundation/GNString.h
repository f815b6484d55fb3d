#pragma once

#include "GNFoundation/GNFormatArgument.h"
#include "GNFoundation/GNObject.h"

#include <cstdint>
#include <string>

// The framework's only text type. A string keeps an 8-bit form in Windows
// Latin 1 and, once an operation needs it, a UTF-16 form; string literals of
// the program become shared static strings through interning.
class GNString : public GNObject {
    GN_DECLARE_CLASS(GNString)
public:
    // The interned static string for a literal: never released, not autoreleased.
    static GNString* createStaticWithConstCString(const char* literal);
    static GNString* getEmptyString();

    // Autoreleased and immutable.
    static GNString* createWithCString(const char* bytes);
    static GNString* createWithCStringAndLength(const char* bytes, int32_t length);

    template <typename... Args>
    static GNString* createWithFormat(const char* format, const Args&... args)
    {
        auto list = GNMakeFormatArguments(args...);
        return createWithFormatArguments(format, list.data(), list.size());
    }
    static GNString* createWithFormatArguments(const char* format, const GNFormatArgument* arguments, size_t count);

    // Owned by the caller (+1), for paths that must not depend on an
    // autorelease pool (raising an exception on a thread without one).
    static GNString* createRetainedWithCString(const char* bytes);
    static GNString* createRetainedWithFormatArguments(const char* format, const GNFormatArgument* arguments,
        size_t count);

    GNString();
    ~GNString() override;

    int32_t getLength();
    // The 8-bit form; valid until the string changes or dies.
    const char* getCString();
    // The content as UTF-8, for everything that reaches the operating system.
    std::string getUTF8String();

    bool isEqualToCString(const char* bytes);
    void setImmutable();

    void appendCString(const char* bytes);
    void appendCStringWithLength(const char* bytes, int32_t length);

    GNString* getObjectDescription() override;
    bool isMutable() override;
    bool isEqual(GNObject* other) override;
    GNHash getHash() override;

private:
    bool requireMutable();

    char* _chars = nullptr;
    uint16_t* _uniChars = nullptr;
    int32_t _uniCharLength = -1;
    bool _isMutable = true;
    bool _isStatic = false;
    int64_t _hash = -1;
};
