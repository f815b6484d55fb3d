// The chunks of sound files: the loop and instrument chunk objects read from
// and written as bytes, and the WAVE chunk tables decoded into the chunk
// dictionary, written back and read again, also by sndfile-info.
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileAcidTimeAndScaleChunk.h"
#include "GNAudio/GNSoundFileAifInstrumentChunk.h"
#include "GNAudio/GNSoundFileInstrumentChunk.h"
#include "GNAudio/GNSoundFileTimeAndScaleChunk.h"
#include "GNAudio/GNSoundFileWAVEReader.h"
#include "GNAudio/GNSoundFileWavInstrumentChunk.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using GNSoundFileChunkTest = PoolTest;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNData* dataOf(const std::vector<uint8_t>& bytes)
{
    return GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// The bytes are copied while the data is locked, so the returned vector stays usable after the
// unlock, whatever later happens to the data object.
std::vector<uint8_t> bytesOf(GNData* data)
{
    data->lock();
    const auto* start = static_cast<const uint8_t*>(data->bytes());
    std::vector<uint8_t> bytes(start, start + data->getLength());
    data->unlock();
    return bytes;
}

// A chunk dictionary as text, dictionary keys sorted, so that two
// dictionaries compare whatever order their entries were made in.
std::string render(GNObject* object)
{
    // A missing value becomes text too, so a table of expected strings can ask for absence by
    // naming "null".
    if (!object)
        return "null";
    if (auto* dictionary = dynamic_cast<GNDictionary*>(object)) {
        // The std::map sorts the entries by key text. That makes the output independent of the
        // order in which the dictionary hands out its keys. A dictionary whose key list is null
        // renders as "{}".
        std::map<std::string, std::string> entries;
        GNList* keys = dictionary->getKeys();
        for (int32_t i = 0; keys && i < keys->getCount(); ++i)
            entries[textOf(static_cast<GNString*>(keys->getObjectAtIndex(i)))] =
                render(dictionary->getObjectForKey(keys->getObjectAtIndex(i)));
        std::string text = "{";
        for (const auto& [key, value] : entries)
            text += key + "=" + value + ";";
        return text + "}";
    }
    if (auto* list = dynamic_cast<GNList*>(object)) {
        std::string text = "[";
        for (int32_t i = 0; i < list->getCount(); ++i)
            text += render(list->getObjectAtIndex(i)) + ",";
        return text + "]";
    }
    // Numbers are read as 64-bit integers, so a value such as 4886718345 is printed whole. A
    // fraction would not show in the text.
    if (auto* number = dynamic_cast<GNNumber*>(object))
        return std::to_string(number->getLongLongValue());
    if (auto* data = dynamic_cast<GNData*>(object)) {
        std::string text = "<";
        for (uint8_t byte : bytesOf(data)) {
            char hex[4];
            snprintf(hex, sizeof hex, "%02x", byte);
            text += hex;
        }
        return text + ">";
    }
    if (auto* string = dynamic_cast<GNString*>(object))
        return "'" + textOf(string) + "'";
    // Objects of other classes are shown by their own description. The instrument and loop chunk
    // objects take this way, which is why the tables expect text like "BN:60 FT:-5" for them.
    return textOf(object->getObjectDescription());
}

// Walks down from the root one step at a time: a step is a key in a dictionary and a decimal index
// in a list. A null value or one of another class matches neither cast, so a path through
// something missing ends in null instead of crashing. An empty path gives the root itself.
GNObject* valueAt(GNObject* root, std::initializer_list<const char*> path)
{
    GNObject* value = root;
    for (const char* step : path) {
        if (auto* dictionary = dynamic_cast<GNDictionary*>(value))
            value = dictionary->getObjectForKey(str(step));
        else if (auto* list = dynamic_cast<GNList*>(value))
            value = std::atoi(step) < list->getCount() ? list->getObjectAtIndex(std::atoi(step)) : nullptr;
        else
            return nullptr;
    }
    return value;
}

// Builds a field of exactly the given length: shorter text is filled up with zeros and longer text
// is cut. Text that fills the field has no terminator, as with the ten characters of "2024-05-01"
// in a field of 10, so a reader has to stop at the field's length.
std::vector<uint8_t> fixedText(const char* text, size_t length)
{
    std::vector<uint8_t> bytes(length, 0);
    std::copy(text, text + std::min(length, std::strlen(text)), bytes.begin());
    return bytes;
}

// The low word goes first. For 1 << 40 the two words are 0 and 256.
void appendUInt64(std::vector<uint8_t>& bytes, uint64_t value)
{
    appendUInt32(bytes, static_cast<uint32_t>(value));
    appendUInt32(bytes, static_cast<uint32_t>(value >> 32));
}

// The body is 24 bytes long, and the denominator is stored before the numerator, so the parameters
// follow that order: a 3/4 loop is passed as 4, 3. The case with 22 bytes is two short of this
// size.
std::vector<uint8_t> acidBody(uint32_t flags, uint16_t rootNote, uint32_t beats, uint16_t denominator,
    uint16_t numerator)
{
    std::vector<uint8_t> body;
    appendUInt32(body, flags);
    appendUInt16(body, rootNote);
    appendUInt16(body, 0x8000);
    appendUInt32(body, 0);
    appendUInt32(body, beats);
    appendUInt16(body, denominator);
    appendUInt16(body, numerator);
    appendUInt32(body, 0x42F00000);  // 120.0 as a float
    return body;
}

// A body of 84 bytes with the high byte of each number first; all that is not set here stays zero.
// The numerator comes before the denominator, the reverse of acidBody, so arguments cannot be
// carried over from one to the other unchanged.
std::vector<uint8_t> bascBody(uint32_t beats, uint16_t rootNote, uint16_t scaleType, uint16_t numerator,
    uint16_t denominator, uint16_t loopType)
{
    std::vector<uint8_t> body(84, 0);
    // The bytes are placed by hand at fixed offsets, high byte first, so the result does not
    // depend on the byte order of the machine running the test.
    auto put16 = [&body](size_t at, uint16_t value) {
        body[at] = static_cast<uint8_t>(value >> 8);
        body[at + 1] = static_cast<uint8_t>(value);
    };
    body[3] = 1;  // version
    body[4] = static_cast<uint8_t>(beats >> 24);
    body[5] = static_cast<uint8_t>(beats >> 16);
    body[6] = static_cast<uint8_t>(beats >> 8);
    body[7] = static_cast<uint8_t>(beats);
    put16(8, rootNote);
    put16(10, scaleType);
    put16(12, numerator);
    put16(14, denominator);
    put16(16, loopType);
    return body;
}

// Every chunk the WAVE reader decodes, and two it keeps undecoded.
std::vector<uint8_t> chunkTableFile()
{
    std::vector<uint8_t> chunks;
    appendChunk(chunks, "fmt ", formatBody(1, 1, 44100, 2, 16));
    appendChunk(chunks, "data", std::vector<uint8_t>(200, 0));  // 100 frames

    // Seven header words are followed by the two counts, then the loops, then the sampler data.
    // The size is 28 + 8 + 2 * 24 + 4 = 88 bytes. Both counts must agree with what is appended
    // below, or the reader would take loop bytes for sampler data or run past the chunk.
    std::vector<uint8_t> sampler;
    for (uint32_t value : { 0x01000041u, 7u, 22675u, 60u, 0x80000000u, 25u, 0x01020304u })
        appendUInt32(sampler, value);
    appendUInt32(sampler, 2);  // loops
    appendUInt32(sampler, 4);  // sampler data
    // The second loop gets the words 2, 1, 10, 60, 0, 1. Its end of 60 and play count of 1 are the
    // values the parse test looks up.
    for (uint32_t loop : { 0u, 1u }) {
        for (uint32_t value : { loop + 1, loop, 10 * loop, 10 * loop + 50, 0u, loop })
            appendUInt32(sampler, value);
    }
    append(sampler, { 0xAA, 0xBB, 0xCC, 0xDD });
    appendChunk(chunks, "smpl", sampler);

    // Each region takes 16 identifier bytes, 40 bytes of numbers, one length byte and 31 bytes of
    // name, which makes 88. With the count word in front the chunk has 4 + 2 * 88 = 180 bytes, the
    // size expected from sndfile-info later.
    std::vector<uint8_t> regions;
    appendUInt32(regions, 2);
    for (int region = 0; region < 2; ++region) {
        for (int i = 0; i < 16; ++i)
            regions.push_back(static_cast<uint8_t>(0x10 * region + i));
        // The last two values do not fit in 32 bits, so a reader or writer that loses the high
        // word fails the comparison.
        for (uint64_t value : { uint64_t(10 + region), uint64_t(90 + region), uint64_t(5), uint64_t(0x123456789),
                 uint64_t(1) << 40 })
            appendUInt64(regions, value);
        // The second region has a length byte of 0 and an empty name, to cover the case where no
        // name entry is made.
        const char* name = region == 0 ? "Verse" : "";
        regions.push_back(static_cast<uint8_t>(std::strlen(name)));
        append(regions, fixedText(name, 31));
    }
    appendChunk(chunks, "regn", regions);

    // The fixed fields add up to 256 + 32 + 32 + 10 + 8 + 8 + 2 + 64 + 190 = 602 bytes; the coding
    // history takes the rest of the chunk. A changed field length would shift everything after it.
    std::vector<uint8_t> broadcast;
    append(broadcast, fixedText("A take", 256));
    append(broadcast, fixedText("Orvo", 32));
    append(broadcast, fixedText("ref-1", 32));
    append(broadcast, fixedText("2024-05-01", 10));
    append(broadcast, fixedText("12:30:00", 8));
    // The sum is 4295011396. If the high word were dropped, only 44100 would be left.
    appendUInt64(broadcast, 0x100000000ull + 44100);
    appendUInt16(broadcast, 1);
    std::vector<uint8_t> umid(64);
    for (size_t i = 0; i < umid.size(); ++i)
        umid[i] = static_cast<uint8_t>(i);
    append(broadcast, umid);
    append(broadcast, std::vector<uint8_t>(190, 0));
    // The doubled comma in the second line makes an empty field, which must not appear in the
    // decoded list.
    appendText(broadcast, "A=PCM,F=44100,W=16,M=mono\r\nA=PCM,,T=Orvo\r\n");
    appendChunk(chunks, "bext", broadcast);

    // Each point takes six words. The second and the last hold the same position, so the expected
    // 50 for point 2 holds whichever of them is read.
    std::vector<uint8_t> cues;
    appendUInt32(cues, 2);
    for (uint32_t point : { 1u, 2u }) {
        appendUInt32(cues, point);
        appendUInt32(cues, point * 25);
        appendText(cues, "data");
        appendUInt32(cues, 0);
        appendUInt32(cues, 0);
        appendUInt32(cues, point * 25);
    }
    appendChunk(chunks, "cue ", cues);

    // The list starts with its type, then holds one entry of each decoded kind. Each entry begins
    // with the cue identifier it belongs to, and its text ends in a zero byte. The note's body has
    // 4 + 3 + 1 = 8 bytes.
    std::vector<uint8_t> list;
    appendText(list, "adtl");
    std::vector<uint8_t> label;
    appendUInt32(label, 1);
    appendText(label, "Intro");
    label.push_back(0);
    appendChunk(list, "labl", label);
    std::vector<uint8_t> note;
    appendUInt32(note, 2);
    appendText(note, "Odd");
    note.push_back(0);
    appendChunk(list, "note", note);
    std::vector<uint8_t> text;
    appendUInt32(text, 2);
    appendUInt32(text, 40);
    appendText(text, "rgn ");
    append(text, std::vector<uint8_t>(8, 0));
    appendText(text, "Chorus");
    text.push_back(0);
    appendChunk(list, "ltxt", text);
    appendChunk(chunks, "LIST", list);

    // The order is base note, fine tune, gain, then the note range and the velocity range. The
    // casts are needed because a negative constant in a braced list of uint8_t does not compile.
    appendChunk(chunks, "inst", { 60, static_cast<uint8_t>(-5), static_cast<uint8_t>(-3), 48, 72, 1, 127 });
    appendChunk(chunks, "acid", acidBody(0x02, 57, 8, 4, 4));
    // This is a LIST chunk of another type than the one above, so it shows that the reader decides
    // by the type and not by the chunk identifier alone.
    std::vector<uint8_t> info;
    appendText(info, "INFO");
    appendChunk(info, "INAM", { 'T', 'i', 't', 'l', 'e', 0 });
    appendChunk(chunks, "LIST", info);
    appendChunk(chunks, "junk", { 1, 2, 3 });
    return riffWave(chunks);
}

} // namespace

TEST_F(GNSoundFileChunkTest, LoopDescriptionsReadFromAcidAndBascChunks)
{
    struct Case {
        const char* what;
        GNSoundFileFormat format;
        std::vector<uint8_t> bytes;
        const char* description;  // null: no chunk object
    };
    // The key counts from note 48: 57 gives 9, 62 gives 14. In the acid flags, 0x02 makes the root
    // note count and 0x01 marks a one-shot. Without 0x02 the key and the Gen value are 0 even
    // though a note is stored. One-shots report 0 beats whatever the body says, as the 8 beats of
    // the second case show.
    const Case cases[] = {
        { "acid loop with root note", 2, acidBody(0x02, 57, 8, 4, 3), "Key:9 Gen:3 Sig:3/4 Beats:8 Loop:YES" },
        { "acid one-shot", 2, acidBody(0x03, 60, 8, 4, 4), "Key:12 Gen:3 Sig:4/4 Beats:0 Loop:NO" },
        { "acid without root note", 2, acidBody(0x00, 60, 16, 8, 6), "Key:0 Gen:0 Sig:6/8 Beats:16 Loop:YES" },
        { "acid of 22 bytes", 2, std::vector<uint8_t>(22, 0), nullptr },
        { "basc major without root", 3, bascBody(4, 0, 2, 4, 4, 1), "Key:0 Gen:2 Sig:4/4 Beats:4 Loop:YES" },
        { "basc minor", 3, bascBody(4, 62, 1, 3, 4, 1), "Key:14 Gen:1 Sig:3/4 Beats:4 Loop:YES" },
        { "basc both", 3, bascBody(2, 50, 4, 4, 4, 0), "Key:2 Gen:3 Sig:4/4 Beats:2 Loop:YES" },
        { "basc one-shot", 3, bascBody(4, 60, 0, 4, 4, 2), "Key:0 Gen:0 Sig:4/4 Beats:0 Loop:NO" },
        { "basc of 83 bytes", 3, std::vector<uint8_t>(83, 0), nullptr },
        { "other format", 1, acidBody(0x02, 57, 8, 4, 4), nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNSoundFileTimeAndScaleChunk* chunk =
            GNSoundFileTimeAndScaleChunk::createTimeAndScaleChunk(c.format, dataOf(c.bytes));
        if (!c.description) {
            EXPECT_EQ(chunk, nullptr);
            continue;
        }
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(textOf(chunk->getObjectDescription()), c.description);
        EXPECT_EQ(textOf(chunk->getChunkKey()), "GNSoundFileTimeAndScaleChunk");
    }
    EXPECT_EQ(GNSoundFileTimeAndScaleChunk::createTimeAndScaleChunk(2, nullptr), nullptr);
    // Loop descriptions are never written.
    GNSoundFileTimeAndScaleChunk* loop = GNSoundFileTimeAndScaleChunk::createTimeAndScaleChunk(2, dataOf(
        acidBody(0x02, 57, 8, 4, 4)));
    // Writing goes to memory, and the position is checked along with the result: 0 bytes reported
    // and nothing moved.
    GNFile* file = GNFile::create();
    file->openDataForWriting(GNData::create());
    EXPECT_EQ(loop->writeToFile(file, 2), 0);
    EXPECT_EQ(file->getPosition(), 0);
}

TEST_F(GNSoundFileChunkTest, InstrumentChunksReadWriteAndKeyValueCode)
{
    // Eight bytes are given where seven are used. The trailing 99 must be ignored, since an
    // instrument chunk can carry a pad byte inside its size.
    GNSoundFileInstrumentChunk* wave = GNSoundFileInstrumentChunk::createInstrumentChunkFromData(2,
        dataOf({ 60, static_cast<uint8_t>(-5), static_cast<uint8_t>(-3), 48, 72, 1, 127, 99 }));
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(textOf(wave->getObjectDescription()), "BN:60 FT:-5 RN:48/72 LV:1 HV:127 G:-3");
    // Here the gain comes last and takes two bytes, high byte first: 0xFF 0xFA is -6.
    GNSoundFileInstrumentChunk* aiff = GNSoundFileInstrumentChunk::createInstrumentChunkFromData(3,
        dataOf({ 61, 3, 0, 127, 10, 100, 0xFF, 0xFA }));
    ASSERT_NE(aiff, nullptr);
    EXPECT_EQ(textOf(aiff->getObjectDescription()), "BN:61 FT:3 RN:0/127 LV:10 HV:100 G:-6");
    // Each size is one byte below the smallest accepted: 7 bytes for format 2 and 8 for format 3.
    EXPECT_EQ(GNSoundFileInstrumentChunk::createInstrumentChunkFromData(2, dataOf(std::vector<uint8_t>(6))), nullptr);
    EXPECT_EQ(GNSoundFileInstrumentChunk::createInstrumentChunkFromData(3, dataOf(std::vector<uint8_t>(7))), nullptr);
    EXPECT_EQ(GNSoundFileInstrumentChunk::createInstrumentChunkFromData(2, nullptr), nullptr);
    EXPECT_EQ(GNSoundFileInstrumentChunk::createInstrumentChunk(1, 60, 0, 0, 127, 0, 127, 0), nullptr);

    // The values are attributes: key-value coding reads and writes them.
    GNSoundFileInstrumentChunk* made = GNSoundFileInstrumentChunk::createInstrumentChunk(2, 64, 2, 40, 80, 5, 120, 6);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<GNNumber*>(made->getValueForKey(str("baseNote")))->getIntValue(), 64);
    // The write cases below expect 65 as the first value, so this change has to come before they
    // run. They thereby also prove that the value set through the key is the one written.
    made->setValueForKey(GNNumber::createWithInt(65), str("baseNote"));
    EXPECT_EQ(made->getBaseNote(), 65);

    struct Case {
        const char* what;
        GNSoundFileInstrumentChunk* chunk;
        int64_t position;
        std::vector<uint8_t> written;
    };
    // At position 1, 8 header bytes and 7 values end at 16. At position 2 they would end at 17, so
    // a zero is added and counted in the size field, ending at 18. The third case has 8 bytes of
    // values and 12 zeros, 20 in all.
    const Case cases[] = {
        // The file stays even without a pad byte: 7 bytes after an odd
        // position, 8 after an even one.
        { "inst at an odd position", made, 1, { 'i', 'n', 's', 't', 7, 0, 0, 0, 65, 2, 6, 40, 80, 5, 120 } },
        { "inst at an even position", made, 2, { 'i', 'n', 's', 't', 8, 0, 0, 0, 65, 2, 6, 40, 80, 5, 120, 0 } },
        { "INST", aiff, 0, { 'I', 'N', 'S', 'T', 0, 0, 0, 20, 61, 3, 0, 127, 10, 100, 0xFF, 0xFA, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNData* data = GNData::create();
        GNFile* file = GNFile::create();
        file->openDataForWriting(data);
        file->setSwapsBytes(c.chunk == aiff);  // AIFF is big-endian
        // The filler moves the file to the starting position of the case. The string has only two
        // characters, so a case with a larger position needs a longer one.
        file->writeBytes("xx", c.position);
        // The returned count includes the 8 header bytes: 15, 16 and 28 for the three cases.
        EXPECT_EQ(c.chunk->writeToFile(file, c.chunk == aiff ? 3 : 2), static_cast<int64_t>(c.written.size()));
        file->close();
        std::vector<uint8_t> bytes = bytesOf(data);
        // The comparison runs to the end of the data, so surplus bytes after the chunk fail as
        // well as wrong ones.
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + c.position, bytes.end()), c.written);
    }
    GNFile* file = GNFile::create();
    file->openDataForWriting(GNData::create());
    // An instrument chunk asked to write itself in a format it has no layout for raises, unlike
    // the loop description, which returns 0.
    EXPECT_EQ(raisedBy([&] { made->writeToFile(file, 5); }).name, "GNNotImplementedException");
}

TEST_F(GNSoundFileChunkTest, WaveChunkTablesParseIntoTheChunkDictionary)
{
    TemporaryFolder folder;
    const auto path = folder / "chunks.wav";
    writeBytes(path, chunkTableFile());
    GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(path));
    ASSERT_NE(file, nullptr);
    GNDictionary* root = file->getChunks();
    GNObject* chunks = valueAt(root, { "chunks" });

    struct Entry {
        std::vector<const char*> path;
        const char* value;
    };
    // Numbers are expected in decimal: 16777281 is 0x01000041 and 4886718345 is 0x123456789. Where
    // null is expected for the second region's name, its other entries prove that the region
    // itself was read.
    const Entry entries[] = {
        { { "sample", "manufacturerId" }, "16777281" },
        { { "sample", "midiUnityNote" }, "60" },
        { { "sample", "midiPitchFraction" }, "-2147483648" },  // unsigned fields read as int numbers
        { { "sample", "loops", "1", "end" }, "60" },
        { { "sample", "loops", "1", "playCount" }, "1" },
        { { "sample", "samplerData" }, "<aabbccdd>" },
        { { "regionList", "regions", "0", "name" }, "'Verse'" },
        { { "regionList", "regions", "0", "startFrame" }, "10" },
        { { "regionList", "regions", "1", "userTimeStamp" }, "4886718345" },
        { { "regionList", "regions", "1", "timeStamp" }, "1099511627776" },
        { { "regionList", "regions", "1", "name" }, "null" },  // an empty name is left out
        { { "regionList", "regions", "1", "DigiDesign umid" }, "<101112131415161718191a1b1c1d1e1f>" },
        { { "Broadcast Audio Extension", "Description" }, "'A take'" },
        { { "Broadcast Audio Extension", "Date" }, "'2024-05-01'" },
        { { "Broadcast Audio Extension", "TimeRef" }, "4295011396" },
        { { "Broadcast Audio Extension", "Version" }, "1" },
        { { "Broadcast Audio Extension", "CodingHistory" }, "[['A=PCM','F=44100','W=16','M=mono',],['A=PCM','T=Orvo',],]" },
        { { "cuePoints", "1" }, "{cuePointID=2;cuePointPosition=50;}" },
        { { "dataList", "0" }, "{cuePointID=1;label='Intro';}" },
        { { "dataList", "1" }, "{cuePointID=2;note='Odd';}" },
        { { "dataList", "2" }, "{cuePointID=2;labeledText='Chorus';sampleLength=40;}" },
        { { "GNSoundFileInstrumentChunk" }, "BN:60 FT:-5 RN:48/72 LV:1 HV:127 G:-3" },
        { { "GNSoundFileTimeAndScaleChunk" }, "Key:9 Gen:3 Sig:4/4 Beats:8 Loop:YES" },
    };
    for (const Entry& entry : entries) {
        std::string joined;
        GNObject* value = chunks;
        // The path is followed step by step to build the trace text along the way, so a failure
        // names the entry. Once a step finds nothing, the remaining ones keep null.
        for (const char* step : entry.path) {
            joined += std::string(step) + "/";
            value = valueAt(value, { step });
        }
        SCOPED_TRACE(joined);
        EXPECT_EQ(render(value), entry.value);
    }
    // The INFO list and the unknown chunk stay undecoded, as pairs.
    GNList* privateChunks = static_cast<GNList*>(valueAt(root, { "privateChunks" }));
    ASSERT_NE(privateChunks, nullptr);
    // Two chunks give four objects, identifier and bytes in turn. The count is asserted because
    // the lines below index the list directly.
    ASSERT_EQ(privateChunks->getCount(), 4);
    EXPECT_EQ(render(privateChunks->getObjectAtIndex(0)), "'LIST'");
    EXPECT_EQ(render(privateChunks->getObjectAtIndex(1)).substr(0, 9), "<494e464f");  // "INFO"
    EXPECT_EQ(render(privateChunks->getObjectAtIndex(2)), "'junk'");
    EXPECT_EQ(render(privateChunks->getObjectAtIndex(3)), "<010203>");
    // The data chunk's offset in frames comes off the sample count.
    EXPECT_EQ(render(valueAt(root, { "Sonavire1WaveSampleCount" })), "78");
}

TEST_F(GNSoundFileChunkTest, DecodedChunksWriteBackAndReadTheSame)
{
    TemporaryFolder folder;
    const auto source = folder / "source.wav";
    writeBytes(source, chunkTableFile());
    GNSoundFile* original = GNSoundFile::createForReadingAtPath(filePathOf(source));
    ASSERT_NE(original, nullptr);
    GNDictionary* chunks = original->getChunks();

    const auto copy = folder / "copy.wav";
    GNSoundFile* writer = GNSoundFile::createForWritingAtPath(filePathOf(copy), GNSoundFileFormatWAVE, GNAudioMono,
        44100, GNAudioSampleFormatInt16, 0, chunks);
    ASSERT_NE(writer, nullptr);
    std::vector<float> silence(101, 0.0f);
    const float* buffers[] = { silence.data() };
    writer->appendSamples(buffers, 101);  // an odd data size: the chunks start after a pad byte
    // The copy is opened again by its path next, so the writer must have finished with it first.
    writer->close();

    GNSoundFile* again = GNSoundFile::createForReadingAtPath(filePathOf(copy));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getSampleCount(), 101);
    auto* before = static_cast<GNDictionary*>(valueAt(chunks, { "chunks" }));
    auto* after = static_cast<GNDictionary*>(valueAt(again->getChunks(), { "chunks" }));
    ASSERT_NE(after, nullptr);
    // Loop descriptions are not written: the acid chunk is lost on the way.
    EXPECT_EQ(valueAt(after, { "GNSoundFileTimeAndScaleChunk" }), nullptr);
    // The loop description is taken out of a separate dictionary, which leaves the rest as the
    // full expectation. Comparing rendered text covers all nested values at once, and the sorted
    // keys make the order of writing irrelevant.
    GNDictionary* expected = GNDictionary::createWithDictionary(before);
    expected->removeObjectForKey(str("GNSoundFileTimeAndScaleChunk"));
    EXPECT_EQ(render(after), render(expected));
    // Nor are the undecoded chunks.
    EXPECT_EQ(valueAt(again->getChunks(), { "privateChunks" }), nullptr);

    // libsndfile finds every chunk where it belongs (its list parser stops
    // showing entries after a "note").
    ProgramRun info = runProgram({ "sndfile-info", copy.string() });
    EXPECT_EQ(info.exitCode, 0) << info.output;
    // The bext size of 641 is 602 fixed bytes and 39 of history. The source had 42: the empty
    // field's comma and the final CR LF account for the other three.
    for (const char* seen : { "inst : 8", "regn : 180", "Loop Count   : 2", "Sampler Data : 4", "bext : 641",
             "Cue ID :  2  Pos :    50", "labl : 1 : Intro", "note : 8" })
        EXPECT_NE(info.output.find(seen), std::string::npos) << seen << "\n" << info.output;
    // The search leaves out the first letter so that it finds both "Error" and "error".
    EXPECT_EQ(info.output.find("rror"), std::string::npos) << info.output;
}

TEST_F(GNSoundFileChunkTest, DamagedChunksOfAWaveFile)
{
    // Puts the given bytes after a good format chunk and two frames of samples. They are appended
    // as they are, without a header, so a case can also supply a chunk whose own header is wrong.
    auto file = [](const std::vector<uint8_t>& extra) {
        std::vector<uint8_t> chunks;
        appendChunk(chunks, "fmt ", formatBody(1, 1, 44100, 2, 16));
        appendChunk(chunks, "data", { 0, 0x40, 0, 0xC0 });
        append(chunks, extra);
        return riffWave(chunks);
    };
    // The outer header is made from the real body size, so in these cases the damage lies only in
    // the body.
    auto chunk = [](const char* identifier, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> bytes;
        appendChunk(bytes, identifier, body);
        return bytes;
    };
    auto words = [](std::initializer_list<uint32_t> values) {
        std::vector<uint8_t> bytes;
        for (uint32_t value : values)
            appendUInt32(bytes, value);
        return bytes;
    };
    // The entry's size is not computed: the body must begin with it. This lets a case claim 0x1000
    // bytes where four follow.
    auto list = [&](const char* identifier, std::vector<uint8_t> body) {
        std::vector<uint8_t> bytes;
        appendText(bytes, "adtl");
        appendText(bytes, identifier);
        append(bytes, body);
        return chunk("LIST", bytes);
    };
    // These are the seven header words; the loop count and the sampler data size are appended per
    // case, so each case damages just one of them.
    std::vector<uint8_t> samplerFields = words({ 0, 0, 0, 60, 0, 0, 0 });
    std::vector<uint8_t> manyLoops = samplerFields;
    append(manyLoops, words({ 0xFFFFFFFF, 0 }));
    std::vector<uint8_t> muchSamplerData = samplerFields;
    // As a signed 32-bit number this size would be -16, which a plain "not larger than the rest"
    // comparison would let through.
    append(muchSamplerData, words({ 0, 0xFFFFFFF0 }));
    // The 602 zero bytes fill the fixed fields, so the history starts exactly at the "A" and the
    // CR is followed by an "x".
    std::vector<uint8_t> badHistory(602, 0);
    append(badHistory, { 'A', '=', 'P', '\r', 'x' });
    std::vector<uint8_t> hugeChunk;
    appendText(hugeChunk, "blob");
    appendUInt32(hugeChunk, 0x7FFFFFF0);
    // The RIFF size claims room for it.
    std::vector<uint8_t> hugeClaim = file(hugeChunk);
    // Bytes 4 to 7 hold the RIFF size, low byte first, which becomes 0x7FFFFFFF. Without this the
    // chunk would already exceed the RIFF size, and the end of the file itself would not be
    // tested.
    hugeClaim[4] = hugeClaim[5] = hugeClaim[6] = 0xFF;
    hugeClaim[7] = 0x7F;

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* raised;
    };
    // Some counts are chosen to wrap when multiplied in 32 bits: 0x0AAAAAAB cue points of 24 bytes
    // give 8, and 0x40000000 regions of 88 bytes give 0. The bounds check must therefore work in a
    // wider type or divide. An empty name means that the file opens despite the damage.
    const Case cases[] = {
        { "cue count past the chunk", file(chunk("cue ", words({ 0x0AAAAAAB }))), "GNSoundFileCannotReadFileException" },
        { "loop count past the chunk", file(chunk("smpl", manyLoops)), "GNSoundFileCannotReadFileException" },
        { "sampler data past the chunk", file(chunk("smpl", muchSamplerData)), "GNSoundFileCannotReadFileException" },
        { "region count past the chunk", file(chunk("regn", words({ 0x40000000 }))),
            "GNSoundFileCannotReadFileException" },
        // A short bext gives the fields it holds whole: none of 100 bytes.
        { "short bext", file(chunk("bext", std::vector<uint8_t>(100, 'x'))), "" },
        { "CR without LF", file(chunk("bext", badHistory)), "GNSoundFileCannotReadFileException" },
        { "label entry past the list", file(list("labl", words({ 0x1000, 1 }))), "GNSoundFileCannotReadFileException" },
        { "label of 2 bytes", file(list("labl", { 2, 0, 0, 0, 1, 0 })), "GNSoundFileCannotReadFileException" },
        { "text entry of 10 bytes", file(list("ltxt", words({ 10, 1, 2, 0 }))), "GNSoundFileCannotReadFileException" },
        { "unknown entry", file(list("abcd", words({ 4, 1 }))), "GNSoundFileCannotReadFileException" },
        { "list without type", file(chunk("LIST", { 'a', 'd' })), "GNSoundFileFormatNotSupportedException" },
        { "short smpl", file(chunk("smpl", words({ 1, 2, 3 }))), "GNSoundFileCannotReadFileException" },
        // Sizes beyond the file are never allocated: the walk stops there.
        { "chunk of 2 GB", hugeClaim, "" },
        { "acid of 22 bytes", file(chunk("acid", std::vector<uint8_t>(22, 1))), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNData* bytes = dataOf(c.bytes);
        GNFile* memory = GNFile::create();
        memory->openDataForReading(bytes);
        GNSoundFileWAVEReader* reader = GNSoundFileWAVEReader::create();
        // The reader is used directly on a file in memory, and raisedBy turns an exception into a
        // name to compare, so one raising case does not end the loop.
        Raised raised = raisedBy([&] { reader->openWithFile(memory, str(c.what)); });
        EXPECT_EQ(raised.name, c.raised) << raised.reason;
        // When opening succeeds, the samples must still be usable: 4 data bytes are 2 frames. The
        // damaged chunk must leave no entry behind, and since nothing else was decoded there is no
        // "chunks" dictionary at all.
        if (!*c.raised) {
            EXPECT_EQ(reader->getSampleCount(), 2);
            EXPECT_EQ(valueAt(reader->getChunks(), { "chunks" }), nullptr);
        }
    }
}
