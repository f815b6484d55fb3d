#pragma once

#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"

#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileClient.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

// A play segment that streams a generated source from a float WAVE file
// through its sound-file client, with the play data the direct render modes
// read: a time table (the identity unless given), unit amplitudes and no
// fades. The segment plays from song time 0 to `songDuration`. The whole
// file is in the client's cache before anything renders, so that refills on
// the audio thread find their samples. Shared by the render modes' tests and
// benchmark.
struct StreamingSegment {
    static constexpr double kFrameRate = 200.0;  // play-data frames per segment second

    // `timeTable` gives per play frame the source position as a fraction of
    // the source; empty: the identity over the song duration.
    StreamingSegment(const std::filesystem::path& path, const std::vector<std::vector<float>>& channels,
        double sourceRate, double songDuration, int32_t renderMode, std::vector<double> timeTable = {})
    {
        writeWave(path, channels, sourceRate);
        file = GNSoundFile::createForReadingAtPath(
            GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str())));
        if (!file)
            throw std::runtime_error("the source file does not open");
        client = file->createClient();
        const int64_t samples = file->getSampleCount();
        client->loadRange(0, samples, 0.0, 0.0);

        const auto frames = static_cast<int32_t>(songDuration * kFrameRate);
        if (timeTable.empty()) {
            timeTable.resize(static_cast<size_t>(frames) + 1);
            for (int32_t i = 0; i <= frames; ++i)
                timeTable[static_cast<size_t>(i)] = static_cast<double>(i) / frames;
        }
        segment = SVPlaySegStruct::allocAndInit();
        segment->setSampleRange(0, samples);
        segment->setSampleRate(sourceRate);
        segment->setFrameRate(kFrameRate);
        segment->setFrameRange(0, frames);
        segment->setStereo(channels.size() == 2);
        segment->setPlayTimes(1.0, 0.0, songDuration, 0.0, songDuration);
        segment->setPlayArray(SVPlaySegStruct::TimeTableArray,
            GNData::createWithBytes(timeTable.data(), static_cast<int64_t>(timeTable.size() * sizeof(double))));
        setAmplitudes(1.0f);
        segment->setRenderModeIndex(renderMode);
        segment->setSoundFileClient(client);
        segment->prepareRingBuffers();
        segment->setDataReady(true);
    }

    // Every play frame's amplitude becomes `gain`. User-interface thread.
    void setAmplitudes(float gain) { setConstantArray(SVPlaySegStruct::AmplitudeArray, gain); }
    // Every frame of a per-frame float array (play data or a source curve)
    // becomes `value`. User-interface thread.
    void setConstantArray(SVPlaySegStruct::PlayArray which, float value)
    {
        const std::vector<float> values(static_cast<size_t>(segment->getFrameCount()) + 1, value);
        segment->setPlayArray(which,
            GNData::createWithBytes(values.data(), static_cast<int64_t>(values.size() * sizeof(float))));
    }

    // Replaces the client by a fresh one that has read nothing, so that
    // nothing is cached: every refill on the audio thread is refused.
    // User-interface thread.
    void forgetCache()
    {
        segment->stop(true);
        file->removeClient(client);
        client = file->createClient();
        segment->setSoundFileClient(client);
        segment->prepareRingBuffers();
    }

    ~StreamingSegment()
    {
        segment->stop(true);
        segment->setSoundFileClient(nullptr);
        file->removeClient(client);
        file->close();
    }

    StreamingSegment(const StreamingSegment&) = delete;
    StreamingSegment& operator=(const StreamingSegment&) = delete;

    static void writeWave(const std::filesystem::path& path, const std::vector<std::vector<float>>& channels,
        double sampleRate)
    {
        GNSoundFile* writer = GNSoundFile::createForWritingAtPath(
            GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str())), GNSoundFileFormatWAVE,
            channels.size() == 2 ? GNAudioStereo : GNAudioMono, sampleRate, GNAudioSampleFormatFloat32);
        if (!writer)
            throw std::runtime_error("the source file cannot be written");
        std::vector<const float*> buffers;
        for (const auto& channel : channels)
            buffers.push_back(channel.data());
        writer->appendSamples(buffers.data(), static_cast<int32_t>(channels[0].size()));
        writer->close();
    }

    GNRef<GNSoundFile> file;
    GNRef<GNSoundFileClient> client;
    GNRef<SVPlaySegStruct> segment;
};
