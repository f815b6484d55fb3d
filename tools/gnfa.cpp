// gnfa: packs a folder into a compacted "GNFA" archive, and lists, extracts
// and removes its entries. The build packs the resource packet and the demo
// soundbank with it.

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformFileSystem.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const kUsage =
    "usage: gnfa pack FOLDER ARCHIVE           pack the files and folders inside FOLDER\n"
    "                                          into a new compacted archive\n"
    "       gnfa list ARCHIVE                  list every entry: its path, and the size\n"
    "                                          of each file\n"
    "       gnfa extract ARCHIVE FOLDER [PATH...]\n"
    "                                          write the entries (all, or those named\n"
    "                                          with everything below them) into FOLDER\n"
    "       gnfa remove ARCHIVE PATH...        remove the named entries with everything\n"
    "                                          below them; the archive is compacted again\n"
    "Paths inside an archive begin with \"/\", as in /Skins/Default/Info.plist.\n"
    "GNFA archives cannot hold empty files or symbolic links.\n";

// A failure with a message for the user; main prints it and ends with 1.
struct Failure {
    std::string message;
};

GNString* stringOf(const std::string& text)
{
    return GNString::createWithBytesAndEncoding(text.data(), static_cast<int32_t>(text.size()), GNStringEncodingUTF8);
}

std::string textOf(GNString* string)
{
    return string ? string->getUTF8String() : std::string();
}

std::string absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    std::vector<char> buffer(4096);
    if (!getcwd(buffer.data(), buffer.size()))
        throw Failure { "cannot tell the current folder" };
    return std::string(buffer.data()) + "/" + path;
}

GNFilePath* diskPath(const std::string& path)
{
    return GNFilePath::createWithPosixPath(stringOf(absolute(path)));
}

std::string archivePathText(GNString* posix)
{
    return textOf(posix);
}

// Runs a block of framework calls and turns a raised exception into a Failure
// with the given context.
template <typename Body>
void guarded(const std::string& context, Body body)
{
    std::string failure;
    GN_DURING
        body();
    GN_HANDLER
        failure = context + ": " + textOf(localException->getName());
        if (localException->getReason() && localException->getReason()->getLength() > 0)
            failure += " (" + textOf(localException->getReason()) + ")";
    GN_ENDHANDLER
    if (!failure.empty())
        throw Failure { failure };
}

GNFileArchive* openArchive(const std::string& path)
{
    GNFilePath* file = diskPath(path);
    if (!file->isFile())
        throw Failure { "no archive at " + path };
    GNFileArchive* archive = GNFileArchive::create();
    guarded("cannot read the archive " + path, [&] { archive->openWithFilePath(file); });
    return archive;
}

// Copies the disk folder's content into the archive folder, in name order.
void packFolder(GNFilePath* folder, GNFilePath* into)
{
    GNList* content = folder->getDirectoryContent();
    for (int32_t i = 0; content && i < content->getCount(); ++i) {
        auto* entry = static_cast<GNFilePath*>(content->getObjectAtIndex(i));
        std::string where = textOf(entry->getPosixPath());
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

// Writes the editable archive at `scratch` compacted to `target`, replacing
// it whole, and removes the scratch file.
void compactInto(GNFileArchive* scratch, const std::string& scratchPath, const std::string& target)
{
    bool ok = scratch->writeCompactedToFilePath(diskPath(target));
    scratch->close();
    PlatformFileSystem::removeFile(scratchPath);
    if (!ok)
        throw Failure { "cannot write the archive " + target };
}

GNFileArchive* makeScratchArchive(const std::string& target, std::string* scratchPath)
{
    *scratchPath = PlatformFileSystem::makeUniqueSibling(absolute(target));
    if (scratchPath->empty())
        throw Failure { "cannot write beside " + target };
    GNFileArchive* scratch = GNFileArchive::create();
    guarded("cannot write beside " + target, [&] { scratch->openForWritingWithFilePath(diskPath(*scratchPath)); });
    return scratch;
}

int pack(const std::string& folder, const std::string& target)
{
    GNFilePath* source = diskPath(folder);
    if (!source->isDirectory())
        throw Failure { "no folder at " + folder };
    std::string scratchPath;
    GNFileArchive* scratch = makeScratchArchive(target, &scratchPath);
    try {
        packFolder(source, scratch->getRootFilePath());
    } catch (const Failure&) {
        scratch->close();
        PlatformFileSystem::removeFile(scratchPath);
        throw;
    }
    compactInto(scratch, scratchPath, target);
    return 0;
}

void listFolder(GNFilePath* folder)
{
    GNList* content = folder->getDirectoryContent();
    for (int32_t i = 0; i < content->getCount(); ++i) {
        auto* entry = static_cast<GNFilePath*>(content->getObjectAtIndex(i));
        std::string path = archivePathText(entry->getPosixPath());
        if (entry->isDirectory()) {
            std::printf("%s/\n", path.c_str());
            listFolder(entry);
        } else {
            std::printf("%s\t%lld\n", path.c_str(), static_cast<long long>(entry->getFileSize()));
        }
    }
}

int list(const std::string& archivePath)
{
    GNFileArchive* archive = openArchive(archivePath);
    listFolder(archive->getRootFilePath());
    return 0;
}

void extractEntry(GNFilePath* entry, GNFilePath* into)
{
    GNString* name = entry->getLastPathComponent();
    GNFilePath* target = into->getPathToFileWithName(name);
    std::string where = textOf(target->getPosixPath());
    if (entry->isDirectory()) {
        if (!target->isDirectory() && !target->createDirectory())
            throw Failure { "cannot make the folder " + where };
        GNList* content = entry->getDirectoryContent();
        for (int32_t i = 0; i < content->getCount(); ++i)
            extractEntry(static_cast<GNFilePath*>(content->getObjectAtIndex(i)), target);
        return;
    }
    GNData* data = nullptr;
    guarded("cannot read " + archivePathText(entry->getPosixPath()), [&] {
        GNFile* input = entry->openFileForReading();
        data = input ? input->readDataToEnd() : nullptr;
    });
    if (!data)
        throw Failure { "cannot read " + archivePathText(entry->getPosixPath()) };
    if (!data->writeToFilePath(target))
        throw Failure { "cannot write " + where };
}

int extract(const std::string& archivePath, const std::string& folder, const std::vector<std::string>& paths)
{
    GNFileArchive* archive = openArchive(archivePath);
    GNFilePath* destination = diskPath(folder);
    if (!destination->isDirectory() && !destination->createDirectoryPath())
        throw Failure { "cannot make the folder " + folder };
    std::vector<GNFilePath*> entries;
    if (paths.empty()) {
        GNList* content = archive->getRootFilePath()->getDirectoryContent();
        for (int32_t i = 0; i < content->getCount(); ++i)
            entries.push_back(static_cast<GNFilePath*>(content->getObjectAtIndex(i)));
    }
    for (const std::string& path : paths) {
        if (path.empty() || path[0] != '/')
            throw Failure { "archive paths begin with \"/\": " + path };
        GNFilePath* entry = archive->getFilePathForPosixPath(stringOf(path));
        if (!entry->isFile() && !entry->isDirectory())
            throw Failure { "no entry " + path + " in " + archivePath };
        entries.push_back(entry);
    }
    for (GNFilePath* entry : entries) {
        if (static_cast<GNFileArchiveFilePath*>(entry)->getEntryNumber() == 0) {
            GNList* content = entry->getDirectoryContent();
            for (int32_t i = 0; i < content->getCount(); ++i)
                extractEntry(static_cast<GNFilePath*>(content->getObjectAtIndex(i)), destination);
        } else {
            extractEntry(entry, destination);
        }
    }
    return 0;
}

int remove(const std::string& archivePath, const std::vector<std::string>& paths)
{
    GNFileArchive* archive = openArchive(archivePath);
    std::vector<std::string> removed;
    for (const std::string& path : paths) {
        if (path.empty() || path[0] != '/')
            throw Failure { "archive paths begin with \"/\": " + path };
        GNFileArchiveFilePath* entry = static_cast<GNFileArchiveFilePath*>(
            archive->getFilePathForPosixPath(stringOf(path)));
        if (!entry->isFile() && !entry->isDirectory())
            throw Failure { "no entry " + path + " in " + archivePath };
        if (entry->getEntryNumber() == 0)
            throw Failure { "the root cannot be removed; remove its entries by name" };
        removed.push_back(textOf(entry->getPosixPath()));
    }
    // A compact archive is read-only: its remaining entries are copied into
    // a new archive, which is compacted over the old one.
    std::string scratchPath;
    GNFileArchive* scratch = makeScratchArchive(archivePath, &scratchPath);
    try {
        GNList* content = archive->getRootFilePath()->getDirectoryContent();
        std::vector<GNFilePath*> pending;
        for (int32_t i = 0; i < content->getCount(); ++i)
            pending.push_back(static_cast<GNFilePath*>(content->getObjectAtIndex(i)));
        while (!pending.empty()) {
            GNFilePath* entry = pending.front();
            pending.erase(pending.begin());
            std::string path = textOf(entry->getPosixPath());
            bool skip = false;
            for (const std::string& gone : removed)
                skip = skip || path == gone;
            if (skip)
                continue;
            GNFilePath* target = scratch->getFilePathForPosixPath(entry->getPosixPath());
            if (entry->isDirectory()) {
                if (!target->createDirectory())
                    throw Failure { "cannot copy the folder " + path };
                GNList* children = entry->getDirectoryContent();
                for (int32_t i = 0; i < children->getCount(); ++i)
                    pending.push_back(static_cast<GNFilePath*>(children->getObjectAtIndex(i)));
                continue;
            }
            guarded("cannot copy " + path, [&] {
                GNFile* input = entry->openFileForReading();
                GNData* data = input ? input->readDataToEnd() : nullptr;
                GNFile* output = data ? target->openFileForWriting() : nullptr;
                if (!output)
                    GNException::raiseWithName("GNFileArchiveCannotReadArchiveException");
                output->writeData(data);
                output->close();
            });
        }
    } catch (const Failure&) {
        scratch->close();
        PlatformFileSystem::removeFile(scratchPath);
        throw;
    }
    archive->close();
    compactInto(scratch, scratchPath, archivePath);
    return 0;
}

int run(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return -1;
    const std::string& command = arguments[0];
    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command == "pack" && rest.size() == 2)
        return pack(rest[0], rest[1]);
    if (command == "list" && rest.size() == 1)
        return list(rest[0]);
    if (command == "extract" && rest.size() >= 2)
        return extract(rest[0], rest[1], std::vector<std::string>(rest.begin() + 2, rest.end()));
    if (command == "remove" && rest.size() >= 2)
        return remove(rest[0], std::vector<std::string>(rest.begin() + 1, rest.end()));
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    GNThreadAllocateSlot();
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    int result;
    try {
        result = run(arguments);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "gnfa: %s\n", failure.message.c_str());
        return 1;
    }
    if (result < 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return result;
}
