/*
 * Derives the lengths of one tempo-map entry and converts between seconds and quanta, quarters,
 * beats and bars inside it. computeOwnValues has to run first, then linkToNeighbours in map order,
 * because an entry takes its start position from the one before it. The conversions only read
 * those cached fields, so a changed signature, tempo or start time needs both steps again, for the
 * later entries' links too. Where a table of individual sixteenths covers the first bar, several
 * conversions interpolate in it; elsewhere time runs at the nominal tempo.
 */
#include "Common/Model/SVBarTimeValues.h"

#include "Common/Model/SVNumericRoutines.h"
#include "GNFoundation/GNTruncateSaturating.h"

#include <cmath>
#include <cstdint>

void SVBarTimeValues::computeOwnValues()
{
    // A signature read from a damaged archive or set by hand may be anything;
    // the integer divisions of the conversions need at least one beat of at
    // least one quantum.
    const int32_t denominator = signatureDenom < 1 ? 1 : (signatureDenom > 12288 ? 12288 : signatureDenom);
    const int32_t numerator = beatsPerBar();
    // The tempo counts quarters, hence the factor 4 over the denominator. In 6/8 at 120 a beat
    // lasts 0.25 s and 1536 quanta, a bar 1.5 s and 9216 quanta.
    secondsPerBeat = 60.0 / tempo / denominator * 4.0;
    secondsPerBar = secondsPerBeat * numerator;
    quantaPerBeat = 12288 / denominator;
    quantaPerBar = SVSaturatedInt32(static_cast<int64_t>(quantaPerBeat) * numerator);
    quantaPerSixteenth = quantaPerBeat / 4;
    quantaPerTick = quantaPerBeat / 96;
    // Numerators such as 6, 9 and 12 group three beats, while 3 itself groups single beats.
    groupingQuanta = (signatureNum % 3 == 0 && signatureNum != 3) ? 3 * quantaPerBeat : quantaPerBeat;
    secondsPerQuarter = secondsPerBeat * 0.25 * denominator;
    quartersPerSecond = 1.0 / secondsPerQuarter;
    quartersPerBar = quantaPerBar * kQuartersPerQuantum;
    quantaPerSecond = tempo * kQuantaPerQuarter / 60.0;
    secondsPerQuantum = 1.0 / quantaPerSecond;
    // Table entries are sixteenths, so a quarter beat spans 4 of them and an eighth 2.
    // Denominators above 16 give 0, which switches the per-beat table lookups off.
    beatEntriesPerBeat = denominator <= 16 ? 16 / denominator : 0;
}

// Needs computeOwnValues done on this entry and on the previous one, which must also be linked
// already: its start and bar count are summed here.
void SVBarTimeValues::linkToNeighbours(const SVBarTimeValues* previous, bool hasNextEntry, double nextStart)
{
    hasPrevious = previous != nullptr;
    hasNext = hasNextEntry;
    isOnly = !hasPrevious && !hasNext;
    // Half a beat of slack lets a next entry that comes slightly early still complete the bar. In
    // 4/4 at 120 a gap of 7.8 s gives 8.05 / 2, so 4 bars, while 7.7 s gives 3.
    barCount = hasNext ? GNTruncateSaturating<int32_t>((nextStart - externalTime + 0.5 * secondsPerBeat) / secondsPerBar) : 0;
    // Only whole bars count: four bars of 4/4 put the following entry 49152 quanta, or 16
    // quarters, later. The sum is formed in 64 bits before it is narrowed.
    startQuanta = previous ? SVSaturatedInt32(previous->startQuanta
                                 + static_cast<int64_t>(previous->quantaPerBar) * previous->barCount)
                           : 0;
    startBar = previous ? SVSaturatedInt32(static_cast<int64_t>(previous->startBar) + previous->barCount) : 0;
    startQuarters = startQuanta * kQuartersPerQuantum;
    nextStartQuarters = hasNext
        ? (startQuanta + static_cast<double>(quantaPerBar) * barCount) * kQuartersPerQuantum
        : -1.0;
    nextExternalTime = hasNext ? nextStart : -1.0;
}

bool SVBarTimeValues::isGroupingQuanta(int32_t quanta) const noexcept
{
    // A numerator of 3 accepts three beats here, although groupingQuanta is then a single beat.
    if (signatureNum % 3 == 0 && quanta == 3 * quantaPerBeat)
        return true;
    return triplets && quanta == quantaPerBeat;
}

int32_t SVBarTimeValues::findIndividualBeatInterval(double offset, bool strictlyAfterStart, bool* inRange) const noexcept
{
    const bool afterStart = strictlyAfterStart ? offset > 0.0 : offset >= 0.0;
    *inRange = hasIndividualBeats() && afterStart && offset < secondsPerBar;
    if (!*inRange)
        return -1;
    // Scanning from the back finds the latest entry at or before the offset. The last entry only
    // closes an interval, and an offset beyond it but still inside the bar gets that last
    // interval.
    for (int32_t n = individualBeatCount - 2; n >= 0; --n)
        if (individualBeats[n] <= offset)
            return n;
    // The offset lies before the first entry. inRange stays true, which lets getQuartersForTime
    // tell this case from a time outside the bar.
    return -1;
}

int32_t SVBarTimeValues::getQuantaForTime(int32_t grid, double time) const noexcept
{
    if (grid < 1)
        grid = 1;
    // Rounding works on the distance from the start, so it mirrors around it. At 120 with grid
    // 768, 0.3 s is 1843 quanta; adding 384 and dividing by 768 gives 2 steps, so 1536 after the
    // start, and -0.3 s gives 1536 before it.
    double offset = time - externalTime;
    int32_t sign = 1;
    if (offset < 0.0) {
        sign = -1;
        offset = -offset;
    }
    double quanta;
    if (hasIndividualBeats() && sign == 1 && offset < secondsPerBar)
        quanta = (getQuartersForTime(time) - startQuarters) * kQuantaPerQuarter;
    else
        quanta = offset * quantaPerSecond;
    const int32_t rounded = GNTruncateSaturating<int32_t>(quanta + 0.5);
    // Far from the start the quanta leave the int range: they are held to it.
    const int64_t steps = GNTruncateSaturating<int32_t>((rounded + grid * 0.5) / grid);
    return GNTruncateSaturating<int32_t>(double(int64_t(startQuanta) + sign * int64_t(grid) * steps));
}

double SVBarTimeValues::getTimeForQuarters(double quarters) const noexcept
{
    const double fromStart = quarters - startQuarters;
    const double sixteenths = 4.0 * fromStart;
    // The upper bound keeps i + 1 inside the table. With 17 entries, 1.1 quarters are 4.4
    // sixteenths, 40 percent of the way from entry 4 to entry 5.
    if (hasIndividualBeats() && fromStart > 0.0 && sixteenths < individualBeatCount - 1) {
        const int32_t i = GNTruncateSaturating<int32_t>(sixteenths);
        return externalTime + individualBeats[i] + (sixteenths - i) * (individualBeats[i + 1] - individualBeats[i]);
    }
    return externalTime + fromStart * secondsPerQuarter;
}

double SVBarTimeValues::getQuartersForTime(double time) const noexcept
{
    const double offset = time - externalTime;
    bool inRange = false;
    const int32_t n = findIndividualBeatInterval(offset, true, &inRange);
    if (n >= 0) {
        const double within = (offset - individualBeats[n]) / (individualBeats[n + 1] - individualBeats[n]);
        // The bar's quarters are spread evenly over the intervals. With 17 entries in 4/4, 40
        // percent into interval 4 gives 4 * 4.4 / 16 = 1.1 quarters, the reverse of
        // getTimeForQuarters.
        return startQuarters + quartersPerBar * (within + n) / (individualBeatCount - 1);
    }
    if (inRange)
        return startQuarters;
    return startQuarters + offset * quartersPerSecond;
}

double SVBarTimeValues::getTempoAtTime(double time) const noexcept
{
    bool inRange = false;
    const int32_t n = findIndividualBeatInterval(time - externalTime, false, &inRange);
    if (n < 0)
        return tempo;
    // The tempo scales with nominal over actual interval length. In 4/4 at 120 with 17 entries the
    // nominal interval is 0.125 s, so one of 0.1 s plays at 150.
    return tempo * secondsPerBar / ((individualBeatCount - 1) * (individualBeats[n + 1] - individualBeats[n]));
}

double SVBarTimeValues::getSecondsPerQuarterAtTime(double time) const noexcept
{
    bool inRange = false;
    const int32_t n = findIndividualBeatInterval(time - externalTime, false, &inRange);
    if (n < 0)
        return secondsPerQuarter;
    // Scales the opposite way to getTempoAtTime: the same 0.1 s interval gives 0.4 s per quarter.
    return secondsPerQuarter * (individualBeatCount - 1) * (individualBeats[n + 1] - individualBeats[n])
        / secondsPerBar;
}

double SVBarTimeValues::getTimeOfBeat(int32_t index) const noexcept
{
    const int32_t k = beatEntriesPerBeat;
    // A beat before the start has no entry: it is read at the nominal tempo.
    if (hasIndividualBeats() && k > 0 && index >= 0 && index * k < individualBeatCount)
        return externalTime + individualBeats[index * k];
    return externalTime + index * secondsPerBeat;
}

double SVBarTimeValues::getBeatStartBeforeTime(double time, int32_t* beatIndex) const noexcept
{
    const double offset = time - externalTime;
    const int32_t k = beatEntriesPerBeat;
    if (offset < 0.0) {
        // With half-second beats an offset of -0.2 s gives e = -1, the beat starting 0.5 s before
        // the entry, which is index 3 in 4/4.
        const int32_t b = GNTruncateSaturating<int32_t>(-offset / secondsPerBeat);
        const int32_t e = -1 - b;
        *beatIndex = (beatsPerBar() - ((-e) % beatsPerBar())) % beatsPerBar();
        return externalTime + e * secondsPerBeat;
    }
    if (hasIndividualBeats() && k > 0 && individualBeats[individualBeatCount - 1] > offset) {
        // Beat 0 starts at the entry's own time, whatever the first table value is.
        double previousEntry = 0.0;
        int32_t previousBeat = 0;
        for (int32_t idx = k; idx < individualBeatCount; idx += k) {
            if (individualBeats[idx] > offset) {
                *beatIndex = previousBeat;
                return externalTime + previousEntry;
            }
            previousEntry = individualBeats[idx];
            ++previousBeat;
        }
        *beatIndex = 0;
        // Reached when the table ends between two beats and the offset lies past its last beat
        // entry.
        return externalTime + secondsPerBar;
    }
    const int32_t e = GNTruncateSaturating<int32_t>(offset / secondsPerBeat);
    *beatIndex = e % beatsPerBar();
    return externalTime + e * secondsPerBeat;
}

// From the start on, beatIndex is not wrapped into the bar as in getBeatStartBeforeTime: with
// half-second beats 2.6 s gives beat 5. Before the start it is wrapped.
double SVBarTimeValues::getNearestBeat(double time, int32_t* beatIndex) const noexcept
{
    const double offset = time - externalTime;
    const int32_t k = beatEntriesPerBeat;
    if (offset < 0.0) {
        const int32_t e = -GNTruncateSaturating<int32_t>((0.5 * secondsPerBeat - offset) / secondsPerBeat);
        *beatIndex = (beatsPerBar() - ((-e) % beatsPerBar())) % beatsPerBar();
        return externalTime + e * secondsPerBeat;
    }
    if (hasIndividualBeats() && k > 0 && individualBeats[individualBeatCount - 1] > offset) {
        double previousEntry = 0.0;
        int32_t previousBeat = 0;
        for (int32_t idx = k; idx < individualBeatCount; idx += k) {
            const double entry = individualBeats[idx];
            if (entry > offset) {
                // Equal distances choose the earlier beat.
                if (entry - offset < offset - previousEntry) {
                    *beatIndex = previousBeat + 1;
                    return externalTime + entry;
                }
                *beatIndex = previousBeat;
                return externalTime + previousEntry;
            }
            previousEntry = entry;
            ++previousBeat;
        }
        *beatIndex = signatureNum;
        return externalTime + secondsPerBar;
    }
    // Half a beat is added before truncating, so an exact midpoint goes to the later beat here.
    const int32_t e = GNTruncateSaturating<int32_t>((offset + 0.5 * secondsPerBeat) / secondsPerBeat);
    *beatIndex = e;
    return externalTime + e * secondsPerBeat;
}

// Bars have their nominal length here and the beat table is not consulted. A time 0.2 s before the
// start belongs to bar -1.
double SVBarTimeValues::getBarStartBeforeTime(double time, bool* isFirstBar) const noexcept
{
    int32_t bar;
    if (externalTime > time)
        bar = -1 - GNTruncateSaturating<int32_t>(std::fabs(time - externalTime) / secondsPerBar);
    else
        bar = GNTruncateSaturating<int32_t>((time - externalTime) / secondsPerBar);
    *isFirstBar = bar == 0;
    return externalTime + bar * secondsPerBar;
}

void SVBarTimeValues::getBarAndBeatForTime(double time, int32_t* bar, int32_t* beat) const noexcept
{
    // The epsilon puts a time on a bar line into the bar that starts there.
    *bar = GNTruncateSaturating<int32_t>((time + 0.00001 - externalTime) / secondsPerBar);
    // Taken without the epsilon, so just before a bar line it can be slightly negative; truncation
    // turns that into beat 0.
    const double remainder = time - (externalTime + *bar * secondsPerBar);
    *beat = GNTruncateSaturating<int32_t>(remainder / secondsPerBeat);
}

double SVBarTimeValues::getLongestBeatDuration() const noexcept
{
    // The nominal beat is the lower limit, so the table can only raise the result.
    double longest = secondsPerBeat;
    const int32_t k = beatEntriesPerBeat;
    if (hasIndividualBeats() && k > 0) {
        double previousEntry = 0.0;
        for (int32_t idx = k; idx < individualBeatCount; idx += k) {
            if (individualBeats[idx] - previousEntry > longest)
                longest = individualBeats[idx] - previousEntry;
            previousEntry = individualBeats[idx];
        }
    }
    return longest;
}

void SVBarTimeValues::getBarBeatTickForTime(double time, int32_t* bar, int32_t* beat, int32_t* sixteenth,
    int32_t* tick) const noexcept
{
    // Before the start the position is counted from 10000 bars earlier, so
    // that the integer divisions below never see a negative number.
    constexpr int32_t kBarsBefore = 10000;
    const double offset = time - externalTime;
    const bool beforeStart = offset < 0.0;
    int32_t a;
    if (beforeStart)
        a = quantaPerBar * kBarsBefore + GNTruncateSaturating<int32_t>(offset * quantaPerSecond + 0.5);
    else
        a = getQuantaForTime(1, time) - startQuanta;
    // In 4/4 at 120, 2.6 s is 15974 quanta: one bar leaves 3686, one beat leaves 614, which is no
    // full sixteenth and 19 ticks. With startBar 0 that reads bar 2, beat 2, sixteenth 1, tick 19.
    int32_t bars = a / quantaPerBar;
    a %= quantaPerBar;
    const int32_t beats = a / quantaPerBeat;
    a %= quantaPerBeat;
    // Very fine denominators make these lengths 0: the tick above 128, the sixteenth above 3072.
    // The tests keep them out of the divisions.
    const int32_t sixteenths = quantaPerSixteenth > 0 ? a / quantaPerSixteenth : 0;
    const int32_t ticks = (quantaPerSixteenth > 0 && quantaPerTick > 0) ? (a % quantaPerSixteenth) / quantaPerTick : 0;
    bars += startBar;
    *bar = beforeStart ? bars - kBarsBefore : bars + 1;
    *beat = beats + 1;
    *sixteenth = sixteenths + 1;
    *tick = ticks;
}
