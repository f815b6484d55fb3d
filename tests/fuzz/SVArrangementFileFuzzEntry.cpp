/*
 * Puts the input into a scratch file, since the readers take a path, and opens that file with two
 * readers in turn. Whatever each returns is walked and then dismantled, and the file is removed
 * after the second read. The answer depends on the first reader alone.
 */
#include "tests/fuzz/SVArrangementFileFuzzEntry.h"
#include "tests/fuzz/FuzzIdlePass.h"
#include "tests/fuzz/FuzzScratchFolder.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTrack.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The readers work on files: the bytes go to one of this process's own,
// removed when the process ends.
GNFilePath* writeTemporaryFile(const uint8_t* data, size_t size)
{
    // Built once per process, so every input reuses one name; the process id keeps parallel runs
    // from overwriting each other's file.
    static const std::string path = [] {
        std::atexit([] { std::remove(path.c_str()); });
        return fuzzScratchFolder() + "/gn-arrangement-fuzz-" + std::to_string(getpid()) + ".sar";
    }();
    // Truncation keeps the tail of a longer earlier input out of this one. The temporary stream
    // closes here, so the readers find all the bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
}

void walk(SVArrangement* arrangement)
{
    // Null is an ordinary result for damaged input, so callers pass what they got unchecked.
    if (!arrangement)
        return;
    arrangement->getEarliestNoteStartTime();
    arrangement->getLatestNoteEndTime();
    for (int32_t i = 0; i < arrangement->getTrackCount(); ++i) {
        SVTrack* track = arrangement->getTrackAtIndex(i);
        track->getName();
        if (SVMelody* melody = track->getMelody())
            melody->getNotes()->getCount();
    }
    arrangement->getMixer()->getTrackCount();
    arrangement->updateMixerTrackOrder();
    // Must stay last: the queries above need the arrangement whole.
    arrangement->dismantle();
}

} // namespace

bool SVArrangementFileFuzzEntry(const uint8_t* data, size_t size)
{
    FuzzIdlePass idlePass;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNFilePath* path = writeTemporaryFile(data, size);
    SVArrangementFile::Reading reading = SVArrangementFile::readArrangementFromFile(path);
    // Noted before walk dismantles the arrangement.
    const bool opened = reading.arrangement.get() != nullptr;
    walk(reading.arrangement);
    walk(SVArrangement::readFromFile(path));
    unlink(path->getPosixPath()->getCString());
    return opened;
}
