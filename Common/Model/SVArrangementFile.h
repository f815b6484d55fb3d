#pragma once

#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <initializer_list>

class GNCoder;
class GNFilePath;
class GNList;
class GNString;
class SVArrangement;

// The arrangement file (extension "sar"): a "GNOA" chunk archive with the
// chunk "VRSN" (the file version 0x31353132, the characters "1512") and the
// chunk "DATA" (the object graph whose root is the arrangement; its first
// value is the document's own path). Files that do not start with "GNOA"
// are older bare object graphs, read without version check. Writing saves
// changed melody definitions first and copies recorded audio beside the
// document; reading checks the version, relocates the sound files of a moved
// document and tells the user what went wrong. Readers admit only the
// classes an arrangement holds. User-interface thread only.
//
// Questions and messages go through an alert function (title, message,
// button titles; answers the index of the button chosen). The application
// installs its alert panel, the headless host one that writes to the log;
// without one the message is logged and the first button taken.
class SVArrangementFile {
public:
    static constexpr int32_t kFileVersion = 0x31353132;

    using AlertFunction = int32_t (*)(GNString* title, GNString* message, GNList* buttons);
    static void setAlertFunction(AlertFunction function);
    // Through the alert function (the button titles localized in the table
    // "Arrangement"); without one logged, answering 0.
    static int32_t showAlert(GNString* title, GNString* message, std::initializer_list<const char*> buttons);

    // More tracks than this are announced when a file is read (all are kept
    // and saved again). The application sets it; 999999 until then.
    static void setMaximumTrackCount(int32_t count);
    static int32_t getMaximumTrackCount();

    // The classes an arrangement's object graph holds, and no others.
    static void allowArrangementClasses(GNCoder* coder);

    // --- Writing ---------------------------------------------------------------------
    // Saves changed melody definitions, copies recorded audio beside the
    // file, then writes the file whole or not at all (the old file stays
    // until the new one is complete). False when any step refuses.
    static bool writeArrangementToFile(SVArrangement* arrangement, GNFilePath* path);
    // Asks "Save melody definition of %s?" for every source wave whose
    // definition changed ("Save" or "Skip"); false when a save fails.
    static bool saveChangedMelodyDefinitions(GNList* sourceWaves);
    // The source waves recorded into the recording folder copy their files
    // into the folder "<name> Audio" beside the target. False when that
    // folder cannot be made or a copy fails (each failure is shown).
    static bool saveWithAudioFiles(GNList* sourceWaves, GNFilePath* targetPath);

    // --- Reading ---------------------------------------------------------------------
    enum class ReadResult { Read, Cancelled, Failed };
    struct Reading {
        GNRef<SVArrangement> arrangement;
        ReadResult result = ReadResult::Failed;
        // The path the document keeps: null for a file inside a file
        // archive (saving then asks for a path).
        GNRef<GNFilePath> documentPath;
    };
    // The document reader: version question, messages, dropped segments
    // removed, play chains built. Nothing of an open document changes when
    // the answer is not Read.
    static Reading readArrangementFromFile(GNFilePath* path);
};
