// A script's "ProcessSoundfile" of a 60-second phrase in the editor's
// application, started as the program starts: the phrase (detected once
// beforehand, untimed) is opened as a document, its play algorithm set and
// its first track rendered into a new WAVE file of 16-bit samples. It must
// take at most a quarter of the phrase's duration.
//
// Next to it, in turns, the writing of the frames it wrote: our sound file
// writes them into a WAVE file of 16-bit samples, libsndfile writes the same
// frames into the same kind of file. Ours must take at most 1.2 times as
// long.
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/EditorApplication.h"
#include "bench/support/InTurns.h"
#include "bench/support/SungPhraseFile.h"
#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Serves as the length asked of the phrase maker and as the yardstick for the result: the limit of
// a quarter comes to 60 / 4 = 15 seconds, and a run of 6 seconds reports a share of 0.1.
constexpr double kPhraseSeconds = 60.0;

GNString* text(const std::string& value)
{
    return GNString::createWithCString(value.c_str());
}

// The pairs read key first, but the dictionary's setter takes the value first, so the two swap
// places in the loop.
GNAction* actionNamed(const char* name, std::initializer_list<std::pair<const char*, GNObject*>> arguments)
{
    GNAction* action = GNAction::createWithName(text(name));
    for (const auto& [key, value] : arguments)
        action->getArguments()->setObjectForKey(value, text(key));
    return action;
}

// Every frame of the file, channel after channel.
std::vector<std::vector<float>> framesOf(const std::string& path, double* rate)
{
    // Stays empty when the file cannot be opened, and `rate` then keeps the value the caller gave
    // it.
    std::vector<std::vector<float>> channels;
    GNSoundFile* file = GNSoundFile::createForReadingAtPath(GNFilePath::createWithPosixPath(text(path)));
    if (!file)
        return channels;
    *rate = file->getSampleRate();
    // The reading call below counts frames in 32 bits; a minute at 44100 Hz is 2,646,000 frames,
    // far within that range.
    const auto count = static_cast<int32_t>(file->getSampleCount());
    channels.resize(static_cast<size_t>(file->getChannelCount()), std::vector<float>(static_cast<size_t>(count)));
    std::vector<float*> buffers;
    // These pointers hold only while the channel vectors keep their size, so the resizing has to
    // come first.
    for (auto& channel : channels)
        buffers.push_back(channel.data());
    file->readSamplesForRange(buffers.data(), 0, count);
    file->close();
    return channels;
}

// Works in two stages joined by the destination file: the script command is timed writing it, then
// its frames are read back as the data both writers are compared on. Failures after the start-up
// are reported without returning, so that the release and the removal at the end still run.
void BM_ProcessSoundfileOfAMinutePhrase(benchmark::State& state)
{
    // The process id keeps benches running at the same time apart; whatever an earlier process
    // with the same id left there is removed first.
    const fs::path root = fs::temp_directory_path() / ("gn-process-bench-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    BenchEditorApplication* application = startEditorApplication(state, root / "user");
    if (!application) {
        fs::remove_all(root);
        return;
    }
    const std::string source = sungPhraseFile(root, kPhraseSeconds);
    const std::string destination = (root / "processed.wav").string();
    if (!performCommand(application, actionNamed("DetectSoundfile", { { "sourceSoundfile", text(source) } }))) {
        failBenchmark(state, "the phrase could not be detected");
    } else {
        // Built once in the outer pool, so it outlives the pool of each turn and can be performed
        // again in every iteration.
        GNAction* process = actionNamed("ProcessSoundfile",
            { { "sourceSoundfile", text(source) }, { "destinationSoundfile", text(destination) },
                { "soundFileFormat", text("WAV") }, { "sampleFormat", text("PCM16Int") },
                { "sampleRate", GNNumber::createWithDouble(44100.0) } });
        std::vector<double> seconds;
        bool written = true;
        for (auto _ : state) {
            GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
            // With the last turn's output gone, finding the file afterwards shows that this turn
            // wrote it. The removal comes before the clock starts.
            fs::remove(destination);
            const auto start = std::chrono::steady_clock::now();
            // `written` stands last so that the command still runs after a failed turn, while one
            // failure keeps the result false to the end.
            written = performCommand(application, process) && fs::exists(destination) && written;
            seconds.push_back(millisecondsSince(start) / 1000.0);
        }
        if (!written) {
            failBenchmark(state, "processing wrote no file");
        } else {
            const double fastest = reportFastestTimes(state, "process", { { "process_ms", &seconds } })[0];
            state.counters["share_of_duration"] = fastest / kPhraseSeconds;
            checkTimeLimit(state, fastest, kPhraseSeconds / 4.0);
        }
    }

    // The processed frames, written by our sound file and by libsndfile.
    double rate = 44100.0;
    // The last turn's file is still there, since it is removed only at the start of a turn. Its
    // own sample rate replaces the 44100 and is given to both writers.
    const std::vector<std::vector<float>> channels = framesOf(destination, &rate);
    if (channels.empty() || channels[0].empty()) {
        failBenchmark(state, "the processed file could not be read back");
    } else {
        const auto frames = static_cast<int32_t>(channels[0].size());
        std::vector<const float*> buffers;
        for (const auto& channel : channels)
            buffers.push_back(channel.data());
        // libsndfile takes its frames interleaved, so they are arranged here, outside the peer's
        // timed part. In a stereo file, frame 3 of channel 1 lands at 3 * 2 + 1 = 7.
        std::vector<float> interleaved(channels.size() * channels[0].size());
        for (size_t f = 0; f < channels[0].size(); ++f)
            for (size_t c = 0; c < channels.size(); ++c)
                interleaved[f * channels.size() + c] = channels[c][f];
        const std::string oursPath = (root / "ours.wav").string();
        const std::string peerPath = (root / "peer.wav").string();
        // The time is taken before `turn` goes out of scope, so emptying the pool is not counted,
        // while creating and closing the file are.
        const auto ours = [&] {
            GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
            const double start = processorMilliseconds();
            GNSoundFile* file = GNSoundFile::createForWritingAtPath(GNFilePath::createWithPosixPath(text(oursPath)),
                GNSoundFileFormatWAVE, channels.size() == 2 ? GNAudioStereo : GNAudioMono, rate,
                GNAudioSampleFormatInt16);
            if (file) {
                file->appendSamples(buffers.data(), frames);
                file->close();
            }
            return processorMilliseconds() - start;
        };
        const auto peer = [&] {
            const double start = processorMilliseconds();
            SF_INFO info {};
            info.samplerate = static_cast<int>(rate);
            info.channels = static_cast<int>(channels.size());
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            if (SNDFILE* file = sf_open(peerPath.c_str(), SFM_WRITE, &info)) {
                // Samples beyond full scale are held at the 16-bit limits; without this,
                // libsndfile's conversion from float would let them wrap round.
                sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
                sf_writef_float(file, interleaved.data(), frames);
                sf_close(file);
            }
            return processorMilliseconds() - start;
        };
        AlternatingTurns inTurns(ours, peer);
        while (inTurns.turns().count() < kMinimumTurns)
            inTurns.takeTurn();
        const bool same = fs::file_size(oursPath) > 0 && fs::file_size(peerPath) > 0;
        if (!same) {
            failBenchmark(state, "a side wrote no file");
        } else {
            reportTurnRatios(state, "writing_ratio", inTurns.turns(), 1.2,
                "writing the processed frames took more than 1.2 times libsndfile's time");
        }
    }
    // The application was started on a directory inside `root`, so it is let go before the tree is
    // deleted.
    application->release();
    fs::remove_all(root);
}
// Each iteration processes the whole phrase, so the count is fixed at three instead of being left
// to the library; the fastest is the one held to the limit.
BENCHMARK(BM_ProcessSoundfileOfAMinutePhrase)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
