#pragma once

#include <cstdint>

class GNList;
class GNStorage;

// One sixteenth note of a tempo map: its time, its musical position, the
// local tempo from it to the next sixteenth and the signature in force. A
// time track turns its bar-time definitions into a storage of these (one per
// sixteenth), and rebuilds its definitions from such a storage; MIDI files,
// recorded clocks and beat marks reach the tempo map the same way. The
// storages are temporary, made and used on the user-interface thread.
struct SVSubBeatEntry {
    double time = 0.0;      // seconds on the audio time line
    double position = 0.0;  // quarter notes; successive entries 0.25 apart
    double tempo = 0.0;     // quarter notes per minute, 15 / (next time - time)
    int8_t numerator = 4;
    int8_t denominator = 4;
    uint8_t reserved[6] = {};
};
static_assert(sizeof(SVSubBeatEntry) == 32, "sub-beat entries are 32-byte records");

// Autoreleased: an empty storage of copied 32-byte entries.
GNStorage* SVCreateSubBeatEntryStorage();
// The entry at an index; the pointer is valid until the storage grows.
SVSubBeatEntry* SVGetSubBeatEntry(GNStorage* entries, int32_t index);

// Sixteenths per bar of a signature n/d: truncate(n x 4 / d x 4 + 0.001); 0
// for a denominator that is not positive.
int32_t SVGetSixteenthsPerBar(int32_t numerator, int32_t denominator);

// Sort comparator of doubles, ascending: -1, 1, or 0 when equal or unordered.
int SVCompareDoublesAscending(const void* first, const void* second);

// The seconds between the last two entries; for a single entry one sixteenth
// at its tempo (120 bpm when it has none).
double SVGetLastSubBeatInterval(GNStorage* entries);
// Appends entries until the storage holds `count`, each one last interval
// after the one before and 0.25 quarters further, with its signature.
// Nothing for an empty storage.
void SVExtendSubBeatEntriesToCount(GNStorage* entries, int32_t count);

// Extends the target to the source's length by repeating its last time step,
// then gives every target entry the signature of the source entry with the
// same index (the last one seen beyond the source's end; 4/4 when the source
// is empty).
void SVCopySubBeatSignatures(GNStorage* source, GNStorage* target);

// Entries at arbitrary positions, each carrying the tempo that holds from it
// on, resampled to one entry per sixteenth (autoreleased). The first output
// entry is the first sixteenth at or after the first input position; every
// entry's tempo is 15 / (next time - time). Null when the first sixteenth
// lies beyond the input.
GNStorage* SVResampleSubBeatEntries(GNStorage* entries);

// Moves a lone displaced entry between two steady runs back into step (see
// the .cpp), then sets every entry's tempo from its interval to the next.
void SVRepairSubBeatEntries(GNStorage* entries);

// The tempo and signature changes of a standard MIDI file, as the list of
// GNAudioTimeStamp (beat of the change) and GNAudioTimeEnvironment (the new
// values) objects that SVMidiFileTimeStamps reads, turned into one entry per
// sixteenth, the file's time 0 at `startTime`. Signature changes take effect
// on whole bars of the signature before them. Autoreleased; null when the
// list gives no entries.
GNStorage* SVMakeSubBeatEntriesFromMidiFileTimes(GNList* stampsAndEnvironments, double startTime);

// One GNAudioTimeStamp per MIDI clock (24 per quarter note) recorded while
// the transport followed an outside clock, turned into one entry per
// sixteenth with times from 0: each clock's time is the median of 37
// estimates from its neighbours, the first and last 5 sixteenths follow the
// median tempo of the 9 there. Autoreleased; null with 47 or fewer clocks
// that carry a system time, or 8 sixteenths or fewer.
GNStorage* SVMakeSubBeatEntriesFromMidiClock(GNList* timeStamps);

// A recording of entries (times from 0) merged with the entries of the
// current map. Replacing, the recording is led in from position 0 by straight
// sixteenths of its first interval, starts at `mapStart` and is extended to
// the map's length. Otherwise the map is kept before the recording, the
// recording follows from the map's time at its first position, and the rest
// of the map follows with its own intervals. Autoreleased; null for an empty
// recording.
GNStorage* SVMergeRecordedSubBeatEntries(GNStorage* current, GNStorage* recording, bool replacesMap,
    double mapStart);

// Time stamps with a system time and a beat recorded at synchronisation
// points, with the GNAudioTimeEnvironment objects that carried a signature,
// turned into one entry per sixteenth with times from 0: the rising run of
// points, its stable section around the middle (more than 49 points), each
// sixteenth the median of 5 interpolations between the points around it.
// A signature of the recording applies to its sixteenths from the start,
// later changes on whole bars; `carriesSignatures` tells whether there was
// one. Autoreleased; null when too few points are stable.
GNStorage* SVMakeSubBeatEntriesFromSyncTimeStamps(GNList* timeStamps, bool* carriesSignatures);
