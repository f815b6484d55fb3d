/*
 * Feeds bytes to two readers of source waves, one for the whole file form and one for the bare
 * archive, both against the same generated sound file. Whatever wave comes back goes through
 * useWave, which queries it, archives it again and takes it out of the shared pool. That pool
 * outlives a single input, so a wave left in it would carry over into the next run.
 */
#include "tests/fuzz/SVSourceWaveFuzzEntry.h"
#include "tests/fuzz/FuzzIdlePass.h"

#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The sound file every input is read against; removed when the process ends.
GNFilePath* soundFile()
{
    // Static, so that the exit handler, a lambda without captures, can still read it when the
    // process ends.
    static std::string path;
    static GNFilePath* file = nullptr;
    if (file)
        return file;
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/gn-svd-fuzz-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    path = std::string(folder) + "/take.wav";
    static const std::string removeFolder = folder;
    // The file goes first, because rmdir removes only an empty folder.
    std::atexit([] {
        unlink(path.c_str());
        rmdir(removeFolder.c_str());
    });
    file = GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
    // Keeps the path beyond the autorelease pool of the first run; later runs get this same object
    // from the static pointer.
    file->retain();
    std::vector<float> samples(44100);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 220.0 * i / 44100.0));
    GNSoundFile* writer = GNSoundFile::createForWritingAtPath(file, GNSoundFileFormatWAVE, GNAudioMono, 44100.0,
        GNAudioSampleFormatFloat32);
    const float* channels[] = { samples.data() };
    writer->appendSamples(channels, static_cast<int32_t>(samples.size()));
    writer->close();
    return file;
}

bool useWave(SVSourceWave* wave)
{
    if (!wave)
        return false;
    // Holds the wave until the function returns, even if the pool gives up its reference in
    // removeSourceWave.
    GNRef<SVSourceWave> keepAlive(wave);
    // The times cover before the start, both ends and past the end of the one-second file; 0.00005
    // s is frame 2.2 at 44100 Hz, a place between two frames.
    for (double time : { -1.0, 0.0, 0.00005, 0.25, 0.5, 0.999, 2.0 }) {
        wave->getFrameForTime(time);
        wave->getNearestZeroCrossingTime(time);
        float first = 0.0f;
        float second = 0.0f;
        wave->getSampleValuesAtTime(time, &first, &second);
    }
    wave->getLevelCurve();
    wave->getGateCurve();
    wave->getPitchModulationCurve();
    wave->getSeparationsInTimeRange(0.0, 1.0);
    wave->getSeparationCopiesInTimeRange(0.0, 1.0);
    wave->createPeriodStartData();
    wave->createPeriodCurveData();
    wave->createFirstNotePitchData();
    double offset = 0.0;
    wave->createMidiData(&offset);
    GNArchiver::create()->getDataForRootObject(wave);
    SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
    return true;
}

} // namespace

bool SVSvdFileFuzzEntry(const uint8_t* data, size_t size)
{
    FuzzIdlePass idlePass;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    SVSourceWavePool* waves = SVSourceWavePool::getSharedInstance();
    waves->setInteractive(false);
    SVSourceWave* wave = waves->readSvdData(nullptr, GNData::createWithBytes(data, static_cast<int64_t>(size)),
        nullptr, soundFile());
    return useWave(wave);
}

bool SVSourceWaveArchiveFuzzEntry(const uint8_t* data, size_t size)
{
    FuzzIdlePass idlePass;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNUnarchiver* reader = GNUnarchiver::create();
    SVSourceWavePool::allowSourceWaveClasses(reader);
    // The path is handed over through static state, so it must be set before decoding starts and
    // is cleared right after, before the wave is used.
    SVSourceWave::setSoundFilePathBeingRead(soundFile());
    auto* wave = dynamic_cast<SVSourceWave*>(
        reader->getRootObjectForData(GNData::createWithBytes(data, static_cast<int64_t>(size))));
    SVSourceWave::setSoundFilePathBeingRead(nullptr);
    // Decoding alone is followed by an explicit entry into the pool here, matching the removal at
    // the end of useWave. A root of another class was turned into null by the cast and is skipped.
    if (wave)
        SVSourceWavePool::getSharedInstance()->addSourceWave(wave, nullptr);
    return useWave(wave);
}
