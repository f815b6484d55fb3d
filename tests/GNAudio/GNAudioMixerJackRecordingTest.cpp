// Recording live on the callback device against a real JACK server: the
// test starts `jackd -d dummy` with sixteen capture ports and plays sixteen
// known signals into the device's inputs from a JACK client of its own. The
// engine host's own mixer records every input into its own file while the
// transport plays; the host's timer writes the files out in the background,
// as it does for the program, and nothing of the test stands in for it.
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNFilePath.h"
#include "tests/GNAudio/support/JackFixtures.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t kTracks = 16;
constexpr int32_t kFrames = 1024;
constexpr double kRate = 48000.0;
constexpr double kSeconds = 5.0;

// What the player plays on port p at its frame n: a ramp that names the
// frame, shifted per port, exact in a float and in a 32-bit float file (it
// wraps after three minutes).
constexpr int64_t kRamp = int64_t { 1 } << 23;
float playedSample(int64_t frame, int32_t port)
{
    return static_cast<float>((frame + 997 * port) % kRamp) / static_cast<float>(kRamp);
}

// The frame of the player a recorded sample of port p names.
int64_t namedFrame(float sample, int32_t port)
{
    return std::llround(static_cast<double>(sample) * static_cast<double>(kRamp)) - 997 * port;
}

// A JACK client that plays playedSample on sixteen ports, counting its
// frames by the cycles the server gives it (a cycle the server skips on a
// loaded machine is skipped by every client alike).
class SignalPlayer {
public:
    bool open()
    {
        jack_status_t status {};
        _client = jack_client_open("gnplayer", JackNoStartServer, &status);
        if (!_client)
            return false;
        for (int32_t p = 0; p < kTracks; ++p)
            _ports.push_back(jack_port_register(_client, ("out_" + std::to_string(p + 1)).c_str(),
                JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        jack_set_process_callback(_client, &SignalPlayer::process, this);
        jack_set_xrun_callback(_client, &SignalPlayer::xrun, this);
        return jack_activate(_client) == 0;
    }
    // Port p to the device's input p.
    bool connect(const std::string& deviceClient)
    {
        for (int32_t p = 0; p < kTracks; ++p)
            if (jack_connect(_client, jack_port_name(_ports[static_cast<size_t>(p)]),
                    (deviceClient + ":in_" + std::to_string(p + 1)).c_str())
                != 0)
                return false;
        return true;
    }
    ~SignalPlayer()
    {
        if (_client)
            jack_client_close(_client);
    }
    int64_t framesPlayed() const { return _frames.load(std::memory_order_acquire); }
    int32_t xruns() const { return _xruns.load(std::memory_order_acquire); }

private:
    static int process(jack_nframes_t count, void* argument)
    {
        auto* player = static_cast<SignalPlayer*>(argument);
        const int64_t first = player->_frames.load(std::memory_order_relaxed);
        for (int32_t p = 0; p < kTracks; ++p) {
            auto* out = static_cast<float*>(jack_port_get_buffer(player->_ports[static_cast<size_t>(p)], count));
            for (jack_nframes_t i = 0; i < count; ++i)
                out[i] = playedSample(first + i, p);
        }
        player->_frames.store(first + count, std::memory_order_release);
        return 0;
    }

    static int xrun(void* argument)
    {
        static_cast<SignalPlayer*>(argument)->_xruns.fetch_add(1, std::memory_order_acq_rel);
        return 0;
    }

    std::atomic<int32_t> _xruns { 0 };
    jack_client_t* _client = nullptr;
    std::vector<jack_port_t*> _ports;
    std::atomic<int64_t> _frames { 0 };
};

class GNAudioMixerJackRecordingTest : public JackHostTest {
protected:
    TemporaryFolder folder;
};

// The files as libsndfile reads them, in one run of Python: every file's
// samples as 32-bit floats, one channel each.
std::vector<std::vector<float>> readMonoFiles(const std::vector<std::filesystem::path>& paths)
{
    const char* script = "import sys, soundfile\n"
                         "for path in sys.argv[1:]:\n"
                         "    data, rate = soundfile.read(path, dtype='float32', always_2d=True)\n"
                         "    open(path + '.raw', 'wb').write(data.astype('<f4').tobytes())\n"
                         "    print(data.shape[1], rate, data.shape[0])\n";
    std::vector<std::string> arguments { kPython, "-c", script };
    for (const auto& path : paths)
        arguments.push_back(path.string());
    ProgramRun run = runProgram(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::istringstream lines(run.output);
    std::vector<std::vector<float>> files;
    for (const auto& path : paths) {
        int channels = 0;
        int rate = 0;
        int64_t frames = -1;
        lines >> channels >> rate >> frames;
        EXPECT_EQ(channels, 1) << path;
        EXPECT_EQ(rate, static_cast<int>(kRate)) << path;
        const std::vector<uint8_t> bytes = readBytes(path.string() + ".raw");
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        EXPECT_EQ(static_cast<int64_t>(samples.size()), frames) << path;
        files.push_back(std::move(samples));
    }
    return files;
}

// The player's frame that each recorded buffer begins with, or an empty
// list when a buffer holds anything but its port's ramp, frame after frame.
std::vector<int64_t> bufferStarts(const std::vector<float>& samples, int32_t port)
{
    std::vector<int64_t> starts;
    if (samples.size() % kFrames != 0)
        return {};
    for (size_t b = 0; b < samples.size(); b += kFrames) {
        const int64_t first = namedFrame(samples[b], port);
        for (size_t i = 0; i < kFrames; ++i)
            if (samples[b + i] != playedSample(first + static_cast<int64_t>(i), port))
                return {};
        starts.push_back(first);
    }
    return starts;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

} // namespace

TEST_F(GNAudioMixerJackRecordingTest, SixteenTracksRecordTheirInputsForFiveSecondsWithoutDroppingAFrame)
{
    JackServer server(kFrames, kTracks);
    ASSERT_TRUE(server.isReady()) << server.output();
    device = GNAudioASIODevice::createWithDriverName(GNString::createWithCString("JACK"));
    // Chosen as the preferences choose it: the mixer the host made at its
    // start follows.
    GNAudioDevice::setCurrentDevice(device);
    ASSERT_TRUE(device->isDriverLoaded()) << textOf(device->getErrorMessage());
    GNAudioMixer* mixer = host->getMixer();
    ASSERT_NE(mixer, nullptr);
    ASSERT_EQ(mixer->getDevice(), device.get());
    ASSERT_EQ(device->getInputChannelCount(), kTracks);
    mixer->setRecordingDirectory(GNFilePath::createWithPosixPath(GNString::createWithCString(folder.path().c_str())));
    mixer->setSoundFileFormat(GNSoundFileFormatWAVE);
    mixer->setSoundFileSampleFormat(GNAudioSampleFormatFloat32);
    std::vector<GNAudioMixerTrack*> tracks;
    for (int32_t p = 0; p < kTracks; ++p) {
        GNAudioMixerTrack* track = GNAudioMixerTrack::create();
        track->setChannelFormat(GNAudioMono);
        track->setTitle(GNString::createWithFormat("Input %d", p + 1));
        track->setInChannels(p, 1);
        track->setIsRecording(true);
        mixer->addTrack(track);
        tracks.push_back(track);
    }
    ASSERT_TRUE(mixer->setRecordingMode(GNAudioMixerRecordTrackInputs));
    device->run();
    ASSERT_TRUE(device->isRunning()) << textOf(device->getErrorMessage());

    SignalPlayer player;
    ASSERT_TRUE(player.open());
    ASSERT_TRUE(player.connect("JACK"));
    ASSERT_TRUE(waitUntil([&] { return player.framesPlayed() > 4 * kFrames; }));

    LogCapture log;
    const int64_t playedBefore = player.framesPlayed();
    _manager->startPlayingWithMode(GNAudioTimeManager::PlayModeAsynchronous);
    ASSERT_TRUE(runHostUntil([&] {
        for (GNAudioMixerTrack* track : tracks)
            if (!track->isRecordingInput())
                return false;
        return true;
    })) << joined(log.lines());
    const int64_t started = player.framesPlayed();
    // Five seconds of the server's frames, the host serving its timers all
    // the while: the files grow while the take goes on.
    bool grewWhileRecording = false;
    ASSERT_TRUE(runHostUntil(
        [&] {
            grewWhileRecording |= tracks[0]->getRecordingSoundFile()->getSampleCount() > 0;
            return player.framesPlayed() >= started + static_cast<int64_t>(kSeconds * kRate);
        },
        10000));
    EXPECT_TRUE(grewWhileRecording) << "the host's timer writes the take out while it is recorded";
    _manager->stopPlaying();
    ASSERT_TRUE(runHostUntil([&] {
        for (GNAudioMixerTrack* track : tracks)
            if (track->isRecordingInput())
                return false;
        return true;
    }));
    const int64_t stopped = player.framesPlayed();
    device->stop();

    EXPECT_FALSE(log.contains("fell behind")) << joined(log.lines());

    std::vector<std::filesystem::path> paths;
    for (int32_t p = 0; p < kTracks; ++p) {
        SCOPED_TRACE(p);
        GNAudioMixerTrack* track = tracks[static_cast<size_t>(p)];
        ASSERT_TRUE(track->hasFinishedRecordings());
        paths.push_back(folder / ("Input " + std::to_string(p + 1) + "_1.wav"));
        EXPECT_EQ(textOf(track->dequeueRecording()->getFilePath()->getPosixPath()), paths.back().string());
    }
    const std::vector<std::vector<float>> files = readMonoFiles(paths);
    ASSERT_EQ(files.size(), paths.size());
    // Every file holds its port's ramp, buffer by buffer, one buffer after
    // the other, from the start of the take to its end. A buffer may differ
    // only where the server reported a cycle that a client did not finish in
    // time (a machine too loaded to serve its clients, which no recording
    // can make good): then a port may hold a buffer twice, or lose one.
    const int32_t xruns = player.xruns();
    size_t buffers = 0;
    for (int32_t p = 0; p < kTracks; ++p) {
        SCOPED_TRACE(p);
        const std::vector<int64_t> starts = bufferStarts(files[static_cast<size_t>(p)], p);
        ASSERT_FALSE(starts.empty()) << "the file holds other samples than its input played";
        int32_t breaks = 0;
        for (size_t b = 1; b < starts.size(); ++b)
            breaks += starts[b] != starts[b - 1] + kFrames;
        EXPECT_LE(breaks, xruns) << "buffers out of order or missing without the server falling behind";
        EXPECT_GE(starts.front(), playedBefore);
        EXPECT_LE(starts.back() + kFrames, stopped);
        // The player runs before the device in each server cycle, so its
        // count may be one cycle ahead of what the device took when the stop
        // was asked for: the take may end that one cycle short.
        EXPECT_GE(static_cast<int64_t>(starts.size()) * kFrames,
            static_cast<int64_t>(kSeconds * kRate) - int64_t { xruns + 1 } * kFrames);
        // The tracks took the same buffers.
        if (p == 0)
            buffers = starts.size();
        EXPECT_EQ(starts.size(), buffers);
    }
    RecordProperty("serverCyclesLate", xruns);
}
