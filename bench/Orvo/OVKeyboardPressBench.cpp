// A press on a keyboard cell of the instrument's main window until its note-on
// waits in the instrument's queue of incoming events, where the next audio
// buffer takes it: the pointer press is posted by the headless display as
// the window system's message and runs through the application's message
// loop, the window's procedure, the key table's tracking, the responder
// chain and the main window's controller. A second thread takes the queue's
// events the moment they arrive, as the audio thread would at the top of a
// buffer, and notes the time. At the 99th percentile of 2000 presses this
// stays within 2 ms, or the benchmark fails.
//
// The peer, in turns with it on the same pointer messages: the same press
// delivered by the same display, taken from the same queue by a plain loop
// that hands it to a function which finds the row under the pointer and puts
// the same three note-on bytes into a std::deque guarded by a std::mutex.
// The ratio of the medians tells what the window, the controller and the
// instrument add to the delivery.
#include "Orvo/OVApplication.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyboardTableView.h"
#include "Orvo/OVProcessorController.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSourceWavePool.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformMessageQueue.h"
#include "Platform/PlatformThread.h"

#include "bench/support/BenchLimits.h"
#include "bench/support/InstrumentApplication.h"
#include "bench/support/SinePhrase.h"
#include "bench/support/Timing.h"
#include "tests/Orvo/support/PhraseFixtures.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using MidiBytes = std::array<uint8_t, 3>;

constexpr int kPresses = 2000;
constexpr int kWarmUpPresses = 50;
constexpr uint8_t kKey = 36;
constexpr double kLimitMilliseconds = 2.0;
// Rows lie 16 pixels apart (row height 15, spacing 1); the keyboard column
// is the table's first, 26 wide.
constexpr float kRowPitch = 16;
constexpr float kKeyboardX = 13;

constexpr MidiBytes kNoteOn { 0x90, kKey, 127 };
constexpr MidiBytes kNoteOff { 0x80, kKey, 0 };

enum Side { Ours = 0, Peer = 1 };

// Takes the MIDI messages of the armed side's queue as soon as they are
// there, as the audio thread takes the instrument's at the top of a buffer,
// and notes when each was taken. One side at a time: the other side's queue
// is left alone.
class QueueWatcher {
public:
    using Take = std::function<bool(MidiBytes&)>;
    struct Taken {
        Clock::time_point when;
        MidiBytes bytes;
    };

    QueueWatcher(Take ours, Take peer)
        : _takes { std::move(ours), std::move(peer) }
        , _thread([this] { run(); })
    {
    }

    ~QueueWatcher()
    {
        _state.store(kQuitting, std::memory_order_release);
        _thread.join();
    }

    // The user-interface thread arms it before a press, while it is idle;
    // once it answers, the watcher polls the side's queue without pause.
    void arm(Side side)
    {
        _count.store(0, std::memory_order_relaxed);
        _side = side;
        _state.store(kArming, std::memory_order_release);
        while (_state.load(std::memory_order_acquire) != kArmed)
            std::this_thread::yield();
    }

    // Waits until `count` messages were taken or the limit passed; answers
    // how many were.
    int waitFor(int count, std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        int taken = _count.load(std::memory_order_acquire);
        while (taken < count && Clock::now() < end) {
            std::this_thread::yield();
            taken = _count.load(std::memory_order_acquire);
        }
        return taken;
    }

    // Stops taking; once it answers, the watcher touches no queue.
    void disarm()
    {
        _state.store(kStopping, std::memory_order_release);
        while (_state.load(std::memory_order_acquire) != kIdle)
            std::this_thread::yield();
    }

    int getCount() const { return _count.load(std::memory_order_acquire); }
    // Whether the system gave the watcher its time-critical priority.
    bool isRealTime() const { return _realTime.load(std::memory_order_acquire); }
    const Taken& getTaken(int index) const { return _taken[static_cast<size_t>(index)]; }

private:
    enum : int { kIdle, kArming, kArmed, kStopping, kQuitting };
    static constexpr int kTimeCritical = 63;  // the platform layer's code

    void run()
    {
        // It stands for the audio thread, which runs time-critical: on a
        // busy machine a thread of normal priority would be put aside for
        // milliseconds between its looks, and the time would be its own
        // waiting, not the press's way to the queue.
        _realTime.store(PlatformThread::setCurrentThreadPriority(kTimeCritical), std::memory_order_release);
        for (;;) {
            const int state = _state.load(std::memory_order_acquire);
            if (state == kQuitting)
                return;
            if (state == kStopping || state == kArming) {
                _state.store(state == kStopping ? kIdle : kArmed, std::memory_order_release);
                continue;
            }
            if (state == kIdle) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            MidiBytes bytes;
            if (!_takes[_side](bytes))
                continue;
            const Clock::time_point when = Clock::now();
            const int count = _count.load(std::memory_order_relaxed);
            if (count < static_cast<int>(_taken.size()))
                _taken[static_cast<size_t>(count)] = { when, bytes };
            _count.store(count + 1, std::memory_order_release);
        }
    }

    std::array<Take, 2> _takes;
    std::array<Taken, 4> _taken {};
    std::atomic<int> _count { 0 };
    Side _side = Ours;  // written only while idle, published by the state
    std::atomic<int> _state { kIdle };
    std::atomic<bool> _realTime { false };
    std::thread _thread;
};

// The peer's receiver: what a plain program would do with the press.
class LockedNoteQueue {
public:
    explicit LockedNoteQueue(int32_t tableTop)
        : _tableTop(tableTop)
    {
    }

    // The plain dispatch: pointer presses and releases go to the note
    // function, everything else is dropped.
    void dispatch(const PlatformMessage& message)
    {
        if (message.kind == PlatformMessageKindLeftButtonDown)
            note(message, true);
        else if (message.kind == PlatformMessageKindLeftButtonUp)
            note(message, false);
    }

    bool take(MidiBytes& bytes)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_notes.empty())
            return false;
        bytes = _notes.front();
        _notes.pop_front();
        return true;
    }

private:
    // The key of the row under the pointer, row 0 being key 72.
    void note(const PlatformMessage& message, bool on)
    {
        const auto row = static_cast<int32_t>(std::floor(static_cast<float>(message.y - _tableTop) / kRowPitch));
        const auto key = static_cast<uint8_t>(72 - row);
        const MidiBytes bytes = on ? MidiBytes { 0x90, key, 127 } : MidiBytes { 0x80, key, 0 };
        std::lock_guard<std::mutex> lock(_mutex);
        _notes.push_back(bytes);
    }

    int32_t _tableTop;
    std::mutex _mutex;
    std::deque<MidiBytes> _notes;
};

// The instrument's queue as its buffers read it: what is queued is taken at
// the top of a buffer, then read one event after the other.
bool takeFromInstrument(OVInstrument* instrument, MidiBytes& bytes)
{
    GNAudioProcessorEvent* event = instrument->getNextBufferEvent();
    if (!event) {
        instrument->processQueuedEvents();
        event = instrument->getNextBufferEvent();
    }
    GNMidiEvent* midi = event ? event->getMidiEvent() : nullptr;
    if (!midi)
        return false;
    bytes = { midi->getStatus(), midi->getParameter1(), midi->getParameter2() };
    return true;
}

// What the loop has left after a press (the panel's poll, painting) runs,
// then the idle pass, so that every press starts from a quiet program.
void settle(GNApplication* application)
{
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    PlatformMessage message;
    while (queue->peek(&message, true))
        if (message.kind != PlatformMessageKindQuit)
            GNApplication::translateAndDispatchMessage(message);
    application->runIdlePass();
}

double loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double load = -1;
    file >> load;
    return load;
}

std::string describe(const MidiBytes& bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02x %d %d", bytes[0], bytes[1], bytes[2]);
    return text;
}

void BM_KeyboardCellPressToTheInstrumentsQueue(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNThread::getCurrentThread()->setMainThread(true);
    PlatformDisplay* display = PlatformDisplay::useBackend("headless");
    if (!display) {
        failBenchmark(state, "no headless display");
        return;
    }
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    // Its resources are those the build lays out beside the program: the
    // definitions and the colour skins the key table draws with.
    GNOwned<SkinFolderApplication> application = SkinFolderApplication::allocAndInit();
    if (!prepareInstrumentApplication(application.get())) {
        failBenchmark(state, "no frame window");
        return;
    }
    SVPlaySegStruct::setPlayMargin(128.0);
    char pattern[] = "/tmp/ovkeyboardpressbench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    GNRef<SVSourceWave> wave = writeSinePhrase(root / "Hum.wav", 44100.0, 2);
    GNOwned<OVInstrument> instrument = OVInstrument::allocAndInit();
    instrument->setSampleRate(44100.0);
    instrument->setBufferSize(256);
    OVProgram* program = instrument->getProgram();
    GNAudioProcessorPanel* panel = nullptr;
    OVProcessorController* controller = openMainWindowWithPhraseOnKey(instrument.get(), wave, kKey, &panel);
    auto* table = controller ? dynamic_cast<OVKeyboardTableView*>(controller->getKeyTableView()) : nullptr;
    if (!wave || !program->getMappingForKey(kKey) || !table) {
        failBenchmark(state, "no main window with a key table and its key mapped");
    } else {
        settle(application.get());
        // The middle of key 36's keyboard cell: the window shows the bottom
        // row from the start.
        const int32_t row = OVProcessorController::getRowForKey(kKey);
        const GNPoint cell = table->convertPointToScreen(GNPoint { kKeyboardX, kRowPitch * row + 7 });
        display->movePointer(static_cast<int32_t>(cell.x), static_cast<int32_t>(cell.y));
        const GNPoint top = table->convertPointToScreen(GNPoint { 0, 0 });
        LockedNoteQueue peerQueue(static_cast<int32_t>(top.y));

        GNRef<GNList> bufferEvents = GNList::create();
        std::atomic<bool> bufferListSet { false };
        QueueWatcher watcher(
            [&](MidiBytes& bytes) {
                // The buffer's own list, set from the thread that reads it.
                if (!bufferListSet.exchange(true))
                    instrument->setBufferEvents(bufferEvents);
                return takeFromInstrument(instrument.get(), bytes);
            },
            [&](MidiBytes& bytes) { return peerQueue.take(bytes); });

        const std::function<void()> loops[] = {
            [&] {
                queue->postQuit(0);
                application->runMessageLoop();
            },
            [&] {
                queue->postQuit(0);
                PlatformMessage message;
                while (queue->peek(&message, true) && message.kind != PlatformMessageKindQuit)
                    peerQueue.dispatch(message);
            },
        };
        std::vector<double> times[2];
        // Kept beyond the benchmark, whose error message it becomes.
        static std::string error;
        // One press and its release, dispatched by the side's loop; the
        // time from the press to the note-on in the side's queue.
        const auto press = [&](Side side, bool keep) {
            watcher.arm(side);
            const Clock::time_point start = Clock::now();
            display->pressButton(1);
            display->releaseButton(1);
            loops[side]();
            watcher.waitFor(2, std::chrono::milliseconds(1000));
            watcher.disarm();
            const char* name = side == Ours ? "the main window" : "the peer";
            if (watcher.getCount() != 2 || watcher.getTaken(0).bytes != kNoteOn
                || watcher.getTaken(1).bytes != kNoteOff) {
                error = std::string(name) + " queued " + std::to_string(watcher.getCount()) + " messages"
                    + (watcher.getCount() > 0 ? ", the first " + describe(watcher.getTaken(0).bytes) : "")
                    + " instead of the note-on and note-off of key " + std::to_string(kKey);
                return false;
            }
            if (keep)
                times[side].push_back(
                    std::chrono::duration<double, std::milli>(watcher.getTaken(0).when - start).count());
            settle(application.get());
            return true;
        };
        bool fine = true;
        for (int i = 0; i < kWarmUpPresses && fine; ++i)
            fine = press(Ours, false) && press(Peer, false);
        bool oursFirst = true;
        for (auto _ : state) {
            if (!fine)
                continue;
            const Side first = oursFirst ? Ours : Peer;
            fine = press(first, true) && press(first == Ours ? Peer : Ours, true);
            oursFirst = !oursFirst;
        }
        if (!fine) {
            failBenchmark(state, error.c_str());
        } else if (!times[Ours].empty()) {
            const double load = loadAverage();
            const double oursMedian = percentileOf(times[Ours], 0.5);
            const double oursP99 = percentileOf(times[Ours], 0.99);
            const double oursMax = percentileOf(times[Ours], 1.0);
            const double peerMedian = percentileOf(times[Peer], 0.5);
            const double peerP99 = percentileOf(times[Peer], 0.99);
            state.counters["p50_us"] = oursMedian * 1e3;
            state.counters["p99_us"] = oursP99 * 1e3;
            state.counters["max_us"] = oursMax * 1e3;
            state.counters["peer_p50_us"] = peerMedian * 1e3;
            state.counters["peer_p99_us"] = peerP99 * 1e3;
            state.counters["ratio"] = oursMedian / peerMedian;
            state.counters["load"] = load;
            static std::string figures;
            figures = "press to queue over " + std::to_string(times[Ours].size()) + " presses: p50 "
                + std::to_string(oursMedian * 1e3) + " us, p99 " + std::to_string(oursP99 * 1e3) + " us, max "
                + std::to_string(oursMax * 1e3) + " us; peer p50 " + std::to_string(peerMedian * 1e3) + " us, p99 "
                + std::to_string(peerP99 * 1e3) + " us; ratio of the medians " + std::to_string(oursMedian / peerMedian)
                + "; load " + std::to_string(load) + (watcher.isRealTime() ? "" : "; the watcher ran at normal priority");
            std::fprintf(stderr, "%s\n", figures.c_str());
            if (oursP99 > kLimitMilliseconds) {
                figures = "the 99th percentile is above " + std::to_string(kLimitMilliseconds) + " ms: " + figures;
                failBenchmark(state, figures.c_str());
            }
        }
    }
    closeMainWindowWithPhrase(instrument.get(), panel, wave, root);
}
BENCHMARK(BM_KeyboardCellPressToTheInstrumentsQueue)->Iterations(kPresses)->Unit(benchmark::kMillisecond);

} // namespace
