#pragma once

// Phrases for programs and key mappings: arrangements whose first track
// plays notes of a recorded sine through the play engine, and the
// arrangement of a key mapping made from nothing but settings.

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNRef.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A sine of 220 Hz, 4 s long, written to `path` as a float WAVE at 44.1 kHz
// with its melody-definition file beside it: two notes of 0.45 s from 2.25
// and 2.75 s. The wave joins the shared pool. Autoreleased.
inline SVSourceWave* recordedPhraseWave(const std::filesystem::path& path)
{
    writeFloatWave(path, { sineSamples(220.0, 4.0) }, 44100.0);
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(path), 2);
    if (!wave)
        return nullptr;
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    pool->addSourceWave(wave, posixFilePath(path));
    pool->writeSvdFile(wave);
    return wave;
}

// A new track of the arrangement whose melody holds the wave's notes in one
// wave segment, linked into the track's play chain with its play data made,
// played with the algorithm given (else the wave's). Without a wave, an
// empty track.
inline SVTrack* addPhraseTrack(SVArrangement* arrangement, SVSourceWave* wave,
    SVPlayAlgorithmParams* algorithm = nullptr)
{
    SVTrack* track = arrangement->addNewTrack();
    if (!wave)
        return track;
    SVWaveSegment* segment = SVWaveSegment::create();
    if (!segment->initWithSourceWaveInTimeRange(nullptr, nullptr, wave))
        return track;
    if (algorithm)
        segment->_setPlayAlgorithm(algorithm);
    SVMelody* melody = track->getMelody();
    melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, 0);
    segment->_setMelody(melody);
    addNotesToMelody(melody, segment->getNotes());
    // Placed on the score as the soundbank writer places them: a key
    // mapping's quantizing keeps them where they were recorded.
    melody->findScorePositionsOfNotes(nullptr, 0);
    track->addAllWaveSegmentsToPlayChain();
    SVWaveSegment::updateWaitingSegments();
    return track;
}

// A new arrangement whose first track is a phrase track of the wave
// (addPhraseTrack); without a wave, one with one empty track.
inline GNOwned<SVArrangement> phraseArrangement(SVSourceWave* wave, SVPlayAlgorithmParams* algorithm = nullptr)
{
    GNOwned<SVArrangement> arrangement = SVArrangement::allocAndInit();
    addPhraseTrack(arrangement.get(), wave, algorithm);
    return arrangement;
}

// Two tracks of steady tones, for checks that tell the tracks apart in a
// render: track 1 plays a sine of 220 Hz, track 2 one of 330 Hz, each
// `seconds` long as one note from 0.1 s to 0.1 s before its end. Written
// as the arrangement file `song`, its waves and their definitions beside
// it ("Tone 220.wav", "Tone 330.wav"); the waves leave the shared pool.
inline void writeSteadyToneArrangement(const std::filesystem::path& song, double seconds)
{
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    GNOwned<SVArrangement> arrangement = SVArrangement::allocAndInit();
    std::vector<SVSourceWave*> waves;
    for (const double hertz : { 220.0, 330.0 }) {
        const std::filesystem::path path = song.parent_path() / ("Tone " + std::to_string(int(hertz)) + ".wav");
        writeFloatWave(path, { sineSamples(hertz, seconds) }, 44100.0);
        SVSourceWave* wave = detectedToneWaveOfFile(posixFilePath(path), hertz, { { 0.1, seconds - 0.1 } });
        ASSERT_NE(wave, nullptr) << path;
        pool->addSourceWave(wave, posixFilePath(path));
        pool->writeSvdFile(wave);
        waves.push_back(wave);
        addPhraseTrack(arrangement.get(), wave);
    }
    EXPECT_TRUE(SVArrangementFile::writeArrangementToFile(arrangement.get(), posixFilePath(song)));
    arrangement->dismantle();
    for (SVSourceWave* wave : waves)
        pool->removeSourceWave(wave);
}

// The phrase recorded at `bpm` (4/4, one tempo from its start), as the
// soundbank writer marks a phrase of another tempo than 120 bpm; its notes
// stay where they are in seconds.
inline void setPhraseTempo(SVArrangement* arrangement, double bpm)
{
    ASSERT_TRUE(arrangement->getTimeTrack()->setSingleTempoFromBarLength(0.0, 240.0 / bpm, 0.0)) << bpm;
}

// The name of the index-th phrase of phraseFolder, without extension.
inline std::string phraseName(int32_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "Phrase %03d", index);
    return name;
}

// `count` copies of one recorded phrase (with its definition file), named
// "Phrase 000.wav" upward, and a text file among them.
inline std::filesystem::path phraseFolder(const TemporaryFolder& folder, const std::string& name, int32_t count)
{
    const std::filesystem::path source = folder / "source";
    if (!std::filesystem::exists(source / "Phrase.wav.svd")) {
        std::filesystem::create_directories(source);
        SVSourceWave* wave = recordedPhraseWave(source / "Phrase.wav");
        EXPECT_NE(wave, nullptr);
        if (wave)
            SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
    }
    const std::filesystem::path phrases = folder / name;
    std::filesystem::create_directories(phrases);
    for (int32_t i = 0; i < count; ++i) {
        const std::string file = phraseName(i) + ".wav";
        std::filesystem::copy_file(source / "Phrase.wav", phrases / file);
        std::filesystem::copy_file(source / "Phrase.wav.svd", phrases / (file + ".svd"));
    }
    std::ofstream(phrases / "Read Me.txt") << "phrases\n";
    return phrases;
}
