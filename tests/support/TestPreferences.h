#pragma once

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// The shared preferences of a test program, stored as in the application but
// in a folder of the program's own that goes when the program ends. Code that
// reads and writes preferences (devices, window geometry) then runs as it does
// for the user, without touching the user's files.
inline GNPreferences* useTestPreferences()
{
    struct Folder {
        Folder()
        {
            char pattern[] = "/tmp/orvo-preferences-XXXXXX";
            if (mkdtemp(pattern))
                path = pattern;
        }
        ~Folder()
        {
            if (path.empty())
                return;
            std::remove((path + "/Preferences.plist").c_str());
            std::remove((path + "/Preferences.plist~").c_str());
            rmdir(path.c_str());
        }
        std::string path;
    };
    static Folder folder;
    if (!GNPreferences::getPreferencesFilePath() && !GNPreferences::getPreferencesRegistryPath()) {
        std::string file = folder.path + "/Preferences.plist";
        GNPreferences::setPreferencesFilePath(
            GNFilePath::createWithPosixPath(GNString::createWithCString(file.c_str())));
    }
    return GNPreferences::getSharedPreferences();
}
