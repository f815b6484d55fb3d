// Opening the definition window of a 60 s phrase of 300 detected notes in
// the started editor, as "Open SVD Editor..." opens it from the phrase open
// in the note editor: the sound file taken into a document of its own, the
// window made, the definition editor given the melody, and the window's
// first paint; against Cairo replaying what such a window draws (written
// down once by the tests' recording graphics context) onto a surface of its
// size, the text in the views' font file. In turns by the median of the
// turns' ratios on the processor clock of the interface thread, where all
// of it runs: at most 2x, and at most 250 ms. And the definition's save
// from that window against the pool writing the wave's definition.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVDefArrangementDocument.h"
#include "Common/UserInterface/SVDefEditorController.h"
#include "Common/UserInterface/SVDefEditorView.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "bench/support/EditorApplication.h"
#include "bench/support/InTurns.h"
#include "bench/support/PendingMessages.h"
#include "bench/support/WindowReplay.h"
#include "tests/support/SourceWaveFixtures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 60.0;
constexpr int32_t kNotes = 300;
constexpr double kRate = 44100.0;

// The phrase's sound file (a float WAVE) and beside it its definition: 300
// notes of 0.18 s every 0.2 s, their pitches climbing through an octave in
// semitones and starting again, so that the editor draws notes at twelve
// heights as a sung phrase has them. The sound file's path; null when the
// files cannot be written.
GNFilePath* writeDefinedPhrase(const fs::path& file)
{
    GNSoundFile* sound = GNSoundFile::createForWritingAtPath(
        posixFilePath(file), GNSoundFileFormatWAVE, GNAudioMono, kRate, GNAudioSampleFormatFloat32);
    if (!sound)
        return nullptr;
    const std::vector<float> tone = sineSamples(220.0, kSeconds, kRate);
    const float* channels[] = { tone.data() };
    sound->appendSamples(channels, static_cast<int32_t>(tone.size()));
    sound->close();
    std::vector<std::pair<double, double>> spans;
    const double step = kSeconds / kNotes;
    for (int32_t i = 0; i < kNotes; ++i)
        spans.emplace_back(i * step, i * step + 0.9 * step);
    SVSourceWave* wave = detectedToneWaveOfFile(posixFilePath(file), 220.0, spans);
    if (!wave)
        return nullptr;
    GNList* notes = wave->getNotes();
    for (int32_t i = 0; i < notes->getCount(); ++i)
        static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i))
            ->_setOrigPitchCenter(5700.0f + 100.0f * static_cast<float>(i % 12));
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    pool->addSourceWave(wave, posixFilePath(file));
    const bool written = pool->writeSvdFile(wave);
    // The phrase is opened from its files as a user's opening does, not
    // from this wave.
    pool->removeSourceWave(wave);
    return written ? posixFilePath(file) : nullptr;
}

// The started editor with the phrase's files in a folder of its own.
// `ready` is false, the benchmark failed, when any of it cannot be had.
struct PhraseStage {
    explicit PhraseStage(benchmark::State& state)
        : folder(fs::temp_directory_path() / ("gn-definition-window-bench-" + std::to_string(getpid())))
    {
        fs::remove_all(folder);
        application = startEditorApplication(state, folder);
        if (!application)
            return;
        GNFont* userFont = GNFont::getUserFont(0);
        font = userFont ? userFont->getPlatformFont() : nullptr;
        peerFace = font ? cairoFontFaceOfFile(font->getFilePath()) : nullptr;
        if (!peerFace) {
            failBenchmark(state, "Cairo cannot open the user font's file");
            return;
        }
        SVSourceWavePool::getSharedInstance()->setInteractive(false);
        sound = writeDefinedPhrase(folder / "Phrase.wav");
        if (!sound) {
            failBenchmark(state, "the phrase and its definition cannot be written");
            return;
        }
        sound->retain();
        // The phrase open in the note editor, where the user chooses "Open
        // SVD Editor...".
        const int32_t before = application->getDocuments()->getCount();
        auto* edited = application->openDocumentAtPath(sound) && application->getDocuments()->getCount() == before + 1
            ? dynamic_cast<SVArrangementDocument*>(application->getDocuments()->getLastObject())
            : nullptr;
        GNList* melodies = edited ? edited->getArrangement()->getMelodiesWithNotes() : nullptr;
        editedMelody = melodies && melodies->getCount() > 0 ? static_cast<SVMelody*>(melodies->getObjectAtIndex(0))
                                                            : nullptr;
        if (!editedMelody) {
            failBenchmark(state, "the phrase does not open in the note editor");
            return;
        }
        ready = true;
    }
    ~PhraseStage()
    {
        if (sound)
            sound->release();
        if (peerFace)
            cairo_font_face_destroy(peerFace);
        if (application)
            application->release();
        fs::remove_all(folder);
    }
    PhraseStage(const PhraseStage&) = delete;
    PhraseStage& operator=(const PhraseStage&) = delete;

    // The definition window of the phrase opened; null, the benchmark
    // failed, when it does not open on the phrase's 300 notes.
    SVDefEditorController* open(benchmark::State& state)
    {
        SVDefArrangementDocument* document = SVDefArrangementDocument::openDefinitionEditor(sound, editedMelody)
            ? SVDefArrangementDocument::findDocumentForSoundFile(sound)
            : nullptr;
        SVDefEditorController* controller = document ? document->getDefinitionController() : nullptr;
        SVDefEditorView* view = controller ? controller->getDefEditorView() : nullptr;
        SVMelody* melody = view ? view->getDefinedMelody() : nullptr;
        if (!controller || !controller->getWindow() || !melody || melody->getNotes()->getCount() != kNotes) {
            failBenchmark(state, "the definition window does not open on the phrase's 300 notes");
            return nullptr;
        }
        return controller;
    }

    // The phrase's definition window closed, as the user closes it, with
    // what its closing posts.
    void close()
    {
        if (SVDefArrangementDocument* document = SVDefArrangementDocument::findDocumentForSoundFile(sound)) {
            GNRef<SVDefArrangementDocument> keep(document);
            document->closeAllWindows();
            document->close();
        }
        dispatchWaitingMessages();
    }

    fs::path folder;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    BenchEditorApplication* application = nullptr;
    PlatformFont* font = nullptr;
    cairo_font_face_t* peerFace = nullptr;
    GNFilePath* sound = nullptr;
    // The melody of the phrase's note editor document (the application holds it).
    SVMelody* editedMelody = nullptr;
    bool ready = false;
};

// The root view of the controller's window painted whole.
void paintWhole(SVDefEditorController* controller)
{
    GNRootView* root = controller->getWindow()->getRootView();
    root->displayRect(root->getBounds());
}

void BM_DefinitionWindowOpening_vs_CairoReplayOfItsFirstPaint(benchmark::State& state)
{
    PhraseStage stage(state);
    if (!stage.ready)
        return;
    // What the window draws, written down from one opened and painted once.
    std::unique_ptr<CairoWindowPeer> replay;
    if (SVDefEditorController* first = stage.open(state)) {
        paintWhole(first);
        replay = std::make_unique<CairoWindowPeer>(first->getWindow()->getRootView(), stage.peerFace, stage.font);
        stage.close();
    }
    if (!replay)
        return;
    bool opened = true;
    // Each turn the window opened anew and painted for the first time; its
    // closing is not timed.
    const auto ours = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        const double start = threadProcessorMilliseconds();
        SVDefEditorController* controller = stage.open(state);
        if (!controller) {
            opened = false;
            return 1.0;
        }
        paintWhole(controller);
        const double taken = threadProcessorMilliseconds() - start;
        stage.close();
        return taken;
    };
    compareWindowWithReplayInTurns(state, ours, *replay, opened, 2.0, 0.25,
        "definition window opening on 300 notes against a replay of its first paint", "open_ratio",
        "opening the definition window takes more than twice Cairo's replay of its first paint");
}
BENCHMARK(BM_DefinitionWindowOpening_vs_CairoReplayOfItsFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(31);

// Saving the definition from the open window, as File > "Save" does after an
// edit, against the sound file pool writing the same wave's definition file
// directly: at most 1.3x the thread's processor time by the median of the turns'
// ratios. Each save follows an untimed edit (one note's mute switched as
// one undo step), which is what leaves the definition to be saved.
void BM_DefinitionSave_vs_WritingTheWavesDefinitionFile(benchmark::State& state)
{
    PhraseStage stage(state);
    if (!stage.ready)
        return;
    SVDefEditorController* controller = stage.open(state);
    if (!controller)
        return;
    SVDefArrangementDocument* document = SVDefArrangementDocument::findDocumentForSoundFile(stage.sound);
    SVDefEditorView* view = controller->getDefEditorView();
    SVMelody* melody = view->getDefinedMelody();
    SVSourceWave* wave = view->getDefinedSourceWave();
    GNUndoManager* manager = melody->getUndoManager();
    if (!document || !wave || !manager) {
        failBenchmark(state, "the definition window has no document, wave or undo manager");
        return;
    }
    auto* edited = static_cast<SVMelodyNote*>(melody->getNotes()->getObjectAtIndex(kNotes / 2));
    bool saved = true;
    const auto ours = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        manager->openNewUndoFrame();
        edited->_setIsMuted(!edited->getIsMuted());
        manager->closeCurrentFrame();
        if (!view->hasUnsavedDefinitionChanges())
            saved = false;
        const double start = threadProcessorMilliseconds();
        document->saveDocument();
        const double taken = threadProcessorMilliseconds() - start;
        if (view->hasUnsavedDefinitionChanges())
            saved = false;
        return taken;
    };
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    const auto peer = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        const double start = threadProcessorMilliseconds();
        if (!pool->writeSvdFile(wave))
            saved = false;
        return threadProcessorMilliseconds() - start;
    };
    AlternatingTurns inTurns(ours, peer);
    const TurnRatios& turns = inTurns.run(state);
    stage.close();
    if (!saved) {
        failBenchmark(state, "an edit was not saved, or the definition file was not written");
        return;
    }
    state.counters["ours_ms"] = turns.oursMedian();
    state.counters["peer_ms"] = turns.peerMedian();
    std::fprintf(stderr,
        "definition save of 300 notes (the thread's processor time): ours %.3f ms, the pool's definition write %.3f ms, ratio %.2f "
        "(limit 1.3)\n",
        turns.oursMedian(), turns.peerMedian(), turns.medianRatio());
    reportTurnRatios(state, "save_ratio", turns, 1.3,
        "saving the definition takes more than 1.3 times writing the wave's definition file");
}
BENCHMARK(BM_DefinitionSave_vs_WritingTheWavesDefinitionFile)->Unit(benchmark::kMillisecond)->Iterations(31);

} // namespace
