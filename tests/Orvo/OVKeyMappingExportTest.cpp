// A key's phrase exported as a 24-bit WAVE file while the instrument plays
// on a device's audio thread (the null device, rendered buffer after buffer
// on a thread of the test, every buffer under the allocation tripwire): the
// file closes only once the voice has handed over its last frames, a
// cancelled export leaves no file, and an export that cannot run plays
// nothing. The written files are read back by soxi and python3-soundfile.
#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"

#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNMidiAudioEventMapper.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNString.h"

#include "tests/Orvo/support/InstrumentRig.h"
#include "tests/Orvo/support/NullDeviceChain.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

// What soxi and python3-soundfile report of a written file, and the
// strongest frequency python finds in a stretch of it.
struct Heard {
    std::string soxiType;
    std::string soxiBits;
    long frames = -1;
    int channels = 0;
    int rate = 0;
    std::string subtype;
    double hertz = 0.0;
    double peak = 0.0;
};

const char* kReadBack = R"(
import sys, numpy, soundfile
data, rate = soundfile.read(sys.argv[1], always_2d=True)
info = soundfile.info(sys.argv[1])
left = data[:, 0]
start, end = int(float(sys.argv[2]) * rate), int(float(sys.argv[3]) * rate)
part = left[start:end] * numpy.hanning(end - start)
spectrum = numpy.abs(numpy.fft.rfft(part, 8 * len(part)))
hertz = numpy.argmax(spectrum) * rate / (8 * len(part))
print(len(left), data.shape[1], rate, info.subtype, "%.3f" % hertz, "%.5f" % numpy.max(numpy.abs(left)))
)";

Heard listen(const std::filesystem::path& file, double from, double to)
{
    Heard heard;
    const ProgramRun type = runProgram({ "soxi", "-t", file.string() });
    EXPECT_EQ(type.exitCode, 0) << "soxi (sox) is needed: " << type.output;
    heard.soxiType = type.output.substr(0, type.output.find_first_of("\r\n"));
    const ProgramRun bits = runProgram({ "soxi", "-b", file.string() });
    heard.soxiBits = bits.output.substr(0, bits.output.find_first_of("\r\n"));
    const ProgramRun read
        = runProgram({ "/usr/bin/python3", "-c", kReadBack, file.string(), std::to_string(from), std::to_string(to) });
    EXPECT_EQ(read.exitCode, 0) << "python3 with soundfile and numpy is needed: " << read.output;
    std::istringstream fields(read.output);
    fields >> heard.frames >> heard.channels >> heard.rate >> heard.subtype >> heard.hertz >> heard.peak;
    return heard;
}

// The instrument on a null device through the event mapper, the device
// rendered on a thread of the test (the audio thread) while the test's own
// thread plays the user-interface side.
class KeyExport : public InstrumentRig {
protected:
    void SetUp() override
    {
        InstrumentRig::SetUp();
        chain = std::make_unique<NullDeviceChain>(instrument.get(), kRate, kFrames);
        device = chain->device.get();
        mapping = mapKey(60);
        // The phrase's two notes from 0.25 s, 1.5 s in all.
        mapping->setLoopStart(2.0);
        mapping->setLoopEnd(3.5);
    }

    void TearDown() override
    {
        chain.reset();
        InstrumentRig::TearDown();
    }

    void runDevice(GNAudioChannelFormat format = GNAudioStereo)
    {
        device->stop();
        start(kFrames, format);
        chain->mapper->setInputChannelFormat(format);
        device->run();
    }

    // Buffers flow on their own thread until stopBuffers, about real time.
    void startBuffers() { chain->startBuffers(); }

    // A few more buffers, so that the export's note off reaches the key,
    // which is then no longer held; then the buffers stop.
    void stopAfterTheNoteOff()
    {
        EXPECT_TRUE(chain->waitForBuffers(3));
        chain->stopBuffers();
        EXPECT_FALSE(instrument->isKeyHeld(60));
    }

    // Renders buffers here, on the test's thread, which is no real-time
    // thread (the device drains its pool there as on any other thread).
    void renderHere(int32_t buffers)
    {
        for (int32_t i = 0; i < buffers; ++i)
            device->renderNextBuffer();
    }

    GNFilePath* pathOf(const std::filesystem::path& file) { return posixFilePath(file); }

    std::unique_ptr<NullDeviceChain> chain;
    GNAudioNullDevice* device = nullptr;
    OVKeyMapping* mapping = nullptr;
};

} // namespace

// The file holds rate x play range / play-tempo ratio frames of 24-bit
// WAVE, the phrase's 220 Hz tone where its first note sounds; the export
// is finished only after the voice handed over the last frame, whatever
// the thread timing, and nothing is lost on the way.
TEST_F(KeyExport, TheFileHoldsThePlayRangeAtThePlayTempoIn24BitsOnceTheVoiceHandedItOver)
{
    const struct {
        const char* name;
        double tempo;
        GNAudioChannelFormat format;
        long frames;  // 48000 x 1.5 s / (tempo / 120)
        int channels;
        double noteFrom;  // seconds into the file where the first note sounds
        bool polled;  // by the export's timer; else finished at once
    } cases[] = {
        { "stereo at the phrase's tempo", 120.0, GNAudioStereo, 72000, 2, 0.3, true },
        { "twice as fast: half the frames", 240.0, GNAudioStereo, 36000, 2, 0.15, true },
        { "mono at 90 bpm", 90.0, GNAudioMono, 96000, 1, 0.4, true },
        { "finished at once: the finish waits for the voice", 120.0, GNAudioStereo, 72000, 2, 0.3, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        instrument->setTempo(c.tempo);
        runDevice(c.format);
        const std::filesystem::path file = folder / (std::string(c.name) + ".wav");
        startBuffers();
        GNString* error = mapping->startAudioExport(pathOf(file));
        ASSERT_EQ(error, nullptr) << textOf(error);
        EXPECT_EQ(mapping->getExportFrameCount(), c.frames);
        // The export's timer: flushes and checks until the voice has handed
        // everything over.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (c.polled && !mapping->hasHandedOverExport() && std::chrono::steady_clock::now() < deadline) {
            mapping->flushAudioExport();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(mapping->hasHandedOverExport(), c.polled);
        EXPECT_TRUE(mapping->finishAudioExport(30.0));
        EXPECT_FALSE(mapping->isExportingAudio());
        stopAfterTheNoteOff();
        device->stop();

        const Heard heard = listen(file, c.noteFrom, c.noteFrom + 0.15);
        EXPECT_EQ(heard.soxiType, "wav");
        EXPECT_EQ(heard.soxiBits, "24");
        EXPECT_EQ(heard.frames, c.frames);
        EXPECT_EQ(heard.channels, c.channels);
        EXPECT_EQ(heard.rate, 48000);
        EXPECT_EQ(heard.subtype, "PCM_24");
        EXPECT_GT(heard.peak, 0.05);
        // The grain algorithm keeps the pitch whatever the tempo.
        EXPECT_NEAR(heard.hertz, 220.0, 220.0 * 0.01);
    }
}

// "Cancel" stops the voice's writing, closes the file and removes it,
// while buffers flow; the key is released.
TEST_F(KeyExport, ACancelledExportLeavesNoFileAndReleasesTheKey)
{
    runDevice();
    startBuffers();
    const std::filesystem::path file = folder / "Cancelled.wav";
    ASSERT_EQ(mapping->startAudioExport(pathOf(file)), nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const int32_t frames = mapping->getExportFrameCount();
    while (mapping->getFramesToRecord() == frames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_LT(mapping->getFramesToRecord(), frames) << "the voice began writing";
    EXPECT_TRUE(std::filesystem::exists(file));
    mapping->cancelAudioExport();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(mapping->isExportingAudio());
    stopAfterTheNoteOff();
    EXPECT_FALSE(std::filesystem::exists(file));
}

// An export that cannot run answers the text for an alert, leaves no file
// and plays nothing: the key is never pressed.
TEST_F(KeyExport, AnExportThatCannotRunExplainsWhyAndPlaysNothing)
{
    const struct {
        const char* name;
        bool deviceRuns;
        const char* file;  // in the test's folder
        bool phrase;
        const char* says;
    } cases[] = {
        { "no running device", false, "Stopped.wav", true, "no audio device is running" },
        { "a folder that does not exist", true, "Missing/Sound.wav", true, "cannot be written" },
        { "a key without a phrase", true, "Empty.wav", false, "no phrase" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.deviceRuns)
            runDevice();
        else
            device->stop();
        OVKeyMapping* exported = mapping;
        if (!c.phrase) {
            exported = program->assignArrangementToKey(nullptr, 61);
            ASSERT_NE(exported, nullptr);
        }
        const std::filesystem::path file = folder / c.file;
        GNString* error = exported->startAudioExport(pathOf(file));
        ASSERT_NE(error, nullptr);
        EXPECT_NE(textOf(error).find(c.says), std::string::npos) << textOf(error);
        EXPECT_FALSE(exported->isExportingAudio());
        EXPECT_FALSE(std::filesystem::exists(file));
        if (c.deviceRuns) {
            renderHere(3);
            EXPECT_FALSE(instrument->isKeyHeld(exported->getKey()));
        }
    }
    // One export at a time.
    runDevice();
    ASSERT_EQ(mapping->startAudioExport(pathOf(folder / "First.wav")), nullptr);
    GNString* second = mapping->startAudioExport(pathOf(folder / "Second.wav"));
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder / "Second.wav"));
    mapping->cancelAudioExport();
}
