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
// 50 ms), for tests that score detected notes against generated ones.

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

// One F-measure per pair of reference and estimate, in order; empty (with
// the tool's output in `output`) when mir_eval cannot run.
inline std::vector<double> transcriptionFMeasures(const std::vector<std::pair<NoteList, NoteList>>& pairs,
    const std::filesystem::path& folder, std::string* output)
{
    const char* script = R"(
import sys, numpy, mir_eval
def load(path):
    rows = numpy.loadtxt(path, ndmin=2)
    if rows.size == 0:
        return numpy.zeros((0, 2)), numpy.zeros(0)
    return rows[:, 0:2], rows[:, 2]
for case in sys.argv[1:]:
    truth, estimate = case.split(';')
    ti, tp = load(truth)
    ei, ep = load(estimate)
    print(mir_eval.transcription.precision_recall_f1_overlap(ti, tp, ei, ep)[2] if len(ei) else 0.0)
)";
    std::vector<std::string> arguments { kPython, "-c", script };
    for (size_t i = 0; i < pairs.size(); ++i) {
        const std::filesystem::path truth = folder / ("truth" + std::to_string(i) + ".txt");
        const std::filesystem::path estimate = folder / ("estimate" + std::to_string(i) + ".txt");
        std::ofstream(truth) << noteListText(pairs[i].first);
        std::ofstream(estimate) << noteListText(pairs[i].second);
        arguments.push_back(truth.string() + ";" + estimate.string());
    }
    const ProgramRun run = runProgram(arguments);
    if (output)
        *output = run.output;
    if (run.exitCode != 0)
        return {};
    return numbersInColumn(run.output, 0);
}
