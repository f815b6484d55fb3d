// The arrangement's standard MIDI files, read back by midicsv and mido: one
// file with the tempo track first, the range moved to the beat that holds
// its start, channels 0 to 15 and then 15 again, one file per track named
// after it ("name", "name_1"), empty melodies left out, a start before 0
// shifted by its bar, events in time order, and a destination that cannot
// be written answering false and keeping no partial file.
#include "Common/Model/SVMelodyNote.h"

#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNFoundation/GNFilePath.h"

#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TimedMelodyFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    return linesStartingWith(text, "");
}

// The rows of midicsv that carry notes and the header, and the note rows of
// mido, of one file; both programs must read it.
struct ReadBack {
    std::vector<std::string> header;
    std::vector<std::string> notes;      // midicsv: "track, tick, Note_on_c, channel, key"
    std::vector<std::string> midoNotes;  // mido: "track tick type channel key"
};

ReadBack readBack(const std::filesystem::path& path)
{
    ReadBack result;
    ProgramRun csv = runProgram({ "midicsv", path.string() });
    EXPECT_EQ(csv.exitCode, 0) << "midicsv: " << csv.output;
    for (const std::string& line : linesOf(csv.output)) {
        if (line.find("Header") != std::string::npos)
            result.header.push_back(line);
        if (line.find("Note_") != std::string::npos)
            result.notes.push_back(line.substr(0, line.rfind(',')));
    }
    ProgramRun mido = runProgram({ kPython, "-c", kMidoEventsScript, path.string() });
    EXPECT_EQ(mido.exitCode, 0) << "mido: " << mido.output;
    for (const std::string& line : linesOf(mido.output)) {
        if (line.rfind("header", 0) == 0)
            result.header.push_back(line);
        if (line.find(" note_") != std::string::npos)
            result.midoNotes.push_back(line.substr(0, line.rfind(' ')));
    }
    return result;
}

std::vector<std::string> filesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return { names.begin(), names.end() };
}

class SVArrangementMidiExportTest : public TimedMelodyTest {
protected:
    // A segment of notes on the melody of the track (spans in the source
    // wave, played where they lie), on the score.
    void addNotes(SVMelody* target, const std::vector<std::pair<double, double>>& spans, float cents = 6000.0f)
    {
        const double start = spans.front().first;
        SVWaveSegment* segment = segmentWithNotes(wave, start, spans.back().second - start, spans);
        for (int32_t i = 0; i < segment->getNotes()->getCount(); ++i)
            noteAt(segment->getNotes(), i)->_setOrigPitchCenter(cents);
        placeOnTheScore(target, segment);
    }
    // The mixer tracks of the first `count` tracks, made as needed.
    GNList* mixerTracks(int32_t count)
    {
        while (arrangement->getTracks()->getCount() < count)
            arrangement->addNewTrack();
        GNList* list = GNList::create();
        for (int32_t i = 0; i < count; ++i)
            list->addObject(arrangement->getTrackAtIndex(i)->getMixerTrack());
        return list;
    }
    // The tick of the last note off the melody sends.
    static int noteOffTick(SVMelody* source)
    {
        GNList* packets = source->createMidiSendEvents(0, -1);
        int tick = -1;
        for (int32_t i = 0; packets && i < packets->getCount(); ++i) {
            auto* packet = static_cast<GNMidiEventPacket*>(packets->getObjectAtIndex(i));
            if ((static_cast<GNMidiEvent*>(packet->getEvents()->getObjectAtIndex(0))->getStatus() & 0xF0) == 0x80)
                tick = static_cast<int>(std::lround(packet->getTime() * 3072.0));
        }
        return tick;
    }
    GNString* str(const std::string& text) { return GNString::createWithCString(text.c_str()); }

    TemporaryFolder folder;
};

TEST_F(SVArrangementMidiExportTest, OneFileHoldsTheTempoTrackFirstAndStartsAtTheBeat)
{
    // 120 bpm: a note from 0.5 s, one from 1.0 s and one at 2.5 s. From 1.3 s
    // the range starts at the beat at 1.0 s, so the first note stays out.
    GNList* tracks = mixerTracks(2);
    addNotes(melody, { { 0.5, 1.0 }, { 1.0, 1.4 } });
    addNotes(arrangement->getTrackAtIndex(1)->getMelody(), { { 2.5, 3.0 } }, 6400.0f);
    for (bool score : { false, true }) {
        SCOPED_TRACE(score ? "score" : "send");
        const auto path = folder / (score ? "score.mid" : "send.mid");
        ASSERT_TRUE(arrangement->exportMidiFile(tracks, true, score, str(path.string()), 1.3, 10.0));
        const ReadBack read = readBack(path);
        EXPECT_EQ(read.header, (std::vector<std::string> { "0, 0, Header, 1, 3, 3072", "header 1 3 3072" }));
        // The note at 1.0 s (quarter 2) on channel 0, at 2.5 s (quarter 5)
        // on channel 1; the send events end where the melody ends them (two
        // frames before the end of the note in its source), the score events
        // where the last note's handle ends.
        const int firstOff = score ? arrangement->getTimeTrack()->getQuantaForTime(1.4, 1) : noteOffTick(melody);
        const int secondOff
            = score ? 6 * 3072 : noteOffTick(arrangement->getTrackAtIndex(1)->getMelody());
        const std::vector<std::string> expected { "2, 6144, Note_on_c, 0, 60",
            "2, " + std::to_string(firstOff) + ", Note_off_c, 0, 60", "3, 15360, Note_on_c, 1, 64",
            "3, " + std::to_string(secondOff) + ", Note_off_c, 1, 64" };
        EXPECT_EQ(read.notes, expected);
        EXPECT_EQ(read.midoNotes.size(), 4u);
        if (!read.midoNotes.empty())
            EXPECT_EQ(read.midoNotes.front(), "1 6144 note_on 0 60");
    }
}

TEST_F(SVArrangementMidiExportTest, TwentyTracksUseChannelsZeroToFifteenAndThenFifteen)
{
    GNList* tracks = mixerTracks(20);
    for (int32_t i = 0; i < 20; ++i)
        addNotes(arrangement->getTrackAtIndex(i)->getMelody(), { { 1.0 + 0.1 * i, 1.05 + 0.1 * i } });
    const auto path = folder / "twenty.mid";
    ASSERT_TRUE(arrangement->exportMidiFile(tracks, true, true, str(path.string()), 0.0, 10.0));
    const ReadBack read = readBack(path);
    std::vector<int> channels;
    for (const std::string& row : read.notes)
        if (row.find("Note_on_c") != std::string::npos)
            channels.push_back(std::stoi(row.substr(row.find("Note_on_c, ") + 11)));
    EXPECT_EQ(channels, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15, 15, 15 }));
}

TEST_F(SVArrangementMidiExportTest, EachTrackHasAFileOfItsNameAndEmptyMelodiesNone)
{
    GNList* tracks = mixerTracks(4);
    addNotes(melody, { { 1.0, 1.5 } });
    addNotes(arrangement->getTrackAtIndex(1)->getMelody(), { { 2.0, 2.5 } });
    addNotes(arrangement->getTrackAtIndex(3)->getMelody(), { { 3.0, 3.5 } });
    for (int32_t i : { 0, 1 })
        arrangement->getTrackAtIndex(i)->rename(str("Voice"));
    arrangement->getTrackAtIndex(3)->rename(str("Bass/Line"));
    ASSERT_TRUE(arrangement->exportMidiFile(tracks, false, false, str(folder.path().string()), 0.0, 10.0));
    // The third track's melody has no notes: no file.
    EXPECT_EQ(filesIn(folder.path()), (std::vector<std::string> { "BassLine.mid", "Voice.mid", "Voice_1.mid" }));
    const ReadBack second = readBack(folder / "Voice_1.mid");
    EXPECT_EQ(second.header, (std::vector<std::string> { "0, 0, Header, 1, 2, 3072", "header 1 2 3072" }));
    ASSERT_FALSE(second.notes.empty());
    EXPECT_EQ(second.notes.front(), "2, 12288, Note_on_c, 1, 60");
}

TEST_F(SVArrangementMidiExportTest, AStartBeforeZeroShiftsEveryEventByItsBar)
{
    GNList* tracks = mixerTracks(1);
    addNotes(melody, { { 0.0, 0.5 }, { 0.5, 1.0 } });
    const auto path = folder / "early.mid";
    // -1.0 s lies in the bar from -2.0 s: every tick moves by 4 quarters.
    ASSERT_TRUE(arrangement->exportMidiFile(tracks, true, false, str(path.string()), -1.0, 10.0));
    const ReadBack read = readBack(path);
    ASSERT_EQ(read.notes.size(), 4u);
    EXPECT_EQ(read.notes[0], "2, 12288, Note_on_c, 0, 60");
    EXPECT_EQ(read.notes[2], "2, 15360, Note_on_c, 0, 60");
}

TEST_F(SVArrangementMidiExportTest, EventsAreWrittenInTimeOrder)
{
    // With pitch bend and envelope the melody makes a note's controller
    // events before its note on and the previous note's last ones after the
    // next note's first: the file holds them sorted.
    GNList* tracks = mixerTracks(1);
    addNotes(melody, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    melody->_setShouldUsePitchBend(true);
    melody->_setShouldUseEnvelope(true);
    const auto path = folder / "controllers.mid";
    ASSERT_TRUE(arrangement->exportMidiFile(tracks, true, false, str(path.string()), 0.0, 10.0));
    ProgramRun csv = runProgram({ "midicsv", path.string() });
    ASSERT_EQ(csv.exitCode, 0) << csv.output;
    int previous = -1;
    int bends = 0;
    for (const std::string& line : linesOf(csv.output)) {
        if (line.rfind("2, ", 0) != 0)
            continue;
        const int tick = std::stoi(line.substr(3));
        EXPECT_GE(tick, previous) << line;
        previous = tick;
        bends += line.find("Pitch_bend_c") != std::string::npos;
    }
    EXPECT_GE(bends, 2);
}

TEST_F(SVArrangementMidiExportTest, ADestinationThatCannotBeWrittenAnswersFalseAndKeepsNoPartialFile)
{
    GNList* tracks = mixerTracks(1);
    addNotes(melody, { { 1.0, 1.5 } });
    struct Case {
        const char* what;
        bool oneFile;
        std::filesystem::path destination;
    };
    std::filesystem::create_directory(folder / "taken.mid");
    std::ofstream(folder / "plain") << "a file, not a folder";
    const Case cases[] = {
        { "one file over a folder", true, folder / "taken.mid" },
        { "per track into a file", false, folder / "plain" },
        { "per track into a missing folder", false, folder / "missing" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(arrangement->exportMidiFile(tracks, c.oneFile, false, str(c.destination.string()), 0.0, 10.0));
        EXPECT_EQ(filesIn(folder.path()), (std::vector<std::string> { "plain", "taken.mid" }));
        EXPECT_TRUE(std::filesystem::is_empty(folder / "taken.mid"));
    }
}

} // namespace
