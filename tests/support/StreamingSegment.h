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

// A sounding note as a wave segment lists it for its play segment: where it
// starts (song seconds; its time anchor too), its onset in the source
// (seconds from the segment's first sample) and its pitch.
struct ListedNote {
    double start;
    double sourceTime;
    double hertz = 220.0;
};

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
    // the source; empty: the identity over the song duration. `frameRate`:
    // play-data frames per segment second.
    StreamingSegment(const std::filesystem::path& path, const std::vector<std::vector<float>>& channels,
        double sourceRate, double songDuration, int32_t renderMode, std::vector<double> timeTable = {},
        double frameRate = kFrameRate)
    {
        writeWave(path, channels, sourceRate);
        file = GNSoundFile::createForReadingAtPath(
            GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str())));
        if (!file)
            throw std::runtime_error("the source file does not open");
        client = file->createClient();
        const int64_t samples = file->getSampleCount();
        sourceSeconds = static_cast<double>(samples) / sourceRate;
        songSeconds = songDuration;
        client->loadRange(0, samples, 0.0, 0.0);

        const auto frames = static_cast<int32_t>(songDuration * frameRate);
        if (timeTable.empty()) {
            timeTable.resize(static_cast<size_t>(frames) + 1);
            for (int32_t i = 0; i <= frames; ++i)
                timeTable[static_cast<size_t>(i)] = static_cast<double>(i) / frames;
        }
        segment = SVPlaySegStruct::allocAndInit();
        segment->setSampleRange(0, samples);
        segment->setSampleRate(sourceRate);
        segment->setFrameRate(frameRate);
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
        setArray(which, std::vector<float>(static_cast<size_t>(segment->getFrameCount()) + 1, value));
    }
    // A per-frame float array given whole, one value a play frame and one
    // more. User-interface thread.
    void setArray(SVPlaySegStruct::PlayArray which, const std::vector<float>& values)
    {
        segment->setPlayArray(which,
            GNData::createWithBytes(values.data(), static_cast<int64_t>(values.size() * sizeof(float))));
    }

    // The note-event table a wave segment writes for these notes (in order,
    // the first at the segment's start), ending with the segment: the count
    // (+ 0.5) at 0 and 1; from index 2 six doubles a note: time anchor,
    // anchor in the source, start minus anchor, pitch-shift ratio, Hz, start
    // time; then the end entry. User-interface thread.
    void setNotes(const std::vector<ListedNote>& notes)
    {
        const size_t count = notes.size();
        std::vector<double> table(6 * count + 8, 0.0);
        table[0] = table[1] = static_cast<double>(count) + 0.5;
        for (size_t i = 0; i <= count; ++i) {
            const bool end = i == count;
            double* entry = &table[2 + 6 * i];
            entry[0] = end ? songSeconds : notes[i].start;
            entry[1] = end ? sourceSeconds : notes[i].sourceTime;
            entry[2] = 0.0;
            entry[3] = 1.0;
            entry[4] = count == 0 ? 0.0 : notes[end ? count - 1 : i].hertz;
            entry[5] = entry[0];
        }
        segment->setPlayArray(SVPlaySegStruct::NoteEventArray,
            GNData::createWithBytes(table.data(), static_cast<int64_t>(table.size() * sizeof(double))));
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
    double sourceSeconds = 0.0;
    double songSeconds = 0.0;
};
