#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class GNCoder;
class GNData;
class GNDictionary;
class GNFileArchive;
class GNFilePath;
class GNList;
class GNString;
class SVDetectSoundfileParameters;
class SVSourceWave;

// The chunks of a melody-definition file, each checked against the file:
// a chunk whose length runs past the end, or a "VRSN" chunk of another
// length than 4, makes the whole file invalid.
struct SVSvdChunks {
    bool isChunkFile = false;  // starts with "GNOA"; older files are a bare graph
    bool isValid = false;
    std::optional<uint32_t> version;
    std::vector<std::string> tags;
    std::vector<std::pair<int64_t, int64_t>> payloads;  // offset and length in the file
    GNRef<GNData> file;

    static SVSvdChunks parse(GNData* file);
    // A copy of the first chunk of the tag (autoreleased), or null.
    GNData* getPayload(const char* tag) const;
};

// What an archived wave segment holds about its source wave, read while the
// segment is decoded. The objects of a graph are filled only after the
// segment has read its values, so the pool resolves the reference once the
// whole graph is read (the segment's awakeFromCoder).
struct SVArchivedWaveReference {
    int32_t version = 0;
    GNRef<GNObject> path;          // a GNFilePath before version 5, else a GNString
    GNRef<GNString> identifier;    // version 11 and above
    bool detectsAnew = false;      // before version 5
    GNRef<SVSourceWave> archivedWave;  // before version 5, when not detected anew
};

// The one shared registry of source waves: every user of a sound file asks
// it for the file's source wave and gets the one already open, the one its
// melody-definition (SVD) file beside it holds, or a detected one. It knows
// the registered file archives (soundbanks) by identifier, resolves the
// sound-file references of archived wave segments (asking the user where a
// file went, when interactive) and holds the waves whose notes are on the
// pasteboard. It also reads and writes the SVD files.
//
// User-interface thread only; one read at a time (the relocation state is
// process-wide).
class SVSourceWavePool : public GNObject {
    GN_DECLARE_CLASS(SVSourceWavePool)
public:
    static SVSourceWavePool* getSharedInstance();
    static GNString* getDidChangeNotificationName();  // "SVSourceWavePoolDidChangeNotification"

    // --- Questions ----------------------------------------------------------------------
    // What the pool may ask the user. The answer is the index of the button
    // chosen, in the order given with each question.
    enum Question : int32_t {
        QuestionInvalidSvd = 0,         // "Redetect Sound File", "Don't Open"
        QuestionCustomParameters = 1,   // "Use Custom Parameters", "Reset to Automatic Detection"
        QuestionArchiveMissing = 2,     // "Cancel", "Drop notes"
        QuestionSoundFileMissing = 3,   // "Choose Sound File", "Cancel", "Drop notes"
        QuestionNewerSvd = 4,           // "Try to Open SVD", "Cancel"
    };
    // The alert: title, message, question; answers the button index. The
    // application installs one at start-up.
    using AlertFunction = int32_t (*)(Question question, GNString* title, GNString* message);
    static void setAlertFunction(AlertFunction function);
    // The open panel for a missing sound file: the chosen path, or null.
    using ChooseFileFunction = GNFilePath* (*)(GNString* missingPath);
    static void setChooseFileFunction(ChooseFileFunction function);
    // Shows a message in the shared progress panel when it is visible
    // ("Reading %@" for each SVD file read); the application installs it.
    // Without one nothing is shown.
    using ProgressMessageFunction = void (*)(GNString* message);
    static void setProgressMessageFunction(ProgressMessageFunction function);
    // Replaces the detection of a sound file that has no readable SVD file
    // (SVSourceWave::detectNotesInSoundFile): the detected wave (added to
    // the pool) or null. Null restores the detection run.
    using DetectFunction = SVSourceWave* (*)(GNFilePath* path, GNString* identifier,
        SVDetectSoundfileParameters* parameters);
    static void setDetectFunction(DetectFunction function);

    // The application's answer to an SVD file of a newer format: whether to
    // try to read it anyway. The instrument ends the program instead.
    using NewerSvdFunction = bool (*)(GNFilePath* svdPath);
    static void setNewerSvdFunction(NewerSvdFunction function);
    // Told of an SVD file of a newer format while the pool does not ask
    // (quiet mode): the application may announce it; the file stays unread.
    using NewerSvdNoticeFunction = void (*)(GNFilePath* svdPath);
    static void setNewerSvdNoticeFunction(NewerSvdNoticeFunction function);

    bool isInteractive() const { return _isInteractive; }
    void setInteractive(bool interactive) { _isInteractive = interactive; }

    // --- Waves -----------------------------------------------------------------------------
    GNDictionary* getSourceWaveDictionaryForPath(GNFilePath* path);
    // The wave the pool holds for the sound file, or null; nothing is read.
    SVSourceWave* getLoadedSourceWaveForSoundFile(GNFilePath* path);
    // The open wave, the one read from the SVD file, or a detected one; null
    // when there is none (see the questions above).
    SVSourceWave* getSourceWaveForSoundFile(SVDetectSoundfileParameters* parameters, GNString* identifier,
        GNFilePath* path);
    // Enters a wave that was read or detected: the wave list, the dictionary
    // for its path under the path (and under `firstPath` when it differs),
    // and the change notification.
    void addSourceWave(SVSourceWave* wave, GNFilePath* firstPath);
    void removeSourceWave(SVSourceWave* wave);
    void removeSourceWaveIfUnused(SVSourceWave* wave);
    bool containsSourceWave(SVSourceWave* wave) const;
    GNList* getSourceWaves() const { return _sourceWaves; }
    // Collects the distinct waves of the segments, drops the waves held
    // before that are no longer used, and holds the collected ones.
    void holdSourceWavesForPasteboard(GNList* waveSegments);
    bool isHeldForPasteboard(SVSourceWave* wave) const;

    // --- Archives ----------------------------------------------------------------------------
    void registerArchive(GNFileArchive* archive, GNString* identifier);
    // The archive of the identifier, else the first registered archive whose
    // identifier has the same last path component (logged).
    GNFileArchive* getArchiveForIdentifier(GNString* identifier);
    GNString* getIdentifierForArchive(GNFileArchive* archive);
    GNString* getArchiveIdentifierForPath(GNFilePath* path);
    static bool isPlainFilePath(GNFilePath* path);

    // --- Archived wave segments --------------------------------------------------------------
    enum SegmentResult : int32_t { SegmentFound = 0, SegmentDropped = 1, SegmentFailed = 2 };
    // What a wave segment archives about its source wave: the cached
    // '/'-path and the archive identifier.
    void encodeSourceWaveReference(SVSourceWave* wave, GNCoder* coder);
    // Reads that back for a segment of class version `version`.
    static SVArchivedWaveReference readSourceWaveReference(GNCoder* coder, int32_t version);
    // Resolves it once the graph is read: the wave through `waveOut` when
    // found. A failure sets the coder's error message.
    SegmentResult getSourceWaveForArchivedSegment(GNCoder* coder, const SVArchivedWaveReference& reference,
        SVSourceWave** waveOut);
    // The document relocation: the old and the new path of an arrangement
    // document that was moved, set while it is read.
    static void setDocumentRelocation(GNString* oldPath, GNString* newPath);
    static GNString* relocatePathRelativeToDocument(GNString* path);
    static void rememberRelocationPrefixes(GNString* foundPath, GNString* missingPath);
    static GNString* getOldRelocationPrefix();
    static GNString* getNewRelocationPrefix();
    // Forgets prefixes and remembered relocations (a new session of reads).
    static void resetRelocations();
    GNFilePath* findMissingSoundFile(GNString* missingPath);
    GNList* getDroppedSoundFiles() const { return _droppedSoundFiles; }
    GNList* getDroppedArchives() const { return _droppedArchives; }

    // --- Melody-definition files ----------------------------------------------------------------
    // The sound file's '/'-path plus ".svd": inside the archive that holds
    // the sound file (registered or not; never the same path on the disk),
    // else on the disk. Null for a path without a folder.
    GNFilePath* getSvdPathForSoundFile(GNFilePath* soundFilePath);
    // The sound file in the SVD file's folder named like it without ".svd".
    GNFilePath* getSoundFileForSvdPath(GNFilePath* svdPath);
    bool canWriteSvdFileForSourceWave(SVSourceWave* wave);
    // Whether the whole file was written; the old file stays on failure.
    bool writeSvdFile(SVSourceWave* wave);
    // The wave, or null for a file that cannot be read or does not fit its
    // sound file. A newer file the user declines raises "SVUserCancelException".
    SVSourceWave* readSvdFile(GNString* identifier, GNFilePath* svdPath, GNFilePath* soundFilePath);
    // The same from the file's bytes; svdPath may be null.
    SVSourceWave* readSvdData(GNString* identifier, GNData* file, GNFilePath* svdPath, GNFilePath* soundFilePath);
    // The classes the "DATA" chunk may create: a source wave and what it
    // holds; its root must be the source wave.
    static void allowSourceWaveClasses(GNCoder* coder);
    // 0 with the two flags, or 1 when the sound file cannot be used.
    int32_t getDetectionInfoForSoundFile(GNFilePath* soundFilePath, GNString* identifier, bool* detected,
        bool* needsChecking);
    // The "MIDI" entry of the sound file's wave and its time offset
    // (autoreleased), or null when there is no wave or it has no notes.
    GNData* createMidiDataForSoundFile(GNString* identifier, GNFilePath* soundFilePath, double* timeOffset);
    void rewriteSvdFileForSoundFile(GNFilePath* soundFilePath);
    void detectSoundFileIfUndetected(GNFilePath* soundFilePath, SVDetectSoundfileParameters* parameters);

    // The format version the application writes (0x32363133, "2613").
    static constexpr uint32_t kSvdVersion = 0x32363133;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    int32_t ask(Question question, const char* title, GNString* message);
    static void showProgressMessage(GNString* message);
    SVSourceWave* decodeSvdData(GNData* data, GNFilePath* svdPath);
    SVSourceWave* detect(GNFilePath* path, GNString* identifier, SVDetectSoundfileParameters* parameters);
    SegmentResult fail(GNCoder* coder, GNString* message);

    GNRef<GNList> _sourceWaves;
    GNRef<GNList> _pasteboardWaves;
    GNRef<GNDictionary> _plainWaves;
    GNRef<GNDictionary> _archivesByIdentifier;
    GNRef<GNList> _archiveOrder;  // identifiers in registration order
    GNRef<GNDictionary> _archiveWaves;
    bool _isInteractive = true;
    GNRef<GNList> _droppedSoundFiles;
    GNRef<GNList> _droppedArchives;
};
