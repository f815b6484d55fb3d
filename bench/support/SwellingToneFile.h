#pragma once

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// A mono WAVE file of a 220 Hz tone swelling twice a second, `seconds` long
// at `rate`, written under /tmp with the name's prefix and the process id;
// the program ends when it cannot be written. The caller removes it.
inline std::string writeSwellingToneFile(const char* prefix, double seconds, double rate, GNAudioSampleFormat format)
{
    const std::string path = std::string("/tmp/") + prefix + "-" + std::to_string(getpid()) + ".wav";
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNFilePath* filePath = GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
    GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePath, GNSoundFileFormatWAVE, GNAudioMono, rate, format);
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<float> samples(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        samples[i] = static_cast<float>(0.9 * std::fabs(std::sin(2 * M_PI * t)) * std::sin(2 * M_PI * 220 * t));
    }
    const float* channels[] = { samples.data() };
    file->appendSamples(channels, static_cast<int32_t>(samples.size()));
    file->close();
    return path;
}
