/*
 * Tests whether queued objects are held only by what they themselves retain, and cuts such objects
 * loose. Candidates wait, retained, in one process-wide list until GNCheckRetainCycles takes them
 * off from the end. For each one still held elsewhere, a fresh detector walks the graph of
 * retaining relationships and subtracts the references it finds from the retain counts; when
 * nothing is left for the candidate, its to-one relationships are cleared. The list's own
 * reference has to be gone before the walk, or it would count as an outside holder.
 */
#include "GNFoundation/GNRetainCycleDetector.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNRetainCycleDetector, GNObject) { }

namespace {

constexpr int32_t kInitialRecordCapacity = 128;

// Process-wide, touched on the user-interface thread only.
GNList* gCandidates = nullptr;
GNObject* gExaminedCandidate = nullptr;
bool gChecking = false;

} // namespace

void GNRetainCycleDetector::initObject()
{
    GNObject::initObject();
    _records = GNStorage::allocAndInit();
    // The entries are plain structs, not objects, so the storage is told not to treat them as
    // references and needs their exact size before the first one is added.
    _records->setRefersToElements(false);
    _records->setElementSize(static_cast<int32_t>(sizeof(VisitRecord)));
    _records->setCapacity(kInitialRecordCapacity);
}

void GNRetainCycleDetector::releaseObjects()
{
    // Records are emptied while the storage still exists; the base class is released last.
    clearRecords();
    _retainingKeys.clear();
    _records.reset();
    GNObject::releaseObjects();
}

// Storage and index map are emptied together, because the map holds positions in the storage. The
// null test covers a detector without storage.
void GNRetainCycleDetector::clearRecords()
{
    if (_records)
        _records->removeAllElements();
    _recordIndex.clear();
}

GNRetainCycleDetector::VisitRecord* GNRetainCycleDetector::findOrAddRecord(GNObject* object, int32_t* index)
{
    // The retain count is read on the first visit only. Later visits get the same record with its
    // count already lowered, so a second reading must not replace it.
    auto found = _recordIndex.find(object);
    if (found == _recordIndex.end()) {
        VisitRecord record { object, object->getRetainCount() };
        _records->addElement(&record);
        found = _recordIndex.emplace(object, _records->getCount() - 1).first;
    }
    *index = found->second;
    return static_cast<VisitRecord*>(_records->getElementAtIndex(found->second));
}

// The result is cached per class description, and a null description gets an empty list. Callers
// may hold the reference while other classes are added, since an unordered_map does not move its
// elements when it grows.
const std::vector<GNString*>& GNRetainCycleDetector::getRetainingKeys(GNClassDescription* description)
{
    auto found = _retainingKeys.find(description);
    if (found != _retainingKeys.end())
        return found->second;
    std::vector<GNString*> keys;
    GNList* relationships = description ? description->getAllRelationships() : nullptr;
    for (int32_t i = 0; relationships && i < relationships->getCount(); ++i) {
        auto* relationship = static_cast<GNRelationship*>(relationships->getObjectAtIndex(i));
        if (relationship->sourceRetainsDestination() && relationship->getKey())
            keys.push_back(relationship->getKey());
    }
    return _retainingKeys.emplace(description, std::move(keys)).first->second;
}

void GNRetainCycleDetector::addReferencesOfObject(GNObject* object, std::vector<GNObject*>& references)
{
    GNClassDescription* listDescription = GNList::classDescription();
    for (GNString* key : getRetainingKeys(object->getClassDescription())) {
        GNObject* value = object->canAccessKeyDirectly(key) ? object->_getValueForKeyDirectly(key)
                                                            : object->getValueForKey(key);
        if (!value)
            continue;
        // A list stands for its members and gets no record itself. A member that occurs twice is
        // appended twice and so lowers its count by two. The test is for the exact class
        // description of GNList; other values count as one object.
        if (value->getClassDescription() == listDescription) {
            auto* list = static_cast<GNList*>(value);
            for (int32_t i = 0; i < list->getCount(); ++i)
                if (GNObject* member = list->getObjectAtIndex(i))
                    references.push_back(member);
        } else {
            references.push_back(value);
        }
    }
}

// Example: A and B retain each other and nobody else holds them, so both start at 1. Walking A
// brings B to 0, walking B brings A to 0, and the answer is true. With one outside holder B starts
// at 2, stops at 1 and is not walked; A keeps its 1 and the answer is false.
bool GNRetainCycleDetector::isRetainedOnlyByItsOwnGraph(GNObject* candidate)
{
    clearRecords();
    int32_t index = 0;
    // The candidate has to be recorded first: index 0 identifies it below.
    findOrAddRecord(candidate, &index);
    // Objects whose every reference has been counted: their own references
    // are visited in turn. An explicit stack instead of recursion.
    std::vector<GNObject*> pending { candidate };
    std::vector<GNObject*> references;
    while (!pending.empty()) {
        GNObject* object = pending.back();
        pending.pop_back();
        references.clear();
        addReferencesOfObject(object, references);
        for (GNObject* reference : references) {
            VisitRecord* record = findOrAddRecord(reference, &index);
            // An object with references left over may be held from outside, so what it retains is
            // not counted. The candidate was walked at the start and must not be queued again.
            if (--record->remainingCount == 0 && index != 0)
                pending.push_back(reference);
        }
    }
    bool onlyFromInside = static_cast<VisitRecord*>(_records->getElementAtIndex(0))->remainingCount < 1;
    // The records hold unretained pointers, so none are kept past the walk.
    clearRecords();
    return onlyFromInside;
}

void GNRetainCycleDetector::breakRetainCycle(GNObject* object)
{
    // Clearing a relationship can drop the last other reference to the object, which must live
    // until the loop ends.
    object->retain();
    GNClassDescription* description = object->getClassDescription();
    GNList* relationships = description ? description->getAllRelationships() : nullptr;
    for (int32_t i = 0; relationships && i < relationships->getCount(); ++i) {
        auto* relationship = static_cast<GNRelationship*>(relationships->getObjectAtIndex(i));
        if (relationship->getDestinationCardinality().maximum != 1 || !relationship->sourceRetainsDestination())
            continue;
        // Handled per relationship, so that one failure does not keep the remaining ones from
        // being cut.
        GN_DURING
            object->_setValueForKeyDirectly(nullptr, relationship->getKey(), false);
        GN_HANDLER
            GNLog("GNRetainCycleDetector::breakRetainCycle() cannot beak connection %s:%s",
                description->getClassname()->getCString(), relationship->getKey()->getCString());
        GN_ENDHANDLER
    }
    object->release();
}

// --- The candidates --------------------------------------------------------------

void GNAddRetainCycleCandidate(GNObject* object)
{
    // Releasing the examined candidate or cutting its relationships may offer it again; queuing it
    // then would retain an object that is on its way out.
    if (!object || object == gExaminedCandidate)
        return;
    if (!gCandidates)
        gCandidates = GNList::allocAndInit().detach();  // kept for the life of the process
    if (!gCandidates->containsObject(object))
        gCandidates->addObject(object);
}

int32_t GNGetRetainCycleCandidateCount()
{
    return gCandidates ? gCandidates->getCount() : 0;
}

void GNCheckRetainCycles()
{
    if (!gCandidates || gChecking)
        return;
    gChecking = true;
    // The count is read anew each round, since breaking a cycle may queue further candidates.
    while (gCandidates->getCount() > 0) {
        GNObject* candidate = gCandidates->getLastObject();
        gExaminedCandidate = candidate;
        // A count of 1 is the list's own reference, so there is no cycle to look for.
        if (candidate->getRetainCount() < 2) {
            gCandidates->removeLastObject();  // may free it
            gExaminedCandidate = nullptr;
            continue;
        }
        // The list's reference goes first: what is left comes from elsewhere.
        gCandidates->removeLastObject();
        // Temporaries of the walk go with this pool; its drain does not
        // start another check.
        {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GNOwned<GNRetainCycleDetector> detector = GNRetainCycleDetector::allocAndInit();
            if (detector->isRetainedOnlyByItsOwnGraph(candidate))
                detector->breakRetainCycle(candidate);
        }
        gExaminedCandidate = nullptr;
    }
    gChecking = false;
}
