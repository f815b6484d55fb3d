#pragma once

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationHost.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNObject.h"

#include <utility>
#include <vector>

// A stand-in for the view that shows a tree of reps, for tests of the model
// side: it records every change report (root rep, changed rep) and how often
// it was asked to display, and keeps its root reps in a list of its own.
class RecordingRepresentationHost : public GNObject, public RKRepresentationHost {
public:
    GNObject* getHostObject() override { return this; }
    void displayIfNeeded() override { ++displays; }
    RKDisplayRep* getCurrentRep() override { return currentRep; }
    bool setCurrentRep(RKDisplayRep* rep) override
    {
        if (rep == currentRep)
            return false;
        currentRep = rep;
        return true;
    }
    RKDisplayRep* getTrackedRep() override { return trackedRep; }
    void setTrackedRep(RKDisplayRep* rep) override { trackedRep = rep; }
    void repDidChange(RKDisplayRep* rootRep, RKDisplayRep* changedRep) override
    {
        reports.emplace_back(rootRep, changedRep);
    }
    void removeRootRep(RKDisplayRep* rep) override
    {
        ++removedRoots;
        rep->setView(nullptr);
    }
    int32_t getDrawingPass() override { return drawingPass; }
    int32_t getDrawingPassCount() override { return passCount; }

    int displays = 0;
    int removedRoots = 0;
    std::vector<std::pair<RKDisplayRep*, RKDisplayRep*>> reports;
    RKDisplayRep* currentRep = nullptr;
    RKDisplayRep* trackedRep = nullptr;
    int32_t drawingPass = -1;
    int32_t passCount = 1;
};

// Autoreleased.
inline RecordingRepresentationHost* recordingHost()
{
    return GNAllocAndInit<RecordingRepresentationHost>().autorelease();
}
