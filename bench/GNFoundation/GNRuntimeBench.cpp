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

#include <benchmark/benchmark.h>

#include <algorithm>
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

void BM_CreateAndRelease_GNObject(benchmark::State& state)
{
    for (auto _ : state) {
        GNOwned<GNObject> object = GNObject::allocAndInit();
        benchmark::DoNotOptimize(object.get());
    }
}
BENCHMARK(BM_CreateAndRelease_GNObject)->Threads(1)->Threads(4)->UseRealTime();

void BM_CreateAndRelease_NewDelete(benchmark::State& state)
{
    for (auto _ : state) {
        auto* object = new PeerObject();
        benchmark::DoNotOptimize(object);
        delete object;
    }
}
BENCHMARK(BM_CreateAndRelease_NewDelete)->Threads(1)->Threads(4)->UseRealTime();

// --- Reference counting ------------------------------------------------------------

void BM_RetainRelease_GNObject(benchmark::State& state)
{
    GNOwned<GNObject> object = GNObject::allocAndInit();
    GNObject* shared = object.get();
    for (auto _ : state) {
        shared->retain();
        shared->release();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RetainRelease_GNObject);

void BM_RetainRelease_SharedPtrCopy(benchmark::State& state)
{
    auto object = std::make_shared<PeerObject>();
    for (auto _ : state) {
        std::shared_ptr<PeerObject> copy = object;
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RetainRelease_SharedPtrCopy);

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
}
BENCHMARK(BM_ValidityTest_Percentile999UnderChurn)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- Autorelease pools -------------------------------------------------------------------

// The objects exist before the timed part on both sides: handing each to
// the pool and draining it (which frees them) against collecting pointers
// and deleting them.
void BM_Autorelease1000AndDrain_GNAutoreleasePool(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    std::vector<GNObject*> objects(1000);
    for (auto _ : state) {
        state.PauseTiming();
        for (GNObject*& object : objects)
            object = GNObject::allocAndInit().detach();
        state.ResumeTiming();
        for (GNObject* object : objects)
            object->autorelease();
        pool->drain();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Autorelease1000AndDrain_GNAutoreleasePool);

void BM_Autorelease1000AndDrain_VectorDelete(benchmark::State& state)
{
    std::vector<PeerObject*> objects(1000);
    std::vector<PeerObject*> collected;
    collected.reserve(1024);
    for (auto _ : state) {
        state.PauseTiming();
        for (PeerObject*& object : objects)
            object = new PeerObject();
        state.ResumeTiming();
        for (PeerObject* object : objects)
            collected.push_back(object);
        for (PeerObject* object : collected)
            delete object;
        collected.clear();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Autorelease1000AndDrain_VectorDelete);

// --- Dictionaries ------------------------------------------------------------------------

std::vector<std::string> keyTexts(int64_t count)
{
    std::vector<std::string> texts;
    for (int64_t i = 0; i < count; ++i)
        texts.push_back("key-" + std::to_string(i * 7919));
    return texts;
}

// Adding n keys and looking one up; the items are keys, so the time per item
// stays flat when adding grows as n. Both sides make each key from its text
// inside the loop, as a program adding new names does: the map copies each
// text into a std::string, the dictionary gets a new GNString.
void BM_DictionaryAddKeysAndLookUp_GNDictionary(benchmark::State& state)
{
    const std::vector<std::string> texts = keyTexts(state.range(0));
    GNOwned<GNObject> value = GNObject::allocAndInit();
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    for (auto _ : state) {
        GNOwned<GNDictionary> dictionary = GNDictionary::allocAndInit();
        dictionary->setUsesHashIndex(true);
        for (const std::string& text : texts) {
            GNOwned<GNString> key = GNString::createRetainedWithCString(text.c_str());
            dictionary->setObjectForKey(value, key);
        }
        GNOwned<GNString> probe = GNString::createRetainedWithCString(texts[texts.size() / 2].c_str());
        benchmark::DoNotOptimize(dictionary->getObjectForKey(probe));
        pool->drain();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DictionaryAddKeysAndLookUp_GNDictionary)->Arg(1000)->Arg(10000);

void BM_DictionaryAddKeysAndLookUp_UnorderedMap(benchmark::State& state)
{
    const std::vector<std::string> texts = keyTexts(state.range(0));
    auto value = std::make_shared<PeerObject>();
    for (auto _ : state) {
        std::unordered_map<std::string, std::shared_ptr<PeerObject>> map;
        for (const std::string& text : texts)
            map[std::string(text.c_str())] = value;
        benchmark::DoNotOptimize(map.find(std::string(texts[texts.size() / 2].c_str())));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DictionaryAddKeysAndLookUp_UnorderedMap)->Arg(1000)->Arg(10000);

// --- Notifications -----------------------------------------------------------------------

class CountingObserver : public GNObject {
public:
    void handleNotification(GNNotification*) override { ++_count; }
    int _count = 0;
};

// The other observers watch the same name from other senders, so that the
// center has to pass over them for every post.
void postToObservers(benchmark::State& state, int others)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNOwned<GNString> wanted = GNString::createRetainedWithCString("BenchWanted");
    std::vector<GNOwned<CountingObserver>> observers;
    std::vector<GNOwned<GNObject>> otherSenders;
    for (int i = 0; i < others; ++i) {
        otherSenders.push_back(GNObject::allocAndInit());
        observers.push_back(GNOwned<CountingObserver>(new CountingObserver()));
        observers.back()->init();
        center->addObserver(observers.back(), wanted, otherSenders.back());
    }
    GNOwned<GNObject> sender = GNObject::allocAndInit();
    GNOwned<CountingObserver> receiver(new CountingObserver());
    receiver->init();
    center->addObserver(receiver, wanted, sender);
    for (auto _ : state) {
        center->postNotification(wanted, sender, nullptr, GNPostNow, 0);
        pool->drain();
    }
    int misdelivered = 0;
    for (const auto& observer : observers) {
        misdelivered += observer->_count;
        center->removeObserver(observer, nullptr, nullptr);
    }
    center->removeObserver(receiver, nullptr, nullptr);
    if (receiver->_count != int(state.iterations()) || misdelivered != 0)
        state.SkipWithError("the notification reached the wrong observers");
    state.counters["received"] = receiver->_count;
}

void BM_PostNotification_OneOf101ObserversWantsIt(benchmark::State& state)
{
    postToObservers(state, 100);
}
BENCHMARK(BM_PostNotification_OneOf101ObserversWantsIt);

void BM_PostNotification_OneObserver(benchmark::State& state)
{
    postToObservers(state, 0);
}
BENCHMARK(BM_PostNotification_OneObserver);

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
