/*
 * Sorts, creates, copies and archives three record classes and checks each result against exact
 * numbers. Archives are tested on two routes: ValueCoder keeps a plain sequence of typed values
 * that a test can inspect, while the graph helpers go through the real binary streams. Both routes
 * expect the same decoding rules, which depend on the version stored under a class name, so a test
 * has to put the version in place before it decodes. Doubles were chosen that a float cannot hold
 * wherever the stored width matters.
 */
#include "Common/Model/RKPosValue.h"
#include "Common/Model/RKPosValue2.h"
#include "Common/Model/SVRawNoteSeparation.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNTypedStream.h"

#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/ValueCoder.h"

namespace {

class PositionValueRecords : public PoolTest { };

} // namespace

TEST_F(PositionValueRecords, SortByValueDescendingPutsTheLargestFirst)
{
    // The list mixes both position classes, so the comparison has to work on either. Two records
    // share the value 0.5 and their order is left open: indexes 1 and 2 are checked by value,
    // while the unique 0.9 and -1.0 are recognised by their positions 0.2 and 0.4.
    GNList* list = GNList::createWithObjects(RKPosValue::createWithPositionAndValue(0.1, 0.5),
        RKPosValue::createWithPositionAndValue(0.2, 0.9), RKPosValue2::createWithPositionAndValues(0.3, 0.5, 7.0),
        RKPosValue::createWithPositionAndValue(0.4, -1.0));
    list->sortUsingFunction(RKPosValue::compareByValueDescending, nullptr);
    auto at = [&](int32_t i) { return static_cast<RKPosValue*>(list->getObjectAtIndex(i)); };
    EXPECT_EQ(at(0)->getPosition(), 0.2);
    EXPECT_EQ(at(1)->getValue(), 0.5);
    EXPECT_EQ(at(2)->getValue(), 0.5);
    EXPECT_EQ(at(3)->getPosition(), 0.4);

    struct Case {
        double first;
        double second;
        int result;
    };
    // The results are exact, not just a sign. For 1.0 against 2.0 the answer is 1, which moves the
    // first record behind the second and so gives the descending order.
    const Case cases[] = { { 1.0, 2.0, 1 }, { 2.0, 1.0, -1 }, { 1.5, 1.5, 0 } };
    for (const Case& c : cases) {
        EXPECT_EQ(RKPosValue::compareByValueDescending(RKPosValue::createWithPositionAndValue(0, c.first),
                      RKPosValue::createWithPositionAndValue(0, c.second), nullptr),
            c.result);
    }
}

TEST_F(PositionValueRecords, RecordsMadeByClassNameStartEmpty)
{
    for (const char* name : { "RKPosValue", "RKPosValue2", "SVRawNoteSeparation" }) {
        SCOPED_TRACE(name);
        // The object is made from the class description alone, without one of the typed factories,
        // so no constructor argument can hide a member that init leaves unset.
        GNClassDescription* description = getClassDescriptionWithName(name);
        ASSERT_NE(description, nullptr);
        GNObject* object = description->createNewObject();
        ASSERT_NE(object, nullptr);
        object->init();
        EXPECT_TRUE(object->isMemberOfClassWithName(name));
        // This cast also succeeds for RKPosValue2, so both position classes get the zero checks.
        // The null result for a class that does not fit simply skips the block.
        if (auto* record = dynamic_cast<RKPosValue*>(object)) {
            EXPECT_EQ(record->getPosition(), 0.0);
            EXPECT_EQ(record->getValue(), 0.0);
        }
        if (auto* separation = dynamic_cast<SVRawNoteSeparation*>(object)) {
            EXPECT_EQ(separation->getTime(), 0.0);
            EXPECT_EQ(separation->getKind(), 0);
            EXPECT_EQ(separation->getAuxiliaryCode(), 0);
        }
        // Balances createNewObject, which hands its object to the caller, unlike the create
        // functions used elsewhere, whose results are not released here.
        object->release();
    }
    RKPosValue2* pair = RKPosValue2::createWithPositionAndValues(1.0, 2.0, 3.0);
    EXPECT_EQ(pair->getPosition(), 1.0);
    EXPECT_EQ(pair->getValue(), 2.0);
    EXPECT_EQ(pair->getValue2(), 3.0);
}

TEST_F(PositionValueRecords, SeparationsCopyEveryMemberAndSortAscending)
{
    SVRawNoteSeparation* separation = SVRawNoteSeparation::createWithTimeValueAndKind(1.25, 0.75f, 8);
    EXPECT_EQ(separation->getTime(), 1.25);
    // The factory takes one time and stores it twice, so the second time equals the first until
    // setSecondTime changes it.
    EXPECT_EQ(separation->getSecondTime(), 1.25);
    EXPECT_EQ(separation->getValue(), 0.75f);
    EXPECT_EQ(separation->getKind(), 8);
    for (int32_t i = 0; i < SVRawNoteSeparation::kAuxiliaryValueCount; ++i)
        EXPECT_EQ(separation->getAuxiliaryValueAtIndex(i), 0.0f);

    // The members without a factory argument are moved off their starting values before copying. A
    // copy that only called the factory again would still have 1.25 as its second time instead of
    // 1.5.
    separation->setSecondTime(1.5);
    separation->setAuxiliaryCode(-3);
    // Each slot gets its own number, 0.5 in slot 0 up to 5.5 in slot 5, so a skipped or swapped
    // slot shows in the copy.
    for (int32_t i = 0; i < SVRawNoteSeparation::kAuxiliaryValueCount; ++i)
        separation->setAuxiliaryValueAtIndex(i + 0.5f, i);
    auto* copy = static_cast<SVRawNoteSeparation*>(separation->copy());
    EXPECT_EQ(copy->getRetainCount(), 1);  // the caller owns the copy
    EXPECT_NE(copy, separation);
    EXPECT_EQ(copy->getTime(), 1.25);
    EXPECT_EQ(copy->getSecondTime(), 1.5);
    EXPECT_EQ(copy->getValue(), 0.75f);
    EXPECT_EQ(copy->getKind(), 8);
    EXPECT_EQ(copy->getAuxiliaryCode(), -3);
    for (int32_t i = 0; i < SVRawNoteSeparation::kAuxiliaryValueCount; ++i)
        EXPECT_EQ(copy->getAuxiliaryValueAtIndex(i), i + 0.5f);
    copy->release();

    // The valid indexes are 0 to 5, so 6 and -1 are the nearest ones outside on either side.
    // Getter and setter both have to raise instead of touching neighbouring memory.
    EXPECT_EQ(raisedBy([&] { separation->getAuxiliaryValueAtIndex(6); }).name, "GNAssertionException");
    EXPECT_EQ(raisedBy([&] { separation->setAuxiliaryValueAtIndex(1.0f, -1); }).name, "GNAssertionException");

    // The times 0, 1 and 2 act as labels for the records. The values 0.9, 0.1 and 0.5 sorted
    // upwards therefore give the times 1, 2, 0.
    GNList* list = GNList::createWithObjects(SVRawNoteSeparation::createWithTimeValueAndKind(0.0, 0.9f, 1),
        SVRawNoteSeparation::createWithTimeValueAndKind(1.0, 0.1f, 1),
        SVRawNoteSeparation::createWithTimeValueAndKind(2.0, 0.5f, 1));
    list->sortUsingFunction(SVRawNoteSeparation::compareByValue, nullptr);
    EXPECT_EQ(static_cast<SVRawNoteSeparation*>(list->getObjectAtIndex(0))->getTime(), 1.0);
    EXPECT_EQ(static_cast<SVRawNoteSeparation*>(list->getObjectAtIndex(1))->getTime(), 2.0);
    EXPECT_EQ(static_cast<SVRawNoteSeparation*>(list->getObjectAtIndex(2))->getTime(), 0.0);
}

TEST_F(PositionValueRecords, PositionValuesArchiveAsDoublesAndReadOldFloats)
{
    GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
    // One third has no exact float form, so the equality after reading holds only if nothing on
    // the way narrowed it. The second value 7.0 is given to show that it does not reach the
    // archive.
    RKPosValue2::createWithPositionAndValues(1.0 / 3.0, 2.5, 7.0)->encodeWithCoder(coder);
    // The version stands under RKPosValue although the encoded record is an RKPosValue2. Two
    // doubles are the whole content.
    EXPECT_EQ(coder->versions["RKPosValue"], 2);
    EXPECT_EQ(coder->kinds(), "dd");
    auto* read = RKPosValue2::create();
    read->initWithCoder(coder);
    EXPECT_EQ(read->getPosition(), 1.0 / 3.0);
    EXPECT_EQ(read->getValue(), 2.5);
    EXPECT_EQ(read->getValue2(), 0.0);  // not archived

    GNOwned<ValueCoder> old = ValueCoder::allocAndInit();
    // The version decides between floats and doubles, so it must be set before initWithCoder runs.
    // 0.25 and -4.0 are exact as floats, which allows exact comparison after widening.
    old->versions["RKPosValue"] = 1;
    old->encodeFloat(0.25f);
    old->encodeFloat(-4.0f);
    auto* fromFloats = RKPosValue::create();
    fromFloats->initWithCoder(old);
    EXPECT_EQ(fromFloats->getPosition(), 0.25);
    EXPECT_EQ(fromFloats->getValue(), -4.0);
    // Exactly the two floats were consumed. Reading more would take values belonging to the next
    // object in an archive.
    EXPECT_EQ(old->position, 2u);
}

TEST_F(PositionValueRecords, SeparationArchivesOfEveryVersion)
{
    SVRawNoteSeparation* source = SVRawNoteSeparation::createWithTimeValueAndKind(2.5, 0.5f, 16);
    source->setSecondTime(2.75);
    source->setAuxiliaryCode(9);
    for (int32_t i = 0; i < SVRawNoteSeparation::kAuxiliaryValueCount; ++i)
        source->setAuxiliaryValueAtIndex(i * 0.25f, i);
    GNOwned<ValueCoder> written = ValueCoder::allocAndInit();
    source->encodeWithCoder(written);
    EXPECT_EQ(written->versions["SVRawNoteSeparation"], 5);
    // Two doubles for the times, seven floats for the value and the six auxiliary values, then two
    // integers for kind and auxiliary code. Changing this sequence needs a new version number and
    // a branch for it when decoding.
    EXPECT_EQ(written->kinds(), "ddfffffffii");

    // Up to version 3 a stored kind n from 0 to 6 is a number that decoding turns into the bit 1
    // << n, so 6 becomes 64, while 7 stays 7. From version 4 the stored kind is taken as it is: a
    // stored 2 gives 4 in version 3 but 2 in version 4.
    struct Case {
        int32_t version;
        int32_t storedKind;
        bool extraFloat;
        bool code;
        int32_t kind;
        int32_t auxiliaryCode;
        const char* why;
    };
    const Case cases[] = {
        { 5, 16, false, true, 16, 9, "current" },
        { 4, 2, false, false, 2, 0, "version 4: kinds are bits already" },
        { 3, 2, false, false, 4, 0, "version 3: kind 2 is the bit 4" },
        { 3, 0, false, false, 1, 0, "kind 0 is the bit 1" },
        { 3, 6, false, false, 64, 0, "kind 6 is the bit 64" },
        { 3, 7, false, false, 7, 0, "other kinds stay" },
        { 2, 1, true, false, 2, 0, "version 2: one more float, dropped" },
        { 1, 3, false, false, 8, 0, "version 1: no trailing code" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
        coder->versions["SVRawNoteSeparation"] = c.version;
        coder->encodeDouble(1.5);
        coder->encodeDouble(1.75);
        // The first float, 1.0, is the value and the other six fill the auxiliary slots. Slot 5
        // therefore gets 7.0, the last one written, which fails if the reader is off by one.
        for (int32_t i = 0; i < 7; ++i)
            coder->encodeFloat(i + 1.0f);
        coder->encodeInt(c.storedKind);
        // Version 2 alone has this float after the kind. It has to be read and thrown away, or the
        // position would end one short of the length.
        if (c.extraFloat)
            coder->encodeFloat(99.0f);
        // Before version 5 no code is stored, and the member must then read as 0.
        if (c.code)
            coder->encodeInt(c.auxiliaryCode);
        // The length is taken before the extra object is added. A reader that stops early or runs
        // into that object ends at another position than this.
        const size_t length = coder->values.size();
        coder->encodeObject(nullptr);  // what follows in the archive
        SVRawNoteSeparation* read = SVRawNoteSeparation::create();
        read->initWithCoder(coder);
        EXPECT_EQ(coder->position, length);
        EXPECT_EQ(read->getTime(), 1.5);
        EXPECT_EQ(read->getSecondTime(), 1.75);
        EXPECT_EQ(read->getValue(), 1.0f);
        EXPECT_EQ(read->getAuxiliaryValueAtIndex(5), 7.0f);
        EXPECT_EQ(read->getKind(), c.kind);
        EXPECT_EQ(read->getAuxiliaryCode(), c.auxiliaryCode);
    }
}

// Through the binary archiver: the records of one list come back in order,
// the class table says the versions, and a position value holds two doubles.
TEST_F(PositionValueRecords, RecordsRoundTripThroughTheArchiver)
{
    SVRawNoteSeparation* separation = SVRawNoteSeparation::createWithTimeValueAndKind(2.5, 0.5f, 16);
    separation->setSecondTime(2.75);
    separation->setAuxiliaryCode(-9);
    // The slots run from -0.5 to 0.75 in steps of 0.25, all exact as floats, so they can be
    // compared without a tolerance.
    for (int32_t i = 0; i < SVRawNoteSeparation::kAuxiliaryValueCount; ++i)
        separation->setAuxiliaryValueAtIndex(i * 0.25f - 0.5f, i);
    // The numbers need real doubles: 1e300 is far beyond the float range, and 0.1 would change
    // when rounded to a float.
    GNList* records = GNList::createWithObjects(RKPosValue::createWithPositionAndValue(1.0 / 3.0, -2.5),
        RKPosValue2::createWithPositionAndValues(0.1, 1e300, 7.0), separation);

    GNData* data = archivedGraph(records);
    GraphStreamHead head = readGraphStreamHead(data);
    ASSERT_TRUE(head.valid);
    EXPECT_EQ(head.versions["RKPosValue"], 2);
    EXPECT_EQ(head.versions["SVRawNoteSeparation"], 5);

    auto* read = binaryRoundTrip<GNList>(records, { "RKPosValue", "RKPosValue2", "SVRawNoteSeparation" });
    ASSERT_NE(read, nullptr);
    // Stops the test before the indexed reads below if records were lost.
    ASSERT_EQ(read->getCount(), 3);
    auto* first = dynamic_cast<RKPosValue*>(read->getObjectAtIndex(0));
    ASSERT_TRUE(first && first->isMemberOfClassWithName("RKPosValue"));
    EXPECT_EQ(first->getPosition(), 1.0 / 3.0);  // doubles, not floats
    EXPECT_EQ(first->getValue(), -2.5);
    auto* pair = dynamic_cast<RKPosValue2*>(read->getObjectAtIndex(1));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->getPosition(), 0.1);
    EXPECT_EQ(pair->getValue(), 1e300);
    EXPECT_EQ(pair->getValue2(), 0.0);  // not archived
    auto* back = dynamic_cast<SVRawNoteSeparation*>(read->getObjectAtIndex(2));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getTime(), 2.5);
    EXPECT_EQ(back->getSecondTime(), 2.75);
    EXPECT_EQ(back->getValue(), 0.5f);
    for (int32_t i = 0; i < SVRawNoteSeparation::kAuxiliaryValueCount; ++i)
        EXPECT_EQ(back->getAuxiliaryValueAtIndex(i), i * 0.25f - 0.5f);
    EXPECT_EQ(back->getKind(), 16);
    EXPECT_EQ(back->getAuxiliaryCode(), -9);

    // A position value alone: two doubles and nothing else.
    head = readGraphStreamHead(archivedGraph(RKPosValue::createWithPositionAndValue(0.75, 3.0)));
    ASSERT_TRUE(head.valid);
    EXPECT_EQ(head.objectClasses, (std::vector<std::string> { "RKPosValue" }));
    double position = 0;
    double value = 0;
    // Reads advance through the stream, so position has to be taken before value, in the order
    // they were written.
    ASSERT_TRUE(head.values->readDouble(&position));
    ASSERT_TRUE(head.values->readDouble(&value));
    EXPECT_EQ(position, 0.75);
    EXPECT_EQ(value, 3.0);
    int32_t more = 0;
    // The failing read shows that nothing, such as a further integer, follows the two doubles.
    EXPECT_FALSE(head.values->readInt(&more));
}

// Archives of older programs, written value by value: floats before
// version 2, also for a record whose archive names only "RKPosValue2".
TEST_F(PositionValueRecords, OlderArchivesHoldFloats)
{
    // The table lists the classes with their versions as the archive names them. Only the entry
    // for RKPosValue selects the width; the 0 beside RKPosValue2 has no influence, and a missing
    // RKPosValue entry counts as older than version 2.
    struct Case {
        std::vector<ArchivedClass> classes;
        bool doubles;
        const char* why;
    };
    const Case cases[] = {
        { { { "RKPosValue2", 0 }, { "RKPosValue", 2 } }, true, "version 2" },
        { { { "RKPosValue2", 0 }, { "RKPosValue", 1 } }, false, "version 1" },
        { { { "RKPosValue2", 0 } }, false, "no version for the shared name" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GNData* data = handWrittenGraph(c.classes, { 1 }, [&](GNTypedStream* stream) {
            if (c.doubles) {
                stream->writeDouble(0.1);
                stream->writeDouble(-4.5);
            } else {
                stream->writeFloat(0.25f);
                stream->writeFloat(-4.5f);
            }
        });
        auto* read = dynamic_cast<RKPosValue2*>(unarchivedGraph(data, { "RKPosValue2" }));
        ASSERT_NE(read, nullptr);
        // 0.1 survives only as a double, while 0.25 and -4.5 are exact in both widths, so one
        // exact comparison fits either form.
        EXPECT_EQ(read->getPosition(), c.doubles ? 0.1 : 0.25);
        EXPECT_EQ(read->getValue(), -4.5);
    }
}

// Separations of every version, written as their archives hold them.
TEST_F(PositionValueRecords, SeparationArchivesOfEveryVersionThroughTheUnarchiver)
{
    // Here the optional fields follow from the version itself instead of separate flags: one more
    // float for version 2, the auxiliary code above version 4. The expected code is 0 wherever
    // none is written.
    struct Case {
        int32_t version;
        int32_t storedKind;
        int32_t kind;
        int32_t auxiliaryCode;
        const char* why;
    };
    const Case cases[] = {
        { 5, 2, 2, 41, "current" },
        { 4, 2, 2, 0, "version 4: bits already, no code" },
        { 3, 2, 4, 0, "version 3: kind 2 is the bit 4" },
        { 3, 6, 64, 0, "version 3: kind 6 is the bit 64" },
        { 3, 9, 9, 0, "version 3: other kinds stay" },
        { 2, 0, 1, 0, "version 2: one more float" },
        { 1, 5, 32, 0, "version 1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GNData* data = handWrittenGraph({ { "SVRawNoteSeparation", c.version } }, { 1 }, [&](GNTypedStream* stream) {
            stream->writeDouble(1.5);
            stream->writeDouble(1.75);
            for (int32_t i = 0; i < 7; ++i)
                stream->writeFloat(i + 1.0f);
            // The stored kind is written raw, and the shift to a bit is left to the reader.
            // Version 1 with kind 5 has to come back as 1 << 5, that is 32, and 9 in version 3
            // stays 9 because it lies above 6.
            stream->writeInt(c.storedKind);
            if (c.version == 2)
                stream->writeFloat(99.0f);
            if (c.version > 4)
                stream->writeInt(c.auxiliaryCode);
        });
        auto* read = dynamic_cast<SVRawNoteSeparation*>(unarchivedGraph(data, { "SVRawNoteSeparation" }));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getTime(), 1.5);
        EXPECT_EQ(read->getSecondTime(), 1.75);
        EXPECT_EQ(read->getValue(), 1.0f);
        EXPECT_EQ(read->getAuxiliaryValueAtIndex(5), 7.0f);
        EXPECT_EQ(read->getKind(), c.kind);
        EXPECT_EQ(read->getAuxiliaryCode(), c.auxiliaryCode);
    }
}
