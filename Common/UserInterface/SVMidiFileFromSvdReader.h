#pragma once

#include "GNAudio/GNMidiFileReaderDelegate.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <array>
#include <cstdint>

class GNData;
class GNDictionary;
class GNFilePath;
class GNList;
class GNNotification;
class GNString;

// Reads the "MIDI" entry of a sound file's melody-definition (SVD) file (a
// tempo and signature track, then three note tracks) into the dictionary of
// notes, tempo changes and time signatures that the views draw a sound
// file's notes from (SVMidiInfoDictionary.h).
//
// An older SVD file has no such entry. Its notes are then built in memory
// from the file's analysis; whether such files are rewritten with the entry
// is the user's choice ("Always Update" / "Don't Update"), asked once, at
// the next idle pass and never while a view paints. A definition file
// inside a file archive (a soundbank) is never rewritten.
//
// One shared instance, user-interface thread only.
class SVMidiFileFromSvdReader : public GNObject, public GNMidiFileReaderDelegate {
    GN_DECLARE_CLASS(SVMidiFileFromSvdReader)
public:
    static SVMidiFileFromSvdReader* getSharedInstance();

    // "SVMidiFileFromSvdReaderShowProgressPanel" and
    // "SVMidiFileFromSvdReaderHideProgressPanel", which the reader posts to
    // itself around building an older file's notes.
    static GNString* getShowProgressPanelNotificationName();
    static GNString* getHideProgressPanelNotificationName();

    // The dictionary of a sound file without the cache (autoreleased); the
    // context is the identifier of the archive that holds the path, or null.
    GNDictionary* readMidiInfoForSoundFile(GNString* context, GNString* path);
    // The dictionary of MIDI data as the SVD file's "MIDI" entry holds it
    // (autoreleased). Damaged data gives what was read before the damage.
    GNDictionary* readMidiInfoFromData(GNData* midiData, double timeOffset);
    // The "MIDI" entry of a sound file's SVD file (autoreleased) and the
    // "MITO" time offset; null without an SVD file or without notes.
    GNData* getMidiDataForSoundFile(GNString* context, GNString* path, double* timeOffset);

    // Asks the update question of older SVD files: the title, the message
    // and the two buttons; answers 0 for the first ("Always Update"), 1 for
    // the second. The default runs the application's alert panel.
    using UpdateQuestionFunction = int32_t (*)(GNString* title, GNString* message, GNString* alwaysUpdate,
        GNString* dontUpdate);
    static void setUpdateQuestionFunction(UpdateQuestionFunction function);
    // Whether the question waits for the next idle pass.
    bool isUpdateQuestionPending() const { return _updateQuestionPending; }
    bool isProgressShown() const { return _progressShown; }

    void handleNotification(GNNotification* notification) override;

    void midiFileReaderDidReadHeader(GNMidiFileReader* reader, uint16_t format, uint16_t trackCount,
        uint16_t division) override;
    void midiFileReaderDidReadChannelMessage(GNMidiFileReader* reader, uint8_t status, uint8_t data1,
        uint8_t data2) override;
    void midiFileReaderDidReadTimeSignature(GNMidiFileReader* reader, uint8_t numerator, uint8_t denominator,
        uint8_t clocksPerClick, uint8_t thirtySecondsPerQuarter) override;
    void midiFileReaderDidReadKeySignature(GNMidiFileReader* reader, uint8_t sharpsOrFlats, uint8_t mode) override;
    void midiFileReaderDidReadTempo(GNMidiFileReader* reader, uint32_t microsecondsPerQuarter) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNFilePath* soundFilePathFor(GNString* context, GNString* path);
    GNData* buildMidiDataInMemory(GNString* context, GNFilePath* soundFile, double* timeOffset);
    void askUpdateQuestion();
    double beatOf(GNMidiFileReader* reader) const;
    void closeOpenNotes(GNList* notes);

    GNRef<GNList> _notes;
    GNRef<GNList> _secondNotes;
    GNRef<GNList> _thirdNotes;
    GNRef<GNList> _tempoChanges;
    GNRef<GNList> _timeSignatures;
    int32_t _trackIndex = 0;
    double _secondsPerBeat = 0.5;
    double _lastChangeBeat = 0.0;
    double _lastChangeSeconds = 0.0;
    int32_t _keySignature = 0;
    int32_t _nextChangeIndex = 0;
    double _nextChangeBeat = 0.0;
    bool _progressShown = false;
    uint16_t _division = 0;
    // For each note track, the index of the last note of each channel and
    // key (-1 for none): a note-on or note-off looks only at that note, so
    // a file of many notes is read in one pass.
    std::array<std::array<int32_t, 16 * 128>, 3> _lastNoteOfKey {};
    // Older plain SVD files met while the update question waits: rewritten
    // when the answer is "Always Update".
    GNRef<GNList> _pathsAwaitingUpdate;
    bool _updateQuestionPending = false;
};
