// gnknownplugins PREFERENCES FOLDER TESTPROGRAM: one start of a program as
// far as its plug-ins go. Sets up the runtime as the application's entry
// does, reads the preferences from PREFERENCES, takes the known plug-ins
// (the stored list, brought up to date against the plug-in folder FOLDER,
// testing what is new or changed with TESTPROGRAM) as the editor's start-up
// does, writes the preferences back as a quit does, and prints what the
// start cost in plug-in files: "tests N starts N loads N passed N", the
// plug-in tests run, the test program's starts, the plug-in libraries this
// process loaded, and the known plug-ins of the folder's kind that passed
// their test.
#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "bench/support/PassedPlugIns.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::atomic<int> gPlugInLoads { 0 };
std::string gPlugInFolder;

} // namespace

// Every library this process opens passes here: those inside the plug-in
// folder are counted as plug-in loads.
extern "C" void* dlopen(const char* file, int mode)
{
    using Open = void* (*)(const char*, int);
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    if (file && !gPlugInFolder.empty() && std::strncmp(file, gPlugInFolder.c_str(), gPlugInFolder.size()) == 0)
        ++gPlugInLoads;
    return next ? next(file, mode) : nullptr;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: gnknownplugins PREFERENCES FOLDER TESTPROGRAM\n", stderr);
        return 2;
    }
    if (!GNThreadAllocateSlot())
        return 1;
    gPlugInFolder = argv[2];
    int passed = 0;
    int64_t tests = 0;
    int64_t starts = 0;
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNPreferences::setPreferencesFilePath(GNFilePath::createWithPosixPath(GNString::createWithCString(argv[1])));
        GNPreferences* preferences = GNPreferences::getSharedPreferences();
        GNAudioPlugInDescription::setKindEnabled(GNAudioPlugInDescription::KindVST, true);
        GNAudioVSTPlugIn::setPlugInFolder(argv[2]);
        GNAudioPlugInBinary::setTestProgramPath(argv[3]);
        // The editor's start-up step: both lists, from the known one.
        GNAudioPlugInDescription::getEffectPlugIns();
        GNAudioPlugInDescription::getInstrumentPlugIns();
        passed = passedPlugIns();
        tests = GNAudioPlugInBinary::getTestRunCount();
        starts = GNAudioPlugInBinary::getTestProgramStartCount();
        preferences->writeToStore();
        GNAudioPlugInBinary::setTestProgramPath("");
    }
    GNLogFlush();
    std::printf("tests %lld starts %lld loads %d passed %d\n", static_cast<long long>(tests),
        static_cast<long long>(starts), gPlugInLoads.load(), passed);
    return 0;
}
