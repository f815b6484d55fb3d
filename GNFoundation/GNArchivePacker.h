#pragma once

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"

#include <string>

class GNFileArchive;
class GNFilePath;

// Packs a folder on the disk into a compacted "GNFA" archive, as the build
// packs the resource packet and the soundbanks and the engine builds a
// soundbank from a folder: entries in name order, every record stamped with
// one fixed time (SOURCE_DATE_EPOCH when set, else 0), so the same folder
// packs to the same bytes wherever and whenever it is packed. Symbolic
// links, device files, pipes and empty files are refused (or skipped, by
// the rules): an archive cannot hold them, and a link is never followed
// out of the folder. The archive is written beside the target and
// replaces it only whole: a failed pack leaves the target as it was. Also
// the parts `gnfa` builds its other commands from.
class GNArchivePacker {
public:
    // A failure with a message for the user.
    struct Failure {
        std::string message;
    };

    // What a pack leaves out.
    struct Rules {
        // Folders named "CVS" and files whose names begin with ".".
        bool skipsCVSFoldersAndDotFiles = false;
        // Links, device files, pipes, sockets and empty files, each with a
        // log line, instead of failing the pack.
        bool skipsWhatCannotBeStored = false;
        // The archive path of every file stored.
        bool logsStoredPaths = false;
    };

    // Packs the files and folders inside `folder` into a new compacted
    // archive at `target`, replacing it whole. Throws Failure.
    static void pack(const std::string& folder, const std::string& target);
    static void pack(const std::string& folder, const std::string& target, const Rules& rules);
    // Copies the disk folder's content into the archive folder, in name
    // order, each stored file's archive path logged. Throws Failure.
    static void copyFolderIntoArchive(GNFilePath* folder, GNFilePath* into, const Rules& rules);

    // The record time of packed archives: SOURCE_DATE_EPOCH when it holds a
    // number, else 0.
    static int64_t getRecordTime();

    // An editable archive beside `target` (its path through scratchPath),
    // with the fixed record time in force. Throws Failure.
    static GNFileArchive* makeScratchArchive(const std::string& target, std::string* scratchPath);
    // Writes the scratch archive compacted to `target` and removes it.
    // Throws Failure.
    static void compactInto(GNFileArchive* scratch, const std::string& scratchPath, const std::string& target);

    static GNString* stringOf(const std::string& text);
    static std::string textOf(GNString* string);
    // The path made absolute against the current folder. Throws Failure.
    static std::string absolute(const std::string& path);
    static GNFilePath* diskPath(const std::string& path);

    // Runs framework calls and turns a raised exception into a Failure
    // with the context.
    template <typename Body>
    static void guarded(const std::string& context, Body body)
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
};
