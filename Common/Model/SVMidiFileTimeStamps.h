#pragma once

#include "GNAudio/GNMidiFileReaderDelegate.h"
#include "GNFoundation/GNObject.h"

#include <cstdint>
#include <vector>

class GNData;
class GNFilePath;
class GNList;

// Reads the tempo and time-signature events of a standard MIDI file into the
// list a time track imports its tempo map from: for each change, in the order
// of their positions (events of all tracks merged, file order kept at equal
// positions), a GNAudioTimeStamp holding the beat of the change in quarter
// notes, followed by a GNAudioTimeEnvironment holding the new tempo or
// signature. User-interface thread.
class SVMidiFileTimeStamps : public GNObject, public GNMidiFileReaderDelegate {
    GN_DECLARE_CLASS(SVMidiFileTimeStamps)
public:
    // Autoreleased lists. Null, with a log line, for a file that is damaged or
    // counts its time in SMPTE frames (no quarter-note positions); an empty
    // list for a file without tempo or signature events.
    static GNList* createListWithData(GNData* data);
    static GNList* createListWithContentsOfFile(GNFilePath* path);

    void midiFileReaderDidReadHeader(GNMidiFileReader* reader, uint16_t format, uint16_t trackCount,
        uint16_t division) override;
    void midiFileReaderDidReadTimeSignature(GNMidiFileReader* reader, uint8_t numerator, uint8_t denominator,
        uint8_t clocksPerClick, uint8_t thirtySecondsPerQuarter) override;
    void midiFileReaderDidReadTempo(GNMidiFileReader* reader, uint32_t microsecondsPerQuarter) override;

    void midiFileReaderDidReadSysEx(GNMidiFileReader*, int32_t, const uint8_t*) override { }
    void midiFileReaderDidReadMetaEvent(GNMidiFileReader*, uint8_t, int32_t, const uint8_t*) override { }
    void midiFileReaderDidReadChannelMessage(GNMidiFileReader*, uint8_t, uint8_t, uint8_t) override { }
    void midiFileReaderDidReadSequenceNumber(GNMidiFileReader*, uint16_t) override { }
    void midiFileReaderDidReadKeySignature(GNMidiFileReader*, uint8_t, uint8_t) override { }
    void midiFileReaderDidReadSmpteOffset(GNMidiFileReader*, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) override { }
    void midiFileReaderDidReadEndOfTrack(GNMidiFileReader*) override { }
    void midiFileReaderDidReadText(GNMidiFileReader*, uint8_t, int32_t, const char*) override { }

private:
    struct Change {
        uint32_t tick;
        double tempo;         // quarter notes per minute; 0 for a signature
        int32_t numerator;
        int32_t denominator;
    };

    static GNList* createListWithReader(GNMidiFileReader* reader, SVMidiFileTimeStamps* collector);
    GNList* createList();

    std::vector<Change> _changes;
    uint16_t _division = 0;
};
