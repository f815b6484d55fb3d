// Programs: their key slots and what a slot keeps when a phrase replaces
// its mapping, the released mappings, the parameter masks, the tempo the
// mappings take (on the audio thread too), the archive and the program
// document with the classes its reader may create.
#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVParameterMapping.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVArrangement.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNWeak.h"

#include "tests/Orvo/support/ForgedInstrumentArchives.h"
#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/UserFoldersScope.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Copies the bytes into a vector so that two archives can be compared with EXPECT_EQ. A null data
// object gives an empty vector, just as data of length zero does.
std::vector<uint8_t> bytesOf(GNData* data)
{
    if (!data)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    return std::vector<uint8_t>(bytes, bytes + data->getLength());
}

// Gives each test a fresh program that belongs to no instrument; tests that need held keys or an
// instrument's tempo create the instrument themselves and hand it this program. The base fixture
// is set up before the program exists and torn down after it has been let go, so keep that order
// in SetUp and TearDown.
class Program : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        program = OVProgram::allocAndInit();
    }
    void TearDown() override
    {
        program.reset();
        PoolTest::TearDown();
    }

    GNRef<OVProgram> program;
};

// --- Archive -----------------------------------------------------------------------------

TEST_F(Program, EveryArchivedSlotIsReadAndTheFirst128Kept)
{
    // The counts lie around the 128 slots a program has: none, fewer, exactly as many, and more.
    // An archive with fewer than 128 slots leaves the remaining keys free, and one with more must
    // still be read to its last slot, because the values behind the slots could not be found
    // otherwise.
    const struct {
        int32_t slots;
        bool mappingAt5;
    } cases[] = {
        { 0, false },
        { 6, true },
        { 128, true },
        { 130, true },
        { 300, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slots);
        // The eight parameter mappings are valid in each row, so only the number of slots varies.
        OVProgram* read = OVProgram::readDocumentData(forgedProgram(c.slots, parameterMappings(8)));
        ASSERT_NE(read, nullptr);
        // The values after the slots are where they were written.
        EXPECT_STREQ(read->getName()->getCString(), "Strings");
        EXPECT_EQ(read->getVoiceMode(), 1);
        EXPECT_FALSE(read->getFollowsHostTempo());
        auto* kept = dynamic_cast<GNString*>(read->getDictionary()->getObjectForKey(str("after the slots")));
        ASSERT_NE(kept, nullptr);
        EXPECT_STREQ(kept->getCString(), "kept");
        // Each index expects its own values, so a shifted or swapped list shows. Mapping 7, for
        // example, must have target 7 % 5 = 2 and maximum key 107. The program pointer must lead
        // to the program just read.
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(read->getParameterMapping(i)->getTarget(), i % 5);
            EXPECT_EQ(read->getParameterMapping(i)->getMaxKey(), 100 + i);
            EXPECT_EQ(read->getParameterMapping(i)->getProgram(), read);
        }
        OVKeyMapping* five = read->getMappingForKey(5);
        // Asserted rather than expected, so that the checks below run only when the mapping's
        // presence is as the row says. With 0 slots there is no slot 5, and the key must be free.
        ASSERT_EQ(five != nullptr, c.mappingAt5);
        if (five) {
            EXPECT_FLOAT_EQ(five->getVolume(), 0.005f);
            EXPECT_EQ(five->getKey(), 5);
            EXPECT_EQ(five->getProgram(), read);
        }
        int32_t occupied = 0;
        // Counts the occupied keys over the whole range, so a mapping that landed on a wrong key
        // is noticed as well as a lost one.
        for (int32_t key = 0; key < OVProgram::kSlotCount; ++key)
            occupied += read->getMappingForKey(key) ? 1 : 0;
        EXPECT_EQ(occupied, c.mappingAt5 ? 1 : 0);
        // Key 129 lies past the last slot. It must answer null even for the archives of 130 and
        // 300 slots, and the surplus slots must not turn up among the released mappings either.
        EXPECT_EQ(read->getMappingForKey(129), nullptr);
        EXPECT_EQ(read->getReleasedMappings()->getCount(), 0);
    }
}

TEST_F(Program, ParameterMappingListsWithoutEightMappingsAreRefusedWithAReason)
{
    // Seven real mappings and a string make a list of eight, so the count alone cannot refuse it.
    // The type of each entry has to be checked, and the reason names the index counted from zero,
    // hence 7 for the eighth.
    GNList* withAString = parameterMappings(7);
    withAString->addObject(str("volume"));
    // Fewer than eight entries are refused and nine are accepted, so the rule is "at least eight"
    // although the logged reason says "needs 8".
    const struct {
        const char* what;
        GNList* parameters;
        const char* logged;  // null: the program reads
    } cases[] = {
        { "none", GNList::create(), "the archive holds 0 parameter mappings; a program needs 8." },
        { "seven", parameterMappings(7), "the archive holds 7 parameter mappings; a program needs 8." },
        { "a string in place of the eighth", withAString, "parameter mapping 7 of the archive is no parameter mapping." },
        { "eight", parameterMappings(8), nullptr },
        { "nine", parameterMappings(9), nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        OVProgram* read = OVProgram::readDocumentData(forgedProgram(2, c.parameters));
        // A row with a logged reason expects null and a row without one expects a program, so a
        // single comparison covers both directions.
        EXPECT_EQ(read == nullptr, c.logged != nullptr);
        // The expected line has two parts: the reader's own message that the data cannot be read,
        // followed by the reason. Changing the wording of either one breaks this check.
        if (c.logged)
            EXPECT_TRUE(log.contains(std::string("OVProgram: program data cannot be read: OVProgram: ") + c.logged));
    }
}

// --- Parameter masks ---------------------------------------------------------------------

TEST_F(Program, AParameterSetsItsMaskBitOnTheKeysOfItsRangeOnly)
{
    // The bit in a mask is 1 shifted left by the index of the parameter mapping, and the target
    // decides which of the four masks gets it: index 5 on pitch gives 0x20, index 7 on formant
    // 0x80. Index 6 covers all keys but has no target, so 0x40 appears in none of the masks.
    const struct {
        int32_t index;
        int32_t target;
        int32_t minKey;
        int32_t maxKey;
    } mappings[] = {
        { 0, OVParameterMapping::TargetVolume, 36, 72 },
        { 2, OVParameterMapping::TargetVolume, 73, 127 },
        { 3, OVParameterMapping::TargetPan, 0, 127 },
        { 5, OVParameterMapping::TargetPitch, 60, 60 },
        { 7, OVParameterMapping::TargetFormant, 36, 72 },
        { 6, OVParameterMapping::TargetNone, 0, 127 },
    };
    // A fresh mapping ends at key 72, so index 2 has its minimum set to 73 while its maximum is
    // still 72. The minimum must not be held down to the old maximum: key 72 would then show 0x05
    // in the volume mask instead of 0x01.
    for (const auto& m : mappings) {
        program->getParameterMapping(m.index)->setTarget(m.target);
        program->getParameterMapping(m.index)->setMinKey(m.minKey);
        program->getParameterMapping(m.index)->setMaxKey(m.maxKey);
    }
    // The keys sit on both sides of the range borders, and both ends belong to a range: volume is
    // 0x00 at 35, 0x01 at 36 and at 72, and 0x04 at 73. Pitch has a range of one key, 60. Key 128
    // is no key of the program, so it gets no bits even though pan reaches up to 127.
    const struct {
        int32_t key;
        uint8_t volume, pan, pitch, formant;
    } cases[] = {
        { 35, 0x00, 0x08, 0x00, 0x00 },
        { 36, 0x01, 0x08, 0x00, 0x80 },
        { 60, 0x01, 0x08, 0x20, 0x80 },
        { 72, 0x01, 0x08, 0x00, 0x80 },
        { 73, 0x04, 0x08, 0x00, 0x00 },
        { 128, 0x00, 0x00, 0x00, 0x00 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(program->getVolumeParameterMask(c.key), c.volume);
        EXPECT_EQ(program->getPanParameterMask(c.key), c.pan);
        EXPECT_EQ(program->getPitchParameterMask(c.key), c.pitch);
        EXPECT_EQ(program->getFormantParameterMask(c.key), c.formant);
    }
}

// The mask test above builds on these defaults: it leaves the parameters 1 and 4 alone and counts
// on their having no target, so that they add no bits.
TEST_F(Program, AFreshProgramHasEightUnroutedParametersOverKeys36To72)
{
    ASSERT_EQ(program->getParameterMappings()->getCount(), 8);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(program->getParameterMapping(i)->getTarget(), OVParameterMapping::TargetNone);
        EXPECT_EQ(program->getParameterMapping(i)->getMinKey(), 36);
        EXPECT_EQ(program->getParameterMapping(i)->getMaxKey(), 72);
    }
    EXPECT_STREQ(program->getName()->getCString(), "Program");
    EXPECT_FLOAT_EQ(program->getOutputGain(), 0.7f);
    EXPECT_TRUE(program->getFollowsHostTempo());
}

// --- Mappings ----------------------------------------------------------------------------

TEST_F(Program, AssigningAPhraseToAKeyKeepsTheSettingsOfTheMappingItReplaces)
{
    // The first row repeats the values set on the old mapping below, and the second lists the
    // defaults of a new one. The pitch is set as 1.0 octave but compared as a factor, 2 to the
    // power of 1 = 2.0.
    const struct {
        const char* what;
        bool replaces;
        float volume, pan, quantize, formantOffset, pitchFactor;
        int32_t bus;
    } cases[] = {
        { "a key with a mapping", true, 0.5f, -0.3f, 0.25f, 0.5f, 2.0f, 4 },
        { "a free key", false, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row uses its own program instead of the fixture's, so key 60 starts free and the
        // count of released mappings starts at zero.
        GNOwned<OVProgram> fresh = OVProgram::allocAndInit();
        GNOwned<SVArrangement> first = phraseArrangement(nullptr);
        GNOwned<SVArrangement> second = phraseArrangement(nullptr);
        if (c.replaces) {
            OVKeyMapping* old = fresh->assignArrangementToKey(first.get(), 60);
            old->setVolume(0.5f);
            old->setPan(-0.3f);
            old->setQuantize(0.25f);
            old->setFormantOffset(0.5f);
            old->setPitchOctaves(1.0f);
            old->setOutputBus(4);
        }
        // Taken before the second assignment, while the old mapping still holds the key; for the
        // free key it is null. Being weak, it does not keep the mapping alive, so the last check
        // also shows that the released list does.
        GNWeak<OVKeyMapping> old = fresh->getMappingForKey(60);
        OVKeyMapping* mapping = fresh->assignArrangementToKey(second.get(), 60);
        ASSERT_EQ(fresh->getMappingForKey(60), mapping);
        EXPECT_EQ(mapping->getKey(), 60);
        EXPECT_EQ(mapping->getProgram(), fresh.get());
        EXPECT_EQ(mapping->getArrangement(), second.get());
        EXPECT_FLOAT_EQ(mapping->getVolume(), c.volume);
        EXPECT_FLOAT_EQ(mapping->getPan(), c.pan);
        EXPECT_FLOAT_EQ(mapping->getQuantize(), c.quantize);
        EXPECT_FLOAT_EQ(mapping->getFormantOffset(), c.formantOffset);
        // The pitch is read from the new phrase and not from the mapping: keeping this setting
        // means writing it into the arrangement that takes the key.
        EXPECT_FLOAT_EQ(second->getPitch(), c.pitchFactor);
        EXPECT_EQ(mapping->getOutputBus(), c.bus);
        // The replaced mapping waits among the released ones.
        EXPECT_EQ(fresh->getReleasedMappings()->getCount(), c.replaces ? 1 : 0);
        if (c.replaces)
            EXPECT_EQ(fresh->getReleasedMappings()->getObjectAtIndex(0), old.get());
    }
}

TEST_F(Program, ReleasedMappingsLiveUntilAKeyChangeFindsNoKeyHeld)
{
    // The program has to belong to an instrument here, since the instrument is told which keys are
    // held and the purge depends on that.
    GNOwned<OVInstrument> instrument = OVInstrument::allocAndInit();
    instrument->setProgram(program);
    GNOwned<SVArrangement> first = phraseArrangement(nullptr);
    GNOwned<SVArrangement> second = phraseArrangement(nullptr);
    // Held weakly so that the test itself does not prolong the mapping's life; a null pointer
    // later means that the mapping is really gone.
    GNWeak<OVKeyMapping> released = program->assignArrangementToKey(first.get(), 48);
    program->assignArrangementToKey(second.get(), 48);
    ASSERT_EQ(program->getReleasedMappings()->getCount(), 1);

    // The steps build on each other and must stay in this order. A single held key keeps the whole
    // released list, even when it is another key than the mapping's own: in the third step 48 is
    // up, but 50 still keeps the mapping of 48 alive.
    const struct {
        const char* what;
        int32_t key;
        bool held;
        bool alive;
    } steps[] = {
        { "key 48 pressed", 48, true, true },
        { "key 50 pressed as well", 50, true, true },
        { "key 48 let go, 50 still held", 48, false, true },
        { "key 50 let go: none held", 50, false, false },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        instrument->setKeyHeld(s.key, s.held);
        program->purgeReleasedMappings();
        EXPECT_EQ(program->getReleasedMappings()->getCount(), s.alive ? 1 : 0);
        EXPECT_EQ(released.get() != nullptr, s.alive);
    }
}

TEST_F(Program, RemovingAndClearingMoveMappingsToTheReleasedOnes)
{
    GNOwned<SVArrangement> a = phraseArrangement(nullptr);
    GNOwned<SVArrangement> b = phraseArrangement(nullptr);
    OVKeyMapping* low = program->assignArrangementToKey(a.get(), 0);
    program->assignArrangementToKey(b.get(), 127);
    // Key 128 is one past the last key. The assignment answers null and must leave the released
    // list alone, which the count of 1 after the removal below confirms.
    EXPECT_EQ(program->assignArrangementToKey(a.get(), 128), nullptr);
    program->removeMapping(low);
    EXPECT_EQ(program->getMappingForKey(0), nullptr);
    EXPECT_NE(program->getMappingForKey(127), nullptr);
    EXPECT_EQ(program->getReleasedMappings()->getCount(), 1);
    // Clearing goes over all slots but adds only real mappings: the list grows from 1 to 2 for the
    // one mapping left, on key 127, and free keys leave no null entries. Mappings released earlier
    // stay in the list.
    program->clearMappings();
    EXPECT_EQ(program->getMappingForKey(127), nullptr);
    EXPECT_EQ(program->getReleasedMappings()->getCount(), 2);
    // Without an instrument no voice can be playing them.
    program->purgeReleasedMappings();
    EXPECT_EQ(program->getReleasedMappings()->getCount(), 0);
}

// The mapping is set up completely while it belongs to no program, as one read from a document
// would be. On taking the slot it has to adopt the slot's key, the program and the tempo, and work
// these into its phrase.
TEST_F(Program, ALoadedMappingTakesItsKeyAtTheInstrumentsTempo)
{
    GNOwned<OVInstrument> instrument = OVInstrument::allocAndInit();
    // The tempo is set before the program is attached, so the program must take over the tempo the
    // instrument already has.
    instrument->setTempo(90.0);
    instrument->setProgram(program);
    GNOwned<SVArrangement> before = phraseArrangement(nullptr);
    GNOwned<SVArrangement> loadedPhrase = phraseArrangement(nullptr);
    GNWeak<OVKeyMapping> replaced = program->assignArrangementToKey(before.get(), 70);
    GNOwned<OVKeyMapping> loaded = OVKeyMapping::allocAndInit();
    loaded->setArrangement(loadedPhrase.get());
    // Deliberately another key than the slot used below: the slot decides, and 12 has to become
    // 70.
    loaded->setKey(12);
    loaded->setTempoFactor(2.0);
    loaded->setTranspose(12);
    loaded->setFormantFollow(0.5f, 0.0f);
    program->setMappingForKey(loaded.get(), 70);
    EXPECT_EQ(program->getMappingForKey(70), loaded.get());
    EXPECT_EQ(loaded->getKey(), 70);
    EXPECT_EQ(loaded->getProgram(), program.get());
    EXPECT_DOUBLE_EQ(loaded->getTempo(), 90.0);
    // The phrase's own tempo is 120, so the ratio is 90 / 120 = 0.75, and the mapping's factor of
    // 2 makes it 1.5.
    EXPECT_DOUBLE_EQ(loadedPhrase->getPlayTempo(), 90.0 / 120.0 * 2.0);
    // Twelve semitones up are one octave, and a follow of 0.5 moves the formant by half of that: 2
    // to the power of 0.5, about 1.414.
    EXPECT_NEAR(loadedPhrase->getFormant(), std::exp2(0.5), 1e-6);
    ASSERT_EQ(program->getReleasedMappings()->getCount(), 1);
    EXPECT_EQ(program->getReleasedMappings()->getObjectAtIndex(0), replaced.get());
}

// --- Tempo -------------------------------------------------------------------------------

TEST_F(Program, TheTempoReachesEveryPhraseAsAPlayTempoRatio)
{
    GNOwned<SVArrangement> plain = phraseArrangement(nullptr);
    GNOwned<SVArrangement> doubled = phraseArrangement(nullptr);
    program->assignArrangementToKey(plain.get(), 40);
    program->assignArrangementToKey(doubled.get(), 41)->setTempoFactor(2.0);
    // The undo manager watches the doubled phrase, so that the test can tell the direct way of
    // setting the tempo, which must record nothing, from the undoable one further down.
    GNUndoManager* undo = doubled->createUndoManager();
    // The phrases have a tempo of 120, so the ratio is the tempo divided by 120, times the
    // mapping's factor. At 90 that is 0.75 for the plain phrase and 1.5 for the doubled one.
    const struct {
        double tempo;
        double plain;
        double doubled;
    } cases[] = {
        { 120.0, 1.0, 2.0 },
        { 90.0, 0.75, 1.5 },
        { 180.0, 1.5, 3.0 },
    };
    // On the audio thread: written directly, nothing allocated, nothing to undo.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tempo);
        {
            // The scope surrounds nothing but the call under test, since the test macros around it
            // may allocate themselves.
            GNNoAllocationScope tripwire;
            program->setTempo(c.tempo);
        }
        EXPECT_DOUBLE_EQ(plain->getPlayTempo(), c.plain);
        EXPECT_DOUBLE_EQ(doubled->getPlayTempo(), c.doubled);
        EXPECT_DOUBLE_EQ(program->getMappingForKey(41)->getTempo(), c.tempo);
    }
    EXPECT_FALSE(undo->canUndo());
    // On the user-interface thread: undoable.
    undo->openNewUndoFrame();
    program->setTempoAndAdaptMelodies(60.0);
    undo->closeCurrentFrame();
    // 60 / 120 * 2 = 1.0. Undoing leads back to 3.0, the ratio the last row left at a tempo of
    // 180, so the undo frame must capture a value that was itself written without undo.
    EXPECT_DOUBLE_EQ(doubled->getPlayTempo(), 1.0);
    undo->undo();
    EXPECT_DOUBLE_EQ(doubled->getPlayTempo(), 3.0);
}

// --- Document ----------------------------------------------------------------------------

class ProgramDocument : public Program {
protected:
    // As members, both folders are created before SetUp and removed after TearDown, so they
    // outlast the fixture's program. The first one redirects the user's folders, which lets the
    // tests write to a Documents folder of their own.
    UserFoldersScope folders;
    TemporaryFolder sounds;
};

TEST_F(ProgramDocument, AProgramRoundTripsThroughItsDocumentInTheDocumentsFolder)
{
    // The file name matters: the mapping made from this wave's phrase is expected to be called
    // "Groove" after the round trip.
    SVSourceWave* wave = recordedPhraseWave(sounds / "Groove.wav");
    ASSERT_NE(wave, nullptr);
    GNOwned<SVArrangement> phrase = phraseArrangement(wave);
    program->setName(str("Live Set"));
    program->setVoiceMode(1);
    program->setFollowsHostTempo(false);
    program->getParameterMapping(4)->setTarget(OVParameterMapping::TargetPitch);
    program->getParameterMapping(4)->setMinKey(10);
    // Multiples of 0.125 have an exact binary form, so the round trip cannot blur them; the last
    // one is 7 * 0.125 = 0.875.
    GNList* values = GNList::create();
    for (int32_t i = 0; i < 8; ++i)
        values->addObject(GNNumber::createWithFloat(0.125f * i));
    program->getDictionary()->setObjectForKey(values, str("indexedParameters"));
    OVKeyMapping* mapping = program->assignArrangementToKey(phrase.get(), 62);
    mapping->setVolume(0.8f);
    mapping->setOutputBus(2);
    mapping->setTranspose(-5);
    mapping->getStartTime()->setSongTime(2.25);

    // The file name comes from the program's name and the extension of the program file type. The
    // path is asked for before the folder is created, so it must not depend on the folder being
    // there.
    GNFilePath* path = program->getDocumentPathInDocumentsFolder();
    ASSERT_NE(path, nullptr);
    const std::filesystem::path documents = folders.getRoot() + "/home/Documents";
    EXPECT_EQ(std::string(path->getPosixPath()->getCString()), (documents / "Live Set.tsld").string());
    std::filesystem::create_directories(documents);
    // An unrelated file where a neighbour copy would go stays as it is.
    std::ofstream(documents / "Live Set.tsl-") << "unrelated";
    // Written twice on purpose: the first write creates the file and the second replaces an
    // existing one. The listing afterwards shows that neither leaves a further file behind.
    ASSERT_TRUE(program->writeDocumentToPath(path));
    ASSERT_TRUE(program->writeDocumentToPath(path));
    EXPECT_EQ(sortedListing(documents), (std::vector<std::string> { "Live Set.tsl-", "Live Set.tsld" }));
    EXPECT_EQ(readBytes(documents / "Live Set.tsl-"), (std::vector<uint8_t> { 'u', 'n', 'r', 'e', 'l', 'a', 't', 'e', 'd' }));

    OVProgram* read = OVProgram::readDocumentAtPath(path);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->getName()->getCString(), "Live Set");
    EXPECT_EQ(read->getVoiceMode(), 1);
    EXPECT_FALSE(read->getFollowsHostTempo());
    EXPECT_EQ(read->getParameterMapping(4)->getTarget(), OVParameterMapping::TargetPitch);
    EXPECT_EQ(read->getParameterMapping(4)->getMinKey(), 10);
    auto* readValues = dynamic_cast<GNList*>(read->getDictionary()->getObjectForKey(str("indexedParameters")));
    ASSERT_NE(readValues, nullptr);
    ASSERT_EQ(readValues->getCount(), 8);
    EXPECT_FLOAT_EQ(static_cast<GNNumber*>(readValues->getObjectAtIndex(7))->getFloatValue(), 0.875f);
    OVKeyMapping* readMapping = read->getMappingForKey(62);
    ASSERT_NE(readMapping, nullptr);
    EXPECT_FLOAT_EQ(readMapping->getVolume(), 0.8f);
    EXPECT_EQ(readMapping->getOutputBus(), 2);
    EXPECT_EQ(readMapping->getTranspose(), -5);
    EXPECT_DOUBLE_EQ(readMapping->getStartTime()->getSongTime(), 2.25);
    EXPECT_STREQ(readMapping->getName()->getCString(), "Groove");
    ASSERT_NE(readMapping->getArrangement(), nullptr);
    // The phrase's play chain is linked again, on the mapping's own transport.
    SVTrack* track = readMapping->getArrangement()->getTrackAtIndex(0);
    ASSERT_NE(track->getPlayChain(), nullptr);
    EXPECT_EQ(track->getRenderer()->getFirstSegment(), track->getPlayChain());
    // Written again, the read program gives the same bytes.
    EXPECT_EQ(bytesOf(GNArchiver::create()->getDataForRootObject(read)),
        bytesOf(GNArchiver::create()->getDataForRootObject(program)));
    // Clearing only moves the mappings to the released ones, so the purge has to follow to let
    // them go. Both programs do this before the wave is taken out of the shared pool, which
    // outlives this test.
    read->clearMappings();
    read->purgeReleasedMappings();
    program->clearMappings();
    program->purgeReleasedMappings();
    SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
}

// A phrase mapped from its file plays at the instrument's tempo over its
// own; "Half Tempo" halves that, and the halved factor comes back with the
// key's document loaded onto another key and with the program's document,
// both at the tempo of the moment they are loaded.
TEST_F(ProgramDocument, AKeysTempoFactorSurvivesItsKeyAndProgramDocumentsWhateverThePhrasesTempo)
{
    const double kMappedAt = 90.0;
    const double kLoadedAt = 60.0;
    GNOwned<OVInstrument> instrument = OVInstrument::allocAndInit();
    instrument->setTempo(kMappedAt);
    instrument->setProgram(program);
    // With a phrase tempo of 100 the play tempo goes from 90 / 100 = 0.9 to 0.45 when halved, and
    // to 60 / 100 * 0.5 = 0.3 after loading. The last tempo equals the one the phrase is mapped
    // at, which gives a ratio of exactly 1.
    for (const double phraseTempo : { 100.0, 120.0, 90.0 }) {
        SCOPED_TRACE(phraseTempo);
        // The previous pass ended at the loading tempo, so the mapping tempo has to be set again.
        instrument->setTempo(kMappedAt);
        GNOwned<SVArrangement> phrase = phraseArrangement(nullptr);
        setPhraseTempo(phrase.get(), phraseTempo);
        OVKeyMapping* mapping = program->assignArrangementToKey(phrase.get(), 40);
        // The factor is relative to the instrument's tempo and starts at 1 whatever the phrase's
        // own tempo is. The ratio between the two belongs in the play tempo; if it went into the
        // factor, it would be applied again on loading.
        EXPECT_DOUBLE_EQ(mapping->getTempoFactor(), 1.0);
        EXPECT_DOUBLE_EQ(phrase->getPlayTempo(), kMappedAt / phraseTempo);
        ASSERT_TRUE(mapping->multiplyTempoFactor(0.5));
        EXPECT_DOUBLE_EQ(phrase->getPlayTempo(), kMappedAt / phraseTempo * 0.5);
        const std::filesystem::path keyFile = sounds / "Halved.tslk";
        const std::filesystem::path programFile = sounds / "Halved.tsld";
        ASSERT_TRUE(mapping->writeDocumentToPath(posixFilePath(keyFile)));
        ASSERT_TRUE(program->writeDocumentToPath(posixFilePath(programFile)));

        // Changed after writing and before loading, so a tempo carried over from the time of
        // writing would show: a phrase of 100 would play at 0.45 instead of 0.3.
        instrument->setTempo(kLoadedAt);
        // Goes to key 41 because 40 still holds the original. The null shows that a caller who
        // does not want the error text may leave it out.
        OVKeyMapping* key = program->loadKeyDocument(posixFilePath(keyFile), 41, nullptr);
        ASSERT_NE(key, nullptr);
        // This call reports success with null, the other way round from loadKeyDocument, which
        // answers the mapping.
        ASSERT_EQ(instrument->loadProgramDocument(posixFilePath(programFile)), nullptr);
        // The reference keeps the loaded program alive when the instrument is given the fixture's
        // program again below; the mappings in the table belong to it and to that program.
        GNRef<OVProgram> loaded(instrument->getProgram());
        const struct {
            const char* what;
            OVKeyMapping* mapping;
        } read[] = { { "the key's document", key }, { "the program's document", loaded->getMappingForKey(40) } };
        for (const auto& r : read) {
            SCOPED_TRACE(r.what);
            ASSERT_NE(r.mapping, nullptr);
            ASSERT_NE(r.mapping->getArrangement(), nullptr);
            EXPECT_DOUBLE_EQ(r.mapping->getTempoFactor(), 0.5);
            EXPECT_DOUBLE_EQ(r.mapping->getPhraseTempo(), phraseTempo);
            EXPECT_DOUBLE_EQ(r.mapping->getArrangement()->getPlayTempo(), kLoadedAt / phraseTempo * 0.5);
        }
        // The instrument gets the fixture's program back for the next pass. Both programs are then
        // emptied, so the next phrase finds key 40 free and starts with a factor of 1 instead of
        // taking over the halved one.
        instrument->setProgram(program);
        loaded->clearMappings();
        loaded->purgeReleasedMappings();
        program->clearMappings();
        program->purgeReleasedMappings();
    }
}

TEST_F(ProgramDocument, EachReaderCreatesOnlyTheClassesOfItsDocumentKind)
{
    GNOwned<SVArrangement> phrase = phraseArrangement(nullptr);
    // A mapping without a program or key can be written as a document of its own.
    GNOwned<OVKeyMapping> loose = OVKeyMapping::allocAndInit();
    loose->setArrangement(phrase.get());
    const std::filesystem::path programFile = sounds / "a.tsld";
    const std::filesystem::path mappingFile = sounds / "a.tslk";
    const std::filesystem::path arrangementFile = sounds / "phrase.tslk";
    const std::filesystem::path foreignFile = sounds / "foreign.tsld";
    ASSERT_TRUE(program->writeDocumentToPath(posixFilePath(programFile)));
    ASSERT_TRUE(loose->writeDocumentToPath(posixFilePath(mappingFile)));
    // The bare arrangement is archived without a mapping around it, yet under the key mapping's
    // extension. What a reader accepts is therefore decided by the content and not by the file
    // name.
    ASSERT_TRUE(GNArchiver::create()->writeRootObjectToFilePath(phrase.get(), posixFilePath(arrangementFile)));
    // A program whose dictionary holds a time manager: no program holds one.
    program->getDictionary()->setObjectForKey(loose->getTimeManager(), str("transport"));
    ASSERT_TRUE(program->writeDocumentToPath(posixFilePath(foreignFile)));
    // Only the file just written should hold the time manager, so the program's dictionary is put
    // back as it was.
    program->getDictionary()->removeObjectForKey(str("transport"));

    const struct {
        const char* what;
        std::filesystem::path file;
        bool asProgram;
        bool read;
    } cases[] = {
        { "a program as a program", programFile, true, true },
        { "a key mapping as a key mapping", mappingFile, false, true },
        { "an arrangement as a key mapping", arrangementFile, false, true },
        { "a key mapping as a program", mappingFile, true, false },
        { "an arrangement as a program", arrangementFile, true, false },
        { "a program as a key mapping", programFile, false, false },
        { "a program holding a foreign class", foreignFile, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // The cast gives both branches the common base type, so one variable can hold the result
        // of either reader.
        GNObject* root = c.asProgram ? static_cast<GNObject*>(OVProgram::readDocumentAtPath(posixFilePath(c.file)))
                                     : OVKeyMapping::readDocumentAtPath(posixFilePath(c.file));
        EXPECT_EQ(root != nullptr, c.read);
        if (!c.read)
            EXPECT_TRUE(log.contains("cannot be read"));
        // A null root and a program both fail the cast and are skipped; only a mapping that was
        // read gives up its arrangement here.
        if (auto* mapping = dynamic_cast<OVKeyMapping*>(root))
            mapping->setArrangement(nullptr);
    }
}

// "loadKey": a key-mapping document's mapping, or an arrangement document
// (the new mapping named after the file), takes the key. A damaged or
// foreign file changes nothing and answers the text for an alert; a key
// outside 0 to 127 changes nothing and reads nothing.
TEST_F(ProgramDocument, ALoadedKeyTakesItsKeyAndADamagedOrForeignFileChangesNothing)
{
    GNOwned<SVArrangement> phrase = phraseArrangement(nullptr);
    GNOwned<OVKeyMapping> loose = OVKeyMapping::allocAndInit();
    loose->setArrangement(phrase.get());
    loose->setVolume(0.5f);
    loose->setName(str("Loose"));
    const std::filesystem::path mappingFile = sounds / "Loose.tslk";
    const std::filesystem::path arrangementFile = sounds / "Bass Riff.tslk";
    ASSERT_TRUE(loose->writeDocumentToPath(posixFilePath(mappingFile)));
    GNOwned<SVArrangement> other = phraseArrangement(nullptr);
    ASSERT_TRUE(GNArchiver::create()->writeRootObjectToFilePath(other.get(), posixFilePath(arrangementFile)));
    const std::vector<uint8_t> bytes = readBytes(mappingFile);
    const std::filesystem::path cut = sounds / "Cut.tslk";
    // The first half of a valid document has a proper beginning, so the damage shows only while
    // reading on. The text file below covers the other case, content that is no archive from its
    // first byte.
    writeBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)));
    const std::filesystem::path programFile = sounds / "Program.tsld";
    ASSERT_TRUE(program->writeDocumentToPath(posixFilePath(programFile)));
    const std::filesystem::path text = sounds / "Notes.tslk";
    std::ofstream(text) << "not an archive\n";

    GNOwned<SVArrangement> first = phraseArrangement(nullptr);
    OVKeyMapping* before = program->assignArrangementToKey(first.get(), 40);
    before->setVolume(0.75f);
    // The order matters: the refused rows come first, while key 40 still holds the mapping with
    // volume 0.75, and the rows that load come last. An unusable key is refused without a text,
    // unlike a bad file.
    const struct {
        const char* what;
        std::filesystem::path file;
        int32_t key;
        bool loads;
        bool explains;
    } cases[] = {
        { "cut in half", cut, 40, false, true },
        { "a program document", programFile, 40, false, true },
        { "a text", text, 40, false, true },
        { "no such file", sounds / "Missing.tslk", 40, false, true },
        { "no key selected", mappingFile, -1, false, false },
        { "a key above the keys", mappingFile, 128, false, false },
        { "a key mapping", mappingFile, 40, true, false },
        { "an arrangement", arrangementFile, 41, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OVKeyMapping* was = program->getMappingForKey(c.key);
        LogCapture log;
        // Starts with a text so that the row can tell whether the call wrote to it: after a
        // success or an unusable key it must have been set to null.
        GNString* error = str("untouched");
        OVKeyMapping* loaded = program->loadKeyDocument(posixFilePath(c.file), c.key, &error);
        EXPECT_EQ(loaded != nullptr, c.loads);
        EXPECT_EQ(error != nullptr, c.explains) << textOf(error);
        // The alert's text has to contain the name of the file, so the user can see which one was
        // refused.
        if (c.explains)
            EXPECT_NE(textOf(error).find(c.file.filename().string()), std::string::npos) << textOf(error);
        if (!c.loads) {
            EXPECT_EQ(program->getMappingForKey(c.key), was);
            continue;
        }
        EXPECT_EQ(program->getMappingForKey(c.key), loaded);
        EXPECT_EQ(loaded->getKey(), c.key);
        EXPECT_EQ(loaded->getProgram(), program.get());
    }
    // 0.5 is the volume from the document. A loaded mapping brings its own settings and does not
    // take over the 0.75 of the one it replaces, unlike a phrase assigned to an occupied key.
    EXPECT_FLOAT_EQ(program->getMappingForKey(40)->getVolume(), 0.5f);
    // An arrangement document brings no mapping name, so the new mapping takes the file's name
    // without its extension.
    EXPECT_EQ(textOf(program->getMappingForKey(41)->getName()), "Bass Riff");
    program->clearMappings();
    program->purgeReleasedMappings();
}

// The headless host opens a program document and plays a key's phrase
// through the null device: the phrase's first note sounds at its pitch, as
// long after the mapping's start time as the note lies after it.
TEST_F(ProgramDocument, AProgramDocumentPlaysHeadlessThroughTheNullDevice)
{
    SVSourceWave* wave = recordedPhraseWave(sounds / "Hum.wav");
    ASSERT_NE(wave, nullptr);
    GNOwned<SVArrangement> phrase = phraseArrangement(wave);
    program->assignArrangementToKey(phrase.get(), 60)->getStartTime()->setSongTime(2.0);
    const std::filesystem::path document = sounds / "Hum.tsld";
    ASSERT_TRUE(program->writeDocumentToPath(posixFilePath(document)));
    // Everything is dropped from this process once the document is written; the host runs as a
    // program of its own and has only the document and the wave file to go by.
    program->clearMappings();
    program->purgeReleasedMappings();
    SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);

    const std::filesystem::path output = sounds / "played.wav";
    // Declared outside the block so that the result is still there after the environment has been
    // restored.
    ProgramRun run;
    {
        // The host's default mixer finds in-process devices at once, and
        // the renderers' FFTs are planned without timing runs.
        ScopedEnvironment checks({ { "GN_AUDIO_DRIVER", "fake" },
            { "GN_AUDIO_OUTPUT", "fake" }, { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" } });
        run = runProgram({ GN_AUDIO_HOST_PROGRAM, "--output", output.string(), "program", document.string() });
    }
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The start is the mapping's start time of 2.0 s and not the beginning of the phrase; 1.45 s
    // are left from there to the end.
    EXPECT_NE(run.output.find("key 60: \"Hum\" from 2.000 to 3.450 s"), std::string::npos) << run.output;
    // The allowed error is one percent, 2.2 Hz around 220 Hz.
    EXPECT_NEAR(heardPitch(output, 44100), 220.0, 220.0 * 0.01);
    // aubioonset prints the times of the onsets in seconds, one to a line, so the first number is
    // the moment the first note is heard. The tool must be installed where the tests run.
    ProgramRun onsets = runProgram({ "aubioonset", "-i", output.string(), "-r", "44100" });
    ASSERT_EQ(onsets.exitCode, 0) << onsets.output;
    const std::vector<double> heard = numbersInColumn(onsets.output, 0);
    ASSERT_FALSE(heard.empty());
    // The note stands at 2.25 s in the phrase and playing starts at 2.0 s, which leaves 0.25 s in
    // the recording. Started from the beginning of the phrase, it would be heard only after 2.25
    // s.
    EXPECT_NEAR(heard.front(), 0.25, 0.02) << "the first note lies 0.25 s after the start time";
}

// Needs no program, hence no fixture. The extensions are the ones the document tests above use for
// their files, and the program's is also part of the path expected in the Documents folder.
TEST(ProgramFileTypes, ProgramsAndKeyMappingsHaveTheirOwnTypes)
{
    const struct {
        GNFileType* type;
        const char* name;
        const char* identifier;
        const char* extension;
    } cases[] = {
        { OVProgram::getProgramFileType(), "Tessel Program", "com.quintara.tessel.program", "tsld" },
        { OVKeyMapping::getKeyMappingFileType(), "Tessel Key Mapping", "com.quintara.tessel.keymapping", "tslk" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.type->getName()->getCString(), c.name);
        EXPECT_STREQ(c.type->getIdentifier()->getCString(), c.identifier);
        EXPECT_STREQ(c.type->getDefaultExtension()->getCString(), c.extension);
    }
}

} // namespace
