// gndemobank: writes the demo soundbank's folder (generated phrases with
// known notes, their melody definitions, the info dictionary, the
// agreement and an arrangement), the program "Demo" and the phrases' truth
// tables. The build packs the folder with gnfa into
// Resources/Soundbanks/Demo Basics.tessel. Nothing it writes depends on where or when
// it runs.

#include "GNFoundation/GNArchivePacker.h"
#include "tools/OVDemoSoundbank.h"
#include "tools/OVSoundbankWriter.h"

#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: gndemobank BANK-FOLDER PROGRAM-FILE TRUTH-FILE SCRATCH-FOLDER\n"
    "  writes the demo soundbank's content into BANK-FOLDER (made anew; pack it with\n"
    "  gnfa), the program \"Demo\" to PROGRAM-FILE and the truth tables of the phrases\n"
    "  (JSON) to TRUTH-FILE; SCRATCH-FOLDER holds what it needs meanwhile.\n"
    "       gndemobank --tour TOUR-FOLDER SCRATCH-FOLDER\n"
    "  writes the editor's tour arrangement \"Tour.sar\" with its sound files into TOUR-FOLDER.\n";

// The arrangement file's messages: a generator has nobody to ask.
int32_t printAlert(GNString* title, GNString* message, GNList*)
{
    std::fprintf(stderr, "gndemobank: %s: %s\n", title ? title->getCString() : "",
        message ? message->getCString() : "");
    return 0;
}

// Preferences of their own in the scratch folder, all at their defaults:
// what a user set never changes what is written.
void useOwnPreferences(const std::string& scratchFolder)
{
    std::error_code error;
    std::filesystem::create_directories(scratchFolder, error);
    const std::string preferences = scratchFolder + "/Preferences.plist";
    std::filesystem::remove(preferences, error);
    GNPreferences::setPreferencesFilePath(GNArchivePacker::diskPath(preferences));
    SVSourceWavePool::getSharedInstance()->setInteractive(false);
    SVArrangementFile::setAlertFunction(&printAlert);
}

// Runs a writer; 1 with its message on a failure.
template <typename Write>
int runWriter(Write write)
{
    try {
        write();
    } catch (const OVSoundbankWriter::Failure& failure) {
        std::fprintf(stderr, "gndemobank: %s\n", failure.message.c_str());
        return 1;
    } catch (const GNArchivePacker::Failure& failure) {
        std::fprintf(stderr, "gndemobank: %s\n", failure.message.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const bool tour = arguments.size() == 3 && arguments[0] == "--tour";
    if (arguments.size() != 4 && !tour) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    GNThreadAllocateSlot();
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    if (tour)
        return runWriter([&] {
            const std::string folder = GNArchivePacker::absolute(arguments[1]);
            useOwnPreferences(GNArchivePacker::absolute(arguments[2]));
            OVDemoSoundbank::writeTour(folder);
        });
    OVDemoSoundbank::Outputs outputs;
    return runWriter([&] {
        outputs.bankFolder = GNArchivePacker::absolute(arguments[0]);
        outputs.programFile = GNArchivePacker::absolute(arguments[1]);
        outputs.truthFile = GNArchivePacker::absolute(arguments[2]);
        outputs.scratchFolder = GNArchivePacker::absolute(arguments[3]);
        useOwnPreferences(outputs.scratchFolder);
        OVDemoSoundbank::write(outputs);
    });
}
