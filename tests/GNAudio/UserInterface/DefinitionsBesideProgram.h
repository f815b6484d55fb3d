#pragma once

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "Platform/PlatformProcess.h"

#include <string>

// The program's interface definitions lie in the "Resources" folder beside
// it; the folder is added once, as the search keeps every folder added.
inline void searchDefinitionsBesideProgram()
{
    static bool searched = [] {
        const std::string program = PlatformProcess::getProgramPath();
        const std::string resources = program.substr(0, program.rfind('/')) + "/Resources";
        GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(GNString::createWithCString(resources.c_str())));
        return true;
    }();
    (void)searched;
}
