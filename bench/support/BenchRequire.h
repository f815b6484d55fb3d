#pragma once

#include <benchmark/benchmark.h>

#include <string>

// A limit a benchmark must hold, such as a speed ratio against its peer:
// when it does not, `message` is printed after every benchmark has run (the
// benchmark's own line keeps its figures) and the program ends with a
// failure.
void GNBenchRequire(bool holds, const std::string& message);
