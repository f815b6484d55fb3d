/*
 * Checks how audio processors are written to archives and read back, first against a coder that
 * records each value in order, then through the binary archiver with round trips and hand-written
 * object graphs. Two forms are covered: a processor encoding itself with its neighbours, parameter
 * values and owner, and the static pair of calls that reduces a plug-in to an identifier and a
 * state. Values carry no names, so reading must follow the writing order exactly, and many tests
 * check how far the reader got. The plug-in tests share one registry of descriptions, which must
 * hold a matching entry while a processor is decoded.
 */
#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNTypedStream.h"
#include "tests/GNAudio/support/TestProcessors.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/ValueCoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// Three plug-in slots, archived the way mixer inserts archive their
// processors: by identifier and parameter state.
class PlugInSlotsForCoding : public GNObject {
    GN_DECLARE_CLASS(PlugInSlotsForCoding)
public:
    GNRef<GNAudioProcessor> slots[3];

    // Nothing in the archive marks where a slot ends. The loop here and the one in initWithCoder
    // must walk the array in the same order, and each slot must read exactly the values it wrote,
    // or the slots after it are misread.
    void encodeWithCoder(GNCoder* coder) override
    {
        for (auto& slot : slots)
            GNAudioProcessor::encodeProcessorWithCoder(slot, coder);
    }
    void initWithCoder(GNCoder* coder) override
    {
        // A slot becomes null when its identifier is null or unknown. Such a slot still has to use
        // up its own values before the next one is read.
        for (auto& slot : slots)
            slot = GNAudioProcessor::processorWithCoder(coder);
    }

protected:
    void releaseObjects() override
    {
        for (auto& slot : slots)
            slot.reset();
        GNObject::releaseObjects();
    }
};

GN_DEFINE_CLASS(PlugInSlotsForCoding, GNObject) { }

namespace {

using GNAudioProcessorCodingTest = PoolTest;

GNString* text(const char* characters)
{
    return GNString::createWithCString(characters);
}

// Returns a gain processor with parameters 0 and 1 set. The record of applied values is cleared
// last, so a later getApplied shows what decoding set and not these two calls.
GNOwned<TestGainProcessor> gainWithValues(float first, float second)
{
    GNOwned<TestGainProcessor> processor = TestGainProcessor::allocAndInit();
    processor->setParameterValue(first, 0);
    processor->setParameterValue(second, 1);
    processor->clearApplied();
    return processor;
}

// A description of a built-in plug-in, known to the registry while it lives.
class KnownPlugIn {
public:
    // Builds an internal description whose binary names the processor class to create, then
    // registers it. The identifier is what archives look up, while the state decides whether the
    // description may make a processor.
    KnownPlugIn(const char* identifier, const char* className, int32_t state)
    {
        _description = GNAudioPlugInDescription::allocAndInit();
        GNAudioPlugInBinary* binary = GNAudioPlugInBinary::createWithKind(GNAudioPlugInDescription::KindInternal,
            text(className), text("Gain"), nullptr);
        _description->setValueForKey(binary, text("binary"));
        _description->setValueForKey(text(identifier), text("identifier"));
        _description->setValueForKey(GNNumber::createWithInt(GNAudioPlugInDescription::KindInternal), text("kind"));
        _description->setValueForKey(GNNumber::createWithInt(state), text("validationState"));
        GNAudioPlugInDescription::getKnownPlugIns()->addObject(_description);
    }
    // Removal goes by identity because two descriptions with the same identifier compare equal
    // even when their states differ. Removing by equality could take out another description that
    // is still in use.
    ~KnownPlugIn() { GNAudioPlugInDescription::getKnownPlugIns()->removeObjectIdenticalTo(_description); }
    GNAudioPlugInDescription* get() const { return _description; }

private:
    // Keeps the description alive until the destructor has taken it out of the registry.
    GNRef<GNAudioPlugInDescription> _description;
};

} // namespace

TEST_F(GNAudioProcessorCodingTest, ProcessorsArchiveTheirNeighboursValuesAndOwner)
{
    auto processor = gainWithValues(0.5f, 0.25f);
    GNOwned<GNAudioProcessor> input = GNAudioProcessor::allocAndInit();
    GNOwned<GNAudioProcessor> output = GNAudioProcessor::allocAndInit();
    GNOwned<GNModelObject> owner = GNModelObject::allocAndInit();
    GNAudioProcessorConnect(input, processor);
    GNAudioProcessorConnect(processor, output);
    processor->setSuperobject(owner);

    GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
    processor->encodeWithCoder(coder);
    EXPECT_EQ(coder->versions["GNAudioProcessor"], 3);
    // The kinds read as output, input, a flag that values follow, their count, the two floats and
    // the owner. This is an ASSERT because the lines below index into the values and need all
    // seven.
    ASSERT_EQ(coder->kinds(), "@@biffr");
    EXPECT_EQ(coder->values[0].object.get(), output.get());
    EXPECT_EQ(coder->values[1].object.get(), input.get());
    EXPECT_EQ(coder->values[3].number, 2);
    EXPECT_EQ(coder->values[4].real, 0.5f);
    EXPECT_EQ(coder->values[5].real, 0.25f);
    EXPECT_EQ(coder->values[6].object.get(), owner.get());
    EXPECT_EQ(coder->values[6].kind, 'r');  // the owner only as a reference

    // Starts from zeros, so 0.5 and 0.25 can only have come from the coder.
    auto decoded = gainWithValues(0, 0);
    decoded->initWithCoder(coder);
    EXPECT_EQ(decoded->getOutputProcessor(), output.get());
    EXPECT_EQ(decoded->getInputProcessor(), input.get());
    EXPECT_EQ(decoded->getApplied(), (std::vector<float> { 0.5f, 0.25f }));
    EXPECT_EQ(decoded->getSuperobject(), owner.get());
    // Decoding must use up every recorded value. One left over would be taken by whatever is read
    // next from the same archive.
    EXPECT_EQ(coder->position, coder->values.size());

    // The coder hands back the very objects it was given, so both processors now name the same
    // neighbours and each has to be detached.
    decoded->disconnectFromNeighbours();
    processor->disconnectFromNeighbours();
}

TEST_F(GNAudioProcessorCodingTest, OlderArchivesHaveNoOwner)
{
    struct Case {
        const char* what;
        std::map<std::string, int32_t> versions;
        bool readsOwner;
    };
    // The owner is read from version 3 on. The processor's own version decides if there is one,
    // otherwise the mixer's does: with processor 1 and mixer 3, the 1 wins and no owner is read.
    const Case cases[] = {
        { "version 3", { { "GNAudioProcessor", 3 } }, true },
        { "version 2", { { "GNAudioProcessor", 2 } }, false },
        { "no version", {}, false },
        { "a mixer's archive of version 3", { { "GNAudioMixer", 3 } }, true },
        { "a mixer's archive of version 2", { { "GNAudioMixer", 2 } }, false },
        { "its own version counts first", { { "GNAudioProcessor", 1 }, { "GNAudioMixer", 3 } }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNOwned<GNModelObject> owner = GNModelObject::allocAndInit();
        GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
        coder->versions = c.versions;
        // Two null neighbours and a false flag. After false there is neither a count nor a float,
        // so the owner is the fourth value.
        coder->encodeObject(nullptr);
        coder->encodeObject(nullptr);
        coder->encodeBool(false);
        // Written in every case, also where it must be ignored. The position then tells the cases
        // apart: 4 when the owner was read, 3 when the reader stopped before it.
        coder->encodeObjectReference(owner);
        GNOwned<GNAudioProcessor> processor = GNAudioProcessor::allocAndInit();
        processor->initWithCoder(coder);
        EXPECT_EQ(processor->hasSuperobject(), c.readsOwner);
        EXPECT_EQ(coder->position, c.readsOwner ? 4u : 3u);
    }
}

TEST_F(GNAudioProcessorCodingTest, WhatAProcessorDoesNotArchiveIsWrittenAsNull)
{
    // Turns off the three optional parts, to show which of them keep a place in the archive and
    // which vanish from it.
    class Sparse : public TestGainProcessor {
    public:
        bool archivesOutputProcessor() override { return false; }
        bool archivesInputProcessor() override { return false; }
        bool archivesParameterValues() override { return false; }
    };
    GNOwned<Sparse> processor = GNAllocAndInit<Sparse>();
    GNOwned<GNAudioProcessor> neighbour = GNAudioProcessor::allocAndInit();
    // A real output neighbour is connected, so the null in the first value comes from the override
    // and not from a missing connection.
    GNAudioProcessorConnect(processor, neighbour);
    GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
    processor->encodeWithCoder(coder);
    // Neighbours that are not archived still take their two places as nulls, which keeps the order
    // fixed for the reader. Parameter values are different: the false flag stands alone, without
    // count or floats.
    EXPECT_EQ(coder->kinds(), "@@br");
    EXPECT_EQ(coder->values[0].object.get(), nullptr);
    EXPECT_EQ(coder->values[2].number, 0);
    processor->disconnectFromNeighbours();
}

TEST_F(GNAudioProcessorCodingTest, PlugInsAreArchivedByIdentifierAndStateOnce)
{
    KnownPlugIn known("Test Gain", "TestGainProcessor", GNAudioPlugInDescription::StateOK);
    GNAudioProcessor* plugIn = known.get()->createProcessor();
    ASSERT_NE(plugIn, nullptr);
    EXPECT_EQ(plugIn->getPlugInDescription(), known.get());
    plugIn->setParameterValue(0.75f, 0);

    GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
    // A plug-in has to go through encodeProcessorWithCoder, which writes the identifier needed to
    // find its description again. Encoding it directly raises instead.
    const Raised refused = raisedBy([&] { plugIn->encodeWithCoder(coder); });
    EXPECT_EQ(refused.name, "GNCodingException");
    EXPECT_EQ(refused.reason, "Audio PlugIns cannot be encoded directly.");

    // Drops anything recorded before the exception, so the indexes below start at the first
    // identifier.
    coder->values.clear();
    GNAudioProcessor::encodeProcessorWithCoder(plugIn, coder);
    GNAudioProcessor::encodeProcessorWithCoder(plugIn, coder);  // the same processor again
    GNOwned<GNAudioProcessor> builtIn = GNAudioProcessor::allocAndInit();
    GNAudioProcessor::encodeProcessorWithCoder(builtIn, coder);
    // Two values for each of the two plug-in writes, then a single null for the built-in
    // processor, which has no description to name: 2 + 2 + 1 = 5.
    ASSERT_EQ(coder->kinds(), "@@@@@");
    EXPECT_EQ(textOf(static_cast<GNString*>(coder->values[0].object.get())), "Test Gain");
    auto* state = dynamic_cast<GNData*>(coder->values[1].object.get());
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->isMutable());
    EXPECT_EQ(coder->values[3].object.get(), state);  // captured once
    EXPECT_EQ(coder->values[4].object.get(), nullptr);
    // States already captured are kept in the coder's user info, which is how the second write
    // finds the first one's data object. The count is 1 because the same processor was written
    // twice and the built-in one adds no entry.
    auto* states = static_cast<GNDictionary*>(coder->getUserInfo()->getObjectForKey(text("parameterStates")));
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->getCount(), 1);

    // Read back: the description makes the processor, the state sets it.
    coder->versions["GNString"] = 3;
    // The string class's version selects the plug-in format. With the 3 set above, a state object
    // is expected after the identifier; below 3 the reader would look for a count and floats
    // there.
    auto* decoded = dynamic_cast<TestGainProcessor*>(GNAudioProcessor::processorWithCoder(coder));
    ASSERT_NE(decoded, nullptr);
    EXPECT_NE(decoded, plugIn);
    EXPECT_EQ(decoded->getPlugInDescription(), known.get());
    EXPECT_EQ(decoded->getParameterValue(0), 0.75f);
}

TEST_F(GNAudioProcessorCodingTest, OldArchivesHoldPlugInValuesInline)
{
    // The description is in StateInvalid, yet the first case below still expects a processor from
    // it.
    KnownPlugIn known("Test Gain", "TestGainProcessor", GNAudioPlugInDescription::StateInvalid);
    struct Case {
        const char* identifier;
        bool makesProcessor;
    };
    const Case cases[] = { { "Test Gain", true }, { "Nobody's Gain", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
        coder->versions["GNString"] = 2;
        coder->encodeObject(text(c.identifier));
        // The inline form: a count, then that many floats, directly after the identifier. There is
        // no state object that could be skipped as a whole.
        coder->encodeInt(2);
        coder->encodeFloat(0.125f);
        coder->encodeFloat(0.5f);
        // A marker the reader must not touch. Identifier, count and two floats make four values,
        // so reading has to stop at position 4, just before it.
        coder->encodeObject(text("what follows"));
        auto* processor = dynamic_cast<TestGainProcessor*>(GNAudioProcessor::processorWithCoder(coder));
        EXPECT_EQ(processor != nullptr, c.makesProcessor);
        if (processor) {
            EXPECT_EQ(processor->getParameterValue(0), 0.125f);
            EXPECT_EQ(processor->getParameterValue(1), 0.5f);
        }
        // the values are read either way
        EXPECT_EQ(coder->position, 4u);
    }
    // null: nothing follows
    GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
    // A null identifier ends the slot at once. This matches the single null that
    // encodeProcessorWithCoder writes for a built-in processor.
    coder->encodeObject(nullptr);
    EXPECT_EQ(GNAudioProcessor::processorWithCoder(coder), nullptr);
    EXPECT_EQ(coder->position, 1u);
}

TEST_F(GNAudioProcessorCodingTest, OnlyUsableDescriptionsMakeProcessors)
{
    struct Case {
        int32_t state;
        bool makesProcessor;
    };
    // States 0 and 3 let a description make a processor, 1 and 2 do not.
    const Case cases[] = { { 0, true }, { 1, false }, { 2, false }, { 3, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Declared inside the loop, so each description leaves the registry before the next one
        // with the same identifier is added.
        KnownPlugIn known("Test Gain", "TestGainProcessor", c.state);
        EXPECT_EQ(known.get()->createProcessor() != nullptr, c.makesProcessor);
    }
    // State 3 is usable, so the null result below comes from the class name, which matches no
    // processor class.
    KnownPlugIn unregistered("Ghost", "NoSuchProcessorClass", 3);
    LogCapture log;
    EXPECT_EQ(unregistered.get()->createProcessor(), nullptr);

    // Among equal identifiers the last usable one wins over a later unusable one.
    KnownPlugIn usable("Twin", "TestGainProcessor", 3);
    // Registered after the usable twin. A search that simply took the last match would return this
    // one, and one that ignored the state could not tell them apart.
    KnownPlugIn missing("Twin", "TestGainProcessor", 1);
    EXPECT_EQ(GNAudioPlugInDescription::findDescriptionWithIdentifier(text("Twin")), usable.get());
    EXPECT_EQ(GNAudioPlugInDescription::findDescriptionWithIdentifier(text("Nobody")), nullptr);
    // Equality ignores the validation state: these two differ in it and are still equal.
    EXPECT_TRUE(usable.get()->isEqual(missing.get()));
}

// Through the binary archiver: neighbours and owner come back as the decoded
// objects, and the processor's own values are written in their order.
TEST_F(GNAudioProcessorCodingTest, ProcessorsRoundTripThroughTheArchiver)
{
    auto processor = gainWithValues(0.5f, 0.25f);
    GNOwned<GNAudioProcessor> input = GNAudioProcessor::allocAndInit();
    GNOwned<GNAudioProcessor> output = GNAudioProcessor::allocAndInit();
    GNOwned<GNModelObject> owner = GNModelObject::allocAndInit();
    GNAudioProcessorConnect(input, processor);
    GNAudioProcessorConnect(processor, output);
    processor->setSuperobject(owner);

    // The owner is listed beside the processor because the processor writes it only as a
    // reference, which does not bring it into the archive. The neighbours need no such entry, as
    // they are written as full objects.
    auto* read = binaryRoundTrip<GNList>(GNList::createWithObjects(owner.get(), processor.get()),
        { "GNAudioProcessor", "TestGainProcessor", "GNModelObject" });
    // Done before the checks, since a failing ASSERT leaves the test at once and would skip it.
    processor->disconnectFromNeighbours();
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getCount(), 2);
    auto* decoded = dynamic_cast<TestGainProcessor*>(read->getObjectAtIndex(1));
    ASSERT_NE(decoded, nullptr);
    GNAudioProcessor* decodedOutput = decoded->getOutputProcessor();
    GNAudioProcessor* decodedInput = decoded->getInputProcessor();
    ASSERT_NE(decodedOutput, nullptr);
    ASSERT_NE(decodedInput, nullptr);
    EXPECT_NE(decodedOutput, output.get());
    // Neighbours and processor point at each other, so each must be decoded once and shared. A
    // second copy of the processor made while reading a neighbour would fail here.
    EXPECT_EQ(decodedOutput->getInputProcessor(), decoded);
    EXPECT_EQ(decodedInput->getOutputProcessor(), decoded);
    EXPECT_EQ(decoded->getApplied(), (std::vector<float> { 0.5f, 0.25f }));
    EXPECT_EQ(decoded->getSuperobject(), read->getObjectAtIndex(0));
    decoded->disconnectFromNeighbours();

    // A processor alone: version 3, no neighbours, the values, and an owner
    // outside the archive written as 0.
    auto alone = gainWithValues(0.125f, -1.0f);
    // This owner is not part of the graph being archived, so the reference to it has nothing to
    // name.
    alone->setSuperobject(owner);
    GraphStreamHead head = readGraphStreamHead(archivedGraph(alone));
    ASSERT_TRUE(head.valid);
    EXPECT_EQ(head.versions["GNAudioProcessor"], 3);
    // One object in all: the reference to the owner has not pulled it into the archive.
    EXPECT_EQ(head.objectClasses, (std::vector<std::string> { "TestGainProcessor" }));
    // Starts at -1 so that a 0 found below was really read from the stream.
    int32_t number = -1;
    char flag = 0;
    float value = 0;
    for (int32_t neighbour = 0; neighbour < 2; ++neighbour) {
        ASSERT_TRUE(head.values->readInt(&number));
        EXPECT_EQ(number, 0);
    }
    ASSERT_TRUE(head.values->readChar(&flag));
    // The archiver stores a true flag as the character Y, here saying that a count and values
    // follow.
    EXPECT_EQ(flag, 'Y');
    ASSERT_TRUE(head.values->readInt(&number));
    EXPECT_EQ(number, 2);
    for (float expected : { 0.125f, -1.0f }) {
        ASSERT_TRUE(head.values->readFloat(&value));
        EXPECT_EQ(value, expected);
    }
    ASSERT_TRUE(head.values->readInt(&number));
    EXPECT_EQ(number, 0);
    // The stream must end here. An extra value after the owner would still be readable and show up
    // as a failure.
    EXPECT_FALSE(head.values->readInt(&number));
}

// Archives written value by value with the class versions of older
// programs: the owner is read from version 3 on (also when only an old
// mixer's version says 3), and a later version reads as version 3 does.
// The document, a list, holds the processor and its owner, as an
// arrangement's archive holds its mixer.
TEST_F(GNAudioProcessorCodingTest, UnarchiverFollowsTheVersionRules)
{
    struct Case {
        const char* what;
        std::vector<ArchivedClass> versions;
        bool readsOwner;
    };
    // A stored version of 0 counts as having none, so the mixer's version decides: 0 with mixer 3
    // reads the owner. A stored 1 is a real version and blocks it, even with mixer 3.
    const Case cases[] = {
        { "version 3", { { "GNAudioProcessor", 3 } }, true },
        { "version 4", { { "GNAudioProcessor", 4 } }, true },
        { "version 2", { { "GNAudioProcessor", 2 } }, false },
        { "version 0", { { "GNAudioProcessor", 0 } }, false },
        { "an old mixer's archive of version 3", { { "GNAudioProcessor", 0 }, { "GNAudioMixer", 3 } }, true },
        { "an old mixer's archive of version 2", { { "GNAudioProcessor", 0 }, { "GNAudioMixer", 2 } }, false },
        { "its own version counts first", { { "GNAudioProcessor", 1 }, { "GNAudioMixer", 3 } }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ArchivedClass> classes = { { "GNList", 0 } };
        classes.insert(classes.end(), c.versions.begin(), c.versions.end());
        classes.push_back({ "GNModelObject", 0 });
        // Class numbers start at 1 and the owner's class is last, so its number equals the size of
        // the table. With one version entry that is 3, with a mixer entry 4, while the processor's
        // class stays 2.
        const int32_t ownerClass = static_cast<int32_t>(classes.size());
        // The second argument gives each object's class, in object order: 1 is the list, 2 the
        // processor, 3 the owner. The stream then holds their values in the same order, with 0
        // standing for null.
        GNData* data = handWrittenGraph(classes, { 1, 2, ownerClass }, [&](GNTypedStream* stream) {
            stream->writeInt(2);  // the document: the processor and its owner
            stream->writeInt(2);
            stream->writeInt(3);
            // The processor's values begin here: no output, no input, then a flag, a count of 1
            // and one float.
            stream->writeInt(0);
            stream->writeInt(0);
            writeArchivedBool(stream, true);
            stream->writeInt(1);
            stream->writeFloat(0.375f);
            // Archives without owner support end after the float. A reader that wrongly expected
            // an owner would find nothing left to read.
            if (c.readsOwner)
                stream->writeInt(3);
        });
        auto* document
            = dynamic_cast<GNList*>(unarchivedGraph(data, { "GNAudioProcessor", "GNModelObject" }));
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(document->getCount(), 2);
        auto* processor = dynamic_cast<GNAudioProcessor*>(document->getObjectAtIndex(0));
        ASSERT_NE(processor, nullptr);
        EXPECT_EQ(processor->getSuperobject(), c.readsOwner ? document->getObjectAtIndex(1) : nullptr);
    }
}

// A damaged archive can name as a processor's owner an object that nothing
// else in it keeps, so the owner goes when reading ends. The processor then
// has no owner, and the walk to its root, which every undo registration
// takes, stops at the processor instead of entering freed memory.
TEST_F(GNAudioProcessorCodingTest, AnOwnerNothingKeepsLeavesTheProcessorWithoutOne)
{
    // The processor is object 1 and so the document itself. Its owner, object 2, is named just
    // once, by the reference written last, and no list holds it as in the test above.
    GNData* data = handWrittenGraph({ { "GNAudioProcessor", 3 }, { "GNModelObject", 0 } }, { 1, 2 },
        [](GNTypedStream* stream) {
            stream->writeInt(0);
            stream->writeInt(0);
            writeArchivedBool(stream, false);
            stream->writeInt(2);
        });
    auto* processor = dynamic_cast<GNAudioProcessor*>(unarchivedGraph(data, { "GNAudioProcessor", "GNModelObject" }));
    ASSERT_NE(processor, nullptr);
    EXPECT_FALSE(processor->hasSuperobject());
    EXPECT_EQ(processor->getRootObject(), processor);
}

// Plug-ins inside another object's archive: identifier and state, the state
// of a processor written twice standing once in the archive.
TEST_F(GNAudioProcessorCodingTest, PlugInSlotsRoundTripThroughTheArchiver)
{
    KnownPlugIn known("Test Gain", "TestGainProcessor", GNAudioPlugInDescription::StateOK);
    GNAudioProcessor* plugIn = known.get()->createProcessor();
    ASSERT_NE(plugIn, nullptr);
    plugIn->setParameterValue(0.75f, 0);
    plugIn->setParameterValue(0.25f, 1);
    PlugInSlotsForCoding* slots = PlugInSlotsForCoding::create();
    slots->slots[0] = plugIn;
    // The same processor in two slots, to show that its state is shared in the archive although
    // each slot is written separately.
    slots->slots[1] = plugIn;
    slots->slots[2] = GNAudioProcessor::create();

    GraphStreamHead head = readGraphStreamHead(archivedGraph(slots));
    ASSERT_TRUE(head.valid);
    // The reader needs this version to expect state objects instead of inline values.
    EXPECT_EQ(head.versions["GNString"], 3);
    // The slots, the identifier and one state.
    ASSERT_EQ(head.objectClasses.size(), 3u);
    EXPECT_EQ(std::count(head.objectClasses.begin(), head.objectClasses.end(), "GNData"), 1);
    // Two object numbers for each plug-in slot, identifier then state, and one for the slot with
    // the built-in processor.
    int32_t numbers[5] = {};
    for (int32_t& number : numbers)
        ASSERT_TRUE(head.values->readInt(&number));
    // Object numbers start at 1, so number n stands at index n - 1. The number 0 is kept for null.
    EXPECT_EQ(head.objectClasses[static_cast<size_t>(numbers[0] - 1)], "GNString");
    EXPECT_EQ(head.objectClasses[static_cast<size_t>(numbers[1] - 1)], "GNData");
    EXPECT_EQ(numbers[2], numbers[0]);
    EXPECT_EQ(numbers[3], numbers[1]);
    EXPECT_EQ(numbers[4], 0);  // the built-in processor

    // Inside a document, whose immutable objects (identifiers and states)
    // read their values before the other objects do.
    auto* document = binaryRoundTrip<GNList>(GNList::createWithObjects(slots), { "PlugInSlotsForCoding" });
    ASSERT_NE(document, nullptr);
    auto* read = dynamic_cast<PlugInSlotsForCoding*>(document->getLastObject());
    ASSERT_NE(read, nullptr);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto* decoded = dynamic_cast<TestGainProcessor*>(read->slots[i].get());
        ASSERT_NE(decoded, nullptr);
        EXPECT_NE(decoded, plugIn);
        EXPECT_EQ(decoded->getPlugInDescription(), known.get());
        EXPECT_EQ(decoded->getParameterValue(0), 0.75f);
        EXPECT_EQ(decoded->getParameterValue(1), 0.25f);
    }
    // Only identifier and state are archived, not which processor it was. One processor in two
    // slots therefore comes back as two processors with equal values.
    EXPECT_NE(read->slots[0].get(), read->slots[1].get());
    // The built-in processor was written as null, so its slot comes back empty.
    EXPECT_EQ(read->slots[2].get(), nullptr);
}

// Archives whose strings are older than version 3 hold the values inline;
// an unknown plug-in's values are read and dropped, so the next slot reads
// its own.
TEST_F(GNAudioProcessorCodingTest, UnarchiverReadsInlinePlugInValuesOfOldArchives)
{
    KnownPlugIn known("Test Gain", "TestGainProcessor", GNAudioPlugInDescription::StateOK);
    // With classes 1 to 3 as listed, the objects are the list (1), the two strings (2 and 3) and
    // the slots (4). String version 2 makes the slots read inline values.
    GNData* data = handWrittenGraph({ { "GNList", 0 }, { "PlugInSlotsForCoding", 0 }, { "GNString", 2 } },
        { 1, 3, 3, 2 }, [](GNTypedStream* stream) {
            stream->writeInt(1);  // the document: the slots
            stream->writeInt(4);
            writeArchivedString(stream, "Test Gain");
            writeArchivedString(stream, "Nobody's Gain");
            // Slot 0 names string 3, then holds a count of 3 and three floats. If the reader gave
            // up at the unknown name, slot 1 would take that count as its identifier.
            stream->writeInt(3);  // an unknown plug-in
            stream->writeInt(3);
            for (float value : { 0.9f, 0.8f, 0.7f })
                stream->writeFloat(value);
            // Slot 1 names string 2, the known plug-in, with a count of 2 and its floats. The
            // final 0 leaves slot 2 empty.
            stream->writeInt(2);
            stream->writeInt(2);
            stream->writeFloat(0.125f);
            stream->writeFloat(0.5f);
            stream->writeInt(0);
        });
    LogCapture log;
    auto* document = dynamic_cast<GNList*>(unarchivedGraph(data, { "PlugInSlotsForCoding" }));
    ASSERT_NE(document, nullptr);
    auto* read = dynamic_cast<PlugInSlotsForCoding*>(document->getLastObject());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->slots[0].get(), nullptr);
    auto* decoded = dynamic_cast<TestGainProcessor*>(read->slots[1].get());
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getParameterValue(0), 0.125f);
    EXPECT_EQ(decoded->getParameterValue(1), 0.5f);
    EXPECT_EQ(read->slots[2].get(), nullptr);
}

// Archives from version 3 on hold each plug-in's state as a data object: a
// typed stream of the count and that many floats, here written by hand. A
// state cut short sets the values it holds; an unknown plug-in's state is
// read and dropped.
TEST_F(GNAudioProcessorCodingTest, UnarchiverAppliesStatesWrittenAsTypedStreams)
{
    KnownPlugIn known("Test Gain", "TestGainProcessor", GNAudioPlugInDescription::StateOK);
    // Writes the count as given, whatever the number of floats, so that a damaged state can be
    // built too. The bytes are copied into a vector and do not depend on the stream afterwards.
    auto state = [](int32_t count, std::initializer_list<float> values) {
        GNTypedStream* stream = GNTypedStream::create();
        stream->initForWritingWithData(nullptr);
        stream->writeInt(count);
        for (float value : values)
            stream->writeFloat(value);
        // Writing is finished before the data is taken, so that the bytes copied below are
        // complete.
        stream->finishWriting();
        const auto* bytes = static_cast<const uint8_t*>(stream->getData()->bytes());
        return std::vector<uint8_t>(bytes, bytes + stream->getData()->getLength());
    };
    const std::vector<uint8_t> whole = state(2, { 0.625f, 0.375f });
    // Announces three values but holds one.
    const std::vector<uint8_t> cut = state(3, { 0.125f });
    // The document, the identifiers and states (immutable: read first), the slots.
    GNData* data = handWrittenGraph(
        { { "GNList", 0 }, { "PlugInSlotsForCoding", 0 }, { "GNString", 3 }, { "GNData", 0 } },
        { 1, 3, 3, 4, 4, 2 }, [&](GNTypedStream* stream) {
            stream->writeInt(1);
            // The slots are object 6, after the list (1), two strings (2 and 3) and two states (4
            // and 5).
            stream->writeInt(6);
            writeArchivedString(stream, "Test Gain");
            writeArchivedString(stream, "Nobody's Gain");
            writeArchivedData(stream, 0, whole);
            writeArchivedData(stream, 0, cut);
            // Read in pairs of identifier and state: (3, 4) is the unknown plug-in with the whole
            // state, (2, 4) the known one with that same state, and (2, 5) the known one with the
            // cut state.
            for (int32_t number : { 3, 4, 2, 4, 2, 5 })  // unknown with a state, then two known
                stream->writeInt(number);
        });
    auto* document = dynamic_cast<GNList*>(unarchivedGraph(data, { "PlugInSlotsForCoding" }));
    ASSERT_NE(document, nullptr);
    auto* read = dynamic_cast<PlugInSlotsForCoding*>(document->getLastObject());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->slots[0].get(), nullptr);
    auto* first = dynamic_cast<TestGainProcessor*>(read->slots[1].get());
    auto* second = dynamic_cast<TestGainProcessor*>(read->slots[2].get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getParameterValue(0), 0.625f);
    EXPECT_EQ(first->getParameterValue(1), 0.375f);
    // Just the one value present is applied. The two missing ones are neither set to zero nor a
    // reason to lose the processor.
    EXPECT_EQ(second->getApplied(), (std::vector<float> { 0.125f }));
}
