#pragma once

#include "GNFoundation/GNObject.h"

class GNFile;
class GNFilePath;
class GNList;

// Writes lists of SVMidiEvent as a standard MIDI file of format 1 with 3072
// ticks per quarter note (the engine's quanta): one track chunk per inner
// list, in list order, each event written in its list's order with the time
// since the one before (callers sort with SVMidiEvent::compareByTime). The
// melody-definition file writes its "MIDI" entry into a GNFile on a GNData in
// memory; the MIDI export writes files on disk. Holds no state: several files
// may be written at once on different threads.
class SVMidiFile : public GNObject {
    GN_DECLARE_CLASS(SVMidiFile)
public:
    // Writes the whole file from the file's position on; the file stays open.
    // `tracks` is a GNList of GNLists of SVMidiEvent. No tracks give one
    // track chunk holding only its end. An empty track ends at the time of
    // the last event of the tracks before it. False, logged, when the file
    // refused a write or an event cannot be written (see SVMidiFileWriter);
    // what was written then is no MIDI file.
    static bool writeTracksToFile(GNFile* file, GNList* tracks);
    // Writes the file in memory first and saves it atomically at the path,
    // so that a failure leaves an earlier file there as it was. False,
    // logged, on any failure.
    static bool writeTracksToPath(GNList* tracks, GNFilePath* path);
};
