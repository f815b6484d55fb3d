// The demo soundbank the build makes: the same bytes from another folder,
// nothing of the build's place, time or host inside, WAVE files that
// python3-soundfile reads and whose notes aubio hears at the tabled pitches,
// melody definitions holding exactly the tabled notes, and a bank that
// opens as a soundbank, whose phrases load from inside it through the pool,
// whose arrangement opens with both tracks and whose program maps its keys
// and starts at full volume and neutral pitch. Its first sound: the headless
// instrument plays a standard MIDI file of the program's keys into its
// mixdown, where each key's phrase is heard at its pitches.
#include "tools/OVDemoSoundbank.h"
#include "tools/OVSoundbankWriter.h"

#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"
#include "Orvo/OVSoundbank.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileTimeAndScaleChunk.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDate.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNOwned.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The system's Python, which python3-soundfile and python3-aubio are
// installed for.
constexpr const char* kPython = "/usr/bin/python3";

GNString* str(const std::string& text)
{
    return GNString::createWithBytesAndEncoding(text.data(), static_cast<int32_t>(text.size()), GNStringEncodingUTF8);
}

GNFilePath* pathOf(const fs::path& path)
{
    return GNFilePath::createWithPosixPath(str(path.string()));
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The truth tables as the generator wrote them, read back with Python's
// json module: one phrase per line, "path|rate|channels|pitched|notes|loop
// beats", each note "onset,offset,midi,cents,velocity".
std::vector<OVPhrase> readTruthTables(const fs::path& file)
{
    const char* script = R"(
import json, sys
for p in json.load(open(sys.argv[1]))['phrases']:
    notes = ';'.join('%r,%r,%d,%r,%d' % (n['onset'], n['offset'], n['midi'], n['cents'], n['velocity']) for n in p['notes'])
    print('%s|%r|%d|%d|%s|%d|%r' % (p['path'], p['rate'], p['channels'], p['pitched'], notes, p['loopBeats'],
                                    p['tempo']))
)";
    ProgramRun run = runProgram({ kPython, "-c", script, file.string() });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<OVPhrase> phrases;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '|'))
            fields.push_back(field);
        if (fields.size() < 7)
            continue;
        OVPhrase phrase;
        const std::string path = fields[0];
        phrase.folder = path.substr(1, path.rfind('/') - 1);
        phrase.name = path.substr(path.rfind('/') + 1, path.size() - path.rfind('/') - 5);
        phrase.sampleRate = std::stod(fields[1]);
        phrase.channels = std::stoi(fields[2]);
        phrase.loopBeats = std::stoi(fields[5]);
        phrase.tempo = std::stod(fields[6]);
        std::istringstream notes(fields[4]);
        std::string text;
        while (std::getline(notes, text, ';')) {
            OVPhraseNote note;
            char comma = 0;
            std::istringstream values(text);
            values >> note.onset >> comma >> note.offset >> comma >> note.midiPitch >> comma >> note.cents >> comma
                >> note.velocity;
            if (fields[3] == "0")
                note.sound = OVPhraseNote::Sound::Click;  // any unpitched sound
            phrase.notes.push_back(note);
        }
        phrases.push_back(phrase);
    }
    return phrases;
}

bool contains(const std::string& haystack, const std::string& needle)
{
    return !needle.empty() && haystack.find(needle) != std::string::npos;
}

std::string utf16(const std::string& ascii, bool bigEndian)
{
    std::string out;
    for (char c : ascii) {
        out.push_back(bigEndian ? '\0' : c);
        out.push_back(bigEndian ? c : '\0');
    }
    return out;
}

// A standard MIDI file: the header's format and division, then each track's
// events (delta ticks and bytes, meta events included) with an end of track.
struct MidiEvent {
    uint32_t delta;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> midiFile(uint16_t format, uint16_t division, const std::vector<std::vector<MidiEvent>>& tracks)
{
    const auto put16 = [](std::vector<uint8_t>& out, uint32_t value) {
        out.push_back(static_cast<uint8_t>(value >> 8));
        out.push_back(static_cast<uint8_t>(value));
    };
    const auto put32 = [&](std::vector<uint8_t>& out, uint32_t value) {
        put16(out, value >> 16);
        put16(out, value & 0xFFFF);
    };
    std::vector<uint8_t> file = { 'M', 'T', 'h', 'd' };
    put32(file, 6);
    put16(file, format);
    put16(file, static_cast<uint16_t>(tracks.size()));
    put16(file, division);
    for (const std::vector<MidiEvent>& events : tracks) {
        std::vector<uint8_t> body;
        for (const MidiEvent& event : events) {
            // The delta as a variable-length number, seven bits a byte.
            uint8_t groups[4];
            int count = 0;
            uint32_t value = event.delta;
            do {
                groups[count++] = value & 0x7F;
                value >>= 7;
            } while (value && count < 4);
            while (count > 1)
                body.push_back(groups[--count] | 0x80);
            body.push_back(groups[0]);
            body.insert(body.end(), event.bytes.begin(), event.bytes.end());
        }
        body.insert(body.end(), { 0x00, 0xFF, 0x2F, 0x00 });
        file.insert(file.end(), { 'M', 'T', 'r', 'k' });
        put32(file, static_cast<uint32_t>(body.size()));
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

// The frame where a WAVE file first sounds above the level, as
// python3-soundfile reads it; -1 when it never does.
int64_t firstSoundingFrame(const fs::path& wave, double level)
{
    const char* script = R"(
import sys, numpy, soundfile
samples, rate = soundfile.read(sys.argv[1], dtype='float32', always_2d=True)
loud = numpy.nonzero(numpy.abs(samples).max(axis=1) > float(sys.argv[2]))[0]
print(int(loud[0]) if len(loud) else -1)
)";
    const ProgramRun run = runProgram({ kPython, "-c", script, wave.string(), std::to_string(level) });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.exitCode == 0 ? std::stoll(run.output) : -2;
}

class DemoSoundbank : public NonInteractivePoolTest {
protected:
    // The offline host's render of the demo program's keys ("KEY@START+HELD"
    // as --keys takes them) at 48 kHz in buffers of 256 frames, and its
    // time table as a device rendering in real time would write it: each
    // buffer begun 256 / 48000 s after the one before, from 1000 s.
    static constexpr double kFirstBufferStart = 1000.0;
    static double bufferStart(double buffer) { return kFirstBufferStart + buffer * 256.0 / 48000.0; }
    // `seconds` is a whole number of buffers.
    void renderHeldKey(const fs::path& wave, const std::string& keys, const char* seconds)
    {
        ProgramRun played;
        {
            ScopedEnvironment checks({ { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" },
                { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" } });
            played = runProgram({ GN_AUDIO_HOST_PROGRAM, "--soundbank", GN_DEMO_SOUNDBANK, "--keys", keys, "--rate",
                "48000", "--frames", "256", "--timeout", seconds, "--output", wave.string(), "instrument",
                GN_DEMO_PROGRAM });
        }
        ASSERT_EQ(played.exitCode, 0) << played.output;
        const ProgramRun frames = runProgram(
            { kPython, "-c", "import soundfile, sys; print(soundfile.info(sys.argv[1]).frames)", wave.string() });
        ASSERT_EQ(frames.exitCode, 0) << frames.output;
        const long buffers = std::stol(frames.output) / 256;
        std::ofstream times(wave.string() + ".times");
        times.precision(9);
        times << std::fixed;
        for (long buffer = 0; buffer < buffers; ++buffer)
            times << buffer * 256 << " " << bufferStart(static_cast<double>(buffer)) << "\n";
    }

protected:
    // The built bank, registered with the pool under its identifier.
    GNFileArchive* registeredBank()
    {
        GNFileArchive* archive = GNFileArchive::createWithFilePath(pathOf(GN_DEMO_SOUNDBANK));
        if (archive)
            SVSourceWavePool::getSharedInstance()->registerArchive(archive, str(OVDemoSoundbank::kIdentifier));
        return archive;
    }

    TemporaryFolder folder;
};

TEST_F(DemoSoundbank, AnotherFolderMakesTheSameBytesWithNothingOfTheBuildInside)
{
    // Made again as the build makes it, from another current folder and
    // into folders of other names and depths.
    const fs::path other = folder / "other build" / "deeper";
    fs::create_directories(other);
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path());
    const ProgramRun generated = runProgram({ "env", "GN_FFT_PLANNING_SECONDS=0", GN_GNDEMOBANK_PROGRAM, (other / "content").string(),
        (other / "Demo.tsld").string(), (other / "truth.json").string(), (other / "scratch").string() });
    const ProgramRun packed =
        runProgram({ GN_GNFA_PROGRAM, "pack", (other / "content").string(), (other / "bank.tessel").string() });
    fs::current_path(previous);
    ASSERT_EQ(generated.exitCode, 0) << generated.output;
    ASSERT_EQ(packed.exitCode, 0) << packed.output;

    const std::string bank = readText(GN_DEMO_SOUNDBANK);
    const std::string program = readText(GN_DEMO_PROGRAM);
    ASSERT_GT(bank.size(), 2'000'000u);
    ASSERT_LT(bank.size(), 6'000'000u);
    EXPECT_TRUE(readText(other / "bank.tessel") == bank) << "the bank differs";
    EXPECT_TRUE(readText(other / "Demo.tsld") == program) << "the program differs";
    EXPECT_EQ(readText(other / "truth.json"), readText(GN_DEMO_TRUTH));

    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::time_t now = std::time(nullptr);
    char year[8];
    std::strftime(year, sizeof year, "%Y", std::gmtime(&now));
    const std::vector<std::string> forbidden = { GN_BUILD_FOLDER, GN_SOURCE_FOLDER, folder.path().string(),
        std::string(host), "/tmp/", year };
    for (const std::string& file : { bank, program }) {
        for (const std::string& text : forbidden) {
            SCOPED_TRACE(text);
            EXPECT_FALSE(contains(file, text));
            EXPECT_FALSE(contains(file, utf16(text, false)));
            EXPECT_FALSE(contains(file, utf16(text, true)));
        }
    }

    // Every record carries the fixed time, the same as the build's gnfa
    // wrote (SOURCE_DATE_EPOCH of the environment, else 0).
    GNFileArchive* archive = GNFileArchive::createWithFilePath(pathOf(GN_DEMO_SOUNDBANK));
    ASSERT_NE(archive, nullptr);
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    const double expected = epoch && *epoch ? std::atof(epoch) : 0.0;
    for (int32_t entry = 1; entry <= archive->getCountOfEntries(); ++entry)
        EXPECT_EQ(archive->getModificationDateOfEntry(entry)->getSecondsSince1970(), expected) << entry;
}

// The bank holds its phrases, their definitions, the info dictionary, the
// agreement, the arrangement, the sort order and the section folder's two
// voices with its info; the truth tables and the program lie beside it,
// and no entry is empty.
TEST_F(DemoSoundbank, TheBankHoldsPhrasesAndTheirDefinitionsButNotItsTruthTables)
{
    const ProgramRun list = runProgram({ GN_GNFA_PROGRAM, "list", GN_DEMO_SOUNDBANK });
    ASSERT_EQ(list.exitCode, 0) << list.output;
    const std::vector<OVPhrase> phrases = readTruthTables(GN_DEMO_TRUTH);
    ASSERT_EQ(phrases.size(), 12u);
    const std::string section = "/" + std::string(OVDemoSoundbank::kSectionFolder) + "/";
    std::vector<std::string> expected = { "/Arrangements/", std::string(OVDemoSoundbank::kArrangementPath),
        "/Info.plist", "/agreement.txt", "/sort.plist", section + "Info.plist" };
    std::vector<OVPhrase> written = phrases;
    for (const OVPhrase& voice : OVDemoSoundbank::getSectionPhrases())
        written.push_back(voice);
    for (const OVPhrase& phrase : written) {
        expected.push_back("/" + phrase.folder + "/");
        expected.push_back(OVSoundbankWriter::getPhrasePath(phrase));
        expected.push_back(OVSoundbankWriter::getPhrasePath(phrase) + ".svd");
    }
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    std::vector<std::string> listed;
    std::istringstream lines(list.output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        listed.push_back(line.substr(0, tab));
        if (tab != std::string::npos)
            EXPECT_GT(std::stoll(line.substr(tab + 1)), 0) << line;
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
}

TEST_F(DemoSoundbank, EveryWaveReadsAndAubioHearsTheTabledPitchesInNoteBodies)
{
    const fs::path extracted = folder / "bank";
    const ProgramRun extract = runProgram({ GN_GNFA_PROGRAM, "extract", GN_DEMO_SOUNDBANK, extracted.string() });
    ASSERT_EQ(extract.exitCode, 0) << extract.output;
    const ProgramRun check = runProgram({ kPython, GN_CHECK_SCRIPT, extracted.string(), GN_DEMO_TRUTH });
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // Every phrase was looked at, and every note of the pitched ones heard.
    for (const OVPhrase& phrase : readTruthTables(GN_DEMO_TRUTH)) {
        const size_t heard = phrase.isPitched() ? phrase.notes.size() * static_cast<size_t>(phrase.channels) : 0;
        EXPECT_TRUE(contains(check.output,
            OVSoundbankWriter::getPhrasePath(phrase) + ": " + std::to_string(static_cast<int>(phrase.sampleRate))
                + " Hz, " + std::to_string(phrase.channels) + " channels, " + std::to_string(heard)
                + " note bodies heard"))
            << check.output;
    }
}

// Each definition passes the chunk parser and, read from inside the
// registered bank through the pool, holds exactly the tabled notes.
TEST_F(DemoSoundbank, EveryDefinitionHoldsExactlyTheTabledNotesAndLoadsFromInsideTheBank)
{
    GNFileArchive* archive = registeredBank();
    ASSERT_NE(archive, nullptr);
    for (const OVPhrase& phrase : readTruthTables(GN_DEMO_TRUTH)) {
        const std::string path = OVSoundbankWriter::getPhrasePath(phrase);
        SCOPED_TRACE(path);
        GNFilePath* definition = archive->getFilePathForPosixPath(str(path + ".svd"));
        ASSERT_TRUE(definition->isFile());
        GNFile* file = definition->openFileForReading();
        ASSERT_NE(file, nullptr);
        GNData* bytes = file->readDataToEnd();
        file->close();
        const SVSvdChunks chunks = SVSvdChunks::parse(bytes);
        EXPECT_TRUE(chunks.isChunkFile);
        EXPECT_TRUE(chunks.isValid);
        EXPECT_EQ(chunks.version, SVSourceWavePool::kSvdVersion);
        EXPECT_NE(chunks.getPayload("DATA"), nullptr);
        EXPECT_NE(chunks.getPayload("MIDI"), nullptr);

        SVSourceWave* wave = OVSoundbankWriter::loadPhraseWave(archive, OVDemoSoundbank::kIdentifier, phrase);
        ASSERT_NE(wave, nullptr);
        EXPECT_EQ(textOf(wave->getSoundFilePosixPath()), path);
        EXPECT_EQ(textOf(wave->getArchiveIdentifier()), OVDemoSoundbank::kIdentifier);
        EXPECT_EQ(wave->getSampleRate(), phrase.sampleRate);
        EXPECT_EQ(OVSoundbankWriter::compareWithNotes(wave, phrase), "");
        // The loop chunk as the sound file's own reader finds it.
        ASSERT_NE(wave->getSoundFile(), nullptr);
        GNDictionary* fileChunks = wave->getSoundFile()->getChunks();
        auto* decoded = fileChunks ? dynamic_cast<GNDictionary*>(fileChunks->getObjectForKey(str("chunks"))) : nullptr;
        auto* loop = decoded ? dynamic_cast<GNSoundFileTimeAndScaleChunk*>(
                                   decoded->getObjectForKey(str("GNSoundFileTimeAndScaleChunk")))
                             : nullptr;
        EXPECT_EQ(loop ? loop->getBeats() : 0, phrase.loopBeats);
        if (loop) {
            EXPECT_TRUE(loop->isLoop());
            EXPECT_EQ(loop->getNumerator(), 4);
            EXPECT_EQ(loop->getDenominator(), 4);
        }
    }
}

TEST_F(DemoSoundbank, TheBankOpensWithItsIdentifierTitleColourAndAgreement)
{
    OVSoundbank* bank = OVSoundbank::createSoundbankForFilePath(pathOf(GN_DEMO_SOUNDBANK));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(textOf(bank->getIdentifier()), "org.example.demo.basics");
    EXPECT_EQ(textOf(bank->getTitle()), "Demo Basics");
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(bank->getColor())), "blue");
    GNString* agreement = bank->getAgreementText();
    ASSERT_NE(agreement, nullptr);
    EXPECT_EQ(agreement->getUTF8String(), OVDemoSoundbank::getAgreement());
    EXPECT_TRUE(contains(textOf(agreement), "synthesised"));
}

TEST_F(DemoSoundbank, TheArrangementOpensWithBothTracksOfTheBanksPhrases)
{
    ASSERT_NE(registeredBank(), nullptr);
    GNFileArchive* archive = SVSourceWavePool::getSharedInstance()->getArchiveForIdentifier(str(OVDemoSoundbank::kIdentifier));
    const std::vector<OVPhrase> phrases = readTruthTables(GN_DEMO_TRUTH);
    ASSERT_GE(phrases.size(), 2u);
    SVArrangementFile::Reading reading =
        SVArrangementFile::readArrangementFromFile(archive->getFilePathForPosixPath(str(OVDemoSoundbank::kArrangementPath)));
    ASSERT_EQ(reading.result, SVArrangementFile::ReadResult::Read);
    ASSERT_NE(reading.arrangement.get(), nullptr);
    EXPECT_EQ(reading.documentPath.get(), nullptr) << "a document inside an archive keeps no path";
    EXPECT_EQ(textOf(SVArrangement::getStoredDocumentPath()), OVDemoSoundbank::kArrangementPath);
    SVArrangement* arrangement = reading.arrangement.get();
    ASSERT_EQ(arrangement->getTrackCount(), 2);
    const char* names[] = { "Scale", "Arpeggio" };
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        SVTrack* track = arrangement->getTrackAtIndex(i);
        EXPECT_EQ(textOf(track->getName()), names[i]);
        SVMelody* melody = track->getMelody();
        EXPECT_EQ(static_cast<size_t>(melody->getNotes()->getCount()), phrases[static_cast<size_t>(i)].notes.size());
        ASSERT_GT(melody->getAllWaveSegments()->getCount(), 0);
        auto* segment = static_cast<SVWaveSegment*>(melody->getAllWaveSegments()->getObjectAtIndex(0));
        EXPECT_EQ(textOf(segment->getSourceWave()->getSoundFilePosixPath()),
            OVSoundbankWriter::getPhrasePath(phrases[static_cast<size_t>(i)]));
        EXPECT_FALSE(SVSourceWavePool::isPlainFilePath(segment->getSourceWave()->getSoundFilePath()));
    }
    arrangement->dismantle();
}

// The editor's tour: gndemobank writes "Tour.sar" with the scale and the
// arpeggio as plain files beside it; every tour page that opens an
// arrangement names that file, and it opens with both tracks playing the
// files beside it.
TEST_F(DemoSoundbank, TheTourArrangementTheTourPagesOpenLiesBesideItsPhrases)
{
    const fs::path tour = folder / "Tour";
    const ProgramRun generated = runProgram({ "env", "GN_FFT_PLANNING_SECONDS=0", GN_GNDEMOBANK_PROGRAM, "--tour",
        tour.string(), (folder / "tour-scratch").string() });
    ASSERT_EQ(generated.exitCode, 0) << generated.output;
    ASSERT_TRUE(fs::is_regular_file(tour / OVDemoSoundbank::kTourArrangementName));

    // Each page's "arrangementName" links, English and German.
    int32_t links = 0;
    for (const char* language : { "English.lproj", "German.lproj" })
        for (const auto& entry : fs::directory_iterator(fs::path(GN_SOURCE_FOLDER) / "Resources" / "Tour" / language)) {
            const std::string page = readText(entry.path());
            for (size_t at = page.find("arrangementName="); at != std::string::npos;
                 at = page.find("arrangementName=", at + 1)) {
                const size_t start = at + std::strlen("arrangementName=");
                const std::string name = page.substr(start, page.find_first_of("&\"", start) - start);
                SCOPED_TRACE(entry.path().string());
                EXPECT_EQ(name, OVDemoSoundbank::kTourArrangementName);
                EXPECT_TRUE(fs::is_regular_file(tour / name));
                ++links;
            }
        }
    EXPECT_GE(links, 2);

    const std::vector<OVPhrase> phrases = OVDemoSoundbank::getPhrases();
    SVArrangementFile::Reading reading = SVArrangementFile::readArrangementFromFile(
        GNFilePath::createWithPosixPath(str((tour / OVDemoSoundbank::kTourArrangementName).string().c_str())));
    ASSERT_EQ(reading.result, SVArrangementFile::ReadResult::Read);
    SVArrangement* arrangement = reading.arrangement.get();
    ASSERT_NE(arrangement, nullptr);
    ASSERT_EQ(arrangement->getTrackCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        SVMelody* melody = arrangement->getTrackAtIndex(i)->getMelody();
        EXPECT_EQ(static_cast<size_t>(melody->getNotes()->getCount()), phrases[static_cast<size_t>(i)].notes.size());
        ASSERT_GT(melody->getAllWaveSegments()->getCount(), 0);
        SVSourceWave* wave = static_cast<SVWaveSegment*>(melody->getAllWaveSegments()->getObjectAtIndex(0))->getSourceWave();
        EXPECT_TRUE(SVSourceWavePool::isPlainFilePath(wave->getSoundFilePath()));
        EXPECT_EQ(textOf(wave->getSoundFilePosixPath()),
            (tour.string() + OVSoundbankWriter::getPhrasePath(phrases[static_cast<size_t>(i)])));
    }
    arrangement->dismantle();
}

TEST_F(DemoSoundbank, TheProgramMapsOnePhraseToEachKeyFromMiddleC)
{
    ASSERT_NE(registeredBank(), nullptr);
    const std::vector<OVPhrase> phrases = readTruthTables(GN_DEMO_TRUTH);
    GNRef<OVProgram> program(OVProgram::readDocumentAtPath(pathOf(GN_DEMO_PROGRAM)));
    ASSERT_NE(program.get(), nullptr);
    EXPECT_EQ(textOf(program->getName()), "Demo");
    for (int32_t key = 0; key < OVProgram::kSlotCount; ++key) {
        SCOPED_TRACE(key);
        OVKeyMapping* mapping = program->getMappingForKey(key);
        const int32_t index = key - OVDemoSoundbank::kFirstKey;
        if (index < 0 || index >= static_cast<int32_t>(phrases.size())) {
            EXPECT_EQ(mapping, nullptr);
            continue;
        }
        ASSERT_NE(mapping, nullptr);
        ASSERT_NE(mapping->getArrangement(), nullptr);
        SVMelody* melody = mapping->getArrangement()->getTrackAtIndex(0)->getMelody();
        EXPECT_EQ(static_cast<size_t>(melody->getNotes()->getCount()), phrases[static_cast<size_t>(index)].notes.size());
        auto* segment = static_cast<SVWaveSegment*>(melody->getAllWaveSegments()->getObjectAtIndex(0));
        EXPECT_EQ(textOf(segment->getSourceWave()->getSoundFilePosixPath()),
            OVSoundbankWriter::getPhrasePath(phrases[static_cast<size_t>(index)]));
        // The key plays its phrase at the instrument's tempo over the tempo
        // the phrase was recorded at, as its table gives it.
        EXPECT_DOUBLE_EQ(mapping->getPhraseTempo(), phrases[static_cast<size_t>(index)].tempo);
        EXPECT_DOUBLE_EQ(mapping->getTempoFactor(), 1.0);
        // The mapping quantized its phrase with ratio 0 as it took it: every
        // note still plays as recorded, at its own distance from the first.
        auto* first = static_cast<SVMelodyNote*>(melody->getNotes()->getObjectAtIndex(0));
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i) {
            auto* note = static_cast<SVMelodyNote*>(melody->getNotes()->getObjectAtIndex(i));
            EXPECT_NEAR(note->getTimeAnchor() - first->getTimeAnchor(),
                note->getTimeAnchorInSourceWave() - first->getTimeAnchorInSourceWave(), 1e-6)
                << "note " << i;
            EXPECT_NEAR(note->getTimeHandleDuration(), note->getTimeHandleSourceDuration(), 1e-6) << "note " << i;
        }
    }
    // The program starts at full volume and neutral pitch, the values an
    // instrument that loads it takes over; the unmapped parameters at 0.
    auto* values = dynamic_cast<GNList*>(program->getDictionary()->getObjectForKey(str("indexedParameters")));
    ASSERT_NE(values, nullptr);
    const float starting[] = { 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    ASSERT_EQ(values->getCount(), static_cast<int32_t>(std::size(starting)));
    for (int32_t i = 0; i < values->getCount(); ++i) {
        auto* number = dynamic_cast<GNNumber*>(values->getObjectAtIndex(i));
        ASSERT_NE(number, nullptr) << i;
        EXPECT_EQ(number->getFloatValue(), starting[i]) << i;
    }
    // Mapping 0 sets the volume over keys 36 to 72, mapping 1 the pitch.
    struct Case {
        int32_t key;
        uint8_t volume;
        uint8_t pitch;
    };
    const Case cases[] = { { 35, 0, 0 }, { 36, 1, 2 }, { 60, 1, 2 }, { 72, 1, 2 }, { 73, 0, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(program->getVolumeParameterMask(c.key), c.volume);
        EXPECT_EQ(program->getPitchParameterMask(c.key), c.pitch);
    }
    program->clearMappings();
    program->purgeReleasedMappings();
}

// First sound, headless: python3-mido writes a standard MIDI file of two
// tracks (a tempo change in one, a note on per mapped key in the other);
// gnaudiohost installs the bank, loads the program into the instrument and
// plays the file on the null device into the mixer's mixdown, offline. In
// the recording each key's phrase starts in the buffer of its note on, at
// the time mido reads, and aubio hears every note of the pitched phrases
// within 5 cents of its table, at the instrument's 120 bpm over the
// phrase's own tempo (the arpeggio of 100 bpm 120/100 faster). The recording stays in the build folder for
// listening.
TEST_F(DemoSoundbank, FirstSoundTheProgramPlaysAMidiFileOfItsKeysIntoTheMixdown)
{
    const fs::path listening = fs::path(GN_BUILD_FOLDER) / "first-sound";
    fs::create_directories(listening);
    const fs::path song = listening / "Demo first sound.mid";
    const fs::path mixdown = listening / "Demo first sound.wav";
    fs::remove(mixdown);
    const ProgramRun written = runProgram({ kPython, GN_CHECK_SCRIPT, "--write-midi", GN_DEMO_TRUTH,
        std::to_string(OVDemoSoundbank::kFirstKey), song.string() });
    ASSERT_EQ(written.exitCode, 0) << written.output;
    const std::vector<OVPhrase> phrases = readTruthTables(GN_DEMO_TRUTH);
    for (size_t i = 0; i < phrases.size(); ++i)
        EXPECT_TRUE(contains(written.output, "key " + std::to_string(OVDemoSoundbank::kFirstKey + static_cast<int>(i)) + " at "))
            << written.output;

    constexpr int32_t kFrames = 256;
    ProgramRun played;
    {
        // Every buffer renders under the allocation tripwire.
        ScopedEnvironment checks({ { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" },
            { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" }, { "GN_CHECK_AUDIO_THREAD", "1" } });
        played = runProgram({ GN_AUDIO_HOST_PROGRAM, "--soundbank", GN_DEMO_SOUNDBANK, "--midi", song.string(),
            "--frames", std::to_string(kFrames), "--output", mixdown.string(), "instrument", GN_DEMO_PROGRAM });
    }
    ASSERT_EQ(played.exitCode, 0) << played.output;
    EXPECT_TRUE(contains(played.output, "soundbank \"Demo Basics\" (org.example.demo.basics)")) << played.output;
    ASSERT_TRUE(fs::exists(mixdown));

    const ProgramRun heard = runProgram({ kPython, GN_CHECK_SCRIPT, "--played", mixdown.string(), GN_DEMO_TRUTH,
        std::to_string(OVDemoSoundbank::kFirstKey), std::to_string(kFrames), song.string() });
    EXPECT_EQ(heard.exitCode, 0) << heard.output;
    // Every key was listened to, and every note of the pitched phrases heard.
    for (size_t i = 0; i < phrases.size(); ++i) {
        const OVPhrase& phrase = phrases[i];
        const std::string prefix = "key " + std::to_string(OVDemoSoundbank::kFirstKey + static_cast<int>(i)) + ": ";
        const size_t at = heard.output.find(prefix);
        ASSERT_NE(at, std::string::npos) << heard.output;
        const std::string line = heard.output.substr(at, heard.output.find('\n', at) - at);
        const size_t notes = phrase.isPitched() ? phrase.notes.size() * static_cast<size_t>(phrase.channels) : 0;
        EXPECT_TRUE(contains(line, OVSoundbankWriter::getPhrasePath(phrase) + " from ")) << line;
        EXPECT_TRUE(contains(line, ", " + std::to_string(notes) + " notes heard")) << line;
    }
}

// The headless instrument times a standard MIDI file's events by the
// file: its ticks a quarter note and tempo changes (of any track), 120 bpm
// without one, or its SMPTE frames. Key 65 (the 120 Hz voice, sounding at
// once) must sound from the start of the buffer its note on falls in, less
// one period of the voice: the processed playback's first grain is centred
// a period into the phrase, where it reads the phrase's start.
TEST_F(DemoSoundbank, TheHeadlessInstrumentTimesAMidiFileByItsTempoOrFrames)
{
    const MidiEvent noteOn { 0, { 0x90, 65, 100 } };
    const auto at = [](uint32_t delta, MidiEvent event) {
        event.delta = delta;
        return event;
    };
    const MidiEvent sixtyBpm { 0, { 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40 } };  // 1000000 us a quarter
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        double seconds;
    };
    const Case cases[] = {
        { "120 bpm until a tempo is set", midiFile(0, 480, { { at(960, noteOn) } }), 1.0 },
        { "a tempo at the start", midiFile(0, 96, { { sixtyBpm, at(144, noteOn) } }), 1.5 },
        { "a tempo change in the tempo track", midiFile(1, 480, { { at(480, sixtyBpm) }, { at(960, noteOn) } }), 1.5 },
        { "running status after a controller", midiFile(0, 480,
              { { MidiEvent { 0, { 0xB0, 7, 100 } }, MidiEvent { 240, { 7, 90 } }, at(240, noteOn) } }), 0.5 },
        // 25 frames a second of 40 ticks: a millisecond a tick.
        { "SMPTE frames", midiFile(0, 0xE728, { { at(1250, noteOn) } }), 1.25 },
    };
    constexpr int32_t kFrames = 256;
    constexpr int64_t kVoicePeriod = 44100 / 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path song = folder / "song.mid";
        const fs::path wave = folder / "song.wav";
        writeBytes(song, c.file);
        ProgramRun played;
        {
            ScopedEnvironment checks({ { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" },
                { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" }, { "GN_CHECK_AUDIO_THREAD", "1" } });
            played = runProgram({ GN_AUDIO_HOST_PROGRAM, "--soundbank", GN_DEMO_SOUNDBANK, "--midi", song.string(),
                "--timeout", "2", "--frames", std::to_string(kFrames), "--output", wave.string(), "instrument",
                GN_DEMO_PROGRAM });
        }
        ASSERT_EQ(played.exitCode, 0) << played.output;
        const auto bufferStart = static_cast<int64_t>(c.seconds * 44100.0) / kFrames * kFrames;
        const int64_t sounding = firstSoundingFrame(wave, 1e-3);
        EXPECT_GE(sounding, bufferStart);
        EXPECT_LE(sounding, bufferStart + 64 + kVoicePeriod);
    }
}

// The listener's verdict on a key pressed on the instrument's main window
// counts the 2 buffers + 1 ms its sound may take from the buffers the
// device rendered, as its time table and key list give them, so that a
// window system that hands the press over late on a loaded machine shifts
// no verdict; a press whose key the device did not list is still measured
// from the press. The recording: key 60 (the scale) played offline at 48 kHz
// in buffers of 256 frames from buffer 90 (0.48 s) for 2.24 s, its buffers
// given starts 256 / 48000 s apart as a device rendering in real time would.
TEST_F(DemoSoundbank, TheListenerMeasuresAPressedKeyFromTheBuffersThatMetIt)
{
    constexpr int32_t kFrames = 256;
    const fs::path wave = folder / "pressed.wav";
    ASSERT_NO_FATAL_FAILURE(renderHeldKey(wave, "60@0.48+2.24", "3.2"));
    const auto startOf = bufferStart;
    // The key taken by buffer 90 was queued within buffer 89; the release,
    // taken by buffer 510, within buffer 509.
    const double queued = startOf(90) - 0.002;
    const double released = startOf(510) - 0.002;
    struct Case {
        const char* what;
        double pressed;  // the press, as the X server took it
        double keyQueued;  // when the device listed the key; 0: no key list
        bool passes;
    };
    const Case cases[] = {
        { "the key handed over 20 ms after the press: its buffers count", queued - 0.020, queued, true },
        { "the key handed over at once", queued - 0.0005, queued, true },
        // The program took the press and queued its key before the stamping
        // process, descheduled on a loaded machine, read the clock: the sound
        // 4 ms before the stamp is the press's.
        { "the press stamped 10 ms after its key was queued", queued + 0.010, queued, true },
        { "the sound three buffers after the key was queued", startOf(87) - 0.003, startOf(87) - 0.002, false },
        // The sound rises a period of C4 (3.8 ms) into buffer 90, more
        // than 1 ms before this press; the key comes after the press.
        { "the key listed, the sound before the press", startOf(90) + 0.005, startOf(90) + 0.0052, false },
        { "no key listed, the press at once", queued, 0.0, true },
        { "no key listed, the sound 20 ms after the press", queued - 0.020, 0.0, false },
    };
    const fs::path keys = wave.string() + ".keys";
    const fs::path presses = folder / "presses.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(keys);
        if (c.keyQueued > 0.0) {
            std::ofstream list(keys);
            list.precision(9);
            list << std::fixed << "60 on " << c.keyQueued << " " << c.keyQueued << "\n"
                 << "60 off " << released << " " << released << "\n";
        }
        {
            std::ofstream json(presses);
            json.precision(9);
            json << std::fixed << "[{\"name\": \"key 60\", \"phrase\": \"/Melodic/C Major Scale.wav\", \"on\": "
                 << c.pressed << ", \"off\": " << released << "}]";
        }
        const ProgramRun heard = runProgram({ kPython, GN_CHECK_SCRIPT, "--pressed", wave.string(), GN_DEMO_TRUTH,
            std::to_string(kFrames), presses.string() });
        EXPECT_EQ(heard.exitCode, c.passes ? 0 : 1) << heard.output;
    }
}

// Two presses of key 60 (the scale), from buffer 90 for 2.24 s and from
// buffer 600 for 0.8 s: the first press's release is heard up to where the
// second press took effect, its stamp or its queued key, whichever came
// first. Sound before both is the first press's, and it does not end.
TEST_F(DemoSoundbank, TheListenerEndsAPressWhereTheNextTookEffect)
{
    constexpr int32_t kFrames = 256;
    const fs::path wave = folder / "pressed-twice.wav";
    ASSERT_NO_FATAL_FAILURE(renderHeldKey(wave, "60@0.48+2.24,60@3.2+0.8", "4.8"));
    const auto startOf = bufferStart;
    const double firstQueued = startOf(90) - 0.002;
    const double firstReleased = startOf(510) - 0.002;
    const double secondQueued = startOf(600) - 0.002;
    const double secondReleased = startOf(750) - 0.002;
    struct Case {
        const char* what;
        double secondPressed;  // the second press, as the X server took it
        double secondKeyQueued;  // when the device listed its key
        bool passes;
    };
    // The second press's sound rises a period of C4 (3.8 ms) into buffer 600.
    const Case cases[] = {
        { "the second press stamped as its key was queued", secondQueued, secondQueued, true },
        { "the second press stamped 10 ms after its key was queued", secondQueued + 0.010, secondQueued, true },
        { "the second press's sound before its stamp and its key", startOf(600) + 0.010, startOf(600) + 0.008,
            false },
    };
    const fs::path presses = folder / "presses-twice.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream list(wave.string() + ".keys");
            list.precision(9);
            list << std::fixed << "60 on " << firstQueued << " " << firstQueued << "\n"
                 << "60 off " << firstReleased << " " << firstReleased << "\n"
                 << "60 on " << c.secondKeyQueued << " " << c.secondKeyQueued << "\n"
                 << "60 off " << secondReleased << " " << secondReleased << "\n";
        }
        {
            std::ofstream json(presses);
            json.precision(9);
            json << std::fixed << "[{\"name\": \"first\", \"phrase\": \"/Melodic/C Major Scale.wav\", \"on\": "
                 << firstQueued << ", \"off\": " << firstReleased
                 << "}, {\"name\": \"second\", \"phrase\": \"/Melodic/C Major Scale.wav\", \"on\": "
                 << c.secondPressed << ", \"off\": " << secondReleased << "}]";
        }
        const ProgramRun heard = runProgram({ kPython, GN_CHECK_SCRIPT, "--pressed", wave.string(), GN_DEMO_TRUTH,
            std::to_string(kFrames), presses.string() });
        EXPECT_EQ(heard.exitCode, c.passes ? 0 : 1) << heard.output;
    }
}

// A legato phrase held to its end is heard whole: the A minor arpeggio
// (key 61, at 100 bpm played at 120) has notes that abut, though the
// truth's times of some differ in their last bits (the eighth note starts
// at 2.1 after an end at 2.0999999999999996); no gap is looked for there.
TEST_F(DemoSoundbank, TheListenerHearsALegatoPhraseHeldToItsEndWhole)
{
    const fs::path wave = folder / "legato.wav";
    ASSERT_NO_FATAL_FAILURE(renderHeldKey(wave, "61@0.48+2.9", "3.84"));
    // The key taken by buffer 90 and let go 543 buffers (2.9 s) later.
    const double queued = bufferStart(90) - 0.002;
    const double released = bufferStart(90 + 543) - 0.002;
    {
        std::ofstream list(wave.string() + ".keys");
        list.precision(9);
        list << std::fixed << "61 on " << queued << " " << queued << "\n61 off " << released << " " << released << "\n";
    }
    const fs::path presses = folder / "legato.json";
    {
        std::ofstream json(presses);
        json.precision(9);
        json << std::fixed << "[{\"name\": \"key 61\", \"phrase\": \"/Melodic/A Minor Arpeggio.wav\", \"on\": "
             << queued << ", \"off\": " << released << ", \"stretch\": " << 100.0 / 120.0 << "}]";
    }
    const ProgramRun heard = runProgram(
        { kPython, GN_CHECK_SCRIPT, "--pressed", wave.string(), GN_DEMO_TRUTH, "256", presses.string() });
    EXPECT_EQ(heard.exitCode, 0) << heard.output;
    EXPECT_NE(heard.output.find("10 notes heard"), std::string::npos) << heard.output;
}

// What the headless instrument cannot play ends it with 2 and a message,
// before anything is written.
TEST_F(DemoSoundbank, TheHeadlessInstrumentRefusesWhatItCannotPlay)
{
    const fs::path song = folder / "song.mid";
    writeBytes(song, midiFile(0, 480, { { { 0, { 0x90, 60, 100 } } } }));
    const fs::path text = folder / "notes.txt";
    std::ofstream(text) << "no MIDI here\n";
    const fs::path truncated = folder / "truncated.mid";
    std::vector<uint8_t> cut = midiFile(0, 480, { { { 0, { 0x90, 60, 100 } } } });
    cut.resize(cut.size() - 3);
    writeBytes(truncated, cut);
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* message;
    };
    const std::string bank = GN_DEMO_SOUNDBANK;
    const std::string program = GN_DEMO_PROGRAM;
    const Case cases[] = {
        { "a text for a MIDI file", { "--soundbank", bank, "--midi", text.string(), "instrument", program },
            "is no standard MIDI file that can be read" },
        { "a truncated MIDI file", { "--soundbank", bank, "--midi", truncated.string(), "instrument", program },
            "is no standard MIDI file that can be read" },
        { "a missing MIDI file", { "--soundbank", bank, "--midi", (folder / "none.mid").string(), "instrument", program },
            "is no standard MIDI file that can be read" },
        { "keys and a MIDI file at once",
            { "--soundbank", bank, "--keys", "60", "--midi", song.string(), "instrument", program },
            "--keys and --midi cannot play together" },
        { "neither keys nor a MIDI file", { "--soundbank", bank, "instrument", program },
            "the null device needs --keys or --midi" },
        { "a missing soundbank", { "--soundbank", (folder / "none.tessel").string(), "--midi", song.string(),
            "instrument", program }, "is no soundbank that can be opened" },
        { "a text for a soundbank", { "--soundbank", text.string(), "--midi", song.string(), "instrument", program },
            "is no soundbank that can be opened" },
        { "a MIDI file for a program", { "--midi", song.string(), "instrument", song.string() },
            "holds no program that can be read" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path wave = folder / "refused.wav";
        std::vector<std::string> arguments { GN_AUDIO_HOST_PROGRAM, "--output", wave.string() };
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ProgramRun run;
        {
            ScopedEnvironment checks({ { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" },
                { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" } });
            run = runProgram(arguments);
        }
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_TRUE(contains(run.output, c.message)) << run.output;
        EXPECT_FALSE(fs::exists(wave));
    }
}

// A definition that does not read back as its table stops the bank: every
// kind of difference is named, and differences within a frame are none.
TEST_F(DemoSoundbank, ADefinitionThatDoesNotReadBackAsItsTableIsNamed)
{
    GNFileArchive* archive = registeredBank();
    ASSERT_NE(archive, nullptr);
    const OVPhrase scale = readTruthTables(GN_DEMO_TRUTH).at(0);
    SVSourceWave* wave = OVSoundbankWriter::loadPhraseWave(archive, OVDemoSoundbank::kIdentifier, scale);
    ASSERT_NE(wave, nullptr);
    struct Case {
        const char* name;
        void (*tamper)(OVPhrase&);
        const char* named;  // empty: no difference
    };
    const Case cases[] = {
        { "as written", [](OVPhrase&) {}, "" },
        { "an onset half a frame off", [](OVPhrase& p) { p.notes[2].onset += 0.5 / 441.0; }, "" },
        { "an onset two frames off", [](OVPhrase& p) { p.notes[2].onset += 2.0 / 441.0; }, "note 3 starts at" },
        { "an offset two frames off", [](OVPhrase& p) { p.notes[7].offset -= 2.0 / 441.0; }, "note 8 ends at" },
        { "a pitch a cent off", [](OVPhrase& p) { p.notes[4].cents += 1.0; }, "note 5 has pitch 6700" },
        // The scale's notes are half a second apart at 120 bpm.
        { "the table at 100 bpm", [](OVPhrase& p) { p.tempo = 100.0; }, "note 2 is at 3072 quanta, not 2560" },
        { "the table at 100 bpm, originally", [](OVPhrase& p) { p.tempo = 100.0; }, "note 3 was at 6144 quanta, not 5120" },
        { "a note more in the table", [](OVPhrase& p) { p.notes.push_back(p.notes.back()); }, "holds 8 notes, its table 9" },
        { "a note less in the table", [](OVPhrase& p) { p.notes.pop_back(); }, "holds 8 notes, its table 7" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OVPhrase table = scale;
        c.tamper(table);
        const std::string difference = OVSoundbankWriter::compareWithNotes(wave, table);
        if (*c.named)
            EXPECT_TRUE(contains(difference, c.named)) << difference;
        else
            EXPECT_EQ(difference, "");
    }

    // The generator ends with a message and no bank when it cannot write.
    const fs::path blocked = folder / "a file";
    std::ofstream(blocked) << "in the way\n";
    const ProgramRun run = runProgram({ "env", "GN_FFT_PLANNING_SECONDS=0", GN_GNDEMOBANK_PROGRAM, (blocked / "content").string(),
        (folder / "Demo.tsld").string(), (folder / "truth.json").string(), (folder / "scratch").string() });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.output, "gndemobank: cannot make the folder")) << run.output;
    EXPECT_FALSE(fs::exists(folder / "Demo.tsld"));
}

} // namespace
