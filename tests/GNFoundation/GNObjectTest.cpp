#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

TEST(GNObject, Smoke)
{
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit();
    GNObject* object = GNObject::createObject();
    EXPECT_EQ(object->getRetainCount(), 1);
    pool->release();
}
