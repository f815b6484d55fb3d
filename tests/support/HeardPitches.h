#pragma once

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// What aubio's pitch tracker (YIN over 2048 frames, hop 256) hears as the
// median pitch (Hz) inside each window (start, end in seconds) of the file;
// 0 for a window where it hears none.
inline std::vector<double> heardPitches(const std::filesystem::path& wave,
    const std::vector<std::pair<double, double>>& windows)
{
    std::vector<std::string> arguments = { kPython, "-c",
        "import sys, numpy, soundfile, aubio\n"
        "x, rate = soundfile.read(sys.argv[1], dtype='float32')\n"
        "detector = aubio.pitch('yin', 2048, 256, rate)\n"
        "detector.set_unit('Hz')\n"
        "heard = [(i / rate, detector(numpy.ascontiguousarray(x[i:i + 256]))[0])\n"
        "         for i in range(0, len(x) - 255, 256)]\n"
        "args = [float(a) for a in sys.argv[2:]]\n"
        "for start, end in zip(args[0::2], args[1::2]):\n"
        "    inside = [h for t, h in heard if start <= t < end and h > 0]\n"
        "    print(numpy.median(inside) if inside else 0.0)\n",
        wave.string() };
    for (const auto& [start, end] : windows) {
        arguments.push_back(std::to_string(start));
        arguments.push_back(std::to_string(end));
    }
    const ProgramRun run = runProgram(arguments);
    EXPECT_EQ(run.exitCode, 0) << "python3 with aubio and soundfile is needed: " << run.output;
    std::vector<double> pitches;
    std::istringstream lines(run.output);
    double pitch = 0.0;
    while (lines >> pitch)
        pitches.push_back(pitch);
    return pitches;
}
