#pragma once

#include "tools/OVPhraseSynthesizer.h"

#include <string>
#include <vector>

class GNDictionary;
class GNFileArchive;
class GNFilePath;
class GNObject;
class OVProgram;
class SVArrangement;
class SVSourceWave;

// Writes soundbanks in the instrument's own formats from phrases with known
// notes: each phrase's WAVE file (16-bit, the loop chunk where asked) with
// its melody definition beside it, made from the notes as a detection
// would have left them; the info dictionary and the agreement; phrase
// arrangements and programs over the source waves of a packed bank; the
// phrases' truth tables as JSON. A definition that does not read back as
// its notes stops the writing. Throws Failure with a message for the user.
//
// User-interface thread (it uses the shared source-wave pool).
class OVSoundbankWriter {
public:
    struct Failure {
        std::string message;
    };

    // "<bank>/<folder>/<name>.wav" and its ".svd" file; reads the
    // definition back and compares it with the notes (below).
    static void writePhrase(const OVPhrase& phrase, const std::string& bankFolder);
    // The sound file's path inside a bank: "/<folder>/<name>.wav".
    static std::string getPhrasePath(const OVPhrase& phrase);
    // Appends a looping "acid" chunk (24 bytes: flags, root note, two
    // unused fields, `beats`, a 4/4 meter, `tempo`) to a written WAVE file
    // and corrects the RIFF size: detection takes the file as that many
    // beats long.
    static void appendLoopChunk(const std::string& path, int32_t beats, double tempo);

    // A detected source wave of the phrase's sound file made from its notes
    // without detection: the period and voicing curves follow the notes'
    // pitches frame by frame, the notes lie at their onsets and offsets with
    // their pitches, and the time track has the phrase's tempo. Null when
    // the sound file cannot be opened. Autoreleased.
    static SVSourceWave* createSourceWave(const OVPhrase& phrase, GNFilePath* soundFile);
    // What differs between a wave's notes and the phrase's: empty when every
    // note is there, in order, its start and end within one frame of the
    // table, its pitch equal to the table's (as the file stores it) and its
    // original and current score positions where the table's tempo puts its
    // onset, anchored at that position's time.
    static std::string compareWithNotes(SVSourceWave* wave, const OVPhrase& phrase);

    // "<bank>/Info.plist" (XML) with "identifier", "title" and, when given,
    // "color".
    static void writeInfo(const std::string& bankFolder, const std::string& identifier, const std::string& title,
        GNObject* color);
    // "<bank>/agreement.txt", UTF-8.
    static void writeAgreement(const std::string& bankFolder, const std::string& text);
    // A dictionary as an XML property list at the path (a file of the bank's
    // folder, such as a folder's "Info.plist" or a "sort.plist").
    static void writePropertyList(const std::string& path, GNDictionary* dictionary);

    // Registers the packed bank with the source-wave pool under the
    // identifier and answers its archive (kept open by the pool).
    static GNFileArchive* registerBank(const std::string& bankFile, const std::string& identifier);
    // The phrase's source wave from inside a registered bank, through the
    // pool. Null when it cannot be loaded.
    static SVSourceWave* loadPhraseWave(GNFileArchive* bank, const std::string& identifier, const OVPhrase& phrase);
    // A new track of the arrangement playing the wave's notes in one wave
    // segment, linked into the track's play chain; the first such track
    // gives the arrangement the wave's tempo map. False without notes.
    static bool addPhraseTrack(SVArrangement* arrangement, SVSourceWave* wave, const std::string& trackName);
    // The arrangement written as the file at `bankPath` inside a bank (its
    // own path is that '/'-path), stored at the same place in the folder.
    static void writeArrangementIntoFolder(SVArrangement* arrangement, const std::string& bankPath,
        const std::string& bankFolder, const std::string& scratchFolder);

    // The truth tables: a JSON object whose "phrases" list holds, per
    // phrase, its path in the bank, rate, channels, tempo, whether it is
    // pitched, and the notes (onset, offset, midi, cents, velocity).
    static std::string createTruthTables(const std::string& identifier, const std::vector<OVPhrase>& phrases);

    // Writes bytes to a disk file whole. Throws Failure.
    static void writeFile(const std::string& path, const std::string& bytes);
};
