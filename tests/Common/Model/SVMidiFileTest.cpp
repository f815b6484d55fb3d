// The standard MIDI file writer: golden bytes of each event kind and delta
// length, the refusals that keep a damaged file from being kept, writes the
// file refuses, files inside other data, atomic saves, the order of
// SVMidiEvent::compareByTime, and the time track's tempo map and a note track
// read back by mido and midicsv.
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMidiEvent.h"
#include "Common/Model/SVMidiFile.h"
#include "Common/Model/SVMidiFileWriter.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

// A memory file that accepts only its first `limit` bytes, as a full disk
// would.
class MidiTestLimitedFile : public GNFile {
    // GN_DECLARE_CLASS here and GN_DEFINE_CLASS below go together, and the tests build the file
    // through create() as they do a plain GNFile.
    GN_DECLARE_CLASS(MidiTestLimitedFile)
public:
    // The default is so high that a file whose limit is not set refuses nothing and just counts,
    // which is how the refusal test measures a whole write.
    int64_t limit = std::numeric_limits<int64_t>::max();
    // Total of the bytes taken so far, not the length of the data: bytes written over earlier ones
    // count again. It can therefore end above the size of the finished file.
    int64_t accepted = 0;

    // A write is taken whole or not at all. With limit 10 and 8 bytes accepted, a write of 4 is
    // refused and adds nothing, while a later write of 2 would still pass.
    bool writeBytes(const void* buffer, int64_t length) override
    {
        // The comparison is strict, so a write that lands exactly on the limit goes through. A
        // write of no bytes passes even at limit 0, which lets writeInMemory hand over its empty
        // prefix first.
        if (accepted + length > limit)
            return false;
        accepted += length;
        return GNFile::writeBytes(buffer, length);
    }
};

GN_DEFINE_CLASS(MidiTestLimitedFile, GNFile) { }

namespace {

using SVMidiFileTest = PoolTest;
using Bytes = std::vector<uint8_t>;

// Builds an event from raw message bytes, status byte first. The type is left as create() sets it,
// TypeRaw, so tempo and meta must set their own type afterwards.
SVMidiEvent* message(int32_t time, const Bytes& bytes)
{
    SVMidiEvent* event = SVMidiEvent::create();
    event->setPosition(time);
    // The event kind carries the number of message bytes, so { 0xC0, 5 } gives kind 2 and an empty
    // list gives kind 0, the row that is refused as a message of no bytes.
    event->setEventKind(static_cast<int32_t>(bytes.size()));
    // The tests here pass at most four bytes; the one event that claims five sets its kind by
    // hand.
    for (size_t i = 0; i < bytes.size(); ++i)
        event->setDataByte(static_cast<int32_t>(i), bytes[i]);
    return event;
}

// The tempo travels in the float value as beats per minute. The single byte 127 gives the event a
// kind of 1, and the expected bytes show that it does not reach the file.
SVMidiEvent* tempo(int32_t time, float beatsPerMinute)
{
    SVMidiEvent* event = message(time, { 127 });
    event->setTypeValue(SVMidiEvent::TypeTempo);
    event->setFloatValue(beatsPerMinute);
    return event;
}

// The bytes are the payload alone. The writer supplies the delta, 0xFF, the meta type and the
// length, so { 6, 3, 24, 8 } comes out as 00 FF 58 04 06 03 18 08.
SVMidiEvent* meta(int32_t type, int32_t time, const Bytes& bytes)
{
    SVMidiEvent* event = message(time, bytes);
    event->setTypeValue(type);
    return event;
}

// Takes plain GNObject pointers so that a test can also put strings where a track or an event
// belongs.
GNList* listOf(const std::vector<GNObject*>& objects)
{
    GNList* list = GNList::create();
    for (GNObject* object : objects)
        list->addObject(object);
    return list;
}

// An empty inner vector becomes a track without events and an empty outer one a list without
// tracks. Both can be written, unlike the null list, which is refused.
GNList* tracksOf(const std::vector<std::vector<SVMidiEvent*>>& tracks)
{
    GNList* list = GNList::create();
    for (const auto& events : tracks)
        list->addObject(listOf(std::vector<GNObject*>(events.begin(), events.end())));
    return list;
}

// Copies the bytes out, so the result stays good after the data is unlocked or written again.
// Empty data returns before the lock, and no pointer range is formed from it.
Bytes bytesOf(GNData* data)
{
    if (data->getLength() == 0)
        return {};
    data->lock();
    Bytes bytes(static_cast<const uint8_t*>(data->bytes()), static_cast<const uint8_t*>(data->bytes()) + data->getLength());
    data->unlock();
    return bytes;
}

// The writer's answer is kept beside the bytes because a refused write may still have left some
// bytes in the data.
struct Written {
    bool answer = false;
    Bytes bytes;
};

// Writes into a memory file after `prefix`, as the melody-definition file
// writes its "MIDI" entry, and answers the whole data.
Written writeInMemory(GNList* tracks, const Bytes& prefix = {}, GNFile* file = nullptr)
{
    // A new data object for each call, so two calls can be compared byte by byte without sharing
    // anything.
    GNData* data = GNData::create();
    if (!file)
        file = GNFile::create();
    // The prefix goes in through the same file object, so the MIDI writer starts at position
    // prefix.size() and not at 0. A caller's own file, such as the limited one, is opened here as
    // well and must not be open yet.
    file->openDataForWriting(data);
    file->writeBytes(prefix.data(), static_cast<int64_t>(prefix.size()));
    Written written;
    written.answer = SVMidiFile::writeTracksToFile(file, tracks);
    // The file is closed before the data is read back.
    file->close();
    written.bytes = bytesOf(data);
    return written;
}

// Builds the expected file independently of the writer from the event bytes of the tracks. The
// end-of-track event has to be part of those bytes, since nothing is added here.
Bytes fileOf(const std::vector<Bytes>& trackEvents)
{
    // One byte is enough for the few tracks used here; the high byte of the count is written as a
    // fixed 0, so this helper holds for up to 255 tracks.
    const auto count = static_cast<uint8_t>(trackEvents.size());
    // After the header length of 6 come format 1, the track count and the division 0x0C00, which
    // is 12 * 256 = 3072 ticks per quarter note. All times in these tests are in those ticks.
    Bytes bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, count, 0x0C, 0x00 };
    for (const Bytes& events : trackEvents) {
        const auto length = static_cast<uint32_t>(events.size());
        // The length is big-endian and covers the events alone, not the eight bytes of the chunk
        // head. The 11 event bytes of the 120 bpm track give 00 00 00 0B. The casts are required
        // because a braced list does not accept narrowing.
        bytes.insert(bytes.end(), { 'M', 'T', 'r', 'k', static_cast<uint8_t>(length >> 24),
            static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length) });
        bytes.insert(bytes.end(), events.begin(), events.end());
    }
    return bytes;
}

// Comparing as text makes a failed expectation print both files as readable hex rather than as
// lists of numbers.
std::string hexOf(const Bytes& bytes)
{
    std::string text;
    // Room for two digits, the space and the terminating zero.
    char hex[4];
    for (uint8_t byte : bytes) {
        std::snprintf(hex, sizeof hex, "%02X ", byte);
        text += hex;
    }
    return text;
}

// A delta time stores 7 bits per byte, so four bytes hold 28 bits: 0x0FFFFFFF, written as FF FF FF
// 7F. One tick more needs a fifth byte.
constexpr int32_t kFourByteLimit = 0x0FFFFFFF;

TEST_F(SVMidiFileTest, WritesEachEventKindAndDeltaLength)
{
    struct Case {
        const char* name;
        std::vector<std::vector<SVMidiEvent*>> tracks;
        std::vector<Bytes> expected;  // each track's events
    };
    // Tempos are stored as microseconds per quarter note: 60000000 / 120 = 500000 = 07 A1 20, and
    // 60000000 / 90 rounds to 666667 = 0A 2C 2B. Deltas are split into groups of 7 bits: 3072 = 24
    // * 128 gives 98 00, 16384 gives 81 80 00. In the last row the third track has no events but
    // ends at 6144 = 48 * 128, hence B0 00, the time the track before it reached.
    const Case cases[] = {
        { "no tracks: one track holding only its end", {}, { { 0x00, 0xFF, 0x2F, 0x00 } } },
        { "120 bpm", { { tempo(0, 120) } }, { { 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00 } } },
        { "90 bpm: 666666.67 microseconds rounded up", { { tempo(0, 90) } },
            { { 0x00, 0xFF, 0x51, 0x03, 0x0A, 0x2C, 0x2B, 0x00, 0xFF, 0x2F, 0x00 } } },
        { "deltas 0, 127, 128, 3072, 16384 and the largest of four bytes",
            { { message(0, { 0xC0, 5 }), message(127, { 0xC0, 6 }), message(255, { 0xC0, 7 }),
                message(3327, { 0xC0, 8 }), message(19711, { 0xC0, 9 }),
                message(19711 + kFourByteLimit, { 0xC0, 10 }) } },
            { { 0x00, 0xC0, 5, 0x7F, 0xC0, 6, 0x81, 0x00, 0xC0, 7, 0x98, 0x00, 0xC0, 8, 0x81, 0x80, 0x00, 0xC0, 9, 0xFF,
                0xFF, 0xFF, 0x7F, 0xC0, 10, 0x00, 0xFF, 0x2F, 0x00 } } },
        { "time and key signatures as their meta events",
            { { meta(SVMidiEvent::TypeTimeSignature, 0, { 6, 3, 24, 8 }),
                meta(SVMidiEvent::TypeKeySignature, 3072, { 0xFD, 1 }) } },
            { { 0x00, 0xFF, 0x58, 0x04, 6, 3, 24, 8, 0x98, 0x00, 0xFF, 0x59, 0x02, 0xFD, 1, 0x00, 0xFF, 0x2F, 0x00 } } },
        { "one tick: delta 0 in list order, every message with its status",
            { { message(0, { 0x90, 60, 100 }), message(0, { 0x90, 64, 100 }), message(3072, { 0x80, 60, 0 }),
                message(3072, { 0x80, 64, 0 }) } },
            { { 0x00, 0x90, 60, 100, 0x00, 0x90, 64, 100, 0x98, 0x00, 0x80, 60, 0, 0x00, 0x80, 64, 0, 0x00, 0xFF, 0x2F,
                0x00 } } },
        { "system messages escaped with their length",
            { { message(10, { 0xF0, 0x7E, 0x01, 0xF7 }), message(10, { 0xFA }) } },
            { { 0x0A, 0xF7, 0x04, 0xF0, 0x7E, 0x01, 0xF7, 0x00, 0xF7, 0x01, 0xFA, 0x00, 0xFF, 0x2F, 0x00 } } },
        { "an empty track ends at the last event before it; a first empty one at 0",
            { {}, { message(6144, { 0xB0, 7, 100 }) }, {} },
            { { 0x00, 0xFF, 0x2F, 0x00 }, { 0xB0, 0x00, 0xB0, 7, 100, 0x00, 0xFF, 0x2F, 0x00 },
                { 0xB0, 0x00, 0xFF, 0x2F, 0x00 } } },
    };
    // The writer's answer and the complete bytes are both checked, so a wrong length or track
    // count in the headers fails as well as a wrong event.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Written written = writeInMemory(tracksOf(c.tracks));
        EXPECT_TRUE(written.answer);
        EXPECT_EQ(hexOf(written.bytes), hexOf(fileOf(c.expected)));
    }
}

TEST_F(SVMidiFileTest, RefusesWhatAFileCannotHold)
{
    struct Case {
        const char* name;
        GNList* tracks;
        const char* logged;
    };
    // NaN compares false with any bound, so a range check has to be written so that it still
    // refuses this tempo.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only four bytes are filled in; raising the kind to 5 makes the event claim one more than the
    // writer accepts for a message.
    SVMidiEvent* fiveBytes = message(0, { 0xF0, 1, 2, 3 });
    fiveBytes->setEventKind(5);
    // tracksOf takes events alone, so the string is added afterwards to the empty track it made.
    GNList* withText = tracksOf({ {} });
    static_cast<GNList*>(withText->getObjectAtIndex(0))->addObject(GNString::createWithCString("event"));
    // Each row pairs the damage with a part of the log line it must cause. kFourByteLimit + 1 is
    // 0x10000000 and needs five groups of 7 bits. For a first event the delta counts from 0, so
    // its own time can already be too large, or negative. 3 bpm would be 20000000 microseconds,
    // above the 16777215 that three bytes hold.
    const Case cases[] = {
        { "a delta of five bytes", tracksOf({ { message(0, { 0xC0, 1 }), message(kFourByteLimit + 1, { 0xC0, 2 }) } }),
            "a delta time beyond four bytes" },
        { "a first event beyond four bytes", tracksOf({ { message(kFourByteLimit + 1, { 0xC0, 1 }) } }),
            "a delta time beyond four bytes" },
        { "an event before its predecessor", tracksOf({ { message(100, { 0xC0, 1 }), message(99, { 0xC0, 2 }) } }),
            "an event before the one it follows" },
        { "a negative time", tracksOf({ { message(-1, { 0xC0, 1 }) } }), "an event before the one it follows" },
        { "tempo 0", tracksOf({ { tempo(0, 0) } }), "a tempo" },
        { "a negative tempo", tracksOf({ { tempo(0, -120) } }), "a tempo" },
        { "3 bpm: more than three bytes of microseconds", tracksOf({ { tempo(0, 3) } }), "a tempo" },
        { "no tempo at all", tracksOf({ { tempo(0, nan) } }), "a tempo" },
        { "a data byte where the status belongs", tracksOf({ { message(0, { 0x3C, 0x40, 0x00 }) } }),
            "without its status byte" },
        { "a note on without its velocity", tracksOf({ { message(0, { 0x90, 60 }) } }), "without its status byte" },
        { "a program change with three bytes", tracksOf({ { message(0, { 0xC0, 1, 2 }) } }),
            "without its status byte" },
        { "a data byte of 0x80", tracksOf({ { message(0, { 0x90, 0x80, 0x10 }) } }), "a data byte of 0x80" },
        { "a message of no bytes", tracksOf({ { message(0, {}) } }), "a message of no bytes" },
        { "a system message of five bytes", tracksOf({ { fiveBytes } }), "more than four" },
        { "a type no writer knows", tracksOf({ { meta(0, 0, { 0x90, 60, 1 }) } }), "unknown type 0" },
        { "a track that is no list", listOf({ GNString::createWithCString("track") }), "track 0 is no list" },
        { "an entry that is no event", withText, "entry 0 of track 0 is no MIDI event" },
        { "no tracks", nullptr, "no file or no tracks" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture per row, so a line logged for an earlier row cannot satisfy this one.
        LogCapture log;
        // The bytes left behind are not examined here; a refusal is told by the answer and the log
        // alone.
        EXPECT_FALSE(writeInMemory(c.tracks).answer);
        EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? "" : log.lines().back());
    }
}

TEST_F(SVMidiFileTest, EveryRefusedWriteIsReported)
{
    // Every byte the writer hands over, the patched lengths and count included.
    GNList* tracks = tracksOf({ { tempo(0, 120), message(3072, { 0x90, 60, 100 }) }, {} });
    // The first run has no limit and finds out how many bytes a complete write hands over.
    MidiTestLimitedFile* unlimited = MidiTestLimitedFile::create();
    ASSERT_TRUE(writeInMemory(tracks, {}, unlimited).answer);
    // This is the writer's traffic and not the file size, since patching lengths and the count
    // writes some places twice. Using the file size instead would leave the last patches out of
    // the loop below.
    const int64_t size = unlimited->accepted;
    // The limit moves up one byte at a time, so the first refusal falls on each of the writer's
    // calls in turn. The last round, limit == size, must succeed and shows that the count is
    // exact.
    for (int64_t limit = 0; limit <= size; ++limit) {
        SCOPED_TRACE(limit);
        LogCapture log;
        MidiTestLimitedFile* file = MidiTestLimitedFile::create();
        file->limit = limit;
        const Written written = writeInMemory(tracks, {}, file);
        // Any limit below the total must turn the answer false, even when just a final patch is
        // refused and the data looks nearly complete.
        EXPECT_EQ(written.answer, limit == size);
        EXPECT_EQ(log.contains("the file refused a write"), limit < size);
    }
}

TEST_F(SVMidiFileTest, WritesInsideOtherDataFromThePosition)
{
    // The header's track count and the chunk lengths are patched where this
    // file's chunks lie, not at the start of the data.
    const Bytes prefix { 'V', 'R', 'S', 'N', 0x32 };
    // Two tracks, so that a second chunk length and a track count above 1 have to be patched at
    // shifted places.
    GNList* tracks = tracksOf({ { tempo(0, 120) }, { message(0, { 0x90, 60, 100 }), message(3072, { 0x80, 60, 0 }) } });
    const Written alone = writeInMemory(tracks);
    const Written inside = writeInMemory(tracks, prefix);
    ASSERT_TRUE(alone.answer);
    ASSERT_TRUE(inside.answer);
    // The chunks hold no absolute offsets, so the same tracks must give the same bytes wherever
    // they start: the five prefix bytes untouched, then the file as it is alone.
    Bytes expected = prefix;
    expected.insert(expected.end(), alone.bytes.begin(), alone.bytes.end());
    EXPECT_EQ(hexOf(inside.bytes), hexOf(expected));
    // Four bytes of type, four of length and two of format come first, so the count lies in bytes
    // 10 and 11, with its low byte at 11.
    EXPECT_EQ(alone.bytes[11], 2);

    // The file is left after the last chunk, so its writer can go on.
    GNData* data = GNData::create();
    GNFile* file = GNFile::create();
    file->openDataForWriting(data);
    ASSERT_TRUE(SVMidiFile::writeTracksToFile(file, tracks));
    // Patching moves the position back into the chunks, so the writer has to return to the end
    // before it answers.
    EXPECT_EQ(file->getPosition(), static_cast<int64_t>(alone.bytes.size()));
    // The second file goes straight after the first with the byte order setting changed. Both
    // halves must still be equal, which fails if the numbers follow the file's setting.
    file->setSwapsBytes(false);
    EXPECT_TRUE(SVMidiFile::writeTracksToFile(file, tracks));  // big-endian whatever the file swaps
    file->close();
    Bytes twice = alone.bytes;
    twice.insert(twice.end(), alone.bytes.begin(), alone.bytes.end());
    EXPECT_EQ(hexOf(bytesOf(data)), hexOf(twice));
}

TEST_F(SVMidiFileTest, WriterEndsATrackLeftOpen)
{
    // A caller of the writer itself that begins a track, or closes, without
    // ending the one before still gets a file whose every track ends.
    GNData* data = GNData::create();
    GNFile* file = GNFile::create();
    file->openDataForWriting(data);
    // An opened writer already stands in track 0: the tempo below is written without a beginTrack.
    std::unique_ptr<SVMidiFileWriter> writer = SVMidiFileWriter::open(file);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->writeTempo(3072, 120));
    // Beginning the next track first ends track 0, then moves the index to 1 and the last time
    // back to 0. Without that reset the message at tick 0 would count as lying before the tempo at
    // 3072.
    ASSERT_TRUE(writer->beginTrack());
    EXPECT_EQ(writer->getTrackIndex(), 1);
    EXPECT_EQ(writer->getLastTime(), 0);
    // The temporary vector lives until the end of the full expression, so the pointer holds for
    // the length of the call.
    ASSERT_TRUE(writer->writeMessage(0, Bytes { 0x90, 60, 100 }.data(), 3));
    // Closing the writer ends track 1; the file itself is still closed by its owner on the next
    // line.
    ASSERT_TRUE(writer->close());
    file->close();
    EXPECT_EQ(hexOf(bytesOf(data)),
        hexOf(fileOf({ { 0x98, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00 },
            { 0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00 } })));
    EXPECT_FALSE(SVMidiFileWriter::open(nullptr));
}

TEST_F(SVMidiFileTest, SavesAtomicallyAtAPath)
{
    TemporaryFolder folder;
    const auto path = folder / "tempo.mid";
    GNList* tracks = tracksOf({ { tempo(0, 120) } });
    ASSERT_TRUE(SVMidiFile::writeTracksToPath(tracks, filePathOf(path)));
    // Saving to a path must give the same bytes as writing into memory, which the golden rows
    // above have fixed.
    EXPECT_EQ(hexOf(readBytes(path)), hexOf(writeInMemory(tracks).bytes));

    // A refused event leaves the file there as it was.
    const Bytes before = readBytes(path);
    // One capture spans the three refusals that follow; the check for \"no path\" at the end looks
    // through the lines of all of them.
    LogCapture log;
    // Tempo 0 is refused while events are being written, so a save that wrote directly over the
    // old file would already have damaged it.
    EXPECT_FALSE(SVMidiFile::writeTracksToPath(tracksOf({ { tempo(0, 0) } }), filePathOf(path)));
    EXPECT_EQ(hexOf(readBytes(path)), hexOf(before));
    // A folder that does not exist, and no path at all.
    EXPECT_FALSE(SVMidiFile::writeTracksToPath(tracks, filePathOf(folder / "missing" / "tempo.mid")));
    EXPECT_FALSE(SVMidiFile::writeTracksToPath(tracks, nullptr));
    EXPECT_TRUE(log.contains("no path"));
}

TEST_F(SVMidiFileTest, CompareByTimeOrdersByTimeThenFirstByte)
{
    struct Case {
        const char* name;
        int32_t firstTime;
        uint8_t firstByte;
        int32_t secondTime;
        uint8_t secondByte;
        int expected;
    };
    // The time decides first and the first byte breaks a tie. A note off (0x80) is smaller than a
    // note on (0x90), so at one tick the old note ends before a new one of the same pitch starts.
    // 0xFF against 0x7F would come out the other way if the bytes were compared as signed.
    const Case cases[] = {
        { "earlier first", 10, 0x90, 20, 0x80, -1 },
        { "later last", 20, 0x80, 10, 0x90, 1 },
        { "a note off before a note on at one tick", 10, 0x80, 10, 0x90, -1 },
        { "a note on after a note off", 10, 0x90, 10, 0x80, 1 },
        { "bytes compare unsigned", 10, 0xFF, 10, 0x7F, 1 },
        { "the same", 10, 0x90, 10, 0x90, 0 },
        { "negative times", -5, 0x90, 0, 0x80, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument is the context of a sort function, which the comparison is used as
        // further down; null is what that sort passes too.
        EXPECT_EQ(SVMidiEvent::compareByTime(message(c.firstTime, { c.firstByte }),
                      message(c.secondTime, { c.secondByte }), nullptr),
            c.expected);
    }
    // message() relies on this default, as it sets no type.
    EXPECT_EQ(SVMidiEvent::create()->getTypeValue(), SVMidiEvent::TypeRaw);
}

// --- Read back by mido and midicsv -------------------------------------------------


std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // The newline that ends the text yields no extra empty line, and an empty text yields no
    // lines.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(SVMidiFileTest, MidoAndMidicsvReadTheTempoMapAndNotes)
{
    // The time track's meta events: 4/4 at 120 bpm in C minor, then 3/4 at
    // 90 bpm from 8 s (bar 5, 16 quarter notes in).
    SVTimeTrack* track = SVTimeTrack::create();
    GNList* definitions = GNList::create();
    // Numerator, beats per minute and start in seconds. Four bars of 4/4 at 120 bpm last 8 s, so
    // the second definition starts 16 * 3072 = 49152 ticks in, the time both readers must report.
    for (const auto& [numerator, bpm, start] : { std::tuple { 4, 120.0, 0.0 }, std::tuple { 3, 90.0, 8.0 } }) {
        SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
        definition->setSignatureTempoAndTime(numerator, 4, bpm, start);
        definitions->addObject(definition);
    }
    // The definitions are put in place first and the click table is updated from them before the
    // events are asked for.
    track->_setBarPositions(definitions);
    track->updateClickTable();
    // Twelve semitone flags from the root: steps 0, 2, 3, 5, 7, 8 and 10 belong to the scale, a
    // natural minor.
    RKToneScale* scale = RKToneScale::createWithNameAndScaleSteps(GNString::createWithCString("minor"),
        GNString::createWithCString("101101011010"));
    GNList* tempoMap = track->createMidiMetaEventsInTimeRange(0, 20, 0, scale, true);

    // A note track handed over unsorted: at 3072 the note off comes first.
    GNList* notes = listOf({ message(3072, { 0x91, 62, 100 }), message(0, { 0x91, 60, 100 }),
        message(6144, { 0x81, 62, 0 }), message(3072, { 0x81, 60, 0 }) });
    // The writer refuses an event that lies before the one it follows, so an unsorted list has to
    // be sorted first. The tie at 3072 is settled by 0x81 coming before 0x91.
    notes->sortUsingFunction(&SVMidiEvent::compareByTime, nullptr);

    TemporaryFolder folder;
    const auto path = folder / "phrase.mid";
    ASSERT_TRUE(SVMidiFile::writeTracksToPath(listOf({ tempoMap, notes }), filePathOf(path)));
    const auto empty = folder / "empty.mid";
    // A list without tracks still gives a file that other programs accept, as it holds one track
    // with nothing but its end.
    ASSERT_TRUE(SVMidiFile::writeTracksToPath(GNList::create(), filePathOf(empty)));

    ProgramRun mido = runProgram({ kPython, "-c", kMidoEventsScript, path.string() });
    ASSERT_EQ(mido.exitCode, 0) << mido.output;
    // C minor has three flats, which the key signature stores as -3. The tempo track ends at its
    // last event, 49152, and not at the end of the requested range. mido counts tracks from 0.
    EXPECT_EQ(linesOf(mido.output),
        (std::vector<std::string> { "header 1 2 3072", "0 0 time 4/4 24 8", "0 0 tempo 500000", "0 0 key Cm",
            "0 49152 time 3/4 24 8", "0 49152 tempo 666667", "0 49152 end", "1 0 note_on 1 60 100",
            "1 3072 note_off 1 60 0", "1 3072 note_on 1 62 100", "1 6144 note_off 1 62 0", "1 6144 end" }));
    ProgramRun midoEmpty = runProgram({ kPython, "-c", kMidoEventsScript, empty.string() });
    ASSERT_EQ(midoEmpty.exitCode, 0) << midoEmpty.output;
    EXPECT_EQ(linesOf(midoEmpty.output), (std::vector<std::string> { "header 1 1 3072", "0 0 end" }));

    ProgramRun csv = runProgram({ "midicsv", path.string() });
    ASSERT_EQ(csv.exitCode, 0) << csv.output;
    // midicsv counts tracks from 1 and prints the denominator as a power of two, so 4, 2 stands
    // for 4/4. A second reader with its own parser guards against an error that mido alone might
    // tolerate.
    EXPECT_EQ(linesOf(csv.output),
        (std::vector<std::string> { "0, 0, Header, 1, 2, 3072", "1, 0, Start_track",
            "1, 0, Time_signature, 4, 2, 24, 8", "1, 0, Tempo, 500000", "1, 0, Key_signature, -3, \"minor\"",
            "1, 49152, Time_signature, 3, 2, 24, 8", "1, 49152, Tempo, 666667", "1, 49152, End_track",
            "2, 0, Start_track", "2, 0, Note_on_c, 1, 60, 100", "2, 3072, Note_off_c, 1, 60, 0",
            "2, 3072, Note_on_c, 1, 62, 100", "2, 6144, Note_off_c, 1, 62, 0", "2, 6144, End_track",
            "0, 0, End_of_file" }));
    ProgramRun csvEmpty = runProgram({ "midicsv", empty.string() });
    ASSERT_EQ(csvEmpty.exitCode, 0) << csvEmpty.output;
    EXPECT_EQ(linesOf(csvEmpty.output),
        (std::vector<std::string> { "0, 0, Header, 1, 1, 3072", "1, 0, Start_track", "1, 0, End_track",
            "0, 0, End_of_file" }));
}

} // namespace
