#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "tests/GNAudio/support/TestProcessors.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/ValueCoder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using GNAudioProcessorCodingTest = PoolTest;

GNString* text(const char* characters)
{
    return GNString::createWithCString(characters);
}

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
    ~KnownPlugIn() { GNAudioPlugInDescription::getKnownPlugIns()->removeObjectIdenticalTo(_description); }
    GNAudioPlugInDescription* get() const { return _description; }

private:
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
    ASSERT_EQ(coder->kinds(), "@@biffr");
    EXPECT_EQ(coder->values[0].object.get(), output.get());
    EXPECT_EQ(coder->values[1].object.get(), input.get());
    EXPECT_EQ(coder->values[3].number, 2);
    EXPECT_EQ(coder->values[4].real, 0.5f);
    EXPECT_EQ(coder->values[5].real, 0.25f);
    EXPECT_EQ(coder->values[6].object.get(), owner.get());
    EXPECT_EQ(coder->values[6].kind, 'r');  // the owner only as a reference

    auto decoded = gainWithValues(0, 0);
    decoded->initWithCoder(coder);
    EXPECT_EQ(decoded->getOutputProcessor(), output.get());
    EXPECT_EQ(decoded->getInputProcessor(), input.get());
    EXPECT_EQ(decoded->getApplied(), (std::vector<float> { 0.5f, 0.25f }));
    EXPECT_EQ(decoded->getSuperobject(), owner.get());
    EXPECT_EQ(coder->position, coder->values.size());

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
        coder->encodeObject(nullptr);
        coder->encodeObject(nullptr);
        coder->encodeBool(false);
        coder->encodeObjectReference(owner);
        GNOwned<GNAudioProcessor> processor = GNAudioProcessor::allocAndInit();
        processor->initWithCoder(coder);
        EXPECT_EQ(processor->hasSuperobject(), c.readsOwner);
        EXPECT_EQ(coder->position, c.readsOwner ? 4u : 3u);
    }
}

TEST_F(GNAudioProcessorCodingTest, WhatAProcessorDoesNotArchiveIsWrittenAsNull)
{
    class Sparse : public TestGainProcessor {
    public:
        bool archivesOutputProcessor() override { return false; }
        bool archivesInputProcessor() override { return false; }
        bool archivesParameterValues() override { return false; }
    };
    GNOwned<Sparse> processor = GNAllocAndInit<Sparse>();
    GNOwned<GNAudioProcessor> neighbour = GNAudioProcessor::allocAndInit();
    GNAudioProcessorConnect(processor, neighbour);
    GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
    processor->encodeWithCoder(coder);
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
    const Raised refused = raisedBy([&] { plugIn->encodeWithCoder(coder); });
    EXPECT_EQ(refused.name, "GNCodingException");
    EXPECT_EQ(refused.reason, "Audio PlugIns cannot be encoded directly.");

    coder->values.clear();
    GNAudioProcessor::encodeProcessorWithCoder(plugIn, coder);
    GNAudioProcessor::encodeProcessorWithCoder(plugIn, coder);  // the same processor again
    GNOwned<GNAudioProcessor> builtIn = GNAudioProcessor::allocAndInit();
    GNAudioProcessor::encodeProcessorWithCoder(builtIn, coder);
    ASSERT_EQ(coder->kinds(), "@@@@@");
    EXPECT_EQ(textOf(static_cast<GNString*>(coder->values[0].object.get())), "Test Gain");
    auto* state = dynamic_cast<GNData*>(coder->values[1].object.get());
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->isMutable());
    EXPECT_EQ(coder->values[3].object.get(), state);  // captured once
    EXPECT_EQ(coder->values[4].object.get(), nullptr);
    auto* states = static_cast<GNDictionary*>(coder->getUserInfo()->getObjectForKey(text("parameterStates")));
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->getCount(), 1);

    // Read back: the description makes the processor, the state sets it.
    coder->versions["GNString"] = 3;
    auto* decoded = dynamic_cast<TestGainProcessor*>(GNAudioProcessor::processorWithCoder(coder));
    ASSERT_NE(decoded, nullptr);
    EXPECT_NE(decoded, plugIn);
    EXPECT_EQ(decoded->getPlugInDescription(), known.get());
    EXPECT_EQ(decoded->getParameterValue(0), 0.75f);
}

TEST_F(GNAudioProcessorCodingTest, OldArchivesHoldPlugInValuesInline)
{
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
        coder->encodeInt(2);
        coder->encodeFloat(0.125f);
        coder->encodeFloat(0.5f);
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
    const Case cases[] = { { 0, true }, { 1, false }, { 2, false }, { 3, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        KnownPlugIn known("Test Gain", "TestGainProcessor", c.state);
        EXPECT_EQ(known.get()->createProcessor() != nullptr, c.makesProcessor);
    }
    KnownPlugIn unregistered("Ghost", "NoSuchProcessorClass", 3);
    LogCapture log;
    EXPECT_EQ(unregistered.get()->createProcessor(), nullptr);

    // Among equal identifiers the last usable one wins over a later unusable one.
    KnownPlugIn usable("Twin", "TestGainProcessor", 3);
    KnownPlugIn missing("Twin", "TestGainProcessor", 1);
    EXPECT_EQ(GNAudioPlugInDescription::findDescriptionWithIdentifier(text("Twin")), usable.get());
    EXPECT_EQ(GNAudioPlugInDescription::findDescriptionWithIdentifier(text("Nobody")), nullptr);
    EXPECT_TRUE(usable.get()->isEqual(missing.get()));
}
