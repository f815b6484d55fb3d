#pragma once

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNUndoManager.h"

#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestHelpers.h"

#include <utility>
#include <vector>

// A melody on the one track of an arrangement at 120 bpm in 4/4 (6144 quanta
// a second), with an undo manager, as the editors edit it. Notes come in
// wave segments of one detected source wave; each note starts on the score
// position of its start time.
class MelodyOnArrangement : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        arrangement = SVArrangement::allocAndInit();
        arrangement->setTimeTrack(SVTimeTrack::create());
        manager = arrangement->createUndoManager();
        melody = arrangement->addNewTrack()->getMelody();
        wave = sourceWaveWithFrames(60.0, 441.0);
    }
    void TearDown() override
    {
        SVWaveSegment::updateWaitingSegments();
        manager->removeAllActions();
        arrangement->dismantle();
        arrangement.reset();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        PoolTest::TearDown();
    }

    // A segment of the spans (source seconds, played where recorded) added
    // to the melody after its notes.
    SVWaveSegment* addSegment(const std::vector<std::pair<double, double>>& spans)
    {
        const double from = spans.front().first;
        const double to = spans.back().second;
        SVWaveSegment* segment = segmentWithNotes(wave, from, to - from, spans);
        addNotesToMelody(melody, segment->getNotes());
        segment->_setMelody(melody);
        melody->_setAllWaveSegments(melody->collectWaveSegmentsOfNotes());
        for (int32_t i = 0; i < segment->getNotes()->getCount(); ++i) {
            auto* note = static_cast<SVMelodyNote*>(segment->getNotes()->getObjectAtIndex(i));
            note->setCurrentScorePosition(timeTrack()->getQuantaForTime(note->getTimeAnchor(), 1), false);
        }
        return segment;
    }

    SVTimeTrack* timeTrack() const { return arrangement->getTimeTrack(); }
    SVMelodyNote* note(int32_t index) const { return noteAt(melody->getNotes(), index); }
    GNList* allNotes() const { return GNList::createWithList(melody->getNotes()); }

    GNRef<SVArrangement> arrangement;
    GNUndoManager* manager = nullptr;
    SVMelody* melody = nullptr;
    SVSourceWave* wave = nullptr;
};
