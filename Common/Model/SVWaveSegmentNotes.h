#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class GNList;
class SVMelodyNote;
class SVWaveSegment;

// The notes of a wave segment as the curve builders walk them: every note of
// the segment in order with its start and end in the source wave, and the
// index range from the first to the last of a given list of them. The end
// of a note is the start of the next one. User-interface thread.
class SVWaveSegmentNotes {
public:
    // `notes` holds notes of the segment (others are ignored); null or empty
    // gives an empty range.
    SVWaveSegmentNotes(SVWaveSegment* segment, GNList* notes);

    // Whether the segment has frames and a source wave whose analysis is done.
    bool isAnalysed() const { return _analysed; }
    bool isEmpty() const { return _first < 0; }
    int32_t count() const { return static_cast<int32_t>(_notes.size()); }
    // Segment indices of the first and last given note.
    int32_t first() const { return _first; }
    int32_t last() const { return _last; }
    SVMelodyNote* note(int32_t index) const { return _notes[static_cast<size_t>(index)]; }
    // Worked out when first asked: a long segment's curves are rebuilt over
    // a few of its notes.
    double start(int32_t index) const;
    double end(int32_t index) const;
    double duration(int32_t index) const { return end(index) - start(index); }
    int32_t startFrame(int32_t index) const;
    int32_t endFrame(int32_t index) const;

private:
    SVWaveSegment* _segment;
    std::vector<SVMelodyNote*> _notes;
    // Not a number until worked out.
    mutable std::vector<double> _starts;
    // The index of the given note among the segment's, or -1.
    int32_t indexOf(SVMelodyNote* given) const;
    int32_t _first = -1;
    int32_t _last = -1;
    bool _analysed = false;
};
