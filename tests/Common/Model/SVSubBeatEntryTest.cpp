// Sub-beat entries: the sixteenth arithmetic, resampling, repair, copied
// signatures, and tempo maps of standard MIDI files written by mido, whose
// own tempo arithmetic gives the expected times.
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMidiFileTimeStamps.h"
#include "Common/Model/SVSubBeatEntry.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using SVSubBeatEntryTest = PoolTest;

// Plain copy of the values of one SVSubBeatEntry, so that cases can be written as brace lists.
// Time is in seconds, position in quarter notes (0.25 is one sixteenth) and tempo in quarters per
// minute. The signature is held as int, since gtest would print an int8_t as a character in a
// failure message.
struct Entry {
    double time;
    double position;
    double tempo;
    int numerator;
    int denominator;
};

// Builds the storage in the order given and neither sorts nor checks it, so cases can hold
// off-grid positions or repeated times. An empty list gives a storage with no elements, not null.
GNStorage* storageOf(const std::vector<Entry>& entries)
{
    GNStorage* storage = SVCreateSubBeatEntryStorage();
    for (const Entry& e : entries) {
        SVSubBeatEntry entry;
        entry.time = e.time;
        entry.position = e.position;
        entry.tempo = e.tempo;
        // The entry keeps its signature in 8 bits, so case values have to stay within -128 to 127.
        entry.numerator = static_cast<int8_t>(e.numerator);
        entry.denominator = static_cast<int8_t>(e.denominator);
        storage->addElement(&entry);
    }
    return storage;
}

// Copies the entries out by value. A null storage reads as an empty list, so callers that care
// about the difference must test for null first.
std::vector<Entry> entriesOf(GNStorage* storage)
{
    std::vector<Entry> entries;
    for (int32_t i = 0; storage && i < storage->getCount(); ++i) {
        const SVSubBeatEntry* e = SVGetSubBeatEntry(storage, i);
        entries.push_back({ e->time, e->position, e->tempo, e->numerator, e->denominator });
    }
    return entries;
}

// Compares the sizes first, because the loop indexes both lists with one counter. The ASSERT
// leaves only this helper, not the calling test, so a caller's loop goes on to its next case.
void expectEntries(GNStorage* storage, const std::vector<Entry>& expected)
{
    const std::vector<Entry> actual = entriesOf(storage);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(actual[i].time, expected[i].time, 1e-9);
        EXPECT_NEAR(actual[i].position, expected[i].position, 1e-9);
        // Tempo is allowed a wider error than time because it comes from dividing by a short
        // interval, which magnifies rounding in the times.
        EXPECT_NEAR(actual[i].tempo, expected[i].tempo, 1e-6);
        EXPECT_EQ(actual[i].numerator, expected[i].numerator);
        EXPECT_EQ(actual[i].denominator, expected[i].denominator);
    }
}

// The expected count is numerator x 16 / denominator: 6/8 gives 6 x 16 / 8 = 12 and 3/2 gives 3 x
// 16 / 2 = 24.
TEST_F(SVSubBeatEntryTest, SixteenthsPerBarFollowTheSignature)
{
    struct Case {
        int numerator, denominator, sixteenths;
    };
    const Case cases[] = {
        { 4, 4, 16 },  // common time
        { 3, 4, 12 },
        { 6, 8, 12 },  // compound time: as long as 3/4
        { 7, 8, 14 },
        { 5, 16, 5 },
        { 3, 2, 24 },  // half-note beats
        { 4, 0, 0 },   // no denominator: no bar rather than a division by zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        EXPECT_EQ(SVGetSixteenthsPerBar(c.numerator, c.denominator), c.sixteenths);
    }
    // The comparator reports order as -1, 0 or 1. NaN is neither less nor greater than a number,
    // so both tests fail and the result is 0, the same as for equal values.
    const double a = 1.0, b = 2.0, nan = std::nan("");
    EXPECT_EQ(SVCompareDoublesAscending(&a, &b), -1);
    EXPECT_EQ(SVCompareDoublesAscending(&b, &a), 1);
    EXPECT_EQ(SVCompareDoublesAscending(&a, &a), 0);
    EXPECT_EQ(SVCompareDoublesAscending(&a, &nan), 0);
}

// Entries at any positions become entries at multiples of 0.25 quarters, with times interpolated
// between the input entries and the last tempo carried one sixteenth further.
TEST_F(SVSubBeatEntryTest, ResamplingGivesOneEntryPerSixteenth)
{
    struct Case {
        const char* name;
        std::vector<Entry> input;
        // An empty list here stands for a null result, not for a storage without entries.
        std::vector<Entry> expected;  // empty: no result
    };
    // In the second case the change at 0.4 quarters falls between the sixteenths 0.25 and 0.5. The
    // later one is reached 0.1 quarters after the change at 60 bpm, so at 0.2 + 0.1 = 0.3 s. The
    // interval is then 0.3 - 0.125 = 0.175 s and its tempo 0.25 x 60 / 0.175, about 85.7. In the
    // third case 0.25 lies 0.15 quarters after the first entry, at 0.5 s per quarter: 0.075 s.
    const Case cases[] = {
        { "a tempo change on a quarter; one sixteenth after the last entry",
            { { 0.0, 0.0, 120, 4, 4 }, { 0.5, 1.0, 60, 3, 4 } },
            { { 0.0, 0.0, 120, 4, 4 }, { 0.125, 0.25, 120, 4, 4 }, { 0.25, 0.5, 120, 4, 4 },
                { 0.375, 0.75, 120, 4, 4 }, { 0.5, 1.0, 60, 3, 4 }, { 0.75, 1.25, 60, 3, 4 } } },
        { "a change between sixteenths bends the interval around it",
            { { 0.0, 0.0, 120, 4, 4 }, { 0.2, 0.4, 60, 4, 4 } },
            { { 0.0, 0.0, 120, 4, 4 }, { 0.125, 0.25, 15.0 / 0.175, 4, 4 }, { 0.3, 0.5, 60, 4, 4 } } },
        { "a first position off the grid starts at the next sixteenth, interpolated",
            { { 0.0, 0.1, 120, 4, 4 }, { 0.5, 1.1, 120, 4, 4 } },
            { { 0.075, 0.25, 120, 4, 4 }, { 0.2, 0.5, 120, 4, 4 }, { 0.325, 0.75, 120, 4, 4 },
                { 0.45, 1.0, 120, 4, 4 }, { 0.575, 1.25, 120, 4, 4 } } },
        { "a single entry off the grid has nothing to interpolate", { { 0.0, 0.1, 120, 4, 4 } }, {} },
        { "a single entry on the grid gets one more sixteenth", { { 1.0, 2.0, 60, 4, 4 } },
            { { 1.0, 2.0, 60, 4, 4 }, { 1.25, 2.25, 60, 4, 4 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNStorage* output = SVResampleSubBeatEntries(storageOf(c.input));
        if (c.expected.empty()) {
            EXPECT_EQ(output, nullptr);
            continue;
        }
        // Stops before the comparison, since entriesOf would turn a null result into an empty list
        // and hide which of the two came back.
        ASSERT_NE(output, nullptr);
        expectEntries(output, c.expected);
    }
    // No storage and a storage without entries both give null, the same answer as a single entry
    // off the grid.
    EXPECT_EQ(SVResampleSubBeatEntries(nullptr), nullptr);
    EXPECT_EQ(SVResampleSubBeatEntries(SVCreateSubBeatEntryStorage()), nullptr);
}

// The repair works in place on the storage it is given. Incoming tempi are ignored: the 999 and 0
// written below must all be replaced, whereas times and positions stay as they were.
TEST_F(SVSubBeatEntryTest, RepairSetsTempiFromTheIntervals)
{
    // Steady sixteenths keep their times; every tempo follows its interval
    // (position difference x 60 / time difference), the last the one before.
    std::vector<Entry> input;
    std::vector<Entry> expected;
    // Twelve sixteenths, 0.125 s apart up to entry 6 at 0.75 s and 0.25 s apart after it. Entries
    // 0 to 5 thus get 15 / 0.125 = 120 and entries 6 to 10 get 15 / 0.25 = 60. Entry 11 has no
    // interval after it and takes 60 from entry 10.
    for (int i = 0; i < 12; ++i) {
        const double interval = i < 6 ? 0.125 : 0.25;
        const double time = i <= 6 ? i * 0.125 : 0.75 + (i - 6) * 0.25;
        input.push_back({ time, i * 0.25, 999, 4, 4 });
        expected.push_back({ time, i * 0.25, i < 11 ? 15.0 / interval : 60.0, 4, 4 });
    }
    GNStorage* entries = storageOf(input);
    SVRepairSubBeatEntries(entries);
    expectEntries(entries, expected);

    struct Small {
        const char* name;
        std::vector<Entry> input;
        std::vector<double> tempi;
    };
    // In the second case entries 1 and 2 share the time 0.125, so the interval of entry 1 is zero
    // and cannot be divided by; it keeps the 120 of entry 0. Entry 2 runs from 0.125 to 0.375 s
    // and gets 15 / 0.25 = 60, which the last entry repeats.
    const Small cases[] = {
        { "one entry takes 120", { { 3.0, 0.0, 50, 4, 4 } }, { 120 } },
        { "entries at one time keep the tempo before them",
            { { 0.0, 0.0, 0, 4, 4 }, { 0.125, 0.25, 0, 4, 4 }, { 0.125, 0.5, 0, 4, 4 }, { 0.375, 0.75, 0, 4, 4 } },
            { 120, 120, 60, 60 } },
    };
    for (const Small& c : cases) {
        SCOPED_TRACE(c.name);
        GNStorage* storage = storageOf(c.input);
        SVRepairSubBeatEntries(storage);
        std::vector<Entry> actual = entriesOf(storage);
        ASSERT_EQ(actual.size(), c.tempi.size());
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i].tempo, c.tempi[i], 1e-9) << i;
    }
}

// Only signatures come from the source. Its times and tempi are 0 in these cases, so one of them
// leaking into the target would show up at once.
TEST_F(SVSubBeatEntryTest, CopiedSignaturesExtendTheTarget)
{
    struct Case {
        const char* name;
        std::vector<Entry> source;
        std::vector<Entry> target;
        std::vector<Entry> expected;
    };
    // In the first case the source has three entries and the target two. The added entry continues
    // the target's last step, 1.2 - 1.0 = 0.2 s, to 1.4 s at position 0.5, keeps tempo 100 and
    // takes the source's third signature, 6/8.
    const Case cases[] = {
        { "a shorter target grows by its last interval",
            { { 0, 0, 0, 3, 4 }, { 0, 0.25, 0, 3, 4 }, { 0, 0.5, 0, 6, 8 } },
            { { 1.0, 0.0, 100, 4, 4 }, { 1.2, 0.25, 100, 4, 4 } },
            { { 1.0, 0.0, 100, 3, 4 }, { 1.2, 0.25, 100, 3, 4 }, { 1.4, 0.5, 100, 6, 8 } } },
        { "beyond the source the last signature holds", { { 0, 0, 0, 7, 8 } },
            { { 0.0, 0.0, 120, 4, 4 }, { 0.125, 0.25, 120, 4, 4 } },
            { { 0.0, 0.0, 120, 7, 8 }, { 0.125, 0.25, 120, 7, 8 } } },
        { "an empty source gives 4/4", {}, { { 0.0, 0.0, 120, 3, 4 } }, { { 0.0, 0.0, 120, 4, 4 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNStorage* target = storageOf(c.target);
        SVCopySubBeatSignatures(storageOf(c.source), target);
        expectEntries(target, c.expected);
    }
}

// --- MIDI files ---------------------------------------------------------------

// mido writes a type-1 file from "kind:track:tick:values" arguments (tempo
// in microseconds per quarter, signature as numerator/denominator) and prints
// the time in seconds of every quarter note up to `quarters`, from its own
// tempo arithmetic over the merged tracks.
constexpr const char* kWriteMidiFile = R"PY(
import sys, mido
path, tpb, quarters = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
mid = mido.MidiFile(type=1, ticks_per_beat=tpb)
tracks = {}
for argument in sys.argv[4:]:
    kind, track, tick, value = argument.split(':')
    tracks.setdefault(int(track), []).append((int(tick), kind, value))
for index in range(max(tracks) + 1 if tracks else 1):
    events = sorted(tracks.get(index, []), key=lambda e: e[0])
    track = mido.MidiTrack()
    last = 0
    for tick, kind, value in events:
        if kind == 'tempo':
            msg = mido.MetaMessage('set_tempo', tempo=int(value), time=tick - last)
        else:
            n, d = value.split('/')
            msg = mido.MetaMessage('time_signature', numerator=int(n), denominator=int(d), time=tick - last)
        track.append(msg)
        last = tick
    track.append(mido.Message('note_on', note=60, velocity=64, time=tpb))
    mid.tracks.append(track)
mid.save(path)
back = mido.MidiFile(path)
tempi = sorted((tick, msg.tempo) for t in back.tracks for tick, msg in
    ((sum(m.time for m in t[:i + 1]), t[i]) for i in range(len(t))) if msg.type == 'set_tempo')
for q in range(quarters + 1):
    target, seconds, tick, tempo = q * tpb, 0.0, 0, 500000
    for change, value in tempi:
        if change >= target:
            break
        seconds += mido.tick2second(change - tick, tpb, tempo)
        tick, tempo = change, value
    seconds += mido.tick2second(target - tick, tpb, tempo)
    print('%.9f' % seconds)
)PY";

// What one written file yields: the list our reader made of it, which may be null, and the times
// mido computed to compare with. Index q of the times is quarter q, counted from 0 s at the start
// of the file.
struct MidiFile {
    GNList* timeStamps = nullptr;
    std::vector<double> quarterTimes;  // mido's
};

// Writes the events with mido, collects the printed times and then reads the same file with
// SVMidiFileTimeStamps. The file name is fixed, so a second call with the same folder replaces the
// file; that is fine because reading is finished before the return.
MidiFile writeMidiFile(const TemporaryFolder& folder, int ticksPerBeat, int quarters,
    const std::vector<std::string>& events)
{
    const auto path = folder / "tempo.mid";
    // With -c Python puts the script's own arguments from sys.argv[1] on, so path, ticks per beat
    // and quarters must stand in this order, followed by the events.
    std::vector<std::string> arguments { kPython, "-c", kWriteMidiFile, path.string(), std::to_string(ticksPerBeat),
        std::to_string(quarters) };
    arguments.insert(arguments.end(), events.begin(), events.end());
    ProgramRun run = runProgram(arguments);
    // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function returning
    // void. After a failed run the function still returns, so callers check the list and, where
    // they use them, the number of times.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    MidiFile file;
    std::istringstream lines(run.output);
    // One line per quarter. strtod stops at the first character that is not part of the number, so
    // a trailing carriage return does no harm.
    for (std::string line; std::getline(lines, line);)
        file.quarterTimes.push_back(std::strtod(line.c_str(), nullptr));
    file.timeStamps = SVMidiFileTimeStamps::createListWithContentsOfFile(
        GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str())));
    return file;
}

// The times made from our reader's list must agree with mido's at each quarter the entries reach,
// for changes on and between sixteenths and for events spread over several tracks.
TEST_F(SVSubBeatEntryTest, MidiFileTempoChangesGiveMidosTimes)
{
    struct Case {
        const char* name;
        int ticksPerBeat;
        std::vector<std::string> events;
    };
    // In the second case tick 3840 at 480 ticks is quarter 8, so quarter 10 lies at 8 x 0.5 + 2 x
    // 0.75 = 5.5 s. In the third a sixteenth is 24 ticks, and neither 250 nor 437 is a multiple of
    // 24, so both changes fall inside a sixteenth.
    const Case cases[] = {
        { "no tempo event: 120 bpm", 480, {} },
        { "tempo changes on beats", 480, { "tempo:0:0:500000", "tempo:0:3840:750000", "tempo:0:5760:400000" } },
        { "tempo changes between sixteenths", 96, { "tempo:0:0:600000", "tempo:0:250:300000", "tempo:0:437:900000" } },
        { "tempo events of two tracks merge", 960, { "tempo:1:1920:1000000", "tempo:0:0:500000", "tempo:2:5760:250000" } },
    };
    constexpr int kQuarters = 12;
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiFile file = writeMidiFile(folder, c.ticksPerBeat, kQuarters, c.events);
        ASSERT_NE(file.timeStamps, nullptr);
        // The script prints both ends, quarters 0 to 12, hence 13 times. The check also keeps the
        // index q below within the list.
        ASSERT_EQ(file.quarterTimes.size(), size_t(kQuarters + 1));
        // The start time must shift each entry's time by the same amount and leave the positions
        // counting from 0.
        for (double start : { 0.0, 2.5 }) {
            GNStorage* entries = SVMakeSubBeatEntriesFromMidiFileTimes(file.timeStamps, start);
            ASSERT_NE(entries, nullptr);
            // Entries stop one sixteenth after the last change.
            for (int q = 0; q <= kQuarters && 4 * q < entries->getCount(); ++q) {
                // Entries are one sixteenth apart, so quarter q is entry 4 x q; the loop condition
                // keeps that index below the count.
                const SVSubBeatEntry* entry = SVGetSubBeatEntry(entries, 4 * q);
                EXPECT_DOUBLE_EQ(entry->position, q);
                EXPECT_NEAR(entry->time, start + file.quarterTimes[q], 1e-9) << "quarter " << q;
            }
        }
    }
}

// A signature event inside a bar is moved to a bar line: the bars since the previous change are
// rounded to a whole number, with a half going down.
TEST_F(SVSubBeatEntryTest, MidiFileSignaturesTakeEffectOnWholeBars)
{
    // Positions in quarters at 480 ticks; the expected sixteenth from which
    // each signature holds.
    struct Change {
        int fromSixteenth, numerator, denominator;
    };
    struct Case {
        const char* name;
        std::vector<std::string> events;
        std::vector<Change> expected;
    };
    // Tick 3456 is 7.2 quarters, 1.8 bars of 4/4, which rounds to 2 bars or sixteenth 32. Tick
    // 2880 is 6 quarters, 1.5 bars, which gives 1 bar or sixteenth 16. In the third case tick 6000
    // is 12.5 quarters, 4.5 after the 3/4 that took effect at quarter 8. That is 1.5 bars of 3/4,
    // counted as 1, so 6/8 starts at quarter 11, sixteenth 44. Before the first signature event
    // 4/4 holds.
    const Case cases[] = {
        { "1.8 bars of 4/4 count as 2", { "sig:0:0:4/4", "sig:0:3456:3/4" }, { { 0, 4, 4 }, { 32, 3, 4 } } },
        { "1.5 bars of 4/4 count as 1", { "sig:0:0:4/4", "sig:0:2880:3/4" }, { { 0, 4, 4 }, { 16, 3, 4 } } },
        { "bars are counted from the bar line the last change took",
            { "sig:0:3456:3/4", "sig:0:6000:6/8" },  // 3/4 from 8 quarters; 6/8 at 1.5 bars of 3/4
            { { 0, 4, 4 }, { 32, 3, 4 }, { 44, 6, 8 } } },
        { "a first signature at 0 replaces 4/4", { "sig:0:0:7/8", "tempo:0:0:500000" }, { { 0, 7, 8 } } },
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events = c.events;
        // Entries end shortly after the last change, so without this late tempo event they might
        // stop before the signatures under test. It repeats 120 bpm and so does not alter the
        // tempo.
        events.push_back("tempo:0:12000:500000");  // entries up to 25 quarters
        MidiFile file = writeMidiFile(folder, 480, 0, events);
        ASSERT_NE(file.timeStamps, nullptr);
        GNStorage* entries = SVMakeSubBeatEntriesFromMidiFileTimes(file.timeStamps, 0.0);
        ASSERT_NE(entries, nullptr);
        // Quarter 25 is entry 100, so more than 100 entries are needed to reach it.
        ASSERT_GT(entries->getCount(), 100);
        size_t change = 0;
        for (int32_t i = 0; i < entries->getCount(); ++i) {
            // Moves on to the last change that starts at or before sixteenth i. This relies on the
            // expected changes being in ascending order, the first of them at 0.
            while (change + 1 < c.expected.size() && c.expected[change + 1].fromSixteenth <= i)
                ++change;
            const SVSubBeatEntry* entry = SVGetSubBeatEntry(entries, i);
            // ASSERT ends the test at the first wrong sixteenth, which names the place where the
            // signature went wrong instead of repeating the failure for all that follow.
            ASSERT_EQ(entry->numerator, c.expected[change].numerator) << "sixteenth " << i;
            ASSERT_EQ(entry->denominator, c.expected[change].denominator) << "sixteenth " << i;
        }
    }
}

// Tells two outcomes apart: a file that cannot be read as a whole gives null, while a readable
// file whose events are all left out gives an empty list.
TEST_F(SVSubBeatEntryTest, MidiFilesWithoutQuarterNotePositionsGiveNoList)
{
    // Has to exist before the first call so that it sees the messages counted at the end.
    LogCapture log;
    // Header only: format 0, one track, SMPTE division (25 frames x 40).
    const uint8_t smpte[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xE7, 0x28, 'M', 'T', 'r', 'k', 0, 0, 0, 4,
        0x00, 0xFF, 0x2F, 0x00 };
    EXPECT_EQ(SVMidiFileTimeStamps::createListWithData(GNData::createWithBytes(smpte, sizeof smpte)), nullptr);
    // A track that claims more bytes than the file holds.
    const uint8_t damaged[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 1,
        0, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1 };
    EXPECT_EQ(SVMidiFileTimeStamps::createListWithData(GNData::createWithBytes(damaged, sizeof damaged)), nullptr);
    // Tempo 0 and a signature denominator of 2^7 cannot be held; they are
    // left out, so the file gives an empty list.
    const uint8_t unusable[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
        18, 0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x58, 0x04, 0x03, 0x07, 0x18, 0x08, 0x00, 0xFF,
        0x2F, 0x00 };
    GNList* list = SVMidiFileTimeStamps::createListWithData(GNData::createWithBytes(unusable, sizeof unusable));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getCount(), 0);
    // Each message must appear exactly once over the three calls, so the file with the unusable
    // events may log neither of them.
    EXPECT_EQ(log.count("does not count in quarter notes"), 1);
    EXPECT_EQ(log.count("is damaged"), 1);
}

// Takes the same list one level higher: the track must place quarters, signatures and tempi where
// mido's times put them, and must stay untouched when there is nothing to import.
TEST_F(SVSubBeatEntryTest, TimeTracksImportTheTempoMapOfAMidiFile)
{
    // 120 bpm, 80 bpm from quarter 8, 3/4 from quarter 16 (on a bar line),
    // 150 bpm from quarter 28 (a bar line of 3/4).
    TemporaryFolder folder;
    // Tick 3840 is quarter 8, 7680 is quarter 16 (four bars of 4/4) and 13440 is quarter 28 (four
    // bars of 3/4 later). Both signatures begin on bar lines, so no rounding takes part here.
    MidiFile file = writeMidiFile(folder, 480, 28,
        { "sig:0:0:4/4", "tempo:0:0:500000", "tempo:0:3840:750000", "sig:0:7680:3/4", "tempo:0:13440:400000" });
    ASSERT_NE(file.timeStamps, nullptr);
    for (double start : { 0.0, 1.5 }) {
        SCOPED_TRACE(start);
        SVTimeTrack* track = SVTimeTrack::create();
        SVBarTimeDefinition* first = SVBarTimeDefinition::create();
        // The import call receives no start time; the map begins at the time of the track's first
        // bar definition, so this must be set before importing.
        first->setSignatureTempoAndTime(4, 4, 120, start);
        track->_setBarPositions(GNList::createWithObjects(first));
        track->makeTempoMapFromTimeStamps(1.0, 1.0, file.timeStamps, 1);
        EXPECT_EQ(track->getDetectionState(), 2);
        for (int q = 0; q <= 28; ++q)
            EXPECT_NEAR(track->getTimeForQuarters(q), start + file.quarterTimes[q], 1e-9) << "quarter " << q;
        struct Signature {
            int quarter, numerator, denominator;
        };
        for (const Signature& s : { Signature { 0, 4, 4 }, Signature { 15, 4, 4 }, Signature { 16, 3, 4 },
                 Signature { 27, 3, 4 } }) {
            // Half a quarter further on, the lookup falls well inside the quarter and does not
            // depend on which side of a bar line an exact position belongs to. Quarters 15 and 16
            // are the last of 4/4 and the first of 3/4.
            SVBarTimeDefinition* d = track->getBarTimeDefinitionAtQuarters(s.quarter + 0.5);
            EXPECT_EQ(d->getSignatureNum(), s.numerator) << "quarter " << s.quarter;
            EXPECT_EQ(d->getSignatureDenom(), s.denominator) << "quarter " << s.quarter;
        }
        // Quarter 10 lies inside the stretch of 750000 microseconds per quarter, 60 / 0.75 = 80
        // bpm. Quarter 28 is the moment of the last change itself, where the new tempo, 60 / 0.4 =
        // 150, already has to hold.
        EXPECT_NEAR(track->getTempoAtTime(start + file.quarterTimes[10]), 80.0, 1e-9);
        EXPECT_NEAR(track->getTempoAtTime(start + file.quarterTimes[28]), 150.0, 1e-9);
        EXPECT_TRUE(track->getFirstBarTimeDefinition()->isNewDefinitionSequenceStart());
    }

    // Kinds without a reader yet, an empty list and no list change nothing.
    SVTimeTrack* track = SVTimeTrack::create();
    // Kind 1 is the one imported above, so here it is the empty or null list that must leave the
    // track alone.
    for (int kind : { 1, 5, -1 }) {
        track->makeTempoMapFromTimeStamps(1.0, 1.0, GNList::create(), kind);
        track->makeTempoMapFromTimeStamps(1.0, 1.0, nullptr, kind);
    }
    // A list with usable events, so that this time only the kind can be the reason for doing
    // nothing. The state stays 0, where a successful import sets 2, and the track keeps a single
    // bar position.
    track->makeTempoMapFromTimeStamps(1.0, 1.0, file.timeStamps, 5);
    EXPECT_EQ(track->getDetectionState(), 0);
    EXPECT_EQ(track->getBarPositions()->getCount(), 1);
}

} // namespace
