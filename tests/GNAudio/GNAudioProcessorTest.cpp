/*
 * Each test builds one or more processors, drives them the way an audio host would and checks
 * values, buffer addresses and call order. For sound, processors are configured, connected and
 * started, the last one is asked to render and pulls its input from those before it, and the chain
 * is stopped and disconnected at the end. For parameters and MIDI, events go in through the
 * processor's queue or a buffer's own list, are worked by processQueuedEvents and are then read
 * back one by one or visited. The remaining tests cover parameter text, observer flags, saved
 * parameter states and undo. The helpers at the top supply stereo buffers and ready-made
 * processors whose sizes agree with each other.
 */
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNStorage.h"
#include "tests/GNAudio/support/TestProcessors.h"
#include "tests/support/EditingContextHelpers.h"
#include "tests/support/UndoTreeHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using GNAudioProcessorTest = PoolTest;

// Stereo buffers of a fixed size that a test hands to a chain.
struct StereoBuffers {
    static constexpr int32_t kFrames = 128;
    // Both arrays hold kFrames samples, and stereoGain takes the same constant as its default
    // buffer size. A test that renders more frames than this writes past the arrays.
    float left[kFrames];
    float right[kFrames];
    // These pointers refer to the arrays of this very object. A copied StereoBuffers would still
    // point into the one it was copied from, so build it where it is used and pass on only its
    // channels.
    float* channels[2] = { left, right };

    // The default of 9 is a marker that no expected result equals. A 9 left after rendering means
    // the buffer was not touched, while a 0 means it was cleared.
    explicit StereoBuffers(float value = 9.0f)
    {
        for (int32_t i = 0; i < kFrames; ++i)
            left[i] = right[i] = value;
    }
};

// The formats, size and rate are set while the processor is stopped, because their setters raise
// once it runs. The final clearApplied leaves the list of applied values empty, so that getApplied
// later shows just what the test itself caused and not the gain set here.
GNOwned<TestGainProcessor> stereoGain(float gain, int32_t bufferSize = StereoBuffers::kFrames)
{
    GNOwned<TestGainProcessor> processor = TestGainProcessor::allocAndInit();
    processor->setInputChannelFormat(GNAudioStereo);
    processor->setOutputChannelFormat(GNAudioStereo);
    processor->setBufferSize(bufferSize);
    processor->setSampleRate(48000);
    processor->setParameterValue(gain, 0);
    processor->clearApplied();
    return processor;
}

// A processor whose parameter 0 is a switch and parameter 1 a choice.
class ChoiceProcessor : public GNAudioProcessor {
public:
    // Parameter 0 gets type 1, whose values read as "No" or "Yes", and parameter 1 gets type 2,
    // whose values are looked up among the names below.
    int32_t getParameterType(int32_t index) override { return index + 1; }
    GNList* getParameterValueNames(int32_t index) override
    {
        return index == 1 ? GNList::createWithObjects(GNString::createWithCString("Low"),
                                GNString::createWithCString("High"))
                          : nullptr;
    }
};

// Records the chain calls it receives, with the kinds they carry.
class ChainRecorder : public GNAudioProcessor {
public:
    ChainRecorder() = default;
    void setRecord(const char* name, std::vector<std::string>* record)
    {
        // The record is borrowed, not owned. It has to outlive the recorder's last callback and
        // has to be set before the first one, since both callbacks write through the pointer
        // without a null check. Several recorders share one record, which is what makes the order
        // between them visible.
        _name = name;
        _record = record;
    }
    void willChangeConfiguration(GNAudioProcessor*, GNModelObjectChangeKind* kind) override
    {
        _record->push_back(_name + " will " + textOf(kind->getName()));
    }
    void didChangeConfiguration(GNAudioProcessor*, GNModelObjectChangeKind* kind) override
    {
        _record->push_back(_name + " did " + textOf(kind->getName()));
    }

private:
    std::string _name;
    std::vector<std::string>* _record = nullptr;
};

// Copies the samples so that a single EXPECT_EQ compares a whole channel. The count must not
// exceed the length of the buffer, as nothing here checks it.
std::vector<float> samples(const float* buffer, int32_t count = StereoBuffers::kFrames)
{
    return std::vector<float>(buffer, buffer + count);
}

} // namespace

TEST_F(GNAudioProcessorTest, ANewProcessorIsStoppedUnconnectedAndEmpty)
{
    GNOwned<GNAudioProcessor> processor = GNAudioProcessor::allocAndInit();
    EXPECT_FALSE(processor->isRunning());
    EXPECT_EQ(processor->getBufferSize(), 0);
    EXPECT_EQ(processor->getSampleRate(), 0.0);
    EXPECT_EQ(processor->getInputChannelFormat(), 0);
    EXPECT_EQ(processor->getOutputChannelFormat(), 0);
    EXPECT_EQ(processor->getInputProcessor(), nullptr);
    EXPECT_EQ(processor->getOutputProcessor(), nullptr);
    EXPECT_FALSE(processor->hasSuperobject());
    EXPECT_FALSE(processor->isBypassed());
    EXPECT_FALSE(processor->isProcessingOffline());
    EXPECT_EQ(processor->getNextBufferEvent(), nullptr);
    EXPECT_EQ(textOf(processor->getName()), "GNAudioProcessor");
    EXPECT_EQ(textOf(processor->getControllerClassname()), "GNGenericAudioProcessorCtrl");
    EXPECT_EQ(processor->getTailTime(), 0.0);
    EXPECT_EQ(processor->getLatency(), 0.0);
    EXPECT_EQ(processor->getParameterCount(), 0);
    // With a parameter count of 0, index 3 names no parameter. These getters still answer with
    // defaults instead of raising, so a caller may ask for any of them without checking the count
    // first.
    EXPECT_EQ(processor->getParameterMaxValue(3), 1.0f);
    EXPECT_EQ(textOf(processor->getParameterName(3)), "");
    EXPECT_TRUE(processor->isParameterAutomatable(3));
    EXPECT_EQ(processor->getParameterValueNames(3), nullptr);

    struct Formats {
        GNAudioChannelFormat input;
        GNAudioChannelFormat output;
        bool supported;
    };
    // One or two outputs are accepted with up to two inputs. Having no input is fine, as for a
    // processor that makes its own sound, but having no output is not. The row with 0x102 shows
    // that the test is on the channel count, which is two there, and not on the raw format number.
    const Formats formats[] = {
        { 0, 1, true }, { 1, 2, true }, { 2, 2, true }, { 2, 1, true },
        { 4, 2, false },     // four inputs
        { 2, 6, false },     // six outputs
        { 0x102, 2, true },  // a bus of two
        { 2, 0, false },
    };
    for (const Formats& f : formats) {
        SCOPED_TRACE(std::to_string(f.input) + " to " + std::to_string(f.output));
        EXPECT_EQ(processor->supportsChannelFormats(f.input, f.output), f.supported);
    }
    processor->setInputChannelFormat(6);
    EXPECT_EQ(processor->getInputChannelCount(), 6);
    EXPECT_EQ(processor->getInputChannelDescriptions()->getCount(), 1);  // "Dolby51"
    // Channels and descriptions need not be equal in number: format 6 has six channels under a
    // single description, while 0x104 has four channels with one description each. Code that loops
    // over descriptions must take its bound from the list and not from the channel count.
    processor->setOutputChannelFormat(0x104);
    EXPECT_EQ(processor->getOutputChannelCount(), 4);
    EXPECT_EQ(processor->getOutputChannelDescriptions()->getCount(), 4);
}

TEST_F(GNAudioProcessorTest, ParameterValuesReadAsText)
{
    GNOwned<ChoiceProcessor> choices = GNAllocAndInit<ChoiceProcessor>();
    GNOwned<GNAudioProcessor> plain = GNAudioProcessor::allocAndInit();
    struct Case {
        GNAudioProcessor* processor;
        int32_t index;
        float value;
        const char* text;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A choice drops the fraction of its value to get an index, so 1.9 gives 1 and "High", while
    // 2.0 gives 2, one past the last name. Converting 3e9 or NaN to an int is undefined in C++, so
    // the range has to be checked on the float, before the conversion. The float nearest to
    // -12.345 lies slightly further from zero, which is why two decimals give -12.35.
    const Case cases[] = {
        { plain, 0, 0.5f, "0.50" },
        { plain, 0, -12.345f, "-12.35" },
        { choices, 0, 0.0f, "No" },
        { choices, 0, 0.2f, "Yes" },
        { choices, 1, 0.0f, "Low" },
        { choices, 1, 1.9f, "High" },
        { choices, 1, 2.0f, "" },   // beyond the names
        { choices, 1, -1.0f, "" },
        { choices, 1, 3e9f, "" },   // beyond the range of an int
        { choices, 1, nan, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.value));
        EXPECT_EQ(textOf(c.processor->getParameterValueString(c.index, c.value)), c.text);
    }
    EXPECT_EQ(textOf(plain->getCurrentParameterValueString(0)), "0.00");
}

TEST_F(GNAudioProcessorTest, TheRunningConfigurationCannotChange)
{
    auto processor = stereoGain(1.0f);
    processor->run();
    // Each setter is wrapped in a function so that raisedBy can call it and catch what it raises,
    // and one loop can hold all four to the same rule. The new values differ from those stereoGain
    // set, so a setter that got through would show in the checks after the loop.
    const std::vector<std::pair<const char*, std::function<void()>>> setters = {
        { "sample rate", [&] { processor->setSampleRate(44100); } },
        { "buffer size", [&] { processor->setBufferSize(64); } },
        { "input format", [&] { processor->setInputChannelFormat(GNAudioMono); } },
        { "output format", [&] { processor->setOutputChannelFormat(GNAudioMono); } },
    };
    for (const auto& [name, set] : setters) {
        SCOPED_TRACE(name);
        const Raised raised = raisedBy(set);
        EXPECT_EQ(raised.name, "GNAssertionException");
        EXPECT_NE(raised.reason.find("GNAudioProcessor.cpp: !_isRunning."), std::string::npos);
        EXPECT_TRUE(processor->isRunning());
    }
    // A refused setter must leave the old value in place as well as raise. After stop the same
    // sample rate setter succeeds, so the refusal depends on running alone and is not permanent.
    EXPECT_EQ(processor->getSampleRate(), 48000.0);
    EXPECT_EQ(processor->getBufferSize(), StereoBuffers::kFrames);
    processor->stop();
    EXPECT_FALSE(processor->isRunning());
    processor->setSampleRate(44100);
    EXPECT_EQ(processor->getSampleRate(), 44100.0);
}

TEST_F(GNAudioProcessorTest, OwnInputBuffersOnlyWhereProcessingInPlaceCannotServe)
{
    struct Case {
        const char* what;
        bool inPlace;
        GNAudioChannelFormat input;
        GNAudioChannelFormat output;
        bool hasOutputProcessor;
        bool needsBuffers;
    };
    // Processing in place uses the output buffers as inputs too, so there must be at least as many
    // outputs as inputs. Mono to stereo needs one and has two, which fits; stereo to mono needs
    // two and has one, so the processor must bring its own. The last row differs from the first
    // only in having no processor after it, and that alone makes own buffers necessary.
    const Case cases[] = {
        { "in place, outputs wide enough", true, GNAudioStereo, GNAudioStereo, true, false },
        { "in place, more outputs than inputs", true, GNAudioMono, GNAudioStereo, true, false },
        { "in place, fewer outputs than inputs", true, GNAudioStereo, GNAudioMono, true, true },
        { "not in place", false, GNAudioStereo, GNAudioStereo, true, true },
        { "at the end of a chain", true, GNAudioStereo, GNAudioStereo, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNOwned<TestGainProcessor> processor = TestGainProcessor::allocAndInit();
        GNOwned<GNAudioProcessor> next = GNAudioProcessor::allocAndInit();
        processor->setCanProcessInPlace(c.inPlace);
        processor->setInputChannelFormat(c.input);
        processor->setOutputChannelFormat(c.output);
        processor->setBufferSize(32);
        if (c.hasOutputProcessor)
            GNAudioProcessorConnect(processor, next);
        // The need is known from the configuration and connections before running, but the buffers
        // themselves exist only between run and stop. Connect first and run afterwards, as here,
        // so that run sees the final answer.
        EXPECT_EQ(processor->needsInputBuffers(), c.needsBuffers);
        processor->run();
        EXPECT_EQ(processor->getOwnInputBuffers() != nullptr, c.needsBuffers);
        // Starting from -1 proves that both values are written. Otherwise a start that was never
        // set could pass for the expected 0.
        int32_t start = -1, length = -1;
        processor->getProcessingRange(&start, &length);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(length, 32);
        processor->stop();
        EXPECT_EQ(processor->getOwnInputBuffers(), nullptr);
        processor->disconnectFromNeighbours();
        EXPECT_EQ(next->getInputProcessor(), nullptr);
    }
}

TEST_F(GNAudioProcessorTest, RenderingAloneClearsThenProcessesInPlace)
{
    auto processor = stereoGain(3.0f);
    GNOwned<GNAudioProcessor> next = GNAudioProcessor::allocAndInit();
    GNAudioProcessorConnect(processor, next);  // not the end: no own buffers
    processor->run();
    // The buffers begin at 9 and the gain is 3, so processing without clearing first would leave
    // 27 in each sample. Zeros show that a processor without an input is fed silence and not
    // whatever the caller's buffers held.
    StereoBuffers outputs;
    processor->renderOutput(outputs.channels, StereoBuffers::kFrames);
    EXPECT_EQ(processor->lastInputs, outputs.channels);
    EXPECT_EQ(processor->lastOutputs, outputs.channels);
    EXPECT_EQ(samples(outputs.left), std::vector<float>(StereoBuffers::kFrames, 0.0f));
    EXPECT_EQ(samples(outputs.right), std::vector<float>(StereoBuffers::kFrames, 0.0f));
    processor->stop();
    processor->disconnectFromNeighbours();
}

TEST_F(GNAudioProcessorTest, RenderingSkipsABufferWithoutOutputs)
{
    auto processor = stereoGain(3.0f);
    processor->run();
    StereoBuffers outputs;
    // One missing channel is enough to skip the whole buffer. The left channel is valid, yet it
    // keeps its 9s, so it is neither cleared nor processed, and lastOutputs stays null because
    // processing was never reached.
    float* missing[2] = { outputs.left, nullptr };
    processor->renderOutput(missing, StereoBuffers::kFrames);
    processor->renderOutput(nullptr, StereoBuffers::kFrames);
    EXPECT_EQ(processor->lastOutputs, nullptr);
    EXPECT_EQ(samples(outputs.left), std::vector<float>(StereoBuffers::kFrames, 9.0f));
    processor->stop();
}

TEST_F(GNAudioProcessorTest, AChainIsPulledFromItsLastProcessor)
{
    GNOwned<TestSourceProcessor> source = TestSourceProcessor::allocAndInit();
    source->setOutputChannelFormat(GNAudioStereo);
    source->setLevel(0.25f);
    auto half = stereoGain(0.5f);
    auto triple = stereoGain(3.0f);
    half->setCanProcessInPlace(false);  // renders through its own input buffers
    GNAudioProcessorConnect(source, half);
    GNAudioProcessorConnect(half, triple);

    // The origin is not connected to the chain and only lends its configuration. Starting the
    // chain gives each processor the origin's buffer size and rate, so the 48000 that stereoGain
    // set becomes 44100. The start is made on the last processor and reaches back to the source.
    GNOwned<GNAudioProcessor> origin = GNAudioProcessor::allocAndInit();
    origin->setBufferSize(StereoBuffers::kFrames);
    origin->setSampleRate(44100);
    triple->startChain(origin, nullptr);
    for (GNAudioProcessor* p : { static_cast<GNAudioProcessor*>(source.get()), static_cast<GNAudioProcessor*>(half.get()),
             static_cast<GNAudioProcessor*>(triple.get()) }) {
        EXPECT_TRUE(p->isRunning());
        EXPECT_EQ(p->getBufferSize(), StereoBuffers::kFrames);
        EXPECT_EQ(p->getSampleRate(), 44100.0);
    }

    StereoBuffers outputs;
    triple->renderOutput(outputs.channels, StereoBuffers::kFrames);
    // The source puts its level of 0.25 on the left and twice that on the right, so the results
    // are 0.25 * 0.5 * 3 = 0.375 and 0.5 * 0.5 * 3 = 0.75. These numbers are exact in binary
    // floating point, which is why the samples can be compared for equality.
    EXPECT_EQ(samples(outputs.left), std::vector<float>(StereoBuffers::kFrames, 0.25f * 0.5f * 3.0f));
    EXPECT_EQ(samples(outputs.right), std::vector<float>(StereoBuffers::kFrames, 0.5f * 0.5f * 3.0f));
    EXPECT_EQ(half->lastInputs, half->getOwnInputBuffers());

    // From the end of the chain: the last processor renders into its own
    // input buffers and processes in place on them.
    source->processFromEndOfChain(StereoBuffers::kFrames, 44100, GNAudioStereo, nullptr);
    float** own = triple->getOwnInputBuffers();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(triple->lastInputs, own);
    EXPECT_EQ(triple->lastOutputs, own);
    EXPECT_EQ(samples(own[0]), std::vector<float>(StereoBuffers::kFrames, 0.25f * 0.5f * 3.0f));

    // The chain was started from its last processor and is stopped from its first; either end
    // reaches all three. Disconnecting the middle one afterwards undoes both connections at once.
    source->stopChain(origin, nullptr);
    for (GNAudioProcessor* p : { static_cast<GNAudioProcessor*>(source.get()), static_cast<GNAudioProcessor*>(half.get()),
             static_cast<GNAudioProcessor*>(triple.get()) })
        EXPECT_FALSE(p->isRunning());
    half->disconnectFromNeighbours();
}

TEST_F(GNAudioProcessorTest, ConfigurationChangesTravelBothWaysOnce)
{
    std::vector<std::string> record;
    GNOwned<ChainRecorder> a = GNAllocAndInit<ChainRecorder>();
    GNOwned<ChainRecorder> b = GNAllocAndInit<ChainRecorder>();
    GNOwned<ChainRecorder> c = GNAllocAndInit<ChainRecorder>();
    a->setRecord("a", &record);
    b->setRecord("b", &record);
    c->setRecord("c", &record);
    GNAudioProcessorConnect(a, b);
    GNAudioProcessorConnect(b, c);
    GNOwned<GNModelObjectChangeKind> kind = GNModelObjectChangeKind::createWithName("sampleRateChangeKind");
    // The change starts in the middle of the chain. The processor itself hears it first, then the
    // one after it, then the one before it, and none hears it twice even though each neighbour is
    // linked back to the sender. The did round keeps the same order as the will round.
    b->propagateWillChangeConfiguration(b, nullptr, kind);
    b->propagateDidChangeConfiguration(b, nullptr, kind);
    EXPECT_EQ(record, (std::vector<std::string> { "b will sampleRateChangeKind", "c will sampleRateChangeKind",
                          "a will sampleRateChangeKind", "b did sampleRateChangeKind", "c did sampleRateChangeKind",
                          "a did sampleRateChangeKind" }));
    b->disconnectFromNeighbours();
}

TEST_F(GNAudioProcessorTest, QueuedParameterChangesApplyInTheOrderMade)
{
    auto processor = stereoGain(1.0f);
    // Three changes to the same parameter are queued to show that they are not merged into the
    // last one: each is applied in turn. The MIDI event between them and the change to parameter 1
    // does not hold that change up and adds nothing to the applied values.
    for (float value : { 0.1f, 0.5f, 0.9f })
        processor->addEvent(GNAudioProcessorEvent::eventWithParameter(0, value, 0));
    processor->addEvent(GNAudioProcessorEvent::eventWithMidiEvent(GNMidiEvent::createNoteOn(0, 60, 100), 0));
    processor->addEvent(GNAudioProcessorEvent::eventWithParameter(1, 0.25f, 0));
    processor->processQueuedEvents();
    EXPECT_EQ(processor->getApplied(), (std::vector<float> { 0.1f, 0.5f, 0.9f, 0.25f }));
    EXPECT_EQ(processor->getParameterValue(0), 0.9f);  // the last change made stays
    // Without a list of buffer events the queued MIDI events go.
    EXPECT_EQ(processor->getNextBufferEvent(), nullptr);
    // The first call emptied the queue, so a second one applies nothing and the count stays at 4.
    processor->processQueuedEvents();
    EXPECT_EQ(processor->getApplied().size(), 4u);
}

TEST_F(GNAudioProcessorTest, QueuedEventsComeBeforeTheBuffersOwn)
{
    auto processor = stereoGain(1.0f);
    GNAudioProcessorEvent* own = GNAudioProcessorEvent::eventWithMidiEvent(GNMidiEvent::createNoteOn(0, 60, 1), 5);
    GNAudioProcessorEvent* ownParameter = GNAudioProcessorEvent::eventWithParameter(0, 0.3f, 10);
    GNAudioProcessorEvent* late = GNAudioProcessorEvent::eventWithMidiEvent(GNMidiEvent::createNoteOn(0, 61, 1), 200);
    // The offsets are measured against a buffer of 128 frames: 5 and 10 lie inside it, 200 does
    // not. The queued parameter change is applied before the list's, giving 0.7 and then 0.3.
    // Reading then yields the queued note and the note at 5, passes over the applied parameter
    // event and stops at 200.
    GNList* bufferEvents = GNList::createWithObjects(own, ownParameter, late);
    GNAudioProcessorEvent* queued = GNAudioProcessorEvent::eventWithMidiEvent(GNMidiEvent::createNoteOn(0, 62, 1), 0);
    processor->addEvent(GNAudioProcessorEvent::eventWithParameter(0, 0.7f, 0));
    processor->addEvent(queued);

    processor->setBufferEvents(bufferEvents);
    processor->processQueuedEvents();
    EXPECT_EQ(processor->getApplied(), (std::vector<float> { 0.7f, 0.3f }));
    EXPECT_EQ(processor->getNextBufferEvent(), queued);
    EXPECT_EQ(processor->getNextBufferEvent(), own);
    EXPECT_EQ(processor->getNextBufferEvent(), nullptr);  // the next one lies beyond the buffer
    EXPECT_EQ(processor->getNextBufferEvent(), nullptr);
    EXPECT_EQ(bufferEvents->getCount(), 3);  // the caller's list is left as it was

    // reading the same buffer again starts over
    processor->setBufferEvents(bufferEvents);
    EXPECT_EQ(processor->getNextBufferEvent(), queued);
    EXPECT_EQ(processor->getNextBufferEvent(), own);
    // the next buffer's own parameter events apply again, the queued ones not
    processor->clearApplied();
    processor->setBufferEvents(GNList::createWithObjects(ownParameter));
    processor->processQueuedEvents();
    EXPECT_EQ(processor->getApplied(), std::vector<float> { 0.3f });
    EXPECT_EQ(processor->getNextBufferEvent(), nullptr);
}

// Visiting a buffer's events in one pass answers what reading them one at a
// time answers, and leaves the reading where that would.
TEST_F(GNAudioProcessorTest, VisitingTheBuffersEventsAnswersWhatReadingThemAnswers)
{
    struct Event {
        bool parameter;
        int32_t offset;
    };
    struct Case {
        const char* name;
        std::vector<Event> queued;
        std::vector<Event> own;  // null list when empty
        bool applyQueued;        // parameters of the list count as applied
        int32_t readFirst;       // events read one at a time before the visit
        std::vector<int32_t> expectedNotes;  // note numbers, in the order visited
    };
    // In the second case the events are numbered 0 to 2 in the queue and 3 to 6 in the list.
    // Numbers 1 and 4 are parameters already applied and are passed over. Number 5 at offset 200
    // ends the visit, so number 6 is never reached although its offset of 6 lies inside the
    // buffer. Events are thus expected in order of offset, and a late one hides all that follow,
    // even a whole list when it is in the queue.
    const Case cases[] = {
        { "no list", {}, {}, false, 0, {} },
        { "queued first, then the list up to the buffer's end",
            { { false, 0 }, { true, 0 }, { false, 3 } }, { { false, 5 }, { true, 10 }, { false, 200 }, { false, 6 } },
            true, 0, { 0, 2, 3 } },
        { "unapplied parameters of the list are visited", {}, { { true, 0 }, { false, 1 } }, false, 0, { 0, 1 } },
        { "a queued event beyond the buffer ends the visit", { { false, 300 } }, { { false, 1 } }, true, 0, {} },
        { "what was read before is not visited again", { { false, 0 } }, { { false, 1 }, { false, 2 }, { false, 3 } },
            true, 2, { 2, 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A processor with the case's events, the first readFirst of them
        // read. Events carry their position as note number (parameter events
        // as value), numbered queued first.
        auto prepare = [&c] {
            auto processor = stereoGain(1.0f);
            int32_t number = 0;
            auto make = [&number](const Event& e) {
                const int32_t n = number++;
                return e.parameter ? GNAudioProcessorEvent::eventWithParameter(0, float(n), e.offset)
                                   : GNAudioProcessorEvent::eventWithMidiEvent(
                                       GNMidiEvent::createNoteOn(0, uint8_t(n), 1), e.offset);
            };
            for (const Event& e : c.queued)
                processor->addEvent(make(e));
            GNList* own = c.own.empty() ? nullptr : GNList::createWithObjects();
            for (const Event& e : c.own)
                own->addObject(make(e));
            // The order matters: the queue is filled first, then the list is set, then both are
            // worked. An empty list is passed as null, so the cases cover a processor without any
            // list as well.
            processor->setBufferEvents(own);
            if (c.applyQueued)
                processor->processQueuedEvents();
            for (int32_t i = 0; i < c.readFirst; ++i)
                EXPECT_NE(processor->getNextBufferEvent(), nullptr);
            return processor;
        };
        auto positionOf = [](GNAudioProcessorEvent* event) {
            return event->isParameterEvent() ? int32_t(event->getParameterValue())
                                             : int32_t(event->getMidiEvent()->getParameter1());
        };

        // Reading uses up the position in the buffer, so the two ways each get a processor of
        // their own, prepared alike. Both are compared with the written expectation and not just
        // with each other, since they could agree on a wrong answer.
        auto reader = prepare();
        std::vector<int32_t> read;
        while (GNAudioProcessorEvent* event = reader->getNextBufferEvent())
            read.push_back(positionOf(event));
        auto visitor = prepare();
        std::vector<int32_t> visited;
        visitor->forEachBufferEvent([&](GNAudioProcessorEvent* event) { visited.push_back(positionOf(event)); });

        EXPECT_EQ(read, c.expectedNotes);
        EXPECT_EQ(visited, c.expectedNotes);
        EXPECT_EQ(visitor->getNextBufferEvent(), nullptr);  // nothing is left to read after the visit
    }
}

TEST_F(GNAudioProcessorTest, EveryBufferPathAllocatesNothing)
{
    GNOwned<TestSourceProcessor> source = TestSourceProcessor::allocAndInit();
    source->setOutputChannelFormat(GNAudioStereo);
    auto first = stereoGain(0.5f);
    auto last = stereoGain(2.0f);
    GNAudioProcessorConnect(source, first);
    GNAudioProcessorConnect(first, last);
    GNOwned<GNAudioProcessor> origin = GNAudioProcessor::allocAndInit();
    origin->setBufferSize(StereoBuffers::kFrames);
    last->startChain(origin, nullptr);
    GNOwned<GNStorage> watched = GNStorage::allocAndInit();
    last->addParameterStorage(watched);
    // The list of the buffer's events is made before and kept by the caller.
    GNList* events = GNList::createWithObjects(
        GNAudioProcessorEvent::eventWithMidiEvent(GNMidiEvent::createNoteOn(0, 60, 100), 3),
        GNAudioProcessorEvent::eventWithParameter(0, 2.5f, 4));
    // This queued 2.0 is applied before the 2.5 from the buffer's list, so the parameter must end
    // at 2.5. Seeing 2.0 at the end would mean that the order was reversed or that the list was
    // not worked.
    last->addEvent(GNAudioProcessorEvent::eventWithParameter(0, 2.0f, 0));
    StereoBuffers outputs;
    {
        // The scope covers only what happens for each buffer: setting the list, rendering at the
        // end and in the middle of the chain, reading events and processing from the end.
        // Connecting, starting, queueing and making the list stay outside, as they are allowed to
        // allocate. The observer registered above brings setting its flag under the same rule.
        GNNoAllocationScope tripwire;
        last->setBufferEvents(events);
        last->renderOutput(outputs.channels, StereoBuffers::kFrames);
        while (last->getNextBufferEvent()) { }
        source->processFromEndOfChain(StereoBuffers::kFrames, 48000, GNAudioStereo, nullptr);
        last->setBufferEvents(nullptr);
        first->renderOutput(outputs.channels, StereoBuffers::kFrames);
    }
    EXPECT_EQ(last->getParameterValue(0), 2.5f);
    EXPECT_TRUE(GNAudioProcessor::takeParameterChange(watched, 0));
    last->removeParameterStorage(watched);
    last->stopChain(origin, nullptr);
    first->disconnectFromNeighbours();
}

TEST_F(GNAudioProcessorTest, WithoutWorkingQueuedEventsTheListKeepsItsParameterEvents)
{
    auto processor = stereoGain(1.0f);
    GNAudioProcessorEvent* parameter = GNAudioProcessorEvent::eventWithParameter(0, 0.3f, 0);
    // A parameter event drops out of reading only once processQueuedEvents has applied it. Without
    // that call it is still handed to the reader, who would otherwise miss the change altogether.
    processor->setBufferEvents(GNList::createWithObjects(parameter));
    EXPECT_EQ(processor->getNextBufferEvent(), parameter);
}

TEST_F(GNAudioProcessorTest, QueuedEventsAreReleasedOffTheAudioThread)
{
    auto processor = stereoGain(1.0f);
    GNAudioProcessorEvent* event = GNAudioProcessorEvent::eventWithParameter(0, 0.5f, 0);
    // Later counts are compared with this one and not with a fixed number, so the test does not
    // depend on how many references the event has when it is made.
    const int32_t ours = event->getRetainCount();
    processor->addEvent(event);
    EXPECT_EQ(event->getRetainCount(), ours + 1);
    {
        GNNoAllocationScope tripwire;
        // Releasing the last reference frees memory, which the audio thread must not do. The event
        // is therefore only marked as finished, and the processor's reference stays until addEvent
        // or stop gives it up on the other side.
        processor->processQueuedEvents();
    }
    EXPECT_EQ(event->getRetainCount(), ours + 1);  // handed back, not released
    // The next addEvent releases what the audio thread finished with, then
    // queues the event again.
    processor->addEvent(event);
    EXPECT_EQ(event->getRetainCount(), ours + 1);
    // An event still waiting in the processor is queued as a copy.
    processor->addEvent(event);
    EXPECT_EQ(event->getRetainCount(), ours + 1);
    processor->processQueuedEvents();
    EXPECT_EQ(processor->getApplied(), (std::vector<float> { 0.5f, 0.5f, 0.5f }));
    processor->run();
    processor->stop();  // stopping releases what the audio thread finished with
    EXPECT_EQ(event->getRetainCount(), ours);
}

TEST_F(GNAudioProcessorTest, ParameterChangesSetTheObserversFlags)
{
    auto processor = stereoGain(1.0f);
    GNOwned<GNStorage> first = GNStorage::allocAndInit();
    GNOwned<GNStorage> second = GNStorage::allocAndInit();
    // Registering gives the storage one flag for each parameter, all cleared, whatever its size
    // was. Without this the count of 7 would stay and old contents could pass for changes.
    first->setCount(7);  // whatever it held before
    processor->addParameterStorage(first);
    processor->addParameterStorage(second);
    ASSERT_EQ(first->getCount(), processor->getParameterCount());
    EXPECT_FALSE(GNAudioProcessor::takeParameterChange(first, 0));

    {
        GNNoAllocationScope tripwire;
        // The value comes first and the index second, the reverse of eventWithParameter. This sets
        // parameter 1 to 0.5, so only flag 1 is raised. Swapped arguments would still compile,
        // with the float silently converted to an index.
        processor->setParameterValue(0.5f, 1);
        processor->notifyParameterObservers(7);  // beyond the storages: nothing
        processor->notifyParameterObservers(-1);
    }
    EXPECT_FALSE(GNAudioProcessor::takeParameterChange(first, 0));
    EXPECT_TRUE(GNAudioProcessor::takeParameterChange(first, 1));
    EXPECT_FALSE(GNAudioProcessor::takeParameterChange(first, 1));  // taken clears it
    // Each storage has flags of its own, so taking the change from the first does not use it up
    // for the second. Several observers can therefore follow the same processor at their own pace.
    EXPECT_TRUE(GNAudioProcessor::takeParameterChange(second, 1));

    processor->removeParameterStorage(first);
    processor->setParameterValue(0.5f, 0);
    EXPECT_FALSE(GNAudioProcessor::takeParameterChange(first, 0));
    EXPECT_TRUE(GNAudioProcessor::takeParameterChange(second, 0));
    processor->removeParameterStorage(second);
    processor->removeParameterStorage(second);  // not registered: nothing
}

TEST_F(GNAudioProcessorTest, ParameterStatesAreTypedStreams)
{
    auto processor = stereoGain(0.5f);
    processor->setParameterValue(1.0f, 1);
    GNData* state = processor->createParameterState();
    const auto* bytes = static_cast<const uint8_t*>(state->bytes());
    // The stream is compared byte for byte, so any change to its layout or byte order fails here.
    // Such a change would also keep states saved earlier from being read.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + state->getLength()),
        (std::vector<uint8_t> { 0x69, 0, 0, 0, 2, 0x66, 0x3F, 0, 0, 0, 0x66, 0x3F, 0x80, 0, 0 }));

    auto other = stereoGain(0.0f);
    other->setParameterState(state);
    EXPECT_EQ(other->getApplied(), (std::vector<float> { 0.5f, 1.0f }));

    // A state cut short sets what it holds; a state of another kind sets nothing.
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<float> applied;
    };
    // The first row is the stream from above, cut before its second value: the 0.5 is still
    // applied and the other parameter is left alone. The second row has the same beginning but an
    // entry of another type where a value is due, and nothing is applied. Even empty data is
    // accepted without raising.
    const Case cases[] = {
        { { 0x69, 0, 0, 0, 2, 0x66, 0x3F, 0, 0, 0, 0x66, 0x3F }, { 0.5f } },
        { { 0x69, 0, 0, 0, 2, 0x69, 0, 0, 0, 1 }, {} },
        { { 0x66, 0x3F, 0, 0, 0 }, {} },
        { {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        LogCapture log;
        other->clearApplied();
        other->setParameterState(GNData::createWithBytes(c.bytes.data(), static_cast<int64_t>(c.bytes.size())));
        EXPECT_EQ(other->getApplied(), c.applied);
    }
}

TEST_F(GNAudioProcessorTest, TheSuperobjectIsUndoable)
{
    GNUndoManager* undoManager = GNUndoManager::create();
    GNRef<InUndoTree<GNAudioProcessor>> processor
        = GNRef<InUndoTree<GNAudioProcessor>>::adopt(InUndoTree<GNAudioProcessor>::allocAndInitInTree(undoManager));
    GNOwned<GNModelObject> owner = GNModelObject::allocAndInit();
    processor->setSuperobject(owner);
    processor->setSuperobject(owner);  // the same owner: nothing to undo
    EXPECT_TRUE(processor->hasSuperobject());
    EXPECT_EQ(processor->getSuperobject(), owner.get());
    // This has to be an assertion that ends the test, because the lines below reach into the undo
    // record by position and need it to exist. A count of 1 after two calls shows that setting the
    // same owner again recorded nothing.
    ASSERT_EQ(undoCount(undoManager), 1);
    EXPECT_EQ(selectorOf(undoAt(undoManager, 0)), "setSuperobject");
    EXPECT_EQ(signatureOf(undoAt(undoManager, 0)), "v@");
    // Undoing calls setSuperobject with the former value, none, and that call records its own
    // inverse at position 1. Invoking that second entry is what brings the owner back.
    EXPECT_TRUE(undoAt(undoManager, 0)->invoke());
    EXPECT_FALSE(processor->hasSuperobject());
    EXPECT_TRUE(undoAt(undoManager, 1)->invoke());  // redo
    EXPECT_EQ(processor->getSuperobject(), owner.get());
}

TEST_F(GNAudioProcessorTest, SwitchesAreSharedWithTheAudioThread)
{
    // The processor is never run here, so both switches can be set and read while it is stopped.
    auto processor = stereoGain(1.0f);
    processor->setBypass(true);
    EXPECT_TRUE(processor->isBypassed());
    processor->setProcessingOffline(true);
    // it follows the device, which is online
    EXPECT_FALSE(processor->isProcessingOffline());
}
