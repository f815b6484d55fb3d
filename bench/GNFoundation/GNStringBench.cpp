// Making a string from C text and freeing it again, next to std::string doing
// the same. The argument is the text's length: 8 fits std::string's inline
// buffer, 64 does not.

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNString.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string textOfLength(int64_t length)
{
    std::string text;
    for (int64_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

// An owned string, released at the end of each iteration.
void BM_GNString_CreateRetainedAndRelease(benchmark::State& state)
{
    const std::string text = textOfLength(state.range(0));
    for (auto _ : state) {
        GNOwned<GNString> string = GNString::createRetainedWithCString(text.c_str());
        benchmark::DoNotOptimize(string.get());
    }
}

// The autoreleased form; its pool drains every 1000 strings, as an event
// loop's pool would.
void BM_GNString_CreateAutoreleasedAndDrain(benchmark::State& state)
{
    const std::string text = textOfLength(state.range(0));
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    int pending = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GNString::createWithCString(text.c_str()));
        if (++pending == 1000) {
            pool->drain();
            pending = 0;
        }
    }
}

void BM_StdString_ConstructAndDestroy(benchmark::State& state)
{
    const std::string text = textOfLength(state.range(0));
    for (auto _ : state) {
        std::string string(text.c_str());
        benchmark::DoNotOptimize(string.data());
    }
}

}

BENCHMARK(BM_GNString_CreateRetainedAndRelease)->Arg(8)->Arg(64);
BENCHMARK(BM_GNString_CreateAutoreleasedAndDrain)->Arg(8)->Arg(64);
BENCHMARK(BM_StdString_ConstructAndDestroy)->Arg(8)->Arg(64);
