/*
 * Opens the bytes as an archive held in memory, then walks its tree recursively from the root,
 * reading files as it goes. Exceptions from opening, walking or closing all arrive at one handler,
 * which absorbs the archive's own and raises others again.
 */
#include "tests/fuzz/GNFileArchiveFuzzEntry.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include <vector>

namespace {

void walk(GNFilePath* folder, int depth)
{
    GNList* content = folder->getDirectoryContent();
    // A null listing is treated like an empty folder.
    for (int32_t i = 0; content && i < content->getCount(); ++i) {
        auto* entry = static_cast<GNFilePath*>(content->getObjectAtIndex(i));
        GNString* posix = entry->getPosixPath();
        // The path leads back to the same entry.
        GNFilePath* again = entry->getTopDirectory()->getPathForRelativePath(posix);
        if (again)
            again->isFile();
        entry->getModificationDate();
        entry->getDirectory();
        if (entry->isDirectory()) {
            walk(entry, depth + 1);
            continue;
        }
        GNFile* file = entry->openFileForReading();
        if (!file)
            continue;
        file->readDataToEnd();
        // A read that runs past the end delivers what is left.
        file->setPosition(entry->getFileSize() > 4 ? entry->getFileSize() - 4 : 0);
        // The request is larger than the rest: a 10-byte file is positioned at 6, leaving 4 bytes
        // for a 16-byte buffer. Files of 4 bytes or fewer start at 0.
        std::vector<char> buffer(16);
        int64_t length = static_cast<int64_t>(buffer.size());
        file->readBytes(buffer.data(), &length);
        file->close();
    }
}

} // namespace

bool GNFileArchiveFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    bool opened = false;
    GN_DURING
        GNData* bytes = GNData::createWithBytes(data, static_cast<int64_t>(size));
        GNFile* file = GNFile::create();
        file->openDataForReading(bytes);
        GNFileArchive* archive = GNFileArchive::create();
        archive->openWithFile(file, static_cast<int64_t>(size));
        // Set before the walk, so an archive that opens but raises while being read still answers
        // true.
        opened = true;
        walk(archive->getRootFilePath(), 0);
        archive->close();
    GN_HANDLER
        // Damaged archives raise the archive's own exceptions; anything else
        // is a fault of the reader.
        GNString* name = localException->getName();
        // Matching by prefix covers the whole family of archive exceptions; one without a name is
        // raised again too.
        if (!name || !name->hasPrefix(GNString::createStaticWithConstCString("GNFileArchive")))
            localException->raise();
    GN_ENDHANDLER
    return opened;
}
