// The time map read from a MIDI file's first track: stamps and environments
// as mido reads the tempo and signature events, and files it cannot read.
#include "Common/UserInterface/SVMidiFileTimeMapReader.h"

#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"

#include "tests/Common/UserInterface/MidiReaderFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using SVMidiFileTimeMapReaderTest = MidiReaderTest;

// Reads the same MIDI file by two routes, the reader under test and mido's record of it, and
// brings both into one list of entries that can be compared directly. An entry gathers whatever
// happens at one beat, with 0 for a tempo or signature that is not given there. The second test
// hands the reader missing and damaged files and checks the exception as well as the part of the
// map read before it.
struct Entry {
    double beat = 0;
    double tempo = 0;  // 0: none
    int numerator = 0;  // 0: none
    int denominator = 0;

    // Beats must match exactly, tempos only within 1e-6. A MIDI file stores whole microseconds per
    // quarter note, so the tempo is a quotient: 428571 microseconds give about 140.00014, not 140.
    bool operator==(const Entry& other) const
    {
        return beat == other.beat && std::fabs(tempo - other.tempo) < 1e-6 && numerator == other.numerator
            && denominator == other.denominator;
    }
};

// Googletest prints entries with this when two lists differ.
std::ostream& operator<<(std::ostream& out, const Entry& e)
{
    return out << "(" << e.beat << ": " << e.tempo << " bpm, " << e.numerator << "/" << e.denominator << ")";
}

// mido's tempo and signature events of track 0, one entry per beat, in file
// order.
std::vector<Entry> entriesOfMido(const MidoFile& mido)
{
    std::vector<std::pair<double, Entry>> events;  // file order is kept within a beat
    for (const MidoChange& t : mido.tempos)
        events.push_back({ t.beat, Entry { t.beat, t.value, 0, 0 } });
    for (const MidoChange& s : mido.signatures)
        events.push_back({ s.beat, Entry { s.beat, 0, static_cast<int>(s.value), static_cast<int>(s.value2) } });
    // Compares the beat alone. Being stable, the sort keeps several tempos of one beat in file
    // order, so the last of them is the one that stays in the entry.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Entry> entries;
    for (const auto& [beat, event] : events) {
        // A tempo and a signature that are both at beat 0 thus end in one entry; the first event
        // at beat 8 opens the next.
        if (entries.empty() || entries.back().beat != beat)
            entries.push_back(Entry { beat });
        // Signature events were added with tempo 0, so a positive tempo is enough to tell the two
        // kinds apart.
        if (event.tempo > 0)
            entries.back().tempo = event.tempo;
        else {
            entries.back().numerator = event.numerator;
            entries.back().denominator = event.denominator;
        }
    }
    return entries;
}

// The map is a flat list in which a stamp is followed by its environment. The loop stops before a
// stamp without a partner, and the check for an even count then reports it.
std::vector<Entry> entriesOfMap(GNList* map)
{
    std::vector<Entry> entries;
    for (int32_t i = 0; i + 1 < map->getCount(); i += 2) {
        auto* stamp = dynamic_cast<GNAudioTimeStamp*>(map->getObjectAtIndex(i));
        auto* environment = dynamic_cast<GNAudioTimeEnvironment*>(map->getObjectAtIndex(i + 1));
        EXPECT_NE(stamp, nullptr);
        EXPECT_NE(environment, nullptr);
        // EXPECT_NE does not end the function, so this keeps a wrong object from being used as a
        // null pointer.
        if (!stamp || !environment)
            break;
        Entry entry { stamp->getBeat() };
        // A part that is not valid stays 0, just as entriesOfMido leaves it.
        if (environment->isTempoValid())
            entry.tempo = environment->getTempo();
        if (environment->isSignatureValid())
            environment->getSignature(&entry.numerator, &entry.denominator);
        entries.push_back(entry);
    }
    EXPECT_EQ(map->getCount() % 2, 0);
    return entries;
}

TEST_F(SVMidiFileTimeMapReaderTest, StampsAndEnvironmentsAreMidosMetaMessages)
{
    struct Case {
        const char* name;
        size_t entries;
    };
    const Case kCases[] = {
        { "tempo-map", 4 },    // a tempo and a signature share the entries of beats 0 and 8
        { "tempo-steps", 2 },  // tempos only
        { "no-notes", 1 },     // tempo and signature at beat 0
        { "no-tempo", 0 },     // nothing to map
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const MidoFile& mido = fixture(c.name);
        SVMidiFileTimeMapReader* reader = SVMidiFileTimeMapReader::create();
        reader->readTimeMapFromFile(GNFilePath::createWithPosixPath(gnText(mido.path.string())));
        const std::vector<Entry> expected = entriesOfMido(mido);
        // Checks mido's side against the table, so two lists that are both wrongly empty cannot
        // pass as equal.
        EXPECT_EQ(expected.size(), c.entries);
        EXPECT_EQ(entriesOfMap(reader->getTimeMap()), expected);
        // Without tempo or signature events the MIDI defaults apply: 120 beats per minute and 4/4.
        EXPECT_NEAR(reader->getLastTempo(), mido.tempos.empty() ? 120.0 : mido.tempos.back().value, 1e-6);
        EXPECT_EQ(reader->getLastNumerator(), mido.signatures.empty() ? 4 : mido.signatures.back().value);
        EXPECT_EQ(reader->getLastDenominator(), mido.signatures.empty() ? 4 : mido.signatures.back().value2);
    }
}

TEST_F(SVMidiFileTimeMapReaderTest, AFileThatCannotBeReadRaises)
{
    const std::vector<uint8_t> whole = readBytes(fixture("tempo-map").path);
    // Of the 40 bytes, 14 are the file header and 8 the track header. The other 18 have room for a
    // tempo event (7 bytes with its delta time) and a signature event (8), but the track ends far
    // short of its stated length.
    writeBytes(folder / "cut.mid", std::vector<uint8_t>(whole.begin(), whole.begin() + 40));
    writeBytes(folder / "text.mid", { 'h', 'e', 'l', 'l', 'o' });
    struct Case {
        const char* name;
        std::filesystem::path path;
        size_t entries;  // read before the damage
    };
    const Case kCases[] = {
        { "missing", folder / "none.mid", 0 },
        { "not a MIDI file", folder / "text.mid", 0 },
        { "cut after the first tempo and signature", folder / "cut.mid", 1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new reader for each file, so the entries counted at the end come from this file alone.
        SVMidiFileTimeMapReader* reader = SVMidiFileTimeMapReader::create();
        std::string raised;
        GN_DURING
            reader->readTimeMapFromFile(GNFilePath::createWithPosixPath(gnText(c.path.string())));
        GN_HANDLER
            raised = localException->getName()->getCString();
        GN_ENDHANDLER
        EXPECT_EQ(raised, "GNMidiFileReaderException");
        // Raising does not empty the map: the cut file still yields the entry at its first beat.
        EXPECT_EQ(entriesOfMap(reader->getTimeMap()).size(), c.entries);
    }
}

} // namespace
