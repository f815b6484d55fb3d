#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNList.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tools/OVDemoSoundbank.h"
#include "tools/OVSoundbankWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

SVMelodyNote* noteAt(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

class SourceWaveCompletion : public NonInteractivePoolTest {
protected:
    // A detected wave over a sine file of `seconds`, with no notes.
    SVSourceWave* waveOfSeconds(double seconds)
    {
        const fs::path path = folder / ("tone" + std::to_string(++files) + ".wav");
        writeFloatWave(path, { sineSamples(220.0, seconds) }, 44100.0);
        return detectedWaveOfFile(posixFilePath(path), 0);
    }
    static SVMelodyNote* addNote(SVSourceWave* wave, double start, double end, float cents, float quality = 1.0f)
    {
        SVMelodyNote* note = SVMelodyNote::create();
        note->setSourceWave(wave);
        note->_setStartInSourceWave(start);
        note->_setEndInSourceWave(end);
        note->getTimeHandle()->getBezierSegment()->setLine(start, start, end, end);
        note->_setOrigPitchCenter(cents);
        note->_setPitchQuality(quality);
        wave->getNotes()->addObject(note);
        return note;
    }
    // A detection run on a file with the parameters.
    SVSourceWave* detect(const fs::path& path, SVDetectSoundfileParameters* parameters)
    {
        return SVSourceWave::create()->detectNotesInSoundFile(posixFilePath(path), nullptr, parameters);
    }

    TemporaryFolder folder;
    int files = 0;
};

} // namespace

TEST_F(SourceWaveCompletion, DefaultTempoMakesOneBeatOfAWholeNumberOfHalvings)
{
    struct Case {
        double seconds;
        double tempo;
    };
    const Case cases[] = {
        { 0.5, 120.0 },   // below 0.75 s
        { 0.74, 120.0 },
        { 3.2, 150.0 },   // 0.4 s a beat
        { 4.0, 120.0 },   // 0.5 s
        { 1.5, 80.0 },    // 0.75 s is not halved
        { 7.0, 60.0 / 0.4375 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        SVSourceWave* wave = SVSourceWave::create();
        wave->setDurationAndFrameRate(c.seconds, 441.0);
        EXPECT_NEAR(wave->getDefaultTempo(), c.tempo, 1e-4);
    }
}

// The silence filling at the recording's ends: a first note from 0.15 s
// moves to 0, one from 0.25 s gets a silent note before it; a last note
// ending 0.3 s before the end gets a silent note after it, one ending
// 0.15 s before does not.
TEST_F(SourceWaveCompletion, SilentNotesFillTheEndsBeyondTwoTenths)
{
    struct Case {
        double firstStart;
        double lastEnd;
        std::vector<int32_t> types;  // of the notes afterwards
        double firstTonalStart;
    };
    const Case cases[] = {
        { 0.15, 1.85, { 0, 0 }, 0.0 },
        { 0.25, 1.85, { 1, 0, 0 }, 0.25 },
        { 0.15, 1.7, { 0, 0, 1 }, 0.0 },
        { 0.25, 1.7, { 1, 0, 0, 1 }, 0.25 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.firstStart) + " .. " + std::to_string(c.lastEnd));
        SVSourceWave* wave = waveOfSeconds(2.0);
        ASSERT_NE(wave, nullptr);
        addNote(wave, c.firstStart, 1.0, 5700.0f);
        addNote(wave, 1.0, c.lastEnd, 5900.0f);
        wave->fillSilenceAtEnds();
        GNList* notes = wave->getNotes();
        ASSERT_EQ(notes->getCount(), static_cast<int32_t>(c.types.size()));
        for (int32_t i = 0; i < notes->getCount(); ++i)
            EXPECT_EQ(noteAt(notes, i)->getNoteType(), c.types[static_cast<size_t>(i)]) << "note " << i;
        EXPECT_DOUBLE_EQ(noteAt(notes, 0)->getStartInSourceWave(), 0.0);
        const int32_t firstTonal = c.types[0] == 1 ? 1 : 0;
        EXPECT_DOUBLE_EQ(noteAt(notes, firstTonal)->getStartInSourceWave(), c.firstTonalStart);
        if (c.types.back() == 1) {
            EXPECT_DOUBLE_EQ(noteAt(notes, notes->getCount() - 1)->getStartInSourceWave(), c.lastEnd);
            EXPECT_DOUBLE_EQ(noteAt(notes, notes->getCount() - 1)->getEndInSourceWave(), 2.0);
        }
    }
}

// The run's tempo map and notes by the parameters: separation mode 3 gives
// one note over the file; tempo mode 3 the default tempo; tempo mode 1 the
// user's tempo (or the default outside 15..960); tempo mode 0 takes a loop's
// "acid" chunk (beats over the duration), which the default rule would not.
TEST_F(SourceWaveCompletion, RunTakesItsTempoAndNotesFromParametersAndLoopChunks)
{
    struct Case {
        const char* what;
        int32_t separationMode;
        int32_t tempoMode;
        double userTempo;
        int32_t loopBeats;  // 0: no chunk
        double seconds;
        double tempo;
        int32_t notes;      // -1: not checked
        const char* logged;
    };
    const Case cases[] = {
        { "separation mode 3", SVDetectSoundfileParameters::SeparationNone, 3, 0.0, 0, 3.2, 150.0, 1, nullptr },
        { "tempo mode 3, 0.5 s", SVDetectSoundfileParameters::SeparationNone, 3, 0.0, 0, 0.5, 120.0, 1, nullptr },
        { "user tempo", SVDetectSoundfileParameters::SeparationNone, 1, 97.0, 0, 3.2, 97.0, 1, nullptr },
        { "user tempo out of range", SVDetectSoundfileParameters::SeparationNone, 1, 5.0, 0, 3.2, 150.0, 1, nullptr },
        { "acid chunk, 8 beats in 4 s", SVDetectSoundfileParameters::SeparationPercussive, 0, 0.0, 8, 4.0, 120.0, -1,
            "ACID FILE" },
        { "acid chunk, 6 beats in 4 s", SVDetectSoundfileParameters::SeparationPercussive, 0, 0.0, 6, 4.0, 90.0, -1,
            "ACID FILE" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OVPhrase phrase;
        for (const OVPhrase& demo : OVDemoSoundbank::getPhrases())
            if (demo.name == "Eight Clicks Loop")
                phrase = demo;
        phrase.name = "case" + std::to_string(++files);
        phrase.duration = c.seconds;
        phrase.loopBeats = c.loopBeats;
        std::erase_if(phrase.notes, [&](const OVPhraseNote& note) { return note.offset > c.seconds; });
        OVSoundbankWriter::writePhrase(phrase, folder.path().string());
        const fs::path sound = folder.path().string() + OVSoundbankWriter::getPhrasePath(phrase);
        fs::remove(sound.string() + ".svd");

        SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::create();
        parameters->setPercussiveDefaults();
        parameters->setNoteSeparationMode(c.separationMode);
        parameters->setTempoDefinitionMode(c.tempoMode);
        parameters->setUserDefinedTempo(c.userTempo);
        LogCapture log;
        SVSourceWave* wave = detect(sound, parameters);
        ASSERT_NE(wave, nullptr);
        EXPECT_NEAR(wave->getTimeTrack()->getFirstBarTimeDefinition()->getTempo(), c.tempo, 1e-4);
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged));
        if (c.notes >= 0) {
            ASSERT_EQ(wave->getNotes()->getCount(), c.notes);
            EXPECT_EQ(noteAt(wave->getNotes(), 0)->getStartInSourceWave(), 0.0);
            EXPECT_DOUBLE_EQ(noteAt(wave->getNotes(), 0)->getEndInSourceWave(), wave->getDuration());
        }
        EXPECT_TRUE(fs::exists(sound.string() + ".svd"));
    }
}

// Key detection from note weights (pitch quality x scale fit x square root
// of the duration): the tonic of the major scale holding the most weight,
// and its relative minor when the minor triad's tones outweigh the major
// ones'.
TEST_F(SourceWaveCompletion, KeyFollowsTheWeightOfThePitchClasses)
{
    struct Case {
        const char* what;
        std::vector<int32_t> pitches;  // MIDI notes
        std::vector<double> lengths;   // seconds, per note
        int32_t keyBase;
        bool minor;
    };
    const std::vector<int32_t> cMajor { 60, 62, 64, 65, 67, 69, 71, 72 };
    const Case cases[] = {
        { "C major, even", cMajor, std::vector<double>(8, 0.4), 0, false },
        { "C major weighted towards D, E and A", cMajor, { 0.2, 1.6, 1.6, 0.2, 0.2, 1.6, 0.2, 0.2 }, 9, true },
        { "G major", { 67, 69, 71, 72, 74, 76, 78, 79 }, std::vector<double>(8, 0.4), 7, false },
        { "E major", { 64, 66, 68, 69, 71, 73, 75, 76 }, std::vector<double>(8, 0.4), 4, false },
        { "no notes", {}, {}, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVSourceWave* wave = waveOfSeconds(1.0);
        ASSERT_NE(wave, nullptr);
        double at = 0.0;
        for (size_t i = 0; i < c.pitches.size(); ++i) {
            addNote(wave, at, at + c.lengths[i], 100.0f * static_cast<float>(c.pitches[i]));
            at += c.lengths[i];
        }
        RKToneScale* key = SVSourceWave::detectKeyForNotes(wave->getNotes(), nullptr);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->getNotesPerOctave(), 12);
        EXPECT_EQ(key->getKeyBaseNote(), c.keyBase);
        EXPECT_EQ(key->isMinor(), c.minor);
    }
}

TEST_F(SourceWaveCompletion, TuningOffsetIsTheCommonDeviationOfTheNotes)
{
    struct Case {
        std::vector<float> cents;  // of the notes
        int32_t offset;
    };
    const Case cases[] = {
        { { 6000.0f, 6200.0f, 6400.0f }, 0 },
        { { 6030.0f, 6230.0f, 6430.0f }, 30 },
        { { 5970.0f, 6170.0f, 6370.0f }, -30 },
        { { 6050.0f, 6250.0f }, 50 },      // the boundary goes up
        { { 6049.0f, 6249.0f }, 49 },
        { { 6010.0f, 6210.0f, 6410.0f }, 10 },
    };
    for (const Case& c : cases) {
        SVSourceWave* wave = waveOfSeconds(1.0);
        ASSERT_NE(wave, nullptr);
        for (size_t i = 0; i < c.cents.size(); ++i)
            addNote(wave, 0.3 * static_cast<double>(i), 0.3 * static_cast<double>(i + 1), c.cents[i]);
        EXPECT_NEAR(SVSourceWave::detectTuningOffsetForNotes(wave->getNotes()), c.offset, 2) << c.cents[0];
    }
}

// Generated scales detuned by up to 30 cents either way, detected: the
// tonic is exact and the tuning offset within 2 cents.
TEST_F(SourceWaveCompletion, GeneratedDetunedScalesGiveTheirTonicAndTuning)
{
    struct Case {
        const char* what;
        std::vector<int32_t> pitches;
        double detune;
        int32_t tonic;
        bool minor;
    };
    const Case cases[] = {
        { "C major in tune", { 60, 62, 64, 65, 67, 69, 71, 72 }, 0.0, 0, false },
        { "G major 30 cents sharp", { 67, 69, 71, 72, 74, 76, 78, 79 }, 30.0, 7, false },
        { "F major 30 cents flat", { 65, 67, 69, 70, 72, 74, 76, 77 }, -30.0, 5, false },
        { "A minor arpeggio 15 cents flat", { 57, 60, 64, 69, 72, 69, 64, 60, 57, 64 }, -15.0, 9, true },
        { "D major 20 cents sharp", { 62, 64, 66, 67, 69, 71, 73, 74 }, 20.0, 2, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OVPhrase phrase;
        phrase.seed = static_cast<uint32_t>(++files);
        phrase.duration = 0.4 * static_cast<double>(c.pitches.size()) + 0.3;
        for (size_t i = 0; i < c.pitches.size(); ++i) {
            OVPhraseNote note;
            note.onset = 0.1 + 0.4 * static_cast<double>(i);
            note.offset = note.onset + 0.36;
            note.midiPitch = c.pitches[i];
            note.cents = c.detune;
            phrase.notes.push_back(note);
        }
        const fs::path sound = folder / ("scale" + std::to_string(files) + ".wav");
        writeFloatWave(sound, OVPhraseSynthesizer::render(phrase), phrase.sampleRate);
        SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::create();
        parameters->setMelodicDefaults();
        SVSourceWave* wave = detect(sound, parameters);
        ASSERT_NE(wave, nullptr);
        EXPECT_NEAR(SVSourceWave::detectTuningOffsetForNotes(wave->getNotes()), c.detune, 2.0);
        RKToneScale* scale = SVSourceWave::detectToneScaleForNotes(wave->getNotes(), nullptr, true, 20.0f);
        EXPECT_EQ(scale->getKeyBaseNote(), c.tonic);
        EXPECT_EQ(scale->isMinor(), c.minor);
        EXPECT_NEAR(scale->getTuningOffset(), c.detune, 2.0);
        // The run's own key, without the tuning, names the same tonic.
        EXPECT_EQ(wave->getToneScale()->getKeyBaseNote(), c.tonic);
    }
}

// The transitions run from each time anchor to the next with control points
// limited by ratio and limit; the limits are stored times 1.4142.
TEST_F(SourceWaveCompletion, NoteTransitionsJoinTheTimeAnchors)
{
    SVSourceWave* wave = waveOfSeconds(2.0);
    ASSERT_NE(wave, nullptr);
    addNote(wave, 0.0, 0.5, 5700.0f);
    addNote(wave, 0.5, 1.5, 5900.0f);
    SVSourceWave::setNoteTransitions(wave->getNotes(), 0.3f, 0.2f, 0.05f, 0.5f);
    struct Expected {
        double start, first, second, end;
    };
    const Expected expected[] = {
        { 0.0, 0.05, 0.5 - 0.1, 0.5 },   // limit 0.05 beats 0.3 x 0.5; ratio 0.2 x 0.5 beats limit 0.5
        { 0.5, 0.55, 1.5 - 0.2, 1.5 },   // the last note runs to its own end
    };
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        SVMelodyNote* note = noteAt(wave->getNotes(), i);
        RKBezierSegment* handle = note->getTimeHandle()->getBezierSegment();
        EXPECT_NEAR(handle->getStartPoint().x, expected[i].start, 1e-6);
        EXPECT_NEAR(handle->getStartPoint().y, expected[i].start, 1e-6);
        EXPECT_NEAR(handle->getStartControlPoint().y, expected[i].first, 1e-6);
        EXPECT_NEAR(handle->getEndControlPoint().y, expected[i].second, 1e-6);
        EXPECT_NEAR(handle->getEndPoint().x, expected[i].end, 1e-6);
        EXPECT_NEAR(note->getMaxStartHandleLength(), 0.05f * 1.4142f, 1e-6);
        EXPECT_NEAR(note->getMaxEndHandleLength(), 0.5f * 1.4142f, 1e-6);
        EXPECT_FLOAT_EQ(note->getStartHandleRatio(), 0.3f);
    }
}
