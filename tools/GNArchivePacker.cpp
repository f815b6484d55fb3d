/*
 * Packs a folder on disk into an archive file in two passes. pack() has makeScratchArchive() open
 * a scratch archive beside the target and packFolder() fill it recursively; compactInto() then
 * writes a compacted copy to the target and removes the scratch file. Every refusal is thrown as a
 * Failure, and the target is not written until the whole folder has been taken in.
 */
#include "tools/GNArchivePacker.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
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

// Joins without normalising: "bank" in the folder "/work" becomes "/work/bank", and ".." parts
// stay as they are.
std::string GNArchivePacker::absolute(const std::string& path)
{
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

// The time comes from the environment or is 0, never from the clock, so it does not vary from run
// to run. The whole text must be a number that is not negative: "1700000000" is taken, while "17x"
// and "-5" both give 0.
int64_t GNArchivePacker::getRecordTime()
{
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch)
        return 0;
    char* end = nullptr;
    const long long value = std::strtoll(epoch, &end, 10);
    return end && *end == '\0' && value >= 0 ? static_cast<int64_t>(value) : 0;
}

// Copies the disk folder's content into the archive folder, in name order.
void GNArchivePacker::packFolder(GNFilePath* folder, GNFilePath* into)
{
    GNList* content = folder->getDirectoryContent();
    for (int32_t i = 0; content && i < content->getCount(); ++i) {
        auto* entry = static_cast<GNFilePath*>(content->getObjectAtIndex(i));
        std::string where = textOf(entry->getPosixPath());
        // Tested before isDirectory(), because a link to a folder could otherwise be taken for a
        // folder, and one that points to a parent would make the recursion endless.
        if (entry->isLink())
            throw Failure { "cannot pack the symbolic link " + where };
        GNString* name = entry->getLastPathComponent();
        if (!GNFileArchive::isValidEntryName(name))
            throw Failure { "cannot pack " + where + ": its name does not fit an archive entry" };
        GNFilePath* target = into->getPathToFileWithName(name);
        if (entry->isDirectory()) {
            if (!target->createDirectory())
                throw Failure { "cannot make the folder for " + where };
            packFolder(entry, target);
            continue;
        }
        if (!entry->isFile())
            throw Failure { "cannot pack " + where + ": not a file" };
        GNData* data = GNData::createWithContentsOfFilePath(entry);
        if (!data)
            throw Failure { "cannot read " + where };
        if (data->getLength() == 0)
            throw Failure { "cannot pack the empty file " + where + ": an entry of length 0 reads as deleted" };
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
    // The result is kept until the scratch archive is closed and its file removed, so a failed
    // write leaves no scratch file either.
    bool ok = scratch->writeCompactedToFilePath(diskPath(target));
    scratch->close();
    PlatformFileSystem::removeFile(scratchPath);
    if (!ok)
        throw Failure { "cannot write the archive " + target };
}

GNFileArchive* GNArchivePacker::makeScratchArchive(const std::string& target, std::string* scratchPath)
{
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
    GNFilePath* source = diskPath(folder);
    // Checked before the scratch archive is made, so a wrong folder name leaves nothing to tidy
    // up.
    if (!source->isDirectory())
        throw Failure { "no folder at " + folder };
    std::string scratchPath;
    GNFileArchive* scratch = makeScratchArchive(target, &scratchPath);
    // A refused entry ends the packing here: the scratch file is closed and removed, and the same
    // Failure goes on to the caller.
    try {
        packFolder(source, scratch->getRootFilePath());
    } catch (const Failure&) {
        scratch->close();
        PlatformFileSystem::removeFile(scratchPath);
        throw;
    }
    compactInto(scratch, scratchPath, target);
}
