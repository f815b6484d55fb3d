#pragma once

#include "tools/OVPhraseSynthesizer.h"

#include <string>
#include <vector>

// The demo soundbank every build makes: a dozen short generated phrases
// with known notes (melodic, percussive, and other channel counts and
// rates), a two-track arrangement of the scale and the arpeggio, and a
// program "Demo" that maps one phrase to each key from 60. The bank's
// folder is packed by `gnfa`; the program and the truth tables go beside
// the bank, not inside it (the bank offers every file inside as a phrase).
class OVDemoSoundbank {
public:
    static constexpr const char* kIdentifier = "org.example.demo.basics";
    static constexpr const char* kTitle = "Demo Basics";
    static constexpr const char* kArrangementPath = "/Arrangements/Demo Song.sar";
    static constexpr const char* kProgramName = "Demo";
    static constexpr int32_t kFirstKey = 60;

    static std::vector<OVPhrase> getPhrases();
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
};
