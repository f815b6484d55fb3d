/*
 * Checks that an SVData counts its bytes in units and keeps one range of units marked as invalid.
 * The tests set a length and a unit size, mark ranges, and read back the merged range and the
 * valid state. Two limits run through them: the unit count, which decides what the whole array is,
 * and the byte length divided by the unit size, which bounds the marks and may be one more. The
 * last two tests send this state through archives, by a round trip and by hand-written values.
 */
#include "Common/Model/SVData.h"

#include "GNFoundation/GNTypedStream.h"

#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/TestHelpers.h"

#include <climits>
#include <cstring>
#include <vector>

namespace {

class TypedDataBlock : public PoolTest {
protected:
    // The per-frame array of a segment with `frames` frames: frames + 1 floats
    // counted as `frames` units.
    static SVData* frameArray(int32_t frames)
    {
        // The length is set first, because setLength recounts the units from the bytes. With 20
        // frames this gives 84 bytes, a unit count of 20 and room for 21 units.
        SVData* data = SVData::create();
        data->setLength((frames + 1) * 4);
        data->setUnitSize(4, frames);
        return data;
    }
};

void expectRange(GNRange range, int32_t location, int32_t length)
{
    EXPECT_EQ(range.location, location);
    EXPECT_EQ(range.length, length);
}

} // namespace

TEST_F(TypedDataBlock, NewDataIsValidWithOneByteUnits)
{
    SVData* data = SVData::create();
    EXPECT_TRUE(data->isValid());
    EXPECT_FALSE(data->isCompletelyInvalid());
    // Location -1 with length 0 is how valid data reports its range, which keeps it apart from an
    // empty mark such as 5, 0.
    expectRange(data->getInvalidRange(), -1, 0);
    EXPECT_EQ(data->getUnitSize(), 1);
    EXPECT_EQ(data->getUnitCount(), 1);
    EXPECT_TRUE(data->isKindOfClassWithName("GNData"));
}

TEST_F(TypedDataBlock, UnitCounts)
{
    struct Case {
        int64_t length;
        int32_t unitSize;
        int32_t count;
        int32_t unitCount;
        const char* why;
    };
    const Case cases[] = {
        { 40, 4, 0, 10, "count 0: the byte length decides" },
        { 41, 4, 0, 10, "integer division" },
        { 44, 4, 10, 10, "N + 1 floats counted as N" },
        { 80, 8, 0, 10, "doubles" },
        { 7, 1, 0, 7, "bytes" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SVData* data = SVData::create();
        data->setLength(c.length);
        EXPECT_EQ(data->getUnitCount(), c.length);  // length / unit size 1
        data->setUnitSize(c.unitSize, c.count);
        EXPECT_EQ(data->getUnitCount(), c.unitCount);
        EXPECT_EQ(data->getLength(), c.length);
    }
    // A later resize counts in the unit size already set.
    SVData* data = frameArray(10);
    // 84 bytes in units of 4 give 21, so the explicit count of 10 from frameArray does not survive
    // the resize.
    data->setLength(84);
    EXPECT_EQ(data->getUnitCount(), 21);
}

TEST_F(TypedDataBlock, InvalidRangesGrowByUnion)
{
    struct Mark {
        int32_t location;
        int32_t length;
    };
    struct Case {
        std::vector<Mark> marks;
        GNRange expected;
        const char* why;
    };
    // Starts and ends merge separately: 2, 3 ends at 5 and 10, 1 ends at 11, so the hull runs from
    // 2 to 11 and has length 9. Units 5 to 9 become invalid too, although they were not marked.
    const Case cases[] = {
        { { { 2, 3 }, { 10, 1 } }, { 2, 9 }, "the hull of two separate runs" },
        { { { 10, 1 }, { 2, 3 } }, { 2, 9 }, "in either order" },
        { { { 5, 0 } }, { 5, 0 }, "an empty run on valid data is taken as it is" },
        { { { 4, 6 }, { 5, 2 } }, { 4, 6 }, "a run inside the range changes nothing" },
        { { { 4, 2 }, { 0, 1 }, { 19, 1 } }, { 0, 20 }, "up to the last unit" },
        { { { 20, 1 } }, { 20, 1 }, "the unit after the last frame may be marked" },
        { { { 5, 0 }, { 7, 0 } }, { 5, 2 }, "two empty marks span the units between" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SVData* data = frameArray(20);
        for (const Mark& mark : c.marks)
            data->invalidateRange(GNRange { mark.location, mark.length });
        EXPECT_FALSE(data->isValid());
        expectRange(data->getInvalidRange(), c.expected.location, c.expected.length);
    }
}

TEST_F(TypedDataBlock, WholeArrayInvalidationCountsFramesNotBytes)
{
    const int32_t frames = 16;
    SVData* data = frameArray(frames);
    // 17 floats take 68 bytes, yet the range must be 16 long: it comes from the unit count, not
    // from the bytes or the floats they hold.
    data->invalidateAll();
    expectRange(data->getInvalidRange(), 0, frames);
    EXPECT_TRUE(data->isCompletelyInvalid());

    data->validate();
    EXPECT_TRUE(data->isValid());
    expectRange(data->getInvalidRange(), -1, 0);
    EXPECT_FALSE(data->isCompletelyInvalid());

    struct Case {
        GNRange range;
        bool complete;
    };
    // Only the range from 0 with exactly the length of the unit count is complete. Even 0, 17,
    // which covers more, is not, so marking the extra unit as well loses the whole-array state.
    const Case cases[] = {
        { { 0, frames }, true },
        { { 0, frames + 1 }, false },
        { { 1, frames - 1 }, false },
        { { 0, frames - 1 }, false },
        { { frames, 1 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range.location << "," << c.range.length);
        // Marks merge by union, so without this reset the full range of the first row would stay
        // and hide what the later rows give.
        data->validate();
        data->invalidateRange(c.range);
        EXPECT_EQ(data->isCompletelyInvalid(), c.complete);
    }
}

TEST_F(TypedDataBlock, RangesOutsideTheBytesAreRefused)
{
    struct Case {
        GNRange range;
        const char* condition;
    };
    // 84 bytes hold 21 units, so an end of 21 is the highest allowed: 21, 1 and 0, 22 both end at
    // 22. A negative location is refused even with length 0.
    const Case cases[] = {
        { { -1, 1 }, "range.location >= 0" },
        { { -5, 0 }, "range.location >= 0" },
        { { 21, 1 }, "range.location+range.length <= (getLength() / _unitSize)" },
        { { 0, 22 }, "range.location+range.length <= (getLength() / _unitSize)" },
        // Must not wrap around to a small end.
        { { 10, INT_MAX }, "range.location+range.length <= (getLength() / _unitSize)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        SVData* data = frameArray(20);
        // An earlier mark gives the refused call something to spoil. The range must still be 3, 2
        // afterwards, so the check has to come before the union.
        data->invalidateRange(GNRange { 3, 2 });
        Raised raised = raisedBy([&] { data->invalidateRange(c.range); });
        EXPECT_EQ(raised.name, "GNAssertionException");
        EXPECT_NE(raised.reason.find(c.condition), std::string::npos) << raised.reason;
        EXPECT_NE(raised.reason.find("SVData"), std::string::npos) << raised.reason;
        expectRange(data->getInvalidRange(), 3, 2);
    }
}

// The archive holds the bytes and then the invalid range, the unit size and
// the unit count; all of them come back.
TEST_F(TypedDataBlock, ArchivesKeepTheRangeUnitSizeAndCount)
{
    struct Case {
        const char* what;
        std::vector<GNRange> marks;  // a location of -2 invalidates all
        int32_t unitSize;
        int32_t unitCount;
        int32_t swapEncoding;
    };
    const Case cases[] = {
        { "two runs of 11 floats counted as 10", { { 2, 3 }, { 10, 1 } }, 4, 10, 2 },
        { "valid doubles", {}, 8, 5, 4 },
        { "an empty run: invalid all the same", { { 5, 0 } }, 1, 44, 0 },
        { "all of it", { { -2, 0 } }, 4, 11, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVData* data = SVData::create();
        std::vector<uint8_t> bytes(44);
        // Steps of 7 modulo 256 do not repeat within 44 entries, so a shifted or lost byte shows
        // in the comparison.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        data->setBytes(bytes.data(), 44);
        data->setSwapEncoding(c.swapEncoding);
        // Units have to be set before the marks: invalidateAll takes its length from the unit
        // count, 11 in the last row, and a mark is bounded by the bytes divided by the unit size.
        data->setUnitSize(c.unitSize, c.unitCount);
        for (GNRange mark : c.marks) {
            if (mark.location == -2)
                data->invalidateAll();
            else
                data->invalidateRange(mark);
        }
        auto* read = binaryRoundTrip<SVData>(data, { "SVData" });
        ASSERT_NE(read, nullptr);
        expectRange(read->getInvalidRange(), data->getInvalidRange().location, data->getInvalidRange().length);
        EXPECT_EQ(read->isValid(), data->isValid());
        EXPECT_EQ(read->isCompletelyInvalid(), data->isCompletelyInvalid());
        EXPECT_EQ(read->getUnitSize(), c.unitSize);
        EXPECT_EQ(read->getUnitCount(), c.unitCount);
        EXPECT_EQ(read->getSwapEncoding(), c.swapEncoding);
        ASSERT_EQ(read->getLength(), 44);
        read->lock();
        EXPECT_EQ(std::memcmp(read->bytes(), bytes.data(), bytes.size()), 0);
        read->unlock();
    }
}

// Archives written value by value: the data's values, then four integers.
// Those that would leave the range outside the bytes or divide by zero are
// refused.
TEST_F(TypedDataBlock, ArchivedRangesAndUnitsAreChecked)
{
    struct Case {
        int32_t location;
        int32_t length;
        int32_t unitSize;
        int32_t unitCount;
        bool read;
    };
    // 44 bytes in units of 4 make 11 units. 10, 1 ends at 11 and is read, while 0, 12 ends at 12
    // and is refused. Location -1 is accepted only together with length 0.
    const Case cases[] = {
        { 2, 9, 4, 10, true },     // the range of the example, over 11 floats
        { -1, 0, 4, 10, true },    // valid
        { 10, 1, 4, 10, true },    // the unit after the last counted one
        { 0, 12, 4, 10, false },   // past the bytes
        { -1, 3, 4, 10, false },   // valid with a length
        { -5, 2, 4, 10, false },
        { 2, -1, 4, 10, false },
        { 0, 0, 0, 10, false },    // no unit size
        { 0, 0, -4, 10, false },
        { 0, 0, 4, -1, false },    // a negative count
        { 2, INT_MAX, 4, 10, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.location << "," << c.length << " unit " << c.unitSize << " count "
                                        << c.unitCount);
        GNData* archive = handWrittenGraph({ { "SVData", 0 } }, { 1 }, [&](GNTypedStream* stream) {
            writeArchivedData(stream, 0, std::vector<uint8_t>(44, 3));
            // The reader takes the integers by position, so this order has to match the order in
            // which SVData archives them.
            for (int32_t value : { c.location, c.length, c.unitSize, c.unitCount })
                stream->writeInt(value);
        });
        // A refused archive gives a null pointer and not a repaired object, so null is the
        // expected result for the rows with read false.
        auto* read = dynamic_cast<SVData*>(unarchivedGraph(archive, { "SVData" }));
        EXPECT_EQ(read != nullptr, c.read);
        if (!read)
            continue;
        expectRange(read->getInvalidRange(), c.location, c.length);
        EXPECT_EQ(read->getUnitSize(), c.unitSize);
        EXPECT_EQ(read->getUnitCount(), c.unitCount);
        EXPECT_EQ(read->getLength(), 44);
    }
}
