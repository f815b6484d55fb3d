// Saving a melody definition from the definition editor: a 60 s phrase of
// 300 notes, edited in the editor, written back into its definition file
// beside the sound file (the arrangement's scale and bars and the defined
// notes taken into the wave, then the file written), against the pool
// writing the definition file of the same wave directly, in turns: at most
// 1.3x the processor time, by the median of the turns' ratios.
#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVBezierTimeModifier.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVDefEditorView.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNUndoManager.h"

#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"
#include "bench/support/SinePhrase.h"
#include "bench/support/Timing.h"
#include "tests/support/MelodyNoteFixtures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kSeconds = 60.0;
constexpr int32_t kNotes = 300;

GNFilePath* pathOf(const std::string& path)
{
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
}

// A definition editor whose alerts are counted instead of shown: a failed
// write must end the benchmark, not wait for a click.
class CountingDefinitionEditor : public SVDefEditorView {
public:
    int32_t runEditorAlert(GNString*, GNString*, GNString*, GNString*) override
    {
        ++alerts;
        return 0;
    }
    int32_t alerts = 0;
};

// The phrase's sound file, its analysed wave, and an arrangement whose
// melody holds 300 notes of 0.2 s over the whole wave in one segment, shown
// in a definition editor.
struct DefinedPhrase {
    DefinedPhrase()
    {
        folder = std::filesystem::temp_directory_path() / ("gn-defsave-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        wave = writeSinePhrase(folder / "phrase.wav", 44100.0, 0, kSeconds);
        if (wave)
            wave->retain();
        else
            return;
        std::vector<std::pair<double, double>> spans;
        const double length = kSeconds / kNotes;
        for (int32_t i = 0; i < kNotes; ++i)
            spans.emplace_back(i * length, (i + 1) * length);

        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        arrangement->createUndoManager();
        melody = arrangement->addNewTrack()->getMelody();
        SVWaveSegment* segment = segmentWithNotes(wave, 0.0, kSeconds, spans);
        for (int32_t i = 0; i < kNotes; ++i) {
            SVMelodyNote* note = noteAt(segment->getNotes(), i);
            note->_setOrigPitchCenter(5700.0f + 100.0f * static_cast<float>(i % 12));
            note->_setOrigScorePositionQuanta(static_cast<int32_t>(spans[static_cast<size_t>(i)].first * 6144.0));
        }
        segment->getTimeModifier()->takeTimeHandlesOfNotes(segment->getNotes());
        segment->_setMelody(melody);
        addNotesToMelody(melody, segment->getNotes());
        melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, 0);
        arrangement->getUndoManager()->removeAllActions();

        view = GNRef<CountingDefinitionEditor>::adopt(GNAllocAndInit<CountingDefinitionEditor>().detach());
        view->setFrame(0, 0, 900, 529);
        view->setArrangement(arrangement);
        view->setMelodyToDefine(melody);
        view->setCurrentMelody(melody);
    }
    ~DefinedPhrase()
    {
        if (view) {
            view->removeAllReps();
            view.reset();
        }
        if (arrangement) {
            arrangement->getUndoManager()->removeAllActions();
            arrangement->dismantle();
            arrangement.reset();
        }
        if (wave) {
            SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
            wave->release();
        }
        std::filesystem::remove_all(folder);
    }
    DefinedPhrase(const DefinedPhrase&) = delete;
    DefinedPhrase& operator=(const DefinedPhrase&) = delete;

    std::filesystem::path folder;
    SVSourceWave* wave = nullptr;
    GNRef<SVArrangement> arrangement;
    SVMelody* melody = nullptr;
    GNRef<CountingDefinitionEditor> view;
};

void saveDefinitionAgainstThePoolsWrite(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> outer = GNAutoreleasePool::allocAndInit();
    GNThread::getCurrentThread()->setMainThread(true);
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    pool->setInteractive(false);
    DefinedPhrase phrase;
    if (!phrase.wave) {
        failBenchmark(state, "the phrase could not be written");
        return;
    }
    bool allWritten = true;
    // Ours: the editor's save of an edited definition; the peer: the pool
    // writing the same wave's file. Each turn in its own pool, so that what
    // either makes is freed before the next.
    const auto ours = [&] {
        GNOwned<GNAutoreleasePool> inner = GNAutoreleasePool::allocAndInit();
        phrase.view->setDefinitionChanged(true);
        const double start = processorMilliseconds();
        allWritten &= phrase.view->saveDefinition();
        return processorMilliseconds() - start;
    };
    const auto peer = [&] {
        GNOwned<GNAutoreleasePool> inner = GNAutoreleasePool::allocAndInit();
        const double start = processorMilliseconds();
        allWritten &= pool->writeSvdFile(phrase.wave);
        return processorMilliseconds() - start;
    };
    AlternatingTurns taking(ours, peer);
    const TurnRatios& turns = taking.run(state);
    if (!allWritten || phrase.view->alerts > 0) {
        state.SkipWithError("a definition was not written: the benchmark timed a failure");
        return;
    }
    // Both wrote the whole phrase: the file read back holds every note.
    const std::string soundPath = (phrase.folder / "phrase.wav").string();
    SVSourceWave* saved = pool->readSvdFile(GNString::createWithCString("saved"), pathOf(soundPath + ".svd"),
        pathOf(soundPath));
    if (!saved || saved->getNotes()->getCount() != kNotes) {
        state.SkipWithError("the definition read back does not hold the phrase's notes");
        return;
    }
    pool->removeSourceWave(saved);
    std::fprintf(stderr,
        "definition save of 300 notes over 60 s: ours %.3f ms, the pool's write %.3f ms, ratio %.2f (limit 1.3)\n",
        turns.oursMedian(), turns.peerMedian(), turns.medianRatio());
    state.counters["ours_ms"] = turns.oursMedian();
    state.counters["write_ms"] = turns.peerMedian();
    reportTurnRatios(state, "ratio", turns, 1.3,
        "saving the definition from the editor takes more than 1.3 times writing its file");
}

} // namespace

BENCHMARK(saveDefinitionAgainstThePoolsWrite)->Unit(benchmark::kMillisecond)->Iterations(31);
