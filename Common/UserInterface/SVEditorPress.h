#pragma once

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNGeometry.h"

#include <cstdint>
#include <utility>
#include <vector>

// What one press of the mouse in the note editor keeps from its mouse-down
// to its mouse-up: where it started, what it hit, the snapping chosen for
// it, the amounts its drag accumulated and the flags its steps leave for the
// release. Everything is reset at each press. User-interface thread only.
struct SVEditorPress {
    GNPoint downPoint {};
    // Seconds at the press point.
    double downTime = 0;
    GNRef<RKDisplayRep> hitRep;
    int32_t hitZone = 0;
    // Quanta of a snapped time step for this press; 0 moves freely.
    int32_t snapStep = 0;
    int32_t pitchSnapMode = 0;
    bool handled = false;
    bool zoomDrag = false;
    bool mayStartRubberBand = false;
    bool rubberBandActive = false;
    bool dragging = false;
    // The accumulated edit amount: cents, amplitude steps or seconds by tool.
    float accumulated = 0;
    // The last two vertical drag steps and the slot written next.
    float dragRing[2] = { 0, 0 };
    int32_t dragRingIndex = 0;
    float assignmentAnchorY = 0;
    float pendingDragOffsetY = 0;
    bool grabbedHandleStart = false;
    // The grabbed handle's anchor and the tip as the drag has moved it.
    GNPoint handleAnchor {};
    GNPoint handleTip {};
    bool grabbedHandleEnd = false;
    bool pitchCorrectionsPending = false;
    // The press may scrub along its pitch drag; a scrubbing playback it
    // started runs.
    bool mayScrub = false;
    bool scrubbing = false;
    bool formantEditRefused = false;
    bool movedToNeighbourTrack = false;
    bool stretchFromStart = false;
    double timeDragAccumulator = 0;
    double timeDragStep = 0;
    GNRef<GNList> stretchList;
    GNRef<SVMelodyNote> stretchAnchor;
    GNRef<GNList> keptSelection;
    // The melody the press is changing; its own change notifications are
    // not taken for outside changes while it is set.
    GNRef<SVMelody> pastingMelody;
    // The amplitudes of the notes an amplitude drag changes, as they were at
    // the press: every step sets them from these, so a drag back to the
    // press point gives them back exactly.
    std::vector<std::pair<GNRef<SVMelodyNote>, float>> startAmplitudes;
    // A tempo point grabbed on empty space near a beat line, and the bar-time
    // definition in force there.
    bool tempoGrab = false;
    GNRef<SVBarTimeDefinition> tempoDefinition;
    // The drag feedback rect (view coordinates); empty when none is drawn.
    GNRect feedbackRect {};
};
