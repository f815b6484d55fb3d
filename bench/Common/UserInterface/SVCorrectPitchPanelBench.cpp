// One "Correct Pitch" preview step, as a slider release makes it, on a
// melody of 200 sung notes shown in the note editor: the previous preview
// undone and the correction applied anew as one undo step, against the
// melody making the same correction directly on a melody of the same notes,
// in turns: at most 1.5x the processor time by the median of the turns'
// ratios, and at most 16 ms (a frame at 60 Hz).
#include "Common/Model/SVArrangement.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVCorrectPitchPanel.h"
#include "Common/UserInterface/SVEditorView.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "Platform/PlatformDisplay.h"

#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"
#include "bench/support/SungSegment.h"
#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kSegments = 4;
constexpr int kNotesPerSegment = 50;
constexpr double kSeconds = 60.0;
constexpr unsigned kSeed = 17;

// What runs inside the panel's modal loop.
std::function<void()> gInsideModal;

void runInsideModal(void*)
{
    if (gInsideModal)
        gInsideModal();
}

// An arrangement whose one melody holds 200 sung notes, the note editor
// showing it; the peer's arrangement holds the same notes without the
// editor. Both record their edits for undo, as every arrangement does.
struct Melodies {
    Melodies()
    {
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        arrangement->createUndoManager();
        melody = arrangement->addNewTrack()->getMelody();
        fillMelodyWithSungSegments(melody, kSegments, kNotesPerSegment, kSeconds, kSeed);
        arrangement->getUndoManager()->removeAllActions();
        peerArrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        peerArrangement->createUndoManager();
        peerMelody = peerArrangement->addNewTrack()->getMelody();
        fillMelodyWithSungSegments(peerMelody, kSegments, kNotesPerSegment, kSeconds, kSeed);
        editor = GNAllocAndInit<SVEditorView>().autorelease();
        editor->retain();
        editor->setFrame(0, 0, 900, 529);
        editor->setArrangement(arrangement);
        editor->showMelodiesOfArrangement(arrangement, GNList::createWithObjects(melody));
    }
    ~Melodies()
    {
        editor->removeAllReps();
        editor->release();
        arrangement->getUndoManager()->removeAllActions();
        arrangement->dismantle();
        peerArrangement->dismantle();
    }
    Melodies(const Melodies&) = delete;
    Melodies& operator=(const Melodies&) = delete;

    GNRef<SVArrangement> arrangement;
    GNRef<SVArrangement> peerArrangement;
    SVMelody* melody = nullptr;
    SVMelody* peerMelody = nullptr;
    SVEditorView* editor = nullptr;
};

void previewStepAgainstTheMelodysCorrection(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> outer = GNAutoreleasePool::allocAndInit();
    GNThread::getCurrentThread()->setMainThread(true);
    if (!PlatformDisplay::useBackend("headless")) {
        failBenchmark(state, "no headless display");
        return;
    }
    GNWindowsResetInputState();
    GNApplication* application = GNApplication::allocAndInit().detach();
    GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(GNString::createWithCString(GN_RESOURCES_FOLDER)));
    {
        Melodies melodies;
        SVCorrectPitchPanel* panel = SVCorrectPitchPanel::getSharedInstance();
            int32_t previews = 0;
        GNList* peerNotes = GNList::createWithList(melodies.peerMelody->getNotes());
        std::vector<float> detected;
        for (int32_t i = 0; i < peerNotes->getCount(); ++i)
            detected.push_back(static_cast<SVMelodyNote*>(peerNotes->getObjectAtIndex(i))->getPitch());
        // Ours: the step a slider release makes; the peer: the correction
        // the step ends with, made directly. Each in its own pool.
        const auto ours = [&] {
            GNOwned<GNAutoreleasePool> inner = GNAutoreleasePool::allocAndInit();
            const double start = processorMilliseconds();
            panel->applyWithUndo();
            const double taken = processorMilliseconds() - start;
            previews = panel->getPreviewCount();
            return taken;
        };
        const auto peer = [&] {
            GNOwned<GNAutoreleasePool> inner = GNAutoreleasePool::allocAndInit();
            // The peer corrects the detected pitches each time, as the
            // preview does after undoing the last one: put back untimed.
            RKToneScale* scale = melodies.peerMelody->getToneScale();
            for (int32_t i = 0; i < peerNotes->getCount(); ++i)
                static_cast<SVMelodyNote*>(peerNotes->getObjectAtIndex(i))
                    ->setPitchTo(detected[static_cast<size_t>(i)], true, scale);
            melodies.peerMelody->notesDidChange(peerNotes, SVMelody::NoteChangePitch, SVMelody::InvalidatePlayData);
            melodies.peerArrangement->getUndoManager()->removeAllActions();
            const double start = processorMilliseconds();
            melodies.peerMelody->correctNotePitches(peerNotes, 1.0f, 0.0f);
            return processorMilliseconds() - start;
        };
        AlternatingTurns taking(ours, peer);
        gInsideModal = [&] {
            taking.run(state);
            panel->performAction(GNAction::createWithName(GNString::createWithCString("performCancel")));
        };
        GNTimer::scheduledTimerWithFunction(&runInsideModal, nullptr, 0, false);
        panel->openForView(melodies.editor, false);
        gInsideModal = nullptr;
        const bool undone = !melodies.arrangement->getUndoManager()->canUndo();
        if (previews != 1 || !undone) {
            state.SkipWithError("the preview steps did not replace each other or Cancel left them");
        } else {
            std::fprintf(stderr,
                "Correct Pitch preview step on 200 notes: ours %.3f ms, the melody's correction %.3f ms, ratio %.2f "
                "(limit 1.5, 16 ms)\n",
                taking.turns().oursMedian(), taking.turns().peerMedian(), taking.turns().medianRatio());
            state.counters["ours_ms"] = taking.turns().oursMedian();
            state.counters["correction_ms"] = taking.turns().peerMedian();
            reportTurnRatios(state, "ratio", taking.turns(), 1.5,
                "a preview step takes more than 1.5 times the melody's own correction");
            checkTimeLimit(state, taking.turns().oursMedian() / 1000.0, 0.016);
        }
    }
    application->release();
}

} // namespace

BENCHMARK(previewStepAgainstTheMelodysCorrection)->Unit(benchmark::kMillisecond)->Iterations(31);
