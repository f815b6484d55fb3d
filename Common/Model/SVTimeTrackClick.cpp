// Click table, time markers, clients and tempo export of the time track.
#include "Common/Model/SVTimeTrack.h"

#include "Common/Model/RKPosValue.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMidiEvent.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVTimeMarker.h"
#include "Common/Model/SVTimeTrackClient.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Integers in the click table are stored plus this, so that truncation
// recovers them.
constexpr double kIntegerMark = 0.1;

SVBarTimeDefinition* definitionAt(GNList* list, int32_t index)
{
    return static_cast<SVBarTimeDefinition*>(list->getObjectAtIndex(index));
}

// Compares lengths first, then raw bytes, so doubles match only bit for bit. A null on either side
// counts as different, even two nulls; `_setClickTable` has already returned for the identical
// pointer by then.
bool holdSameValues(GNData* a, GNData* b)
{
    if (!a || !b || a->getLength() != b->getLength())
        return false;
    // Two empty tables are equal without a look at their bytes, whose pointer may be null and must
    // not reach `memcmp`.
    if (a->getLength() == 0)
        return true;
    a->lock();
    b->lock();
    const bool same = std::memcmp(a->bytes(), b->bytes(), static_cast<size_t>(a->getLength())) == 0;
    b->unlock();
    a->unlock();
    return same;
}

} // namespace

GNString* SVTimeTrack::getTimeMarkerDidChangeNotificationName()
{
    return GNString::createStaticWithConstCString("SVTimeMakerDidChangeNotification");
}

// --- Click table -----------------------------------------------------------------

void SVTimeTrack::updateClickTable()
{
    // While suspended, the beat-length changes stay as they were too, so whoever suspends the
    // updates has to call this again after lifting the suspension.
    if (_updatesSuspended)
        return;
    // Reads entries 0 and `count - 1` without a check, relying on the list never being empty.
    GNList* definitions = _barPositions;
    const int32_t count = definitions->getCount();
    // Must come before the getters below, so that the times and beat lengths in the table are
    // derived from the definitions as they are now.
    for (int32_t i = count - 1; i >= 0; --i)
        definitionAt(definitions, i)->invalidateDerivedValues();
    SVBarTimeDefinition* first = definitionAt(definitions, 0);
    SVBarTimeDefinition* last = definitionAt(definitions, count - 1);

    // With a single definition the list stays empty and `end` equals the start, because start,
    // beat length and numerator already describe a steady click. With two or more, beats are
    // listed up to one bar past the last start: a last definition at 10 s with 2 s per bar gives
    // an end of 12 s, and a beat at exactly 12 s is left out.
    std::vector<double> beats;  // time and index, pairwise
    double end = first->getExternalTime();
    if (count >= 2) {
        end = last->getExternalTime() + last->getSecondsPerBar();
        // The walker is an ordinary client in `_clients`. It has to be removed after the loop, or
        // each rebuild would leave one more client behind, and its pointer is not to be used after
        // the removal.
        SVTimeTrackClient* walker = createTimeTrackClient();
        double time = 0.0;
        int32_t index = 0;
        for (bool more = walker->locateBeat(first->getExternalTime(), &time, &index); more && time < end;
             more = walker->nextBeat(&time, &index)) {
            beats.push_back(time);
            beats.push_back(index + kIntegerMark);
        }
        removeTimeTrackClient(walker);
    }

    // The table is seven header values followed by time and index pairs, so beat k sits at entries
    // 7 + 2k and 8 + 2k. Eight beats make 7 + 16 = 23 doubles, with the count stored as 8.1.
    const int32_t beatCount = static_cast<int32_t>(beats.size() / 2);
    std::vector<double> values {
        first->getExternalTime(),
        first->getSecondsPerBeat(),
        first->getSignatureNum() + kIntegerMark,
        end,
        beatCount + kIntegerMark,
        last->getSecondsPerBeat(),
        last->getSignatureNum() + kIntegerMark,
    };
    values.insert(values.end(), beats.begin(), beats.end());
    GNData* table = GNData::createWithBytes(values.data(), static_cast<int64_t>(values.size() * sizeof(double)));
    table->setSwapEncoding(4);

    // Refilled in place, without undo, and before `_setClickTable` so that its change message
    // finds the list current. Only a change of beat length adds an entry: definitions with 3072,
    // 3072 and 1536 quanta per beat give two, valued 3072.1 and 1536.1.
    _beatLengthChanges->removeAllObjects();
    int32_t lastQuantaPerBeat = -1;
    for (int32_t i = 0; i < count; ++i) {
        SVBarTimeDefinition* definition = definitionAt(definitions, i);
        if (i == 0 || definition->getQuantaPerBeat() != lastQuantaPerBeat) {
            lastQuantaPerBeat = definition->getQuantaPerBeat();
            _beatLengthChanges->addObject(
                RKPosValue::createWithPositionAndValue(definition->getExternalTime(), lastQuantaPerBeat + kIntegerMark));
        }
    }
    _setClickTable(table);
}

void SVTimeTrack::_setClickTable(GNData* table)
{
    if (table == _clickTable.get())
        return;
    // An edit that leaves the click as it was ends here, with no undo step and no change message.
    if (holdSameValues(table, _clickTable))
        return;
    // Undo calls this same method with the old table, which in turn registers the step back. The
    // string has to follow the method's name.
    registerUndoWithSelector("_setClickTable", "v@", _clickTable.get());
    for (int32_t i = 0; i < _clients->getCount(); ++i)
        static_cast<SVTimeTrackClient*>(_clients->getObjectAtIndex(i))->dropCachedDefinition();
    // The segment receives the new table while the track still holds the old one.
    _clickPlaySegment->setClickTable(table);
    _clickTable = table;
    didChange(getTimeTrackDidChangeKind());
}

// --- Time markers -------------------------------------------------------------------

void SVTimeTrack::addTimeMarker(SVTimeMarker* marker)
{
    // A marker based on quanta converts through this track.
    SVTimeTrack* previousTrack = marker->getTimeTrack();
    marker->_setTimeTrack(this);
    const double start = marker->getStartTime();
    // The track was lent only to read the start time; the insertion below makes the lasting
    // change.
    marker->_setTimeTrack(previousTrack);
    int32_t index = 0;
    const int32_t count = _timeMarkers->getCount();
    // Relies on the list being sorted already. With starts 1, 2, 2 and 5, a new marker at 2 goes
    // to index 3.
    while (index < count && getTimeMarkerAtIndex(index)->getStartTime() <= start)
        ++index;
    _insertTimeMarkerAtIndex(marker, index);
}

bool SVTimeTrack::isTimeMarkerTimeFree(double time)
{
    // Compares exactly, so a marker a tiny fraction of a second away leaves the time free. Adding
    // a marker doesn't check this; a caller that wants distinct times has to ask first.
    for (int32_t i = 0; i < _timeMarkers->getCount(); ++i)
        if (getTimeMarkerAtIndex(i)->getStartTime() == time)
            return false;
    return true;
}

SVTimeMarker* SVTimeTrack::getTimeMarkerForTitle(GNObject* title)
{
    // Untitled markers are skipped; among equal titles the first in list order is answered.
    for (int32_t i = 0; i < _timeMarkers->getCount(); ++i) {
        SVTimeMarker* marker = getTimeMarkerAtIndex(i);
        if (marker->getTitle() && marker->getTitle()->isEqual(title))
            return marker;
    }
    return nullptr;
}

SVTimeMarker* SVTimeTrack::getTimeMarkerAtIndex(int32_t index)
{
    if (index < 0 || index >= _timeMarkers->getCount())
        return nullptr;
    return static_cast<SVTimeMarker*>(_timeMarkers->getObjectAtIndex(index));
}

void SVTimeTrack::_insertTimeMarkerAtIndex(SVTimeMarker* marker, int32_t index)
{
    // An index equal to the count appends. Rejected input returns before an undo step is
    // registered.
    if (!marker || index < 0 || index > _timeMarkers->getCount())
        return;
    registerUndoWithSelector("_removeTimeMarker", "v@", marker);
    _timeMarkers->insertObjectAtIndex(marker, index);
    marker->_setTimeTrack(this);
    timeMarkersDidChange();
}

void SVTimeTrack::_removeTimeMarker(SVTimeMarker* marker)
{
    // Looks for the very object, not an equal one. The index is taken before the removal because
    // undo needs it to put the marker back in its old place.
    const int32_t index = _timeMarkers->getIndexOfObjectIdenticalTo(marker);
    if (index < 0)
        return;
    // The list may hold the only reference.
    GNRef<SVTimeMarker> keep = marker;
    registerUndoWithSelector("_insertTimeMarkerAtIndex", "v@i", marker, index);
    marker->_setTimeTrack(nullptr);
    _timeMarkers->removeObjectAtIndex(index);
    timeMarkersDidChange();
}

// Called once the list and the marker's track are both updated, so that receivers of either
// message see the finished state.
void SVTimeTrack::timeMarkersDidChange()
{
    didChange(getTimeTrackDidChangeKind());
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(getTimeMarkerDidChangeNotificationName(), this);
}

// --- Clients ----------------------------------------------------------------------

SVTimeTrackClient* SVTimeTrack::createTimeTrackClient()
{
    SVTimeTrackClient* client = SVTimeTrackClient::create();
    client->setTimeTrack(this);
    _clients->addObject(client);
    return client;
}

void SVTimeTrack::removeTimeTrackClient(SVTimeTrackClient* client)
{
    const int32_t index = _clients->getIndexOfObjectIdenticalTo(client);
    if (index < 0)
        return;
    // Detached first, since removing it from the list may destroy the client.
    client->setTimeTrack(nullptr);
    _clients->removeObjectAtIndex(index);
}

// --- Tempo export --------------------------------------------------------------------

namespace {

SVMidiEvent* createTimeSignatureEvent(SVBarTimeDefinition* definition, int32_t position)
{
    SVMidiEvent* event = SVMidiEvent::create();
    event->setPosition(position);
    event->setEventKind(SVMidiEvent::KindTimeSignature);
    // The denominator as the exponent of the smallest power of two at or above it.
    uint8_t exponent = 0;
    // A denominator of 8 gives 3, and 6 also gives 3. The limit of 31 keeps the largest shift at
    // `1 << 30`, within the range of int.
    while (exponent < 31 && (1 << exponent) < definition->getSignatureDenom())
        ++exponent;
    event->setDataByte(0, static_cast<uint8_t>(definition->getSignatureNum()));
    event->setDataByte(1, exponent);
    event->setDataByte(2, 24);  // MIDI clocks per metronome click
    event->setDataByte(3, 8);   // thirty-second notes per quarter note
    event->setTypeValue(SVMidiEvent::TypeTimeSignature);
    return event;
}

void addTempoEvent(GNList* events, int32_t position, double tempo)
{
    SVMidiEvent* event = SVMidiEvent::create();
    event->setPosition(position);
    event->setEventKind(SVMidiEvent::KindTempo);
    event->setDataByte(0, 127);
    event->setTypeValue(SVMidiEvent::TypeTempo);
    event->setFloatValue(static_cast<float>(tempo));
    events->addObject(event);
}

// One tempo event per sixteenth of the individual beats, else one with the
// nominal tempo at `position`.
void addTempoEvents(GNList* events, SVBarTimeDefinition* definition, int32_t position, int32_t quantaOffset)
{
    GNStorage* beats = definition->getIndividualBeats();
    // The storage holds sixteenth boundaries in seconds, so n + 1 offsets give n tempo events.
    if (beats && beats->getCount() > 1) {
        const double* offsets = static_cast<const double*>(beats->getBytes());
        for (int32_t i = 0; i + 1 < beats->getCount(); ++i) {
            const double length = offsets[i + 1] - offsets[i];
            // A sixteenth without positive length has no usable tempo; skipping it leaves the
            // preceding tempo in force and avoids a division by zero.
            if (length <= 0.0)
                continue;
            // A quarter note lasts four sixteenths, so the tempo is 60 / (4 * length): 0.125 s
            // gives 120 bpm. Sixteenths lie 768 quanta apart, a quarter of 3072; with start and
            // offset both 12288, the third event lands at 1536.
            addTempoEvent(events, definition->getStartQuanta() + 768 * i - quantaOffset, 15.0 / length);
        }
    } else {
        addTempoEvent(events, position, definition->getTempo());
    }
}

} // namespace

GNList* SVTimeTrack::createMidiMetaEventsInTimeRange(float startTime, float endTime, int32_t quantaOffset,
    RKToneScale* toneScale, bool withKeySignature)
{
    GNList* events = GNList::create();
    SVBarTimeDefinition* definition = getBarTimeDefinitionAtTime(startTime);
    // The definition in force may have begun before the start time, so its signature is written at
    // position 0 rather than at its own start.
    events->addObject(createTimeSignatureEvent(definition, 0));
    addTempoEvents(events, definition, 0, quantaOffset);
    if (withKeySignature && toneScale) {
        SVMidiEvent* event = SVMidiEvent::create();
        event->setEventKind(SVMidiEvent::KindKeySignature);
        // The signed step keeps negative key signatures as two's complement bytes: -3 is stored as
        // 253.
        event->setDataByte(0, static_cast<uint8_t>(static_cast<int8_t>(toneScale->getKeySignature())));
        // Minor means step 3 used, step 4 unused and step 7 used in a twelve-step scale; all other
        // scales are written as 0, for major.
        const bool minor = toneScale->getNotesPerOctave() == 12 && toneScale->getScaleUsedNotesAtIndex(3)
            && !toneScale->getScaleUsedNotesAtIndex(4) && toneScale->getScaleUsedNotesAtIndex(7);
        event->setDataByte(1, minor ? 1 : 0);
        event->setTypeValue(SVMidiEvent::TypeKeySignature);
        events->addObject(event);
    }
    SVBarTimeDefinition* written = definition;
    // A definition starting exactly at the end time is left out.
    for (SVBarTimeDefinition* next = definition->getNextBarTimeDefinition();
         next && next->getExternalTime() < endTime; next = next->getNextBarTimeDefinition()) {
        const int32_t position = next->getStartQuanta() - quantaOffset;
        // A signature is written only where it differs from the last one written, while tempo
        // events follow for every definition: 4/4, 4/4, 3/4 gives signatures at the first and
        // third.
        if (next->getSignatureNum() != written->getSignatureNum()
            || next->getSignatureDenom() != written->getSignatureDenom()) {
            events->addObject(createTimeSignatureEvent(next, position));
            written = next;
        }
        addTempoEvents(events, next, position, quantaOffset);
    }
    // Stable, so that events at one position keep the order above.
    std::vector<SVMidiEvent*> sorted;
    // The vector only borrows the pointers; `events` keeps the objects alive until `result` holds
    // them.
    for (int32_t i = 0; i < events->getCount(); ++i)
        sorted.push_back(static_cast<SVMidiEvent*>(events->getObjectAtIndex(i)));
    std::stable_sort(sorted.begin(), sorted.end(),
        [](SVMidiEvent* a, SVMidiEvent* b) { return a->getPosition() < b->getPosition(); });
    GNList* result = GNList::create();
    for (SVMidiEvent* event : sorted)
        result->addObject(event);
    return result;
}
