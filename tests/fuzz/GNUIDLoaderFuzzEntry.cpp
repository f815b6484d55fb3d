#include "tests/fuzz/GNUIDLoaderFuzzEntry.h"
#include "tests/fuzz/FuzzScratchFolder.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAssociation.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The loader reads files: one file in a private folder, rewritten per input
// and removed with its folder when the process ends.
std::string gFolder;

void removeDefinitionFolder()
{
    std::remove((gFolder + "/Input.gnui").c_str());
    rmdir(gFolder.c_str());
}

const std::string& definitionPath()
{
    static const std::string path = [] {
        std::string folder = fuzzScratchFolder() + "/gnui-fuzz-XXXXXX";
        if (!mkdtemp(folder.data()))
            std::abort();
        gFolder = folder;
        std::atexit(&removeDefinitionFolder);
        return gFolder + "/Input.gnui";
    }();
    return path;
}

} // namespace

bool GNUIDLoaderFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    FILE* file = std::fopen(definitionPath().c_str(), "wb");
    if (!file)
        return false;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    GNWindow::setCreatesNativeWindowsOnDecode(false);
    GNViewController* owner = GNViewController::create();
    GNDictionary* table = GNDictionary::createWithObjectsAndKeys(owner, GNString::createWithCString("Files Owner"));
    GNOwned<GNUIDLoader> loader = GNUIDLoader::allocAndInit();
    bool loaded = loader->loadFromResource(
        GNFilePath::createWithPosixPath(GNString::createWithCString(definitionPath().c_str())), table);
    // Established associations are let go unbound, as a closing window does.
    GNList* objects = loader->getDecodedObjects();
    for (int32_t i = 0; objects && i < objects->getCount(); ++i)
        if (auto* association = dynamic_cast<GNAssociation*>(objects->getObjectAtIndex(i)))
            association->disconnect();
    // The owner closes, as the program's does once done with a definition:
    // it lets go of the window, whose views may hold the owner.
    if (auto* made = dynamic_cast<GNViewController*>(table->getObjectForKey(GNString::createWithCString("Files Owner"))))
        made->close();
    GNWindow::setCreatesNativeWindowsOnDecode(true);
    return loaded;
}
