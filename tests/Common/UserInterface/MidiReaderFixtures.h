#pragma once

#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVMidiInfoDictionary.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Standard MIDI files written by mido (tests/tools/write-midi-fixtures.py)
// with what mido reads back from them, and melody-definition files that hold
// them as their "MIDI" entry.

struct MidoNote {
    int track = 0;
    int key = 0;
    int channel = 0;
    double startBeat = 0;
    double startSeconds = 0;
    double beats = -1;  // -1: no note-off
    double seconds = -1;
};

struct MidoChange {
    double beat = 0;
    double value = 0;   // beats per minute, or the numerator
    double value2 = 0;  // the denominator
};

struct MidoFile {
    std::filesystem::path path;
    std::vector<MidoChange> tempos;
    std::vector<MidoChange> signatures;
    std::optional<int> key;
    std::vector<MidoNote> notes;
    std::vector<std::pair<double, double>> beatSeconds;  // (beat, mido's seconds)

    std::vector<MidoNote> notesOfTrack(int track) const
    {
        std::vector<MidoNote> found;
        for (const MidoNote& note : notes) {
            if (note.track == track)
                found.push_back(note);
        }
        return found;
    }
};

// Runs the fixture script into the folder; empty, with the reason in
// `failure`, when python3 or mido is missing or the script fails.
inline std::map<std::string, MidoFile> writeMidoFixtures(const std::filesystem::path& folder, std::string* failure)
{
    ProgramRun run = runProgram({ "/usr/bin/python3", GN_MIDI_FIXTURE_SCRIPT, folder.string() });
    std::map<std::string, MidoFile> files;
    if (run.exitCode != 0) {
        *failure = "the fixture script (python3-mido) failed: " + run.output;
        return files;
    }
    std::istringstream lines(run.output);
    MidoFile* current = nullptr;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "file") {
            std::string name;
            fields >> name;
            current = &files[name];
            current->path = folder / (name + ".mid");
        } else if (current && kind == "tempo") {
            MidoChange change;
            fields >> change.beat >> change.value;
            current->tempos.push_back(change);
        } else if (current && kind == "signature") {
            MidoChange change;
            fields >> change.beat >> change.value >> change.value2;
            current->signatures.push_back(change);
        } else if (current && kind == "key") {
            int key = 0;
            fields >> key;
            current->key = key;
        } else if (current && kind == "beat") {
            std::pair<double, double> beat;
            fields >> beat.first >> beat.second;
            current->beatSeconds.push_back(beat);
        } else if (current && kind == "note") {
            MidoNote note;
            fields >> note.track >> note.key >> note.channel >> note.startBeat >> note.startSeconds >> note.beats
                >> note.seconds;
            current->notes.push_back(note);
        }
    }
    if (files.empty())
        *failure = "the fixture script printed nothing: " + run.output;
    return files;
}

inline GNData* dataOfBytes(const std::vector<uint8_t>& bytes)
{
    return GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

inline GNString* gnText(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// Writes `<sound file>.svd` as the source-wave pool writes its chunks: the
// version, the detection flags, the MIDI entry and, when given, the time
// offset as a big-endian double. Answers whether it was written.
inline bool writeDefinitionWithMidi(const std::filesystem::path& soundFile, GNData* midi,
    std::optional<double> timeOffset = std::nullopt)
{
    GNDictionary* chunks = GNDictionary::create();
    chunks->setObjectForKey(GNNumber::createWithInt(static_cast<int32_t>(SVSourceWavePool::kSvdVersion)),
        gnText("VRSN"));
    const uint8_t info[2] = { 1, 0 };
    chunks->setObjectForKey(GNData::createWithBytes(info, 2), gnText("INFO"));
    chunks->setObjectForKey(midi, gnText("MIDI"));
    if (timeOffset) {
        uint64_t bits = 0;
        std::memcpy(&bits, &*timeOffset, 8);
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        chunks->setObjectForKey(GNData::createWithBytes(bytes, 8), gnText("MITO"));
    }
    const std::string svd = soundFile.string() + ".svd";
    return GNArchiver::create()->writeObjectsToFile(chunks,
        GNFilePath::createWithPosixPath(gnText(svd)));
}

// A format-1 MIDI file at 3072 ticks per beat as the definition files hold
// it: a tempo track (120 beats per minute, 4/4), then the same two notes in
// three note tracks, the third (where the notes sound in the recording) an
// eighth of a second late.
inline std::vector<uint8_t> definitionMidi()
{
    auto track = [](std::vector<uint8_t> events) {
        events.insert(events.end(), { 0x00, 0xFF, 0x2F, 0x00 });
        std::vector<uint8_t> chunk = { 'M', 'T', 'r', 'k', 0, 0, static_cast<uint8_t>(events.size() >> 8),
            static_cast<uint8_t>(events.size()) };
        chunk.insert(chunk.end(), events.begin(), events.end());
        return chunk;
    };
    // Two notes a beat each: delta times of 0 and 3072 (0x98 0x00) ticks.
    auto notes = [](std::vector<uint8_t> lead) {
        std::vector<uint8_t> events = lead;
        events.insert(events.end(), { 0x90, 60, 100 });
        events.insert(events.end(), { 0x98, 0x00, 0x80, 60, 0, 0x00, 0x90, 64, 100, 0x98, 0x00, 0x80, 64, 0 });
        return events;
    };
    std::vector<uint8_t> midi = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 4, 0x0C, 0x00 };
    for (const auto& chunk : {
             track({ 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8 }),
             track(notes({ 0x00 })),
             track(notes({ 0x00 })),
             track(notes({ 0x86, 0x00 })),  // 768 ticks: an eighth of a second
         })
        midi.insert(midi.end(), chunk.begin(), chunk.end());
    return midi;
}

// The mido fixtures of a test program, written once into a folder of their
// own: a test suite calls setUp and tearDown from its own suite set-up.
struct MidoFixtures {
    static void setUp()
    {
        folder = new TemporaryFolder();
        files = new std::map<std::string, MidoFile>(writeMidoFixtures(folder->path(), &failure));
    }
    static void tearDown()
    {
        delete files;
        files = nullptr;
        delete folder;
        folder = nullptr;
    }
    // Empty, with the reason, when they could not be written.
    static std::string whyMissing() { return files && !files->empty() ? std::string() : failure; }
    static const MidoFile& get(const std::string& name)
    {
        auto found = files->find(name);
        EXPECT_NE(found, files->end()) << name;
        static const MidoFile none;
        return found == files->end() ? none : found->second;
    }

    static inline TemporaryFolder* folder = nullptr;
    static inline std::map<std::string, MidoFile>* files = nullptr;
    static inline std::string failure;
};

// A test of the MIDI readers: the mido fixtures, and the cache emptied of
// the paths it used.
class MidiReaderTest : public PoolTest {
protected:
    static void SetUpTestSuite() { MidoFixtures::setUp(); }
    static void TearDownTestSuite() { MidoFixtures::tearDown(); }
    void SetUp() override
    {
        PoolTest::SetUp();
        ASSERT_EQ(MidoFixtures::whyMissing(), "");
    }
    void TearDown() override
    {
        for (const std::string& path : usedPaths)
            SVRemoveMidiInfoForPath(gnText(path));
        PoolTest::TearDown();
    }

    const MidoFile& fixture(const std::string& name) const { return MidoFixtures::get(name); }

    // A sound-file path of this test whose definition holds the bytes as
    // its MIDI entry; the sound file itself need not exist.
    std::string soundFileWithMidi(const std::string& name, const std::vector<uint8_t>& midi,
        std::optional<double> timeOffset = std::nullopt)
    {
        const std::filesystem::path sound = folder / (name + ".wav");
        EXPECT_TRUE(writeDefinitionWithMidi(sound, dataOfBytes(midi), timeOffset)) << name;
        usedPaths.push_back(sound.string());
        return sound.string();
    }
    std::string soundFileWithFixture(const std::string& name, std::optional<double> timeOffset = std::nullopt)
    {
        return soundFileWithMidi(name, readBytes(fixture(name).path), timeOffset);
    }

    TemporaryFolder folder;
    std::vector<std::string> usedPaths;
};
