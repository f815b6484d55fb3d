#pragma once

// A WAVE of sine tones of known onsets, lengths and keys, written with sox,
// marked as a loop of whole beats at a tempo, with the table of its notes
// beside it as the measuring scripts read the demo bank's truth. A test
// program that includes this links OrvoSoundbankWriting.

#include "tests/support/ShownProgram.h"
#include "tools/OVSoundbankWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// A sine tone of the WAVE: its onset and length in seconds, its key and
// frequency.
struct KnownTone {
    double onset;
    double length;
    int32_t midi;
    double hertz;
};

// The frequency of the key, `cents` above equal temperament on A 440.
inline double keyHertz(int32_t midi, double cents = 0.0)
{
    return 440.0 * std::pow(2.0, (midi - 69 + cents / 100.0) / 12.0);
}

// The tones written with sox into `wave` (44.1 kHz, 16 bits, undithered,
// so the same bytes every run), silence after the last up to the end of
// the loop, marked as a loop of `beats` beats at `bpm` with bar 1 at its
// start (detection alone would not find the tempo from so few notes); their
// table beside it as `table`, each note at its key (its cents 0, whatever
// the tone's frequency). sox's output on failure.
inline std::string writeKnownTones(const std::string& wave, const std::string& table,
    const std::vector<KnownTone>& tones, int32_t beats, double bpm)
{
    std::vector<std::string> sox { "/usr/bin/sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", wave };
    std::string notes;
    double end = 0.0;
    const double loopEnd = beats * 60.0 / bpm;
    for (const KnownTone& tone : tones) {
        if (end > 0.0)
            sox.push_back(":");
        const bool last = &tone == &tones.back();
        const double after = last ? std::max(0.0, loopEnd - tone.onset - tone.length) : 0.0;
        sox.insert(sox.end(), { "synth", std::to_string(tone.length), "sine", std::to_string(tone.hertz), "fade",
                                  "0.005", std::to_string(tone.length), "0.005", "pad",
                                  std::to_string(std::max(0.0, tone.onset - end)), std::to_string(after) });
        end = tone.onset + tone.length;
        notes += std::string(notes.empty() ? "" : ", ") + "{\"onset\": " + std::to_string(tone.onset)
            + ", \"offset\": " + std::to_string(end) + ", \"midi\": " + std::to_string(tone.midi)
            + ", \"cents\": 0}";
    }
    std::string output;
    if (runTool(sox, &output) != 0)
        return "sox failed: " + output;
    OVSoundbankWriter::appendLoopChunk(wave, beats, bpm);
    std::ofstream(table) << "{\"phrases\": [{\"path\": \"" << wave << "\", \"notes\": [" << notes << "]}]}\n";
    return std::string();
}
