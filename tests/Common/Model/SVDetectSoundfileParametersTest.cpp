/*
 * Tests a set of soundfile detection parameters from the outside: its presets, its pitch limits as
 * notes and as frequencies, tempos taken from file names, calls by method name, and its archives.
 * Most cases are tables of input and expected values, run on a new set for each row, with a trace
 * that names the row. The archive tests encode a set with unusual values, or write an older layout
 * by hand, then decode and compare. A file-scope pointer stands for the set the user has selected;
 * the fixture clears it around each test, and the tests that need a selection fill it first.
 */
#include "Common/Model/SVDetectSoundfileParameters.h"

#include "Common/Model/RKToneScale.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"

#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/ValueCoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

GNString* text(const char* literal)
{
    return GNString::createWithCString(literal);
}

GNFilePath* path(const char* posixPath)
{
    return GNFilePath::createWithPosixPath(text(posixPath));
}

// The set that selectedSet hands to createForFilePath. It lives at file scope because the callback
// takes no argument through which a test could pass its set. Null means that nothing is selected.
SVDetectSoundfileParameters* gSelected = nullptr;

SVDetectSoundfileParameters* selectedSet()
{
    return gSelected;
}

class DetectionParameters : public PoolTest {
protected:
    // The base class is set up first and torn down last, so its own set-up surrounds what is done
    // here. The pointer is cleared before the callback is registered, so a test that sets nothing
    // starts with no selection.
    void SetUp() override
    {
        PoolTest::SetUp();
        gSelected = nullptr;
        SVDetectSoundfileParameters::setSelectedSetFunction(selectedSet);
    }
    // The callback is registered on the class and not on one object, so it would outlive the test.
    // Taking it out again keeps later tests from asking this file for a selected set.
    void TearDown() override
    {
        SVDetectSoundfileParameters::setSelectedSetFunction(nullptr);
        gSelected = nullptr;
        PoolTest::TearDown();
    }
};

// The values in which the presets differ; what they have in common stands as literals in
// expectPreset. The four flags from tonal to margins are integers because they have three states:
// 0 no, 1 yes, 2 left to the detection.
struct Preset {
    int32_t lowNote;   // -1: the limit is -1 (decide)
    int32_t highNote;
    float separationPeakLimit;
    float sensitivity;
    float silence;
    int32_t tonal;
    int32_t eventBased;
    int32_t adapt;
    int32_t margins;
    int32_t separationMode;
    const char* title;
};

// Compares a whole set with one preset. The floats are compared exactly, as they are stored
// constants; the pitch limits are compared as note numbers, which spares the test from repeating
// frequencies. The last lines also demand no time track, no offset, no tone scale and a tempo of
// 120, so a preset has to clear whatever was set before it.
void expectPreset(SVDetectSoundfileParameters* p, const Preset& e)
{
    // One negative note stands for both limits, and highNote is then not looked at. The
    // frequencies are compared here because the note number of an undecided limit reads as 0, the
    // lowest note, and would hide the -1.
    if (e.lowNote < 0) {
        EXPECT_EQ(p->getLowPitchLimit(), -1.0f);
        EXPECT_EQ(p->getHighPitchLimit(), -1.0f);
    } else {
        EXPECT_EQ(p->getLowPitchLimitNoteNumber(), e.lowNote);
        EXPECT_EQ(p->getHighPitchLimitNoteNumber(), e.highNote);
    }
    EXPECT_EQ(p->getSeparationPeakLimit(), e.separationPeakLimit);
    EXPECT_EQ(p->getPitchDetectionSensitivity(), e.sensitivity);
    EXPECT_EQ(p->getSilenceNoteLimit(), e.silence);
    EXPECT_EQ(p->getMaxSlopeForPitchTransition(), 1.0f);
    EXPECT_EQ(p->notesHaveTonalMeaning(), e.tonal);
    EXPECT_EQ(p->wantsEventBasedPlayAlgorithm(), e.eventBased);
    EXPECT_EQ(p->shouldAdaptPitchTransition(), e.adapt);
    EXPECT_EQ(p->shouldSetMargins(), e.margins);
    EXPECT_FALSE(p->shouldSetTempoZeroToSoundZero());
    EXPECT_TRUE(p->needsChecking());
    EXPECT_EQ(p->getForwardHandleRatio(), 0.3f);
    EXPECT_EQ(p->getBackwardHandleRatio(), 0.2f);
    EXPECT_EQ(p->getForwardHandleLimit(), 0.2f);
    EXPECT_EQ(p->getBackwardHandleLimit(), 0.1f);
    EXPECT_EQ(p->getNoteSeparationMode(), e.separationMode);
    EXPECT_EQ(p->getTempoDefinitionMode(), 0);
    EXPECT_EQ(p->getTempoFromNameDigitOffset(), 1);
    EXPECT_EQ(p->getUserDefinedTempo(), 120.0);
    EXPECT_FALSE(p->hasTimeTrackOffset());
    EXPECT_EQ(p->getTimeTrackOffset(), 0.0);
    EXPECT_EQ(textOf(p->getTitle()), e.title);
    EXPECT_EQ(p->getTimeTrack(), nullptr);
    EXPECT_EQ(p->getToneScale(), nullptr);
}

constexpr Preset kMelodic { 12, 108, 1.0f, 0.4f, 0.02f, 1, 0, 1, 1, 0, "Melodic" };
// Differs from the polyphonic preset only in the separation mode, 1 against 2, and in the title.
// Against the melodic one, the upper limit falls from note 108 to 84, the sensitivity rises from
// 0.4 to 1, and the tonal, event-based and adapt flags are reversed.
constexpr Preset kPercussive { 12, 84, 1.0f, 1.0f, 0.02f, 0, 1, 0, 1, 1, "Percussive" };
constexpr Preset kPolyphonic { 12, 84, 1.0f, 1.0f, 0.02f, 0, 1, 0, 1, 2, "Polyphonic" };
// Here -1 in a float or in the separation mode, and 2 in a flag, mean that the detection decides.
// The tempo values do not take part in this: expectPreset still wants mode 0 and 120.
constexpr Preset kAutomatic { -1, -1, -1.0f, -1.0f, -1.0f, 2, 2, 2, 2, -1, "SVAutomaticSoundfileParameters" };

} // namespace

TEST_F(DetectionParameters, Presets)
{
    struct Case {
        void (*apply)(SVDetectSoundfileParameters*);
        const Preset* preset;
        const char* why;
    };
    expectPreset(SVDetectSoundfileParameters::create(), kMelodic);  // a new set
    // The last row goes through the automatic values first. It fails if the melodic defaults leave
    // a -1 or a 2 behind, for instance by pushing limits about instead of replacing both.
    const Case cases[] = {
        { [](SVDetectSoundfileParameters* p) { p->setMelodicDefaults(); }, &kMelodic, "melodic" },
        { [](SVDetectSoundfileParameters* p) { p->setPercussiveDefaults(); }, &kPercussive, "percussive" },
        { [](SVDetectSoundfileParameters* p) { p->setPolyphonicDefaults(); }, &kPolyphonic, "polyphonic" },
        { [](SVDetectSoundfileParameters* p) { p->setAutomaticDefaults(); }, &kAutomatic, "automatic" },
        { [](SVDetectSoundfileParameters* p) {
             p->setAutomaticDefaults();
             p->setMelodicDefaults();
         },
            &kMelodic, "back to melodic" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::create();
        // These four values are made different from what every preset should leave, so the check
        // after the preset shows that it resets them. On an untouched set the same expectations
        // would hold even if the preset ignored these values.
        parameters->setToneScale(RKToneScale::getDefaultToneScale());
        parameters->setTimeTrack(SVTimeTrack::create());
        parameters->setTimeTrackOffset(2.0);
        parameters->setUserDefinedTempo(90.0);
        c.apply(parameters);
        expectPreset(parameters, *c.preset);
    }
    // The title is replaced only by another string object.
    SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::create();
    // The pointers are compared, not the characters: applying the melodic defaults to a set that
    // is already melodic must keep the same string object. An equal but newly made string would
    // fail here.
    GNString* title = parameters->getTitle();
    parameters->setMelodicDefaults();
    EXPECT_EQ(parameters->getTitle(), title);
}

// The limits are the frequencies of key steps of the default tone scale,
// computed here on their own from its equal tuning.
TEST_F(DetectionParameters, PitchLimitsAreDefaultKeySteps)
{
    SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::create();
    struct Case {
        int32_t note;
        float hertz;
    };
    // Twelve key steps double the frequency. Note 12 is one octave above note 0 at about 8.1758
    // Hz, which gives 16.3516 Hz; note 84 is seven octaves above it, 8.1758 * 128 = 1046.5 Hz;
    // note 69 gives 8.1758 * 2^5.75 = 440 Hz.
    const Case cases[] = { { 12, 16.3516f }, { 84, 1046.5f }, { 108, 4186.0f }, { 69, 440.0f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        parameters->setLowPitchLimitNoteNumber(c.note);
        EXPECT_NEAR(parameters->getLowPitchLimit(), c.hertz, c.hertz * 2e-5f);
        long double exact = 8.1757989L * std::pow(2.0L, c.note / 12.0L);
        // The distance in cents, 1200 to the octave, so the tolerance means the same at every
        // pitch. It is tighter than the check above: a relative error of 2e-5 is about 0.035
        // cents, while only 0.01 is allowed here.
        EXPECT_NEAR(1200.0L * std::log2(parameters->getLowPitchLimit() / exact), 0.0L, 0.01L);
        EXPECT_EQ(parameters->getLowPitchLimitNoteNumber(), c.note);
    }
    // Each note is turned into a float frequency and back, so the way back must find the same key
    // step in spite of rounding. The loop goes through the high limit; the table above has used
    // the low one.
    for (int32_t note = 0; note <= 127; ++note) {
        parameters->setHighPitchLimitNoteNumber(note);
        EXPECT_EQ(parameters->getHighPitchLimitNoteNumber(), note);
    }
}

TEST_F(DetectionParameters, LimitsPushEachOther)
{
    struct Case {
        bool settingLow;
        int32_t low;
        int32_t high;
        int32_t note;
        int32_t expectedLow;
        int32_t expectedHigh;
    };
    // A limit gives way only when the other one passes it, and then lands one note beyond. In the
    // first row low goes from 12 to 70, above the high limit of 60, so high becomes 71. In the
    // second, high drops to 10, below the low limit of 12, so low becomes 9.
    const Case cases[] = {
        { true, 12, 60, 70, 70, 71 },   // the high limit moves above
        { false, 12, 108, 10, 9, 10 },  // the low limit moves below
        { true, 12, 60, 60, 60, 60 },   // equal limits are allowed
        { false, 50, 60, 55, 50, 55 },  // within the range nothing moves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::create();
        // The starting range goes through the same setters and can be pushed as well. A row
        // therefore needs low no greater than high, and low no greater than the 108 a new set
        // begins with, or the test would start from other numbers than it lists.
        parameters->setLowPitchLimitNoteNumber(c.low);
        parameters->setHighPitchLimitNoteNumber(c.high);
        if (c.settingLow)
            parameters->setLowPitchLimitNoteNumber(c.note);
        else
            parameters->setHighPitchLimitNoteNumber(c.note);
        EXPECT_EQ(parameters->getLowPitchLimitNoteNumber(), c.expectedLow);
        EXPECT_EQ(parameters->getHighPitchLimitNoteNumber(), c.expectedHigh);
    }
}

TEST_F(DetectionParameters, NumbersFromFileNames)
{
    struct Case {
        int32_t start;
        const char* name;
        int32_t number;
    };
    // The search begins at the given index and takes the first run of digits it meets. In
    // "Take1_Groove140" the digit 1 is at index 4, so starting at 0 or 4 gives 1, while 5 and 6
    // start behind it and give 140. A negative start counts as 0, and a name without digits from
    // there on gives 0.
    const Case cases[] = {
        { 0, "Beat 95bpm", 95 },
        { 0, "Beat 2000", 2000 },
        { 0, "Loop", 0 },
        { 6, "Take1_Groove140", 140 },
        { 0, "Take1_Groove140", 1 },
        { 4, "Take1_Groove140", 1 },
        { 5, "Take1_Groove140", 140 },
        { -3, "120 bpm", 120 },
        { 7, "120 bpm", 0 },     // at the end
        { 100, "120 bpm", 0 },   // past it
        { 0, "", 0 },
        { 0, "007", 7 },
        // Far more digits than an int holds: the number stops at the largest.
        { 0, "Beat 99999999999999999999", INT_MAX },
        { 0, "2147483647", INT_MAX },
        { 0, "2147483648", INT_MAX },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SVGetNumberFromFileName(c.start, text(c.name)), c.number);
    }
    // A null name gives 0, the same answer as a name without digits, so callers cannot tell the
    // two apart from the result.
    EXPECT_EQ(SVGetNumberFromFileName(0, nullptr), 0);
}

TEST_F(DetectionParameters, TempoFromTheFileName)
{
    struct Case {
        const char* path;
        int32_t offset;
        int32_t mode;
        double tempo;
    };
    // A usable number turns the mode into 1, user defined, with that number as the tempo.
    // Otherwise the mode becomes 3 and the tempo is 120. The limits show in the rows: 960 is
    // taken, 961 and 14 are not. The twenty-digit number stops at INT_MAX, so it is refused as too
    // large and cannot wrap round into the allowed range.
    const Case cases[] = {
        { "/music/Beat 95bpm.wav", 1, 1, 95.0 },
        { "/music/Beat 2000.wav", 1, 3, 120.0 },
        { "/music/Loop.wav", 1, 3, 120.0 },
        { "/music/Take1_Groove140.aif", 7, 1, 140.0 },
        { "/music/Take1_Groove140.aif", 1, 3, 120.0 },  // the number 1
        { "/music/120/Loop.wav", 1, 3, 120.0 },         // only the file's own name
        { "Beat 960", 1, 1, 960.0 },
        { "Beat 961", 1, 3, 120.0 },
        { "Beat 14", 1, 3, 120.0 },
        { "Beat 99999999999999999999", 1, 3, 120.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SVDetectSoundfileParameters* selected = SVDetectSoundfileParameters::create();
        // The percussive set has separation mode 1, where a new set has 0 and the automatic one
        // -1. The check below can thus tell that the values really came from the selected set.
        selected->setPercussiveDefaults();
        selected->setTempoDefinitionMode(SVDetectSoundfileParameters::TempoFromFileName);
        selected->setTempoFromNameDigitOffset(c.offset);
        gSelected = selected;
        SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::createForFilePath(path(c.path));
        // The result must be a set of its own, because its mode and tempo are overwritten for this
        // one file. Done on the selected set, this would replace mode 2, and the next file would
        // no longer get its tempo from its name.
        EXPECT_NE(parameters, selected);
        EXPECT_EQ(parameters->getTempoDefinitionMode(), c.mode);
        EXPECT_EQ(parameters->getUserDefinedTempo(), c.tempo);
        EXPECT_EQ(parameters->getNoteSeparationMode(), 1);  // the selected set's values
        EXPECT_EQ(selected->getTempoDefinitionMode(), 2);   // untouched
    }
}

TEST_F(DetectionParameters, SetsForFilesWithoutTempoFromTheirName)
{
    // Nothing selected: the automatic values.
    SVDetectSoundfileParameters* automatic = SVDetectSoundfileParameters::createForFilePath(path("/a/Beat 95.wav"));
    // The callback is registered but returns null, which counts as no selection. The 95 in the
    // name is not used either, since the automatic values have tempo mode 0 and keep 120.
    expectPreset(automatic, kAutomatic);
    // With no callback at all the outcome is the same as with one that returns null, and a null
    // path does not matter. The callback has to be put back afterwards, because the rest of the
    // test works with a selected set.
    SVDetectSoundfileParameters::setSelectedSetFunction(nullptr);
    expectPreset(SVDetectSoundfileParameters::createForFilePath(nullptr), kAutomatic);
    SVDetectSoundfileParameters::setSelectedSetFunction(selectedSet);

    SVDetectSoundfileParameters* selected = SVDetectSoundfileParameters::create();
    selected->setPolyphonicDefaults();
    selected->setTempoDefinitionMode(SVDetectSoundfileParameters::TempoFromFileName);
    selected->setTimeTrackOffset(1.5);
    selected->setToneScale(RKToneScale::getDefaultToneScale());
    SVTimeTrack* timeTrack = SVTimeTrack::create();
    selected->setTimeTrack(timeTrack);
    gSelected = selected;
    // Without a path the mode stays as selected.
    SVDetectSoundfileParameters* copy = SVDetectSoundfileParameters::createForFilePath(nullptr);
    // With no name to search, mode 2 is kept; it does not turn into 3, which stands for a name
    // that was searched without success.
    EXPECT_EQ(copy->getTempoDefinitionMode(), 2);
    EXPECT_EQ(copy->getNoteSeparationMode(), 2);
    EXPECT_TRUE(copy->hasTimeTrackOffset());
    EXPECT_EQ(copy->getTimeTrackOffset(), 1.5);
    // Title, tone scale and time track are compared as pointers: the new set refers to the same
    // objects as the selected one and does not duplicate them.
    EXPECT_EQ(copy->getTitle(), selected->getTitle());
    EXPECT_EQ(copy->getToneScale(), RKToneScale::getDefaultToneScale());
    EXPECT_EQ(copy->getTimeTrack(), timeTrack);
    // Another tempo mode leaves the name alone.
    selected->setTempoDefinitionMode(SVDetectSoundfileParameters::TempoUserDefined);
    // 88 is set so that it differs both from the 95 in the name and from the default of 120. Only
    // a plain copy of the selected tempo can give it.
    selected->setUserDefinedTempo(88.0);
    SVDetectSoundfileParameters* other = SVDetectSoundfileParameters::createForFilePath(path("/a/Beat 95.wav"));
    EXPECT_EQ(other->getTempoDefinitionMode(), 1);
    EXPECT_EQ(other->getUserDefinedTempo(), 88.0);
}

TEST_F(DetectionParameters, ValuesByName)
{
    SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::create();
    // An ASSERT that fails returns from this lambda only, and the test goes on with its next line.
    // The lambda must return void for the macro to compile.
    auto perform = [&](GNMethodInvocation* invocation) {
        ASSERT_NE(invocation, nullptr);
        EXPECT_TRUE(invocation->invoke());
    };
    // The signature gives the return type first and the argument types after it: "vi" returns
    // nothing and takes an int. The call has the same side effect as a direct one: high becomes
    // 10, below the low limit of 12, so low moves to 9, as is checked below.
    perform(GNMethodInvocation::createWithTargetSelectorAndSignature(parameters, "setHighPitchLimitNoteNumber", "vi",
        10));
    perform(GNMethodInvocation::createWithTargetSelectorAndSignature(parameters, "setNotesHaveTonalMeaning", "vb",
        true));
    perform(GNMethodInvocation::createWithTargetSelectorAndSignature(parameters, "setUserDefinedTempo", "vd", 95.5));
    perform(GNMethodInvocation::createWithTargetSelectorAndSignature(parameters, "setSilenceNoteLimit", "vf", 0.05f));
    perform(GNMethodInvocation::createWithTargetSelectorAndSignature(parameters, "setTitle", "v@", text("Mine")));
    EXPECT_EQ(parameters->getHighPitchLimitNoteNumber(), 10);
    EXPECT_EQ(parameters->getLowPitchLimitNoteNumber(), 9);
    EXPECT_EQ(parameters->getUserDefinedTempo(), 95.5);
    EXPECT_EQ(parameters->getSilenceNoteLimit(), 0.05f);
    EXPECT_EQ(textOf(parameters->getTitle()), "Mine");

    // A getter has no arguments, so its signature is the return type alone, and the 0 passed here
    // only fills the slot. After invoke, slot 0 holds the result; 9 differs from the 0 put in,
    // which proves that the slot was written.
    GNMethodInvocation* note
        = GNMethodInvocation::createWithTargetSelectorAndSignature(parameters, "getLowPitchLimitNoteNumber", "i", 0);
    perform(note);
    EXPECT_EQ(GNGetMethodInvocationArgument<int32_t>(note->getArguments(), 0), 9);
    GNMethodInvocation* tempo
        = GNMethodInvocation::createWithTargetSelectorAndSignature(parameters, "getUserDefinedTempo", "d", 0.0);
    perform(tempo);
    EXPECT_EQ(GNGetMethodInvocationArgument<double>(tempo->getArguments(), 0), 95.5);
    GNMethodInvocation* tonal
        = GNMethodInvocation::createWithTargetSelectorAndSignature(parameters, "notesHaveTonalMeaning", "i", 0);
    perform(tonal);
    EXPECT_EQ(GNGetMethodInvocationArgument<int32_t>(tonal->getArguments(), 0), 1);
    // A method name the set does not know shows as false from invoke, so the result has to be
    // looked at there.
    EXPECT_FALSE(GNMethodInvocation::createWithTargetSelectorAndSignature(parameters, "setNoSuchValue", "vi", 1)
                     ->invoke());
}

TEST_F(DetectionParameters, ArchiveRoundTripKeepsTheValuesAndTheThreeValuedFlags)
{
    SVDetectSoundfileParameters* source = SVDetectSoundfileParameters::create();
    source->setAutomaticDefaults();
    // These have to come after setAutomaticDefaults, which puts the digit offset back to 1, the
    // mode to 0 and takes away the time track offset.
    source->setTempoFromNameDigitOffset(4);
    source->setTempoDefinitionMode(2);
    source->setTimeTrackOffset(3.0);
    GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
    source->encodeWithCoder(coder);
    EXPECT_EQ(coder->versions["SVDetectSoundfileParameters"], 5);
    // One letter for each value in the order written: nine floats, the four three-valued flags as
    // ints, two bools, the tempo, the title, the slope, then separation mode, tempo mode and digit
    // offset. That makes 21 values. The order is the file format of version 5, so a change here
    // needs a new version number and a branch for reading the old one.
    EXPECT_EQ(coder->kinds(), "fffffffffiiiibbd@fiii");

    SVDetectSoundfileParameters* read = SVDetectSoundfileParameters::create();
    read->initWithCoder(coder);
    // The reader must take exactly as many values as were written. Taking one too few or too many
    // would shift everything that follows the set in a larger archive.
    EXPECT_EQ(coder->position, coder->values.size());
    EXPECT_EQ(read->notesHaveTonalMeaning(), 2);
    EXPECT_EQ(read->wantsEventBasedPlayAlgorithm(), 2);
    EXPECT_EQ(read->shouldAdaptPitchTransition(), 2);
    EXPECT_EQ(read->shouldSetMargins(), 2);
    EXPECT_EQ(read->getLowPitchLimit(), -1.0f);
    EXPECT_EQ(read->getSeparationPeakLimit(), -1.0f);  // "let the detection decide" survives
    EXPECT_EQ(read->getSilenceNoteLimit(), -1.0f);
    EXPECT_EQ(read->getNoteSeparationMode(), -1);
    EXPECT_EQ(read->getTempoDefinitionMode(), 2);
    EXPECT_EQ(read->getTempoFromNameDigitOffset(), 4);
    EXPECT_EQ(textOf(read->getTitle()), "SVAutomaticSoundfileParameters");
    EXPECT_FALSE(read->hasTimeTrackOffset());  // not archived
}

TEST_F(DetectionParameters, DecodingClampsValues)
{
    struct Case {
        float separation;
        float silence;
        double tempo;
        float expectedSeparation;
        float expectedSilence;
        double expectedTempo;
    };
    // The separation limit is brought to the nearest end of 0 to 2, so -0.5 gives 0 and 3 gives 2.
    // The others fall back to their defaults instead: a silence limit of 0.95 becomes 0.02 while
    // 0.9 stays, and a tempo of 14.99 becomes 120 while 15 stays.
    const Case cases[] = {
        { -0.5f, 0.95f, 10.0, 0.0f, 0.02f, 120.0 },
        { 3.0f, 0.9f, 15.0, 2.0f, 0.9f, 15.0 },
        { 1.5f, 0.1f, 14.99, 1.5f, 0.1f, 120.0 },
        // -1 lets the detection decide and survives; values beside it do not.
        { -1.0f, 0.1f, 120.0, -1.0f, 0.1f, 120.0 },
        { -1.5f, 0.1f, 120.0, 0.0f, 0.1f, 120.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        SVDetectSoundfileParameters* source = SVDetectSoundfileParameters::create();
        source->setSeparationPeakLimit(c.separation);
        source->setSilenceNoteLimit(c.silence);
        source->setUserDefinedTempo(c.tempo);
        GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
        source->encodeWithCoder(coder);
        SVDetectSoundfileParameters* read = SVDetectSoundfileParameters::create();
        read->initWithCoder(coder);
        EXPECT_EQ(read->getSeparationPeakLimit(), c.expectedSeparation);
        EXPECT_EQ(read->getSilenceNoteLimit(), c.expectedSilence);
        EXPECT_EQ(read->getUserDefinedTempo(), c.expectedTempo);
    }
}

TEST_F(DetectionParameters, OlderArchives)
{
    struct Case {
        int32_t version;
        bool b;
        bool c;
        int32_t separationMode;
        const char* title;
        float slope;
    };
    // Before version 4 the separation mode was held in two bools, b and c. If c is false the mode
    // is 3, whatever b is; if c is true, b gives 0 when true and 1 when false. Each step back in
    // version also drops a value, and the melodic default of a new set takes its place: first the
    // slope, then the title, then the tempo.
    const Case cases[] = {
        { 4, false, false, 2, "Old", 0.5f },       // the mode stored; flags as bools
        { 3, true, true, 0, "Old", 0.5f },
        { 3, false, true, 1, "Old", 0.5f },
        { 3, true, false, 3, "Old", 0.5f },
        { 2, false, false, 3, "Old", 1.0f },       // no slope: the melodic value
        { 1, true, true, 0, "Melodic", 1.0f },     // no title either
        { 0, false, true, 1, "Melodic", 1.0f },    // nor a tempo
    };
    for (const Case& c : cases) {
        // Version 3 has three rows, so the two bools are part of the trace to tell them apart.
        SCOPED_TRACE(testing::Message() << c.version << " " << c.b << c.c);
        GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
        coder->versions["SVDetectSoundfileParameters"] = c.version;
        // The value 0.5 lies within the ranges that decoding enforces for the separation and
        // silence limits, so it comes back unchanged.
        for (int32_t i = 0; i < 9; ++i)
            coder->encodeFloat(0.5f);
        coder->encodeBool(true);  // notes have tonal meaning
        // The two mode bools are not side by side: b comes second and c sixth, after a bool that
        // is read and thrown away. Leaving out any of the three would move all later flags to the
        // wrong field.
        if (c.version < 4)
            coder->encodeBool(c.b);
        coder->encodeBool(false);  // wants event-based play algorithm
        coder->encodeBool(true);   // should adapt pitch transition
        if (c.version < 4) {
            coder->encodeBool(true);  // ignored
            coder->encodeBool(c.c);
        }
        coder->encodeBool(false);  // should set margins
        coder->encodeBool(true);   // should set tempo zero to sound zero
        coder->encodeBool(false);  // needs checking
        if (c.version >= 1)
            coder->encodeDouble(100.0);
        if (c.version >= 2)
            coder->encodeObject(text("Old"));
        if (c.version >= 3)
            coder->encodeFloat(0.5f);
        if (c.version >= 4) {
            coder->encodeInt(c.separationMode);
            coder->encodeInt(0);  // tempo definition mode
            coder->encodeInt(1);  // digit offset
        }
        const size_t length = coder->values.size();
        // Something has to follow the set for this check: a reader that takes one value too many
        // would swallow the 77 and end past the recorded length.
        coder->encodeInt(77);  // what follows in the archive

        SVDetectSoundfileParameters* read = SVDetectSoundfileParameters::create();
        read->initWithCoder(coder);
        EXPECT_EQ(coder->position, length);
        EXPECT_EQ(read->getNoteSeparationMode(), c.separationMode);
        EXPECT_EQ(read->getTempoDefinitionMode(), 0);
        EXPECT_EQ(read->getTempoFromNameDigitOffset(), 1);
        EXPECT_EQ(textOf(read->getTitle()), c.title);
        EXPECT_EQ(read->getMaxSlopeForPitchTransition(), c.slope);
        EXPECT_EQ(read->getUserDefinedTempo(), c.version >= 1 ? 100.0 : 120.0);
        EXPECT_EQ(read->notesHaveTonalMeaning(), 1);
        EXPECT_EQ(read->wantsEventBasedPlayAlgorithm(), 0);
        EXPECT_EQ(read->shouldAdaptPitchTransition(), 1);
        EXPECT_EQ(read->shouldSetMargins(), 0);
        // Tempo zero and checking are stored as the reverse of what a new set has, false and true,
        // so the two checks pass only if both values were really read.
        EXPECT_TRUE(read->shouldSetTempoZeroToSoundZero());
        EXPECT_FALSE(read->needsChecking());
        EXPECT_EQ(read->getBackwardHandleLimit(), 0.5f);
    }
}

namespace {

// A set whose values all differ from the presets and from each other.
SVDetectSoundfileParameters* unusualSet()
{
    SVDetectSoundfileParameters* set = SVDetectSoundfileParameters::create();
    // Only values that decoding leaves alone are used, such as 1.25 for the separation limit and
    // 97.5 for the tempo. As the nine floats all differ, two fields swapped in an encoder or
    // decoder are noticed.
    set->setLowPitchLimit(55.0f);
    set->setHighPitchLimit(880.0f);
    set->setSeparationPeakLimit(1.25f);
    set->setSilenceNoteLimit(0.05f);
    set->setPitchDetectionSensitivity(0.75f);
    set->setForwardHandleRatio(0.35f);
    set->setBackwardHandleRatio(0.15f);
    set->setForwardHandleLimit(0.25f);
    set->setBackwardHandleLimit(0.125f);
    set->setNotesHaveTonalMeaning(false);
    set->setWantsEventBasedPlayAlgorithm(true);
    set->setShouldAdaptPitchTransition(false);
    set->setShouldSetMargins(false);
    set->setShouldSetTempoZeroToSoundZero(true);
    set->setNeedsChecking(false);
    set->setUserDefinedTempo(97.5);
    set->setTitle(text("Drums"));
    set->setMaxSlopeForPitchTransition(0.625f);
    set->setNoteSeparationMode(2);
    set->setTempoDefinitionMode(1);
    set->setTempoFromNameDigitOffset(5);
    return set;
}

// Checks just the twelve values that key-value archives hold too, so binary and key-value tests
// can share it. What only the binary archive keeps, such as sensitivity, slope and handle ratios,
// is checked in the binary test itself.
void expectUnusualValues(SVDetectSoundfileParameters* read)
{
    EXPECT_EQ(read->getLowPitchLimit(), 55.0f);
    EXPECT_EQ(read->getHighPitchLimit(), 880.0f);
    EXPECT_EQ(read->getSeparationPeakLimit(), 1.25f);
    EXPECT_EQ(read->getSilenceNoteLimit(), 0.05f);
    EXPECT_EQ(read->notesHaveTonalMeaning(), 0);
    EXPECT_EQ(read->wantsEventBasedPlayAlgorithm(), 1);
    EXPECT_EQ(read->shouldAdaptPitchTransition(), 0);
    EXPECT_EQ(read->getUserDefinedTempo(), 97.5);
    EXPECT_EQ(textOf(read->getTitle()), "Drums");
    EXPECT_EQ(read->getNoteSeparationMode(), 2);
    EXPECT_EQ(read->getTempoDefinitionMode(), 1);
    EXPECT_EQ(read->getTempoFromNameDigitOffset(), 5);
}

} // namespace

// Through the binary archiver: version 5 and every value in its order.
TEST_F(DetectionParameters, ArchiverWritesVersionFiveAndReadsItBack)
{
    SVDetectSoundfileParameters* source = unusualSet();
    GraphStreamHead head = readGraphStreamHead(archivedGraph(source));
    ASSERT_TRUE(head.valid);
    EXPECT_EQ(head.versions["SVDetectSoundfileParameters"], 5);
    // The graph holds the set and its title string, and nothing else.
    ASSERT_EQ(head.objectClasses.size(), 2u);
    EXPECT_EQ(head.objectClasses[1], "GNString");
    // The order is low and high pitch limit, separation, silence, sensitivity, forward and
    // backward ratio, forward and backward handle limit. Silence comes before sensitivity.
    for (float expected : { 55.0f, 880.0f, 1.25f, 0.05f, 0.75f, 0.35f, 0.15f, 0.25f, 0.125f }) {
        float value = 0;
        ASSERT_TRUE(head.values->readFloat(&value));
        EXPECT_EQ(value, expected);
    }
    // The three-valued flags: tonal meaning, event-based, adapt transitions,
    // margins; then the bools tempo zero and checking.
    for (int32_t expected : { 0, 1, 0, 0 }) {
        // Starts at -1, which is none of the expected flags, so an expected 0 cannot come from the
        // starting value.
        int32_t flag = -1;
        ASSERT_TRUE(head.values->readInt(&flag));
        EXPECT_EQ(flag, expected);
    }
    std::string flags;
    for (int32_t i = 0; i < 2; ++i) {
        char flag = 0;
        ASSERT_TRUE(head.values->readChar(&flag));
        flags += flag;
    }
    // Bools are stored as the characters Y and N: tempo zero is true and checking is false.
    EXPECT_EQ(flags, "YN");
    double tempo = 0;
    ASSERT_TRUE(head.values->readDouble(&tempo));
    EXPECT_EQ(tempo, 97.5);
    int32_t number = 0;
    ASSERT_TRUE(head.values->readInt(&number));
    // The title is stored in place as the number of an object. The set is object 1 and the string
    // object 2, whose characters are not among the set's own values.
    EXPECT_EQ(number, 2);  // the title
    float slope = 0;
    ASSERT_TRUE(head.values->readFloat(&slope));
    EXPECT_EQ(slope, 0.625f);
    // Separation mode, tempo definition mode and digit offset, in this order.
    for (int32_t expected : { 2, 1, 5 }) {
        ASSERT_TRUE(head.values->readInt(&number));
        EXPECT_EQ(number, expected);
    }

    auto* read = binaryRoundTrip<SVDetectSoundfileParameters>(source, { "SVDetectSoundfileParameters" });
    ASSERT_NE(read, nullptr);
    expectUnusualValues(read);
    EXPECT_EQ(read->getPitchDetectionSensitivity(), 0.75f);
    EXPECT_EQ(read->getForwardHandleRatio(), 0.35f);
    EXPECT_EQ(read->getBackwardHandleRatio(), 0.15f);
    EXPECT_EQ(read->getForwardHandleLimit(), 0.25f);
    EXPECT_EQ(read->getBackwardHandleLimit(), 0.125f);
    EXPECT_EQ(read->shouldSetMargins(), 0);
    EXPECT_TRUE(read->shouldSetTempoZeroToSoundZero());
    EXPECT_FALSE(read->needsChecking());
    EXPECT_EQ(read->getMaxSlopeForPitchTransition(), 0.625f);

}

// Archives of older programs, written value by value with the typed stream.
TEST_F(DetectionParameters, UnarchiverReadsEveryOlderVersion)
{
    struct Case {
        int32_t version;
        bool b;
        bool c;
        int32_t separationMode;
        const char* title;
        float slope;
        double tempo;
    };
    const Case cases[] = {
        { 4, false, false, 2, "Old", 0.5f, 100.0 },  // the mode stored; flags as bools
        { 3, true, true, 0, "Old", 0.5f, 100.0 },
        { 3, false, true, 1, "Old", 0.5f, 100.0 },
        { 3, true, false, 3, "Old", 0.5f, 100.0 },
        { 2, false, false, 3, "Old", 1.0f, 100.0 },       // no slope: the melodic value
        { 1, true, true, 0, "Melodic", 1.0f, 100.0 },     // no title either
        { 0, false, true, 1, "Melodic", 1.0f, 120.0 },    // nor a tempo
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.b << c.c);
        std::vector<ArchivedClass> classes { { "SVDetectSoundfileParameters", c.version } };
        std::vector<int32_t> objects { 1 };
        // Versions 0 and 1 have no title, so their graph lists neither the string class nor a
        // second object.
        if (c.version >= 2) {
            classes.push_back({ "GNString", 3 });
            objects.push_back(2);
        }
        GNData* data = handWrittenGraph(classes, objects, [&](GNTypedStream* stream) {
            for (int32_t i = 0; i < 9; ++i)
                stream->writeFloat(0.5f);
            // Version 4 has six flags. Older ones have nine, with b second, an ignored flag fifth
            // and c sixth. For version 3 with b false and c true the list is true, false, false,
            // true, true, true, false, true, false, and the separation mode comes out as 1.
            const std::vector<bool> flags = c.version >= 4
                ? std::vector<bool> { true, false, true, false, true, false }
                : std::vector<bool> { true, c.b, false, true, true, c.c, false, true, false };
            for (bool flag : flags)
                writeArchivedBool(stream, flag);
            if (c.version >= 1)
                stream->writeDouble(100.0);
            if (c.version >= 2)
                stream->writeInt(2);
            if (c.version >= 3)
                stream->writeFloat(0.5f);
            if (c.version >= 4)
                for (int32_t value : { c.separationMode, 0, 1 })
                    stream->writeInt(value);
            // The characters of the title come after all values of the set, which has only written
            // the number 2 for it. Writing them at the place of the reference would shift the
            // slope and the modes.
            if (c.version >= 2)
                writeArchivedString(stream, "Old");
        });
        // The cast gives null both for a failed read and for an object of another class, so the
        // check below covers the two cases.
        auto* read = dynamic_cast<SVDetectSoundfileParameters*>(
            unarchivedGraph(data, { "SVDetectSoundfileParameters" }));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getNoteSeparationMode(), c.separationMode);
        EXPECT_EQ(read->getTempoDefinitionMode(), 0);
        EXPECT_EQ(read->getTempoFromNameDigitOffset(), 1);
        EXPECT_EQ(textOf(read->getTitle()), c.title);
        EXPECT_EQ(read->getMaxSlopeForPitchTransition(), c.slope);
        EXPECT_EQ(read->getUserDefinedTempo(), c.tempo);
        EXPECT_EQ(read->notesHaveTonalMeaning(), 1);
        EXPECT_EQ(read->wantsEventBasedPlayAlgorithm(), 0);
        EXPECT_EQ(read->shouldAdaptPitchTransition(), 1);
        EXPECT_EQ(read->shouldSetMargins(), 0);
        EXPECT_TRUE(read->shouldSetTempoZeroToSoundZero());
        EXPECT_FALSE(read->needsChecking());
        EXPECT_EQ(read->getSilenceNoteLimit(), 0.5f);
    }
}

// Sets are exported, imported and kept in the preferences as key-value
// archives: the twelve attributes under their keys, and back.
TEST_F(DetectionParameters, KeyValueArchivesHoldTheTwelveAttributes)
{
    // The second set is a plain new one. It shows that default values are exported and read back
    // just as the unusual ones are.
    GNList* sets = GNList::createWithObjects(unusualSet(), SVDetectSoundfileParameters::create());
    GNData* data = keyValueArchivedGraph(sets);
    std::vector<GNDictionary*> dictionaries = keyValueObjectDictionaries(data);
    ASSERT_EQ(dictionaries.size(), 3u);  // the list and both sets
    // Entry 0 belongs to the list itself, so the first set is entry 1.
    GNDictionary* first = dictionaries[1];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(first->getObjectForKey(text("@isa")))), "SVDetectSoundfileParameters");
    std::vector<std::string> keys;
    GNList* keyList = first->getKeys();
    // If there is no key list, the vector stays empty and the comparison below reports the
    // difference.
    for (int32_t i = 0; keyList && i < keyList->getCount(); ++i)
        keys.push_back(textOf(static_cast<GNString*>(keyList->getObjectAtIndex(i))));
    // Sorting makes the comparison independent of the order in which the dictionary returns its
    // keys. The expected list is in character order, where "@" comes before the letters.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys,
        (std::vector<std::string> { "@id", "@isa", "highPitchLimit", "lowPitchLimit", "noteSeparationMode",
            "notesHaveTonalMeaning", "separationPeakLimit", "shouldAdaptPitchTransition", "silenceNoteLimit",
            "tempoDefinitionMode", "tempoFromNameDigitOffset", "title", "userDefinedTempo",
            "wantsEventBasedPlayAlgorithm" }));

    // Exported files are XML; the preferences keep the sets in old-style text
    // property lists.
    for (int32_t format : { 0, 1, 2 }) {
        SCOPED_TRACE(format);
        auto* read = dynamic_cast<GNList*>(
            keyValueUnarchivedGraph(keyValueArchivedGraph(sets, format), { "SVDetectSoundfileParameters" }));
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->getCount(), 2);
        auto* imported = dynamic_cast<SVDetectSoundfileParameters*>(read->getObjectAtIndex(0));
        ASSERT_NE(imported, nullptr);
        expectUnusualValues(imported);
        auto* melodic = dynamic_cast<SVDetectSoundfileParameters*>(read->getObjectAtIndex(1));
        ASSERT_NE(melodic, nullptr);
        // The limit is archived as a frequency, so every format, the text ones included, must keep
        // enough digits of about 4186 Hz for it to be found as note 108 again.
        EXPECT_EQ(melodic->getHighPitchLimitNoteNumber(), 108);
        EXPECT_EQ(melodic->getLowPitchLimitNoteNumber(), 12);
        EXPECT_EQ(melodic->getNoteSeparationMode(), 0);
        EXPECT_EQ(melodic->notesHaveTonalMeaning(), 1);
        EXPECT_EQ(textOf(melodic->getTitle()), textOf(SVDetectSoundfileParameters::create()->getTitle()));
    }
}

// The three-valued flags (2: the detection decides) come back as they were
// from every kind of archive the sets are kept in.
TEST_F(DetectionParameters, ThreeValuedFlagsSurviveEveryArchive)
{
    SVDetectSoundfileParameters* automatic = SVDetectSoundfileParameters::create();
    automatic->setAutomaticDefaults();
    SVDetectSoundfileParameters* mixed = SVDetectSoundfileParameters::create();
    mixed->setAutomaticDefaults();
    // The mixed set now holds all three states at once: tonal meaning 2, event-based 0 and adapt
    // 1. An archive that stored flags as bools would lose the 2.
    mixed->setWantsEventBasedPlayAlgorithm(false);
    mixed->setShouldAdaptPitchTransition(true);
    using RoundTrip = std::function<SVDetectSoundfileParameters*(SVDetectSoundfileParameters*)>;
    auto keyValue = [](int32_t format) -> RoundTrip {
        // The format is captured by value because the returned function runs after keyValue has
        // ended and its parameter is gone.
        return [format](SVDetectSoundfileParameters* set) {
            return dynamic_cast<SVDetectSoundfileParameters*>(keyValueUnarchivedGraph(
                keyValueArchivedGraph(set, format), { "SVDetectSoundfileParameters" }));
        };
    };
    const std::pair<const char*, RoundTrip> archives[] = {
        { "binary archive", [](SVDetectSoundfileParameters* set) {
             return binaryRoundTrip<SVDetectSoundfileParameters>(set, { "SVDetectSoundfileParameters" });
         } },
        { "key-value archive, XML", keyValue(0) },
        { "key-value archive, text", keyValue(1) },
        { "key-value archive, binary", keyValue(2) },
    };
    for (const auto& [name, roundTrip] : archives) {
        for (SVDetectSoundfileParameters* set : { automatic, mixed }) {
            // The flag tells the two sets apart in the trace: 2 is the automatic one, 0 the mixed
            // one.
            SCOPED_TRACE(testing::Message() << name << " " << set->wantsEventBasedPlayAlgorithm());
            SVDetectSoundfileParameters* read = roundTrip(set);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->notesHaveTonalMeaning(), 2);
            EXPECT_EQ(read->wantsEventBasedPlayAlgorithm(), set->wantsEventBasedPlayAlgorithm());
            EXPECT_EQ(read->shouldAdaptPitchTransition(), set->shouldAdaptPitchTransition());
            // The name is made a string so that its characters are compared; two equal literals
            // need not have the same address.
            if (std::string(name) == "binary archive")  // not a key-value attribute
                EXPECT_EQ(read->shouldSetMargins(), 2);
        }
    }
}

// On the automatic set, whose limits are -1 Hz, the note numbers of the
// limits, by name too, are the lowest note with a log line; setting one
// gives a real limit and pushes the other above or below it.
TEST_F(DetectionParameters, NoteNumbersOfUndecidedLimits)
{
    struct Case {
        const char* selector;
        const char* signature;
        int32_t argument;
        int32_t low;  // note numbers afterwards; -1: still undecided
        int32_t high;
    };
    // A limit of -1 Hz is lower than any real one, which explains the last two rows. Setting low
    // to note 60 puts it above the undecided high limit, so high is pushed to 61. Setting high to
    // 60 leaves low beneath it, so nothing is pushed and low stays undecided.
    const Case cases[] = {
        { "getLowPitchLimitNoteNumber", "i", 0, -1, -1 },
        { "getHighPitchLimitNoteNumber", "i", 0, -1, -1 },
        { "setLowPitchLimitNoteNumber", "vi", 60, 60, 61 },
        { "setHighPitchLimitNoteNumber", "vi", 60, -1, 60 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selector << " " << c.argument);
        SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::create();
        parameters->setAutomaticDefaults();
        GNMethodInvocation* invocation = GNMethodInvocation::createWithTargetSelectorAndSignature(parameters,
            c.selector, c.signature, c.argument);
        ASSERT_NE(invocation, nullptr);
        // The capture begins after the preset has been applied and just before the call, so the
        // message looked for below belongs to the invocation.
        LogCapture log;
        EXPECT_TRUE(invocation->invoke());
        // Only the two getters have a signature that begins with "i". The slot already held 0
        // before the call, so it is the log line that shows the fallback to the lowest note was
        // taken.
        if (c.signature[0] == 'i') {
            EXPECT_EQ(GNGetMethodInvocationArgument<int32_t>(invocation->getArguments(), 0), 0);
            EXPECT_TRUE(log.contains("cents name no key step; the lowest note is taken."));
        }
        // Both frequencies are read when the list is built, before the loop body asks for any note
        // number. Each tuple holds its name as a const char*, which gives the two entries the same
        // type although "low" and "high" differ in length.
        for (auto [limit, note, hertz] : { std::tuple { "low", c.low, parameters->getLowPitchLimit() },
                 std::tuple { "high", c.high, parameters->getHighPitchLimit() } }) {
            SCOPED_TRACE(limit);
            if (note < 0) {
                EXPECT_EQ(hertz, -1.0f);
            } else {
                EXPECT_GT(hertz, 0.0f);
                EXPECT_EQ(std::string(limit) == "low" ? parameters->getLowPitchLimitNoteNumber()
                                                      : parameters->getHighPitchLimitNoteNumber(),
                    note);
            }
        }
    }
}
