#pragma once

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

// A test whose body runs inside its own autorelease pool.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override { _pool = GNAutoreleasePool::allocAndInit().detach(); }
    void TearDown() override { _pool->release(); }

    GNAutoreleasePool* _pool = nullptr;
};

// What an exception raised by a block was called and why; empty when nothing
// was raised.
struct Raised {
    std::string name;
    std::string reason;
};

template <typename Body>
Raised raisedBy(Body body)
{
    Raised raised;
    GN_DURING
        body();
    GN_HANDLER
        raised.name = localException->getName() ? localException->getName()->getCString() : "";
        raised.reason = localException->getReason() ? localException->getReason()->getCString() : "";
    GN_ENDHANDLER
    return raised;
}

// An address as the framework prints it after "0X".
inline std::string hexAddress(const void* pointer)
{
    char text[32];
    snprintf(text, sizeof text, "%" PRIXPTR, reinterpret_cast<uintptr_t>(pointer));
    return text;
}

inline std::string textOf(GNString* string)
{
    return string ? string->getCString() : "(null)";
}
