#pragma once

#include "GNAudio/GNMidiFileReaderDelegate.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNAudioTimeEnvironment;
class GNAudioTimeStamp;
class GNData;
class GNFilePath;
class GNList;
class GNString;

// Reads the tempo and time-signature events of a standard MIDI file's first
// track into a time map: alternating entries, a GNAudioTimeStamp holding a
// beat position, then the GNAudioTimeEnvironment in effect from there. A
// tempo and a signature at the same tick share one entry. Made for one file
// by the actions that take an arrangement's time from a MIDI file.
// User-interface thread.
class SVMidiFileTimeMapReader : public GNObject, public GNMidiFileReaderDelegate {
    GN_DECLARE_CLASS(SVMidiFileTimeMapReader)
public:
    // Reads the file; raises "GNMidiFileReaderException" for a file that
    // cannot be opened or is damaged (the map then holds what was read).
    void readTimeMapFromFile(GNFilePath* path);
    // The same for the bytes of a file.
    void readTimeMapFromData(GNData* data);
    // The map read (owned by the reader).
    GNList* getTimeMap() const { return _timeMap; }
    double getLastTempo() const { return _lastTempo; }
    uint8_t getLastNumerator() const { return _lastNumerator; }
    uint8_t getLastDenominator() const { return _lastDenominator; }
    // Why the map read cannot become a tempo map, or null when it can: a
    // tempo of 0 microseconds per quarter note or outside 15..960 beats per
    // minute (the range the tempo fields take), a signature without beats
    // or beyond 64ths, more than 4096 changes, or a change after beat 65536.
    // Such a map comes from a damaged file; taking it would give bars of no
    // length or a map too long to hold. Autoreleased.
    GNString* getReasonTimeMapIsUnusable() const;

    void midiFileReaderDidReadTimeSignature(GNMidiFileReader* reader, uint8_t numerator, uint8_t denominator,
        uint8_t clocksPerClick, uint8_t thirtySecondsPerQuarter) override;
    void midiFileReaderDidReadTempo(GNMidiFileReader* reader, uint32_t microsecondsPerQuarter) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // The current entry when it holds exactly the reader's beat, else a new
    // one appended to the map.
    GNAudioTimeEnvironment* environmentAtBeatOf(GNMidiFileReader* reader);

    GNRef<GNList> _timeMap;
    double _lastTempo = 120.0;
    uint8_t _lastNumerator = 4;
    uint8_t _lastDenominator = 4;
    bool _readZeroTempo = false;
    GNRef<GNAudioTimeStamp> _currentStamp;
    GNRef<GNAudioTimeEnvironment> _currentEnvironment;
};
