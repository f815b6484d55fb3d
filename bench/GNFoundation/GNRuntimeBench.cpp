// The object runtime next to the standard library doing the same job, in the
// same program: creation and release, reference counting, the validity test,
// autorelease pools, dictionaries with their hash index, notifications and the
// log's caller side.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// The standard library's counterpart of a plain object: a polymorphic class
// of the same size (table of virtual operations, count, marker, serial).
class PeerObject {
public:
    virtual ~PeerObject() = default;
    virtual int value() { return _count; }

private:
    int32_t _count = 1;
    [[maybe_unused]] uint32_t _marker = 0;
    [[maybe_unused]] uint64_t _serial = 0;
};
static_assert(sizeof(PeerObject) == sizeof(GNObject));

// --- Creation and release ------------------------------------------------------

using Clock = std::chrono::steady_clock;

double nanosecondsBetween(Clock::time_point start, Clock::time_point end, int64_t count)
{
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(count);
}

// Reports the medians of ours and of the peer, named, and fails the
// benchmark with the message when ours passes the limit times the peer's.
void reportMedians(benchmark::State& state, std::vector<double>& ours, std::vector<double>& peer, const char* peerName,
    double limit, const char* message)
{
    const double oursMedian = medianOf(ours);
    const double peerMedian = medianOf(peer);
    state.counters["ours_ns"] = oursMedian;
    state.counters[peerName] = peerMedian;
    reportRatio(state, "ratio", oursMedian, peerMedian, limit, message);
}

// Ours and the peer in alternating turns, each turn a callable answering
// nanoseconds per item; reports both medians, ours and the peer's (named),
// and fails the benchmark with the message when the median of the turns'
// ratios passes the limit.
template <typename Ours, typename Peer>
void compareTurns(benchmark::State& state, Ours ourTurn, Peer peerTurn, const char* peerName, double limit,
    const char* message)
{
    AlternatingTurns inTurns(ourTurn, peerTurn);
    const TurnRatios& turns = inTurns.run(state);
    state.counters["ours_ns"] = turns.oursMedian();
    state.counters[peerName] = turns.peerMedian();
    reportTurnRatios(state, "ratio", turns, limit, message);
}

// Holds the threads of a round until all have come, spinning: the phases
// are short, and a sleeping thread would start late.
class SpinBarrier {
public:
    explicit SpinBarrier(int count)
        : _count(count)
    {
    }
    void arriveAndWait()
    {
        const int phase = _phase.load(std::memory_order_acquire);
        if (_arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == _count) {
            _arrived.store(0, std::memory_order_relaxed);
            _phase.store(phase + 1, std::memory_order_release);
            return;
        }
        while (_phase.load(std::memory_order_acquire) == phase)
            std::this_thread::yield();
    }

private:
    const int _count;
    std::atomic<int> _arrived { 0 };
    std::atomic<int> _phase { 0 };
};

// Ours and the peer in turns on the same threads, so that both see the same
// load of the machine: each round every thread creates and releases a batch
// of objects and, once all are done, news and deletes as many, or the other
// way round every other round. A phase
// lasts from the first thread's start to the last one's end; its time is
// that wall time per object. Fails when the median of ours passes the limit
// times the peer's.
void createAndReleaseInTurns(benchmark::State& state, double limit)
{
    constexpr int kBatch = 20000;
    const auto threadCount = static_cast<int>(state.range(0));
    std::vector<double> ours;
    std::vector<double> peer;
    bool oursFirst = true;
    for (auto _ : state) {
        // Per thread: start and end of its batch of ours, and of the peer's.
        std::vector<std::array<Clock::time_point, 4>> marks(static_cast<size_t>(threadCount));
        SpinBarrier sync(threadCount);
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&sync, &mark = marks[static_cast<size_t>(t)], oursFirst] {
                auto ourBatch = [&] {
                    sync.arriveAndWait();
                    mark[0] = Clock::now();
                    for (int i = 0; i < kBatch; ++i) {
                        GNOwned<GNObject> object = GNObject::allocAndInit();
                        benchmark::DoNotOptimize(object.get());
                    }
                    mark[1] = Clock::now();
                };
                auto peerBatch = [&] {
                    sync.arriveAndWait();
                    mark[2] = Clock::now();
                    for (int i = 0; i < kBatch; ++i) {
                        auto* object = new PeerObject();
                        benchmark::DoNotOptimize(object);
                        delete object;
                    }
                    mark[3] = Clock::now();
                };
                if (oursFirst) {
                    ourBatch();
                    peerBatch();
                } else {
                    peerBatch();
                    ourBatch();
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        auto span = [&](size_t start, size_t end) {
            Clock::time_point first = marks[0][start];
            Clock::time_point last = marks[0][end];
            for (const auto& mark : marks) {
                first = std::min(first, mark[start]);
                last = std::max(last, mark[end]);
            }
            return nanosecondsBetween(first, last, int64_t(kBatch) * threadCount);
        };
        ours.push_back(span(0, 1));
        peer.push_back(span(2, 3));
        oursFirst = !oursFirst;
    }
    reportMedians(state, ours, peer, "new_delete_ns", limit,
        "creating and releasing passes its limit against new and delete");
}

void BM_CreateAndRelease_InTurnsOneThread(benchmark::State& state)
{
    createAndReleaseInTurns(state, 3.0);
}
BENCHMARK(BM_CreateAndRelease_InTurnsOneThread)->Arg(1)->Iterations(41)->Unit(benchmark::kMillisecond);

void BM_CreateAndRelease_InTurnsFourThreads(benchmark::State& state)
{
    createAndReleaseInTurns(state, 4.0);
}
BENCHMARK(BM_CreateAndRelease_InTurnsFourThreads)->Arg(4)->Iterations(41)->Unit(benchmark::kMillisecond);

// --- Reference counting ------------------------------------------------------------

// A retain and a release against a shared_ptr copy, in turns of a few
// microseconds, every other turn the peer first; fails when the median of
// the turns' ratios passes 1, ours taking longer than the copy.
void BM_RetainRelease_InTurns(benchmark::State& state)
{
    constexpr int kCalls = 512;
    GNOwned<GNObject> object = GNObject::allocAndInit();
    GNObject* shared = object.get();
    auto peerObject = std::make_shared<PeerObject>();
    const auto ourTurn = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            shared->retain();
            shared->release();
            benchmark::ClobberMemory();
        }
        return nanosecondsBetween(start, Clock::now(), kCalls);
    };
    const auto peerTurn = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            std::shared_ptr<PeerObject> copy = peerObject;
            benchmark::DoNotOptimize(copy.get());
            benchmark::ClobberMemory();
        }
        return nanosecondsBetween(start, Clock::now(), kCalls);
    };
    compareTurns(state, ourTurn, peerTurn, "shared_ptr_ns", 1.0,
        "a retain and a release take longer than a shared_ptr copy");
}
BENCHMARK(BM_RetainRelease_InTurns)->Iterations(4001);

// --- Validity test under churn -------------------------------------------------------

// Four threads time single validity tests of their own objects while two
// others create and free objects as fast as they can; reports the 99.9th
// percentile of one call in nanoseconds.
void BM_ValidityTest_Percentile999UnderChurn(benchmark::State& state)
{
    constexpr int kCheckers = 4;
    constexpr int kChurners = 2;
    constexpr int kSamplesPerChecker = 200000;
    double p999 = 0;
    double median = 0;
    for (auto _ : state) {
        std::atomic<bool> stop { false };
        std::vector<std::thread> churners;
        for (int c = 0; c < kChurners; ++c) {
            churners.emplace_back([&] {
                while (!stop.load(std::memory_order_relaxed)) {
                    GNOwned<GNObject> object = GNObject::allocAndInit();
                    benchmark::DoNotOptimize(object.get());
                }
            });
        }
        std::vector<std::vector<double>> samples(kCheckers);
        std::vector<std::thread> checkers;
        for (int c = 0; c < kCheckers; ++c) {
            checkers.emplace_back([&samples, c] {
                std::vector<GNOwned<GNObject>> own;
                for (int i = 0; i < 64; ++i)
                    own.push_back(GNObject::allocAndInit());
                std::vector<double>& mine = samples[c];
                mine.reserve(kSamplesPerChecker);
                for (int i = 0; i < kSamplesPerChecker; ++i) {
                    GNObject* object = own[static_cast<size_t>(i) % own.size()].get();
                    auto start = std::chrono::steady_clock::now();
                    bool valid = GNIsValidObject(object);
                    auto end = std::chrono::steady_clock::now();
                    benchmark::DoNotOptimize(valid);
                    mine.push_back(std::chrono::duration<double, std::nano>(end - start).count());
                }
            });
        }
        for (std::thread& checker : checkers)
            checker.join();
        stop.store(true);
        for (std::thread& churner : churners)
            churner.join();
        std::vector<double> all;
        for (const auto& mine : samples)
            all.insert(all.end(), mine.begin(), mine.end());
        std::sort(all.begin(), all.end());
        p999 = all[all.size() * 999 / 1000];
        median = all[all.size() / 2];
    }
    state.counters["p99.9_ns"] = p999;
    state.counters["median_ns"] = median;
    checkTimeLimit(state, p999 * 1e-9, 1e-6);
}
BENCHMARK(BM_ValidityTest_Percentile999UnderChurn)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- Autorelease pools -------------------------------------------------------------------

// Handing 1000 objects to a pool and draining it (which frees them) against
// collecting 1000 pointers in a vector and deleting them, in turns, every
// other round the peer first; the objects are made before each timed part.
// Fails when the median of the rounds' ratios passes 2, ours taking more
// than twice the peer per object.
void BM_Autorelease1000AndDrain_InTurns(benchmark::State& state)
{
    constexpr int kObjects = 1000;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    std::vector<GNObject*> objects(kObjects);
    std::vector<PeerObject*> peerObjects(kObjects);
    std::vector<PeerObject*> collected;
    collected.reserve(kObjects);
    auto ourTurn = [&] {
        for (GNObject*& object : objects)
            object = GNObject::allocAndInit().detach();
        const auto start = Clock::now();
        for (GNObject* object : objects)
            object->autorelease();
        pool->drain();
        return nanosecondsBetween(start, Clock::now(), kObjects);
    };
    auto peerTurn = [&] {
        for (PeerObject*& object : peerObjects)
            object = new PeerObject();
        const auto start = Clock::now();
        for (PeerObject* object : peerObjects)
            collected.push_back(object);
        for (PeerObject* object : collected)
            delete object;
        collected.clear();
        return nanosecondsBetween(start, Clock::now(), kObjects);
    };
    compareTurns(state, ourTurn, peerTurn, "vector_delete_ns", 2.0,
        "autoreleasing and draining take more than twice vector and delete");
}
BENCHMARK(BM_Autorelease1000AndDrain_InTurns)->Iterations(2001);

// --- Dictionaries ------------------------------------------------------------------------

std::vector<std::string> keyTexts(int64_t count)
{
    std::vector<std::string> texts;
    for (int64_t i = 0; i < count; ++i)
        texts.push_back("key-" + std::to_string(i * 7919));
    return texts;
}

// Adding n keys and looking one up, against std::unordered_map doing the
// same, in turns; fails past 3 times the map. The items are keys, so the
// time per item stays flat when adding grows as n. Both sides make each key
// from its text inside the loop, as a program adding new names does: the map
// copies each text into a std::string, the dictionary gets a new GNString.
constexpr double kDictionaryLimit = 3.0;

void BM_DictionaryAddKeysAndLookUp_InTurns(benchmark::State& state)
{
    const std::vector<std::string> texts = keyTexts(state.range(0));
    GNOwned<GNObject> value = GNObject::allocAndInit();
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    auto peerValue = std::make_shared<PeerObject>();
    const auto ours = [&] {
        GNOwned<GNDictionary> dictionary = GNDictionary::allocAndInit();
        dictionary->setUsesHashIndex(true);
        for (const std::string& text : texts) {
            GNOwned<GNString> key = GNString::createRetainedWithCString(text.c_str());
            dictionary->setObjectForKey(value, key);
        }
        GNOwned<GNString> probe = GNString::createRetainedWithCString(texts[texts.size() / 2].c_str());
        benchmark::DoNotOptimize(dictionary->getObjectForKey(probe));
        pool->drain();
    };
    const auto peer = [&] {
        std::unordered_map<std::string, std::shared_ptr<PeerObject>> map;
        for (const std::string& text : texts)
            map[std::string(text.c_str())] = peerValue;
        benchmark::DoNotOptimize(map.find(std::string(texts[texts.size() / 2].c_str())));
    };
    compareCallsInTurns(state, ours, peer, 1, kDictionaryLimit);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DictionaryAddKeysAndLookUp_InTurns)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// --- Notifications -----------------------------------------------------------------------

class CountingObserver : public GNObject {
public:
    void handleNotification(GNNotification*) override { ++_count; }
    int _count = 0;
};

// A post that 1 of 101 observers wants, against a post that its one observer
// wants, in turns; fails past 2 times the single post. The 100 others watch
// the same name from other senders, so that the center has to pass over
// them for every post; the single post's name has no other observer.
constexpr double kCrowdedPostLimit = 2.0;
constexpr int kPostsPerTurn = 200;

void BM_PostNotification_OneOf101AgainstOneObserver_InTurns(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNOwned<GNString> crowded = GNString::createRetainedWithCString("BenchCrowded");
    GNOwned<GNString> alone = GNString::createRetainedWithCString("BenchAlone");
    std::vector<GNOwned<CountingObserver>> others;
    std::vector<GNOwned<GNObject>> otherSenders;
    for (int i = 0; i < 100; ++i) {
        otherSenders.push_back(GNObject::allocAndInit());
        others.push_back(GNOwned<CountingObserver>(new CountingObserver()));
        others.back()->init();
        center->addObserver(others.back(), crowded, otherSenders.back());
    }
    GNOwned<GNObject> sender = GNObject::allocAndInit();
    GNOwned<CountingObserver> crowdedReceiver(new CountingObserver());
    crowdedReceiver->init();
    center->addObserver(crowdedReceiver, crowded, sender);
    GNOwned<CountingObserver> aloneReceiver(new CountingObserver());
    aloneReceiver->init();
    center->addObserver(aloneReceiver, alone, sender);
    int crowdedPosts = 0;
    int alonePosts = 0;
    const auto ours = [&] {
        center->postNotification(crowded, sender, nullptr, GNPostNow, 0);
        pool->drain();
        ++crowdedPosts;
    };
    const auto peer = [&] {
        center->postNotification(alone, sender, nullptr, GNPostNow, 0);
        pool->drain();
        ++alonePosts;
    };
    compareCallsInTurns(state, ours, peer, kPostsPerTurn, kCrowdedPostLimit);
    int misdelivered = 0;
    for (const auto& observer : others) {
        misdelivered += observer->_count;
        center->removeObserver(observer, nullptr, nullptr);
    }
    center->removeObserver(crowdedReceiver, nullptr, nullptr);
    center->removeObserver(aloneReceiver, nullptr, nullptr);
    if (crowdedReceiver->_count != crowdedPosts || aloneReceiver->_count != alonePosts || misdelivered != 0)
        state.SkipWithError("the notification reached the wrong observers");
}
BENCHMARK(BM_PostNotification_OneOf101AgainstOneObserver_InTurns)->Iterations(101);

// --- The log, caller's side ----------------------------------------------------------------

// The writer thread prints every line: standard output goes to /dev/null
// while the benchmark runs, so that only the caller's side is measured.
class SilencedStandardOutput {
public:
    SilencedStandardOutput()
    {
        fflush(stdout);
        _saved = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~SilencedStandardOutput()
    {
        GNLogFlush();
        fflush(stdout);
        dup2(_saved, STDOUT_FILENO);
        close(_saved);
    }

private:
    int _saved;
};

void BM_LogShortLine_GNLog(benchmark::State& state)
{
    SilencedStandardOutput silence;
    int i = 0;
    for (auto _ : state)
        GNLog("buffer %d took %d us", ++i, 42);
}
BENCHMARK(BM_LogShortLine_GNLog);

void BM_LogShortLine_Snprintf(benchmark::State& state)
{
    char line[128];
    int i = 0;
    for (auto _ : state) {
        int length = snprintf(line, sizeof line, "buffer %d took %d us", ++i, 42);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_LogShortLine_Snprintf);

} // namespace
