// The melody-definition file: its chunks as an independent parser sees them,
// the MIDI entry as mido and midicsv read it, the version check, damaged
// files, and the period-start walk.
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Lists the chunks of a "GNOA" file with Python's struct module: one line
// per chunk, "TAG LENGTH", then the decoded fields named on the command line.
constexpr const char* kChunkLister = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'GNOA', 'no magic'
pos = 4
while pos < len(data):
    tag = data[pos:pos + 4].decode('ascii')
    (size,) = struct.unpack('>I', data[pos + 4:pos + 8])
    body = data[pos + 8:pos + 8 + size]
    assert len(body) == size, 'short chunk'
    line = '%s %d' % (tag, size)
    if tag == 'VRSN':
        line += ' 0x%08x' % struct.unpack('>I', body)[0]
    elif tag == 'INFO':
        line += ' %d %d' % (body[0], body[1])
    elif tag == 'MITO':
        line += ' %.6f' % struct.unpack('>d', body)[0]
    elif tag in ('PERI', 'PCCV', 'NPCH'):
        values = struct.unpack('<%df' % (size // 4), body)
        line += ' %d %.3f %.3f' % (len(values), values[0], values[-1])
    print(line)
    pos += 8 + size
)";

// Runs the lister script on the file and splits what it prints into one string per chunk. A failed
// run is only recorded as a test failure, since a function with a return value cannot use ASSERT.
// The script's error text then comes back as lines and fails the caller's comparisons as well.
std::vector<std::string> listChunks(const std::filesystem::path& svd)
{
    ProgramRun run = runProgram({ kPython, "-c", kChunkLister, svd.string() });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < run.output.size()) {
        const size_t end = run.output.find('\n', start);
        // Without a final newline find() answers npos; end - start is then a huge count, which
        // substr() cuts down to the rest of the text.
        lines.push_back(run.output.substr(start, end - start));
        start = end == std::string::npos ? run.output.size() : end + 1;
    }
    return lines;
}

// Joins the first four characters of every line with spaces: "VRSN 4 0x32363133" and "INFO 2 1 0"
// give "VRSN INFO". File order is kept, so a comparison checks the order of the chunks as well as
// their presence.
std::string tagsOf(const std::vector<std::string>& lines)
{
    std::string tags;
    for (const std::string& line : lines)
        tags += (tags.empty() ? "" : " ") + line.substr(0, 4);
    return tags;
}

// Archives an object graph on its own, without the chunks around it, so that two graphs can be
// compared byte for byte. An archiver that gives no data yields an empty vector.
std::vector<uint8_t> archivedBytes(GNObject* root)
{
    GNData* data = GNArchiver::create()->getDataForRootObject(root);
    if (!data)
        return {};
    // The pointer from bytes() is used only between lock() and unlock(); the bytes are copied out
    // before the data is unlocked.
    data->lock();
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    std::vector<uint8_t> result(bytes, bytes + data->getLength());
    data->unlock();
    return result;
}

// Gives every test a fresh folder with a 4 s sine of 220 Hz in take.wav. The pool, its callbacks
// and its interactive flag are shared by the whole process, so SetUp() and TearDown() put them
// into a known state.
class SourceWaveSvd : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // Off to begin with: written files then lack the PERI, PCCV and NPCH chunks unless a test
        // turns the preference on.
        useTestPreferences()->setObjectForKey(GNNumber::createWithBool(false), GNString::createWithCString(
                                                                                   "SVWritePeriodsToSVD"));
        pool()->setInteractive(false);
        soundPath = folder / "take.wav";
        // 4 s at 44100 Hz make 176400 samples. The chunk sizes and period counts expected below
        // are derived from this length and from the 220 Hz.
        writeFloatWave(soundPath, { sineSamples(220.0, 4.0) }, 44100.0);
    }
    void TearDown() override
    {
        // Takes out the first wave until none is left, because each removal shortens the list that
        // is being walked. Waves left in the shared pool would be found by the next test.
        while (pool()->getSourceWaves()->getCount() > 0)
            pool()->removeSourceWave(static_cast<SVSourceWave*>(pool()->getSourceWaves()->getObjectAtIndex(0)));
        // Both callbacks are static state of the pool class and would otherwise stay installed
        // after the test that set them.
        SVSourceWavePool::setNewerSvdFunction(nullptr);
        SVSourceWavePool::setNewerSvdNoticeFunction(nullptr);
        pool()->setInteractive(false);
        PoolTest::TearDown();
    }
    static SVSourceWavePool* pool() { return SVSourceWavePool::getSharedInstance(); }
    std::filesystem::path svdPath() const { return folder / "take.wav.svd"; }

    TemporaryFolder folder;
    std::filesystem::path soundPath;
};

// Writes the same sound file's definition under different flags and compares the tags found by the
// Python script, which shares no code with the writer. The payloads are checked for those chunks
// that are present.
TEST_F(SourceWaveSvd, TheChunksAreThoseOfTheFileFormat)
{
    struct Case {
        const char* what;
        int32_t notes;
        bool detected;
        bool periods;
        const char* tags;
    };
    // MIDI and MITO need both a detected wave and notes. The preference adds PERI and PCCV, and
    // NPCH as well when there are notes. DATA closes the file in every case.
    const Case cases[] = {
        { "detected with notes", 3, true, false, "VRSN INFO MIDI MITO DATA" },
        { "detected without notes", 0, true, false, "VRSN INFO DATA" },
        { "not detected", 3, false, false, "VRSN INFO DATA" },
        { "with the periods", 3, true, true, "VRSN INFO PERI PCCV NPCH MIDI MITO DATA" },
        { "periods without notes", 0, true, true, "VRSN INFO PERI PCCV DATA" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case and before the write, since the preference decides which chunks
        // go into the file.
        useTestPreferences()->setObjectForKey(GNNumber::createWithBool(c.periods),
            GNString::createWithCString("SVWritePeriodsToSVD"));
        SVSourceWave* wave = detectedWaveOfFile(posixFilePath(soundPath), c.notes);
        ASSERT_NE(wave, nullptr);
        wave->setDetected(c.detected);
        // Always the opposite of the detected flag, so that the two INFO bytes differ and a swap
        // of them would show.
        wave->getDetectParameters()->setNeedsChecking(!c.detected);
        // Each case overwrites the same take.wav.svd, so the listing below must follow the write
        // of its own case.
        ASSERT_TRUE(pool()->writeSvdFile(wave));
        EXPECT_FALSE(wave->svdNeedsSaving());
        const std::vector<std::string> lines = listChunks(svdPath());
        EXPECT_EQ(tagsOf(lines), c.tags);
        // Stops here when the script printed nothing; the next lines index into the list.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "VRSN 4 0x32363133");
        // Two payload bytes: the detected flag first, then the needs-checking flag.
        EXPECT_EQ(lines[1], c.detected ? "INFO 2 1 0" : "INFO 2 0 1");
        for (const std::string& line : lines) {
            // Chunks a case does not have are simply not met in this loop; that they are absent
            // was settled by the tag comparison above.
            if (line.rfind("MITO", 0) == 0)
                EXPECT_EQ(line, "MITO 8 2.000000");  // bar 2 at 120 bpm, as a big-endian double
            // 4 x 441 + 1 = 1765 floats of 4 bytes are 7060 bytes, and 44100 / 220 = 200.4545 is
            // printed as 200.455.
            if (line.rfind("PCCV", 0) == 0)  // 4 s x 441 + 1 frames, little-endian
                EXPECT_EQ(line, "PCCV 7060 1765 200.455 200.455");
            // A single float, although the case has three notes.
            if (line.rfind("NPCH", 0) == 0)
                EXPECT_EQ(line, "NPCH 4 1 220.000 220.000");
            // One start per 200.4545 samples (a float a little below 44100 / 220)
            // from 0 to 880 x that, just below the 176400th sample.
            if (line.rfind("PERI", 0) == 0)
                EXPECT_EQ(line, "PERI 3524 881 0.000 176400.000");
        }
    }
}

// The suffix is added to the whole file name and the old extension stays, so a.aif and a.wav in
// one folder get different definition files. Nothing has to exist at these paths.
TEST_F(SourceWaveSvd, TheSvdFileLiesBesideItsSoundFile)
{
    struct Case {
        const char* soundFile;
        const char* svd;
    };
    const Case cases[] = {
        { "/music/a.aif", "/music/a.aif.svd" },
        { "/music/take 1.wav", "/music/take 1.wav.svd" },
        { "/a.wav", "/a.wav.svd" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soundFile);
        GNFilePath* svd = pool()->getSvdPathForSoundFile(posixFilePath(c.soundFile));
        ASSERT_NE(svd, nullptr);
        EXPECT_STREQ(svd->getPosixPath()->getCString(), c.svd);
    }
    // No sound file gives no path, not a path made of the bare suffix.
    EXPECT_EQ(pool()->getSvdPathForSoundFile(nullptr), nullptr);
}

// Takes the MIDI data straight from the wave, checks a few raw bytes and then has two independent
// readers parse it, so that an error shared by a writer and its own reader cannot hide.
TEST_F(SourceWaveSvd, TheMidiEntryReadsInMidoAndMidicsv)
{
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(soundPath), 3);
    ASSERT_NE(wave, nullptr);
    double offset = 0.0;
    GNData* midi = wave->createMidiData(&offset);
    ASSERT_NE(midi, nullptr);
    // The offset comes back through the pointer, in seconds. It is the value that the MITO chunk
    // carries.
    EXPECT_DOUBLE_EQ(offset, 2.0);
    midi->lock();
    const auto* bytes = static_cast<const uint8_t*>(midi->bytes());
    std::vector<uint8_t> file(bytes, bytes + midi->getLength());
    midi->unlock();
    const auto midiPath = folder / "entry.mid";
    writeBytes(midiPath, file);
    // Format 1, four tracks, 3072 per quarter note.
    ASSERT_GE(file.size(), 14u);
    // The "MThd" tag and its length fill bytes 0 to 7; format, track count and division follow as
    // big-endian 16-bit numbers, with 0x0C00 = 3072.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 14),
        (std::vector<uint8_t> { 0x00, 0x01, 0x00, 0x04, 0x0C, 0x00 }));
    // The tempo meta event: FF 51, a length of 3, then 0x07A120 = 500000 microseconds per quarter
    // note, which is 120 bpm.
    const uint8_t tempo[] = { 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20 };
    EXPECT_NE(std::search(file.begin(), file.end(), std::begin(tempo), std::end(tempo)), file.end());

    // MIDI events store the time since the event before them, so the script adds these up to
    // absolute ticks. Track 0 is left out of the note listing and is read for the tempo alone.
    ProgramRun mido = runProgram({ kPython, "-c",
        "import mido, sys\n"
        "m = mido.MidiFile(sys.argv[1])\n"
        "print(m.type, m.ticks_per_beat, len(m.tracks))\n"
        "for t in m.tracks[1:]:\n"
        "    tick = 0\n"
        "    for e in t:\n"
        "        tick += e.time\n"
        "        if e.type in ('note_on', 'note_off'):\n"
        "            print(e.type, e.note, tick)\n"
        "print([round(mido.tempo2bpm(e.tempo)) for e in m.tracks[0] if e.type == 'set_tempo'])\n",
        midiPath.string() });
    ASSERT_EQ(mido.exitCode, 0) << mido.output;
    // The score track: quarter notes from an eighth into the bar, the last
    // one's length (3.7 s - 3.25 s) rounded down to sixteenths; key 57 (A3)
    // for a 220 Hz note.
    EXPECT_NE(mido.output.find("1 3072 4\n"), std::string::npos) << mido.output;
    // An eighth is 1536 ticks and a quarter 3072, hence 1536, 4608 and 7680. The last note lasts
    // 0.45 s = 0.9 quarters = 2764.8 ticks. Rounded down to sixteenths of 768 ticks that is 2304,
    // so it ends at 9984.
    EXPECT_NE(mido.output.find("note_on 57 1536\nnote_off 57 4608\nnote_on 57 4608\nnote_off 57 7680\n"
                               "note_on 57 7680\nnote_off 57 9984\n"),
        std::string::npos)
        << mido.output;
    EXPECT_NE(mido.output.find("[120]"), std::string::npos) << mido.output;

    // midicsv is started by its bare name and must therefore be on the search path.
    ProgramRun csv = runProgram({ "midicsv", midiPath.string() });
    ASSERT_EQ(csv.exitCode, 0) << csv.output;
    EXPECT_NE(csv.output.find("0, 0, Header, 1, 4, 3072"), std::string::npos) << csv.output;
    EXPECT_NE(csv.output.find("Tempo, 500000"), std::string::npos) << csv.output;
    // The denominator is stored as a power of two, so 4, 2 means 4/4.
    EXPECT_NE(csv.output.find("Time_signature, 4, 2, 24, 8"), std::string::npos) << csv.output;
}

// Reading makes a second wave and registers it with the pool. Equal archives of both waves then
// cover every archived field at once, beyond the few that are compared by hand.
TEST_F(SourceWaveSvd, AWrittenFileReadsBackAsTheSameWave)
{
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(soundPath), 3);
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(pool()->writeSvdFile(wave));
    EXPECT_EQ(wave->getSaveCount(), 1);
    SVSourceWave* read = pool()->readSvdFile(nullptr, posixFilePath(svdPath()), posixFilePath(soundPath));
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read, wave);
    EXPECT_TRUE(pool()->containsSourceWave(read));
    EXPECT_EQ(read->getNotes()->getCount(), 3);
    // The write raises the count before the wave is archived: the file already holds 1, not 0.
    EXPECT_EQ(read->getSaveCount(), 1);
    EXPECT_EQ(read->getArchiveVersion(), 27);
    EXPECT_STREQ(read->getSoundFilePath()->getPosixPath()->getCString(), soundPath.c_str());
    EXPECT_EQ(archivedBytes(read), archivedBytes(wave));
    // The status entry alone.
    bool detected = false;
    bool needsChecking = true;
    // A return of 0 means that an entry was found. Both flags start out as the opposite of the
    // expected answer, so a call that leaves them untouched fails.
    EXPECT_EQ(pool()->getDetectionInfoForSoundFile(posixFilePath(soundPath), nullptr, &detected, &needsChecking), 0);
    EXPECT_TRUE(detected);
    EXPECT_FALSE(needsChecking);
    EXPECT_EQ(pool()->getDetectionInfoForSoundFile(posixFilePath(folder / "none.wav"), nullptr, &detected,
                  &needsChecking),
        1);
}

// Patches the version number of a valid file and reads it under each combination of version,
// interactive flag and answer. The rest of the file stays readable, so the outcome depends on the
// version check alone.
TEST_F(SourceWaveSvd, NewerFilesAskTheApplicationAndNeverEndTheProgram)
{
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(soundPath), 1);
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(pool()->writeSvdFile(wave));
    std::vector<uint8_t> bytes = readBytes(svdPath());
    // The version is the payload of the first chunk: 4 bytes of magic, 4 of tag and 4 of length
    // put it at byte 12. It is stored high byte first, so 0x32363134 becomes 32 36 31 34.
    const auto setVersion = [&](uint32_t version) {
        for (int32_t i = 0; i < 4; ++i)
            bytes[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(version >> (24 - 8 * i));
        writeBytes(svdPath(), bytes);
    };
    // Static, so that the callbacks can reach them without a capture. They keep their values,
    // which is why each case sets them again.
    static int asked = 0;
    static bool answer = false;
    static int noticed = 0;
    SVSourceWavePool::setNewerSvdFunction([](GNFilePath*) {
        ++asked;
        return answer;
    });
    // In quiet mode the application is only told, and may announce it.
    SVSourceWavePool::setNewerSvdNoticeFunction([](GNFilePath*) { ++noticed; });
    struct Case {
        const char* what;
        uint32_t version;
        bool interactive;
        bool tryIt;
        int askedAfter;
        bool read;
        bool raises;
        int noticedAfter;
    };
    // A newer file ends in one of three ways: quiet mode gives no wave, one notice and no
    // question; a yes reads the file; a no raises. Versions up to the current one pass without
    // question or notice.
    const Case cases[] = {
        { "the current version", 0x32363133, true, false, 0, true, false, 0 },
        { "an older version", 0x32363100, true, false, 0, true, false, 0 },
        { "the current version, without interaction", 0x32363133, false, false, 0, true, false, 0 },
        { "newer, without interaction", 0x32363134, false, true, 0, false, false, 1 },
        { "newer, tried", 0x32363134, true, true, 1, true, false, 0 },
        { "newer, declined", 0x32363134, true, false, 1, false, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setVersion(c.version);
        asked = 0;
        noticed = 0;
        answer = c.tryIt;
        pool()->setInteractive(c.interactive);
        LogCapture log;
        SVSourceWave* read = nullptr;
        // raisedBy() runs the read and reports the name of what it raised, empty for nothing, so a
        // declined file does not end the test.
        Raised raised = raisedBy([&] {
            read = pool()->readSvdFile(nullptr, posixFilePath(svdPath()), posixFilePath(soundPath));
        });
        EXPECT_EQ(asked, c.askedAfter);
        EXPECT_EQ(noticed, c.noticedAfter);
        EXPECT_EQ(read != nullptr, c.read);
        // Declining counts as the user's cancel and raises; in quiet mode the same file is just a
        // null result.
        EXPECT_EQ(raised.name, c.raises ? "SVUserCancelException" : "");
        if (!c.interactive)
            EXPECT_EQ(log.contains("written by a newer version"), c.noticedAfter > 0);
        // A successful read puts its wave into the pool; it is taken out so that the next case
        // starts without it.
        if (read)
            pool()->removeSourceWave(read);
    }
}

// Derives each damaged file from one good file, so that a single defect is tested at a time. Every
// one must give a null wave, raise nothing and leave the pool empty.
TEST_F(SourceWaveSvd, DamagedFilesAreFailedReads)
{
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(soundPath), 2);
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(pool()->writeSvdFile(wave));
    const std::vector<uint8_t> good = readBytes(svdPath());
    // The DATA chunk is the last: its tag lies 8 bytes before its payload.
    size_t dataTag = 0;
    for (size_t i = 4; i + 4 <= good.size(); ++i)
        if (std::memcmp(good.data() + i, "DATA", 4) == 0)
            dataTag = i;
    ASSERT_GT(dataTag, 0u);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The length in the chunk header stays as it was and now promises 100 bytes more than the file
    // has.
    cases.push_back({ "cut in the DATA chunk", std::vector<uint8_t>(good.begin(), good.end() - 100) });
    // Fourteen bytes hold the magic, the first tag and length, and two of the four version bytes.
    cases.push_back({ "cut in a chunk header", std::vector<uint8_t>(good.begin(), good.begin() + 14) });
    std::vector<uint8_t> longer = good;
    // This is the high byte of a big-endian length, so the chunk now claims at least 0x7F000000
    // bytes, about 2.1 billion.
    longer[dataTag + 4] = 0x7F;  // a length far beyond the file
    cases.push_back({ "a length past the end", longer });
    std::vector<uint8_t> garbage = good;
    // Tag and length stay correct: the chunks can still be walked, and it is the unarchiver that
    // meets the nonsense.
    for (size_t i = dataTag + 8; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 37);
    cases.push_back({ "a DATA chunk that is no graph", garbage });
    std::vector<uint8_t> renamed = good;
    // A registered class a source wave never holds, with a name as long.
    for (size_t i = dataTag; i + 11 <= renamed.size(); ++i)
        if (std::memcmp(renamed.data() + i, "SVTimeTrack", 11) == 0)
            std::memcpy(renamed.data() + i, "GNSoundFile", 11);
    cases.push_back({ "a class the wave does not hold", renamed });
    cases.push_back({ "an empty file", {} });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(svdPath(), c.bytes);
        LogCapture log;
        SVSourceWave* read = nullptr;
        Raised raised = raisedBy([&] {
            read = pool()->readSvdFile(nullptr, posixFilePath(svdPath()), posixFilePath(soundPath));
        });
        EXPECT_EQ(read, nullptr);
        EXPECT_EQ(raised.name, "");
        // Shows that no half-read wave was registered before the failure.
        EXPECT_EQ(pool()->getSourceWaves()->getCount(), 0);
        // Without interaction the pool answers no wave for the file either.
        EXPECT_EQ(pool()->getSourceWaveForSoundFile(nullptr, nullptr, posixFilePath(soundPath)), nullptr);
    }
}

// Replaces the period curve with a constant one and counts the starts. A walk that steps by the
// period would stand still at 0, go backwards at -5 and never compare as finished with NaN.
TEST_F(SourceWaveSvd, APeriodOfZeroOrBelowNeverStallsThePeriodStarts)
{
    struct Case {
        const char* what;
        float period;
        size_t starts;
    };
    // 441-sample periods start at 0, 441 and so on up to 399 x 441 = 175959. The next would be
    // 176400, which is no longer a sample of the file, so there are 400.
    const Case cases[] = {
        { "ordinary", 441.0f, 400 },  // 4 s of 441-sample periods
        { "zero", 0.0f, 0 },
        { "negative", -5.0f, 0 },
        { "not a number", NAN, 0 },
        { "below a sample", 0.25f, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVSourceWave* wave = detectedWaveOfFile(posixFilePath(soundPath), 1);
        ASSERT_NE(wave, nullptr);
        // A curve has one value per frame and one for the end: 4 x 441 + 1 = 1765.
        const int32_t n = wave->getFrameCount() + 1;
        std::vector<float> periods(static_cast<size_t>(n), c.period);
        wave->setCurve(SVSourceWave::PitchPeriodCurve, GNData::createWithBytes(periods.data(), n * 4));
        GNData* starts = wave->createPeriodStartData();
        EXPECT_EQ(static_cast<size_t>(starts->getLength() / 4), c.starts);
    }
}

TEST_F(SourceWaveSvd, AWaveWithoutSoundFileOrAFailedWriteWritesNothing)
{
    // A wave made by create() has no sound file, hence no place for a definition file; the write
    // refuses and creates nothing.
    SVSourceWave* empty = SVSourceWave::create();
    EXPECT_FALSE(pool()->canWriteSvdFileForSourceWave(empty));
    EXPECT_FALSE(pool()->writeSvdFile(empty));
    EXPECT_FALSE(std::filesystem::exists(svdPath()));
    // A folder in the file's place: the write fails, is reported, and the
    // folder keeps what it holds.
    std::filesystem::create_directories(svdPath() / "kept");
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(soundPath), 1);
    ASSERT_NE(wave, nullptr);
    LogCapture log;
    // A failed write must leave the wave marked as unsaved, or the edits would be taken for
    // stored.
    EXPECT_FALSE(pool()->writeSvdFile(wave));
    EXPECT_TRUE(wave->svdNeedsSaving());
    EXPECT_TRUE(log.contains("cannot write"));
    EXPECT_TRUE(std::filesystem::is_directory(svdPath() / "kept"));
}

} // namespace

// The detection state of a sound file whose wave the pool holds comes from
// that wave, the one an opening takes, without the definition file being
// read again; without a held wave, from the file's status entry.
TEST_F(SourceWaveSvd, DetectionInfoOfAHeldWaveIsTheWavesWithoutReadingItsFile)
{
    // The file and the wave are made to disagree, so the answer tells which of the two was asked.
    struct Case {
        const char* what;
        bool held;
        bool detected;  // as answered
    };
    const Case cases[] = {
        { "the wave is held: its own state", true, true },
        { "no wave is held: the file's entry", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVSourceWave* wave = detectedWaveOfFile(posixFilePath(soundPath), 2);
        ASSERT_NE(wave, nullptr);
        // The file says undetected; the wave in memory is detected.
        wave->setDetected(false);
        ASSERT_TRUE(pool()->writeSvdFile(wave));
        // Changed after the write, so that just the wave in memory knows of it.
        wave->setDetected(true);
        if (c.held)
            pool()->addSourceWave(wave, posixFilePath(soundPath));
        else if (pool()->containsSourceWave(wave))
            pool()->removeSourceWave(wave);
        // Starts as the wrong answer, so that an untouched flag fails.
        bool detected = !c.detected;
        bool needsChecking = true;
        EXPECT_EQ(pool()->getDetectionInfoForSoundFile(posixFilePath(soundPath), nullptr, &detected, &needsChecking), 0);
        EXPECT_EQ(detected, c.detected);
        // Both cases use the same sound file; a wave left in the pool would answer for the second
        // one too.
        if (pool()->containsSourceWave(wave))
            pool()->removeSourceWave(wave);
    }
}
