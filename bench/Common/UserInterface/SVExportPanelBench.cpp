// The export's offline render of four tracks of a 60-second phrase, one
// file per track, in the editor's application: the phrase (detected once,
// untimed) opened as a document and imported three times more.
//
// Processed (the arrangement pitched up three semitones), in turns with its
// peer: the same mixer playing the same range on a null device with nothing
// recorded, plus libsndfile writing the frames the export wrote. Ours must
// take at most 1.3 times as long, and at most 0.2 of the phrase's length.
// In plain playback (no offsets) the render must take at most 0.05 of it.
//
// During the render the progress polls together take at most a tenth of
// it; afterwards one tick of the transport bar's meter and one update of
// its position and tempo each take at most 1 ms (the 90th percentile of
// 200 of each, the bar following the arrangement while it plays).
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVEngineSettings.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVExportPanel.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "Common/UserInterface/SVTransportBarController.h"
#include "Common/UserInterface/SVTransportBarViewController.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/EditorApplication.h"
#include "bench/support/InTurns.h"
#include "bench/support/SungPhraseFile.h"
#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr double kPhraseSeconds = 60.0;
constexpr int32_t kTracks = 4;
constexpr double kRate = 44100.0;
// Each turn renders four minutes of sound on either side: a few turns judge.
constexpr size_t kTurns = 5;

GNString* text(const std::string& value)
{
    return GNString::createWithCString(value.c_str());
}

// The export panel whose progress polls are timed.
class TimedProgressPanel : public SVExportPanel {
    GN_DECLARE_CLASS(TimedProgressPanel)
public:
    void setProgress(float progress) override
    {
        const auto start = std::chrono::steady_clock::now();
        SVExportPanel::setProgress(progress);
        pollMilliseconds += millisecondsSince(start);
    }
    bool askExportQuestion(GNString*) override { return false; }
    double pollMilliseconds = 0.0;
};

GN_DEFINE_CLASS(TimedProgressPanel, SVExportPanel) { }

// Every frame of a file, interleaved; its channel count in `channels`.
std::vector<float> interleavedFramesOf(const fs::path& path, int* channels)
{
    SF_INFO info {};
    std::vector<float> frames;
    if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) {
        frames.resize(static_cast<size_t>(info.frames * info.channels));
        sf_readf_float(file, frames.data(), info.frames);
        sf_close(file);
    }
    *channels = info.channels;
    return frames;
}

// The mixer plays the range on a null device, buffer after buffer, with
// nothing recorded: the work of the export without its files. The tracks
// render as for an export, at their best quality.
double mixdownMilliseconds(SVArrangement* arrangement, GNList* tracks, double start, double end)
{
    GNAudioMixer* mixer = arrangement->getMixer();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    GNRef<GNAudioDevice> previous(mixer->getDevice());
    GNRef<GNAudioDevice> previousManagerDevice(manager->getDevice());
    const bool wasRunning = previous && previous->isRunning();
    const bool wasLoaded = previous && previous->isDriverLoaded();
    if (wasRunning)
        previous->stop();
    if (wasLoaded)
        previous->unloadDriver();
    GNSoundFile::setSynchronousCacheFill(true);
    SVGetPlaySwitches().exportingAudio.store(true, std::memory_order_release);
    GNRef<GNAudioNullDevice> device = GNRef<GNAudioNullDevice>::adopt(GNAudioNullDevice::allocAndInit().detach());
    device->setSampleRate(kRate);
    device->loadDriver();
    mixer->setDevice(device);
    manager->setDevice(device);
    // The export renders every marked track, whatever the note editor
    // silenced to play only the melody it shows; so does the mixdown.
    std::vector<bool> applicationMuted;
    for (int32_t i = 0; i < tracks->getCount(); ++i) {
        auto* track = static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(i));
        track->setIsMarkedForExport(true);
        applicationMuted.push_back(track->isApplicationMuted());
        track->setIsApplicationMuted(false);
    }
    const auto frames = static_cast<int64_t>(kRate * (end - start));
    const int64_t buffers = frames / std::max(device->getBufferSize(), 1) + 2;

    const auto began = std::chrono::steady_clock::now();
    manager->setPlayRange(GNAudioTimeStamp::timeStampWithSongTime(start), GNAudioTimeStamp::timeStampWithSongTime(end));
    device->run();
    manager->startPlayback();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    for (int64_t b = 0; b < buffers; ++b)
        device->renderNextBuffer();
    if (manager->isPlaying())
        manager->stopPlaying();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    device->stop();
    const double elapsed = millisecondsSince(began);

    for (int32_t i = 0; i < tracks->getCount(); ++i) {
        auto* track = static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(i));
        track->setIsMarkedForExport(false);
        track->setIsApplicationMuted(applicationMuted[static_cast<size_t>(i)]);
    }
    GNSoundFile::setSynchronousCacheFill(false);
    SVGetPlaySwitches().exportingAudio.store(false, std::memory_order_release);
    mixer->setDevice(previous);
    manager->setDevice(previousManagerDevice);
    if (wasLoaded)
        previous->loadDriver();
    if (wasRunning)
        previous->run();
    device->unloadDriver();
    return elapsed;
}

double percentile90(std::vector<double> samples)
{
    return samples.empty() ? 0.0 : percentileOf(samples, 0.9);
}

void BM_ExportFourTracksOfAMinute(benchmark::State& state)
{
    const fs::path root = fs::temp_directory_path() / ("gn-export-bench-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    BenchEditorApplication* application = startEditorApplication(state, root / "user");
    if (!application) {
        fs::remove_all(root);
        return;
    }
    const std::string source = sungPhraseFile(root, kPhraseSeconds);
    GNAction* detect = GNAction::createWithName(text("DetectSoundfile"));
    detect->getArguments()->setObjectForKey(text(source), text("sourceSoundfile"));
    GNFilePath* sourcePath = GNFilePath::createWithPosixPath(text(source));
    SVArrangement* arrangement = nullptr;
    if (performCommand(application, detect) && application->openDocumentAtPath(sourcePath))
        arrangement = application->getCurrentArrangement();
    for (int32_t i = 1; arrangement && i < kTracks; ++i)
        if (!arrangement->importFile(sourcePath))
            arrangement = nullptr;
    if (!arrangement || arrangement->getTracks()->getCount() < kTracks || !arrangement->getMixer()) {
        failBenchmark(state, "the four tracks of the phrase could not be made");
        application->release();
        fs::remove_all(root);
        return;
    }
    GNList* tracks = GNList::create();
    for (int32_t i = 0; i < kTracks; ++i)
        tracks->addObject(static_cast<SVTrack*>(arrangement->getTracks()->getObjectAtIndex(i))->getMixerTrack());
    const double start = arrangement->getEarliestNoteStartTime();
    const double end = arrangement->getLatestNoteEndTime();
    const double seconds = end - start;
    GNRef<TimedProgressPanel> panel = GNRef<TimedProgressPanel>::adopt(TimedProgressPanel::allocAndInit().detach());
    panel->setArrangement(arrangement);
    const fs::path folder = root / "tracks";
    bool written = true;
    auto exportOnce = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        fs::remove_all(folder);
        fs::create_directories(folder);
        panel->pollMilliseconds = 0.0;
        const auto began = std::chrono::steady_clock::now();
        written = panel->exportTracks(tracks, GNFilePath::createWithPosixPath(text(folder.string())),
                      GNSoundFileFormatWAVE, GNAudioSampleFormatInt16, 0, false, false, false, false, kRate, start, end)
            && written;
        return millisecondsSince(began);
    };

    // Plain playback first: no offsets.
    std::vector<double> plain;
    for (size_t i = 0; i < 2; ++i)
        plain.push_back(exportOnce());
    // Processed: three semitones up.
    arrangement->_setArrPitch(std::pow(2.0f, 300.0f / 1200.0f));
    arrangement->updateMelodiesForGlobalOffsets();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    exportOnce();
    std::vector<std::vector<float>> frames;
    std::vector<int> channels;
    for (const auto& entry : fs::directory_iterator(folder)) {
        int count = 0;
        frames.push_back(interleavedFramesOf(entry.path(), &count));
        channels.push_back(count);
    }
    if (!written || frames.size() != static_cast<size_t>(kTracks)) {
        failBenchmark(state, "the export wrote no file per track");
    } else {
        std::vector<double> processed;
        std::vector<double> polls;
        const fs::path peerFolder = root / "peer";
        auto ours = [&] {
            const double elapsed = exportOnce();
            processed.push_back(elapsed);
            polls.push_back(panel->pollMilliseconds / elapsed);
            return elapsed;
        };
        auto peer = [&] {
            GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
            fs::remove_all(peerFolder);
            fs::create_directories(peerFolder);
            double elapsed = mixdownMilliseconds(arrangement, tracks, start, end);
            const auto began = std::chrono::steady_clock::now();
            for (size_t t = 0; t < frames.size(); ++t) {
                SF_INFO info {};
                info.samplerate = static_cast<int>(kRate);
                info.channels = channels[t];
                info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
                const fs::path path = peerFolder / ("Track " + std::to_string(t) + ".wav");
                if (SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info)) {
                    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
                    sf_writef_float(file, frames[t].data(), static_cast<sf_count_t>(frames[t].size()) / channels[t]);
                    sf_close(file);
                }
            }
            return elapsed + millisecondsSince(began);
        };
        TurnRatios turns(1);
        bool oursFirst = true;
        for (auto _ : state) {
            while (turns.count() < kTurns) {
                if (oursFirst) {
                    const double o = ours();
                    turns.add(o, peer());
                } else {
                    const double p = peer();
                    turns.add(ours(), p);
                }
                oursFirst = !oursFirst;
            }
        }
        reportTurnRatios(state, "export_ratio", turns, 1.3,
            "the export took more than 1.3 times the mixdown plus libsndfile writing its frames");
        const double fastestPlain = *std::min_element(plain.begin(), plain.end()) / 1000.0;
        const double fastestProcessed = *std::min_element(processed.begin(), processed.end()) / 1000.0;
        state.counters["processed_share"] = fastestProcessed / seconds;
        state.counters["plain_share"] = fastestPlain / seconds;
        checkTimeLimit(state, fastestProcessed, 0.2 * seconds);
        checkTimeLimit(state, fastestPlain, 0.05 * seconds);
        const double pollShare = *std::max_element(polls.begin(), polls.end());
        state.counters["progress_share"] = pollShare;
        if (pollShare > 0.1)
            failBenchmark(state, "the progress polls took more than a tenth of the render");
    }

    // The transport bar following the arrangement while it plays.
    SVTransportBarViewController* bar = SVTransportBarController::getSharedInstance()->getViewController();
    if (!bar) {
        failBenchmark(state, "no transport bar");
    } else {
        bar->setArrangement(arrangement);
        application->setCurrentPosition(start + seconds / 2);
        std::vector<double> meter;
        std::vector<double> position;
        for (int i = 0; i < 200; ++i) {
            auto began = std::chrono::steady_clock::now();
            bar->updateMeter();
            meter.push_back(millisecondsSince(began));
            began = std::chrono::steady_clock::now();
            bar->updatePositionAndTempo();
            position.push_back(millisecondsSince(began));
        }
        const double meterTick = percentile90(meter);
        const double positionUpdate = percentile90(position);
        state.counters["meter_tick_ms"] = meterTick;
        state.counters["position_update_ms"] = positionUpdate;
        checkTimeLimit(state, meterTick / 1000.0, 0.001);
        checkTimeLimit(state, positionUpdate / 1000.0, 0.001);
    }
    panel.reset();
    application->release();
    fs::remove_all(root);
}
BENCHMARK(BM_ExportFourTracksOfAMinute)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
