#pragma once

// The sung-like phrase the detection benchmarks open, written at run time
// as a WAVE file.

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "tests/support/SyntheticSignals.h"

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

constexpr double kSungPhraseSampleRate = 44100.0;

// A sung-like phrase: notes of 0.5 s on a scale, legato or after a short
// rest, with vibrato, a glide into every note, harmonics and a little noise.
inline SyntheticSignal sungPhrase(double seconds)
{
    const int semitones[] = { 0, 2, 4, 5, 7, 9, 7, 5, 4, 2, 0, -3, -5, -3, 0, 4 };
    auto frequency = [&](double t) {
        const auto index = static_cast<int>(t / 0.5);
        const double local = t - index * 0.5;
        if (index % 5 == 4 && local > 0.4)
            return 0.0;  // a rest before every fifth note
        double f = 220.0 * std::exp2(semitones[index % 16] / 12.0);
        if (local < 0.05)
            f *= std::exp2(-(0.05 - local) / 0.05 / 12.0);  // a glide into the note
        return f * std::exp2(0.2 / 12.0 * std::sin(2 * std::numbers::pi * 5.5 * t));
    };
    SyntheticSignal s = synthesizeTone(kSungPhraseSampleRate, seconds, frequency, [](double) { return 0.4; },
        { 1.0, 0.6, 0.4, 0.3, 0.2, 0.1 });
    addNoise(s, 0.004, 0, s.samples.size(), 7);
    return s;
}

// The phrase as a mono WAVE file of 32-bit floats in the folder, named
// after its length; written once.
inline std::string sungPhraseFile(const std::filesystem::path& folder, double seconds)
{
    const std::filesystem::path path = folder / ("phrase-" + std::to_string(static_cast<int>(seconds)) + ".wav");
    if (!std::filesystem::exists(path)) {
        const SyntheticSignal signal = sungPhrase(seconds);
        GNSoundFile* writer = GNSoundFile::createForWritingAtPath(
            GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str())), GNSoundFileFormatWAVE,
            GNAudioMono, kSungPhraseSampleRate, GNAudioSampleFormatFloat32);
        const float* buffers[] = { signal.samples.data() };
        writer->appendSamples(buffers, static_cast<int32_t>(signal.samples.size()));
        writer->close();
    }
    return path.string();
}
