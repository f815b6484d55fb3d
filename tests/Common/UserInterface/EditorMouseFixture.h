#pragma once

// A note editor over a melody of four notes on an arrangement (120 bpm
// unless built at another tempo), shown at 100 pixels a second and 0.1
// pixels a cent, with scripted gestures and every value of every note to
// compare exactly. One test program includes this header once.
#include "Common/UserInterface/SVEditorView.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVEditorNoteRep.h"

#include "GNFoundation/GNUndoStackFrame.h"

#include "tests/support/MelodyOnArrangement.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/TimeTrackHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

constexpr int32_t kShift = 4;
constexpr int32_t kAlt = 8;

// Every value a mouse edit may change, of every note, compared exactly.
struct NoteValues {
    std::vector<double> values;
    bool operator==(const NoteValues&) const = default;
};

// A note editor whose pitch-assignment tool shows the assignments it hits,
// as the definition editor's does, and whose alerts are scripted.
class AssigningEditor : public SVEditorView {
public:
    // Alerts are answered with `answer` and their messages kept.
    int32_t runEditorAlert(GNString*, GNString* message, GNString*, GNString*) override
    {
        alerts.push_back(message ? message->getCString() : "");
        return answer;
    }
    int32_t answer = 0;
    std::vector<std::string> alerts;

    void updateRepresentationTypes() override
    {
        SVEditorView::updateRepresentationTypes();
        if (getTool() == 18 && getCurrentMelodyRep())
            getCurrentMelodyRep()->addRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(18));
    }
};

class EditorMouse : public MelodyOnArrangement {
protected:
    void SetUp() override
    {
        MelodyOnArrangement::SetUp();
        useTestPreferences();
        for (int32_t number = 1; number <= 27; ++number)
            RKRepresentationTypes::getSharedInstance()->registerType(number);
        build(120);
    }
    void TearDown() override
    {
        dropView();
        MelodyOnArrangement::TearDown();
    }
    void dropView()
    {
        if (view) {
            view->releaseDisplay();
            view->removeAllReps();
            view.reset();
        }
    }
    // Four notes one after another in one segment: 0.5 - 1.5 s at 6000
    // cents, 1.5 - 2 s at 6200, 2 - 3 s at 6400, 3 - 3.5 s at 6500.
    void build(double tempo, float pixelsPerSecond = 100)
    {
        dropView();
        startAfresh();
        setTempo(tempo);
        addSegment(0.5, { { 0.5, 1.5, 0, 6000 }, { 1.5, 2.0, 0, 6200 }, { 2.0, 3.0, 0, 6400 }, { 3.0, 3.5, 0, 6500 } });
        placeNotesOnTheScore();
        view = GNRef<SVEditorView>::adopt(GNAllocAndInit<AssigningEditor>().detach());
        view->setFrame(0, 0, 1200, 800);
        view->setArrangement(arrangement);
        view->setCurrentMelody(melody);
        view->setPixelsPerSecond(pixelsPerSecond);
        view->setPixelsPerCent(0.1f);
        view->updateVerticalScale();
        // Every rep placed at these scales.
        view->zoom(1, 1, 0);
        view->computeRepBounds();
        manager->removeAllActions();
    }
    void setTempo(double tempo)
    {
        SVTimeTrack* track = arrangement->getTimeTrack();
        track->setTempoOfBarTimeDefinition(at(track, 0), tempo, true);
        manager->removeAllActions();
    }

    RKDisplayRep* blob(int32_t index)
    {
        return view->getCurrentMelodyRep()->getChildRepForItem(note(index),
            RKRepresentationTypes::getSharedInstance()->getType(SVEditorNoteRep::kRepresentationType));
    }
    GNRect bounds(int32_t index) { return blob(index)->getTotalBounds(); }
    // A point inside a note's blob, at a fraction of its width, on its
    // vertical middle.
    GNPoint pointIn(int32_t index, float fraction)
    {
        const GNRect r = bounds(index);
        return GNPoint { r.origin.x + r.size.width * fraction, r.origin.y + r.size.height / 2 };
    }

    // A press at the point dragged by (dx, dy) in equal moves and released,
    // in one undo frame as the event loop makes it.
    void gesture(GNPoint from, float dx, float dy, int32_t moves, int32_t flags, int32_t clicks = 1)
    {
        manager->openNewUndoFrame();
        view->mouseDown(from.x, from.y, flags, clicks);
        GNPoint at = from;
        for (int32_t i = 0; i < moves; ++i) {
            const GNPoint next { at.x + dx / float(moves), at.y + dy / float(moves) };
            view->mouseDragged(next.x, next.y, at.x, at.y, flags);
            at = next;
        }
        view->mouseUp(at.x, at.y, flags);
        manager->closeCurrentFrame();
    }
    // A press and release without moving, then a second click there.
    void doubleClick(GNPoint at, int32_t flags = 0)
    {
        gesture(at, 0, 0, 0, flags, 1);
        gesture(at, 0, 0, 0, flags, 2);
    }

    NoteValues values()
    {
        NoteValues all;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i) {
            SVMelodyNote* n = note(i);
            for (double v : { n->getStartTime(), n->getEndTime(), double(n->getPitch()), double(n->getPitchOffset()),
                     double(n->getStoredPitchCorrection()), double(n->getAmplitude()), double(n->getFormant()),
                     double(n->getPitchTransition()), double(n->getAmpTransition()), double(n->getFormantTransition()),
                     double(n->getNoteCurveAlignRate()), double(n->getNoteCurveWideAlignRate()),
                     double(n->getIsMuted()), double(n->getPitchDetectCorrection()),
                     double(n->getCurrentScorePositionQuanta()), double(n->getAssignCorrection()) })
                all.values.push_back(v);
        }
        all.values.push_back(melody->getNotes()->getCount());
        return all;
    }
    std::string undoName()
    {
        GNString* title = manager->getUndoMenuItemTitle();
        return title ? title->getCString() : "";
    }

    GNRef<SVEditorView> view;
};
