/*
 * Converts between seconds, quarter notes, quanta, bars and beats over a list of bar-time entries
 * copied from definition objects. A query first searches for the entry in force at the given
 * position, then leaves the arithmetic to that entry's own values. The individual beats of the
 * entries share one vector that the entries point into, so that vector must not grow once the map
 * is built. The factory never returns a map without an entry, and the queries rely on this when
 * they index the list unchecked.
 */
#include "Common/Model/SVTimeMap.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVNumericRoutines.h"

#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>

std::unique_ptr<SVTimeMap> SVTimeMap::createFromBarPositions(GNList* barPositions)
{
    auto map = std::make_unique<SVTimeMap>();
    const int32_t count = barPositions ? barPositions->getCount() : 0;
    std::vector<size_t> beatOffsets;
    for (int32_t i = 0; i < count; ++i) {
        auto* definition = dynamic_cast<SVBarTimeDefinition*>(barPositions->getObjectAtIndex(i));
        if (!definition)
            continue;
        SVBarTimeValues values = definition->getValues();
        // An offset survives the reallocations of later inserts, where a pointer would not. One is
        // stored per entry, so both vectors share their index: entries with 4, 0 and 3 beats get
        // offsets 0, 4 and 4.
        beatOffsets.push_back(map->_beats.size());
        if (values.hasIndividualBeats())
            map->_beats.insert(map->_beats.end(), values.individualBeats,
                values.individualBeats + values.individualBeatCount);
        else
            values.individualBeatCount = 0;
        map->_entries.push_back(values);
    }
    if (map->_entries.empty()) {
        SVBarTimeValues defaults;
        defaults.computeOwnValues();
        defaults.linkToNeighbours(nullptr, false, 0.0);
        map->_entries.push_back(defaults);
        beatOffsets.push_back(0);
    }
    // The beats are copied first and pointed at last, once the block no
    // longer grows.
    for (size_t i = 0; i < map->_entries.size(); ++i) {
        SVBarTimeValues& entry = map->_entries[i];
        entry.individualBeats = entry.individualBeatCount > 0 ? map->_beats.data() + beatOffsets[i] : nullptr;
        // Written as a negated `<=` so that a NaN time also counts as out of order and sends time
        // lookups to the linear scan.
        if (i > 0 && !(map->_entries[i - 1].externalTime <= entry.externalTime))
            map->_inTimeOrder = false;
    }
    return map;
}

int32_t SVTimeMap::getIndexAtTime(double seconds) const noexcept
{
    if (!_inTimeOrder) {
        // Halving needs ascending times. This scan takes the last entry in list order that has
        // started: with starts 0, 8 and 4, the time 5 gives index 2. A time before the later
        // entries' starts falls to entry 0, as it does in the sorted case.
        for (int32_t i = getCount() - 1; i > 0; --i)
            if (_entries[i].externalTime <= seconds)
                return i;
        return 0;
    }
    // The last entry starting at or before the time, by halving, so that a
    // long map costs no more than a short one.
    int32_t low = 0;
    int32_t high = getCount() - 1;
    while (low < high) {
        // Rounded up on purpose: with low = 0 and high = 1, rounding down would give 0, and `low =
        // middle` would then repeat forever.
        const int32_t middle = low + (high - low + 1) / 2;
        if (_entries[middle].externalTime <= seconds)
            low = middle;
        else
            high = middle - 1;
    }
    return std::max(low, 0);
}

int32_t SVTimeMap::getIndexAtQuarters(double quarters) const noexcept
{
    if (quarters <= 0.0)
        return 0;
    // Scanning from the end lets the last of several entries at the same position win.
    for (int32_t i = getCount() - 1; i > 0; --i)
        if (_entries[i].startQuarters <= quarters)
            return i;
    return 0;
}

// `bar` is on the scale of `startBar`, which is one below the typed bar number;
// getTimeForBarBeatTick subtracts that one before it asks.
int32_t SVTimeMap::getIndexAtBar(int32_t bar) const noexcept
{
    if (bar < 1 || getCount() == 1)
        return 0;
    for (int32_t i = getCount() - 1; i > 0; --i)
        if (_entries[i].startBar <= bar)
            return i;
    return 0;
}

double SVTimeMap::getTimeForQuanta(int32_t quanta) const noexcept
{
    const double quarters = quanta * SVBarTimeValues::kQuartersPerQuantum;
    return _entries[getIndexAtQuarters(quarters)].getTimeForQuarters(quarters);
}

double SVTimeMap::getTimeForQuarters(double quarters) const noexcept
{
    return _entries[getIndexAtQuarters(quarters)].getTimeForQuarters(quarters);
}

double SVTimeMap::getQuartersForTime(double seconds) const noexcept
{
    return getEntryAtTime(seconds).getQuartersForTime(seconds);
}

int32_t SVTimeMap::getQuantaForTime(double seconds, int32_t grid, double* outTime) const noexcept
{
    return getQuantaForTimeFittingGrid(outTime, false, seconds, grid);
}

// The quanta and the time written to `outTime`, which may be null, come from the same entry, so
// the two agree. As an example of the grid fitting, with 480 quanta per beat and 1440 per bar a
// grid of 960 becomes 480, while 1440 stays because it divides the bar.
int32_t SVTimeMap::getQuantaForTimeFittingGrid(double* outTime, bool fitGrid, double seconds, int32_t grid) const noexcept
{
    const SVBarTimeValues& entry = getEntryAtTime(seconds);
    // A grid longer than a beat that does not divide the bar falls back to one beat.
    if (fitGrid && grid > entry.quantaPerBeat && entry.quantaPerBar % grid != 0)
        grid = entry.quantaPerBeat;
    const int32_t quanta = entry.getQuantaForTime(grid, seconds);
    if (outTime)
        *outTime = entry.getTimeForQuarters(quanta * SVBarTimeValues::kQuartersPerQuantum);
    return quanta;
}

double SVTimeMap::getTempoAtTime(double seconds) const noexcept
{
    return getEntryAtTime(seconds).getTempoAtTime(seconds);
}

double SVTimeMap::getTempoAtQuanta(int32_t quanta) const noexcept
{
    return getTempoAtTime(getTimeForQuanta(quanta));
}

double SVTimeMap::getSecondsPerBarAtTime(double seconds) const noexcept
{
    return getEntryAtTime(seconds).secondsPerBar;
}

int32_t SVTimeMap::getQuantaPerBarAtTime(double seconds) const noexcept
{
    return getEntryAtTime(seconds).quantaPerBar;
}

void SVTimeMap::getSignatureAndTempoAtQuanta(int32_t quanta, int32_t* numerator, int32_t* denominator,
    bool* triplets, double* tempo) const noexcept
{
    const double time = getTimeForQuanta(quanta);
    const SVBarTimeValues& entry = getEntryAtTime(time);
    *numerator = entry.signatureNum;
    *denominator = entry.signatureDenom;
    *triplets = entry.triplets;
    *tempo = entry.getTempoAtTime(time);
}

double SVTimeMap::getAverageBeatDuration() const noexcept
{
    // Each entry counts once however long it stays in force: beats of 0.5 s and 1.0 s average 0.75
    // s.
    double sum = 0.0;
    for (const SVBarTimeValues& entry : _entries)
        sum += entry.secondsPerBeat;
    return sum / getCount();
}

double SVTimeMap::getLongestBeatDuration() const noexcept
{
    double longest = 0.0;
    // std::fmax passes over a NaN, so one unusable entry does not spoil the result.
    for (const SVBarTimeValues& entry : _entries)
        longest = std::fmax(longest, entry.getLongestBeatDuration());
    return longest;
}

int32_t SVTimeMap::getBarNumberAtTime(double seconds) const noexcept
{
    const SVBarTimeValues& entry = getEntryAtTime(seconds);
    // Bars before the map are counted down from the first one: with a start at 0 s, `startBar` 0
    // and 2 s per bar, -0.5 s gives -1 and -2.5 s gives -2.
    if (seconds < _entries[0].externalTime)
        return entry.startBar - 1 - static_cast<int32_t>(std::fabs(seconds - entry.externalTime) / entry.secondsPerBar);
    int32_t bar = 0;
    int32_t beat = 0;
    entry.getBarAndBeatForTime(seconds, &bar, &beat);
    return bar + entry.startBar;
}

double SVTimeMap::getNearestBeatTime(double seconds) const noexcept
{
    const SVBarTimeValues& entry = getEntryAtTime(seconds);
    int32_t index = 0;
    // The entry is looked up half a beat later, so that a time just before a change can reach the
    // next entry's first beat. With 0.5 s beats and a change at 10 s, 9.8 s is looked up at 10.05
    // s and put to the entry that starts at 10.
    return getEntryAtTime(seconds + 0.5 * entry.secondsPerBeat).getNearestBeat(seconds, &index);
}

double SVTimeMap::getNearestBarStartTime(double seconds) const noexcept
{
    // Half a bar is added and the bar start before that is taken, which rounds to the nearest:
    // with 2 s bars from 0, 3.2 s becomes 4.2 and gives 4, while 2.9 s becomes 3.9 and gives 2.
    const double later = seconds + 0.5 * getEntryAtTime(seconds).secondsPerBar;
    bool firstBar = false;
    return getEntryAtTime(later).getBarStartBeforeTime(later, &firstBar);
}

// Bars are counted from the entry's start as a magnitude with a separate sign, because integer
// division rounds towards zero. With 16 quanta per bar from 0, 20 moves to 32 towards the end and
// to 16 otherwise; -20 moves to -16 towards the end and to -32 otherwise. A position already on a
// bar line stays. `quanta` is overwritten with the result, and its time is returned.
double SVTimeMap::moveQuantaToBarLine(int32_t* quanta, bool towardsEnd) const noexcept
{
    int32_t index = 0;
    if (*quanta > 0)
        for (int32_t i = getCount() - 1; i > 0; --i)
            if (*quanta >= _entries[i].startQuanta) {
                index = i;
                break;
            }
    const SVBarTimeValues& entry = _entries[index];
    // In 64 bits: quanta a 32-bit range away from the entry (damaged or far
    // away) give the bar line nearest the range's end.
    int64_t fromStart = static_cast<int64_t>(*quanta) - entry.startQuanta;
    int64_t sign = 1;
    if (fromStart < 0) {
        sign = -1;
        fromStart = -fromStart;
    }
    int64_t bars = fromStart / entry.quantaPerBar;
    const bool remainder = fromStart % entry.quantaPerBar != 0;
    // Away from the start when the direction of rounding points there.
    if (remainder && (sign == -1) != towardsEnd)
        ++bars;
    const int64_t barQuanta = static_cast<int64_t>(entry.quantaPerBar) * bars * sign;
    *quanta = SVSaturatedInt32(entry.startQuanta + barQuanta);
    return entry.externalTime
        + entry.secondsPerQuantum * entry.quantaPerBar * static_cast<double>(bars) * static_cast<double>(sign);
}

double SVTimeMap::getBarStartForQuanta(int32_t* quanta) const noexcept
{
    return moveQuantaToBarLine(quanta, false);
}

double SVTimeMap::getBarEndForQuanta(int32_t* quanta) const noexcept
{
    return moveQuantaToBarLine(quanta, true);
}

double SVTimeMap::getTimeForBarBeatTick(int32_t bar, int32_t beat, int32_t sixteenth, int32_t tick) const noexcept
{
    // The smallest int is passed as it is, since subtracting 1 from it would overflow; it selects
    // the first entry either way.
    const SVBarTimeValues& entry = _entries[getIndexAtBar(bar == INT32_MIN ? bar : bar - 1)];
    // Bar 0 and bar 1 both mean the first bar; -1 is the bar before it.
    if (bar > 0)
        --bar;
    if (beat > 0)
        --beat;
    if (sixteenth > 0)
        --sixteenth;
    // Typed positions reach any int: the sum is taken wide, so that it
    // cannot overflow, and the position held to the quanta's range.
    const int64_t quanta = (int64_t(bar) - entry.startBar) * entry.quantaPerBar + int64_t(beat) * entry.quantaPerBeat
        + int64_t(sixteenth) * entry.quantaPerSixteenth + int64_t(tick) * entry.quantaPerTick + entry.startQuanta;
    const int64_t held = std::clamp<int64_t>(quanta, INT32_MIN, INT32_MAX);
    // The entry chosen by the bar does the conversion even when a large beat or tick count carries
    // the position past the start of the next entry.
    return entry.getTimeForQuarters(double(held) * SVBarTimeValues::kQuartersPerQuantum);
}

void SVTimeMap::getBarBeatTickForTime(double seconds, int32_t* bar, int32_t* beat, int32_t* sixteenth,
    int32_t* tick) const noexcept
{
    getEntryAtTime(seconds).getBarBeatTickForTime(seconds, bar, beat, sixteenth, tick);
}
