/*
 * Keeps one tempo map entry: its undoable edits, its cached derived values, its place among its
 * neighbours and its archive form. A value setter registers the old value for undo, stores the new
 * one, drops the caches and then tells the track and the listeners. Derived values are rebuilt on
 * demand in two stages, first from the entry's own fields, then from its neighbours, which the
 * track links in order. The larger operations are built from the setters, so each of their steps
 * can be undone; tempo changes must store the new tempo before the individual beats are scaled.
 */
#include "Common/Model/SVBarTimeDefinition.h"

#include "Common/Model/SVTimeTrack.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNStorage.h"

#include <algorithm>
#include <cmath>

// The names must match the selector strings that the setters pass to registerUndoWithSelector(),
// because undo finds the method by that text.
GN_DEFINE_CLASS(SVBarTimeDefinition, GNModelObject)
{
    // Undo replays every setter through these.
    declaration.version(6)
        .method("_setSignatureNum", &SVBarTimeDefinition::_setSignatureNum)
        .method("_setSignatureDenom", &SVBarTimeDefinition::_setSignatureDenom)
        .method("_setTriplets", &SVBarTimeDefinition::_setTriplets)
        .method("_setTempo", &SVBarTimeDefinition::_setTempo)
        .method("_setExternalTime", &SVBarTimeDefinition::_setExternalTime)
        .method("_setExternalTimeAnchor", &SVBarTimeDefinition::_setExternalTimeAnchor)
        .method("_setIsNewDefinitionSequenceStart", &SVBarTimeDefinition::_setIsNewDefinitionSequenceStart)
        .method("_setPrevExternalTime", &SVBarTimeDefinition::_setPrevExternalTime)
        .method("_setPrevExternalTimeAnchor", &SVBarTimeDefinition::_setPrevExternalTimeAnchor)
        .method("_setIndividualBeats", &SVBarTimeDefinition::_setIndividualBeats)
        .method("_setTimeTrack", &SVBarTimeDefinition::_setTimeTrack);
}

namespace {

constexpr const char* kClassName = "SVBarTimeDefinition";
// Written by encodeWithCoder() and compared field by field in initWithCoder(); it has the same
// value as the version declared for the class above.
constexpr int32_t kClassVersion = 6;

// 10 gives 15 and 1000 gives 960; _setTempo() itself does not pass through here, so operations
// that take a tempo from outside call this first.
double clampedTempo(double tempo)
{
    return std::clamp(tempo, SVBarTimeDefinition::kMinimumTempo, SVBarTimeDefinition::kMaximumTempo);
}

} // namespace

GNModelObjectChangeKind* SVBarTimeDefinition::getBarTimeDefinitionDidChangeKind()
{
    static GNModelObjectChangeKind* kind
        = GNModelObjectChangeKind::createWithName("barTimeDefinitionDidChangeKind").detach();
    return kind;
}

void SVBarTimeDefinition::initObject()
{
    GNModelObject::initObject();
    invalidateDerivedValues();
}

void SVBarTimeDefinition::releaseObjects()
{
    _groupingList.reset();
    _individualBeats.reset();
    _timeTrack = nullptr;
    GNModelObject::releaseObjects();
}

GNModelObject* SVBarTimeDefinition::getSuperobject()
{
    return _timeTrack.get();
}

GNStorage* SVBarTimeDefinition::createIndividualBeats(const double* offsets, int32_t count)
{
    GNStorage* beats = GNStorage::create();
    // getValues() accepts a storage only if it holds its elements in place and each has the size
    // of a double, so the layout is set before the first element is added.
    beats->setRefersToElements(false);
    beats->setElementSize(static_cast<int32_t>(sizeof(double)));
    beats->setEncoding(GNStorage::EncodingFloat64);
    for (int32_t i = 0; i < count; ++i)
        beats->addElement(&offsets[i]);
    return beats;
}

// --- Setters ---------------------------------------------------------------------------------------

void SVBarTimeDefinition::valuesDidChange()
{
    // The caches go first, so that a track or listener that asks for values while handling the
    // change gets fresh ones.
    invalidateDerivedValues();
    if (SVTimeTrack* track = _timeTrack.get())
        track->barTimeDefinitionDidChange(this);
    didChange(getBarTimeDefinitionDidChangeKind());
}

// The undo is registered before the assignment, while the member still holds the old value. There
// is no test for equality, so storing the same value again also registers an undo and announces a
// change. The type_identity_t wrapper keeps the signature out of template deduction: T comes from
// the member and the value, which must agree, and the signature text is then checked against it.
template <typename T>
void SVBarTimeDefinition::changeValue(const char* selector, std::type_identity_t<GNInvocationSignature<T>> signature,
    T& member, T value)
{
    registerUndoWithSelector(selector, signature, member);
    member = value;
    valuesDidChange();
}

void SVBarTimeDefinition::_setSignatureNum(int32_t numerator)
{
    changeValue("_setSignatureNum", "vi", _signatureNum, numerator);
}

void SVBarTimeDefinition::_setSignatureDenom(int32_t denominator)
{
    // The logarithm times 1.442695041, which is 1 / ln 2, gives the base-2 exponent; adding 0.5
    // and truncating rounds it. So 3 (1.58) gives exponent 2 and stores 4, 5 (2.32) also stores 4,
    // and 6 (2.58) gives exponent 3 and stores 8. Zero and negative input keep exponent 0 and
    // store 1. A power of two maps to itself, so undo restores such a value exactly.
    registerUndoWithSelector("_setSignatureDenom", "vi", _signatureDenom);
    int32_t exponent = 0;
    if (denominator > 0)
        exponent = std::max(0, static_cast<int32_t>(std::log(static_cast<double>(denominator)) * 1.442695041 + 0.5));
    // 2^30 is the largest power of two an int holds.
    exponent = std::min(exponent, 30);
    _signatureDenom = static_cast<int32_t>(std::pow(2.0, exponent) + 0.5);
    valuesDidChange();
}

void SVBarTimeDefinition::_setTriplets(bool triplets)
{
    changeValue("_setTriplets", "vc", _triplets, triplets);
}

void SVBarTimeDefinition::_setTempo(double tempo)
{
    changeValue("_setTempo", "vd", _tempo, tempo);
}

void SVBarTimeDefinition::_setExternalTime(double time)
{
    changeValue("_setExternalTime", "vd", _externalTime, time);
}

void SVBarTimeDefinition::_setExternalTimeAnchor(double time)
{
    changeValue("_setExternalTimeAnchor", "vd", _externalTimeAnchor, time);
}

void SVBarTimeDefinition::_setIsNewDefinitionSequenceStart(bool flag)
{
    changeValue("_setIsNewDefinitionSequenceStart", "vc", _isNewDefinitionSequenceStart, flag);
}

void SVBarTimeDefinition::_setPrevExternalTime(double time)
{
    changeValue("_setPrevExternalTime", "vd", _prevExternalTime, time);
}

void SVBarTimeDefinition::_setPrevExternalTimeAnchor(double time)
{
    changeValue("_setPrevExternalTimeAnchor", "vd", _prevExternalTimeAnchor, time);
}

void SVBarTimeDefinition::_setIndividualBeats(GNStorage* beats)
{
    // Written out instead of using changeValue(), because the undo takes the plain object pointer
    // while the member is a GNRef.
    registerUndoWithSelector("_setIndividualBeats", "v@", _individualBeats.get());
    _individualBeats = beats;
    valuesDidChange();
}

void SVBarTimeDefinition::_setTimeTrack(SVTimeTrack* track)
{
    _timeTrack = track;
    // The neighbour values belong to the old track's order, so they must be worked out again under
    // the new one.
    invalidateDerivedValues();
}

// --- Operations --------------------------------------------------------------------------------------

void SVBarTimeDefinition::setSignatureTempoAndTime(int32_t numerator, int32_t denominator, double tempo, double time)
{
    // Each setter registers its own undo and posts its own change, so listeners see the
    // intermediate states, such as the new signature with the old tempo.
    _setSignatureNum(numerator);
    _setSignatureDenom(denominator);
    _setTempo(clampedTempo(tempo));
    _setExternalTime(time);
    _setExternalTimeAnchor(time);
    // Read back from the fields just set, which leaves the previous start and anchor equal to the
    // current ones.
    _setPrevExternalTime(_externalTime);
    _setPrevExternalTimeAnchor(_externalTimeAnchor);
}

void SVBarTimeDefinition::takeValuesFromBarTimeDefinition(SVBarTimeDefinition* other)
{
    _setSignatureNum(other->_signatureNum);
    _setSignatureDenom(other->_signatureDenom);
    _setTriplets(other->_triplets);
    _setTempo(other->_tempo);
    _setExternalTime(other->_externalTime);
    _setExternalTimeAnchor(other->_externalTimeAnchor);
    _setPrevExternalTime(_externalTime);
    _setPrevExternalTimeAnchor(_externalTimeAnchor);
    // The storage is copied, so that editing one definition's beats in place does not alter the
    // other's. If the other has none, this definition keeps the beats it already had.
    if (other->_individualBeats)
        _setIndividualBeats(GNStorage::createWithStorage(other->_individualBeats));
    invalidateDerivedValues();
}

void SVBarTimeDefinition::setTempoAroundAnchor(double tempo)
{
    const double oldTempo = _tempo;
    _setTempo(clampedTempo(tempo));
    if (isOnlyBarTimeDefinition()) {
        // The distance from start to anchor shrinks as the tempo rises, which keeps the same
        // number of beats between them. With start 4, anchor 10 and a change from 120 to 240, the
        // distance 6 becomes 3 and the start moves to 7. The division uses _tempo, the clamped
        // value, not the argument. With other definitions in the track the start stays put.
        const double start = _externalTimeAnchor - (_externalTimeAnchor - _externalTime) * oldTempo / _tempo;
        _setExternalTime(start);
        _setPrevExternalTime(start);
    }
    invalidateDerivedValues();
    scaleIndividualBeatsForTempo(oldTempo);
}

void SVBarTimeDefinition::shiftExternalTimeBy(bool withAnchor, double offset)
{
    _setExternalTime(_externalTime + offset);
    // Copies the start that was already shifted, so the offset is applied once: start 2 with
    // offset 0.5 gives 2.5 for both.
    _setPrevExternalTime(_externalTime);
    if (withAnchor) {
        _setExternalTimeAnchor(_externalTimeAnchor + offset);
        _setPrevExternalTimeAnchor(_externalTimeAnchor);
    }
}

void SVBarTimeDefinition::moveToTime(double time)
{
    _setExternalTime(time);
    _setExternalTimeAnchor(time);
    _setPrevExternalTime(time);
    _setPrevExternalTimeAnchor(time);
}

bool SVBarTimeDefinition::fitTempoToNextBarTimeDefinition(int32_t bars)
{
    SVBarTimeDefinition* next = getNextBarTimeDefinition();
    // Without a next definition there is no span to fill, so the tempo stays as it is and the fit
    // counts as successful.
    if (!next)
        return true;
    const double span = next->_externalTime - _externalTime;
    const double oldTempo = _tempo;
    // Read before the tempo changes, since the number of bars is judged at the old tempo.
    const double secondsPerBar = getSecondsPerBar();
    // Half a bar is added before truncation to round to the nearest count: a span of 9 s with bars
    // of 2 s gives 10 / 2 = 5 bars. A very short span, or a negative count from the caller, is
    // raised to one bar on the next line.
    int32_t count = bars != 0 ? bars : static_cast<int32_t>((span + 0.5 * secondsPerBar) / secondsPerBar);
    count = std::max(count, 1);
    // Tempo counts quarters per minute, so 60 / denominator * 4 converts from the signature's
    // beat. In 4/4, 9 s over 5 bars is 0.45 s per beat and gives 60 / 0.45 = 133.3; in 6/8 the
    // dividend would be 30.
    _setTempo((60.0 / _signatureDenom * 4.0) / (span / count / _signatureNum));
    bool fits = true;
    // The negated comparison also catches a tempo that is not a number. A span of zero gives an
    // infinite tempo and ends at the maximum; a negative span gives a negative tempo and ends at
    // the minimum.
    if (!(_tempo <= kMaximumTempo)) {
        _setTempo(kMaximumTempo);
        fits = false;
    } else if (_tempo < kMinimumTempo) {
        _setTempo(kMinimumTempo);
        fits = false;
    }
    invalidateDerivedValues();
    scaleIndividualBeatsForTempo(oldTempo);
    return fits;
}

SVBarTimeDefinition* SVBarTimeDefinition::splitAtTime(double time)
{
    const SVBarTimeValues& values = getValues();
    // Half a beat, not half a bar, is added before truncating, so a time moves forward to a bar
    // line only from the last half beat before it; otherwise it falls back to the start of its
    // bar. With 0.5 s beats and 2 s bars, 3.8 s after the start gives 4.05 / 2, bar 2, while 3.7 s
    // gives 3.95 / 2, bar 1.
    const int32_t bar
        = static_cast<int32_t>((time - _externalTime + 0.5 * values.secondsPerBeat) / values.secondsPerBar);
    if (bar < 1)
        return nullptr;
    // At least one bar must remain between the split and the next definition: of 4 bars, a split
    // at bar 3 passes and one at bar 4 does not. The last definition has no such limit.
    if (values.hasNext && values.barCount - bar < 1)
        return nullptr;
    // Worked out before the setter below, because values refers to the cache, which that change
    // invalidates.
    const double splitTime = _externalTime + bar * values.secondsPerBar;
    _setExternalTimeAnchor(_externalTime);
    SVBarTimeDefinition* split = SVBarTimeDefinition::create();
    split->takeValuesFromBarTimeDefinition(this);
    // Replaces the start, the anchor and both previous values copied from this definition.
    split->moveToTime(splitTime);
    return split;
}

void SVBarTimeDefinition::removeIndividualBeats()
{
    _setIndividualBeats(nullptr);
}

void SVBarTimeDefinition::scaleIndividualBeatsForTempo(double oldTempo)
{
    if (!_individualBeats || _individualBeats->getCount() <= 1)
        return;
    // The scaling is done on a copy, since the present storage is the one the undo has to bring
    // back; scaling it in place would spoil the old offsets.
    GNStorage* scaled = GNStorage::createWithStorage(_individualBeats);
    // Must run after the new tempo is stored: going from 120 to 240 gives a ratio of 0.5, so an
    // entry of 0.25 becomes 0.125.
    const double ratio = oldTempo / _tempo;
    auto* entries = static_cast<double*>(scaled->getBytes());
    for (int32_t i = 0; i < scaled->getCount(); ++i)
        entries[i] *= ratio;
    _setIndividualBeats(scaled);
}

// --- Neighbours --------------------------------------------------------------------------------------

namespace {

// The definition's place in its track's list, which lies in time order: found
// by halving on the start time, so that a long map costs no more than a short
// one; a list out of order is searched through.
int32_t indexInTimeOrder(GNList* list, SVBarTimeDefinition* definition)
{
    const double time = definition->getExternalTime();
    int32_t low = 0;
    int32_t high = list->getCount();
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (static_cast<SVBarTimeDefinition*>(list->getObjectAtIndex(middle))->getExternalTime() < time)
            low = middle + 1;
        else
            high = middle;
    }
    // The halving stops at the first entry that does not start before the time, and entries may
    // share a start. With starts 0, 4, 4, 8 and the second 4 wanted, low is 1 and the walk finds
    // it at 2.
    for (int32_t i = low; i < list->getCount(); ++i) {
        auto* at = static_cast<SVBarTimeDefinition*>(list->getObjectAtIndex(i));
        if (at == definition)
            return i;
        if (at->getExternalTime() != time)
            break;
    }
    // Reached when the halving missed the definition, as it can in an unsorted list; this search
    // compares identity and does not depend on the order.
    return list->getIndexOfObjectIdenticalTo(definition);
}

} // namespace

SVBarTimeDefinition* SVBarTimeDefinition::getNextBarTimeDefinition()
{
    SVTimeTrack* track = _timeTrack.get();
    if (!track)
        return nullptr;
    GNList* list = track->getBarPositions();
    const int32_t index = indexInTimeOrder(list, this);
    // A negative index means the definition is not in the list; it then has no neighbour, just
    // like the last entry.
    if (index < 0 || index + 1 >= list->getCount())
        return nullptr;
    return static_cast<SVBarTimeDefinition*>(list->getObjectAtIndex(index + 1));
}

SVBarTimeDefinition* SVBarTimeDefinition::getPreviousBarTimeDefinition()
{
    SVTimeTrack* track = _timeTrack.get();
    if (!track)
        return nullptr;
    GNList* list = track->getBarPositions();
    const int32_t index = indexInTimeOrder(list, this);
    if (index < 1)
        return nullptr;
    return static_cast<SVBarTimeDefinition*>(list->getObjectAtIndex(index - 1));
}

bool SVBarTimeDefinition::isLastBarTimeDefinition()
{
    return !getNextBarTimeDefinition();
}

bool SVBarTimeDefinition::hasNextBarTimeDefinition()
{
    return getNextBarTimeDefinition() != nullptr;
}

bool SVBarTimeDefinition::hasPreviousBarTimeDefinition()
{
    return getPreviousBarTimeDefinition() != nullptr;
}

bool SVBarTimeDefinition::isOnlyBarTimeDefinition()
{
    SVTimeTrack* track = _timeTrack.get();
    // A definition without a track counts as the only one, so setTempoAroundAnchor() moves its
    // start too.
    return !track || track->getBarPositions()->getCount() <= 1;
}

// --- Derived values ------------------------------------------------------------------------------------

void SVBarTimeDefinition::calculateDerivedValues()
{
    _values.signatureNum = _signatureNum;
    _values.signatureDenom = _signatureDenom;
    _values.triplets = _triplets;
    _values.tempo = _tempo;
    _values.externalTime = _externalTime;
    _values.externalTimeAnchor = _externalTimeAnchor;
    // Works on the copies of the fields made above, so those must be complete first. The neighbour
    // values have their own flag and are not brought up to date here.
    _values.computeOwnValues();
    _ownValuesValid = true;
}

void SVBarTimeDefinition::invalidateDerivedValues()
{
    _ownValuesValid = false;
    _neighbourValuesValid = false;
    _groupingListValid = false;
}

void SVBarTimeDefinition::linkValuesToNeighbours(const SVBarTimeValues* previous, SVBarTimeDefinition* next)
{
    // The track may link an entry whose own values were dropped, so they are rebuilt before the
    // neighbours are taken into account.
    if (!_ownValuesValid)
        calculateDerivedValues();
    // Without a next definition the 0.0 is just a filler; the flag before it says that there is
    // none.
    _values.linkToNeighbours(previous, next != nullptr, next ? next->_externalTime : 0.0);
    _neighbourValuesValid = true;
}

const SVBarTimeValues& SVBarTimeDefinition::getValues()
{
    if (!_ownValuesValid)
        calculateDerivedValues();
    if (!_neighbourValuesValid) {
        // The track is asked to work out the values for its bar positions, because an entry's
        // musical start depends on those before it.
        if (SVTimeTrack* track = _timeTrack.get())
            track->calculateDerivedValuesOfBarPositions();
        // Tested again because there may be no track, or the track may not have linked this
        // definition; it is then treated as standing alone, with no neighbours.
        if (!_neighbourValuesValid)
            linkValuesToNeighbours(nullptr, nullptr);
    }
    // The storage may have been edited in place: its bytes are read afresh.
    // Only a storage of doubles counts; an archive may hold anything.
    const bool usable = _individualBeats && !_individualBeats->refersToElements()
        && _individualBeats->getElementSize() == static_cast<int32_t>(sizeof(double));
    // The pointer is borrowed from the storage, so it must not be kept past a change to the beats.
    // An unusable storage gives null and a count of 0, as if there were no individual beats.
    _values.individualBeats = usable ? static_cast<const double*>(_individualBeats->getBytes()) : nullptr;
    _values.individualBeatCount = usable ? _individualBeats->getCount() : 0;
    return _values;
}

GNList* SVBarTimeDefinition::getGroupingList()
{
    if (_groupingListValid)
        return _groupingList;
    const SVBarTimeValues& values = getValues();
    _groupingList.reset();
    // A numerator divisible by 3 adds groups of three beats, and triplets add the single beat.
    // With 12 quanta per beat, 6/8 with triplets lists 36, then 12; 4/4 without triplets leaves
    // the list null.
    if (_signatureNum % 3 == 0 || _triplets) {
        _groupingList = GNList::create();
        if (_signatureNum % 3 == 0)
            _groupingList->addObject(GNNumber::createWithInt(3 * values.quantaPerBeat));
        if (_triplets)
            _groupingList->addObject(GNNumber::createWithInt(values.quantaPerBeat));
    }
    // Set for the null result as well, so that "no grouping" is remembered and not worked out on
    // each call.
    _groupingListValid = true;
    return _groupingList;
}

int32_t SVBarTimeDefinition::getSubquantaForQuanta(int32_t quanta)
{
    // If 36 is a grouping quantum it gives 12, while an ordinary 8 gives 4. Integer division turns
    // 1 into 0, which is replaced by 1 below.
    const int32_t subquanta = isGroupingQuanta(quanta) ? quanta / 3 : quanta / 2;
    if (subquanta == 0) {
        GNLog("SVBarTimeDefinition::getSubquantaForQuanta QUANTA TOO SMALL!");
        return 1;
    }
    return subquanta;
}

// --- Archive --------------------------------------------------------------------------------------------

void SVBarTimeDefinition::encodeWithCoder(GNCoder* coder)
{
    // The fields are written in the order initWithCoder() reads them, so the two must change
    // together. The previous start and anchor are not stored.
    coder->setVersionForClassname(kClassName, kClassVersion);
    coder->encodeObjectReference(_timeTrack.get());
    coder->encodeInt(_signatureNum);
    coder->encodeInt(_signatureDenom);
    coder->encodeBool(_triplets);
    coder->encodeDouble(_tempo);
    coder->encodeDouble(_externalTime);
    coder->encodeDouble(_externalTimeAnchor);
    coder->encodeBool(_isNewDefinitionSequenceStart);
    coder->encodeObject(_individualBeats);
}

void SVBarTimeDefinition::initWithCoder(GNCoder* coder)
{
    // The members are assigned directly, without undo or change notices. Each version test must
    // match what that version wrote, since one value too many or too few would shift all later
    // reads.
    const int32_t version = coder->getVersionForClassname(kClassName);
    if (version > 2)
        _timeTrack = dynamic_cast<SVTimeTrack*>(coder->decodeObject());
    _signatureNum = coder->decodeInt();
    _signatureDenom = coder->decodeInt();
    if (version > 4)
        _triplets = coder->decodeBool();
    if (version > 3) {
        _tempo = coder->decodeDouble();
        _externalTime = coder->decodeDouble();
    } else {
        // Archives up to version 3 hold these as floats and must be read as such to stay in step
        // with the data.
        _tempo = coder->decodeFloat();
        _externalTime = coder->decodeFloat();
    }
    // Version 1 has no anchor, so the member keeps its default of 0.0; versions 2 and 3 hold it as
    // a float.
    if (version > 1)
        _externalTimeAnchor = version > 3 ? coder->decodeDouble() : coder->decodeFloat();
    // Not in the archive, so both start out equal to the values just read.
    _prevExternalTime = _externalTime;
    _prevExternalTimeAnchor = _externalTimeAnchor;
    if (version > 2)
        _isNewDefinitionSequenceStart = coder->decodeBool();
    // An object of another class becomes null here, which means no individual beats.
    if (version > 5)
        _individualBeats = dynamic_cast<GNStorage*>(coder->decodeObject());
    invalidateDerivedValues();
}
