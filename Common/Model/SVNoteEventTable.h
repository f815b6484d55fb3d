#pragma once

#include <algorithm>
#include <cstdint>

// The wave segment's note-event table, as its play segment holds it: the
// number J of sounding notes (stored as J + 0.5) at indices 0 and 1, then
// one entry of six doubles per sounding note from index 2, in note order,
// then one end entry. The wave segment writes it (`calcNoteEvents`) and the
// render modes and the mode-4 start read it, each through the names below.
//
// Entry i (0 <= i < J) of note i:
//   TimeAnchor    the note's time anchor, play (song) seconds
//   SourceAnchor  its time anchor in the source, seconds from the segment's
//                 first source sample
//   StartOffset   its start in the source minus its anchor in the source
//   PitchRatio    its pitch-shift ratio (pitch correction and offset)
//   Hertz         its pitch, Hz
//   StartTime     the play (song) time of its start; the segment's play
//                 start for the first note
// The end entry (i = J): the segment's play end, the last note's end in the
// source (from the segment's first sample), 0, the last note's pitch-shift
// ratio and pitch, and the play end again.
class SVNoteEventTable {
public:
    enum Field : int32_t { TimeAnchor = 0, SourceAnchor, StartOffset, PitchRatio, Hertz, StartTime, FieldCount };
    static constexpr int32_t kFirstEntry = 2;

    // The number of doubles of a table of `notes` sounding notes.
    static constexpr int64_t lengthForNotes(int32_t notes) noexcept
    {
        return kFirstEntry + static_cast<int64_t>(FieldCount) * (notes + 1);
    }
    // Where `field` of entry `entry` lies (entry J is the end entry).
    static constexpr int64_t indexOf(int32_t entry, Field field) noexcept
    {
        return kFirstEntry + static_cast<int64_t>(FieldCount) * entry + field;
    }

    // `values`: the table's doubles, or null for a segment without one.
    // Audio thread as well; reads and allocates nothing.
    explicit SVNoteEventTable(const double* values = nullptr) noexcept
        : _values(values)
        , _count(values ? std::max(static_cast<int32_t>(values[0]), 0) : 0)
    {
    }

    // Sounding notes listed; 0 without a table. Entry count() is the end entry.
    int32_t count() const noexcept { return _count; }

    // Every accessor takes an entry 0 .. count() (the end entry included).
    // Audio thread; allocates nothing.
    double timeAnchor(int32_t entry) const noexcept { return field(entry, TimeAnchor); }
    double sourceAnchor(int32_t entry) const noexcept { return field(entry, SourceAnchor); }
    double startOffset(int32_t entry) const noexcept { return field(entry, StartOffset); }
    double pitchRatio(int32_t entry) const noexcept { return field(entry, PitchRatio); }
    double hertz(int32_t entry) const noexcept { return field(entry, Hertz); }
    double startTime(int32_t entry) const noexcept { return field(entry, StartTime); }

private:
    double field(int32_t entry, Field which) const noexcept { return _values[indexOf(entry, which)]; }

    const double* _values;
    int32_t _count;
};
