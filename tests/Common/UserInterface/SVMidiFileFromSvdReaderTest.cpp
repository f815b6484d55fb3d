// The notes, tempo changes and signatures read from the MIDI entry of
// melody-definition files: files written by mido, read as mido reads them;
// the rules for notes left open; the defaults of a silent first track; the
// time offset; damaged entries.
#include "Common/Model/RKPosValue.h"
#include "Common/Model/RKPosValue2.h"
#include "Common/Model/SVRawNote.h"
#include "Common/UserInterface/SVMidiFileFromSvdReader.h"
#include "Common/UserInterface/SVMidiInfoDictionary.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"

#include "tests/Common/UserInterface/MidiReaderFixtures.h"

#include <gtest/gtest.h>

namespace {

using SVMidiFileFromSvdReaderTest = MidiReaderTest;

GNList* listOf(GNDictionary* info, const char* key)
{
    return dynamic_cast<GNList*>(info->getObjectForKey(gnText(key)));
}

SVRawNote* noteAt(GNList* notes, int32_t index)
{
    return static_cast<SVRawNote*>(notes->getObjectAtIndex(index));
}

double numberOf(GNDictionary* info, const char* key)
{
    auto* number = dynamic_cast<GNNumber*>(info->getObjectForKey(gnText(key)));
    EXPECT_NE(number, nullptr) << key;
    return number ? number->getDoubleValue() : -12345;
}

// Start beats and seconds, lengths where mido saw a note-off, the tempo
// changes and signatures of track 0 and its key: what mido reads.
void expectReadAsMidoReads(GNDictionary* info, const MidoFile& mido)
{
    ASSERT_TRUE(SVGetMidiInfoHasNotes(info));
    GNList* notes = listOf(info, "notes");
    const std::vector<MidoNote> expected = mido.notesOfTrack(1);
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(notes->getCount(), static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SCOPED_TRACE(i);
        SVRawNote* note = noteAt(notes, i);
        const MidoNote& e = expected[static_cast<size_t>(i)];
        EXPECT_EQ(note->getKey(), e.key);
        EXPECT_EQ(note->getChannel(), e.channel);
        EXPECT_NEAR(note->getStartQuarters(), e.startBeat, 1e-9);
        EXPECT_NEAR(note->getStartSeconds(), e.startSeconds, 1e-9);
        if (e.beats >= 0) {
            EXPECT_NEAR(note->getLengthQuarters(), e.beats, 1e-9);
            EXPECT_NEAR(note->getLengthSeconds(), e.seconds, 1e-9);
        }
        EXPECT_FALSE(note->isOpen());
    }
    SVRawNote* last = noteAt(notes, notes->getCount() - 1);
    EXPECT_DOUBLE_EQ(numberOf(info, "totalBeatDuration"), last->getStartQuarters() + last->getLengthQuarters());

    GNList* tempos = listOf(info, "tempoChanges");
    ASSERT_NE(tempos, nullptr);
    const std::vector<MidoChange> expectedTempos = mido.tempos.empty() ? std::vector<MidoChange> { { 0, 120 } }
                                                                       : mido.tempos;
    ASSERT_EQ(tempos->getCount(), static_cast<int32_t>(expectedTempos.size()));
    for (int32_t i = 0; i < tempos->getCount(); ++i) {
        auto* change = static_cast<RKPosValue*>(tempos->getObjectAtIndex(i));
        EXPECT_NEAR(change->getPosition(), expectedTempos[static_cast<size_t>(i)].beat, 1e-9);
        EXPECT_NEAR(change->getValue(), expectedTempos[static_cast<size_t>(i)].value, 1e-6);
    }
    GNList* signatures = listOf(info, "timeSignatures");
    ASSERT_NE(signatures, nullptr);
    const std::vector<MidoChange> expectedSignatures = mido.signatures.empty()
        ? std::vector<MidoChange> { { 0, 4, 4 } }
        : mido.signatures;
    ASSERT_EQ(signatures->getCount(), static_cast<int32_t>(expectedSignatures.size()));
    for (int32_t i = 0; i < signatures->getCount(); ++i) {
        auto* signature = static_cast<RKPosValue2*>(signatures->getObjectAtIndex(i));
        const MidoChange& e = expectedSignatures[static_cast<size_t>(i)];
        EXPECT_DOUBLE_EQ(signature->getPosition(), e.beat);
        EXPECT_DOUBLE_EQ(signature->getValue(), e.value + 0.1);
        EXPECT_DOUBLE_EQ(signature->getValue2(), e.value2 + 0.1);
    }
    EXPECT_EQ(static_cast<int32_t>(numberOf(info, "keySignature")), mido.key.value_or(0));
}

TEST_F(SVMidiFileFromSvdReaderTest, NotesAndTempoMapReadAsMidoReadsThem)
{
    const char* const kFiles[] = {
        "tempo-map",    // three tempos, three signatures, a key in flats, a tempo outside track 0
        "no-tempo",     // track 0 without tempo or signature: 120 bpm, 4/4
        "retrigger",    // notes closed by note-ons, velocity 0 and nothing
        "tempo-steps",  // a note on each side of a tempo change
        "crowd",        // 5000 notes hardly ever closed, note-offs of notes never started
    };
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const std::string path = soundFileWithFixture(name);
        expectReadAsMidoReads(SVGetMidiInfoForPath(gnText(path), nullptr, nullptr), fixture(name));
    }
}

TEST_F(SVMidiFileFromSvdReaderTest, ATrackZeroWithoutTempoOrSignatureReadsAt120InFourFour)
{
    GNDictionary* info = SVGetMidiInfoForPath(gnText(soundFileWithFixture("no-tempo")), nullptr, nullptr);
    ASSERT_TRUE(SVGetMidiInfoHasNotes(info));
    GNList* tempos = listOf(info, "tempoChanges");
    ASSERT_EQ(tempos->getCount(), 1);
    EXPECT_EQ(static_cast<RKPosValue*>(tempos->getObjectAtIndex(0))->getPosition(), 0.0);
    EXPECT_EQ(static_cast<RKPosValue*>(tempos->getObjectAtIndex(0))->getValue(), 120.0);
    GNList* signatures = listOf(info, "timeSignatures");
    ASSERT_EQ(signatures->getCount(), 1);
    auto* signature = static_cast<RKPosValue2*>(signatures->getObjectAtIndex(0));
    EXPECT_EQ(signature->getPosition(), 0.0);
    EXPECT_DOUBLE_EQ(signature->getValue(), 4.1);
    EXPECT_DOUBLE_EQ(signature->getValue2(), 4.1);
    GNList* notes = listOf(info, "notes");
    ASSERT_EQ(notes->getCount(), 3);
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        EXPECT_DOUBLE_EQ(noteAt(notes, i)->getStartSeconds(), noteAt(notes, i)->getStartQuarters() * 0.5);
        EXPECT_DOUBLE_EQ(noteAt(notes, i)->getLengthSeconds(), noteAt(notes, i)->getLengthQuarters() * 0.5);
    }
}

TEST_F(SVMidiFileFromSvdReaderTest, OpenNotesAreClosedByTheNextNoteOnOfTheirKeyOrTheNextNote)
{
    // The "retrigger" file at 120 bpm, in the order of the note-ons.
    struct Expected {
        int key;
        int channel;
        double start;
        double beats;
        double seconds;
    };
    const Expected kNotes[] = {
        { 60, 0, 0.0, 1.0, 0.5 },      // a second note-on of key and channel closes the first
        { 60, 1, 0.5, 0.25, 0.125 },   // the same key on another channel is a note of its own
        { 60, 0, 1.0, 0.5, 0.25 },     // the second, closed by its note-off
        { 62, 1, 2.0, 0.25, 0.125 },   // never closed: lasts until the next note starts
        { 67, 0, 2.25, 0.15, 0.075 },  // a note-on of velocity 0 closes it
        { 64, 1, 2.5, 1.0, 0.5 },      // the last open note lasts one beat
    };
    GNDictionary* info = SVGetMidiInfoForPath(gnText(soundFileWithFixture("retrigger")), nullptr, nullptr);
    ASSERT_TRUE(SVGetMidiInfoHasNotes(info));
    GNList* notes = listOf(info, "notes");
    ASSERT_EQ(notes->getCount(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Expected& e = kNotes[i];
        SVRawNote* note = noteAt(notes, i);
        EXPECT_EQ(note->getKey(), e.key);
        EXPECT_EQ(note->getChannel(), e.channel);
        EXPECT_NEAR(note->getStartQuarters(), e.start, 1e-9);
        EXPECT_NEAR(note->getLengthQuarters(), e.beats, 1e-9);
        EXPECT_NEAR(note->getLengthSeconds(), e.seconds, 1e-9);
    }
    EXPECT_DOUBLE_EQ(numberOf(info, "totalBeatDuration"), 3.5);
}

TEST_F(SVMidiFileFromSvdReaderTest, TheOtherNoteTracksGiveTheSecondAndThirdTimings)
{
    // "tempo-map" has the same six notes in tracks 2 and 3, later by a
    // quarter and a half beat; "no-tempo" has those tracks empty, so each
    // note keeps its own timing three times.
    for (const char* name : { "tempo-map", "no-tempo" }) {
        SCOPED_TRACE(name);
        const MidoFile& mido = fixture(name);
        GNDictionary* info = SVGetMidiInfoForPath(gnText(soundFileWithFixture(name)), nullptr, nullptr);
        ASSERT_TRUE(SVGetMidiInfoHasNotes(info));
        GNList* notes = listOf(info, "notes");
        const std::vector<MidoNote> first = mido.notesOfTrack(1);
        const std::vector<MidoNote> second = mido.notesOfTrack(2).empty() ? first : mido.notesOfTrack(2);
        const std::vector<MidoNote> third = mido.notesOfTrack(3).empty() ? first : mido.notesOfTrack(3);
        ASSERT_EQ(notes->getCount(), static_cast<int32_t>(first.size()));
        ASSERT_EQ(second.size(), first.size());
        ASSERT_EQ(third.size(), first.size());
        for (int32_t i = 0; i < notes->getCount(); ++i) {
            SCOPED_TRACE(i);
            SVRawNote* note = noteAt(notes, i);
            const size_t n = static_cast<size_t>(i);
            EXPECT_NEAR(note->getSecondStartSeconds(), second[n].startSeconds, 1e-9);
            EXPECT_NEAR(note->getSecondLengthSeconds(), second[n].seconds, 1e-9);
            EXPECT_NEAR(note->getThirdStartSeconds(), third[n].startSeconds, 1e-9);
            EXPECT_NEAR(note->getThirdLengthSeconds(), third[n].seconds, 1e-9);
        }
    }
}

TEST_F(SVMidiFileFromSvdReaderTest, TheTimeOffsetComesFromTheDefinition)
{
    struct Case {
        const char* name;
        std::optional<double> stored;
        double read;
    };
    const Case kCases[] = {
        { "no offset stored", std::nullopt, 0.0 },
        { "a positive offset", 1.25, 1.25 },
        { "a negative offset", -0.0625, -0.0625 },
    };
    int index = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = soundFileWithMidi("offset" + std::to_string(index++),
            readBytes(fixture("tempo-steps").path), c.stored);
        GNDictionary* info = SVGetMidiInfoForPath(gnText(path), nullptr, nullptr);
        EXPECT_TRUE(SVGetMidiInfoHasNotes(info));
        EXPECT_EQ(SVGetMidiInfoTimeOffset(info), c.read);
        EXPECT_EQ(numberOf(info, "timeOffset"), c.read);
    }
}

TEST_F(SVMidiFileFromSvdReaderTest, WithoutNotesTheDictionaryHoldsOnlyTheFlag)
{
    struct Case {
        const char* name;
        bool writesDefinition;
    };
    const Case kCases[] = {
        { "no-notes", true },      // tempo, signature and a controller, no note
        { "no definition", false },  // no SVD file beside the sound file
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.writesDefinition ? soundFileWithFixture(c.name) : (folder / "alone.wav").string();
        GNDictionary* info = SVMidiFileFromSvdReader::getSharedInstance()->readMidiInfoForSoundFile(nullptr,
            gnText(path));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->getCount(), 1);
        EXPECT_FALSE(SVGetMidiInfoHasNotes(info));
        EXPECT_EQ(SVGetMidiInfoTimeOffset(info), 0.0);
    }
    EXPECT_EQ(SVGetMidiInfoForPath(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(SVGetMidiInfoForPath(gnText(""), nullptr, nullptr), nullptr);
}

// What a damaged entry gives: nothing, or the notes read before the damage.
TEST_F(SVMidiFileFromSvdReaderTest, ADamagedEntryGivesWhatWasReadBeforeTheDamage)
{
    const std::vector<uint8_t> whole = readBytes(fixture("tempo-map").path);
    GNDictionary* full = SVMidiFileFromSvdReader::getSharedInstance()->readMidiInfoFromData(dataOfBytes(whole), 0);
    GNList* fullNotes = listOf(full, "notes");
    ASSERT_EQ(fullNotes->getCount(), 6);

    // Every cut of the file: its notes are the first notes of the whole
    // file, fewer for the cuts inside the first note track.
    int32_t partial = 0;
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        GNDictionary* info = SVMidiFileFromSvdReader::getSharedInstance()->readMidiInfoFromData(dataOfBytes(cut), 0);
        if (!SVGetMidiInfoHasNotes(info)) {
            EXPECT_EQ(info->getCount(), 1);
            continue;
        }
        GNList* notes = listOf(info, "notes");
        ASSERT_LE(notes->getCount(), 6);
        if (notes->getCount() < 6)
            ++partial;
        for (int32_t i = 0; i < notes->getCount(); ++i) {
            EXPECT_EQ(noteAt(notes, i)->getKey(), noteAt(fullNotes, i)->getKey());
            EXPECT_EQ(noteAt(notes, i)->getStartQuarters(), noteAt(fullNotes, i)->getStartQuarters());
            EXPECT_EQ(noteAt(notes, i)->getStartSeconds(), noteAt(fullNotes, i)->getStartSeconds());
            EXPECT_FALSE(noteAt(notes, i)->isOpen());
        }
    }
    EXPECT_GE(partial, 5);

    // Entries that are no MIDI file a note could be read from.
    std::vector<uint8_t> smpte = whole;
    smpte[12] = 0xE7;  // 25 frames a second, 40 ticks a frame: no beats
    smpte[13] = 0x28;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case kCases[] = {
        { "no bytes", {} },
        { "not a MIDI file", { 'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E' } },
        { "SMPTE time", smpte },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GNDictionary* info
            = SVMidiFileFromSvdReader::getSharedInstance()->readMidiInfoFromData(dataOfBytes(c.bytes), 0);
        EXPECT_FALSE(SVGetMidiInfoHasNotes(info));
        EXPECT_EQ(info->getCount(), 1);
    }
}

TEST_F(SVMidiFileFromSvdReaderTest, ADamagedDefinitionFileShowsNoNotes)
{
    const std::string path = soundFileWithFixture("tempo-map");
    std::vector<uint8_t> svd = readBytes(path + ".svd");
    ASSERT_GT(svd.size(), 20u);
    // A chunk that claims more bytes than the file holds.
    svd.resize(svd.size() - 10);
    writeBytes(path + ".svd", svd);
    GNDictionary* info = SVGetMidiInfoForPath(gnText(path), nullptr, nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(SVGetMidiInfoHasNotes(info));
}

} // namespace
