#pragma once

#include "tools/OVPhraseSynthesizer.h"

#include <string>
#include <vector>

// The demo soundbank every build makes: a dozen short generated phrases
// with known notes (melodic, percussive, and other channel counts and
// rates), a section folder of two voices, a "sort.plist" that orders the
// folders below it, the skin colour "blue", a two-track arrangement of the
// scale and the arpeggio, and a
// program "Demo" that maps one phrase to each key from 60. The bank's
// folder is packed by `gnfa`; the program and the truth tables go beside
// the bank, not inside it (the bank offers every file inside as a phrase).
class OVDemoSoundbank {
public:
    static constexpr const char* kIdentifier = "org.example.demo.basics";
    static constexpr const char* kTitle = "Demo Basics";
    static constexpr const char* kArrangementPath = "/Arrangements/Demo Song.sar";
    static constexpr const char* kSectionFolder = "Section Duet";
    static constexpr const char* kColorName = "blue";
    static constexpr const char* kProgramName = "Demo";
    static constexpr int32_t kFirstKey = 60;

    static std::vector<OVPhrase> getPhrases();
    // The two voices of the section folder kSectionFolder ("section" =
    // "Yes" in its "Info.plist"): one phrase in two files, which the browser
    // previews as one. They are neither in the program nor in the truth
    // tables.
    static std::vector<OVPhrase> getSectionPhrases();
    // The prefixes of the bank's "sort.plist": the melodic folder one level
    // below it is dropped onto keys in this order.
    static std::vector<std::string> getSortPrefixes();
    static std::string getAgreement();

    struct Outputs {
        std::string bankFolder;     // made anew: the bank's content, for packing
        std::string scratchFolder;  // for intermediate archives
        std::string programFile;    // the program "Demo" (".tsld")
        std::string truthFile;      // the truth tables (JSON)
    };
    // Writes everything. Throws OVSoundbankWriter::Failure or
    // GNArchivePacker::Failure.
    static void write(const Outputs& outputs);

    // The editor's tour arrangement: the scale and the arpeggio written as
    // plain files into the folder (with their melody definitions) and
    // "Tour.sar" beside them, a track for each. Throws
    // OVSoundbankWriter::Failure.
    static constexpr const char* kTourArrangementName = "Tour.sar";
    static void writeTour(const std::string& tourFolder);
};
