// Taking the current arrangement's tempo map from a standard MIDI file: the
// bars start where mido times the file's beats, the notes keep their seconds
// or (the stretch variant) follow their beats, one undo step restores
// everything, and a damaged file changes nothing and says why.
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNUndoStackFrame.h"
#include "Platform/PlatformDisplay.h"

#include "tests/Common/UserInterface/MidiReaderFixtures.h"
#include "tests/Common/UserInterface/EditorOnMelodyArrangement.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TimeTrackHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A standard MIDI file of one track (division 480) with the meta events
// given as (tick, type, data).
struct Meta {
    // Counted from the start of the track, not from the previous event. The events have to be
    // listed in rising tick order, because the writer subtracts neighbouring ticks as unsigned
    // numbers.
    uint32_t tick;
    uint8_t type;
    std::vector<uint8_t> data;
};

// Writes each event as delta time, 0xFF, type, length and data, then puts the header and the
// track's byte count in front. The data is taken as given, so a test can place values in the file
// that no sensible tempo map holds.
std::vector<uint8_t> midiFileWithMetaEvents(const std::vector<Meta>& events)
{
    std::vector<uint8_t> track;
    uint32_t last = 0;
    // Appends a variable-length quantity: seven bits a byte, highest group first, the top bit set
    // on all but the last. The groups come out lowest first, so they are buffered and pushed in
    // reverse. 1920 gives 0x00, then 0x8F, and is written as 8F 00; 0 still writes one byte. Five
    // bytes hold any 32-bit value.
    auto variable = [&track](uint32_t value) {
        uint8_t bytes[5];
        int count = 0;
        bytes[count++] = value & 0x7F;
        while (value >>= 7)
            bytes[count++] = static_cast<uint8_t>(0x80 | (value & 0x7F));
        while (count > 0)
            track.push_back(bytes[--count]);
    };
    for (const Meta& event : events) {
        variable(event.tick - last);
        last = event.tick;
        track.insert(track.end(), { 0xFF, event.type });
        variable(static_cast<uint32_t>(event.data.size()));
        track.insert(track.end(), event.data.begin(), event.data.end());
    }
    // The end-of-track event, which the track's byte count below has to include.
    track.insert(track.end(), { 0x00, 0xFF, 0x2F, 0x00 });
    // A header of 6 bytes: format 0, one track, and 0x01E0 = 480 ticks to a quarter note.
    std::vector<uint8_t> file = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k' };
    const uint32_t size = static_cast<uint32_t>(track.size());
    file.insert(file.end(), { uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size) });
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// The tempo is a 24-bit big-endian count of microseconds per quarter note: 600000 is stored as 09
// 27 C0 and means 100 bpm. Bits above the 24th are dropped.
Meta tempoEvent(uint32_t tick, uint32_t microseconds)
{
    return { tick, 0x51, { uint8_t(microseconds >> 16), uint8_t(microseconds >> 8), uint8_t(microseconds) } };
}

// The denominator is stored as a power of two, so (3, 2) means 3/4 and (0, 2) a bar of no beats.
Meta signatureEvent(uint32_t tick, uint8_t numerator, uint8_t exponent)
{
    return { tick, 0x58, { numerator, exponent, 24, 8 } };
}

class SVSonavireApplicationMidiFileTempoTest : public EditorOnMelodyArrangement {
protected:
    static void SetUpTestSuite() { MidoFixtures::setUp(); }
    static void TearDownTestSuite() { MidoFixtures::tearDown(); }

    void SetUp() override
    {
        EditorOnMelodyArrangement::SetUp();
        // Without mido's reference values there is nothing to compare with, so a reason given here
        // fails the test before its body runs.
        ASSERT_EQ(MidoFixtures::whyMissing(), "");
        shape();
    }

    // Three notes at 120 bpm on beats 2, 6 and 10 (the last after the file's
    // tempo change), on the score where they play.
    void shape()
    {
        addPlacedSegment({ { 1.0, 1.4 }, { 3.0, 3.4 }, { 5.0, 5.4 } });
        // Taking the time works on the current arrangement; without one it returns false, as the
        // last test checks.
        application->makeCurrent(arrangement);
    }

    const MidoFile& fixture(const std::string& name) const { return MidoFixtures::get(name); }

    static GNFilePath* pathOf(const std::filesystem::path& path)
    {
        return GNFilePath::createWithPosixPath(GNString::createWithCString(path.string().c_str()));
    }

    // mido's seconds of a beat, between its whole beats in a straight line
    // (the fixture's tempi change on whole beats).
    static double midoSeconds(const MidoFile& mido, double beat)
    {
        const auto& list = mido.beatSeconds;
        // Takes the first pair of neighbours whose end is not before the beat. With 100 bpm up to
        // beat 8 and 140 after it, beat 8 lies at 4.8 s, beat 9 at about 5.229 s, and beat 8.5
        // halfway at about 5.014 s.
        for (size_t i = 0; i + 1 < list.size(); ++i) {
            if (beat <= list[i + 1].first)
                return list[i].second + (beat - list[i].first) * (list[i + 1].second - list[i].second);
        }
        ADD_FAILURE() << "beat " << beat << " beyond mido's list";
        return 0.0;
    }

    // Keeps the order of the note list, so equal indexes in two snapshots stand for the same note.
    std::vector<double> anchors()
    {
        std::vector<double> values;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            values.push_back(note(i)->getTimeAnchor());
        return values;
    }

    // Flattens the map to four numbers per bar position, so that one comparison of vectors notices
    // a changed value as well as an added or lost position.
    std::vector<double> mapOf()
    {
        std::vector<double> values;
        for (int32_t i = 0; i < timeTrack()->getBarPositions()->getCount(); ++i) {
            SVBarTimeDefinition* d = at(timeTrack(), i);
            values.insert(values.end(), { d->getExternalTime(), d->getTempo(), double(d->getSignatureNum()),
                                            double(d->getSignatureDenom()) });
        }
        return values;
    }

    TemporaryFolder folder;
};

TEST_F(SVSonavireApplicationMidiFileTempoTest, BarsStartAtMidosSecondsAndOnlyTheStretchVariantMovesTheNotes)
{
    const MidoFile& mido = fixture("tempo-steps");  // 100 bpm from beat 0, 140 from beat 8
    for (const bool stretch : { false, true }) {
        SCOPED_TRACE(stretch ? "stretch" : "keep");
        startAfresh();
        shape();
        // mido counts from the start of the file, the arrangement from its own zero, so each
        // comparison with mido's seconds goes through this offset.
        const double origin = timeTrack()->getTimeForQuarters(0.0);
        const std::vector<double> before = anchors();
        std::vector<double> beats;
        // The beats have to be read while the old map is in force; afterwards the same seconds
        // would give other beats.
        for (double anchor : before)
            beats.push_back(timeTrack()->getQuartersForTime(anchor));
        const std::vector<double> mapBefore = mapOf();

        // The whole call runs within one frame, so the single undo below has to take back both the
        // map and the moved notes.
        manager->openNewUndoFrame();
        EXPECT_TRUE(application->takeTimeFromMidiFile(pathOf(mido.path), stretch));
        manager->closeCurrentFrame();
        EXPECT_TRUE(application->alerts.empty());

        // Bars 1 to 5 of 4/4 start at beats 0, 4, 8, 12 and 16.
        for (int bar = 0; bar < 5; ++bar) {
            SCOPED_TRACE("bar " + std::to_string(bar + 1));
            EXPECT_NEAR(timeTrack()->getTimeForQuarters(4.0 * bar) - origin, midoSeconds(mido, 4.0 * bar), 0.001);
        }
        // One second in is about beat 1.7, before the change on beat 8; beat 9 below lies after
        // it.
        EXPECT_NEAR(timeTrack()->getTempoAtTime(origin + 1.0), 100.0, 0.01);
        EXPECT_NEAR(timeTrack()->getTempoAtTime(origin + midoSeconds(mido, 9.0)), 140.0, 0.01);
        EXPECT_EQ(timeTrack()->getBarNumberAtTime(origin + midoSeconds(mido, 8.5)), 2) << "in bar 3";

        const std::vector<double> after = anchors();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE("note " + std::to_string(i));
            // When stretched, the notes on beats 2, 6 and 10 go from 1.0, 3.0 and 5.0 s after the
            // origin to 1.2, 3.6 and about 5.657 s. The last one crosses the tempo change, so a
            // single scale factor for all notes would miss it.
            if (stretch)
                EXPECT_NEAR(after[i] - origin, midoSeconds(mido, beats[i]), 0.001) << "the note follows its beat";
            else
                EXPECT_NEAR(after[i], before[i], 1e-9) << "the note keeps its seconds";
        }
        ASSERT_NE(manager->getTopUndoFrame(), nullptr);
        ASSERT_NE(manager->getTopUndoFrame()->getTitle(), nullptr);
        EXPECT_EQ(manager->getTopUndoFrame()->getTitle()->getUTF8String(), "Changing Tempo");
        manager->undo();
        EXPECT_EQ(mapOf(), mapBefore);
        const std::vector<double> undone = anchors();
        for (size_t i = 0; i < undone.size(); ++i)
            EXPECT_NEAR(undone[i], before[i], 1e-9);
    }
}

TEST_F(SVSonavireApplicationMidiFileTempoTest, ADamagedOrUnreadableFileChangesNothingAndSaysWhy)
{
    std::vector<Meta> crowded;
    // A change every quarter of a beat. The remainder by 7 gives neighbouring events different
    // tempi, so none of them merely repeats the one before.
    for (uint32_t i = 0; i < 5000; ++i)
        crowded.push_back(tempoEvent(i * 120, 500000 + (i % 7) * 1000));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;  // empty: no file at all
        bool readable = true;        // the reader reads it; the map says what is wrong
    };
    const std::vector<uint8_t> good = midiFileWithMetaEvents({ tempoEvent(0, 600000), signatureEvent(0, 3, 2) });
    // The tempo of 0xFFFFFF is 60000000 / 16777215, about 3.6 bpm. Tick 0x0FFFFFFF, the largest
    // that fits four variable-length bytes, divided by 480 is beat 559240. Cutting 6 bytes takes
    // the end-of-track event and the last two bytes of the signature, while the header still
    // states the full length.
    const Case kCases[] = {
        { "a tempo of 0 microseconds", midiFileWithMetaEvents({ tempoEvent(0, 600000), tempoEvent(1920, 0) }) },
        { "a tempo of 60 million bpm", midiFileWithMetaEvents({ tempoEvent(0, 1) }) },
        { "a tempo of 3.6 bpm", midiFileWithMetaEvents({ tempoEvent(0, 0xFFFFFF) }) },
        { "5000 tempo changes", midiFileWithMetaEvents(crowded) },
        { "a change 559240 beats in", midiFileWithMetaEvents({ tempoEvent(0, 500000), tempoEvent(0x0FFFFFFF, 400000) }) },
        { "a signature without beats", midiFileWithMetaEvents({ signatureEvent(0, 0, 2) }) },
        { "a file cut inside its track", std::vector<uint8_t>(good.begin(), good.end() - 6), false },
        { "no file", {}, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        application->alerts.clear();
        const std::filesystem::path path = folder / "damaged.mid";
        // The cases share one path, so the file of the previous case has to go or the last case
        // would find one.
        std::filesystem::remove(path);
        if (!c.bytes.empty())
            writeBytes(path, c.bytes);
        const std::vector<double> map = mapOf();
        const std::vector<double> before = anchors();
        // The stretch variant is asked for because it would change both the map and the notes.
        EXPECT_FALSE(application->takeTimeFromMidiFile(pathOf(path), true));
        EXPECT_EQ(mapOf(), map);
        EXPECT_EQ(anchors(), before);
        ASSERT_EQ(application->alerts.size(), 1u);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix check.
        EXPECT_EQ(application->alerts[0].rfind("|Cannot read midi file. ", 0), 0u) << application->alerts[0];
        if (c.readable)
            EXPECT_GT(application->alerts[0].size(), std::string("|Cannot read midi file. ").size())
                << "the reason follows";
    }
    // The same file without the damage is taken.
    application->alerts.clear();
    // Shows that the refusals above come from the damage and not from the way these files are
    // built.
    writeBytes(folder / "good.mid", good);
    EXPECT_TRUE(application->takeTimeFromMidiFile(pathOf(folder / "good.mid"), false));
    EXPECT_TRUE(application->alerts.empty());
    EXPECT_NEAR(timeTrack()->getTempoAtTime(timeTrack()->getTimeForQuarters(1.0)), 100.0, 0.01);
    EXPECT_EQ(at(timeTrack(), 0)->getSignatureNum(), 3);
}

TEST_F(SVSonavireApplicationMidiFileTempoTest, BothActionsNeedAnArrangement)
{
    for (const char* name : { "SVTakeTimeFromMidiFileAction", "SVTakeTimeFromMidiFileAndStretchAction" }) {
        SCOPED_TRACE(name);
        GNString* action = GNString::createWithCString(name);
        EXPECT_TRUE(application->validateAction(action));
        application->makeCurrent(nullptr);
        EXPECT_FALSE(application->validateAction(action));
        // Called directly, past the validation of the action, it has to refuse as well.
        EXPECT_FALSE(application->takeTimeFromMidiFile(pathOf(fixture("tempo-steps").path), false));
        // The next action in the loop expects to be valid at first, which needs the arrangement
        // back.
        application->makeCurrent(arrangement);
    }
}

} // namespace
