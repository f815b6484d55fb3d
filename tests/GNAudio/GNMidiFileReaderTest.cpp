// The standard MIDI file reader: hand-made files show each event kind, the
// running status and every refusal; files written by mido read as mido reads
// them; damaged files fail without reading past their end.
#include "GNAudio/GNMidiFileReader.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using GNMidiFileReaderTest = PoolTest;
using Bytes = std::vector<uint8_t>;

// Pairs of hex digits with single spaces between them, none in front; a length of 0 gives an empty
// text.
std::string hex(const uint8_t* bytes, int32_t length)
{
    std::string text;
    char hex[4];
    for (int32_t i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%s%02x", i ? " " : "", bytes[i]);
        text += hex;
    }
    return text;
}

// Every call as one line: track, tick, kind and values.
class RecordingDelegate : public GNMidiFileReaderDelegate {
public:
    std::vector<std::string> lines;

    void midiFileReaderDidReadHeader(GNMidiFileReader*, uint16_t format, uint16_t tracks, uint16_t division) override
    {
        // Written without track and tick, since no track has begun when the header arrives, so it
        // does not go through add.
        lines.push_back("header " + std::to_string(format) + " " + std::to_string(tracks) + " "
            + std::to_string(division));
    }
    void midiFileReaderDidReadSysEx(GNMidiFileReader* reader, int32_t length, const uint8_t* bytes) override
    {
        // The bytes are shown as handed over. A first packet comes without its 0xF0, while a
        // continuation comes with 0xF0 in front, as the cases below show.
        add(reader, "sysex " + hex(bytes, length));
    }
    void midiFileReaderDidReadMetaEvent(GNMidiFileReader* reader, uint8_t type, int32_t length,
        const uint8_t* bytes) override
    {
        // The second space is added only with data, so an empty event leaves no trailing space.
        add(reader, "meta " + hex(&type, 1) + (length ? " " + hex(bytes, length) : ""));
    }
    void midiFileReaderDidReadChannelMessage(GNMidiFileReader* reader, uint8_t status, uint8_t d1,
        uint8_t d2) override
    {
        // Three bytes are shown whatever the message length, which pins the unused ones to 0: a
        // program change reads c0 05 00.
        const uint8_t bytes[] = { status, d1, d2 };
        add(reader, "message " + hex(bytes, 3));
    }
    void midiFileReaderDidReadSequenceNumber(GNMidiFileReader* reader, uint16_t number) override
    {
        add(reader, "sequence " + std::to_string(number));
    }
    void midiFileReaderDidReadTimeSignature(GNMidiFileReader* reader, uint8_t numerator, uint8_t denominator,
        uint8_t clocks, uint8_t thirtySeconds) override
    {
        add(reader, "time " + std::to_string(numerator) + " " + std::to_string(denominator) + " "
                + std::to_string(clocks) + " " + std::to_string(thirtySeconds));
    }
    void midiFileReaderDidReadKeySignature(GNMidiFileReader* reader, uint8_t sharpsOrFlats, uint8_t mode) override
    {
        // The byte is a signed count, flats being negative: 0xFD shows as -3. Without the cast it
        // would read 253.
        add(reader, "key " + std::to_string(static_cast<int8_t>(sharpsOrFlats)) + " " + std::to_string(mode));
    }
    void midiFileReaderDidReadSmpteOffset(GNMidiFileReader* reader, uint8_t h, uint8_t m, uint8_t s, uint8_t f,
        uint8_t sf) override
    {
        const uint8_t bytes[] = { h, m, s, f, sf };
        add(reader, "smpte " + hex(bytes, 5));
    }
    void midiFileReaderDidReadEndOfTrack(GNMidiFileReader* reader) override { add(reader, "end"); }
    void midiFileReaderDidReadTempo(GNMidiFileReader* reader, uint32_t tempo) override
    {
        add(reader, "tempo " + std::to_string(tempo));
    }
    void midiFileReaderDidReadText(GNMidiFileReader* reader, uint8_t type, int32_t length, const char* text) override
    {
        // Built from pointer and length, so the recording does not depend on a closing zero.
        add(reader, "text " + std::to_string(type) + " " + std::string(text, static_cast<size_t>(length)));
    }

private:
    // Track and tick are asked of the reader during the call, so a recorded line also checks that
    // the reader has moved both on before it calls the delegate.
    void add(GNMidiFileReader* reader, const std::string& line)
    {
        lines.push_back(std::to_string(reader->getCurrentTrackIndex()) + " " + std::to_string(reader->getCurrentTick())
            + " " + line);
    }
};

// Writes a format 1 header with big-endian numbers, so a division of 480 becomes 0x01 0xE0. The
// length is stored in one byte, which limits it to 255.
Bytes header(uint16_t tracks, uint16_t division = 480, uint32_t length = 6)
{
    Bytes bytes = { 'M', 'T', 'h', 'd', 0, 0, 0, static_cast<uint8_t>(length), 0, 1,
        static_cast<uint8_t>(tracks >> 8), static_cast<uint8_t>(tracks), static_cast<uint8_t>(division >> 8),
        static_cast<uint8_t>(division) };
    // Eight bytes of tag and length come before the counted part: a length of 6 makes 14 bytes,
    // and 8 makes 16 with two zeros at the end.
    bytes.resize(8 + length, 0);
    return bytes;
}

// Puts the tag and the real size in front of the events. Two of the four size bytes are fixed at
// 0, so the events must stay below 65536 bytes.
Bytes track(const Bytes& events)
{
    Bytes bytes = { 'M', 'T', 'r', 'k', 0, 0, static_cast<uint8_t>(events.size() >> 8),
        static_cast<uint8_t>(events.size()) };
    bytes.insert(bytes.end(), events.begin(), events.end());
    return bytes;
}

// Adds no end of track on its own; callers append it, or leave it out to get a damaged file.
Bytes file(const Bytes& events, uint16_t division = 480)
{
    Bytes bytes = header(1, division);
    Bytes body = track(events);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// The recorded lines are kept next to the outcome, as a parse that fails may have made calls
// before.
struct Parsed {
    std::vector<std::string> lines;
    bool failed = false;
};

// Parses the bytes from an exactly sized copy, so that a read past the end
// is a sanitizer report.
Parsed parse(const Bytes& bytes)
{
    Parsed parsed;
    RecordingDelegate delegate;
    GNMidiFileReader* reader = GNMidiFileReader::create();
    reader->initWithData(GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size())), &delegate);
    // Just parse runs inside the catcher, so a reader must accept bad data in its init and raise
    // when it parses.
    Raised raised = raisedBy([&] { reader->parse(); });
    parsed.failed = raised.name == "GNMidiFileReaderException";
    // An empty name means nothing was raised. An exception of another name is reported here as a
    // test failure, so damaged input cannot pass by raising the wrong kind.
    EXPECT_TRUE(raised.name.empty() || parsed.failed) << raised.name;
    parsed.lines = delegate.lines;
    return parsed;
}

} // namespace

TEST_F(GNMidiFileReaderTest, EventsOfHandMadeFiles)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<std::string> lines;  // after the header line
    };
    const Bytes end = { 0x00, 0xFF, 0x2F, 0x00 };
    auto with = [&](Bytes events) {
        events.insert(events.end(), end.begin(), end.end());
        return file(events);
    };
    // Delta times and lengths hold seven bits per byte: 0x81 0x80 0x00 is 1 << 14 = 16384. The
    // tempo 0x07A120 is 500000. The denominator is sent as a power of two, so 3 gives 8, while
    // 0xC8 = 200 goes beyond a byte and gives 0. An empty sequence number reads as 0. In the last
    // case 0x2F with length 0 ends the track, and the spare 0x00 behind it makes up the three
    // bytes that the reader wants after a delta time.
    const Case cases[] = {
        { "running status", file({ 0x00, 0x90, 0x3C, 0x64, 0x10, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00 }),
            { "0 0 message 90 3c 64", "0 16 message 90 3c 00", "0 16 end" } },
        { "long delta", with({ 0x81, 0x80, 0x00, 0xC0, 0x05 }), { "0 16384 message c0 05 00", "0 16384 end" } },
        { "tempo", with({ 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20 }), { "0 0 tempo 500000", "0 0 end" } },
        { "time signature", with({ 0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08 }),
            { "0 0 time 6 8 24 8", "0 0 end" } },
        { "time signature beyond a byte", with({ 0x00, 0xFF, 0x58, 0x04, 0x06, 0xC8, 0x18, 0x08 }),
            { "0 0 time 6 0 24 8", "0 0 end" } },
        { "key signature", with({ 0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01 }), { "0 0 key -3 1", "0 0 end" } },
        { "system exclusive", with({ 0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7 }),
            { "0 0 sysex 7e 7f 09 01 f7", "0 0 end" } },
        { "system exclusive continued", with({ 0x00, 0xF0, 0x02, 0x7E, 0x7F, 0x00, 0x02, 0x01, 0xF7 }),
            { "0 0 sysex 7e 7f", "0 0 sysex f0 01 f7", "0 0 end" } },
        { "sequence numbers", with({ 0x00, 0xFF, 0x00, 0x02, 0x01, 0x02, 0x00, 0xFF, 0x00, 0x00 }),
            { "0 0 sequence 258", "0 0 sequence 0", "0 0 end" } },
        { "text", with({ 0x00, 0xFF, 0x03, 0x04, 'B', 'a', 's', 's' }), { "0 0 text 3 Bass", "0 0 end" } },
        { "smpte", with({ 0x00, 0xFF, 0x54, 0x05, 0x60, 1, 2, 3, 4 }), { "0 0 smpte 60 01 02 03 04", "0 0 end" } },
        { "other meta", with({ 0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41 }), { "0 0 meta 7f 00 00 41", "0 0 end" } },
        { "system messages", with({ 0x00, 0xF2, 0x10, 0x20, 0x00, 0xF1, 0x33, 0x00, 0xF8 }),
            { "0 0 message f2 10 20", "0 0 message f1 33 00", "0 0 message f8 00 00", "0 0 end" } },
        // After a meta event the next event's first byte is taken as a meta type.
        { "meta running status", file({ 0x00, 0xFF, 0x01, 0x01, 'a', 0x00, 0x2F, 0x00, 0x00 }),
            { "0 0 text 1 a", "0 0 end" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed parsed = parse(c.bytes);
        EXPECT_FALSE(parsed.failed);
        std::vector<std::string> expected = { "header 1 1 480" };
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(parsed.lines, expected);
    }
}

TEST_F(GNMidiFileReaderTest, HeadersAndTrackCounts)
{
    // No tracks: only the header.
    Parsed empty = parse(header(0));
    // A track count of 0 is valid, so nothing is missing after the header.
    EXPECT_FALSE(empty.failed);
    EXPECT_EQ(empty.lines, std::vector<std::string> { "header 1 0 480" });
    // A longer header's extra bytes are skipped; bytes after the last
    // track are ignored.
    Bytes longer = header(1, 96, 8);
    Bytes body = track({ 0x00, 0xFF, 0x2F, 0x00 });
    // The track tag starts at offset 16, not 14. A reader that ignored the header length would
    // look for it two bytes early.
    longer.insert(longer.end(), body.begin(), body.end());
    longer.insert(longer.end(), { 1, 2, 3 });
    Parsed parsed = parse(longer);
    EXPECT_FALSE(parsed.failed);
    EXPECT_EQ(parsed.lines, (std::vector<std::string> { "header 1 1 96", "0 0 end" }));
    // The second track counts as track 1 and starts again at tick 0.
    Bytes two = header(2);
    // This track ends at tick 0x60 = 96. If the tick carried over, the note of the next one would
    // read 112 instead of 16.
    Bytes first = track({ 0x60, 0xFF, 0x2F, 0x00 });
    Bytes second = track({ 0x10, 0x90, 0x40, 0x40, 0x00, 0xFF, 0x2F, 0x00 });
    two.insert(two.end(), first.begin(), first.end());
    two.insert(two.end(), second.begin(), second.end());
    parsed = parse(two);
    EXPECT_EQ(parsed.lines,
        (std::vector<std::string> { "header 1 2 480", "0 96 end", "1 16 message 90 40 40", "1 16 end" }));
}

TEST_F(GNMidiFileReaderTest, DamagedFilesFail)
{
    const Bytes end = { 0x00, 0xFF, 0x2F, 0x00 };
    auto with = [&](Bytes events) {
        events.insert(events.end(), end.begin(), end.end());
        return file(events);
    };
    Bytes notAHeader = file(end);
    notAHeader[0] = 'X';
    Bytes notATrack = file(end);
    // Offset 14 is the first byte of the track tag, behind 8 bytes of tag and length and 6 of
    // header data.
    notATrack[14] = 'X';
    Bytes shortHeader = header(1);
    shortHeader[7] = 4;
    Bytes missingTrack = header(2);
    Bytes oneTrack = track(end);
    missingTrack.insert(missingTrack.end(), oneTrack.begin(), oneTrack.end());
    const Bytes truncatedHeader = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1 };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Meta events of known kinds are held to their sizes: tempo 3, smpte 5, time signature 4, key
    // signature 2, sequence number 0 or 2. The length 0x8F 0xFF 0xFF 0x7F is 33554431, far beyond
    // the few bytes present. A delta time or length may use four bytes, so a fourth byte with its
    // high bit set is refused. Running status needs an earlier status, as a track cannot open with
    // 0x3C.
    const Case cases[] = {
        { "empty", {} },
        { "no MThd", notAHeader },
        { "header length below 6", shortHeader },
        { "header cut short", truncatedHeader },
        { "header longer than the file", header(1, 480, 200) },
        { "no MTrk", notATrack },
        { "fewer tracks than counted", missingTrack },
        { "tempo of two bytes", with({ 0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1 }) },
        { "smpte of four bytes", with({ 0x00, 0xFF, 0x54, 0x04, 1, 2, 3, 4 }) },
        { "time signature of three bytes", with({ 0x00, 0xFF, 0x58, 0x03, 1, 2, 3 }) },
        { "key signature of one byte", with({ 0x00, 0xFF, 0x59, 0x01, 0x00 }) },
        { "sequence number of one byte", with({ 0x00, 0xFF, 0x00, 0x01, 0x00 }) },
        { "escaped system exclusive", with({ 0x00, 0xF7, 0x01, 0x7E }) },
        { "undefined status", with({ 0x00, 0xF4, 0x00, 0x00 }) },
        { "running status without status", with({ 0x00, 0x3C, 0x40, 0x00 }) },
        { "meta longer than the file", file({ 0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'a' }) },
        { "system exclusive longer than the file", file({ 0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 0x01, 0x02 }) },
        { "five-byte delta time", file({ 0x81, 0x81, 0x81, 0x81, 0x00, 0xFF, 0x2F, 0x00 }) },
        { "five-byte length", file({ 0x00, 0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x01, 'a', 0x00, 0xFF, 0x2F, 0x00 }) },
        { "no end of track", file({ 0x00, 0x90, 0x3C, 0x64 }) },
        { "ends inside an event", file({ 0x00, 0x90, 0x3C }) },
        // Fewer than three bytes after a delta time, though a program change would fit.
        { "two bytes after the delta", file({ 0x00, 0xC0, 0x01 }) },
        { "ends inside a delta time", file({ 0x81 }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(parse(c.bytes).failed);
    }
    // Calls made before the failure stand.
    Parsed partial = parse(with({ 0x00, 0x90, 0x3C, 0x64, 0x00, 0xF7, 0x01, 0x7E }));
    // The header and the note were reported before 0xF7 was reached, so a caller that needs all or
    // nothing has to discard them itself.
    EXPECT_TRUE(partial.failed);
    EXPECT_EQ(partial.lines, (std::vector<std::string> { "header 1 1 480", "0 0 message 90 3c 64" }));
}

TEST_F(GNMidiFileReaderTest, ReaderWithoutDelegateChecksAFile)
{
    TemporaryFolder folder;
    const auto path = folder / "song.mid";
    writeBytes(path, file({ 0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00 }));
    GNMidiFileReader* reader = GNMidiFileReader::create();
    // With no delegate the reader still parses the file, so parse serves as a plain validity check
    // that raises or does not.
    reader->initWithContentsOfFile(filePathOf(path), nullptr);
    EXPECT_EQ(raisedBy([&] { reader->parse(); }).name, "");
    GNMidiFileReader* missing = GNMidiFileReader::create();
    // The missing file is not reported by the init, which runs outside raisedBy; the error comes
    // from parse, as it does for bad data.
    missing->initWithContentsOfFile(filePathOf(folder / "none.mid"), nullptr);
    EXPECT_EQ(raisedBy([&] { missing->parse(); }).name, "GNMidiFileReaderException");

    GNFileType* type = GNMidiFileReader::getMidiFileType();
    EXPECT_EQ(textOf(type->getIdentifier()), "global.midi");
    EXPECT_EQ(type->getExtensions()->getCount(), 2);
    EXPECT_EQ(GNMidiFileReader::getMidiFileType(), type);
}

TEST_F(GNMidiFileReaderTest, FilesOfMidoReadAsMidoReadsThem)
{
    // mido writes the files (running status, several tracks, every kind of
    // event our delegate sees) and prints what it reads back, one line per
    // event in the delegate recording's form.
    const char* script = R"PY(
import sys, mido
from mido.midifiles.meta import _key_signature_encode
seed = int(sys.argv[2])
import random
rng = random.Random(seed)
mid = mido.MidiFile(type=1, ticks_per_beat=rng.choice([96, 480, 960]))
conductor = mido.MidiTrack()
conductor.append(mido.MetaMessage('track_name', name='Conductor', time=0))
conductor.append(mido.MetaMessage('set_tempo', tempo=rng.randrange(200000, 900000), time=0))
conductor.append(mido.MetaMessage('time_signature', numerator=rng.choice([3, 4, 7]), denominator=rng.choice([2, 4, 8, 16]), time=0))
conductor.append(mido.MetaMessage('key_signature', key=rng.choice(['C', 'Eb', 'F#m', 'Bbm']), time=0))
conductor.append(mido.MetaMessage('marker', text='Verse', time=rng.randrange(0, 5000)))
conductor.append(mido.MetaMessage('sequencer_specific', data=[0, 0, 65], time=3))
mid.tracks.append(conductor)
for channel in range(rng.randrange(1, 4)):
    t = mido.MidiTrack()
    t.append(mido.Message('program_change', channel=channel, program=rng.randrange(128), time=0))
    for i in range(rng.randrange(20, 200)):
        kind = rng.random()
        time = rng.choice([0, 0, 1, 60, 127, 128, 16383, 16384, 2000000])
        if kind < 0.6:
            t.append(mido.Message('note_on', channel=channel, note=rng.randrange(128), velocity=rng.randrange(128), time=time))
        elif kind < 0.7:
            t.append(mido.Message('note_off', channel=channel, note=rng.randrange(128), velocity=rng.randrange(128), time=time))
        elif kind < 0.8:
            t.append(mido.Message('control_change', channel=channel, control=rng.randrange(120), value=rng.randrange(128), time=time))
        elif kind < 0.85:
            t.append(mido.Message('pitchwheel', channel=channel, pitch=rng.randrange(-8192, 8192), time=time))
        elif kind < 0.9:
            t.append(mido.Message('aftertouch', channel=channel, value=rng.randrange(128), time=time))
        elif kind < 0.95:
            t.append(mido.Message('sysex', data=[rng.randrange(128) for _ in range(rng.randrange(0, 300))], time=time))
        else:
            t.append(mido.MetaMessage('lyrics', text='la' * rng.randrange(0, 90), time=time))
    mid.tracks.append(t)
mid.save(sys.argv[1])

back = mido.MidiFile(sys.argv[1])
print('header %d %d %d' % (back.type, len(back.tracks), back.ticks_per_beat))
for index, t in enumerate(back.tracks):
    tick = 0
    for msg in t:
        tick += msg.time
        head = '%d %d ' % (index, tick)
        if msg.type == 'sysex':
            print(head + 'sysex ' + ' '.join('%02x' % b for b in list(msg.data) + [0xF7]))
        elif not msg.is_meta:
            data = msg.bytes() + [0] * (3 - len(msg.bytes()))
            print(head + 'message ' + ' '.join('%02x' % b for b in data))
        elif msg.type == 'set_tempo':
            print(head + 'tempo %d' % msg.tempo)
        elif msg.type == 'time_signature':
            print(head + 'time %d %d %d %d' % (msg.numerator, msg.denominator, msg.clocks_per_click, msg.notated_32nd_notes_per_beat))
        elif msg.type == 'key_signature':
            print(head + 'key %d %d' % _key_signature_encode[msg.key])
        elif msg.type == 'end_of_track':
            print(head + 'end')
        elif msg.type in ('text', 'copyright', 'track_name', 'instrument_name', 'lyrics', 'marker', 'cue_marker'):
            number = {'text': 1, 'copyright': 2, 'track_name': 3, 'instrument_name': 4, 'lyrics': 5, 'marker': 6, 'cue_marker': 7}[msg.type]
            print(head + 'text %d %s' % (number, getattr(msg, 'name', None) or getattr(msg, 'text', '')))
        elif msg.type == 'sequencer_specific':
            print(head + 'meta 7f ' + ' '.join('%02x' % b for b in msg.data))
        else:
            print(head + 'unexpected ' + msg.type)
)PY";
    // The script's random times sit around the steps in delta size, with 127 and 128 between one
    // and two bytes and 16383 and 16384 between two and three. Sysex data of up to 299 bytes and
    // lyrics of up to 178 do the same for lengths. Its print side pads messages to three bytes and
    // puts back the 0xF7 that mido strips, to match what the delegate records.
    TemporaryFolder folder;
    // The seed fixes the script's random choices, so a failing round can be repeated from the seed
    // in the trace.
    for (int seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const auto path = folder / ("mido" + std::to_string(seed) + ".mid");
        // With -c the script sees the path as sys.argv[1] and the seed as sys.argv[2].
        ProgramRun run = runProgram({ kPython, "-c", script, path.string(), std::to_string(seed) });
        // Stops here if Python or mido fails, since the output would then be an error text and not
        // a list of events.
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::vector<std::string> expected;
        std::istringstream lines(run.output);
        // getline drops the line break but keeps trailing spaces, which matter for an empty lyric:
        // both sides end in the space after its number.
        for (std::string line; std::getline(lines, line);)
            expected.push_back(line);
        Parsed parsed = parse(readBytes(path));
        EXPECT_FALSE(parsed.failed);
        EXPECT_EQ(parsed.lines, expected);
    }
}
