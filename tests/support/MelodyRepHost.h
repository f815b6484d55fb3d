#pragma once

#include "Common/UserInterface/SVMelodyRepHost.h"

#include "tests/support/RecordingRepresentationHost.h"

// A stand-in for the melody view that shows note reps: its scales and
// editing state are fields the test sets, and it counts the requests to
// rescale the amplitude outlines.
class MelodyRepHost : public RecordingRepresentationHost, public SVMelodyRepHost {
public:
    SVMelodyViewScales getMelodyViewScales() override { return scales; }
    int32_t getTool() const override { return tool; }
    int32_t getLastToolSet() const override { return lastToolSet; }
    bool selectsNoteGroupsForTool() override { return wholeGroups; }
    bool showsNoteDetails() override { return details; }
    bool isInDefinitionMode() override { return definitionMode; }
    bool isDefinitionEditor() override { return definitionEditor; }
    RKToneScale* getEditorToneScale() override { return toneScale; }
    void updateAmplitudeScale() override { ++amplitudeScaleUpdates; }
    SVTimeTrack* getSourceTimeTrack() override { return sourceTimeTrack; }
    SVTimeTrack* getShownTimeTrack() override { return shownTimeTrack; }

    SVMelodyViewScales scales { 100.0f, { 10.0f, 4000.0f }, 0.5f, 1.0f };
    int32_t tool = 0;
    int32_t lastToolSet = 0;
    bool wholeGroups = false;
    bool details = false;
    bool definitionMode = false;
    bool definitionEditor = false;
    RKToneScale* toneScale = nullptr;  // not retained
    SVTimeTrack* sourceTimeTrack = nullptr;  // not retained
    SVTimeTrack* shownTimeTrack = nullptr;  // not retained
    int amplitudeScaleUpdates = 0;
};

// Autoreleased.
inline MelodyRepHost* melodyRepHost()
{
    return GNAllocAndInit<MelodyRepHost>().autorelease();
}
