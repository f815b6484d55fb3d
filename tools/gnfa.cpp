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
#include "GNFoundation/GNArchivePacker.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Command line front end for GNFA archives. main collects the arguments and run picks a command by
// its name and argument count. The reading commands get their archive from openArchive and walk
// its entries as file paths, while packing, scratch archives and compaction are left to
// GNArchivePacker. Errors travel as Failure exceptions up to main, which prints the message and
// exits with 1. A command line that fits no command comes back as -1, which main turns into the
// usage text and exit code 2.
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
    "GNFA archives cannot hold empty files or symbolic links. Every record written\n"
    "holds one fixed time: SOURCE_DATE_EPOCH when it is set, else 0.\n";

using Failure = GNArchivePacker::Failure;

GNString* stringOf(const std::string& text)
{
    return GNArchivePacker::stringOf(text);
}

std::string textOf(GNString* string)
{
    return GNArchivePacker::textOf(string);
}

GNFilePath* diskPath(const std::string& path)
{
    return GNArchivePacker::diskPath(path);
}

std::string archivePathText(GNString* posix)
{
    return textOf(posix);
}

// Runs body with context as the text for its failure. Calls that may raise a GNFoundation
// exception go through here, because main and remove catch nothing but Failure.
template <typename Body>
void guarded(const std::string& context, Body body)
{
    GNArchivePacker::guarded(context, body);
}

// Opens an existing archive for list, extract and remove. The isFile test comes first so that a
// missing archive, or a folder given in its place, gets its own message instead of a read error.
GNFileArchive* openArchive(const std::string& path)
{
    GNFilePath* file = diskPath(path);
    if (!file->isFile())
        throw Failure { "no archive at " + path };
    GNFileArchive* archive = GNFileArchive::create();
    guarded("cannot read the archive " + path, [&] { archive->openWithFilePath(file); });
    return archive;
}

int pack(const std::string& folder, const std::string& target)
{
    GNArchivePacker::pack(folder, target);
    return 0;
}

// Prints depth first: a folder's line comes before the lines of its content. Folders end in "/"
// and have no size; files have a tab and their size in bytes. The folder passed in is not printed
// itself, so the root gets no line.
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

// Writes one entry into the folder into, under its last path component only, and recurses for
// folders. A folder that is already there is reused, so extracting merges into existing content.
// createDirectory is enough here since into exists by the time of each call.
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
    // Declared outside the body so the result outlives it. A file that does not open and a read
    // that yields nothing both leave null, and both end in the same message below.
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

// Named entries lose their parent folders: "/Skins/Default" extracted into "out" becomes
// "out/Default", not "out/Skins/Default". Two named entries with the same last component therefore
// share one target.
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
    // All names are looked up before the first entry is written, so one wrong name stops the
    // command with nothing extracted, though the destination folder may have been made.
    for (const std::string& path : paths) {
        if (path.empty() || path[0] != '/')
            throw Failure { "archive paths begin with \"/\": " + path };
        GNFilePath* entry = archive->getFilePathForPosixPath(stringOf(path));
        // The lookup alone does not show that an entry exists; being neither file nor folder means
        // there is none.
        if (!entry->isFile() && !entry->isDirectory())
            throw Failure { "no entry " + path + " in " + archivePath };
        entries.push_back(entry);
    }
    for (GNFilePath* entry : entries) {
        // Entry number 0 is the root. Given as "/", it is replaced by its children, which gives
        // the same result as naming no paths.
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

// Checks every path before any scratch archive is made, so a wrong name leaves the archive
// untouched. The copy then leaves out the removed entries.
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
        // Keeps the entry's own spelling of its path rather than the argument's, because the copy
        // loop compares it with getPosixPath of the entries it walks.
        removed.push_back(textOf(entry->getPosixPath()));
    }
    // A compact archive is read-only: its remaining entries are copied into
    // a new archive, which is compacted over the old one.
    std::string scratchPath;
    GNFileArchive* scratch = GNArchivePacker::makeScratchArchive(archivePath, &scratchPath);
    try {
        GNList* content = archive->getRootFilePath()->getDirectoryContent();
        std::vector<GNFilePath*> pending;
        for (int32_t i = 0; i < content->getCount(); ++i)
            pending.push_back(static_cast<GNFilePath*>(content->getObjectAtIndex(i)));
        // A queue, first in, first out: a folder is created in the scratch archive before its
        // children are taken up, so each target's parent exists.
        while (!pending.empty()) {
            GNFilePath* entry = pending.front();
            pending.erase(pending.begin());
            std::string path = textOf(entry->getPosixPath());
            bool skip = false;
            for (const std::string& gone : removed)
                skip = skip || path == gone;
            // Skipping a folder also drops everything below it, since its children are never
            // queued. With "/Skins" removed, "/Skins/Default" is not even visited, and naming both
            // does no harm.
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
                // A failed open on either side, or missing data, is raised inside guarded so that
                // it is reported with the path being copied.
                if (!output)
                    GNException::raiseWithName("GNFileArchiveCannotReadArchiveException");
                output->writeData(data);
                output->close();
            });
        }
    } catch (const Failure&) {
        // The scratch archive is closed before its file is deleted, and the old archive has not
        // been changed at this point.
        scratch->close();
        PlatformFileSystem::removeFile(scratchPath);
        throw;
    }
    // The source must stay open until the last entry is copied, and is closed before its path is
    // written over.
    archive->close();
    GNArchivePacker::compactInto(scratch, scratchPath, archivePath);
    return 0;
}

// Returns the command's result, or -1 for an unknown command or a wrong argument count. For
// "extract A out /Skins", rest holds three items and the paths start at its third; with two items
// the path list is empty, which means everything.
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
    // The thread slot and the pool are set up before run makes the first GNFoundation objects, and
    // the pool lives until main returns.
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
