#pragma once

#include "Common/Model/SVWaveSegment.h"
#include "GNFoundation/GNList.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TimedMelodyFixtures.h"

#include <filesystem>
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

    // The melody sounds a 220 Hz sine at half scale from `start` to `end`
    // seconds: one note of a detected wave of a file of the sine, written
    // into `folder` under `name`. The wave (autoreleased) is for the caller
    // to keep while it plays.
    SVSourceWave* addToneSegment(SVMelody* target, const std::filesystem::path& folder, const char* name, double start,
        double end)
    {
        const std::filesystem::path tone = folder / name;
        writeFloatWave(tone, { sineSamples(220.0, end + 1.0) }, 44100.0);
        SVSourceWave* toneWave = detectedWaveOfFile(posixFilePath(tone), 0);
        if (!toneWave)
            return nullptr;
        SVWaveSegment* segment = segmentWithNotes(toneWave, start, end - start, { { start, end } });
        noteAt(segment->getNotes(), 0)->_setOrigPitchCenter(5700.0f);
        segment->getTimeModifier()->takeTimeHandlesOfNotes(segment->getNotes());
        segment->_setMelody(target);
        addNotesToMelody(target, segment->getNotes());
        target->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, target->getAllWaveSegments()->getCount());
        return toneWave;
    }

    SVTimeTrack* timeTrack() const { return arrangement->getTimeTrack(); }
    // Autoreleased.
    GNList* allNotes() const { return GNList::createWithList(melody->getNotes()); }
};
