// The arrangement window of a song of 8 tracks with 250 notes each, opened
// in the started editor with the MIDI-send and play-algorithm inspectors
// shown as the user left them:
// - its first paint: a new window for the document, painted whole once;
//   against Cairo replaying what such a window draws (written down once by
//   the tests' recording graphics context) onto a surface of its size, the
//   text in the views' font file: at most 2x, and at most 100 ms;
// - a full refresh of both inspectors after all notes of a track are
//   selected (the selection changed anew each turn, the inspectors
//   refreshed and the window repainted where they changed); against a
//   plain loop reading the same notes' play settings plus Cairo replaying
//   the MIDI-send and play-algorithm inspectors' drawings: at most 2x, and at most one 60 Hz frame
//   (16 ms).
// Compared in turns by the median of the turns' ratios on the interface
// thread's processor clock, which leaves out the time slices other programs
// take and the editor's audio thread, which renders by the wall clock.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVArrangementController.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVArrangementView.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"
#include "bench/support/EditorApplication.h"
#include "bench/support/PendingMessages.h"
#include "bench/support/SwellingMelody.h"
#include "bench/support/WindowReplay.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int32_t kTracks = 8;
constexpr int32_t kNotesPerTrack = 250;

GNString* named(const char* text)
{
    return GNString::createWithCString(text);
}

// The editor started with the MIDI-send and play-algorithm inspectors shown in new arrangement
// windows, and a document whose first 8 tracks hold 250 notes each, placed
// on the score. `ready` is false, the benchmark failed, when any of it
// cannot be had.
struct SongStage {
    explicit SongStage(benchmark::State& state, const char* name)
        : folder(fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid())))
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
        if (!application->getFrameWindow() && !application->createFrameWindow(0, 0, 800, 600, 1)) {
            failBenchmark(state, "the frame cannot be made");
            return;
        }
        GNPreferences* preferences = GNPreferences::getSharedPreferences();
        for (const char* key :
            { "SVArrangementController_Shows_SVInspectorMidiSend", "SVArrangementController_Shows_SVInspectorPlayAlgo" })
            preferences->setObjectForKey(GNNumber::createWithBool(true), named(key));
        document = GNRef<SVArrangementDocument>(SVArrangementDocument::create());
        SVArrangement* arrangement = document->getArrangement();
        while (arrangement->getTrackCount() < kTracks)
            arrangement->addNewTrack();
        SVTimeTrack* timeTrack = arrangement->getTimeTrack();
        for (int32_t t = 0; t < kTracks; ++t) {
            SVMelody* melody = arrangement->getTrackAtIndex(t)->getMelody();
            fillMelody(melody, kNotesPerTrack);
            GNList* notes = melody->getNotes();
            for (int32_t i = 0; i < notes->getCount(); ++i) {
                auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
                note->setOrigScorePosition(timeTrack, timeTrack->getQuantaForTime(note->getTimeAnchorInSourceWave(), 1),
                    false);
                note->setCurrentScorePosition(timeTrack->getQuantaForTime(note->getTimeAnchor(), 1), true);
            }
        }
        ready = true;
    }
    ~SongStage()
    {
        if (document) {
            document->closeAllWindows();
            document->close();
            dispatchWaitingMessages();
        }
        document.reset();
        if (peerFace)
            cairo_font_face_destroy(peerFace);
        if (application)
            application->release();
        fs::remove_all(folder);
    }
    SongStage(const SongStage&) = delete;
    SongStage& operator=(const SongStage&) = delete;

    // A new arrangement window of the document, laid out and shown, not yet
    // painted; null, the benchmark failed, when it lacks one of those inspectors.
    SVArrangementController* openWindow(benchmark::State& state)
    {
        SVArrangementController* controller = document->createArrangementController();
        if (!controller || !controller->getWindow() || controller->getInstalledInspectors()->getCount() != 2) {
            failBenchmark(state, "the arrangement window does not show the MIDI-send and play-algorithm inspectors");
            return nullptr;
        }
        return controller;
    }

    fs::path folder;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    BenchEditorApplication* application = nullptr;
    PlatformFont* font = nullptr;
    cairo_font_face_t* peerFace = nullptr;
    GNRef<SVArrangementDocument> document;
    bool ready = false;
};

// The root view of the controller's window painted whole.
void paintWhole(SVArrangementController* controller)
{
    GNRootView* root = controller->getWindow()->getRootView();
    root->displayRect(root->getBounds());
}

void BM_ArrangementWindowFirstPaint_vs_CairoReplay(benchmark::State& state)
{
    SongStage stage(state, "gn-arrangement-window-bench");
    if (!stage.ready)
        return;
    // What such a window draws, written down from one painted once.
    std::unique_ptr<CairoWindowPeer> replay;
    if (SVArrangementController* first = stage.openWindow(state)) {
        paintWhole(first);
        replay = std::make_unique<CairoWindowPeer>(first->getWindow()->getRootView(), stage.peerFace, stage.font);
        first->close();
        dispatchWaitingMessages();
    }
    if (!replay)
        return;
    bool opened = true;
    // Each turn a new window, painted for the first time; its making and
    // closing are not timed.
    const auto ours = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        SVArrangementController* controller = stage.openWindow(state);
        if (!controller) {
            opened = false;
            return 1.0;
        }
        const double start = threadProcessorMilliseconds();
        paintWhole(controller);
        const double taken = threadProcessorMilliseconds() - start;
        controller->close();
        dispatchWaitingMessages();
        return taken;
    };
    compareWindowWithReplayInTurns(state, ours, *replay, opened, 2.0, 0.1, "arrangement window first paint",
        "first_paint_ratio", "the arrangement window's first paint is too slow");
}
BENCHMARK(BM_ArrangementWindowFirstPaint_vs_CairoReplay)->Unit(benchmark::kMillisecond)->Iterations(31);

void BM_BothInspectorsRefreshAfterSelectingAllNotes_vs_LoopAndCairoReplay(benchmark::State& state)
{
    SongStage stage(state, "gn-inspector-refresh-bench");
    if (!stage.ready)
        return;
    SVArrangementController* controller = stage.openWindow(state);
    if (!controller)
        return;
    paintWhole(controller);
    SVArrangementView* view = controller->getArrangementView();
    SVMelody* melody = stage.document->getArrangement()->getTrackAtIndex(3)->getMelody();
    view->setCurrentMelody(melody);
    view->selectAllNotes();
    dispatchWaitingMessages();
    GNList* selected = view->getSelectedNotes();
    if (!selected || selected->getCount() != kNotesPerTrack) {
        failBenchmark(state, "selecting all notes does not select the track's 250 notes");
        return;
    }
    // The MIDI-send and play-algorithm inspectors' drawings, written down with all notes selected.
    std::vector<std::unique_ptr<CairoWindowPeer>> replays;
    GNList* inspectors = controller->getInstalledInspectors();
    for (int32_t i = 0; i < inspectors->getCount(); ++i)
        if (GNView* shown = static_cast<GNViewController*>(inspectors->getObjectAtIndex(i))->getView())
            replays.push_back(std::make_unique<CairoWindowPeer>(shown, stage.peerFace, stage.font));
    GNRootView* root = controller->getWindow()->getRootView();
    // Ours: the selection made anew (untimed), then what follows it as one
    // step: both inspectors refreshed in full, the window repainted where
    // they changed.
    const auto ours = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        view->deselectAllNotes();
        view->selectAllNotes();
        root->displayIfNeeded();
        const double start = threadProcessorMilliseconds();
        controller->updateInspectors(true);
        root->displayIfNeeded();
        return threadProcessorMilliseconds() - start;
    };
    // The peer: the selected notes' play settings gathered as the play
    // inspector compares them, the melody's send settings read, and the two
    // inspectors' drawings replayed.
    size_t kinds = 0;
    const auto peer = [&] {
        const double start = threadProcessorMilliseconds();
        std::set<const void*> algorithms;
        for (int32_t i = 0; i < selected->getCount(); ++i) {
            auto* note = static_cast<SVMelodyNote*>(selected->getObjectAtIndex(i));
            if (SVWaveSegment* segment = note->getWaveSegment())
                algorithms.insert(segment->getPlayAlgorithm());
        }
        kinds = algorithms.size() + static_cast<size_t>(melody->getMidiSendChannel() >= 0);
        for (const auto& replay : replays)
            replay->paint();
        return threadProcessorMilliseconds() - start;
    };
    peer();
    bool everything = replays.size() == 2 && kinds > 0;
    for (const auto& replay : replays)
        everything = everything && replay->replaysEverything();
    if (!everything) {
        failBenchmark(state, "the Cairo peer cannot replay every drawing of both inspectors");
        return;
    }
    AlternatingTurns inTurns(ours, peer);
    const TurnRatios& turns = inTurns.run(state);
    while (turns.count() < kMinimumTurns)
        inTurns.takeTurn();
    state.counters["ours_ms"] = turns.oursMedian();
    state.counters["peer_ms"] = turns.peerMedian();
    std::fprintf(stderr, "both inspectors' refresh after select all (the thread's processor time): ours %.3f ms, peer %.3f ms\n",
        turns.oursMedian(), turns.peerMedian());
    reportTurnRatios(state, "refresh_ratio", turns, 2.0, "the inspectors' refresh is too slow");
    if (!anyRatioLimitExceeded())
        checkTimeLimit(state, turns.oursMedian() / 1e3, 0.016);
}
BENCHMARK(BM_BothInspectorsRefreshAfterSelectingAllNotes_vs_LoopAndCairoReplay)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(31);

} // namespace
