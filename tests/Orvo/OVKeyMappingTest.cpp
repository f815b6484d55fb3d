// Key mappings: the archive of every version, the output bus, the formant
// factor from transposition and follow, what a phrase hands its mapping,
// and the mapping's audio path: its phrase played on its own transport
// from its start time, as a voice plays it, under the allocation tripwire.
#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNumber.h"

#include "tests/Orvo/support/ForgedInstrumentArchives.h"
#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/TemporaryFiles.h"

#include <cmath>
#include <optional>
#include <vector>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

using KeyMapping = PoolTest;

// A mapping at 120 bpm of a phrase of the recorded hum, played with the
// melodic grain algorithm; the wave leaves the pool with it.
struct HumMapping {
    // The members are initialised in the order of their declaration, so the wave file has a folder
    // to lie in and the phrase has its wave. The wave may come out null; a test checks it before
    // it goes on.
    HumMapping()
        : wave(recordedPhraseWave(folder / "Hum.wav"))
        , phrase(phraseArrangement(wave, SVPlayAlgorithmParams::createMelodicParams()))
        , mapping(OVKeyMapping::allocAndInit())
    {
        // The tempo is set before the phrase is taken, because taking a phrase works out the tempo
        // factor against the mapping's tempo of that moment.
        mapping->setTempo(120.0);
        mapping->setArrangement(phrase.get());
    }
    ~HumMapping()
    {
        // The mapping lets go of the phrase first, and only then does the wave the phrase plays
        // leave the pool.
        mapping->setArrangement(nullptr);
        if (wave)
            SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
    }

    // Declared first and so destroyed last: the folder outlives the mapping and the phrase whose
    // wave was recorded into it.
    TemporaryFolder folder;
    SVSourceWave* wave;
    GNOwned<SVArrangement> phrase;
    GNOwned<OVKeyMapping> mapping;
};

// --- Archive -------------------------------------------------------------------------------

OVKeyMapping* readKeyMapping(GNData* data, const TemporaryFolder& folder)
{
    // The archive takes the path a document takes, through a file on disk. Each call writes the
    // same file name, so a test reads one archive at a time. The result is null when the reader
    // refuses the archive or when what it read is no key mapping.
    const std::filesystem::path file = folder / "mapping.tslk";
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    writeBytes(file, std::vector<uint8_t>(bytes, bytes + data->getLength()));
    return dynamic_cast<OVKeyMapping*>(OVKeyMapping::readDocumentAtPath(posixFilePath(file)));
}

TEST_F(KeyMapping, EveryVersionUpTo4ReadsItsValuesAndLeavesTheRestAtTheirDefaults)
{
    TemporaryFolder folder;
    // Each row keeps the values of the row before and adds what its version brought: 1 the tempo
    // factor, 2 quantize and formant offset, 3 the transposition, 4 the output bus. What a version
    // lacks must read as the default, 1.0 for the factor and 0 for the others. The key, volume,
    // pan, start time, name and phrase checked below are the same for every version.
    const struct {
        int32_t version;
        double tempoFactor;
        float quantize, formantOffset;
        int32_t transpose, bus;
    } cases[] = {
        { 0, 1.0, 0.0f, 0.0f, 0, 0 },
        { 1, 1.25, 0.0f, 0.0f, 0, 0 },
        { 2, 1.25, 0.5f, 0.75f, 0, 0 },
        { 3, 1.25, 0.5f, 0.75f, -7, 0 },
        { 4, 1.25, 0.5f, 0.75f, -7, 6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        GNOwned<SVArrangement> phrase = phraseArrangement(nullptr);
        OVKeyMapping* read = readKeyMapping(keyMappingOfVersion(c.version, phrase.get()), folder);
        ASSERT_NE(read, nullptr);
        ASSERT_NE(read->getArrangement(), nullptr);
        EXPECT_EQ(read->getArrangement()->getTrackCount(), 1);
        EXPECT_EQ(read->getKey(), 64);
        EXPECT_FLOAT_EQ(read->getVolume(), 0.5f);
        EXPECT_FLOAT_EQ(read->getPan(), -0.25f);
        EXPECT_DOUBLE_EQ(read->getStartTime()->getSongTime(), 1.5);
        EXPECT_STREQ(read->getName()->getCString(), "Riff");
        EXPECT_DOUBLE_EQ(read->getTempoFactor(), c.tempoFactor);
        EXPECT_FLOAT_EQ(read->getQuantize(), c.quantize);
        EXPECT_FLOAT_EQ(read->getFormantOffset(), c.formantOffset);
        EXPECT_EQ(read->getTranspose(), c.transpose);
        EXPECT_EQ(read->getOutputBus(), c.bus);
        read->setArrangement(nullptr);
    }
}

TEST_F(KeyMapping, ArchivesOfALaterVersionOrANonKeyAreRefused)
{
    TemporaryFolder folder;
    GNOwned<SVArrangement> phrase = phraseArrangement(nullptr);
    // Version 4 is one the reader accepts, so the key alone causes the refusal. The graph holds no
    // more than a null object and the key, and 128 is the first number above the MIDI range of 0
    // to 127.
    ForgedObject* badKey = ForgedObject::createAs("OVKeyMapping", 4);
    badKey->addObject(nullptr)->addInt(128);
    const struct {
        const char* what;
        GNData* data;
        const char* logged;
    } cases[] = {
        { "version 5", keyMappingOfVersion(5, phrase.get()),
            "OVKeyMapping: the archive is of version 5; this program reads versions 0 to 4." },
        { "key 128", archiveForgedGraph(badKey), "OVKeyMapping: key 128 is no MIDI key." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A capture of its own for each case, so that the message of one refusal cannot pass for
        // that of the next.
        LogCapture log;
        EXPECT_EQ(readKeyMapping(c.data, folder), nullptr);
        EXPECT_TRUE(log.contains(c.logged));
    }
}

// --- Output bus ------------------------------------------------------------------------------

TEST_F(KeyMapping, TheOutputBusIsTheFirstChannelOfItsTitleAndNeverBelowZero)
{
    // A title counts channels from 1 and the bus from 0, so "3-4" gives 3 - 1 = 2, and blanks
    // around the numbers do no harm. Channel 0, a negative channel, a title without a number and a
    // number beyond 32 bits are refused.
    const struct {
        const char* title;
        bool taken;
        int32_t bus;  // from bus 6
    } cases[] = {
        { "1-2", true, 0 },
        { "3-4", true, 2 },
        { "12", true, 11 },
        { " 5 - 6", true, 4 },
        { "x-y", false, 6 },
        { "0-1", false, 6 },
        { "-1-2", false, 6 },
        { "-", false, 6 },
        { "", false, 6 },
        { "99999999999-2", false, 6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        GNOwned<OVKeyMapping> mapping = OVKeyMapping::allocAndInit();
        // The bus starts at 6, a value no accepted title in the table yields, so a refused title
        // that reset the bus to 0 would show.
        mapping->setOutputBus(6);
        EXPECT_EQ(mapping->setOutputBusFromTitle(str(c.title)), c.taken);
        EXPECT_EQ(mapping->getOutputBus(), c.bus);
    }
    TemporaryFolder folder;
    // An archive may hold a negative bus, and reading it gives bus 0 instead of refusing the
    // mapping; 0 and above are kept as they are.
    const struct {
        int32_t archived;
        int32_t bus;
    } archived[] = { { -1, 0 }, { -100, 0 }, { 0, 0 }, { 4, 4 } };
    for (const auto& a : archived) {
        SCOPED_TRACE(a.archived);
        OVKeyMapping* read = readKeyMapping(keyMappingOfVersion(4, nullptr, a.archived), folder);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getOutputBus(), a.bus);
    }
}

// --- Formant ------------------------------------------------------------------------------

TEST_F(KeyMapping, TheFormantFollowsTheTranspositionUpOrDownByItsOwnFactor)
{
    // The expected octaves are (transpose / 12 + pitch octaves) x follow + offset, with the
    // follow-up factor for a rise and the follow-down factor for a fall. A fifth up gives 7 / 12 x
    // 1 - 0.5 = 0.083 octaves, a formant factor of about 1.06. An octave down with a follow-down
    // of 0 leaves just the offset of 0.3, whatever the follow-up factor is.
    const struct {
        const char* what;
        int32_t transpose;
        float pitchOctaves;
        float followUp, followDown, offset;
        double octaves;  // of the formant factor
    } cases[] = {
        { "an octave up, following by half", 12, 0.0f, 0.5f, 0.0f, 0.0f, 0.5 },
        { "an octave down, not following", -12, 0.0f, 0.5f, 0.0f, 0.3f, 0.3 },
        { "an octave down, following by half", -12, 0.0f, 0.0f, 0.5f, 0.0f, -0.5 },
        { "pitched an octave up, following by a quarter", 0, 1.0f, 0.25f, 1.0f, 0.0f, 0.25 },
        { "a fifth up with an offset", 7, 0.0f, 1.0f, 0.0f, -0.5f, 7.0 / 12.0 - 0.5 },
        { "untransposed: only the offset", 0, 0.0f, 1.0f, 1.0f, 0.2f, 0.2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNOwned<SVArrangement> phrase = phraseArrangement(nullptr);
        GNOwned<OVKeyMapping> mapping = OVKeyMapping::allocAndInit();
        mapping->setArrangement(phrase.get());
        mapping->setTranspose(c.transpose);
        mapping->setFormantFollow(c.followUp, c.followDown);
        mapping->setPitchOctaves(c.pitchOctaves);
        mapping->setFormantOffset(c.offset);
        EXPECT_NEAR(phrase->getFormant(), std::exp2(c.octaves), 1e-6);
        // The pitch reads back as it was set, without the transposition: the first case is
        // transposed by 12 and still answers 0.
        EXPECT_NEAR(mapping->getPitchOctaves(), c.pitchOctaves, 1e-6);
        mapping->setArrangement(nullptr);
    }
}

// --- Phrase -------------------------------------------------------------------------------

TEST_F(KeyMapping, APhraseGivesItsMappingNameFollowTranspositionAndTempoFactor)
{
    TemporaryFolder folder;
    SVSourceWave* wave = recordedPhraseWave(folder / "Bass Line.wav");
    ASSERT_NE(wave, nullptr);
    // The two values stored with the wave are what the mapping takes as its follow-up and
    // follow-down factors.
    wave->setStoredValues(0.4f, 0.6f);
    GNOwned<SVArrangement> phrase = phraseArrangement(wave);
    phrase->_setArrPlayTempo(1.5);
    // The phrase carries its transposition in its user info, under this key, and the mapping picks
    // it up when it takes the phrase.
    phrase->getUserInfo()->setObjectForKey(GNNumber::createWithInt(3), str("OVArrangementUserInfoTransposeOffset"));
    GNOwned<OVKeyMapping> mapping = OVKeyMapping::allocAndInit();
    mapping->setTempo(100.0);
    mapping->setArrangement(phrase.get());
    EXPECT_STREQ(mapping->getName()->getCString(), "Bass Line");
    EXPECT_FLOAT_EQ(mapping->getFormantFollowUp(), 0.4f);
    EXPECT_FLOAT_EQ(mapping->getFormantFollowDown(), 0.6f);
    EXPECT_EQ(mapping->getTranspose(), 3);
    // The phrase keeps its present speed at the mapping's tempo.
    EXPECT_DOUBLE_EQ(mapping->getTempoFactor(), 1.5 / (100.0 / 120.0));
    // The way back from the factor: 1.5 / (100 / 120) = 1.8, and 100 / 120 x 1.8 is the 1.5 the
    // phrase came with.
    EXPECT_DOUBLE_EQ(mapping->getPlayTempoForTempo(100.0), 1.5);
    // Three semitones up are 0.25 octaves, of which the formant follows 0.4, so the factor is 2 to
    // the power of 0.1, about 1.07.
    EXPECT_NEAR(phrase->getFormant(), std::exp2(0.25 * 0.4), 1e-6);
    // Let go, the phrase stops sounding and the mapping forgets it.
    ASSERT_TRUE(phrase->getTrackAtIndex(0)->getRenderer()->isRunning() || !mapping->getInstrument());
    mapping->setArrangement(nullptr);
    EXPECT_EQ(mapping->getArrangement(), nullptr);
    EXPECT_EQ(mapping->getName(), nullptr);
    EXPECT_FLOAT_EQ(mapping->getFormantFollowUp(), 0.0f);
    EXPECT_FALSE(phrase->getTrackAtIndex(0)->getRenderer()->isRunning());
    SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
}

// A phrase that plays as recorded follows the mapping's tempo from its own
// tempo (factor 1); one already played at a speed of its own keeps that
// speed at the mapping's tempo. A phrase taken again keeps the factor a
// user gave it.
TEST_F(KeyMapping, ANewPhraseFollowsTheTempoFromItsOwnOrKeepsTheSpeedItPlaysAt)
{
    // For a phrase with a speed of its own the factor is play tempo / (mapping tempo / phrase
    // tempo). At 100 bpm under a mapping at 120, a play tempo of 1.2 gives 1.2 / 1.2 = 1, and 0.6
    // gives 0.5. A play tempo of exactly 1 means "as recorded" and gives factor 1 at any pair of
    // tempos in the table.
    const struct {
        const char* what;
        double phraseTempo;
        double playTempo;  // the phrase's own when the mapping takes it
        double mappingTempo;
        double factor;
    } cases[] = {
        { "as recorded, 100 bpm at 120", 100.0, 1.0, 120.0, 1.0 },
        { "as recorded, 100 bpm at 60", 100.0, 1.0, 60.0, 1.0 },
        { "as recorded, 90 bpm at 120", 90.0, 1.0, 120.0, 1.0 },
        { "as recorded, 120 bpm at 100", 120.0, 1.0, 100.0, 1.0 },
        { "as recorded, 60 bpm at 120: halved, it plays as recorded", 60.0, 1.0, 120.0, 1.0 },
        { "adapted to 120 bpm, 100 bpm", 100.0, 1.2, 120.0, 1.0 },
        { "adapted to half of 120 bpm, 100 bpm", 100.0, 0.6, 120.0, 0.5 },
        { "sped up by half, 120 bpm at 100", 120.0, 1.5, 100.0, 1.5 / (100.0 / 120.0) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNOwned<SVArrangement> phrase = phraseArrangement(nullptr);
        setPhraseTempo(phrase.get(), c.phraseTempo);
        if (c.playTempo != 1.0)
            phrase->_setArrPlayTempo(c.playTempo);
        GNOwned<OVKeyMapping> mapping = OVKeyMapping::allocAndInit();
        mapping->setTempo(c.mappingTempo);
        mapping->setArrangement(phrase.get());
        EXPECT_DOUBLE_EQ(mapping->getPhraseTempo(), c.phraseTempo);
        EXPECT_NEAR(mapping->getTempoFactor(), c.factor, 1e-12);
        // The factor must hold at tempos other than the one it was worked out at: the phrase of
        // 100 bpm with factor 0.5 plays at 0.3 under 60 bpm and is back at its 0.6 under 120.
        for (const double tempo : { 60.0, 120.0 }) {
            mapping->applyTempoAndAdaptMelodies(tempo);
            EXPECT_NEAR(phrase->getPlayTempo(), tempo / c.phraseTempo * c.factor, 1e-12) << tempo;
        }
        ASSERT_TRUE(mapping->multiplyTempoFactor(0.5));
        // Taking the phrase the mapping already has must not work the factor out anew, or the
        // halving of the line above would be lost.
        mapping->setArrangement(phrase.get());
        EXPECT_NEAR(mapping->getTempoFactor(), c.factor * 0.5, 1e-12) << "taken again";
        mapping->setArrangement(nullptr);
    }
}

// The mapping's tempo reaches its phrase's melodies at once (their notes'
// attacks compensated, nothing left pending), and its quantize ratio pulls
// the notes towards their score positions.
TEST_F(KeyMapping, TheTempoAdaptsAndTheQuantizeRatioMovesThePhrasesNotes)
{
    HumMapping hum;
    ASSERT_NE(hum.wave, nullptr);
    SVArrangement* phrase = hum.phrase.get();
    OVKeyMapping* mapping = hum.mapping.get();
    SVMelody* melody = phrase->getTrackAtIndex(0)->getMelody();
    ASSERT_EQ(melody->getNotes()->getCount(), 2);
    auto* first = static_cast<SVMelodyNote*>(melody->getNotes()->getObjectAtIndex(0));

    // The compensation is the inverse of the play tempo: at 60 bpm the 120 bpm phrase plays at 0.5
    // and its notes ask for 2.0.
    struct TempoCase {
        double tempo;
        double compensation;
    };
    // The round ends at 120 bpm, so the quantize steps below start from a phrase at play tempo 1
    // and compensation 1.
    for (const TempoCase& c : { TempoCase { 60.0, 2.0 }, TempoCase { 240.0, 0.5 }, TempoCase { 120.0, 1.0 } }) {
        SCOPED_TRACE(c.tempo);
        mapping->applyTempoAndAdaptMelodies(c.tempo);
        EXPECT_DOUBLE_EQ(phrase->getPlayTempo(), c.tempo / 120.0);
        EXPECT_NEAR(first->getWantedTempoCompensation(), c.compensation, 1e-12);
        EXPECT_FALSE(melody->isTempoAdaptionPending());
    }

    // The first note placed 0.05 s after its score position (a sixteenth
    // note of 768 quanta lies 0.125 s at 120 bpm).
    SVTimeTrack* track = phrase->getTimeTrack();
    // Positions are whole quanta. One quantum lasts 0.125 s / 768, about 0.16 ms, far more than
    // the tolerance of 1e-9 s used below, so the expected grid time is read back from this
    // position and not taken as the anchor less 0.05 s.
    const int32_t position = track->getQuantaForTime(first->getTimeAnchor() - 0.05, 1);
    first->setCurrentScorePosition(position, true);
    const double detected = first->getTimeAnchor();
    // The ratios fall from 1 to 0, and each result is measured from the detected time, not from
    // where the previous ratio left the note. Ratio 0.5 moves the note about 0.025 s earlier, and
    // 0 puts it back where it was detected, so repeated quantizing does not add up.
    for (float ratio : { 1.0f, 0.5f, 0.0f }) {
        SCOPED_TRACE(ratio);
        mapping->setQuantize(ratio);
        mapping->applyQuantize();
        const double grid = track->getTimeForQuanta(position);
        EXPECT_NEAR(first->getTimeAnchor(), detected + ratio * (grid - detected), 1e-9);
    }
}

// "Half Tempo" and "Double Tempo" multiply the mapping's tempo factor, and
// the phrase's play tempo follows: mapping tempo / phrase tempo x factor.
// Without a phrase they change nothing.
TEST_F(KeyMapping, HalfAndDoubleTempoMultiplyTheFactorThePlayTempoFollowsAndNeedAPhrase)
{
    HumMapping hum;
    ASSERT_NE(hum.wave, nullptr);
    SVArrangement* phrase = hum.phrase.get();
    OVKeyMapping* mapping = hum.mapping.get();
    // At 90 bpm, a tempo other than the phrase's own, factor and play tempo differ: the phrase of
    // 120 bpm plays at 0.75 with factor 1 and at 0.375 after the first halving. The mapping's
    // tempo must stay at 90 throughout, as the factor alone carries the change.
    mapping->applyTempoAndAdaptMelodies(90.0);
    ASSERT_DOUBLE_EQ(mapping->getTempoFactor(), 1.0);
    const struct {
        // The steps build on one another, so the expected value is the product of the factors so
        // far.
        const char* what;
        double factor;
        double expected;
    } steps[] = {
        { "half", 0.5, 0.5 },
        { "half again", 0.5, 0.25 },
        { "double", 2.0, 0.5 },
        { "double again", 2.0, 1.0 },
        { "and once more", 2.0, 2.0 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_TRUE(mapping->multiplyTempoFactor(step.factor));
        EXPECT_DOUBLE_EQ(mapping->getTempoFactor(), step.expected);
        EXPECT_DOUBLE_EQ(phrase->getPlayTempo(), 90.0 / mapping->getPhraseTempo() * step.expected);
        EXPECT_DOUBLE_EQ(mapping->getTempo(), 90.0);
    }
    GNOwned<OVKeyMapping> empty = OVKeyMapping::allocAndInit();
    EXPECT_FALSE(empty->multiplyTempoFactor(0.5));
    EXPECT_DOUBLE_EQ(empty->getTempoFactor(), 1.0);
}

TEST_F(KeyMapping, LoopEndsMoveThePhrasesPlayRangeAndTheTransportsCycle)
{
    GNOwned<SVArrangement> phrase = phraseArrangement(nullptr);
    GNOwned<OVKeyMapping> mapping = OVKeyMapping::allocAndInit();
    mapping->setArrangement(phrase.get());
    // The steps run in sequence on one mapping. An end moved past the other takes it along, so the
    // range never turns negative: with 1 to 4 s set, an end at 0.5 gives 0.5 to 0.5, and a start
    // at 2 then gives 2 to 2.
    const struct {
        const char* what;
        bool start;
        double seconds;
        double rangeStart, rangeEnd;
    } steps[] = {
        { "the end at 4 s", false, 4.0, 0.0, 4.0 },
        { "the start at 1 s", true, 1.0, 1.0, 4.0 },
        { "the end before the start", false, 0.5, 0.5, 0.5 },
        { "the start after the end", true, 2.0, 2.0, 2.0 },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.start)
            mapping->setLoopStart(s.seconds);
        else
            mapping->setLoopEnd(s.seconds);
        EXPECT_DOUBLE_EQ(phrase->getPlayRangeStart(), s.rangeStart);
        EXPECT_DOUBLE_EQ(phrase->getPlayRangeEnd(), s.rangeEnd);
        // The cycle is checked at the end that this step moved; the range checks above cover the
        // one it may have pushed.
        GNAudioTimeStamp* cycleEnd = s.start ? mapping->getTimeManager()->getCycleStart()
                                             : mapping->getTimeManager()->getCycleStop();
        ASSERT_NE(cycleEnd, nullptr);
        EXPECT_DOUBLE_EQ(cycleEnd->getSongTime(), s.seconds);
    }
    mapping->setArrangement(nullptr);
}

TEST_F(KeyMapping, ANewStartTimeReachesTheTransportOnlyWhenPlaybackIsPrepared)
{
    GNOwned<SVArrangement> phrase = phraseArrangement(nullptr);
    GNOwned<OVKeyMapping> mapping = OVKeyMapping::allocAndInit();
    mapping->setArrangement(phrase.get());
    GNAudioTimeStamp* played = mapping->getTimeManager()->getPlayRangeStart();
    ASSERT_NE(played, nullptr);
    // At first the mapping and its transport share one stamp object. A new start time therefore
    // has to go into another stamp: writing into this one would change it under the transport. The
    // pointer check and the 0.0 check below both rest on this.
    ASSERT_EQ(played, mapping->getStartTime());
    // The transport, which the audio thread reads, keeps its stamp unchanged
    // until the mapping hands it the new one.
    mapping->setStartTime(1.5);
    EXPECT_DOUBLE_EQ(mapping->getStartTime()->getSongTime(), 1.5);
    EXPECT_EQ(mapping->getTimeManager()->getPlayRangeStart(), played);
    EXPECT_DOUBLE_EQ(played->getSongTime(), 0.0);
    mapping->prepareForPlayback();
    EXPECT_DOUBLE_EQ(mapping->getTimeManager()->getPlayRangeStart()->getSongTime(), 1.5);
    // A time that is not a number starts the phrase at its beginning.
    mapping->setStartTime(std::nan(""));
    EXPECT_DOUBLE_EQ(mapping->getStartTime()->getSongTime(), 0.0);
    mapping->setArrangement(nullptr);
}

TEST_F(KeyMapping, CopiedSettingsComeFromTheOtherMapping)
{
    GNOwned<SVArrangement> source = phraseArrangement(nullptr);
    GNOwned<SVArrangement> target = phraseArrangement(nullptr);
    GNOwned<OVKeyMapping> from = OVKeyMapping::allocAndInit();
    // The phrase comes before the settings, since the loop ends are kept as its play range and a
    // tempo factor shows in its play tempo.
    from->setArrangement(source.get());
    from->setVolume(0.3f);
    from->setPan(0.6f);
    from->setOutputBus(4);
    from->setTempo(100.0);
    from->getStartTime()->setSongTime(0.75);
    // The end is set before the start, so that 0.5 lies inside the range and pushes nothing.
    from->setLoopEnd(3.0);
    from->setLoopStart(0.5);
    from->setPitchOctaves(-1.0f);
    from->setFormantOffset(0.25f);
    from->setTempoFactor(1.5);
    GNOwned<OVKeyMapping> to = OVKeyMapping::allocAndInit();
    // The target needs a phrase of its own before the copy, because the play range and the play
    // tempo are checked on that phrase and not on the mapping.
    to->setArrangement(target.get());
    to->copySettingsFrom(from.get());
    EXPECT_FLOAT_EQ(to->getVolume(), 0.3f);
    EXPECT_FLOAT_EQ(to->getPan(), 0.6f);
    EXPECT_EQ(to->getOutputBus(), 4);
    EXPECT_DOUBLE_EQ(to->getTempo(), 100.0);
    EXPECT_DOUBLE_EQ(to->getStartTime()->getSongTime(), 0.75);
    EXPECT_DOUBLE_EQ(target->getPlayRangeStart(), 0.5);
    EXPECT_DOUBLE_EQ(target->getPlayRangeEnd(), 3.0);
    EXPECT_NEAR(to->getPitchOctaves(), -1.0f, 1e-6);
    EXPECT_FLOAT_EQ(to->getFormantOffset(), 0.25f);
    EXPECT_DOUBLE_EQ(to->getTempoFactor(), 1.5);
    // Tempo and factor have to arrive together: 100 / 120 x 1.5 = 1.25. Either one alone would
    // leave the phrase at another speed.
    EXPECT_DOUBLE_EQ(target->getPlayTempo(), 100.0 / 120.0 * 1.5);
    from->setArrangement(nullptr);
    to->setArrangement(nullptr);
}

// --- Audio path ------------------------------------------------------------------------------

// The frequency of the left channel over [from, to) frames, from its
// upward zero crossings; nullopt for silence.
std::optional<double> crossingFrequency(const std::vector<float>& samples, size_t from, size_t to, double rate)
{
    std::vector<double> crossings;
    // A crossing lies between two samples, at the point where the straight line joining them meets
    // zero. From -0.2 to 0.3 that is -0.2 / (-0.2 - 0.3) = 0.4 of a frame after the first. Since
    // the first sample is below zero and the second is not, the divisor is never zero.
    for (size_t i = from + 1; i < to && i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]));
    // Fewer than three crossings span less than two periods, too little to call a tone; silence
    // has none.
    if (crossings.size() < 3)
        return std::nullopt;
    // Between n crossings lie n - 1 periods, so the rate is multiplied by n - 1 and divided by the
    // frames from the first crossing to the last.
    return rate * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

TEST_F(KeyMapping, APreparedPhrasePlaysOnItsOwnTransportFromItsStartTimeAllocatingNothing)
{
    constexpr double kRate = 44100.0;
    constexpr int32_t kFrames = 256;
    // The margin is a static setting, not one of this phrase, so it is set before any segment is
    // made here and put back to 0 at the end of the test.
    SVPlaySegStruct::setPlayMargin(128.0);
    TemporaryFolder folder;
    SVSourceWave* wave = recordedPhraseWave(folder / "Tone.wav");
    ASSERT_NE(wave, nullptr);
    GNOwned<SVArrangement> phrase = phraseArrangement(wave);
    GNOwned<OVInstrument> instrument = OVInstrument::allocAndInit();
    // Rate, buffer size and channel format are settled before the phrase is assigned, and the
    // preparation comes after both, so that nothing is left to be made in the first buffer.
    instrument->setSampleRate(kRate);
    instrument->setBufferSize(kFrames);
    instrument->setOutputChannelFormat(GNAudioStereo);
    OVProgram* program = instrument->getProgram();
    OVKeyMapping* mapping = program->assignArrangementToKey(phrase.get(), 60);
    // The stamp is changed in place, which is fine here as no buffer has been rendered yet; the
    // preparation follows.
    mapping->getStartTime()->setSongTime(2.0);
    mapping->prepareForPlayback();
    SVSonavireProcessor* renderer = phrase->getTrackAtIndex(0)->getRenderer();
    ASSERT_TRUE(renderer->isRunning());
    // The renderer has to read its time from the mapping's transport, or the phrase would not
    // start at the mapping's own start time.
    EXPECT_EQ(renderer->getBufferTimeSource(), mapping->getTimeManager());
    // What the buffers use was made here, before the first of them: the
    // transformers and every segment's rings.
    EXPECT_TRUE(renderer->hasFFTSetups());
    ASSERT_NE(renderer->getFirstSegment(), nullptr);
    for (SVPlaySegStruct* segment = renderer->getFirstSegment(); segment; segment = segment->getNext())
        EXPECT_FALSE(segment->waitsForPlayback());

    // As a voice does: the transport from the start time, one buffer's song
    // time per buffer at the phrase's play tempo.
    GNOwned<GNAudioTimeStamp> stamp = GNAudioTimeStamp::allocAndInit();
    stamp->setSongTime(mapping->getStartTime()->getSongTime());
    GNAudioTimeManager* transport = mapping->getTimeManager();
    transport->setCurrentTimeStamp(stamp.get());
    std::vector<float> left;
    std::vector<float> outLeft(kFrames);
    std::vector<float> outRight(kFrames);
    // The room for a whole second is reserved because the samples are collected inside the
    // tripwire's scope. The loop gathers 138 buffers of 256 frames, 35328 in all, which fit in the
    // 44100 reserved, so the insert never allocates.
    left.reserve(static_cast<size_t>(kRate));
    for (int32_t buffer = 0; buffer * kFrames < 0.8 * kRate; ++buffer) {
        GNNoAllocationScope tripwire;
        instrument->setRendering(true);
        program->setTempo(120.0);
        // The increment is taken after the program's tempo is set, since that tempo decides the
        // play tempo. At 120 bpm this phrase plays at 1.0, so a buffer advances song time by 256 /
        // 44100 s, about 5.8 ms.
        transport->setSongTimeIncrement(kFrames / kRate * phrase->getPlayTempo());
        // Both channels are cleared for each buffer, so that frames the renderer leaves untouched
        // count as silence and not as a repeat of the buffer before.
        std::fill(outLeft.begin(), outLeft.end(), 0.0f);
        std::fill(outRight.begin(), outRight.end(), 0.0f);
        float* outputs[] = { outLeft.data(), outRight.data() };
        renderer->process(nullptr, outputs, kFrames);
        stamp->setSongTime(stamp->getSongTime() + transport->getSongTimeIncrement());
        instrument->setRendering(false);
        left.insert(left.end(), outLeft.begin(), outLeft.end());
    }
    // Song time converts straight to frames because the phrase plays at tempo 1.0 from 2.0 s on:
    // 2.2 s is about frame 8820. At any other play tempo the distance would have to be divided by
    // it.
    const auto frame = [&](double songTime) { return static_cast<size_t>((songTime - 2.0) * kRate); };
    float before = 0.0f;
    // The stretch stops 50 ms short of the note, so that its attack does not count against the
    // silence.
    for (size_t i = 0; i < frame(2.2); ++i)
        before = std::max(before, std::abs(left[i]));
    EXPECT_LT(before, 1e-4f) << "silence before the first note at 2.25 s";
    // The window opens 0.1 s after the note begins, past its attack, and its 0.25 s hold about 55
    // periods of 220 Hz, enough for the 1 % tolerance.
    const std::optional<double> hertz = crossingFrequency(left, frame(2.35), frame(2.6), kRate);
    ASSERT_TRUE(hertz.has_value()) << "the first note sounds";
    EXPECT_NEAR(*hertz, 220.0, 220.0 * 0.01);
    // The mappings are cleared and purged before the wave leaves the pool, since their phrase
    // plays that wave.
    program->clearMappings();
    program->purgeReleasedMappings();
    SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
    SVPlaySegStruct::setPlayMargin(0.0);
}

} // namespace
