/*
 * Checks the transformation filter's empty state, its copies and its archive in both known
 * versions: version 1 ends with a phase flag, version 0 lacks it. Most tests start from a table of
 * known floats and pass it through either a coder that records plain values or the real binary
 * archiver. Other tests write the archive by hand, so that its table and its counts can disagree.
 * A table has to cover its bins and rows, or reading ends with no table and both counts at zero.
 */
#include "Common/Model/SVTransformationFilter.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"

#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/DataHelpers.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/ValueCoder.h"

namespace {

class TransformationFilter : public PoolTest { };

// The state of a filter that holds nothing. It serves for new filters and for copies alike, since
// a copy takes over neither the table nor the counts nor the phase flag.
void expectNew(SVTransformationFilter* filter)
{
    EXPECT_EQ(filter->getFilterData(), nullptr);
    EXPECT_EQ(filter->getBinCount(), 0);
    EXPECT_EQ(filter->getRowCount(), 0);
    EXPECT_EQ(filter->getFilterValue(), 100.0f);
    EXPECT_FALSE(filter->usesPhases());
}

// Makes a filter whose table fits its counts exactly: bins x rows floats, doubled with phases. The
// floats are 0, 0.5, 1 and so on; multiples of a half are exact in binary, so tests may compare
// them with ==.
SVTransformationFilter* filledFilter(int32_t bins, int32_t rows, bool phases)
{
    SVTransformationFilter* filter = SVTransformationFilter::create();
    const int32_t floats = bins * rows * (phases ? 2 : 1);
    // The size is given in floats, not bytes: 256 x 3 with phases asks for 1536 and gives a table
    // of 6144 bytes.
    filter->allocateFilterData(floats);
    filter->setBinCount(bins);
    filter->setRowCount(rows);
    filter->setUsesPhases(phases);
    GNData* data = filter->getFilterData();
    // The pointer from bytes() is used only between lock and unlock.
    data->lock();
    auto* values = static_cast<float*>(data->bytes());
    for (int32_t i = 0; i < floats; ++i)
        values[i] = i * 0.5f;
    data->unlock();
    return filter;
}

} // namespace

TEST_F(TransformationFilter, NewFiltersAndCopiesAreEmpty)
{
    expectNew(SVTransformationFilter::create());
    SVTransformationFilter* filled = filledFilter(256, 3, true);
    EXPECT_EQ(filled->getFilterData()->getLength(), 256 * 3 * 2 * 4);
    EXPECT_EQ(filled->getFilterData()->getSwapEncoding(), 2);  // archived as big-endian floats
    SVTransformationFilter* copy = filled->copy();
    EXPECT_EQ(copy->getRetainCount(), 1);  // autoreleased
    expectNew(copy);
}

TEST_F(TransformationFilter, ArchiveRoundTripAndVersionZero)
{
    SVTransformationFilter* source = filledFilter(4, 2, true);
    GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
    source->encodeWithCoder(coder);
    EXPECT_EQ(coder->versions["SVTransformationFilter"], 1);
    // One letter per value, in archive order: the table as an object, bins and rows as ints, the
    // filter value as a float, the phase flag as a bool.
    EXPECT_EQ(coder->kinds(), "@iifb");
    SVTransformationFilter* read = SVTransformationFilter::create();
    read->initWithCoder(coder);
    // This coder hands back the very object it was given, so identity is compared here; the binary
    // tests below compare the contents.
    EXPECT_EQ(read->getFilterData(), source->getFilterData());
    EXPECT_EQ(read->getBinCount(), 4);
    EXPECT_EQ(read->getRowCount(), 2);
    EXPECT_EQ(read->getFilterValue(), 100.0f);
    EXPECT_TRUE(read->usesPhases());

    // Version 0 has no flag: the current value stays.
    GNOwned<ValueCoder> old = ValueCoder::allocAndInit();
    old->versions["SVTransformationFilter"] = 0;
    old->encodeObject(GNData::createWithLength(4 * 3 * 4));
    old->encodeInt(4);
    old->encodeInt(3);
    old->encodeFloat(50.0f);
    old->encodeBool(true);  // what follows in the archive
    SVTransformationFilter* fromOld = SVTransformationFilter::create();
    fromOld->initWithCoder(old);
    // Table, bins, rows and value make four. The true behind them must stay unread, or usesPhases
    // would turn true and the next object in the archive would start one value late.
    EXPECT_EQ(old->position, 4u);
    EXPECT_FALSE(fromOld->usesPhases());
    EXPECT_EQ(fromOld->getFilterValue(), 50.0f);
    EXPECT_EQ(fromOld->getRowCount(), 3);
}

// The play engine reads bins x rows floats (twice as many with phases) from
// the table: an archive whose table is shorter, or whose counts are negative,
// loses its table rather than letting it read past the end.
TEST_F(TransformationFilter, TablesShorterThanTheirCountsAreDropped)
{
    struct Case {
        int64_t bytes;
        int32_t bins;
        int32_t rows;
        bool phases;
        bool kept;
    };
    // 8 x 4 floats take 128 bytes: enough without phases, half of what phases need, and one byte
    // less is already too short. -4 x -1 gives 4 floats, which would fit 16 bytes, so each sign
    // counts and not only the product. 2^30 x 2^30 is 2^60, whose low 32 bits are zero: a product
    // cut to 32 bits would seem to fit.
    const Case cases[] = {
        { 4 * 8 * 4, 8, 4, false, true },
        { 4 * 8 * 4, 8, 4, true, false },
        { 4 * 8 * 4 - 1, 8, 4, false, false },
        { 0, 0, 0, false, true },
        { 16, -4, -1, false, false },
        { 16, 1 << 30, 1 << 30, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bins << "x" << c.rows);
        LogCapture log;
        GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
        coder->versions["SVTransformationFilter"] = 1;
        // With zero bytes no table is stored at all. Zero counts accept that, so the case is kept
        // although its table is null.
        coder->encodeObject(c.bytes ? GNData::createWithLength(c.bytes) : nullptr);
        coder->encodeInt(c.bins);
        coder->encodeInt(c.rows);
        coder->encodeFloat(100.0f);
        coder->encodeBool(c.phases);
        SVTransformationFilter* read = SVTransformationFilter::create();
        // Both reading steps are run by hand, in this order; the expectations hold for the state
        // after the second.
        read->initWithCoder(coder);
        read->awakeFromCoder(coder);
        // The counts fall together with the table, so nobody can loop over rows that have no data.
        EXPECT_EQ(read->getBinCount(), c.kept ? c.bins : 0);
        EXPECT_EQ(read->getRowCount(), c.kept ? c.rows : 0);
        EXPECT_EQ(read->getFilterData() != nullptr, c.kept && c.bytes > 0);
        EXPECT_EQ(log.contains("it is dropped."), !c.kept);
    }
}


// Through the binary archiver: the table is its own object after the filter,
// its floats stand big-endian in the archive and come back native.
TEST_F(TransformationFilter, ArchiverStoresTheTableAsBigEndianFloats)
{
    SVTransformationFilter* source = filledFilter(3, 2, false);
    GraphStreamHead head = readGraphStreamHead(archivedGraph(source));
    ASSERT_TRUE(head.valid);
    EXPECT_EQ(head.versions["SVTransformationFilter"], 1);
    ASSERT_EQ(head.objectClasses, (std::vector<std::string> { "SVTransformationFilter", "GNData" }));
    int32_t number = 0;
    float real = 0;
    char flag = 0;
    // References are object numbers counted from 1 in the order of objectClasses, so the table,
    // second after the filter, is 2.
    ASSERT_TRUE(head.values->readInt(&number));
    EXPECT_EQ(number, 2);  // the table
    ASSERT_TRUE(head.values->readInt(&number));
    EXPECT_EQ(number, 3);
    ASSERT_TRUE(head.values->readInt(&number));
    EXPECT_EQ(number, 2);
    ASSERT_TRUE(head.values->readFloat(&real));
    EXPECT_EQ(real, 100.0f);
    // In the binary archive the flag is a single character, N for false.
    ASSERT_TRUE(head.values->readChar(&flag));
    EXPECT_EQ(flag, 'N');
    // The table: byte-order code 2, swapped, 24 bytes.
    for (int32_t expected : { 2, 1, 24 }) {
        ASSERT_TRUE(head.values->readInt(&number));
        EXPECT_EQ(number, expected);
    }
    // 3 x 2 floats of 4 bytes.
    std::vector<uint8_t> block(24);
    ASSERT_TRUE(head.values->readBytes(block.data(), 24));
    EXPECT_EQ(block, bigEndianFloats({ 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f }));

    for (bool phases : { false, true }) {
        SCOPED_TRACE(phases);
        SVTransformationFilter* filled = filledFilter(4, 3, phases);
        auto* read = binaryRoundTrip<SVTransformationFilter>(filled, { "SVTransformationFilter" });
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getBinCount(), 4);
        EXPECT_EQ(read->getRowCount(), 3);
        EXPECT_EQ(read->getFilterValue(), 100.0f);
        EXPECT_EQ(read->usesPhases(), phases);
        ASSERT_NE(read->getFilterData(), nullptr);
        // The encoding must survive reading, or archiving the filter again would not swap its
        // floats.
        EXPECT_EQ(read->getFilterData()->getSwapEncoding(), 2);
        EXPECT_EQ(floatsOf(read->getFilterData()), floatsOf(filled->getFilterData()));
    }
}

// A version-0 archive of an older program holds no phase flag.
TEST_F(TransformationFilter, UnarchiverReadsVersionZeroWithoutTheFlag)
{
    GNData* data = handWrittenGraph({ { "SVTransformationFilter", 0 }, { "GNData", 0 } }, { 1, 2 },
        [](GNTypedStream* stream) {
            // Three equal numbers with different meanings: the table's object number, the bins,
            // the rows.
            stream->writeInt(2);
            stream->writeInt(2);
            stream->writeInt(2);
            stream->writeFloat(50.0f);
            // The table's own data follows the float directly; a reader expecting a flag would
            // take it from here.
            writeArchivedData(stream, 2, bigEndianFloats({ 1.0f, -2.0f, 0.25f, 8.0f }));
        });
    auto* read = dynamic_cast<SVTransformationFilter*>(unarchivedGraph(data, { "SVTransformationFilter" }));
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->usesPhases());
    EXPECT_EQ(read->getFilterValue(), 50.0f);
    EXPECT_EQ(read->getBinCount(), 2);
    EXPECT_EQ(read->getRowCount(), 2);
    EXPECT_EQ(floatsOf(read->getFilterData()), (std::vector<float> { 1.0f, -2.0f, 0.25f, 8.0f }));
}

// The table is checked against the counts once it holds its bytes: a short
// one read by the unarchiver is dropped, a whole one kept.
TEST_F(TransformationFilter, UnarchiverDropsTablesShorterThanTheirCounts)
{
    // The archive holds four floats in both rounds: 2 x 2 needs just these, 2 x 3 needs six and
    // loses the table.
    for (int32_t rows : { 2, 3 }) {
        SCOPED_TRACE(rows);
        GNData* data = handWrittenGraph({ { "SVTransformationFilter", 1 }, { "GNData", 0 } }, { 1, 2 },
            [&](GNTypedStream* stream) {
                stream->writeInt(2);
                stream->writeInt(2);
                stream->writeInt(rows);
                stream->writeFloat(100.0f);
                writeArchivedBool(stream, false);
                writeArchivedData(stream, 2, bigEndianFloats({ 1.0f, 2.0f, 3.0f, 4.0f }));
            });
        LogCapture log;
        auto* read = dynamic_cast<SVTransformationFilter*>(unarchivedGraph(data, { "SVTransformationFilter" }));
        ASSERT_NE(read, nullptr);
        const bool kept = rows == 2;
        EXPECT_EQ(log.contains("it is dropped."), !kept);
        EXPECT_EQ(read->getRowCount(), kept ? 2 : 0);
        EXPECT_EQ(floatsOf(read->getFilterData()), kept ? (std::vector<float> { 1, 2, 3, 4 }) : std::vector<float> {});
    }
}
