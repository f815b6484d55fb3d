/*
 * Parses the bytes into a time map, lets a time track make bars from it and aborts when a bar has
 * a time or tempo that is not finite. The parser's own exception counts as a normal refusal, while
 * any other is raised again. An empty or unusable map ends the run before a track is made, yet
 * still answers true if parsing finished.
 */
#include "tests/fuzz/SVMidiFileTimeMapFuzzEntry.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVMidiFileTimeMapReader.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include <cmath>
#include <cstdlib>

bool SVMidiFileTimeMapFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<SVMidiFileTimeMapReader> reader = SVMidiFileTimeMapReader::allocAndInit();
    // Set only once the read has returned, so it stays false when the handler swallows the
    // parser's exception.
    bool read = false;
    GN_DURING
        // An exactly sized copy: a read past its end is a sanitizer report.
        reader->readTimeMapFromData(GNData::createWithBytes(data, static_cast<int64_t>(size)));
        read = true;
    GN_HANDLER
        GNString* name = localException->getName();
        if (!name || !name->isEqualToCString("GNMidiFileReaderException"))
            localException->raise();
    GN_ENDHANDLER
    GNList* map = reader->getTimeMap();
    if (!read || !map || map->getCount() == 0 || reader->getReasonTimeMapIsUnusable())
        return read;
    GNOwned<SVTimeTrack> track = SVTimeTrack::allocAndInit();
    track->makeTempoMapFromTimeStamps(1.0, 1.0, map, 1);
    GNList* bars = track->getBarPositions();
    for (int32_t i = 0; bars && i < bars->getCount(); ++i) {
        auto* bar = static_cast<SVBarTimeDefinition*>(bars->getObjectAtIndex(i));
        if (!std::isfinite(bar->getExternalTime()) || !std::isfinite(bar->getTempo()))
            std::abort();
    }
    return true;
}
