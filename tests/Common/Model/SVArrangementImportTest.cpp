// Sound files imported into an arrangement's tracks (120 bpm in 4/4 from 0 s,
// a bar 2 s), with scripted answers to the alerts, the progress panel and the
// tempo question. The files are silence; their waves in the pool hold the
// detected notes each case needs, but for a phrase of tones detected as it
// is opened.
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNPreferences.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/MelodyOnArrangement.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

// What the scripted application was asked and shown.
std::vector<std::string> gShown;
int32_t gAnswer = 0;
bool gStopsPlayback = true;

int32_t scriptedAlert(GNString* title, GNString* message, GNList* buttons)
{
    std::string text = std::string(title ? title->getCString() : "") + ": " + (message ? message->getCString() : "");
    for (int32_t i = 0; buttons && i < buttons->getCount(); ++i)
        text += std::string(" [") + static_cast<GNString*>(buttons->getObjectAtIndex(i))->getCString() + "]";
    gShown.push_back(text);
    return gAnswer;
}

void scriptedProgress(bool open, GNString* title, GNString* message)
{
    gShown.push_back(open ? std::string("progress ") + title->getCString() + ": " + message->getCString()
                          : std::string("progress closed"));
}

bool scriptedStop()
{
    gShown.push_back("stop playback");
    return gStopsPlayback;
}

// The region question: answered with the region's stamps, or cancelled.
bool gChoosesRegion = true;
bool scriptedRegion(GNFilePath* path, SVArrangement::ImportRegion* region)
{
    gShown.push_back("region of " + path->getLastPathComponent()->getUTF8String());
    if (!gChoosesRegion)
        return false;
    region->recordStart = GNAudioTimeStamp::timeStampWithSongTime(2.0);
    region->transferStart = GNAudioTimeStamp::timeStampWithSongTime(2.0);
    region->end = GNAudioTimeStamp::timeStampWithSongTime(4.0);
    return true;
}

class ArrangementImport : public MelodyOnArrangement {
protected:
    void SetUp() override
    {
        MelodyOnArrangement::SetUp();
        SVSourceWavePool::getSharedInstance()->setInteractive(false);
        SVArrangementFile::setAlertFunction(&scriptedAlert);
        SVArrangement::ImportHooks hooks;
        hooks.progress = &scriptedProgress;
        hooks.stopPlayback = &scriptedStop;
        hooks.chooseRegion = &scriptedRegion;
        SVArrangement::setImportHooks(hooks);
        gChoosesRegion = true;
        gShown.clear();
        gAnswer = 0;
        gStopsPlayback = true;
    }
    void TearDown() override
    {
        SVArrangementFile::setAlertFunction(nullptr);
        SVArrangement::setImportHooks({});
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        manager->setSyncMode(GNAudioTimeManager::SyncModeStandAlone);
        manager->setTempo(120.0);
        emptySourceWavePool();
        MelodyOnArrangement::TearDown();
    }
    // A silent file whose pooled wave holds notes at the spans (seconds)
    // with the tempo map given; autoreleased path.
    // With `regions`, the file carries a region list of two regions.
    GNFilePath* soundFile(const char* name, const std::vector<std::pair<double, double>>& spans,
        double tempo = 120.0, bool regions = false)
    {
        const std::filesystem::path file = folder / name;
        GNFilePath* path = posixFilePath(file);
        if (regions)
            writeWaveWithRegions(file, { std::vector<float>(12 * 8000, 0.0f) }, 8000.0,
                { { 0, 16000 }, { 16000, 32000 } }, true);
        else
            writeFloatWave(file, { std::vector<float>(12 * 8000, 0.0f) }, 8000.0);
        SVSourceWave* wave = detectedWaveOfFile(path, 0);
        SVTimeTrack* track = wave->getTimeTrack();
        track->setTempoOfBarTimeDefinition(track->getFirstBarTimeDefinition(), tempo, true);
        for (const auto& [start, end] : spans) {
            SVMelodyNote* n = SVMelodyNote::create();
            n->_setStartInSourceWave(start);
            n->_setEndInSourceWave(end);
            n->getTimeHandle()->getBezierSegment()->setLine(start, start, end, end);
            n->_setOrigPitchCenter(5700.0f);
            n->setSourceWave(wave);
            n->setOrigScorePosition(track, track->getQuantaForTime(start, 1), true);
            wave->getNotes()->addObject(n);
        }
        SVSourceWavePool::getSharedInstance()->addSourceWave(wave, path);
        return path;
    }
    std::vector<std::string> trackNames()
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < arrangement->getTrackCount(); ++i) {
            SVMelody* m = arrangement->getTrackAtIndex(i)->getMelody();
            names.push_back(m && m->getNotes()->getCount() > 0 ? m->getName()->getCString() : "(empty)");
        }
        return names;
    }
    static std::vector<std::string> shown()
    {
        std::vector<std::string> all = gShown;
        gShown.clear();
        return all;
    }
    // The ReWire host runs at the tempo.
    static void followHost(double tempo)
    {
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        manager->setSyncMode(GNAudioTimeManager::SyncModeStandAlone);
        manager->setTempo(tempo);
        manager->setSyncMode(GNAudioTimeManager::SyncModeReWire2Client);
    }

    TemporaryFolder folder;
};

} // namespace

TEST_F(ArrangementImport, FilesComeInNameOrderIntoTheFirstEmptyTrack)
{
    GNList* paths = GNList::create();
    for (const char* name : { "b.wav", "a.wav", "c.wav" })
        paths->addObject(soundFile(name, { { 2.5, 3.0 } }));
    ASSERT_EQ(timeTrack()->getDetectionState(), 0);
    arrangement->importSoundFiles(paths);
    // The empty first track was replaced; the others follow it.
    EXPECT_EQ(trackNames(), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(shown(),
        (std::vector<std::string> { "stop playback", "progress Open: Opening a.wav", "progress closed",
            "stop playback", "progress Open: Opening b.wav", "progress closed", "stop playback",
            "progress Open: Opening c.wav", "progress closed" }));
    // The default tempo map counts as edited from the first file on.
    EXPECT_EQ(timeTrack()->getDetectionState(), 2);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(arrangement->getTrackAtIndex(i)->getMixerTrackIfAny() != nullptr, true) << i;
}

TEST_F(ArrangementImport, TheFirstMaterialFitsThePlayRange)
{
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> spans;
        double start, end;
    };
    const Case cases[] = {
        // 2.25 .. 3.7 s: the nearest bar starts, 2 and 4 s.
        { "whole bars around the notes", { { 2.25, 2.7 }, { 2.7, 3.7 } }, 2.0, 4.0 },
        // Starting more than 0.2 bar before its nearest bar start and ending
        // more than 0.2 bar after its own: a bar more at either end.
        { "a bar more at either end", { { 1.5, 3.0 }, { 3.0, 4.9 } }, 0.0, 6.0 },
        // Shorter than half a bar: the notes themselves, on quarter notes.
        { "a short file exactly", { { 2.5, 2.9 } }, 2.5, 3.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        EXPECT_TRUE(arrangement->importFile(soundFile("take.wav", c.spans)));
        EXPECT_NEAR(arrangement->getPlayRangeStart(), c.start, 1e-9);
        EXPECT_NEAR(arrangement->getPlayRangeEnd(), c.end, 1e-9);
        // A second file leaves the range alone.
        EXPECT_TRUE(arrangement->importFile(soundFile("more.wav", { { 8.0, 9.5 } })));
        EXPECT_NEAR(arrangement->getPlayRangeStart(), c.start, 1e-9);
        EXPECT_NEAR(arrangement->getPlayRangeEnd(), c.end, 1e-9);
        emptySourceWavePool();
    }
}

TEST_F(ArrangementImport, WhatCannotBeImportedIsSaidAndAnsweredFalse)
{
    const std::filesystem::path text = folder / "notes.txt";
    std::ofstream(text) << "no sound";
    EXPECT_FALSE(arrangement->importFile(posixFilePath(text)));
    EXPECT_EQ(shown(), std::vector<std::string> { "Open: File notes.txt cannot be opened. [OK]" });

    // A sound file that holds no notes.
    const std::filesystem::path empty = folder / "empty.wav";
    writeFloatWave(empty, { std::vector<float>(8000, 0.0f) }, 8000.0);
    SVSourceWavePool::getSharedInstance()->addSourceWave(detectedWaveOfFile(posixFilePath(empty), 0),
        posixFilePath(empty));
    EXPECT_FALSE(arrangement->importFile(posixFilePath(empty)));
    EXPECT_EQ(shown(),
        (std::vector<std::string> { "stop playback", "progress Open: Opening empty.wav", "progress closed",
            "Open: Sound file empty.wav cannot be opened. [OK]" }));
    EXPECT_EQ(trackNames(), std::vector<std::string> { "(empty)" });

    // Playback that cannot be stopped ends the import before anything opens.
    gStopsPlayback = false;
    EXPECT_FALSE(arrangement->importFile(soundFile("a.wav", { { 2.5, 3.0 } })));
    EXPECT_EQ(shown(), std::vector<std::string> { "stop playback" });
    EXPECT_EQ(trackNames(), std::vector<std::string> { "(empty)" });

    // Within importSoundFiles the alerts go to the log.
    gStopsPlayback = true;
    arrangement->importSoundFiles(GNList::createWithObjects(posixFilePath(text)));
    EXPECT_EQ(shown(), std::vector<std::string> {});
}

TEST_F(ArrangementImport, TheTempoQuestionStretchesOrKeeps)
{
    struct Case {
        const char* what;
        double fileTempo, hostTempo;
        int32_t answer;  // 0 "Stretch", 1 "Keep"
        const char* question;  // null: none asked
        double wantTempo;
        double timeFactor;  // of the notes' start times
    };
    const Case cases[] = {
        // 240 / 100 = 2.4, halved: 1.2 with the notes, then 2 for the map.
        { "stretch: 1.2, then 2", 100.0, 240.0, 0,
            ": The opened file has a tempo of 100 bpm but the ReWire host is running at 240 bpm. Would you like to "
            "stretch the opened file to 240 bpm, or would you like to keep 100 bpm and sync in realtime? [Stretch] "
            "[Keep]",
            240.0, 100.0 / 120.0 },
        { "keep", 100.0, 240.0, 1,
            ": The opened file has a tempo of 100 bpm but the ReWire host is running at 240 bpm. Would you like to "
            "stretch the opened file to 240 bpm, or would you like to keep 100 bpm and sync in realtime? [Stretch] "
            "[Keep]",
            100.0, 1.0 },
        // 0.5 bpm apart: nothing is asked.
        { "0.5 bpm apart", 100.0, 100.5, 0, nullptr, 100.0, 1.0 },
        // 90 / 120 lies within 0.5 .. 2: one step of 0.75 with the notes.
        { "slower host", 120.0, 90.0, 0,
            ": The opened file has a tempo of 120 bpm but the ReWire host is running at 90 bpm. Would you like to "
            "stretch the opened file to 90 bpm, or would you like to keep 120 bpm and sync in realtime? [Stretch] "
            "[Keep]",
            90.0, 120.0 / 90.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        followHost(c.hostTempo);
        gAnswer = c.answer;
        // The arrangement takes the file's tempo map (it has none yet).
        ASSERT_TRUE(arrangement->importFile(soundFile("take.wav", { { 0.5, 1.0 }, { 1.0, 1.5 } }, c.fileTempo)));
        melody = arrangement->getTrackAtIndex(0)->getMelody();
        SVWaveSegment::updateWaitingSegments();
        std::vector<std::string> questions;
        for (const std::string& line : shown())
            if (line.rfind(": ", 0) == 0)
                questions.push_back(line);
        EXPECT_EQ(questions, c.question ? std::vector<std::string> { c.question } : std::vector<std::string> {});
        EXPECT_NEAR(timeTrack()->getFirstBarTimeDefinition()->getTempo(), c.wantTempo, 1e-9);
        // Where the notes' handles start.
        EXPECT_NEAR(note(0)->getTimeAnchor(), 0.5 * c.timeFactor, 1e-4);
        EXPECT_NEAR(note(1)->getTimeAnchor(), 1.0 * c.timeFactor, 1e-4);
        EXPECT_NEAR(start(1), 1.0 * c.timeFactor, 1e-4);
        EXPECT_NEAR(end(0), 1.0 * c.timeFactor, 1e-4);
        emptySourceWavePool();
    }
}

TEST_F(ArrangementImport, OnlyAReWireHostIsAsked)
{
    GNAudioTimeManager::getSharedTimeManager()->setTempo(240.0);
    ASSERT_TRUE(arrangement->importFile(soundFile("take.wav", { { 2.5, 3.0 } }, 100.0)));
    for (const std::string& line : shown())
        EXPECT_NE(line.rfind(": ", 0), 0u) << line;
    EXPECT_DOUBLE_EQ(timeTrack()->getFirstBarTimeDefinition()->getTempo(), 100.0);
    // A tempo map of several definitions is asked about as a range.
    SVBarTimeDefinition* faster = SVBarTimeDefinition::create();
    faster->setSignatureTempoAndTime(4, 4, 110.0, 4.8);
    timeTrack()->_addBarPosition(faster);
    arrangement->checkTempoAgainstReWireHost();
    EXPECT_EQ(shown(), std::vector<std::string> {}) << "standing alone";
    followHost(240.0);
    gAnswer = 1;
    arrangement->checkTempoAgainstReWireHost();
    EXPECT_EQ(shown(),
        std::vector<std::string> { ": The tempo of the opened file varies from 100 to 110 bpm but the ReWire host is "
                                   "running at 240 bpm. Would you like to stretch the opened file to an equal tempo of "
                                   "240 bpm, or would you like to keep the varying tempo and sync in realtime? "
                                   "[Stretch] [Keep]" });
}

// A file with regions asks which region to open; cancelling ends the
// import. The Pro Tools menu has no row here and no Pro Tools to serve, so
// the import leaves its preference off.
TEST_F(ArrangementImport, AFileWithRegionsAsksForTheRegionAndLeavesTheProToolsMenuOff)
{
    GNPreferences* preferences = useTestPreferences();
    for (const char* key : { "SVShowsProToolsMenu", "SVShowsProToolsMenuWasAutoenabled" })
        preferences->setObjectForKey(nullptr, GNString::createWithCString(key));
    EXPECT_TRUE(arrangement->importFile(soundFile("regions.wav", { { 2.5, 3.0 } }, 120.0, true)));
    const std::vector<std::string> asked = shown();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "region of regions.wav");
    EXPECT_FALSE(preferences->getBoolForKey(GNString::createWithCString("SVShowsProToolsMenu")));

    gChoosesRegion = false;
    EXPECT_FALSE(arrangement->importFile(soundFile("again.wav", { { 2.5, 3.0 } }, 120.0, true)));
    EXPECT_EQ(shown(), std::vector<std::string> { "region of again.wav" });
    EXPECT_FALSE(preferences->getBoolForKey(GNString::createWithCString("SVShowsProToolsMenu")));

    // A file without regions is not asked about.
    EXPECT_TRUE(arrangement->importFile(soundFile("plain.wav", { { 6.5, 7.0 } })));
    EXPECT_EQ(shown().front(), "stop playback");
}

// The region the panel reports for a file of eight notes a half second
// apart, 1.5 to 3 s: only its three notes come into the track, where they
// lie in the file.
TEST_F(ArrangementImport, AChosenRegionBringsOnlyItsNotes)
{
    SVArrangement::ImportHooks hooks = SVArrangement::getImportHooks();
    hooks.chooseRegion = [](GNFilePath*, SVArrangement::ImportRegion* region) {
        region->recordStart = GNAudioTimeStamp::timeStampWithSongTime(0.0);
        region->transferStart = GNAudioTimeStamp::timeStampWithSongTime(1.5);
        region->end = GNAudioTimeStamp::timeStampWithSongTime(3.0);
        return true;
    };
    SVArrangement::setImportHooks(hooks);
    std::vector<std::pair<double, double>> spans;
    for (int i = 0; i < 8; ++i)
        spans.push_back({ 0.5 * i + 0.01, 0.5 * i + 0.45 });
    ASSERT_TRUE(arrangement->importFile(soundFile("regions.wav", spans, 120.0, true)));
    SVMelody* melody = arrangement->getTrackAtIndex(0)->getMelody();
    ASSERT_EQ(melody->getNotes()->getCount(), 3);
    const double expected[] = { 1.51, 2.01, 2.51 };
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(static_cast<SVMelodyNote*>(melody->getNotes()->getObjectAtIndex(i))->getStartTime(), expected[i],
            0.011)
            << i;
}

namespace {

// The detection set the import takes: melodic, at a tempo the user gave.
double gUserTempo = 120.0;
SVDetectSoundfileParameters* melodicSetAtUserTempo()
{
    SVDetectSoundfileParameters* set = SVDetectSoundfileParameters::create();
    set->setMelodicDefaults();
    set->setTempoDefinitionMode(SVDetectSoundfileParameters::TempoUserDefined);
    set->setUserDefinedTempo(gUserTempo);
    return set;
}

// A sung-like phrase: sines of the pitches (Hz), each `beats` long at the
// tempo, faded in and out, after half a second of silence.
std::vector<float> phraseSamples(const std::vector<std::pair<double, double>>& notes, double tempo, double rate)
{
    std::vector<float> samples(static_cast<size_t>(0.5 * rate), 0.0f);
    for (const auto& [hertz, beats] : notes) {
        const auto length = static_cast<size_t>(beats * 60.0 / tempo * rate);
        const auto fade = static_cast<size_t>(0.01 * rate);
        for (size_t i = 0; i < length; ++i) {
            const double gain = std::min({ 1.0, double(i) / double(fade), double(length - i) / double(fade) });
            samples.push_back(static_cast<float>(0.5 * gain * std::sin(2.0 * std::numbers::pi * hertz * double(i) / rate)));
        }
    }
    samples.resize(samples.size() + static_cast<size_t>(0.5 * rate), 0.0f);
    return samples;
}

} // namespace

// A phrase detected as it is opened: every note is anchored at its onset and
// its score position follows, each note as many quanta after the one before
// as the one before lasts (3072 a beat), at 100 bpm as at 120.
TEST_F(ArrangementImport, ADetectedPhrasesScorePositionsFollowItsOnsets)
{
    // (pitch in Hz, beats): quarter, dotted quarter, eighth, quarter, half,
    // quarter, quarter.
    const std::vector<std::pair<double, double>> notes { { 261.63, 1 }, { 293.66, 1.5 }, { 329.63, 0.5 },
        { 349.23, 1 }, { 392.0, 2 }, { 440.0, 1 }, { 493.88, 1 } };
    for (double tempo : { 100.0, 120.0 }) {
        SCOPED_TRACE(tempo);
        startAfresh();
        gUserTempo = tempo;
        SVDetectSoundfileParameters::setSelectedSetFunction(&melodicSetAtUserTempo);
        const std::filesystem::path file = folder / ("phrase " + std::to_string(int(tempo)) + ".wav");
        writeFloatWave(file, { phraseSamples(notes, tempo, 44100.0) }, 44100.0);
        const bool imported = arrangement->importFile(posixFilePath(file));
        SVDetectSoundfileParameters::setSelectedSetFunction(nullptr);
        ASSERT_TRUE(imported);
        SVMelody* phrase = arrangement->getTrackAtIndex(0)->getMelody();
        std::vector<SVMelodyNote*> sounding;
        for (int32_t i = 0; i < phrase->getNotes()->getCount(); ++i) {
            auto* note = static_cast<SVMelodyNote*>(phrase->getNotes()->getObjectAtIndex(i));
            if (!note->isSilent())
                sounding.push_back(note);
        }
        ASSERT_EQ(sounding.size(), notes.size());
        double onset = 0.5;
        for (size_t i = 0; i < sounding.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(sounding[i]->getTimeAnchorInSourceWave(), onset, 0.02);
            onset += notes[i].second * 60.0 / tempo;
            if (i == 0)
                continue;
            EXPECT_EQ(sounding[i]->getCurrentScorePositionQuanta() - sounding[i - 1]->getCurrentScorePositionQuanta(),
                int32_t(notes[i - 1].second * 3072));
            EXPECT_EQ(sounding[i]->getOrigScorePositionQuanta() - sounding[i - 1]->getOrigScorePositionQuanta(),
                int32_t(notes[i - 1].second * 3072));
        }
    }
}
