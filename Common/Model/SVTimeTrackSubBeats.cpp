// Sub-beat entries of the time track: the map as one entry per sixteenth,
// and the map rebuilt from such entries (MIDI files, detected tempo).
#include "Common/Model/SVTimeTrack.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVSubBeatEntry.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNStorage.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Samples the current map from position 0 on, one entry per 0.25 quarters. Entry j lies at
// position j * 0.25, and mergeRecordedSubBeatEntries() relies on this when it turns a position
// into an index.
GNStorage* SVTimeTrack::makeSubBeatEntries(double minimumQuarters)
{
    GNStorage* entries = SVCreateSubBeatEntryStorage();
    SVBarTimeDefinition* last = getLastBarTimeDefinition();
    // The extra 0.25 gives one entry past the later of the two positions, and 0.001 keeps rounding
    // from dropping it. With minimumQuarters 8 and the last definition at 4, end is 8.251 and the
    // last entry lies at 8.25.
    const double end = std::max(minimumQuarters, last->getStartQuarters()) + 0.25 + 0.001;
    double tempo = 120.0;
    for (int32_t j = 0; j * 0.25 <= end; ++j) {
        const double position = j * 0.25;
        SVSubBeatEntry entry;
        entry.position = position;
        entry.time = getTimeForQuarters(position);
        const double interval = getTimeForQuarters(position + 0.25) - entry.time;
        // A sixteenth of 0.125 s gives 15 / 0.125 = 120. Where the map yields no positive length,
        // the entry takes the tempo of the one before it, or 120 at the start.
        if (interval > 0.0)
            tempo = 15.0 / interval;
        entry.tempo = tempo;
        SVBarTimeDefinition* definition = getBarTimeDefinitionAtTime(entry.time);
        entry.numerator = static_cast<int8_t>(definition->getSignatureNum());
        entry.denominator = static_cast<int8_t>(definition->getSignatureDenom());
        entries->addElement(&entry);
    }
    return entries;
}

void SVTimeTrack::copySubBeatSignatures(GNStorage* source, GNStorage* target)
{
    SVCopySubBeatSignatures(source, target);
}

GNStorage* SVTimeTrack::resampleSubBeatEntries(GNStorage* entries)
{
    return SVResampleSubBeatEntries(entries);
}

void SVTimeTrack::repairSubBeatEntries(GNStorage* entries)
{
    SVRepairSubBeatEntries(entries);
}

// Walks the entries bar by bar and starts a new definition only where a bar departs from the
// running one, so steady bars share a definition. The finished list then replaces the map in one
// step. The passed storage can grow during the walk.
void SVTimeTrack::makeNewBarPositionsFromSubBeatEntries(GNStorage* entries, double tempoTolerance,
    double rangeTolerance)
{
    GNList* definitions = GNList::create();
    // Taken before the walk, as the fallback below must know whether the caller gave any entry at
    // all. Null entries count as none.
    const int32_t originalCount = entries ? entries->getCount() : 0;
    if (originalCount >= 2) {
        const SVSubBeatEntry* first = SVGetSubBeatEntry(entries, 0);
        int32_t numerator = first->numerator;
        int32_t denominator = first->denominator;
        // At least 1, so that a signature without a usable length still lets the walk finish bars.
        int32_t sixteenths = std::max(SVGetSixteenthsPerBar(numerator, denominator), 1);
        // Lies below any real tempo, so the first bar differs from it by more than an ordinary
        // tolerance and gets a definition.
        double lastTempo = -1.0;
        SVBarTimeDefinition* last = nullptr;
        double lastStartPosition = 0.0;
        double barStartTime = first->time;
        double barStartPosition = first->position;
        double localTempo = 120.0;
        double barTempo = 120.0;
        double minimum = 0.0;
        double maximum = 0.0;
        bool signatureChanged = false;
        int32_t i = 0;
        // The storage grows while the walk extends the last bar.
        for (int32_t k = 0; k + 1 < entries->getCount(); ++k) {
            ++i;
            const double interval = SVGetSubBeatEntry(entries, k + 1)->time - SVGetSubBeatEntry(entries, k)->time;
            if (interval > 0.0)
                localTempo = 0.25 / interval * 60.0;
            // First sixteenth of a bar: the tempo range and the bar start are set anew.
            if (i == 1) {
                minimum = maximum = localTempo;
                barStartTime = SVGetSubBeatEntry(entries, k)->time;
                barStartPosition = SVGetSubBeatEntry(entries, k)->position;
                // A bar needs its sixteenths plus the entry that ends it, 17 entries for a bar of
                // 16, so an incomplete last bar is filled up here. Entry pointers fetched before
                // this call are not used after it.
                SVExtendSubBeatEntriesToCount(entries, k + sixteenths + 1);
            } else {
                minimum = std::min(minimum, localTempo);
                maximum = std::max(maximum, localTempo);
            }
            if (i < sixteenths)
                continue;

            const SVSubBeatEntry* barEnd = SVGetSubBeatEntry(entries, k + 1);
            // Average over the whole bar: 4 quarters in 2 s give 120. A bar without positive
            // duration keeps the tempo of the bar before.
            if (barEnd->time - barStartTime > 0.0)
                barTempo = (barEnd->position - barStartPosition) / (barEnd->time - barStartTime) * 60.0;
            const bool variesInside = maximum - minimum > rangeTolerance;
            // Individual beats describe one bar only, so the bar after them needs its own
            // definition even at the same tempo.
            const bool lastHasBeats = last && last->getIndividualBeats() && last->getIndividualBeats()->getCount() > 1;
            // The tempo is compared with the bar that opened the running definition, not with the
            // previous bar, so slow drift adds up. With tolerance 0.5, bars at 120, 120.3 and
            // 120.6 start a new definition at the third.
            if (std::fabs(barTempo - lastTempo) > tempoTolerance || variesInside || lastHasBeats || signatureChanged) {
                // The running definition ends here, so its tempo is corrected from that of its
                // first bar to the average of its whole stretch. 8 quarters in 3.9 s become about
                // 123.08, which makes it meet the new definition's start. One with individual
                // beats is left alone.
                if (last && !lastHasBeats && barStartTime - last->getExternalTime() > 0.0)
                    last->setTempoAroundAnchor(
                        (barStartPosition - lastStartPosition) / (barStartTime - last->getExternalTime()) * 60.0);
                SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
                definition->setSignatureTempoAndTime(numerator, denominator, barTempo, barStartTime);
                definitions->addObject(definition);
                last = definition;
                lastStartPosition = barStartPosition;
                lastTempo = barTempo;
                if (variesInside) {
                    GNStorage* beats = GNStorage::create();
                    beats->setRefersToElements(false);
                    beats->setElementSize(static_cast<int32_t>(sizeof(double)));
                    beats->setEncoding(GNStorage::EncodingFloat64);
                    // Stores both ends of the bar, so 16 sixteenths give 17 offsets in seconds
                    // from the bar start, the first being 0.
                    for (int32_t j = k + 1 - sixteenths; j <= k + 1; ++j) {
                        const double offset = SVGetSubBeatEntry(entries, j)->time - barStartTime;
                        beats->addElement(&offset);
                    }
                    definition->_setIndividualBeats(beats);
                }
                // The last bar of the walk opened a definition of its own. A further one at its
                // end carries the tempo of the last sixteenth onward, rather than the bar's
                // average or beats.
                if (k + 2 == entries->getCount()) {
                    SVBarTimeDefinition* closing = SVBarTimeDefinition::create();
                    closing->setSignatureTempoAndTime(numerator, denominator, localTempo,
                        SVGetSubBeatEntry(entries, k + 1)->time);
                    definitions->addObject(closing);
                }
            }
            const SVSubBeatEntry* next = SVGetSubBeatEntry(entries, k + 1);
            // The signature is read at bar starts only, so a change inside a bar waits for the
            // next bar line. It is switched after the finished bar has been stored with the old
            // one, and the flag forces a definition for the next bar even at equal tempo.
            signatureChanged = next->numerator != numerator || next->denominator != denominator;
            if (signatureChanged) {
                numerator = next->numerator;
                denominator = next->denominator;
                sixteenths = std::max(SVGetSixteenthsPerBar(numerator, denominator), 1);
            }
            i = 0;
        }
    }

    // Reached for example with a single entry, which has no interval to measure. Its stored tempo
    // can still give a map of one 4/4 definition.
    if (definitions->getCount() == 0) {
        GNLog("SVTimeTrack::makeNewBarPositionsFromSubBeatEntries(): Cannot read tempo map.");
        const float tempo = originalCount > 0 ? static_cast<float>(SVGetSubBeatEntry(entries, 0)->tempo) : 0.0f;
        if (originalCount == 0 || !(tempo > 10.0f && tempo < 360.0f))
            return;  // the map stays as it is rather than empty
        GNLog("SVTimeTrack::makeNewBarPositionsFromSubBeatEntries(): Taking tempo from first entry.");
        SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
        definition->setSignatureTempoAndTime(4, 4, tempo, SVGetSubBeatEntry(entries, 0)->time);
        definitions->addObject(definition);
    }
    // The new list goes in first, so that the flag below is set on its first definition and not on
    // the old one.
    _setBarPositions(definitions);
    getFirstBarTimeDefinition()->_setIsNewDefinitionSequenceStart(true);
    _setDetectionState(2);
    if (getArrangement())
        updateClickTable();
}

// The kind decides how the time stamps become entries; the rebuilding of the map is the same for
// all. An unknown kind or a null result leaves the map unchanged.
void SVTimeTrack::makeTempoMapFromTimeStamps(double tempoTolerance, double rangeTolerance, GNList* timeStamps,
    int32_t kind)
{
    if (!timeStamps || timeStamps->getCount() == 0)
        return;
    GNStorage* entries = nullptr;
    switch (kind) {
    case 0:
        entries = mergeRecordedSubBeatEntries(SVMakeSubBeatEntriesFromMidiClock(timeStamps), false);
        break;
    case 2: {
        bool carriesSignatures = false;
        GNStorage* recording = SVMakeSubBeatEntriesFromSyncTimeStamps(timeStamps, &carriesSignatures);
        entries = mergeRecordedSubBeatEntries(recording, carriesSignatures);
        break;
    }
    case 1:
        entries = SVMakeSubBeatEntriesFromMidiFileTimes(timeStamps, getFirstBarTimeDefinition()->getExternalTime());
        // Replaces the caller's tolerance, so that bars differing by as little as 0.02 get
        // separate definitions.
        tempoTolerance = 0.01;
        break;
    case 3:
    case 4:
        entries = makeSubBeatEntriesFromBeatMarks(timeStamps, kind);
        break;
    default:
        return;
    }
    if (entries)
        makeNewBarPositionsFromSubBeatEntries(entries, tempoTolerance, rangeTolerance);
}

// Puts a recording into entries of the current map and settles the signatures. Returns null when
// there is nothing to merge.
GNStorage* SVTimeTrack::mergeRecordedSubBeatEntries(GNStorage* recording, bool keepsRecordedSignatures)
{
    if (!recording || recording->getCount() == 0)
        return nullptr;
    const SVSubBeatEntry* first = SVGetSubBeatEntry(recording, 0);
    const SVSubBeatEntry* last = SVGetSubBeatEntry(recording, recording->getCount() - 1);
    // Reaches 4 quarters past the recording, so that there are map signatures for its whole
    // length.
    GNStorage* current = makeSubBeatEntries(last->position + 4.0);
    // A map that was not edited, or a recording over all of it, is replaced;
    // otherwise the recording replaces its stretch.
    const bool replacesMap = _detectionState != DetectionStateEdited
        || (first->position <= 0.000001 && last->position > getLastBarTimeDefinition()->getStartQuarters());
    GNStorage* merged = SVMergeRecordedSubBeatEntries(current, recording, replacesMap,
        getFirstBarTimeDefinition()->getExternalTime());
    if (!merged)
        return nullptr;
    // Must come before the recorded signatures are written, as those override the map's within the
    // recorded stretch.
    SVCopySubBeatSignatures(current, merged);
    if (keepsRecordedSignatures) {
        // Turns a position into an entry index: a recording from 2.25 quarters starts at entry 9.
        const int32_t from = std::max(0, static_cast<int32_t>(std::lround(first->position * 4.0)));
        // A replaced map is led in to the recording in its signature.
        for (int32_t i = 0; replacesMap && i < from && i < merged->getCount(); ++i) {
            SVGetSubBeatEntry(merged, i)->numerator = first->numerator;
            SVGetSubBeatEntry(merged, i)->denominator = first->denominator;
        }
        for (int32_t i = 0; i < recording->getCount() && from + i < merged->getCount(); ++i) {
            SVGetSubBeatEntry(merged, from + i)->numerator = SVGetSubBeatEntry(recording, i)->numerator;
            SVGetSubBeatEntry(merged, from + i)->denominator = SVGetSubBeatEntry(recording, i)->denominator;
        }
    }
    return merged;
}

// Applies to a map of at most one definition, so a map with several is not overwritten by
// detection.
void SVTimeTrack::takeDetectedTempo(SVBarTimeDefinition* detected, double time)
{
    if (!detected || _barPositions->getCount() > 1)
        return;
    SVBarTimeDefinition* first = getFirstBarTimeDefinition();
    first->takeValuesFromBarTimeDefinition(detected);
    first->_setIsNewDefinitionSequenceStart(true);
    invalidateBarPositions();
    // Comes after the detected values are taken, because the move counts in bars of the new
    // length.
    moveFirstBarTimeDefinitionNearTime(time);
    const double start = first->getExternalTime();
    first->_setExternalTime(start);
    // The move does not touch the anchors and returns early when the start is already near, so the
    // times and anchors are all brought to the same start here.
    first->_setExternalTimeAnchor(start);
    first->_setPrevExternalTime(start);
    first->_setPrevExternalTimeAnchor(start);
    _setDetectionState(1);
    if (getArrangement())
        updateClickTable();
}

// Shifts the first definition by whole bars until it starts within half a bar of the given time.
// Bar lines stay in phase, since no fraction of a bar is added.
void SVTimeTrack::moveFirstBarTimeDefinitionNearTime(double seconds)
{
    SVBarTimeDefinition* first = getFirstBarTimeDefinition();
    const double bar = first->getSecondsPerBar();
    const double distance = seconds - first->getExternalTime();
    // The whole bars are counted at once, so that a bar of no length or a
    // far time cannot loop.
    if (!(bar > 0.0) || !std::isfinite(bar) || !(std::fabs(distance) > 0.5 * bar))
        return;
    // With 2 s bars, a start at 0 and a target of 7.5 s, (7.5 - 1) / 2 = 3.25 rounds up to 4 bars,
    // so the start becomes 8 s. The sign of the distance allows moves to earlier times too.
    const double bars = std::ceil((std::fabs(distance) - 0.5 * bar) / bar);
    const double start = first->getExternalTime() + std::copysign(bars * bar, distance);
    first->_setExternalTime(start);
    first->_setPrevExternalTime(start);
}

// Builds entries in three stretches: a lead-in from the map, the marks divided into sixteenths,
// and a continuation after the last mark. Returns null if fewer than two marks are usable.
GNStorage* SVTimeTrack::makeSubBeatEntriesFromBeatMarks(GNList* marks, int32_t kind)
{
    struct Mark {
        double beat;
        double time;
    };
    std::vector<Mark> given;
    double firstSystemTime = 0.0;
    const int32_t objectCount = marks ? marks->getCount() : 0;
    for (int32_t i = 0; i < objectCount; ++i) {
        auto* stamp = dynamic_cast<GNAudioTimeStamp*>(marks->getObjectAtIndex(i));
        if (!stamp || !stamp->isBeatValid() || !stamp->isSongTimeValid())
            continue;
        if (kind == 4 && !stamp->isSystemTimeValid())
            continue;
        double time = stamp->getSongTime();
        // Kind 4: the marks' own clock times them, from the first one's song time.
        if (kind == 4) {
            // The first usable mark keeps its song time. If that is 10 s at system time 500, a
            // mark at 501.5 is placed at 11.5 s.
            if (given.empty())
                firstSystemTime = stamp->getSystemTime();
            else
                time = given.front().time + stamp->getSystemTime() - firstSystemTime;
        }
        given.push_back({ stamp->getBeat(), time });
    }
    if (given.size() < 2)
        return nullptr;
    // Only the first two marks set the spacing. It must be positive, or the lead-in loop below
    // would not advance.
    const double spacing = given[1].beat - given[0].beat;
    if (!(spacing > 0.0))
        return nullptr;
    if (kind == 3) {
        // The marks count from the map's beat at the first mark, on their spacing.
        const double quarters = getQuantaForTime(given.front().time, 1) / 3072.0;
        // Rounding to whole spacings keeps the marks on their grid: at 8.3 quarters with spacing
        // 1, the shift is 8, and marks 0 and 1 become 8 and 9.
        const double shift = std::round(quarters / spacing) * spacing;
        for (Mark& mark : given)
            mark.beat += shift;
    }
    // The map leads to the first mark on the marks' spacing.
    std::vector<Mark> all;
    // The small margin keeps a rounded position from doubling the first mark. With the first mark
    // at 2 and spacing 1, the lead-in has points at 0 and 1.
    for (double position = 0.0; position < given.front().beat - 0.000001; position += spacing)
        all.push_back({ position, getTimeForQuarters(position) });
    all.insert(all.end(), given.begin(), given.end());

    GNStorage* entries = SVCreateSubBeatEntryStorage();
    auto append = [this, entries](double position, double time, double tempo) {
        SVSubBeatEntry entry;
        entry.position = position;
        entry.time = time;
        entry.tempo = tempo;
        // The marks bring no signature, so it comes from the map at the entry's time.
        SVBarTimeDefinition* definition = getBarTimeDefinitionAtTime(time);
        entry.numerator = static_cast<int8_t>(definition->getSignatureNum());
        entry.denominator = static_cast<int8_t>(definition->getSignatureDenom());
        entries->addElement(&entry);
    };
    // Stands for 120 until a pair of marks gives a length, and keeps the step of the time loop
    // below positive.
    double sixteenthLength = 0.125;
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        const int32_t sixteenths = static_cast<int32_t>(std::lround((all[i + 1].beat - all[i].beat) * 4.0));
        // Pairs closer than a sixteenth after rounding, or not advancing in time, add no entries
        // and leave the last length in force.
        if (sixteenths < 1 || !(all[i + 1].time > all[i].time))
            continue;
        sixteenthLength = (all[i + 1].time - all[i].time) / sixteenths;
        // Stops short of the next mark, which opens the following pair; the last mark is added by
        // the continuation below. Marks a quarter and 0.6 s apart give four entries of 0.15 s at
        // tempo 100.
        for (int32_t k = 0; k < sixteenths; ++k)
            append(all[i].beat + k * 0.25, all[i].time + k * sixteenthLength, 15.0 / sixteenthLength);
    }
    const Mark& last = all.back();
    if (kind == 3) {
        // The map continues after the last mark, which must lie near its beat.
        const double mapTime = getTimeForQuarters(last.beat);
        const Mark& beforeLast = all[all.size() - 2];
        // The limit is half the last gap: with marks 0.5 s apart, the map may differ by up to 0.25
        // s. Beyond that the null result leaves the map as it was.
        if (std::fabs(mapTime - last.time) > 0.5 * (last.time - beforeLast.time)) {
            GNLog("*** invalid beat sequence! ***");
            return nullptr;
        }
        const double end = std::max(last.beat, getLastBarTimeDefinition()->getStartQuarters()) + 0.25 + 0.001;
        for (double position = last.beat; position <= end; position += 0.25) {
            // The map's times are shifted by a constant so that the continuation starts exactly at
            // the last mark while keeping the map's own tempo changes.
            const double time = last.time + getTimeForQuarters(position) - mapTime;
            const double next = last.time + getTimeForQuarters(position + 0.25) - mapTime;
            append(position, time, next > time ? 15.0 / (next - time) : 15.0 / sixteenthLength);
        }
    } else {
        // The marks' last tempo runs on for 2 seconds past the last mark or
        // the last definition's start.
        const double end = std::max(last.time, getLastBarTimeDefinition()->getExternalTime()) + 2.0;
        double position = last.beat;
        // The extra sixteenth makes the entries reach the end. With sixteenths of 0.125 s and the
        // last mark later than the last definition, they run to about 2.125 s past it.
        for (double time = last.time; time <= end + sixteenthLength; time += sixteenthLength) {
            append(position, time, 15.0 / sixteenthLength);
            position += 0.25;
        }
    }
    return entries->getCount() > 0 ? entries : nullptr;
}
