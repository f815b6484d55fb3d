#pragma once

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVBezierTimeModifier.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"

#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestHelpers.h"

#include <string>
#include <vector>

// Melodies whose notes lie in wave segments of one detected source wave, in
// the first track of an arrangement (120 bpm, 4/4 from 0 s) with an undo manager:
// for the time edits, which move handles in the segments' time curves.

// Notes the names of the notifications it gets, in order. One test program
// includes this header once.
class PostedNames : public GNObject {
    GN_DECLARE_CLASS(PostedNames)
public:
    void handleNotification(GNNotification* notification) override
    {
        names.push_back(notification->getName()->getCString());
    }
    std::vector<std::string> names;
};

GN_DEFINE_CLASS(PostedNames, GNObject) { }

// A note of a segment: its span in the source wave, its type and its pitch.
struct TimedNote {
    double start;
    double end;
    int32_t type = SVMelodyNote::TypeTonal;
    float cents = 6000.0f;
};

// Every value a time edit may change, of every note, to compare exactly.
struct NoteTimingSnapshot {
    std::vector<double> values;
    bool operator==(const NoteTimingSnapshot&) const = default;
};

class TimedMelodyTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        build();
    }
    void TearDown() override
    {
        dismantle();
        PoolTest::TearDown();
    }
    // A new arrangement and an empty melody, for each case of a table.
    void startAfresh()
    {
        dismantle();
        build();
    }

    void build()
    {
        center = GNNotificationCenter::getDefaultCenter();
        center->fireQueuedNotifications();
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        manager = arrangement->createUndoManager();
        // On a track, so that the arrangement sees its notes.
        melody = arrangement->addNewTrack()->getMelody();
        wave = sourceWaveWithFrames(20.0, 100.0);
        wave->retain();
        notices = GNRef<PostedNames>::adopt(PostedNames::allocAndInit().detach());
        for (const char* name : { "SVMelodyTimeRangeDidChangeNotification",
                 "SVArrangementSoundRangeLockAppliedNotification", "SVArrangementSoundRangeWasUpdatedNotification" })
            center->addObserver(notices, GNString::createWithCString(name), nullptr);
    }
    void dismantle()
    {
        if (root) {
            melody->setCurrentDisplayRep(nullptr);
            root->remove();
            root.reset();
        }
        center->removeObserver(notices, nullptr, nullptr);
        center->fireQueuedNotifications();
        // The recorded calls retain the melody, its notes and segments.
        manager->removeAllActions();
        melody.reset();
        arrangement->dismantle();
        arrangement.reset();
        wave->release();
        noteReps.clear();
        SVWaveSegment::updateWaitingSegments();
    }

    // A segment of the notes (spans in the source wave) that plays its first
    // note's start at `playStart`, at the speed of the recording; appended to
    // the melody. Nothing of it is undoable.
    SVWaveSegment* addSegment(double playStart, const std::vector<TimedNote>& notes)
    {
        std::vector<std::pair<double, double>> spans;
        for (const TimedNote& note : notes)
            spans.emplace_back(note.start, note.end);
        const double sourceStart = notes.front().start;
        SVWaveSegment* segment = segmentWithNotes(wave, sourceStart, notes.back().end - sourceStart, spans);
        const double shift = playStart - sourceStart;
        for (size_t i = 0; i < notes.size(); ++i) {
            SVMelodyNote* note = noteAt(segment->getNotes(), static_cast<int32_t>(i));
            note->_setNoteType(notes[i].type);
            note->_setOrigPitchCenter(notes[i].cents);
            note->getTimeHandle()->getBezierSegment()->setLine(notes[i].start + shift, notes[i].start,
                notes[i].end + shift, notes[i].end);
        }
        segment->getTimeModifier()->takeTimeHandlesOfNotes(segment->getNotes());
        segment->_setMelody(melody);
        addNotesToMelody(melody, segment->getNotes());
        melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, melody->getAllWaveSegments()->getCount());
        manager->removeAllActions();
        return segment;
    }

    // The segment joins the target melody after its last segment, its notes
    // placed on the arrangement's score where they play; nothing of it is
    // undoable.
    void placeOnTheScore(SVMelody* target, SVWaveSegment* segment)
    {
        segment->getTimeModifier()->takeTimeHandlesOfNotes(segment->getNotes());
        segment->_setMelody(target);
        addNotesToMelody(target, segment->getNotes());
        target->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, target->getAllWaveSegments()->getCount());
        SVTimeTrack* track = arrangement->getTimeTrack();
        for (int32_t i = 0; i < segment->getNotes()->getCount(); ++i) {
            SVMelodyNote* n = noteAt(segment->getNotes(), i);
            n->setOrigScorePosition(track, track->getQuantaForTime(n->getTimeAnchorInSourceWave(), 1), false);
            n->setCurrentScorePosition(track->getQuantaForTime(n->getTimeAnchor(), 1), true);
        }
        manager->removeAllActions();
    }

    // Selects the notes in a view of the melody: they become its notes to edit.
    void select(const std::vector<int32_t>& indexes)
    {
        // A view made before notes were removed or added is made afresh.
        bool current = root && noteReps.size() == static_cast<size_t>(melody->getNotes()->getCount());
        for (size_t i = 0; current && i < noteReps.size(); ++i)
            current = noteReps[i]->getDisplayedItem() == note(static_cast<int32_t>(i));
        if (!current) {
            noteReps.clear();
            root = GNRef<RKDisplayRep>::adopt(RKDisplayRep::allocAndInit().detach());
            root->setDisplayedItem(melody);
            for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i) {
                RKDisplayRep* rep = RKDisplayRep::allocAndInit().autorelease();
                rep->setDisplayedItem(note(i));
                root->addChildRep(rep);
                noteReps.emplace_back(rep);
            }
            melody->setCurrentDisplayRep(root);
        }
        root->deselectAllChildReps();
        for (int32_t index : indexes)
            root->selectChildRep(noteReps[static_cast<size_t>(index)].get());
    }

    // Every note's original score position where it lies in the source, its
    // current one where its handle starts.
    void placeNotesOnTheScore()
    {
        SVTimeTrack* track = arrangement->getTimeTrack();
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i) {
            note(i)->setOrigScorePosition(track, track->getQuantaForTime(note(i)->getTimeAnchorInSourceWave(), 1),
                false);
            note(i)->setCurrentScorePosition(track->getQuantaForTime(note(i)->getTimeAnchor(), 1), true);
        }
        manager->removeAllActions();
    }

    SVMelodyNote* note(int32_t index) { return noteAt(melody->getNotes(), index); }
    // Autoreleased.
    GNList* notes(const std::vector<int32_t>& indexes)
    {
        GNList* list = GNList::create();
        for (int32_t index : indexes)
            list->addObject(note(index));
        return list;
    }
    double start(int32_t index) { return note(index)->getStartTime(); }
    double end(int32_t index) { return note(index)->getEndTime(); }

    // The notifications of the melody and the arrangement since the last call.
    std::vector<std::string> posted()
    {
        center->fireQueuedNotifications();
        std::vector<std::string> names = notices->names;
        notices->names.clear();
        return names;
    }

    // The four points of a note's handle, x then y.
    std::vector<double> handlePoints(int32_t index)
    {
        std::vector<double> values;
        RKBezierSegment* handle = note(index)->getTimeHandle()->getBezierSegment();
        for (int32_t p = 0; p < 4; ++p) {
            values.push_back(handle->getPointAtIndex(p).x);
            values.push_back(handle->getPointAtIndex(p).y);
        }
        return values;
    }

    NoteTimingSnapshot snapshot()
    {
        NoteTimingSnapshot shot;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i) {
            SVMelodyNote* n = note(i);
            const std::vector<double> points = handlePoints(i);
            shot.values.insert(shot.values.end(), points.begin(), points.end());
            shot.values.push_back(n->getStartInSourceWave());
            shot.values.push_back(n->getStoredEndInSourceWave());
            shot.values.push_back(n->getCurrentScorePositionQuanta());
            shot.values.push_back(n->getOrigScorePositionQuanta());
            shot.values.push_back(n->getUnquantizedDistToQuantizedPosInQuarters());
            shot.values.push_back(n->getTimeHandle()->getManualEditedSpeedAngle());
        }
        shot.values.push_back(arrangement->getSoundStartTime());
        shot.values.push_back(arrangement->getSoundEndTime());
        return shot;
    }

    // Runs the edit as one undo step.
    template <typename Edit>
    void inUndoStep(Edit edit)
    {
        manager->openNewUndoFrame();
        edit();
        manager->closeCurrentFrame();
    }

    GNNotificationCenter* center = nullptr;
    GNRef<SVArrangement> arrangement;
    GNUndoManager* manager = nullptr;
    GNRef<SVMelody> melody;
    SVSourceWave* wave = nullptr;
    GNRef<PostedNames> notices;
    GNRef<RKDisplayRep> root;
    // The note views, kept while the melody may drop its own.
    std::vector<GNRef<RKDisplayRep>> noteReps;
};
