#include "Common/Model/SVSubBeatEntry.h"

#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Positions closer than this to a sixteenth count as on it.
constexpr double kOnSixteenth = 0.000001;
// Two neighbouring intervals whose ratio stays within this are steady.
constexpr double kSteadyRatio = 1.001;

bool isSteady(double interval, double next)
{
    if (interval <= 0.0 || next <= 0.0)
        return false;
    const double ratio = interval / next;
    return ratio <= kSteadyRatio && ratio >= 1.0 / kSteadyRatio;
}

// The signature a change sets from a sixteenth index on.
struct SignatureFrom {
    int32_t sixteenth;
    int8_t numerator;
    int8_t denominator;
};

// A signature met at a position in quarter notes.
struct SignatureChange {
    double position;
    int8_t numerator;
    int8_t denominator;
};

// Gives the entries first .. first + count - 1 the signatures of the changes:
// the first from the start on, each later one from the bar line it falls on,
// counting bars of the signature before it since the last change; a remainder
// above 0.75 of a bar counts as a whole bar, a smaller one is dropped.
void applySignaturesOnWholeBars(GNStorage* entries, int32_t first, int32_t count,
    const std::vector<SignatureChange>& changes)
{
    if (changes.empty() || count <= 0)
        return;
    const double origin = SVGetSubBeatEntry(entries, first)->position * 4.0;
    std::vector<SignatureFrom> signatures { { 0, changes[0].numerator, changes[0].denominator } };
    for (size_t k = 1; k < changes.size(); ++k) {
        const SignatureChange& change = changes[k];
        const SignatureFrom& last = signatures.back();
        if (change.numerator == last.numerator && change.denominator == last.denominator)
            continue;
        const int32_t sixteenth = static_cast<int32_t>(std::ceil(change.position * 4.0 - origin - kOnSixteenth));
        const int32_t perBar = SVGetSixteenthsPerBar(last.numerator, last.denominator);
        int32_t from = last.sixteenth;
        if (perBar > 0) {
            const double bars = static_cast<double>(sixteenth - last.sixteenth) / perBar;
            int32_t wholeBars = static_cast<int32_t>(bars);
            if (bars - wholeBars > 0.75)
                ++wholeBars;
            from = last.sixteenth + wholeBars * perBar;
        }
        // A change within the first bar after the last one replaces it.
        if (from == last.sixteenth)
            signatures.back() = { from, change.numerator, change.denominator };
        else
            signatures.push_back({ from, change.numerator, change.denominator });
    }
    size_t signature = 0;
    for (int32_t i = 0; i < count; ++i) {
        while (signature + 1 < signatures.size() && signatures[signature + 1].sixteenth <= i)
            ++signature;
        SVSubBeatEntry* entry = SVGetSubBeatEntry(entries, first + i);
        entry->numerator = signatures[signature].numerator;
        entry->denominator = signatures[signature].denominator;
    }
}

} // namespace

GNStorage* SVCreateSubBeatEntryStorage()
{
    GNStorage* storage = GNStorage::create();
    storage->setRefersToElements(false);
    storage->setElementSize(static_cast<int32_t>(sizeof(SVSubBeatEntry)));
    return storage;
}

SVSubBeatEntry* SVGetSubBeatEntry(GNStorage* entries, int32_t index)
{
    return static_cast<SVSubBeatEntry*>(entries->getElementAtIndex(index));
}

int32_t SVGetSixteenthsPerBar(int32_t numerator, int32_t denominator)
{
    if (denominator <= 0)
        return 0;
    return static_cast<int32_t>(static_cast<double>(numerator) * 4.0 / denominator * 4.0 + 0.001);
}

int SVCompareDoublesAscending(const void* first, const void* second)
{
    const double a = *static_cast<const double*>(first);
    const double b = *static_cast<const double*>(second);
    if (a < b)
        return -1;
    if (a > b)
        return 1;
    return 0;
}

double SVGetLastSubBeatInterval(GNStorage* entries)
{
    const int32_t count = entries->getCount();
    if (count >= 2)
        return SVGetSubBeatEntry(entries, count - 1)->time - SVGetSubBeatEntry(entries, count - 2)->time;
    if (count == 1 && SVGetSubBeatEntry(entries, 0)->tempo > 0.0)
        return 15.0 / SVGetSubBeatEntry(entries, 0)->tempo;
    return 0.125;
}

void SVExtendSubBeatEntriesToCount(GNStorage* entries, int32_t count)
{
    if (entries->getCount() == 0)
        return;
    const double interval = SVGetLastSubBeatInterval(entries);
    while (entries->getCount() < count) {
        SVSubBeatEntry next = *SVGetSubBeatEntry(entries, entries->getCount() - 1);
        next.time += interval;
        next.position += 0.25;
        entries->addElement(&next);
    }
}

void SVCopySubBeatSignatures(GNStorage* source, GNStorage* target)
{
    const int32_t sourceCount = source->getCount();
    SVExtendSubBeatEntriesToCount(target, sourceCount);
    int8_t numerator = 4;
    int8_t denominator = 4;
    for (int32_t i = 0; i < target->getCount(); ++i) {
        if (i < sourceCount) {
            numerator = SVGetSubBeatEntry(source, i)->numerator;
            denominator = SVGetSubBeatEntry(source, i)->denominator;
        }
        SVSubBeatEntry* entry = SVGetSubBeatEntry(target, i);
        entry->numerator = numerator;
        entry->denominator = denominator;
    }
}

GNStorage* SVResampleSubBeatEntries(GNStorage* entries)
{
    const int32_t count = entries ? entries->getCount() : 0;
    if (count == 0)
        return nullptr;
    const SVSubBeatEntry first = *SVGetSubBeatEntry(entries, 0);
    const double lastPosition = SVGetSubBeatEntry(entries, count - 1)->position;
    GNStorage* output = SVCreateSubBeatEntryStorage();

    // Appends an entry and gives its predecessor the tempo of the interval
    // between them.
    auto append = [output](SVSubBeatEntry entry) {
        const int32_t n = output->getCount();
        if (n > 0) {
            SVSubBeatEntry* previous = SVGetSubBeatEntry(output, n - 1);
            if (entry.time > previous->time)
                previous->tempo = 15.0 / (entry.time - previous->time);
        }
        output->addElement(&entry);
    };

    int32_t segment = 0;
    double sixteenth = std::round(first.position * 4.0);
    if (std::fabs(first.position * 4.0 - sixteenth) <= kOnSixteenth) {
        append(first);
    } else {
        sixteenth = std::ceil(first.position * 4.0);
        const double position = sixteenth * 0.25;
        while (segment + 1 < count && SVGetSubBeatEntry(entries, segment + 1)->position <= position)
            ++segment;
        if (segment + 1 >= count)
            return nullptr;
        const SVSubBeatEntry* a = SVGetSubBeatEntry(entries, segment);
        const SVSubBeatEntry* b = SVGetSubBeatEntry(entries, segment + 1);
        SVSubBeatEntry entry = *a;
        entry.position = position;
        entry.time = a->time + (position - a->position) / (b->position - a->position) * (b->time - a->time);
        append(entry);
    }

    // Every sixteenth up to the last input position, then one more.
    for (;;) {
        sixteenth += 1.0;
        const double position = sixteenth * 0.25;
        while (segment + 1 < count && SVGetSubBeatEntry(entries, segment + 1)->position <= position + kOnSixteenth)
            ++segment;
        const SVSubBeatEntry* from = SVGetSubBeatEntry(entries, segment);
        SVSubBeatEntry entry = *from;
        entry.position = position;
        // A segment without a usable tempo continues at the last interval.
        if (from->tempo > 0.0)
            entry.time = (position - from->position) * 60.0 / from->tempo + from->time;
        else
            entry.time = SVGetSubBeatEntry(output, output->getCount() - 1)->time + SVGetLastSubBeatInterval(output);
        append(entry);
        if (position > lastPosition + kOnSixteenth)
            break;
    }
    return output;
}

// Walking backwards, a run of more than 5 steady intervals that meets an
// unsteady one, with 4 steady intervals before that, marks the entry between
// them as displaced (a late or early beat between two steady stretches): it
// moves to one steady interval before the entry after it, when that brings the
// interval in front of it nearer to the steady interval before.
void SVRepairSubBeatEntries(GNStorage* entries)
{
    const int32_t count = entries->getCount();
    auto timeAt = [entries](int32_t i) { return SVGetSubBeatEntry(entries, i)->time; };
    auto interval = [&timeAt](int32_t k) { return timeAt(k + 1) - timeAt(k); };
    if (count > 8) {
        int32_t steadyCount = 0;
        for (int32_t k = count - 3; k >= 0; --k) {
            if (isSteady(interval(k), interval(k + 1))) {
                ++steadyCount;
                continue;
            }
            if (steadyCount > 5 && k >= 7 && isSteady(interval(k - 1), interval(k - 2))
                && isSteady(interval(k - 2), interval(k - 3)) && isSteady(interval(k - 3), interval(k - 4))) {
                const double before = interval(k - 1);
                const double moved = timeAt(k + 2) - interval(k + 2);
                const double newInterval = moved - timeAt(k);
                if (std::fabs(newInterval - before) < std::fabs(interval(k) - before))
                    SVGetSubBeatEntry(entries, k + 1)->time = moved;
            }
            steadyCount = 0;
        }
    }
    double tempo = 120.0;
    for (int32_t i = 0; i < count; ++i) {
        SVSubBeatEntry* entry = SVGetSubBeatEntry(entries, i);
        if (i + 1 < count) {
            const SVSubBeatEntry* next = SVGetSubBeatEntry(entries, i + 1);
            // Two entries at one time would give an infinite tempo: such an
            // entry keeps the tempo before it.
            if (next->time > entry->time)
                tempo = (next->position - entry->position) * 60.0 / (next->time - entry->time);
        }
        entry->tempo = tempo;
    }
}

GNStorage* SVMakeSubBeatEntriesFromMidiFileTimes(GNList* stampsAndEnvironments, double startTime)
{
    // 1. One entry per change of position; the values of a time environment
    // go to the current record and to the entry already made at its position.
    GNStorage* changes = SVCreateSubBeatEntryStorage();
    SVSubBeatEntry current;
    current.tempo = 120.0;
    changes->addElement(&current);
    const int32_t objectCount = stampsAndEnvironments ? stampsAndEnvironments->getCount() : 0;
    for (int32_t i = 0; i < objectCount; ++i) {
        GNObject* object = stampsAndEnvironments->getObjectAtIndex(i);
        if (auto* stamp = dynamic_cast<GNAudioTimeStamp*>(object)) {
            if (stamp->isBeatValid() && stamp->getBeat() != current.position) {
                current.position = stamp->getBeat();
                changes->addElement(&current);
            }
        } else if (auto* environment = dynamic_cast<GNAudioTimeEnvironment*>(object)) {
            SVSubBeatEntry* last = SVGetSubBeatEntry(changes, changes->getCount() - 1);
            if (environment->isSignatureValid()) {
                int32_t numerator = 0;
                int32_t denominator = 0;
                environment->getSignature(&numerator, &denominator);
                // The record holds signed bytes; a signature they cannot hold
                // (or one without beats) is not taken.
                if (numerator > 0 && numerator <= 127 && denominator > 0 && denominator <= 64) {
                    current.numerator = last->numerator = static_cast<int8_t>(numerator);
                    current.denominator = last->denominator = static_cast<int8_t>(denominator);
                }
            }
            if (environment->isTempoValid() && environment->getTempo() > 0.0
                && std::isfinite(environment->getTempo()))
                current.tempo = last->tempo = environment->getTempo();
        }
    }

    // 2. Times from the tempo of each stretch.
    for (int32_t k = 1; k < changes->getCount(); ++k) {
        const SVSubBeatEntry* previous = SVGetSubBeatEntry(changes, k - 1);
        SVSubBeatEntry* entry = SVGetSubBeatEntry(changes, k);
        entry->time = (entry->position - previous->position) * 60.0 / previous->tempo + previous->time;
    }

    // 3. One entry per sixteenth.
    GNStorage* entries = SVResampleSubBeatEntries(changes);
    if (!entries || entries->getCount() == 0)
        return nullptr;
    SVRepairSubBeatEntries(entries);

    // 4. Signatures on whole bars.
    std::vector<SignatureChange> signatures;
    for (int32_t k = 0; k < changes->getCount(); ++k) {
        const SVSubBeatEntry* entry = SVGetSubBeatEntry(changes, k);
        signatures.push_back({ entry->position, entry->numerator, entry->denominator });
    }
    applySignaturesOnWholeBars(entries, 0, entries->getCount(), signatures);

    // 5. The file's time 0 falls on the track's start.
    for (int32_t i = 0; i < entries->getCount(); ++i)
        SVGetSubBeatEntry(entries, i)->time += startTime;
    return entries;
}

namespace {

double medianOf(std::vector<double> values)
{
    std::qsort(values.data(), values.size(), sizeof(double), SVCompareDoublesAscending);
    return values[values.size() / 2];
}

} // namespace

GNStorage* SVMakeSubBeatEntriesFromMidiClock(GNList* timeStamps)
{
    std::vector<double> times;
    double start = 0.0;
    bool hasStart = false;
    const int32_t objectCount = timeStamps ? timeStamps->getCount() : 0;
    for (int32_t i = 0; i < objectCount; ++i) {
        auto* stamp = dynamic_cast<GNAudioTimeStamp*>(timeStamps->getObjectAtIndex(i));
        if (!stamp || !stamp->isSystemTimeValid())
            continue;
        times.push_back(stamp->getSystemTime());
        if (!hasStart && stamp->isBeatValid()) {
            start = stamp->getBeat();
            hasStart = true;
        }
    }
    const int32_t count = static_cast<int32_t>(times.size());
    if (count <= 47)
        return nullptr;
    const double first = times[0];
    for (double& time : times)
        time -= first;

    // Each clock's time becomes the median of its own and of the 36 lines
    // through pairs of clocks up to 6 before and 6 after it.
    std::vector<double> smoothed = times;
    std::vector<double> candidates;
    for (int32_t j = 6; j <= count - 7; ++j) {
        candidates.assign(1, times[j]);
        for (int32_t u = 1; u <= 6; ++u)
            for (int32_t v = 1; v <= 6; ++v)
                candidates.push_back(times[j - u] + (times[j + v] - times[j - u]) * u / (u + v));
        smoothed[j] = medianOf(candidates);
    }

    GNStorage* clocks = SVCreateSubBeatEntryStorage();
    double tempo = 120.0;
    for (int32_t j = 0; j < count; ++j) {
        SVSubBeatEntry entry;
        entry.time = smoothed[j];
        entry.position = start + j / 24.0;
        if (j + 1 < count && smoothed[j + 1] > smoothed[j])
            tempo = 2.5 / (smoothed[j + 1] - smoothed[j]);
        entry.tempo = tempo;
        clocks->addElement(&entry);
    }
    GNStorage* entries = SVResampleSubBeatEntries(clocks);
    if (!entries || entries->getCount() <= 8)
        return nullptr;
    SVRepairSubBeatEntries(entries);

    // The ends have no clocks on both sides: their first and last 5
    // sixteenths follow the median tempo of the 9 there.
    const int32_t n = entries->getCount();
    auto medianTempo = [entries](int32_t from) {
        std::vector<double> tempi;
        for (int32_t i = from; i < from + 9; ++i)
            tempi.push_back(SVGetSubBeatEntry(entries, i)->tempo);
        return medianOf(tempi);
    };
    const double headTempo = medianTempo(0);
    const double tailTempo = medianTempo(n - 9);
    for (int32_t i = 4; i >= 0; --i) {
        SVSubBeatEntry* entry = SVGetSubBeatEntry(entries, i);
        entry->time = SVGetSubBeatEntry(entries, i + 1)->time - 15.0 / headTempo;
        entry->tempo = headTempo;
    }
    for (int32_t i = n - 5; i < n; ++i) {
        SVGetSubBeatEntry(entries, i - 1)->tempo = tailTempo;
        SVGetSubBeatEntry(entries, i)->time = SVGetSubBeatEntry(entries, i - 1)->time + 15.0 / tailTempo;
        SVGetSubBeatEntry(entries, i)->tempo = tailTempo;
    }
    const double origin = SVGetSubBeatEntry(entries, 0)->time;
    for (int32_t i = 0; i < n; ++i)
        SVGetSubBeatEntry(entries, i)->time -= origin;
    return entries;
}

GNStorage* SVMergeRecordedSubBeatEntries(GNStorage* current, GNStorage* recording, bool replacesMap,
    double mapStart)
{
    const int32_t recordedCount = recording->getCount();
    const int32_t currentCount = current->getCount();
    if (recordedCount == 0)
        return nullptr;
    GNStorage* merged = SVCreateSubBeatEntryStorage();
    const SVSubBeatEntry* firstRecorded = SVGetSubBeatEntry(recording, 0);
    const int32_t firstSixteenth = std::max(0, static_cast<int32_t>(std::lround(firstRecorded->position * 4.0)));

    if (replacesMap || firstSixteenth >= currentCount) {
        // Straight sixteenths of the first interval lead from position 0 to
        // the recording, whose first entry then falls on the map's start.
        const double interval = recordedCount >= 2
            ? SVGetSubBeatEntry(recording, 1)->time - firstRecorded->time
            : SVGetLastSubBeatInterval(recording);
        for (int32_t i = 0; i < firstSixteenth; ++i) {
            SVSubBeatEntry entry = *firstRecorded;
            entry.position = i * 0.25;
            entry.time = firstRecorded->time - (firstSixteenth - i) * interval;
            entry.tempo = interval > 0.0 ? 15.0 / interval : firstRecorded->tempo;
            merged->addElement(&entry);
        }
        for (int32_t i = 0; i < recordedCount; ++i)
            merged->addElement(SVGetSubBeatEntry(recording, i));
        const double shift = mapStart - SVGetSubBeatEntry(merged, 0)->time;
        for (int32_t i = 0; i < merged->getCount(); ++i)
            SVGetSubBeatEntry(merged, i)->time += shift;
        SVExtendSubBeatEntriesToCount(merged, currentCount);
        return merged;
    }

    // The map up to the recording, the recording from the time of the map's
    // entry at its start, then the rest of the map with its own intervals.
    for (int32_t i = 0; i < firstSixteenth; ++i)
        merged->addElement(SVGetSubBeatEntry(current, i));
    const double shift = SVGetSubBeatEntry(current, firstSixteenth)->time - firstRecorded->time;
    for (int32_t i = 0; i < recordedCount; ++i) {
        SVSubBeatEntry entry = *SVGetSubBeatEntry(recording, i);
        entry.time += shift;
        merged->addElement(&entry);
    }
    for (int32_t i = firstSixteenth + recordedCount; i < currentCount; ++i) {
        SVSubBeatEntry* previous = SVGetSubBeatEntry(merged, merged->getCount() - 1);
        const double interval = SVGetSubBeatEntry(current, i)->time - SVGetSubBeatEntry(current, i - 1)->time;
        SVSubBeatEntry entry = *SVGetSubBeatEntry(current, i);
        entry.time = previous->time + interval;
        if (interval > 0.0)
            previous->tempo = 15.0 / interval;
        merged->addElement(&entry);
    }
    return merged;
}

GNStorage* SVMakeSubBeatEntriesFromSyncTimeStamps(GNList* timeStamps, bool* carriesSignatures)
{
    struct Point {
        double time;
        double beat;
    };
    std::vector<Point> points;
    std::vector<SignatureChange> signatures;
    const int32_t objectCount = timeStamps ? timeStamps->getCount() : 0;
    for (int32_t i = 0; i < objectCount; ++i) {
        GNObject* object = timeStamps->getObjectAtIndex(i);
        if (auto* stamp = dynamic_cast<GNAudioTimeStamp*>(object)) {
            if (stamp->isSystemTimeValid() && stamp->isBeatValid()
                && (points.empty() || stamp->getBeat() != points.back().beat))
                points.push_back({ stamp->getSystemTime(), stamp->getBeat() });
        } else if (auto* environment = dynamic_cast<GNAudioTimeEnvironment*>(object)) {
            int32_t numerator = 0;
            int32_t denominator = 0;
            environment->getSignature(&numerator, &denominator);
            if (environment->isSignatureValid() && numerator > 0 && numerator <= 127 && denominator > 0
                && denominator <= 64)
                signatures.push_back({ points.empty() ? 0.0 : points.back().beat, static_cast<int8_t>(numerator),
                    static_cast<int8_t>(denominator) });
        }
    }
    if (carriesSignatures)
        *carriesSignatures = false;

    // Only the rising run: a fall in the first half starts it again, one in
    // the second half ends it.
    std::vector<Point> rising;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!rising.empty() && points[i].beat < rising.back().beat) {
            if (i > points.size() / 2)
                break;
            rising.clear();
        }
        rising.push_back(points[i]);
    }
    const int32_t count = static_cast<int32_t>(rising.size());
    if (count <= 49)
        return nullptr;

    // The stable section around the middle: it ends at the first point whose
    // slope to the next leaves half to twice the mean of its neighbours'.
    auto slope = [&rising](int32_t i) {
        const double dt = rising[i + 1].time - rising[i].time;
        return dt > 0.0 ? (rising[i + 1].beat - rising[i].beat) / dt : 0.0;
    };
    auto isStable = [&slope](int32_t i) {
        const double mean = 0.5 * (slope(i - 1) + slope(i + 1));
        const double own = slope(i);
        return own > 0.0 && own >= 0.5 * mean && own <= 2.0 * mean;
    };
    const int32_t middle = count / 2;
    int32_t last = middle;
    while (last + 3 < count && isStable(last + 1))
        ++last;
    last = std::min(last + 1, count - 1);
    int32_t first = middle;
    while (first - 1 >= 1 && isStable(first - 1))
        --first;
    if (last - first + 1 <= 49)
        return nullptr;

    // Every sixteenth from the first whole one after the fifth point, while 5
    // pairs of points surround it: the median of their 5 interpolations.
    GNStorage* entries = SVCreateSubBeatEntryStorage();
    int32_t k = first + 4;
    std::vector<double> estimates;
    for (double sixteenth = std::ceil(rising[first + 4].beat * 4.0 - kOnSixteenth);; sixteenth += 1.0) {
        const double position = sixteenth * 0.25;
        while (k + 1 <= last && rising[k + 1].beat <= position)
            ++k;
        if (k - 4 < first || k + 5 > last)
            break;
        estimates.clear();
        for (int32_t u = 0; u < 5; ++u) {
            const Point& a = rising[k - u];
            const Point& b = rising[k + 1 + u];
            estimates.push_back(a.time + (position - a.beat) / (b.beat - a.beat) * (b.time - a.time));
        }
        SVSubBeatEntry entry;
        entry.position = position;
        entry.time = medianOf(estimates);
        entries->addElement(&entry);
    }
    if (entries->getCount() < 2)
        return nullptr;
    SVRepairSubBeatEntries(entries);

    // The first points before the first sixteenth, backwards at the first interval.
    const double interval = SVGetSubBeatEntry(entries, 1)->time - SVGetSubBeatEntry(entries, 0)->time;
    while (SVGetSubBeatEntry(entries, 0)->position - 0.25 >= rising[first].beat - kOnSixteenth) {
        SVSubBeatEntry entry = *SVGetSubBeatEntry(entries, 0);
        entry.position -= 0.25;
        entry.time -= interval;
        entries->insertElementAtIndex(&entry, 0);
    }
    const double origin = SVGetSubBeatEntry(entries, 0)->time;
    for (int32_t i = 0; i < entries->getCount(); ++i)
        SVGetSubBeatEntry(entries, i)->time -= origin;

    if (!signatures.empty()) {
        applySignaturesOnWholeBars(entries, 0, entries->getCount(), signatures);
        if (carriesSignatures)
            *carriesSignatures = true;
    }
    return entries;
}
