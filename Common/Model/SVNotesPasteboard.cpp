#include "Common/Model/SVNotesPasteboard.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"

#include <cmath>
#include <vector>

namespace {

// The in-process store: the bytes of the last record, retained.
GNData* gStoredRecord = nullptr;
const SVNotesPasteboard::Hook* gHook = nullptr;

GNData* storedData()
{
    return gStoredRecord;
}

void storeData(GNData* data)
{
    if (data)
        data->retain();
    GNData* old = gStoredRecord;
    gStoredRecord = data;
    if (old)
        old->release();
}

void clearStore()
{
    storeData(nullptr);
}

bool isStored()
{
    return gStoredRecord != nullptr;
}

constexpr SVNotesPasteboard::Hook kInProcessStore = { &storedData, &storeData, &clearStore, &isStored };

const SVNotesPasteboard::Hook& hook()
{
    return gHook ? *gHook : kInProcessStore;
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Times of a record beyond this (seconds) are not a recording's.
constexpr double kLongestTime = 1.0e7;

bool isSaneTime(double seconds)
{
    return std::isfinite(seconds) && std::fabs(seconds) < kLongestTime;
}

// The numbers of the record: absent, or finite numbers.
bool hasSaneNumbers(GNDictionary* record)
{
    for (const char* key : { "SourceTrackWasStereo", "PasteDuration", "PasteDurationQuanta", "FirstNoteDuration",
             "FirstNoteTimeOffsetToCurrentPositionQuanta", "ExternalStart" }) {
        GNObject* value = record->getObjectForKey(str(key));
        if (!value)
            continue;
        auto* number = dynamic_cast<GNNumber*>(value);
        if (!number || !isSaneTime(number->getDoubleValue()))
            return false;
    }
    return true;
}

// A record's keys are names, and only its notes come in a list: a list or
// dictionary anywhere else could hold the record itself, a loop that
// nothing would ever let go of.
bool hasOnlyItsOwnLists(GNDictionary* record)
{
    GNList* keys = record->getKeys();
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        auto* key = dynamic_cast<GNString*>(keys->getObjectAtIndex(i));
        if (!key)
            return false;
        GNObject* value = record->getObjectForKey(key);
        if ((dynamic_cast<GNList*>(value) && !key->isEqualToCString("Notes")) || dynamic_cast<GNDictionary*>(value))
            return false;
    }
    return true;
}

// Every note in a wave segment that found its source wave, listed in that
// segment, with a time handle at sane times; the notes of one segment in a row.
bool hasSaneNotes(GNList* notes)
{
    SVWaveSegment* current = nullptr;
    GNList* finished = GNList::create();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        auto* note = dynamic_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        if (!note || !note->getTimeHandle())
            return false;
        SVWaveSegment* segment = note->getWaveSegment();
        if (!segment || !segment->getSourceWave() || !segment->getNotes()->containsObjectIdenticalTo(note))
            return false;
        // The record's list is its own: a segment's list only points at its
        // notes, so a record whose list is one would keep none of them.
        if (segment->getNotes() == notes)
            return false;
        if (!isSaneTime(note->getTimeAnchor()) || !isSaneTime(note->getTimeHandleEnd())
            || !isSaneTime(note->getStartInSourceWave()) || !isSaneTime(note->getEndInSourceWave()))
            return false;
        // Every note of the segment is the record's: the record alone
        // keeps them.
        for (int32_t k = 0; k < segment->getNotes()->getCount(); ++k)
            if (!notes->containsObjectIdenticalTo(segment->getNotes()->getObjectAtIndex(k)))
                return false;
        if (segment != current) {
            if (finished->containsObjectIdenticalTo(segment))
                return false;
            if (current)
                finished->addObject(current);
            current = segment;
        }
    }
    return true;
}

// The wave segments of a decoded graph (new, retaining): those of the notes
// found in lists and dictionaries, the segments found there, and those of
// their notes.
GNList* segmentsOfGraph(GNObject* root)
{
    GNList* segments = GNList::create();
    GNList* seen = GNList::create();
    std::vector<GNObject*> pending { root };
    while (!pending.empty()) {
        GNObject* object = pending.back();
        pending.pop_back();
        if (!object || seen->containsObjectIdenticalTo(object))
            continue;
        seen->addObject(object);
        if (auto* list = dynamic_cast<GNList*>(object)) {
            for (int32_t i = 0; i < list->getCount(); ++i)
                pending.push_back(list->getObjectAtIndex(i));
        } else if (auto* dictionary = dynamic_cast<GNDictionary*>(object)) {
            pending.push_back(dictionary->getObjects());
        } else if (auto* note = dynamic_cast<SVMelodyNote*>(object)) {
            pending.push_back(note->getWaveSegment());
        } else if (auto* segment = dynamic_cast<SVWaveSegment*>(object)) {
            segments->addObject(segment);
            for (int32_t i = 0; i < segment->getNotes()->getCount(); ++i)
                pending.push_back(segment->getNotes()->getObjectAtIndex(i));
        }
    }
    return segments;
}

// A segment read on its own holds its notes, which hold it: the record's
// note list takes over, or, for a record that is refused, the segments let
// go of their notes, so that nothing of it outlives the read.
void endReadingHolds(GNList* segments, bool kept)
{
    for (int32_t i = 0; i < segments->getCount(); ++i) {
        auto* segment = static_cast<SVWaveSegment*>(segments->getObjectAtIndex(i));
        segment->_setNotes(kept ? GNList::createWithList(segment->getNotes()) : nullptr);
    }
}

// While a record is read, a sound file it names that cannot be found is
// not asked for: a record is never a reason for a dialog.
class QuietPool {
public:
    QuietPool()
        : _pool(SVSourceWavePool::getSharedInstance())
        , _wasInteractive(_pool->isInteractive())
    {
        _pool->setInteractive(false);
    }
    ~QuietPool() { _pool->setInteractive(_wasInteractive); }
    QuietPool(const QuietPool&) = delete;
    QuietPool& operator=(const QuietPool&) = delete;

private:
    SVSourceWavePool* _pool;
    bool _wasInteractive;
};

} // namespace

void SVNotesPasteboard::setHook(const Hook* newHook)
{
    gHook = newHook;
}

const SVNotesPasteboard::Hook* SVNotesPasteboard::getHook()
{
    return gHook;
}

GNString* SVNotesPasteboard::getPboardType()
{
    return str("SVNotesPboardType");
}

void SVNotesPasteboard::writeRecord(GNDictionary* record)
{
    hook().clear();
    if (GNData* data = record ? encodeRecord(record) : nullptr)
        hook().setData(data);
}

GNDictionary* SVNotesPasteboard::readRecord()
{
    GNData* data = hook().isPresent() ? hook().getData() : nullptr;
    return data ? decodeRecord(data) : nullptr;
}

bool SVNotesPasteboard::isRecordPresent()
{
    return hook().isPresent();
}

void SVNotesPasteboard::clear()
{
    hook().clear();
}

GNData* SVNotesPasteboard::encodeRecord(GNDictionary* record)
{
    return record ? GNArchiver::create()->getDataForRootObject(record) : nullptr;
}

GNDictionary* SVNotesPasteboard::decodeRecord(GNData* data)
{
    if (!data || data->getLength() == 0 || data->getLength() > kMaximumRecordBytes)
        return nullptr;
    QuietPool quiet;
    GNUnarchiver* reader = GNUnarchiver::create();
    // The values, and what a record's notes hold: nothing else is made.
    for (const char* name : { "SVMelodyNote", "SVBezierTimeHandle", "RKBezierSegment", "SVWaveSegment",
             "SVPlayAlgorithmParams", "SVTransformationFilter", "RKToneScale" })
        reader->allowClassname(name);
    // A record is a dictionary: any other graph is refused whole, and so
    // is a record that fails its checks, whatever loops it holds. The walk
    // and its lists go before the graph is let go: what they hold would
    // count as held from outside.
    reader->setRootClassname("GNDictionary");
    reader->setRootCheck([reader](GNObject* root) {
        GNList* segments = segmentsOfGraph(root);
        auto* record = static_cast<GNDictionary*>(root);
        // A segment whose sound file is not found fails the read.
        if (reader->hasFailed()) {
            endReadingHolds(segments, false);
            return false;
        }
        GNObject* notes = record->getObjectForKey(str("Notes"));
        GNObject* scale = record->getObjectForKey(str("ToneScale"));
        const bool sane = (!notes || (dynamic_cast<GNList*>(notes) && hasSaneNotes(static_cast<GNList*>(notes))))
            && (!scale || dynamic_cast<RKToneScale*>(scale)) && hasSaneNumbers(record) && hasOnlyItsOwnLists(record);
        endReadingHolds(segments, sane);
        if (!sane)
            GNLog("A notes record that is not one was not pasted.");
        return sane;
    });
    auto* record = dynamic_cast<GNDictionary*>(reader->getRootObjectForData(data));
    if (!record || reader->hasFailed())
        return nullptr;
    return record;
}
