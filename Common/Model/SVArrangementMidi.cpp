// The arrangement's MIDI: its tracks' senders and the standard MIDI file
// export of its tracks.
#include "Common/Model/SVArrangement.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyMidiSender.h"
#include "Common/Model/SVMidiEvent.h"
#include "Common/Model/SVMidiFile.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"

#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

#include <cmath>

namespace {

// The cast is unchecked: the list must hold only tracks, and the index must lie below its count.
SVTrack* trackAt(GNList* tracks, int32_t index)
{
    return static_cast<SVTrack*>(tracks->getObjectAtIndex(index));
}

// The quanta of a file's division: 3072 a quarter note.
constexpr double kTicksPerQuarter = 3072.0;
// The grids of the range: the start on eighths, the end on 128ths.
constexpr int32_t kStartGrid = 1536;
// 3072 / 384 gives eight steps to a quarter note, four times finer than the start grid, so the end
// stays closer to the time asked for.
constexpr int32_t kEndGrid = 384;
// Channels count from 0, so the sixteenth entry and all after it share channel 15.
constexpr int32_t kLastChannel = 15;

// Compares by content, so two separate strings with the same text count as the same name.
bool containsEqualString(GNList* names, GNString* name)
{
    for (int32_t i = 0; i < names->getCount(); ++i)
        if (name->isEqual(names->getObjectAtIndex(i)))
            return true;
    return false;
}

} // namespace

// --- Senders ---------------------------------------------------------------------------------

void SVArrangement::updateMidiSenders()
{
    for (int32_t i = _tracks->getCount() - 1; i >= 0; --i) {
        SVTrack* track = trackAt(_tracks, i);
        SVMelody* melody = track->getMelody();
        // A track without a melody is disconnected too. The method can be called again after any
        // change, as it brings each track in line with its melody's present setting.
        if (melody && melody->getShouldSendMidi())
            track->connectMidiSender();
        else
            track->disconnectMidiSender();
    }
}

// Ignores the melodies' settings; updateMidiSenders connects the wanted ones again.
void SVArrangement::disconnectMidiSenders()
{
    for (int32_t i = _tracks->getCount() - 1; i >= 0; --i)
        trackAt(_tracks, i)->disconnectMidiSender();
}

// Tells only the senders that exist at the time of the call; tracks without one are skipped.
void SVArrangement::setMidiTimeManager(GNAudioTimeManager* timeManager)
{
    _midiTimeManager = timeManager;
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        if (SVMelodyMidiSender* sender = trackAt(_tracks, i)->getMidiSender())
            sender->setTimeManager(timeManager);
}

// --- Export ------------------------------------------------------------------------------------

GNList* SVArrangement::createMidiTrackEvents(int32_t endQuanta, SVTrack* track, int32_t startQuanta,
    int32_t offsetQuanta, bool score, int32_t channel)
{
    // Null stands for nothing to write, whether the track, the melody or the events are lacking.
    // exportMidiFile then leaves the track out instead of writing an empty one.
    SVMelody* melody = track ? track->getMelody() : nullptr;
    if (!melody)
        return nullptr;
    // Both take the notes that start in the range.
    GNList* packets = score ? melody->createMidiScoreEvents(startQuanta, endQuanta)
                            : melody->createMidiSendEvents(startQuanta, endQuanta);
    if (!packets || packets->getCount() == 0)
        return nullptr;
    GNList* events = GNList::create();
    for (int32_t p = 0; p < packets->getCount(); ++p) {
        auto* packet = static_cast<GNMidiEventPacket*>(packets->getObjectAtIndex(p));
        GNList* messages = packet->getEvents();
        // Packet times are in quarter notes: 1.5 gives 4608 ticks. The offset is zero or negative,
        // so subtracting it moves events later; with -12288 the event lands at 16896. Rounding
        // keeps a time a hair below a tick from slipping to the one before.
        const auto ticks = static_cast<int32_t>(std::lround(packet->getTime() * kTicksPerQuarter)) - offsetQuanta;
        for (int32_t m = 0; messages && m < messages->getCount(); ++m) {
            auto* message = static_cast<GNMidiEvent*>(messages->getObjectAtIndex(m));
            SVMidiEvent* event = SVMidiEvent::create();
            // A controller value a frame before a note at the very start
            // would fall before the file's start.
            event->setPosition(std::max(ticks, 0));
            event->setEventKind(3);
            // Keeps the kind of message in the upper four bits and replaces the channel in the
            // lower four: 0x93 for channel 5 becomes 0x95.
            event->setDataByte(0, static_cast<uint8_t>((message->getStatus() & 0xF0) | (channel & 0x0F)));
            event->setDataByte(1, message->getParameter1());
            event->setDataByte(2, message->getParameter2());
            events->addObject(event);
        }
    }
    // The melody makes its events note by note; a file holds them in time
    // order, where no delta time is negative.
    events->sortUsingFunction(&SVMidiEvent::compareByTime, nullptr);
    return events;
}

// The destination is the file itself when one file is asked for, otherwise the folder that
// receives one file for each track with events.
bool SVArrangement::exportMidiFile(GNList* mixerTracks, bool oneFile, bool score, GNString* destination,
    double start, double end)
{
    SVTimeTrack* timeTrack = getTimeTrack();
    if (!timeTrack || !destination || !mixerTracks) {
        GNLog("SVArrangement: nothing to export MIDI files of, or no destination");
        return false;
    }
    int32_t beatIndex = 0;
    SVBarTimeDefinition* definition = timeTrack->getBarTimeDefinitionAtTime(start);
    // The start is drawn back to its beat before it is put on the grid, so the export begins on a
    // beat. Without a definition the given time is used.
    const double beatStart = definition ? definition->getBeatStartBeforeTime(start, &beatIndex) : start;
    const int32_t startQuanta = timeTrack->getQuantaForTime(beatStart, kStartGrid);
    const int32_t endQuanta = timeTrack->getQuantaForTime(end, kEndGrid);
    int32_t offset = 0;
    if (startQuanta < 0) {
        // Positions in a file cannot be negative. The offset goes in as the start and comes back
        // as the start of its bar: in 4/4 a start of -1536 gives -12288, and a note there is
        // written at 10752. For a start of zero or later the offset stays 0 and events keep their
        // song positions.
        offset = startQuanta;
        timeTrack->getBarStartForQuanta(&offset);
    }
    // Made with the same offset as the notes so that tempo and notes stay aligned. The one list
    // serves every file when tracks are written separately.
    GNList* meta = timeTrack->createMidiMetaEventsInTimeRange(static_cast<float>(beatStart),
        static_cast<float>(end), offset, getToneScale(), true);

    if (oneFile) {
        GNList* tracks = GNList::create();
        // Goes in first, because a standard MIDI file with several tracks carries its tempo map in
        // the first.
        tracks->addObject(meta);
        for (int32_t i = 0; i < mixerTracks->getCount(); ++i) {
            auto* mixerTrack = dynamic_cast<GNAudioMixerTrack*>(mixerTracks->getObjectAtIndex(i));
            SVTrack* track = mixerTrack ? getTrackForMixerTrack(mixerTrack) : nullptr;
            if (!track)
                continue;
            // The channel follows the place in the list given, not the number of tracks written,
            // so a skipped entry leaves its channel unused.
            if (GNList* events = createMidiTrackEvents(endQuanta, track, startQuanta, offset, score,
                    std::min(i, kLastChannel)))
                tracks->addObject(events);
        }
        return SVMidiFile::writeTracksToPath(tracks, GNFilePath::createWithPosixPath(destination));
    }

    GNFilePath* folder = GNFilePath::createWithPosixPath(destination);
    GNList* usedNames = GNList::create();
    bool allWritten = true;
    for (int32_t i = 0; i < mixerTracks->getCount(); ++i) {
        auto* mixerTrack = dynamic_cast<GNAudioMixerTrack*>(mixerTracks->getObjectAtIndex(i));
        SVTrack* track = mixerTrack ? getTrackForMixerTrack(mixerTrack) : nullptr;
        GNList* events = track ? createMidiTrackEvents(endQuanta, track, startQuanta, offset, score,
                                     std::min(i, kLastChannel))
                               : nullptr;
        // A track without events gets no file and does not count as a failure.
        if (!events)
            continue;
        GNString* base = GNCreateValidFileName(track->getName());
        GNString* name = base;
        // Three tracks named "Bass" become "Bass", "Bass_1" and "Bass_2". The number is always
        // added to the base name, and only names used in this export are compared.
        for (int32_t n = 1; containsEqualString(usedNames, name); ++n)
            name = GNString::createWithFormat("%@_%i", base, n);
        usedNames->addObject(name);
        GNList* tracks = GNList::create();
        tracks->addObject(meta);
        tracks->addObject(events);
        GNFilePath* path = folder->getPathToFileWithNameAndType(name, GNString::createWithCString("mid"));
        // One file that cannot be written does not keep the others.
        if (!SVMidiFile::writeTracksToPath(tracks, path))
            allWritten = false;
    }
    // False as soon as one file failed, even though the others have been written.
    return allWritten;
}
