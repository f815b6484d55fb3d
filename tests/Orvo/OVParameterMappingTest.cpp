// A parameter mapping's key zone as the Automation tab types and shows it:
// "<lowest>-<highest>" of two whole MIDI keys, the lowest first; any other
// text leaves the zone as it was.
#include "Orvo/OVParameterMapping.h"
#include "Orvo/OVProgram.h"

#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNString.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

namespace {

using ParameterMapping = PoolTest;

TEST_F(ParameterMapping, AKeyZoneIsTakenOnlyAsTwoWholeKeysWithTheLowestFirst)
{
    const struct {
        const char* typed;
        bool taken;
        int32_t lowest;  // afterwards, from the zone 36-72
        int32_t highest;
    } cases[] = {
        { "36-72", true, 36, 72 },
        { "0-127", true, 0, 127 },
        { "60-60", true, 60, 60 },
        { " 40 - 80 ", true, 40, 80 },
        { "36", false, 36, 72 },
        { "1-2-3", false, 36, 72 },
        { "300-400", false, 36, 72 },  // 8 bits of them would give 44 and 144
        { "72-36", false, 36, 72 },
        { "-5-9", false, 36, 72 },
        { "12-128", false, 36, 72 },
        { "a-b", false, 36, 72 },
        { "3.5-9", false, 36, 72 },
        { "+3-9", false, 36, 72 },
        { "-", false, 36, 72 },
        { "", false, 36, 72 },
        { "0036-072", true, 36, 72 },
        { "99999999999-1", false, 36, 72 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        GNOwned<OVParameterMapping> mapping = OVParameterMapping::allocAndInit();
        EXPECT_EQ(mapping->setKeyZoneFromText(GNString::createWithCString(c.typed)), c.taken);
        EXPECT_EQ(mapping->getMinKey(), c.lowest);
        EXPECT_EQ(mapping->getMaxKey(), c.highest);
        // What the tab shows reads back as the same zone.
        GNOwned<OVParameterMapping> shown = OVParameterMapping::allocAndInit();
        EXPECT_TRUE(shown->setKeyZoneFromText(mapping->getKeyZoneText()));
        EXPECT_EQ(shown->getMinKey(), c.lowest);
        EXPECT_EQ(shown->getMaxKey(), c.highest);
    }
    GNOwned<OVParameterMapping> mapping = OVParameterMapping::allocAndInit();
    EXPECT_FALSE(mapping->setKeyZoneFromText(nullptr));
    EXPECT_EQ(textOf(mapping->getKeyZoneText()), "36-72");
}

} // namespace
