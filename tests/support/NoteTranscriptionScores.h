#pragma once

#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "GNFoundation/GNList.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tools/OVPhraseSynthesizer.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Note lists as mir_eval reads them (onset, offset in seconds and hertz per
// line) and mir_eval's transcription F-measure at its defaults (onsets
// within 50 ms, pitch within 50 cents, offsets within 20 % of the note or
// 50 ms) or its onset F-measure (onsets within 50 ms), for tests that score
// detected notes against generated ones.

using NoteList = std::vector<std::array<double, 3>>;

inline std::string noteListText(const NoteList& notes)
{
    std::ostringstream out;
    out.precision(9);
    for (const auto& note : notes)
        out << note[0] << ' ' << note[1] << ' ' << note[2] << '\n';
    return out.str();
}

// The pitched notes of a generated phrase.
inline NoteList phraseTruthNotes(const OVPhrase& phrase)
{
    NoteList notes;
    for (const OVPhraseNote& note : phrase.notes)
        if (note.isPitched())
            notes.push_back({ note.onset, note.offset, 8.1757989 * std::exp2(note.getPitchCents() / 1200.0) });
    return notes;
}

// The wave's notes but its silences and noise.
inline NoteList waveTonalNotes(SVSourceWave* wave)
{
    NoteList notes;
    GNList* list = wave->getNotes();
    for (int32_t i = 0; i < list->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(list->getObjectAtIndex(i));
        if (note->getNoteType() == SVMelodyNote::TypeSilence || note->getNoteType() == SVMelodyNote::TypeNoise)
            continue;
        notes.push_back({ note->getStartInSourceWave(), note->getEndInSourceWave(),
            8.1757989 * std::exp2(note->getPitch() / 1200.0) });
    }
    return notes;
}

// A reference and the estimates scored against it.
struct TranscriptionCase {
    NoteList truth;
    std::vector<NoteList> estimates;
};

// Per case, the F-measure of each estimate in order by mir_eval's measure
// `score`, a Python expression of the truth's intervals and pitches (ti,
// tp) and the estimate's (ei, ep) (0 for an empty estimate); empty, with
// the tool's output in `output`, when mir_eval cannot run. The note lists
// are written into `folder`.
inline std::vector<std::vector<double>> mirEvalFMeasures(const std::vector<TranscriptionCase>& cases,
    const std::filesystem::path& folder, std::string* output, const std::string& score)
{
    const std::string script = R"(
import sys, numpy, mir_eval
def load(path):
    rows = numpy.loadtxt(path, ndmin=2)
    if rows.size == 0:
        return numpy.zeros((0, 2)), numpy.zeros(0)
    return rows[:, 0:2], rows[:, 2]
for case in sys.argv[1:]:
    paths = case.split(';')
    ti, tp = load(paths[0])
    scores = []
    for path in paths[1:]:
        ei, ep = load(path)
        scores.append()" + score + R"( if len(ei) else 0.0)
    print(' '.join(str(score) for score in scores))
)";
    std::vector<std::string> arguments { kPython, "-c", script };
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string stem = "transcription" + std::to_string(i);
        std::string argument = (folder / (stem + "-truth.txt")).string();
        std::ofstream(argument) << noteListText(cases[i].truth);
        for (size_t k = 0; k < cases[i].estimates.size(); ++k) {
            const std::string estimate = (folder / (stem + "-" + std::to_string(k) + ".txt")).string();
            std::ofstream(estimate) << noteListText(cases[i].estimates[k]);
            argument += ";" + estimate;
        }
        arguments.push_back(argument);
    }
    const ProgramRun run = runProgram(arguments);
    if (output)
        *output = run.output;
    if (run.exitCode != 0)
        return {};
    std::vector<std::vector<double>> scores;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream values(line);
        std::vector<double> row;
        for (double value; values >> value;)
            row.push_back(value);
        if (!row.empty())
            scores.push_back(row);
    }
    return scores;
}

// mir_eval's transcription F-measure at its defaults, per case and estimate.
inline std::vector<std::vector<double>> transcriptionFMeasures(const std::vector<TranscriptionCase>& cases,
    const std::filesystem::path& folder, std::string* output)
{
    return mirEvalFMeasures(cases, folder, output, "mir_eval.transcription.precision_recall_f1_overlap(ti, tp, ei, ep)[2]");
}

// mir_eval's onset F-measure of the notes' starts: an onset counts when it
// lies within 50 ms of a true one, each matched once.
inline std::vector<std::vector<double>> onsetFMeasures(const std::vector<TranscriptionCase>& cases,
    const std::filesystem::path& folder, std::string* output)
{
    return mirEvalFMeasures(cases, folder, output, "mir_eval.onset.f_measure(ti[:, 0], ei[:, 0], window=0.05)[0]");
}
