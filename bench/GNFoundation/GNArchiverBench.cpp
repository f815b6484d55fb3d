// Archiving a list of strings with the binary archiver, next to writing the
// same values (the class table, the class of every object, the list's
// references and every string, each as a tagged big-endian value) into a
// std::vector<uint8_t>. Both grow linearly: eight times the strings take at
// most ten times as long.
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

constexpr int64_t kSmall = 10000;
constexpr int64_t kLarge = 80000;
// Eight times the objects in at most this many times the time.
constexpr double kMaximumGrowth = 10.0;

std::vector<std::string> takeNames(int64_t count)
{
    std::vector<std::string> names;
    for (int64_t i = 0; i < count; ++i)
        names.push_back("take " + std::to_string(i * 7919));
    return names;
}

GNOwned<GNList> listOfStrings(const std::vector<std::string>& names)
{
    GNOwned<GNList> list = GNList::allocAndInit();
    for (const std::string& name : names)
        list->addObject(GNString::createWithCString(name.c_str()));
    return list;
}

// The typed stream's forms: a tag, then the value in big-endian order.
class VectorWriter {
public:
    explicit VectorWriter(std::vector<uint8_t>& bytes)
        : _bytes(bytes)
    {
    }
    void writeInt(int32_t value)
    {
        const auto bits = static_cast<uint32_t>(value);
        const uint8_t tagged[5] = { 'i', uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits) };
        _bytes.insert(_bytes.end(), tagged, tagged + 5);
    }
    void writeChar(char value)
    {
        _bytes.push_back('c');
        _bytes.push_back(uint8_t(value));
    }
    void writeString(const std::string& text)
    {
        _bytes.push_back('*');
        writeInt(static_cast<int32_t>(text.size()));
        _bytes.insert(_bytes.end(), text.begin(), text.end());
    }

private:
    std::vector<uint8_t>& _bytes;
};

// The same values the archiver writes for the list and its strings.
size_t writeWithVector(const std::vector<std::string>& names)
{
    std::vector<uint8_t> bytes;
    VectorWriter writer(bytes);
    const auto count = static_cast<int32_t>(names.size());
    writer.writeInt(1);
    writer.writeInt(2);
    writer.writeInt(1);
    writer.writeInt(3);
    writer.writeString("GNList");
    writer.writeInt(2);
    writer.writeInt(3);
    writer.writeString("GNString");
    writer.writeInt(count + 1);
    writer.writeInt(1);
    for (int32_t i = 0; i < count; ++i)
        writer.writeInt(2);
    writer.writeChar('N');
    writer.writeChar('N');
    writer.writeInt(count);
    for (int32_t i = 0; i < count; ++i)
        writer.writeInt(i + 2);
    for (const std::string& name : names)
        writer.writeString(name);
    return bytes.size();
}

int64_t archiveWithArchiver(GNList* list)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNData* data = GNArchiver::create()->getDataForRootObject(list);
    return data ? data->getLength() : -1;
}

void BM_ArchiveStrings_GNArchiver(benchmark::State& state)
{
    const std::vector<std::string> names = takeNames(state.range(0));
    GNOwned<GNList> list = listOfStrings(names);
    for (auto _ : state) {
        if (archiveWithArchiver(list.get()) < 0)
            state.SkipWithError("the archiver failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ArchiveStrings_GNArchiver)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

void BM_ArchiveStrings_VectorPeer(benchmark::State& state)
{
    const std::vector<std::string> names = takeNames(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(writeWithVector(names));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ArchiveStrings_VectorPeer)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

// Both sizes in turns, so that both see the same load of the machine,
// every other turn the large list first: reports the median times, how the
// archiver's time grows from the small list to the eight times larger one
// (the median of the turns' growths) and its ratio to the peer. Fails when
// the growth passes the limit. Each side is timed by the processor time it
// uses: on a busy machine a time slice another program takes (several
// milliseconds) lands on one side of a turn and would pass for growth.
void BM_ArchiveStrings_GrowthInTurns(benchmark::State& state)
{
    const std::vector<std::string> smallNames = takeNames(kSmall);
    const std::vector<std::string> largeNames = takeNames(kLarge);
    GNOwned<GNList> small = listOfStrings(smallNames);
    GNOwned<GNList> large = listOfStrings(largeNames);
    // Each run starts from the same state of the allocator: what one run
    // freed would otherwise spare the next its page faults.
    const auto timed = [](auto&& work) {
        malloc_trim(0);
        const double start = processorMilliseconds();
        benchmark::DoNotOptimize(work());
        return processorMilliseconds() - start;
    };
    std::vector<double> peerLarge;
    AlternatingTurns growth([&] { return timed([&] { return archiveWithArchiver(large.get()); }); },
        [&] { return timed([&] { return archiveWithArchiver(small.get()); }); });
    for (size_t turn = 0; turn < kWarmUpTurns; ++turn)
        growth.takeTurn();
    for (auto _ : state) {
        growth.takeTurn();
        peerLarge.push_back(timed([&] { return writeWithVector(largeNames); }));
    }
    const TurnRatios& turns = growth.turns();
    if (turns.count() == 0)
        return;
    const double peer_ms = medianOf(peerLarge);
    state.counters["ours_10k_ms"] = turns.peerMedian();
    state.counters["ours_80k_ms"] = turns.oursMedian();
    state.counters["vector_80k_ms"] = peer_ms;
    state.counters["ratio_80k"] = turns.oursMedian() / peer_ms;
    reportTurnRatios(state, "growth_8x", turns, kMaximumGrowth, "archiving grows faster than the number of objects");
}
BENCHMARK(BM_ArchiveStrings_GrowthInTurns)->Iterations(kMinimumTurns)->Unit(benchmark::kMillisecond);

} // namespace
