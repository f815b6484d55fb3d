#pragma once

#include "GNAudio/GNMidiFileReaderDelegate.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNData;
class GNFilePath;
class GNFileType;

// Reads a standard MIDI file ("MThd" and "MTrk" chunks of delta-timed
// events) and hands every header field, event and meta event to its delegate
// in file order; it builds no model of its own. Its own delegate operations
// do nothing, so a reader without a delegate checks a file without effect.
//
// Everything read is bounded by the data: every length is checked against
// the bytes that remain before anything is copied, variable-length numbers
// take at most four bytes, and a damaged file stops reading at once and
// raises "GNMidiFileReaderException" (without a reason); delegate calls made
// before stand. A reader is used for one file by one thread: make it, call
// an initialiser, call parse, release it.
class GNMidiFileReader : public GNObject, public GNMidiFileReaderDelegate {
    GN_DECLARE_CLASS(GNMidiFileReader)
public:
    ~GNMidiFileReader() override;

    // The delegate is not retained; null makes the reader its own delegate.
    void initWithData(GNData* data, GNMidiFileReaderDelegate* delegate);
    // The file's contents; a path that gives no data reads as an empty file,
    // which parse refuses.
    void initWithContentsOfFile(GNFilePath* path, GNMidiFileReaderDelegate* delegate);

    // Reads the whole file; "GNMidiFileReaderException" when it is malformed.
    // The data is locked while it runs.
    void parse();

    // For the delegate during parse: the 0-based index of the "MTrk" chunk
    // being read, the sum of the delta times read in it so far, and the
    // header's division (passed on uninterpreted when its high bit is set).
    uint16_t getCurrentTrackIndex() const { return _trackIndex; }
    uint32_t getCurrentTick() const { return _tick; }
    uint16_t getDivision() const { return _division; }

    // "MIDI File Format" ("global.midi", extensions "midi" and "mid", types
    // "MIDI" and "Midi"), made once and kept for the life of the process.
    static GNFileType* getMidiFileType();
    // Adds it to the file-type registry; the application calls it once.
    static void registerMidiFileType();

    // The reader's own delegate operations: nothing.
    void midiFileReaderDidReadHeader(GNMidiFileReader*, uint16_t, uint16_t, uint16_t) override { }
    void midiFileReaderDidReadSysEx(GNMidiFileReader*, int32_t, const uint8_t*) override { }
    void midiFileReaderDidReadMetaEvent(GNMidiFileReader*, uint8_t, int32_t, const uint8_t*) override { }
    void midiFileReaderDidReadChannelMessage(GNMidiFileReader*, uint8_t, uint8_t, uint8_t) override { }
    void midiFileReaderDidReadSequenceNumber(GNMidiFileReader*, uint16_t) override { }
    void midiFileReaderDidReadTimeSignature(GNMidiFileReader*, uint8_t, uint8_t, uint8_t, uint8_t) override { }
    void midiFileReaderDidReadKeySignature(GNMidiFileReader*, uint8_t, uint8_t) override { }
    void midiFileReaderDidReadSmpteOffset(GNMidiFileReader*, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) override { }
    void midiFileReaderDidReadEndOfTrack(GNMidiFileReader*) override { }
    void midiFileReaderDidReadTempo(GNMidiFileReader*, uint32_t) override { }
    void midiFileReaderDidReadText(GNMidiFileReader*, uint8_t, int32_t, const char*) override { }

protected:
    void releaseObjects() override;

private:
    // Each answers 0 or a negative code of the failing step.
    int32_t readFile();
    int32_t readHeader();
    int32_t readTrack();
    int32_t readEvent();
    int32_t readSysEx(bool runningStatus);
    int32_t readMetaEvent();

    bool readByte(uint8_t* value);
    bool readUInt16(uint16_t* value);
    bool readUInt32(uint32_t* value);
    bool readVariableLength(uint32_t* value);
    void skip(uint32_t count);
    bool growScratch(uint32_t capacity);

    GNMidiFileReaderDelegate* _delegate = nullptr;
    GNRef<GNData> _data;
    uint16_t _division = 0;
    uint16_t _format = 0;
    uint16_t _trackCount = 0;
    uint16_t _trackIndex = 0;
    uint8_t _runningStatus = 0;
    uint8_t _endOfTrack = 0;
    uint8_t* _scratch = nullptr;
    uint32_t _scratchCapacity = 0;
    const uint8_t* _cursor = nullptr;
    uint32_t _remaining = 0;
    uint32_t _tick = 0;
};
