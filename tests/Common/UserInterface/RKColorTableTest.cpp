/*
 * Checks a colour table that keeps red, green and blue as three separate float blocks and derives
 * a list of colour objects from them on request. The tests follow a table from creation through
 * the derived colours to its archived form. The blocks are the lasting state: the colour list is a
 * snapshot of them, and only the blocks, the count and the flag reach an archive. The later tests
 * read the stream value by value and feed the reader hand-written streams whose count and block
 * sizes disagree.
 */
#include "Common/UserInterface/RKColorTable.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNTypedStream.h"
#include "GNFoundation/GNUnarchiver.h"
#include "GNUserInterface/GNColor.h"

#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <string>
#include <vector>

namespace {

using ColorTableTest = PoolTest;

// A table whose entries differ by index, so that a shifted or swapped block shows: entry 7 is
// (0.07, 0.93, 0.5). The blocks are null until initialise has run, so it must come before the
// loop.
RKColorTable* filledTable()
{
    RKColorTable* table = RKColorTable::create();
    table->initialise();
    for (int32_t i = 0; i < table->getColorCount(); ++i) {
        table->getRedValues()[i] = 0.01f * i;
        table->getGreenValues()[i] = 1.0f - 0.01f * i;
        table->getBlueValues()[i] = 0.5f;
    }
    return table;
}

} // namespace

TEST_F(ColorTableTest, InitialiseMakesOneHundredZeroEntriesWithoutColours)
{
    RKColorTable* table = RKColorTable::create();
    EXPECT_EQ(table->getColorCount(), 0);
    EXPECT_EQ(table->getRedValues(), nullptr);
    // Turned on first so that the check below shows initialise clearing the flag.
    table->setCreatesColors(true);
    table->initialise();
    EXPECT_EQ(table->getColorCount(), 100);
    EXPECT_FALSE(table->createsColors());
    EXPECT_EQ(table->getColors(), nullptr);
    for (float* values : { table->getRedValues(), table->getGreenValues(), table->getBlueValues() }) {
        ASSERT_NE(values, nullptr);
        for (int32_t i = 0; i < 100; ++i)
            EXPECT_EQ(values[i], 0.0f);
    }
    // A second initialise starts again from zero.
    table->getRedValues()[99] = 0.75f;
    table->initialise();
    // The block is asked for again, so the check does not depend on initialise keeping the old
    // one.
    EXPECT_EQ(table->getRedValues()[99], 0.0f);
}

// Each request makes a fresh list of colours from the entries as they are
// then; components outside 0..1 stay in the blocks while the colours clamp.
TEST_F(ColorTableTest, ColoursFollowTheEntriesOnEachRequest)
{
    RKColorTable* table = filledTable();
    table->getRedValues()[7] = 1.5f;
    table->getBlueValues()[8] = -0.25f;
    struct Case {
        int32_t index;
        float red;
        float green;
        float blue;
    };
    // Entries 0 and 99 are the plain ramp ends. Entry 7 has its red of 1.5 clamped to 1, entry 8
    // its blue of -0.25 clamped to 0; their other components still follow the ramp, such as 1 -
    // 0.08 = 0.92.
    const Case cases[] = {
        { 0, 0.0f, 1.0f, 0.5f },
        { 7, 1.0f, 0.93f, 0.5f },
        { 8, 0.08f, 0.92f, 0.0f },
        { 99, 0.99f, 0.01f, 0.5f },
    };
    table->setCreatesColors(true);
    EXPECT_TRUE(table->createsColors());
    // Held by a reference because the table lets go of this list for a new one below, and both are
    // compared afterwards.
    GNRef<GNList> first = table->getColors();
    ASSERT_NE(first.get(), nullptr);
    ASSERT_EQ(first->getCount(), 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        auto* color = dynamic_cast<GNColor*>(first->getObjectAtIndex(c.index));
        ASSERT_NE(color, nullptr);
        EXPECT_NEAR(color->getRed(), c.red, 1e-6f);
        EXPECT_NEAR(color->getGreen(), c.green, 1e-6f);
        EXPECT_NEAR(color->getBlue(), c.blue, 1e-6f);
    }
    EXPECT_EQ(table->getRedValues()[7], 1.5f);
    EXPECT_EQ(table->getBlueValues()[8], -0.25f);

    table->getGreenValues()[0] = 0.25f;
    // The flag is already on; setting it again is what requests a new list with the changed green.
    table->setCreatesColors(true);
    GNList* second = table->getColors();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.get());
    ASSERT_EQ(second->getCount(), 100);
    EXPECT_EQ(static_cast<GNColor*>(second->getObjectAtIndex(0))->getGreen(), 0.25f);
    // The earlier list keeps the green it was made with, and the loop below shows that the two
    // lists share no colour object.
    EXPECT_EQ(static_cast<GNColor*>(first->getObjectAtIndex(0))->getGreen(), 1.0f);
    for (int32_t i = 0; i < 100; ++i)
        EXPECT_NE(second->getObjectAtIndex(i), first->getObjectAtIndex(i));

    table->setCreatesColors(false);
    EXPECT_FALSE(table->createsColors());
    EXPECT_EQ(table->getColors(), nullptr);
}

TEST_F(ColorTableTest, ArchiveRoundTripKeepsTheEntriesAndTheFlag)
{
    for (bool creates : { false, true }) {
        SCOPED_TRACE(creates);
        RKColorTable* table = filledTable();
        // Out of range on purpose: the block must come back as 2.5, while the colour made from it
        // after reading has a red of 1.
        table->getRedValues()[3] = 2.5f;
        table->setCreatesColors(creates);
        GNData* data = archivedGraph(table);
        GraphStreamHead head = readGraphStreamHead(data);
        ASSERT_TRUE(head.valid);
        EXPECT_EQ(head.versions["RKColorTable"], 0);
        // The table and its three blocks, nothing of the colours.
        EXPECT_EQ(head.objectClasses, (std::vector<std::string> { "RKColorTable", "GNData", "GNData", "GNData" }));

        auto* read = dynamic_cast<RKColorTable*>(unarchivedGraph(data, { "RKColorTable" }));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getColorCount(), 100);
        EXPECT_EQ(read->createsColors(), creates);
        EXPECT_EQ(read->getColors(), nullptr);  // the owner turns the colours on again
        for (int32_t i = 0; i < 100; ++i) {
            EXPECT_EQ(read->getRedValues()[i], table->getRedValues()[i]);
            EXPECT_EQ(read->getGreenValues()[i], table->getGreenValues()[i]);
            EXPECT_EQ(read->getBlueValues()[i], table->getBlueValues()[i]);
        }
        read->setCreatesColors(true);
        ASSERT_NE(read->getColors(), nullptr);
        EXPECT_EQ(static_cast<GNColor*>(read->getColors()->getObjectAtIndex(3))->getRed(), 1.0f);
    }
}

// The blocks are written as big-endian 32-bit floats, after them the count
// and the flag.
TEST_F(ColorTableTest, ArchivedValuesInOrder)
{
    RKColorTable* table = filledTable();
    table->setCreatesColors(true);
    GraphStreamHead head = readGraphStreamHead(archivedGraph(table));
    ASSERT_TRUE(head.valid);
    int32_t value = 0;
    // The table is object 1 of the stream, so 2, 3 and 4 refer to its three blocks; 100 is the
    // colour count.
    for (int32_t object : { 2, 3, 4, 100 }) {
        ASSERT_TRUE(head.values->readInt(&value));
        EXPECT_EQ(value, object);
    }
    char flag = 0;
    ASSERT_TRUE(head.values->readChar(&flag));
    EXPECT_EQ(flag, 'Y');
}

// Blocks that do not hold the count's floats would be read beyond their
// ends: the read fails and the table is left empty.
TEST_F(ColorTableTest, DamagedArchivesLeaveAnEmptyTable)
{
    struct Case {
        int32_t count;
        size_t blockBytes;
        bool damaged;
        const char* why;
    };
    // A colour takes four bytes in each block, so 8 bytes hold two: a count of 3 would need 12,
    // and 6 bytes are one float and a half.
    const Case cases[] = {
        { 2, 8, false, "intact" },
        { 3, 8, true, "more colours than the blocks hold" },
        { -1, 8, true, "a negative count" },
        { 2, 6, true, "blocks of a broken length" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<uint8_t> block(c.blockBytes, 0);
        // Object 1 is of the first class, the table, and objects 2 to 4 are of the second, its
        // blocks. The callback writes the table's own values first, in the order the previous test
        // reads them, then the contents of the blocks.
        GNData* data = handWrittenGraph({ { "RKColorTable", 0 }, { "GNData", 0 } }, { 1, 2, 2, 2 },
            [&](GNTypedStream* stream) {
                for (int32_t number : { 2, 3, 4, c.count })
                    stream->writeInt(number);
                writeArchivedBool(stream, true);
                for (int32_t i = 0; i < 3; ++i)
                    writeArchivedData(stream, 2, block);
            });
        // Made anew for each case and before the read, so a message from an earlier case cannot
        // count for this one.
        LogCapture log;
        // The reader is made here because its error message is asked for after the read.
        GNUnarchiver* reader = GNUnarchiver::create();
        reader->allowClassname("RKColorTable");
        auto* read = dynamic_cast<RKColorTable*>(reader->getRootObjectForData(data));
        EXPECT_EQ(log.contains("colours is damaged; it is left empty."), c.damaged);
        if (c.damaged) {
            // A failed read hands out no root object, so the failure shows in the log and the
            // reader's message.
            EXPECT_EQ(read, nullptr);
            EXPECT_NE(reader->getErrorMessage(), nullptr);
        } else {
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->getColorCount(), 2);
            EXPECT_EQ(read->getRedValues()[1], 0.0f);
        }
    }
}
