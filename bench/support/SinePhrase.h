#pragma once

#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "GNAudio/GNSoundFile.h"
#include "tests/support/SourceWaveFixtures.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// A phrase for the benchmarks that play one: a tone of 220 Hz, `seconds`
// long, written as a mono float WAVE at the rate given, with `notes`
// detected notes (see detectedWaveOfFile) written beside it as its
// melody-definition file. The wave stays in the shared source-wave pool, which a caller that only wants
// the files leaves again with removeSourceWave. Autoreleased; null when the
// file cannot be read back.
inline SVSourceWave* writeSinePhrase(const std::filesystem::path& file, double rate, int32_t notes,
    double seconds = 4.0)
{
    GNSoundFile* sound = GNSoundFile::createForWritingAtPath(
        posixFilePath(file), GNSoundFileFormatWAVE, GNAudioMono, rate, GNAudioSampleFormatFloat32);
    if (!sound)
        return nullptr;
    const std::vector<float> tone = sineSamples(220.0, seconds, rate);
    const float* channels[] = { tone.data() };
    sound->appendSamples(channels, static_cast<int32_t>(tone.size()));
    sound->close();
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(file), notes);
    if (!wave)
        return nullptr;
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    pool->addSourceWave(wave, posixFilePath(file));
    pool->writeSvdFile(wave);
    return wave;
}

// A 4 s phrase of the tone with three notes and its definition file, copied
// `count` times into the folder "Phrases" of `root` as "Phrase 00.wav" up;
// the folder, or an empty path when the phrase cannot be written.
inline std::filesystem::path writeSinePhraseFolder(const std::filesystem::path& root, int32_t count, double rate)
{
    const std::filesystem::path source = root / "Phrase.wav";
    SVSourceWave* wave = writeSinePhrase(source, rate, 3);
    if (!wave)
        return {};
    SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
    const std::filesystem::path folder = root / "Phrases";
    std::filesystem::create_directories(folder);
    for (int32_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Phrase %02d.wav", i);
        std::filesystem::copy_file(source, folder / name);
        std::filesystem::copy_file(root / "Phrase.wav.svd", folder / (std::string(name) + ".svd"));
    }
    return folder;
}
