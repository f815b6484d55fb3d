/*
 * Packs a folder on disk into a single archive file. The work goes through a scratch archive
 * beside the target: pack checks the source, makeScratchArchive opens the scratch file,
 * copyFolderIntoArchive walks the folder recursively and stores each file, and compactInto writes
 * the final archive and removes the scratch file. Problems are reported by throwing Failure with a
 * readable message, and the rules decide which entries are passed over instead.
 */
#include "GNFoundation/GNArchivePacker.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "Platform/PlatformFileSystem.h"

#include <cstdlib>
#include <unistd.h>
#include <vector>

GNString* GNArchivePacker::stringOf(const std::string& text)
{
    return GNString::createWithBytesAndEncoding(text.data(), static_cast<int32_t>(text.size()), GNStringEncodingUTF8);
}

std::string GNArchivePacker::textOf(GNString* string)
{
    return string ? string->getUTF8String() : std::string();
}

std::string GNArchivePacker::absolute(const std::string& path)
{
    // A relative path is only joined to the current folder, not tidied: "out/a" in /work gives
    // "/work/out/a", and any ".." stays in it.
    if (!path.empty() && path[0] == '/')
        return path;
    std::vector<char> buffer(4096);
    if (!getcwd(buffer.data(), buffer.size()))
        throw Failure { "cannot tell the current folder" };
    return std::string(buffer.data()) + "/" + path;
}

GNFilePath* GNArchivePacker::diskPath(const std::string& path)
{
    return GNFilePath::createWithPosixPath(stringOf(absolute(path)));
}

int64_t GNArchivePacker::getRecordTime()
{
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch)
        return 0;
    char* end = nullptr;
    const long long value = std::strtoll(epoch, &end, 10);
    // The whole text must be a number of at least 0: "1700000000" is taken, while "12x" and "-5"
    // give 0, the same as an unset variable.
    return end && *end == '\0' && value >= 0 ? static_cast<int64_t>(value) : 0;
}

void GNArchivePacker::copyFolderIntoArchive(GNFilePath* folder, GNFilePath* into, const Rules& rules)
{
    // A folder whose content comes back null is treated like an empty one.
    GNList* content = folder->getDirectoryContent();
    for (int32_t i = 0; content && i < content->getCount(); ++i) {
        // Each file's data and output go when the file is stored, so a large
        // folder is never held in memory at once.
        GNOwned<GNAutoreleasePool> entryPool = GNAutoreleasePool::allocAndInit();
        auto* entry = static_cast<GNFilePath*>(content->getObjectAtIndex(i));
        std::string where = textOf(entry->getPosixPath());
        GNString* name = entry->getLastPathComponent();
        // One look at the entry itself, links not followed: a file path's
        // own isFile also answers true for pipes and devices.
        PlatformFileInfo info;
        if (!PlatformFileSystem::getInfo(where, &info, false))
            throw Failure { "cannot look at " + where };
        const bool isLink = info.isLink;
        const bool isDirectory = !isLink && info.isDirectory;
        // Folders are matched only by the exact name CVS and everything else only by a leading
        // dot, so a folder named ".settings" is still packed. A link counts as a non-folder here,
        // so one with a leading dot is passed over before it can be refused.
        if (rules.skipsCVSFoldersAndDotFiles
            && (isDirectory ? name->isEqualToCString("CVS") : name->hasPrefix(stringOf("."))))
            continue;
        // Whatever cannot be stored fails the pack, or is left out with a
        // log line.
        const auto refuse = [&](const std::string& message) {
            if (!rules.skipsWhatCannotBeStored)
                throw Failure { message };
            GNLog("Skipped: %s", message.c_str());
        };
        if (isLink) {
            refuse("cannot pack the symbolic link " + where);
            continue;
        }
        // This fails the pack whatever the rules say; skipsWhatCannotBeStored covers only links,
        // empty files and entries that are not regular files.
        if (!GNFileArchive::isValidEntryName(name))
            throw Failure { "cannot pack " + where + ": its name does not fit an archive entry" };
        GNFilePath* target = into->getPathToFileWithName(name);
        if (isDirectory) {
            // The folder is made before its content is visited, so an empty folder gets its place
            // in the archive too.
            if (!target->createDirectory())
                throw Failure { "cannot make the folder for " + where };
            copyFolderIntoArchive(entry, target, rules);
            continue;
        }
        if (!info.isFile) {
            refuse("cannot pack " + where + ": not a file");
            continue;
        }
        GNData* data = GNData::createWithContentsOfFilePath(entry);
        if (!data)
            throw Failure { "cannot read " + where };
        if (data->getLength() == 0) {
            refuse("cannot pack the empty file " + where + ": an entry of length 0 reads as deleted");
            continue;
        }
        if (rules.logsStoredPaths)
            GNLog("%s", textOf(target->getPosixPath()).c_str());
        GNFile* output = target->openFileForWriting();
        if (!output)
            throw Failure { "cannot store " + where };
        guarded("cannot store " + where, [&] {
            output->writeData(data);
            output->close();
        });
    }
}

void GNArchivePacker::compactInto(GNFileArchive* scratch, const std::string& scratchPath, const std::string& target)
{
    // The result is kept and not acted on at once, so that the scratch archive is closed and its
    // file removed on failure as well.
    bool ok = scratch->writeCompactedToFilePath(diskPath(target));
    scratch->close();
    PlatformFileSystem::removeFile(scratchPath);
    if (!ok)
        throw Failure { "cannot write the archive " + target };
}

GNFileArchive* GNArchivePacker::makeScratchArchive(const std::string& target, std::string* scratchPath)
{
    // Set before the scratch archive exists, and so before any entry is stored in it.
    GNFileArchive::setFixedRecordTime(getRecordTime());
    *scratchPath = PlatformFileSystem::makeUniqueSibling(absolute(target));
    if (scratchPath->empty())
        throw Failure { "cannot write beside " + target };
    GNFileArchive* scratch = GNFileArchive::create();
    guarded("cannot write beside " + target, [&] { scratch->openForWritingWithFilePath(diskPath(*scratchPath)); });
    return scratch;
}

void GNArchivePacker::pack(const std::string& folder, const std::string& target)
{
    pack(folder, target, Rules());
}

void GNArchivePacker::pack(const std::string& folder, const std::string& target, const Rules& rules)
{
    // A caller without a pool of its own (a tool's main, a test) loses
    // nothing the packing made.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNFilePath* source = diskPath(folder);
    // Checked before the scratch file is made, so a missing source folder leaves nothing behind on
    // disk.
    if (!source->isDirectory())
        throw Failure { "no folder at " + folder };
    std::string scratchPath;
    GNFileArchive* scratch = makeScratchArchive(target, &scratchPath);
    try {
        copyFolderIntoArchive(source, scratch->getRootFilePath(), rules);
    } catch (const Failure&) {
        // The target is first written in compactInto, so a failure while copying removes only the
        // scratch file and leaves an earlier archive at the target as it was.
        scratch->close();
        PlatformFileSystem::removeFile(scratchPath);
        throw;
    }
    compactInto(scratch, scratchPath, target);
}
