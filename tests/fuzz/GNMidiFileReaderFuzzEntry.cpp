#include "tests/fuzz/GNMidiFileReaderFuzzEntry.h"

#include "GNAudio/GNMidiFileReader.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"

bool GNMidiFileReaderFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    bool parsed = false;
    GN_DURING
        // An exactly sized copy: a read past its end is a sanitizer report.
        GNMidiFileReader* reader = GNMidiFileReader::create();
        reader->initWithData(GNData::createWithBytes(data, static_cast<int64_t>(size)), nullptr);
        reader->parse();
        parsed = true;
    GN_HANDLER
        // Anything but the reader's own exception is a fault of the reader.
        GNString* name = localException->getName();
        if (!name || !name->isEqualToCString("GNMidiFileReaderException"))
            localException->raise();
    GN_ENDHANDLER
    return parsed;
}
