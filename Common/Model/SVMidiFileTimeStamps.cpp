/*
 * Collects tempo and time-signature changes while a GNMidiFileReader parses, then converts them
 * into a flat list of alternating time stamps and environments. The collector is the reader's
 * delegate: the header callback stores the division, and the event callbacks append to the changes
 * in file order. Both public entry points share one path that parses, rejects unusable files and
 * builds the list last, since a change's beat needs the division.
 */
#include "Common/Model/SVMidiFileTimeStamps.h"

#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiFileReader.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"

#include <algorithm>

GN_DEFINE_CLASS(SVMidiFileTimeStamps, GNObject) { }

GNList* SVMidiFileTimeStamps::createListWithData(GNData* data)
{
    SVMidiFileTimeStamps* collector = SVMidiFileTimeStamps::create();
    GNMidiFileReader* reader = GNMidiFileReader::create();
    reader->initWithData(data, collector);
    return createListWithReader(reader, collector);
}

GNList* SVMidiFileTimeStamps::createListWithContentsOfFile(GNFilePath* path)
{
    SVMidiFileTimeStamps* collector = SVMidiFileTimeStamps::create();
    GNMidiFileReader* reader = GNMidiFileReader::create();
    reader->initWithContentsOfFile(path, collector);
    return createListWithReader(reader, collector);
}

GNList* SVMidiFileTimeStamps::createListWithReader(GNMidiFileReader* reader, SVMidiFileTimeStamps* collector)
{
    bool failed = false;
    GN_DURING
        reader->parse();
    // The reader's own exception means a damaged file and becomes a null result; an exception of
    // another name is raised again for the caller.
    GN_HANDLER
        if (!localException->hasName("GNMidiFileReaderException"))
            localException->raise();
        failed = true;
    GN_ENDHANDLER
    if (failed) {
        GNLog("SVMidiFileTimeStamps: the MIDI file is damaged; no tempo map is read from it.");
        return nullptr;
    }
    // Without a positive number of ticks per quarter note (SMPTE time or a
    // damaged header) no change has a position in quarter notes.
    if (collector->_division == 0 || (collector->_division & 0x8000)) {
        GNLog("SVMidiFileTimeStamps: the MIDI file does not count in quarter notes; no tempo map is read from it.");
        return nullptr;
    }
    return collector->createList();
}

// Requires a division that is not zero and counts ticks per quarter note, which
// createListWithReader checks before calling.
GNList* SVMidiFileTimeStamps::createList()
{
    // Ticks start again at zero in each track, so changes from several tracks arrive out of order;
    // the stable sort keeps file order at equal ticks.
    std::stable_sort(_changes.begin(), _changes.end(),
        [](const Change& a, const Change& b) { return a.tick < b.tick; });
    GNList* list = GNList::create();
    for (const Change& change : _changes) {
        GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
        // With a division of 480, a change at tick 960 lies at beat 2.0.
        stamp->setBeat(static_cast<double>(change.tick) / _division);
        list->addObject(stamp);
        GNAudioTimeEnvironment* environment = GNAudioTimeEnvironment::create();
        // The tempo doubles as the tag of the change: signatures are stored with 0.0, and tempo
        // events of zero microseconds were dropped on reading.
        if (change.tempo > 0.0)
            environment->setTempo(change.tempo);
        else
            environment->setSignature(change.numerator, change.denominator);
        list->addObject(environment);
    }
    return list;
}

void SVMidiFileTimeStamps::midiFileReaderDidReadHeader(GNMidiFileReader*, uint16_t, uint16_t, uint16_t division)
{
    _division = division;
}

void SVMidiFileTimeStamps::midiFileReaderDidReadTimeSignature(GNMidiFileReader* reader, uint8_t numerator,
    uint8_t denominator, uint8_t, uint8_t)
{
    // The reader gives 2 to the stored power, 0 from 2^8 on. A denominator
    // beyond 64 or a signature of no beats is not one the tempo map can hold.
    if (numerator == 0 || denominator == 0 || denominator > 64)
        return;
    _changes.push_back({ reader->getCurrentTick(), 0.0, numerator, denominator });
}

void SVMidiFileTimeStamps::midiFileReaderDidReadTempo(GNMidiFileReader* reader, uint32_t microsecondsPerQuarter)
{
    if (microsecondsPerQuarter == 0)
        return;
    // 500000 microseconds per quarter note give a tempo of 120. The zero signature fields are not
    // read, because the tempo is positive.
    _changes.push_back({ reader->getCurrentTick(), 60000000.0 / microsecondsPerQuarter, 0, 0 });
}
