// One snapped stretch step of the phrase editor in the main window's
// "Editor" tab, on a phrase of 200 notes: the mouse-dragged event that
// passes one snap length (the melody's stretch of the pressed note, the
// update pass of the changed reps) and the redraw of what it marked, on the
// headless display. It must stay within 16 ms, a frame at 60 Hz.
//
// The peer is the model edit alone: the same stretch by one snap length
// through the melody, without the view. The ratio of the medians tells what
// the editor adds to the edit; it must stay at most 3.
#include "Orvo/OVEditorNoteRep.h"
#include "Orvo/OVEditorView.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVProcessorController.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSourceWavePool.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNTabView.h"
#include "GNUserInterface/GNWindow.h"

#include "bench/support/BenchLimits.h"
#include "bench/support/InstrumentApplication.h"
#include "bench/support/SinePhrase.h"
#include "bench/support/Timing.h"
#include "tests/Orvo/support/PhraseFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kNotes = 200;
constexpr int32_t kSteps = 200;
constexpr int32_t kKey = 36;
constexpr double kLimitMilliseconds = 16.0;
constexpr double kRatioLimit = 3.0;

void BM_SnappedStretchStepOnA200NotePhrase(benchmark::State& state)
{
    GNOwned<SkinFolderApplication> application = startInstrumentApplication(state);
    if (!application)
        return;
    application->registerRepresentationTypes();
    SVPlaySegStruct::setPlayMargin(128.0);
    char pattern[] = "/tmp/oveditorviewbench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    // Notes lie 0.5 s apart from 2.25 s.
    GNRef<SVSourceWave> wave = writeSinePhrase(root / "Phrase.wav", 44100.0, kNotes, 3.0 + 0.5 * kNotes);
    GNOwned<OVInstrument> instrument = OVInstrument::allocAndInit();
    GNAudioProcessorPanel* panel = nullptr;
    OVProcessorController* controller = openMainWindowWithPhraseOnKey(instrument.get(), wave, kKey, &panel);
    OVEditorView* editor = controller ? controller->getEditorView() : nullptr;
    if (editor) {
        controller->getTabView()->selectItemAtIndex(1);
        controller->selectKey(kKey);
    }
    SVMelody* melody = editor ? editor->getCurrentMelody() : nullptr;
    GNNumber* tubeType = RKRepresentationTypes::getSharedInstance()->getType(OVEditorNoteRep::kRepresentationType);
    // A note in the middle of the phrase, in view.
    SVMelodyNote* note = nullptr;
    RKDisplayRep* tube = nullptr;
    int32_t sounding = 0;
    for (int32_t i = 0; melody && i < melody->getNotes()->getCount(); ++i) {
        auto* candidate = static_cast<SVMelodyNote*>(melody->getNotes()->getObjectAtIndex(i));
        if (candidate->isSilent() || ++sounding != 8)
            continue;
        note = candidate;
        tube = editor->getCurrentMelodyRep()->getChildRepForItem(note, tubeType);
    }
    if (!tube || sounding != kNotes) {
        failBenchmark(state, "no editor showing a phrase of 200 notes");
    } else {
        GNRect frame = tube->getFrame();
        editor->scrollRectToVisible(frame);
        frame = tube->getFrame();
        const GNPoint press { frame.origin.x + frame.size.width * 0.75f, frame.origin.y + frame.size.height / 2 };
        editor->mouseDown(press.x, press.y, 0, 1);
        const float snapPixels = static_cast<float>(editor->getSnapLength() * editor->getPixelsPerSecond());
        // The first move chooses the direction and applies a step; the rest
        // go back and forth by a little more than one snap length each.
        GNPoint at { press.x - snapPixels - 2, press.y };
        const double endBefore = note->getEndTime();
        editor->mouseDragged(at.x, at.y, press.x, press.y, 0);
        editor->displayIfNeeded();
        const bool stepped = note->getEndTime() != endBefore && editor->hasDrawn();
        GNList* selected = GNList::createWithObjects(note);
        GNUndoManager* manager = editor->getArrangement()->getUndoManager();
        std::vector<double> ours;
        std::vector<double> peer;
        const double snap = editor->getSnapLength();
        for (auto _ : state) {
            for (int32_t step = 0; step < kSteps; ++step) {
                GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
                const float dx = (step % 2 == 0 ? 1 : -1) * (snapPixels + 2);
                const GNPoint next { at.x + dx, at.y };
                Clock::time_point start = Clock::now();
                editor->mouseDragged(next.x, next.y, at.x, at.y, 0);
                editor->displayIfNeeded();
                ours.push_back(millisecondsSince(start));
                at = next;
                // The same step through the model alone, and back.
                manager->disableUndoRegistration();
                start = Clock::now();
                melody->stretchNoteTimes(selected, false, 0, step % 2 == 0 ? snap : -snap);
                peer.push_back(millisecondsSince(start));
                melody->stretchNoteTimes(selected, false, 0, step % 2 == 0 ? -snap : snap);
            }
        }
        editor->mouseUp(at.x, at.y, 0);
        // Back and forth an even number of times: one step from the start.
        if (!stepped || std::fabs(note->getEndTime() - (endBefore - snap)) > 1e-9)
            failBenchmark(state, "the drag did not stretch by snap lengths");
        const double oursMedian = medianOf(ours);
        const double peerMedian = medianOf(peer);
        const double oursMost = percentileOf(ours, 1.0);
        state.counters["step_ms"] = oursMedian;
        state.counters["max_ms"] = oursMost;
        state.counters["model_ms"] = peerMedian;
        std::fprintf(stderr, "snapped stretch step on %d notes: median %.3f ms, max %.3f ms; model edit alone %.3f ms; "
                             "ratio %.2f\n",
            kNotes, oursMedian, oursMost, peerMedian, oursMedian / peerMedian);
        checkTimeLimit(state, oursMedian / 1e3, kLimitMilliseconds / 1e3);
        checkRatioLimit(state, oursMedian / peerMedian, kRatioLimit);
    }
    closeMainWindowWithPhrase(instrument.get(), panel, wave, root);
}
BENCHMARK(BM_SnappedStretchStepOnA200NotePhrase)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
