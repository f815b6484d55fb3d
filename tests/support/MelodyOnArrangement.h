#pragma once

#include "GNFoundation/GNList.h"

#include "tests/support/TimedMelodyFixtures.h"

#include <utility>
#include <vector>

// The time edits' melody on an arrangement at 120 bpm in 4/4 (6144 quanta a
// second), with segments of tonal notes played where they were recorded and
// placed on the score: each note's current score position is the one of its
// start time, its distance from it kept.
class MelodyOnArrangement : public TimedMelodyTest {
protected:
    SVWaveSegment* addPlacedSegment(const std::vector<std::pair<double, double>>& spans)
    {
        std::vector<TimedNote> notes;
        for (const auto& [start, end] : spans)
            notes.push_back({ start, end });
        SVWaveSegment* segment = addSegment(spans.front().first, notes);
        placeNotesOnTheScore();
        return segment;
    }

    SVTimeTrack* timeTrack() const { return arrangement->getTimeTrack(); }
    // Autoreleased.
    GNList* allNotes() const { return GNList::createWithList(melody->getNotes()); }
};
