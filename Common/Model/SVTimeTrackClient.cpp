/*
 * Converts between seconds, quarters and quanta and walks beats, click beats and bars, one step
 * per call. Conversions find the definition in force through one cached definition, which the beat
 * and bar walks also step from, so a conversion made in the middle of a walk can change the
 * definition the next step uses. The click walk instead reads the track's click table and keeps
 * its own index, header values and pending tempo change. A locate call sets the state that the
 * matching next call advances; without one, the walk begins at time 0.
 */
#include "Common/Model/SVTimeTrackClient.h"

#include "Common/Model/RKPosValue.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"

#include <cmath>

GN_DEFINE_CLASS(SVTimeTrackClient, GNObject) { }

namespace {

// A beat or bar this close before the next definition's start belongs to it.
constexpr double kDefinitionStartTolerance = 0.0001;

// The click table's fixed entries before the listed beats (time, index in
// bar); counts are stored with 0.1 added and truncated when read.
enum ClickEntry : int32_t {
    ClickFirstTime = 0,
    ClickBeforeLength = 1,
    ClickFirstBeatsPerBar = 2,
    ClickEnd = 3,
    ClickCount = 4,
    ClickAfterLength = 5,
    ClickLastBeatsPerBar = 6,
    ClickHeaderEntries = 7,
};

// The click table, locked while it is read.
class ClickTableReader {
public:
    // The table stays locked for the reader's whole life, because _values points straight into its
    // bytes. Each listed beat takes two doubles after the header, so 4 beats need 7 + 2 * 4 = 15
    // entries; a count that asks for more than the table holds becomes 0.
    explicit ClickTableReader(GNData* table)
        : _table(table)
    {
        _table->lock();
        _values = static_cast<const double*>(_table->bytes());
        _entries = _table->getLength() / static_cast<int64_t>(sizeof(double));
        // A table shorter than its header or than its own count is read as
        // holding no listed beats.
        _count = _entries >= ClickHeaderEntries ? static_cast<int32_t>(_values[ClickCount]) : 0;
        if (_entries < ClickHeaderEntries + 2 * static_cast<int64_t>(_count) || _count < 0)
            _count = 0;
    }
    // Each lock gets one unlock here; a copied reader would unlock the table a second time, so
    // copying is deleted.
    ~ClickTableReader() { _table->unlock(); }
    ClickTableReader(const ClickTableReader&) = delete;
    ClickTableReader& operator=(const ClickTableReader&) = delete;

    // Must be checked before value(), which reads the header without a bounds check.
    bool isUsable() const { return _entries >= ClickHeaderEntries; }
    double value(ClickEntry entry) const { return _values[entry]; }
    int32_t count() const { return _count; }
    // Times and bar indexes alternate: listed beat 2 has its time at entry 11 and its index in the
    // bar at entry 12.
    double beatTime(int32_t index) const { return _values[ClickHeaderEntries + 2 * index]; }
    int32_t beatInBar(int32_t index) const { return static_cast<int32_t>(_values[ClickHeaderEntries + 2 * index + 1]); }

private:
    GNData* _table;
    const double* _values = nullptr;
    int64_t _entries = 0;
    int32_t _count = 0;
};

// The % operator keeps the sign of the value, so -1 % 4 is -1 and is lifted to 3. A modulus of 0
// or less counts as 1, which avoids a division by zero and gives 0.
int32_t positiveModulo(int32_t value, int32_t modulus)
{
    const int32_t m = modulus > 0 ? modulus : 1;
    const int32_t r = value % m;
    return r < 0 ? r + m : r;
}

// An index outside the list gives null, which the click walk takes as "no further change" once it
// has passed the last one.
RKPosValue* tempoChangeAt(GNList* changes, int32_t index)
{
    if (!changes || index < 0 || index >= changes->getCount())
        return nullptr;
    return static_cast<RKPosValue*>(changes->getObjectAtIndex(index));
}

} // namespace

void SVTimeTrackClient::setTimeTrack(SVTimeTrack* track)
{
    _timeTrack = track;
    dropCachedDefinition();
}

// Beat and bar times keep their old numbers. They are harmless leftovers, since nextBeat and
// nextBar locate afresh without a valid definition and nextClickBeat does so without
// _hasClickBeat.
void SVTimeTrackClient::dropCachedDefinition()
{
    _isValid = false;
    _definition = nullptr;
    _nextTempoChange = nullptr;
    _clickIndex = 0;
    _hasClickBeat = false;
}

// Three things can spoil the cache: the flag was cleared, the weak reference has gone null, or the
// definition no longer names this client's track as its own.
SVBarTimeDefinition* SVTimeTrackClient::getValidDefinition() const
{
    SVBarTimeDefinition* cached = _definition.get();
    if (!_isValid || !cached || cached->getTimeTrack() != _timeTrack.get())
        return nullptr;
    return cached;
}

// The value is in quarters or seconds according to byQuarters. A cached definition serves from its
// own start up to, but not including, the next start: with starts at 0, 10 and 20 s, the one at 10
// answers 10 to just under 20, and 20 itself goes to the track.
SVBarTimeDefinition* SVTimeTrackClient::locateDefinition(double value, bool byQuarters)
{
    SVTimeTrack* track = _timeTrack.get();
    if (!track)
        return nullptr;
    if (SVBarTimeDefinition* cached = getValidDefinition()) {
        SVBarTimeDefinition* previous = cached->getPreviousBarTimeDefinition();
        SVBarTimeDefinition* next = cached->getNextBarTimeDefinition();
        const double start = byQuarters ? cached->getStartQuarters() : cached->getExternalTime();
        // The first definition also answers for earlier values, so lying before the start counts
        // as outside only when a previous definition exists.
        const bool beforeStart = previous && value < start;
        const bool atOrAfterNext =
            next && value >= (byQuarters ? next->getStartQuarters() : next->getExternalTime());
        if (!beforeStart && !atOrAfterNext)
            return cached;
    }
    SVBarTimeDefinition* definition =
        byQuarters ? track->getBarTimeDefinitionAtQuarters(value) : track->getBarTimeDefinitionAtTime(value);
    // A failed lookup also overwrites the cache and leaves it invalid.
    _definition = definition;
    _isValid = definition != nullptr;
    return definition;
}

SVBarTimeDefinition* SVTimeTrackClient::locateSeconds(double seconds)
{
    return locateDefinition(seconds, false);
}

SVBarTimeDefinition* SVTimeTrackClient::locateQuarters(double quarters)
{
    return locateDefinition(quarters, true);
}

SVBarTimeDefinition* SVTimeTrackClient::getCurrentBarTimeDefinition()
{
    if (SVBarTimeDefinition* cached = getValidDefinition())
        return cached;
    return locateQuarters(0.0);
}

double SVTimeTrackClient::getTempoForSeconds(double seconds)
{
    SVBarTimeDefinition* definition = locateSeconds(seconds);
    return definition ? definition->getTempo() : 0.0;
}

double SVTimeTrackClient::getMusicalPositionForSeconds(double seconds)
{
    SVBarTimeDefinition* definition = locateSeconds(seconds);
    return definition ? definition->getQuartersForTime(seconds) : 0.0;
}

double SVTimeTrackClient::getSecondsForQuarters(double quarters)
{
    SVBarTimeDefinition* definition = locateQuarters(quarters);
    return definition ? definition->getTimeForQuarters(quarters) : 0.0;
}

int32_t SVTimeTrackClient::getQuantaForSeconds(int32_t gridQuanta, double seconds)
{
    SVBarTimeDefinition* definition = locateSeconds(seconds);
    return definition ? definition->getQuantaForTime(gridQuanta, seconds) : 0;
}

// --- Beats through the definitions -------------------------------------------------

bool SVTimeTrackClient::locateBeat(double seconds, double* beatTime, int32_t* beatInBar)
{
    SVTimeTrack* track = _timeTrack.get();
    if (!track)
        return false;
    // Asks the track directly instead of going through the cache, so the walk starts from a fresh
    // lookup.
    SVBarTimeDefinition* definition = track->getBarTimeDefinitionAtTime(seconds);
    _definition = definition;
    _isValid = true;
    _beatTime = definition->getBeatStartBeforeTime(seconds, &_beatInBar);
    // Turns the distance from the definition's start into a beat count: start 10 s, 0.5 s per beat
    // and a beat at 11.5 s give 3. Rounding keeps a quotient such as 2.9999 from becoming 2.
    _beatNumber = static_cast<int32_t>(
        std::lround((_beatTime - definition->getExternalTime()) / definition->getSecondsPerBeat()));
    *beatTime = _beatTime;
    *beatInBar = _beatInBar;
    return true;
}

bool SVTimeTrackClient::nextBeat(double* beatTime, int32_t* beatInBar)
{
    if (!_timeTrack.get())
        return false;
    SVBarTimeDefinition* definition = getValidDefinition();
    if (!definition)
        return locateBeat(0.0, beatTime, beatInBar);
    // The index advances modulo this number, so a numerator of 0 or less is replaced by 1.
    const int32_t numerator = definition->getSignatureNum() > 0 ? definition->getSignatureNum() : 1;
    GNStorage* beats = definition->getIndividualBeats();
    // Advanced in both cases below, since getTimeOfBeat takes the number counted from the
    // definition's start.
    ++_beatNumber;
    if (beats && beats->getCount() > 1 && definition->getBeatEntriesPerBeat() > 0)
        _beatTime = definition->getTimeOfBeat(_beatNumber);
    else
        _beatTime += definition->getSecondsPerBeat();
    _beatInBar = (_beatInBar + 1) % numerator;
    // Definitions shorter than one beat are passed over.
    for (SVBarTimeDefinition* next = definition->getNextBarTimeDefinition();
         next && _beatTime + kDefinitionStartTolerance >= next->getExternalTime();
         next = next->getNextBarTimeDefinition()) {
        // The next start replaces the computed beat and both counters begin again. With the next
        // start at 12.0, a beat at 11.99995 plus the tolerance reaches 12.00005 and becomes 12.0
        // with index 0.
        definition = next;
        _beatTime = next->getExternalTime();
        _beatInBar = 0;
        _beatNumber = 0;
    }
    // _isValid needs no change: the walk gets here only with a valid cached definition.
    _definition = definition;
    *beatTime = _beatTime;
    *beatInBar = _beatInBar;
    return true;
}

// --- Beats through the click table ---------------------------------------------------

int32_t SVTimeTrackClient::getClickBeatInBar(int32_t clickIndex) const
{
    // Counted forwards from the bar start before the beat, as inside the
    // list: the beat just before a downbeat is the bar's last.
    if (clickIndex < 0)
        return positiveModulo(clickIndex, _firstBeatsPerBar);
    // The first beat after the list has index equal to the count and so falls on 0, a downbeat.
    // With 10 listed beats and 4 per bar, index 13 gives 3.
    return positiveModulo(clickIndex - _clickCount, _lastBeatsPerBar);
}

void SVTimeTrackClient::writeClickBeat(
    double* beatTime, int32_t* beatInBar, int32_t* clickIndex, int32_t* quantaPerBeat) const
{
    *beatTime = _beatTime;
    *beatInBar = _beatInBar;
    *clickIndex = _clickIndex;
    *quantaPerBeat = _quantaPerBeat;
}

bool SVTimeTrackClient::locateClickBeat(
    double seconds, double* beatTime, int32_t* beatInBar, int32_t* clickIndex, int32_t* quantaPerBeat)
{
    SVTimeTrack* track = _timeTrack.get();
    GNData* table = track ? track->getClickTable() : nullptr;
    if (!table)
        return false;
    ClickTableReader reader(table);
    if (!reader.isUsable())
        return false;
    // The header is copied into members because nextClickBeat goes on from these values after this
    // reader has unlocked the table.
    _clickStart = reader.value(ClickFirstTime);
    _clickBefore = reader.value(ClickBeforeLength);
    _clickEnd = reader.value(ClickEnd);
    _clickAfter = reader.value(ClickAfterLength);
    _clickCount = reader.count();
    _firstBeatsPerBar = static_cast<int32_t>(reader.value(ClickFirstBeatsPerBar));
    _lastBeatsPerBar = static_cast<int32_t>(reader.value(ClickLastBeatsPerBar));

    if (seconds < _clickStart && _clickBefore > 0.0) {
        // Truncation rounds towards the list, so the beat found may still lie after the time and
        // one more step back is taken. With the list starting at 10 s, beats of 0.5 s and a time
        // of 8.8, k is 2 and the beat 9.0; the correction gives index -3 at 8.5.
        const auto k = static_cast<int32_t>((_clickStart - seconds) / _clickBefore);
        _clickIndex = -k;
        _beatTime = _clickStart - k * _clickBefore;
        if (seconds < _beatTime) {
            _clickIndex = -k - 1;
            _beatTime = _clickStart - (k + 1) * _clickBefore;
        }
        _beatInBar = getClickBeatInBar(_clickIndex);
    } else {
        // The first click at or after the time, by halving: the clicks lie
        // in time order.
        int32_t found = 0;
        // The search range ends one past the last listed beat, so found equal to the count means
        // that every listed beat lies before the time.
        int32_t high = _clickCount;
        while (found < high) {
            const int32_t middle = found + (high - found) / 2;
            if (reader.beatTime(middle) < seconds)
                found = middle + 1;
            else
                high = middle;
        }
        if (found == _clickCount) {
            _clickIndex = _clickCount;
            _beatTime = _clickEnd;
            // A length of 0 would keep the loop below from ending, so the walk then stays at the
            // table's end.
            if (_clickAfter > 0.0) {
                while (_beatTime < seconds) {
                    _beatTime += _clickAfter;
                    ++_clickIndex;
                }
                // The loop stops at the first beat at or after the time; if it went past, one step
                // is undone. With the end at 20 s, beats of 0.5 s and a time of 21.2, it reaches
                // 21.5 and returns to 21.0, two above the count.
                if (_beatTime > seconds && _clickIndex > _clickCount) {
                    _beatTime -= _clickAfter;
                    --_clickIndex;
                }
            }
            _beatInBar = getClickBeatInBar(_clickIndex);
        } else {
            // An exact hit is taken as it is, otherwise the beat before it. For clicks at 1.0, 1.5
            // and 2.0 and a time of 1.7, found is 2 and the answer is index 1 at 1.5.
            _clickIndex = reader.beatTime(found) == seconds || found == 0 ? found : found - 1;
            _beatTime = reader.beatTime(_clickIndex);
            _beatInBar = reader.beatInBar(_clickIndex);
        }
    }

    GNList* changes = track->getBeatLengthChanges();
    const int32_t changeCount = changes ? changes->getCount() : 0;
    _quantaPerBeat = 0;
    _nextTempoChange = nullptr;
    // Times before the second change use the first one's value, even when they lie before the
    // first change itself.
    if (changeCount > 1 && seconds < tempoChangeAt(changes, 1)->getPosition()) {
        _quantaPerBeat = static_cast<int32_t>(tempoChangeAt(changes, 0)->getValue());
        _nextTempoChange = tempoChangeAt(changes, 1);
        _nextTempoChangeIndex = 1;
    } else if (changeCount > 0) {
        // The last change at or before the time, found by halving: the
        // changes lie in time order, and a long map must cost no more.
        int32_t low = 0;
        int32_t high = changeCount - 1;
        while (low < high) {
            // The middle is rounded up because low can be set to it; rounded down, low 0 and high
            // 1 would repeat without end. With changes at 0, 4 and 8 and a time of 5, low ends at
            // 1.
            const int32_t middle = low + (high - low + 1) / 2;
            if (tempoChangeAt(changes, middle)->getPosition() <= seconds)
                low = middle;
            else
                high = middle - 1;
        }
        _quantaPerBeat = static_cast<int32_t>(tempoChangeAt(changes, low)->getValue());
        _nextTempoChange = tempoChangeAt(changes, low + 1);
        _nextTempoChangeIndex = low + 1;
    }
    _hasClickBeat = true;
    writeClickBeat(beatTime, beatInBar, clickIndex, quantaPerBeat);
    return true;
}

bool SVTimeTrackClient::nextClickBeat(double* beatTime, int32_t* beatInBar, int32_t* clickIndex, int32_t* quantaPerBeat)
{
    SVTimeTrack* track = _timeTrack.get();
    GNData* table = track ? track->getClickTable() : nullptr;
    if (!table)
        return false;
    if (!_hasClickBeat)
        return locateClickBeat(0.0, beatTime, beatInBar, clickIndex, quantaPerBeat);
    ClickTableReader reader(table);
    // The track replaces its table whole (which drops _hasClickBeat); one
    // that no longer matches the walk answers nothing.
    if (!reader.isUsable() || reader.count() != _clickCount)
        return false;
    // The branches below test the advanced index in an order that matters: the table's end comes
    // before the listed beats, so an empty list goes to the end without reading a beat that is not
    // there.
    const int32_t previous = _clickIndex++;
    if (previous < 0 && _clickIndex < 0) {
        _beatTime += _clickBefore;
        _beatInBar = getClickBeatInBar(_clickIndex);
    } else if (_clickIndex == _clickCount) {
        _beatTime = _clickEnd;
        _beatInBar = getClickBeatInBar(_clickIndex);
    } else if (_clickIndex > _clickCount) {
        _beatTime += _clickAfter;
        _beatInBar = getClickBeatInBar(_clickIndex);
    } else {
        // Stepping from -1 to 0 also lands here, so the listed time replaces the sum built up by
        // adding beat lengths.
        _beatTime = reader.beatTime(_clickIndex);
        _beatInBar = reader.beatInBar(_clickIndex);
    }
    RKPosValue* change = _nextTempoChange.get();
    // The new beat length applies from the first beat at or after the change's position.
    if (change && change->getPosition() <= _beatTime) {
        _quantaPerBeat = static_cast<int32_t>(change->getValue());
        GNList* changes = track->getBeatLengthChanges();
        // The change's place is remembered; it is looked up only when the
        // list changed under the client.
        int32_t index = _nextTempoChangeIndex;
        if (tempoChangeAt(changes, index) != change)
            index = changes->getIndexOfObjectIdenticalTo(change);
        _nextTempoChangeIndex = index + 1;
        _nextTempoChange = tempoChangeAt(changes, index + 1);
    }
    writeClickBeat(beatTime, beatInBar, clickIndex, quantaPerBeat);
    return true;
}

// --- Bars ------------------------------------------------------------------------------

bool SVTimeTrackClient::locateBar(double seconds, double* barTime, int32_t* barNumber)
{
    SVTimeTrack* track = _timeTrack.get();
    if (!track)
        return false;
    // Clearing the definition makes getValidDefinition answer null, so locateSeconds has to search
    // the track.
    _definition = nullptr;
    SVBarTimeDefinition* definition = locateSeconds(seconds);
    _barNumber = track->getBarNumberAtTime(seconds);
    const double start = definition->getExternalTime();
    const double barLength = definition->getSecondsPerBar();
    // Counts whole bars from the definition's start to the time, negative before it. With the
    // start at 10 s and bars of 2 s, a time of 9 gives -1 and the bar at 8 s. A bar length of 0 or
    // less leaves k at 0.
    int32_t k = 0;
    if (barLength > 0.0)
        k = seconds >= start ? static_cast<int32_t>((seconds - start) / barLength)
                             : -static_cast<int32_t>((start - seconds) / barLength) - 1;
    _barTime = start + k * barLength;
    *barTime = _barTime;
    *barNumber = _barNumber;
    // k is 0 just for the bar that begins at the definition's own start.
    return k == 0;
}

bool SVTimeTrackClient::nextBar(double* barTime, int32_t* barNumber)
{
    if (!_timeTrack.get())
        return false;
    SVBarTimeDefinition* definition = getValidDefinition();
    if (!definition)
        return locateBar(0.0, barTime, barNumber);
    // Before the first definition's start the cached definition is already the first one, and the
    // loop below looks only at later ones. The step from bar -1 to bar 0 therefore reports that
    // start here.
    bool startsDefinition = _barNumber == -1;
    ++_barNumber;
    // The step uses the bar length of the definition being left; if it reaches the next start,
    // that start replaces the sum.
    _barTime += definition->getSecondsPerBar();
    for (SVBarTimeDefinition* next = definition->getNextBarTimeDefinition();
         next && _barTime + kDefinitionStartTolerance >= next->getExternalTime();
         next = next->getNextBarTimeDefinition()) {
        definition = next;
        startsDefinition = true;
        _barTime = next->getExternalTime();
    }
    _definition = definition;
    *barTime = _barTime;
    *barNumber = _barNumber;
    return startsDefinition;
}
