#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class GNClassDescription;
class GNRelationship;
class GNStorage;

// Finds objects that are kept alive only by the objects they retain
// themselves, and cuts their retaining to-one relationships so that the
// cycle falls apart. Other code hands candidates to GNAddRetainCycleCandidate;
// the check runs on the user-interface thread after each drain of an
// autorelease pool. One detector examines one candidate: it walks the graph
// of retaining relationships from the candidate with an explicit stack (so
// chains of any length cannot overflow the thread's stack), counting each
// reference against the retain count of the object it reaches.
//
// User-interface thread only.
class GNRetainCycleDetector : public GNObject {
    GN_DECLARE_CLASS(GNRetainCycleDetector)
public:
    // Walks the graph the candidate retains. True when every reference to
    // the candidate comes from inside that graph.
    virtual bool isRetainedOnlyByItsOwnGraph(GNObject* candidate);
    // Retains the object, sets each of its to-one relationships that retain
    // their destination (inherited ones included) to null, logging and going
    // on when one cannot be cleared, then releases the object, which may
    // free it. To-many relationships are not cut.
    virtual void breakRetainCycle(GNObject* object);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    struct VisitRecord {
        GNObject* object;
        int32_t remainingCount;
    };

    // The record of the object, made with its current retain count when
    // this is its first visit.
    VisitRecord* findOrAddRecord(GNObject* object, int32_t* index);
    // Appends every object the object references through a retaining
    // relationship; a list's members count one by one.
    void addReferencesOfObject(GNObject* object, std::vector<GNObject*>& references);
    // The keys of the retaining relationships of a class, read once per check.
    const std::vector<GNString*>& getRetainingKeys(GNClassDescription* description);
    void clearRecords();

    GNRef<GNStorage> _records;  // VisitRecord entries; the first is the candidate's
    std::unordered_map<GNObject*, int32_t> _recordIndex;
    // Keys owned by the relationships of registered classes, which stay.
    std::unordered_map<GNClassDescription*, std::vector<GNString*>> _retainingKeys;
};

// Queues the object for the next check, retained, unless it is queued
// already (by equality) or is the candidate being examined.
void GNAddRetainCycleCandidate(GNObject* object);
// Examines every queued candidate, last first, until none is left. Does
// nothing while a check runs already.
void GNCheckRetainCycles();
// How many candidates wait for the next check.
int32_t GNGetRetainCycleCandidateCount();
