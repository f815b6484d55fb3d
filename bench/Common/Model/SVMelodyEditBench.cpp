// A pitch edit of 100 notes in a melody of 1000 (50 segments of 20 notes over
// one sung wave of 250 s), as the editor makes it: the undoable pitch setter
// of every note, notesDidChange and the idle recalculation of the waiting
// segments' play data. Timed in turns with its peer in the same program, the
// same recalculation alone: the touched segments' runs of notes (with the
// note before each run) invalidated for the pitch kind and recomputed
// directly. The edit must stay within one display frame (16 ms) and take at
// most 1.5 times the recalculation alone.
//
// A time stretch of the same 100 notes (their end edge moved by 10 ms, the
// notes after them in their segment giving way), with the play data of the
// touched segments recomputed, against the same recalculation alone: the
// runs of the stretched notes and their neighbours invalidated for note
// times and recomputed directly. Same limits.
#include "Common/Model/SVData.h"
#include "Common/Model/SVMelody.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNUndoManager.h"

#include "bench/support/BenchLimits.h"
#include "bench/support/SungSegment.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kSegments = 50;
constexpr int kNotesPerSegment = 20;
constexpr int kFirstEdited = 450;
constexpr int kEdited = 100;

SVMelodyNote* noteIn(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

// A new melody filled without undo, its later edits undone by the manager.
GNRef<SVMelody> filledMelody(GNUndoManager* manager)
{
    GNRef<SVMelody> melody = GNRef<SVMelody>::adopt(SVMelody::allocAndInit().detach());
    melody->setUndoManager(manager);
    manager->disableUndoRegistration();
    fillMelodyWithSungSegments(melody, kSegments, kNotesPerSegment, kSegments * 5.0, 37);
    manager->closeCurrentFrame();
    return melody;
}

// The melody's segments leave it, so that its notes, segments and handles,
// which hold each other, are freed with the benchmark: the next one then
// runs among as many live objects as it makes itself.
void dismantleMelody(SVMelody* melody)
{
    GNRef<GNList> segments = GNList::createWithList(melody->getAllWaveSegments());
    for (int32_t i = segments->getCount() - 1; i >= 0; --i)
        static_cast<SVWaveSegment*>(segments->getObjectAtIndex(i))->removeFromMelody();
}

// Every touched segment's run of the edited notes, with the note before it
// in its segment, as the peer invalidates them.
std::vector<std::pair<SVWaveSegment*, GNList*>> runsOf(GNList* edited)
{
    std::vector<std::pair<SVWaveSegment*, GNList*>> runs;
    for (int32_t i = 0; i < edited->getCount(); ++i) {
        SVMelodyNote* note = noteIn(edited, i);
        if (runs.empty() || runs.back().first != note->getWaveSegment()) {
            GNList* run = GNList::create();
            if (SVNote* previous = note->getPreviousNoteInWaveSegment(); previous && i == 0)
                run->addObject(previous);
            runs.emplace_back(note->getWaveSegment(), run);
        }
        runs.back().second->addObject(note);
    }
    return runs;
}

// The peer: the runs invalidated for the kind and recomputed directly; its
// time. It must leave nothing waiting, or it did other work than the edit.
double recalculateRunsAlone(benchmark::State& state, const std::vector<std::pair<SVWaveSegment*, GNList*>>& runs,
    int32_t kind)
{
    const auto start = Clock::now();
    for (const auto& [segment, run] : runs) {
        segment->invalidatePlayDataForChangeKind(kind, run);
        segment->updatePlayData();
    }
    const double elapsed = seconds(start, Clock::now());
    if (SVWaveSegment::getSegmentsWaitingForUpdate()->getCount() != 0)
        failBenchmark(state, "the peer left segments waiting: it did other work than the edit");
    return elapsed;
}

// The medians of both against the limits: one display frame, 1.5 times the peer.
void reportAgainstPeer(benchmark::State& state, const char* counter, std::vector<double> ours,
    std::vector<double> peer, size_t segments)
{
    const double oursMedian = medianOf(ours);
    const double peerMedian = medianOf(peer);
    state.counters[counter] = oursMedian * 1e3;
    state.counters["recalculation_ms"] = peerMedian * 1e3;
    state.counters["segments"] = static_cast<double>(segments);
    checkTimeLimit(state, oursMedian, 0.016);
    checkRatioLimit(state, oursMedian / peerMedian, 1.5);
}

void pitchEditOfHundredNotesAgainstRecalculationAlone(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNUndoManager* manager = GNUndoManager::create();
    GNRef<SVMelody> melody = filledMelody(manager);
    GNList* edited = GNList::create();
    for (int i = 0; i < kEdited; ++i)
        edited->addObject(melody->getNotes()->getObjectAtIndex(kFirstEdited + i));
    const std::vector<std::pair<SVWaveSegment*, GNList*>> runs = runsOf(edited);
    if (runs.size() < 5)
        failBenchmark(state, "the edited notes must span several segments");

    std::vector<double> ours;
    std::vector<double> peer;
    float offset = 0.0f;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        offset = offset == 0.0f ? 100.0f : 0.0f;
        manager->openNewUndoFrame();
        const auto start = Clock::now();
        for (int32_t i = 0; i < edited->getCount(); ++i)
            noteIn(edited, i)->_setPitchOffset(offset);
        // The edit's own list: the pipeline puts the note before the first into it.
        melody->notesDidChange(GNList::createWithList(edited), SVMelody::NoteChangePitch,
            SVMelody::InvalidatePlayData | SVMelody::UpdateDisplay);
        SVWaveSegment::updateWaitingSegments();
        ours.push_back(seconds(start, Clock::now()));
        manager->closeCurrentFrame();

        // The same notes edited again, outside the timing, for the peer.
        offset = offset == 0.0f ? 100.0f : 0.0f;
        for (int32_t i = 0; i < edited->getCount(); ++i)
            noteIn(edited, i)->_setPitchOffset(offset);
        peer.push_back(recalculateRunsAlone(state, runs, SVMelody::NoteChangePitch));
    }
    reportAgainstPeer(state, "edit_ms", ours, peer, runs.size());
    manager->removeAllActions();
    dismantleMelody(melody);
}

// The notes first .. last with their neighbours, in runs as runsOf makes them.
std::vector<std::pair<SVWaveSegment*, GNList*>> runsAround(GNList* notes, int32_t first, int32_t last)
{
    GNList* touched = GNList::create();
    for (int32_t i = std::max(first - 1, 0); i <= std::min(last + 1, notes->getCount() - 1); ++i)
        touched->addObject(notes->getObjectAtIndex(i));
    return runsOf(touched);
}

void timeStretchOfHundredNotesAgainstRecalculationAlone(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNUndoManager* manager = GNUndoManager::create();
    GNRef<SVMelody> melody = filledMelody(manager);
    SVWaveSegment::updateWaitingSegments();
    GNList* stretched = GNList::create();
    for (int i = 0; i < kEdited; ++i)
        stretched->addObject(melody->getNotes()->getObjectAtIndex(kFirstEdited + i));
    const std::vector<std::pair<SVWaveSegment*, GNList*>> runs
        = runsAround(melody->getNotes(), kFirstEdited, kFirstEdited + kEdited - 1);
    if (runs.size() < 5)
        failBenchmark(state, "the stretched notes must span several segments");

    std::vector<double> ours;
    std::vector<double> peer;
    constexpr double kSeconds = 0.01;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        manager->openNewUndoFrame();
        const auto start = Clock::now();
        const bool done = melody->stretchNoteTimes(GNList::createWithList(stretched), false, 0, kSeconds);
        SVWaveSegment::updateWaitingSegments();
        ours.push_back(seconds(start, Clock::now()));
        manager->closeCurrentFrame();
        if (!done)
            failBenchmark(state, "the stretch was refused");

        // Stretched back, outside the timing, for the peer.
        if (!melody->stretchNoteTimes(GNList::createWithList(stretched), false, 0, -kSeconds))
            failBenchmark(state, "the stretch back was refused");
        peer.push_back(recalculateRunsAlone(state, runs, SVMelody::NoteChangeTime));
    }
    reportAgainstPeer(state, "stretch_ms", ours, peer, runs.size());
    manager->removeAllActions();
    dismantleMelody(melody);
}

} // namespace

// Enough turns for a steady median of both.
BENCHMARK(pitchEditOfHundredNotesAgainstRecalculationAlone)->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(timeStretchOfHundredNotesAgainstRecalculationAlone)->Iterations(21)->Unit(benchmark::kMillisecond);
