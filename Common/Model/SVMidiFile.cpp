/*
 * Turns lists of events into a MIDI file by driving one SVMidiFileWriter through a fixed order of
 * calls: open, the events and end of each track, then close. An event's type value picks the
 * writer call that encodes it. The first failure stops the run and is passed up as false. Writing
 * to a path sends the same sequence into memory and saves the result once it is complete.
 */
#include "Common/Model/SVMidiFile.h"

#include "Common/Model/SVMidiEvent.h"
#include "Common/Model/SVMidiFileWriter.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"

GN_DEFINE_CLASS(SVMidiFile, GNObject) { }

namespace {

bool writeEvent(SVMidiFileWriter& writer, SVMidiEvent* event)
{
    const int32_t time = event->getPosition();
    uint8_t bytes[4];
    for (int32_t i = 0; i < 4; ++i)
        bytes[i] = event->getDataByte(i);
    switch (event->getTypeValue()) {
    case SVMidiEvent::TypeRaw:
        // The event kind serves as the byte count here; the writer refuses counts outside 1 to 4,
        // so it does not read past the four bytes copied above.
        return writer.writeMessage(time, bytes, event->getEventKind());
    case SVMidiEvent::TypeTempo:
        return writer.writeTempo(time, event->getFloatValue());
    case SVMidiEvent::TypeTimeSignature:
        return writer.writeTimeSignature(time, bytes);
    case SVMidiEvent::TypeKeySignature:
        return writer.writeKeySignature(time, bytes);
    default:
        GNLog("SVMidiFile: refused an event of unknown type %d at %d ticks", event->getTypeValue(), time);
        return false;
    }
}

} // namespace

bool SVMidiFile::writeTracksToFile(GNFile* file, GNList* tracks)
{
    if (!file || !tracks) {
        GNLog("SVMidiFile: no file or no tracks to write");
        return false;
    }
    std::unique_ptr<SVMidiFileWriter> writer = SVMidiFileWriter::open(file);
    if (!writer)
        return false;
    // The end of a track lies at the latest event handed to the writer, so
    // that an empty track lasts as long as the one before it.
    int32_t latestTime = 0;
    for (int32_t trackIndex = 0; trackIndex < tracks->getCount(); ++trackIndex) {
        auto* events = dynamic_cast<GNList*>(tracks->getObjectAtIndex(trackIndex));
        if (!events) {
            GNLog("SVMidiFile: track %d is no list of events", trackIndex);
            return false;
        }
        // Opening the writer has already begun the first track, so a track is begun here from the
        // second list on. With no lists at all, close ends that first track.
        if (trackIndex > 0 && !writer->beginTrack())
            return false;
        for (int32_t index = 0; index < events->getCount(); ++index) {
            auto* event = dynamic_cast<SVMidiEvent*>(events->getObjectAtIndex(index));
            if (!event) {
                GNLog("SVMidiFile: entry %d of track %d is no MIDI event", index, trackIndex);
                return false;
            }
            if (!writeEvent(*writer, event))
                return false;
            // Kept across tracks: if track 0 ends with an event at 6144, an empty track 1 gets its
            // end at 6144 too.
            latestTime = event->getPosition();
        }
        if (!writer->endTrack(latestTime))
            return false;
    }
    return writer->close();
}

bool SVMidiFile::writeTracksToPath(GNList* tracks, GNFilePath* path)
{
    if (!path) {
        GNLog("SVMidiFile: no path to write to");
        return false;
    }
    GNData* data = GNData::create();
    GNFile* file = GNFile::create();
    file->openDataForWriting(data);
    const bool written = writeTracksToFile(file, tracks);
    // Closed before the result is looked at, so that the file is closed on failure as well and the
    // data is saved after writing has ended.
    file->close();
    if (!written)
        return false;
    return data->writeToFilePath(path);
}
