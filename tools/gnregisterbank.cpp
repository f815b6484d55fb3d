// gnregisterbank SOUNDBANK: on the instrument's first start, before the
// program runs, installs the soundbank in its preferences (the user's
// registry file) exactly as the instrument's own list is stored: the list
// "registeredSoundbanks" with the bank's identifier and path. Preferences
// that hold the list already, even an empty one, stay as they are: the user
// chose what is installed. Exit code 0 when the preferences hold a list
// afterwards, 1 when the soundbank cannot be read, 2 on wrong usage.

#include "Orvo/OVApplication.h"
#include "Orvo/OVPreferences.h"
#include "Orvo/OVSoundbank.h"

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

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SOUNDBANK\n", argc > 0 ? argv[0] : "gnregisterbank");
        return 2;
    }
    GNThread::getCurrentThread()->setMainThread(true);
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNPreferences::setPreferencesRegistryPath(OVApplication::getPreferencesRegistryKey());
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (preferences->getObjectForKey(OVPreferences::getSoundbanksKey())) {
        std::printf("The installed soundbanks are kept.\n");
        return 0;
    }
    // The instrument starts from any folder: the list keeps absolute paths.
    std::error_code error;
    const std::string path = std::filesystem::absolute(argv[1], error).lexically_normal().string();
    GNString* text = GNString::createWithBytesAndEncoding(path.data(), static_cast<int32_t>(path.size()),
        GNStringEncodingUTF8);
    GNFilePath* file = GNFilePath::createWithPosixPath(text);
    OVSoundbank* soundbank = file ? OVSoundbank::createSoundbankForFilePath(file) : nullptr;
    if (!soundbank || !soundbank->openArchive()) {
        std::fprintf(stderr, "%s is no soundbank that can be read.\n", path.c_str());
        return 1;
    }
    OVPreferences::storeSoundbankList(GNList::createWithObjects(soundbank));
    std::printf("Installed the soundbank %s.\n", soundbank->getTitle()->getUTF8String().c_str());
    return 0;
}
