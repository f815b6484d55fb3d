#pragma once

#include "Common/Model/SVNoteDisplayRep.h"
#include "Common/UserInterface/SVNoteShapeCache.h"
#include "GNFoundation/GNGeometry.h"

#include <cstdint>
#include <vector>

// One note in a melody lane of the arrangement view: a small amplitude
// envelope placed in the lane by pitch (the melody's lowest note at the
// lane's bottom, its highest above) when the melody's pitches are placed,
// on the lane's middle line otherwise (sound not all detected); always at
// least a pixel high and a pixel inside the lane. Its parent is the lane's
// SVArrangementMelodyRep; it reads the lane's geometry through the view's
// SVArrangementLaneHost. User-interface thread only.
class SVArrangementLaneHost;

class SVArrangementNoteRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(SVArrangementNoteRep)
public:
    static constexpr int32_t kRepresentationType = 7;
    // Lightness of unselected notes when the preference is not set.
    static constexpr float kDefaultLightness = 0.9f;

    // The size at which drag feedback draws the note; the view sets and
    // reads it while dragging.
    GNRect getOverlayRect() const { return _overlayRect; }
    void setOverlayRect(GNRect rect) { _overlayRect = rect; }
    float getEnvelopeScale() const { return _envelopeScale; }

    // Drag feedback: the note's outline, without glow, with its top-left
    // corner at (x, y).
    void drawOverlayAt(float x, float y);

    // Where on the note colour table the note's glow starts and how far it
    // runs: full colour for selected notes (half the span while the lane
    // shows no score notes) and for every note of a selected lane without
    // score notes; the unselected lightness (the preference
    // "SVUnselectedNoteLightness") for the others.
    static void getColorPosition(bool showsScoreNotes, bool noteSelected, bool laneSelected, float lightness,
        float* position, float* span);

    // What every note of a lane draws with: the view's lane host, the glow
    // layers for the lane's height (they grow with it), whether the lane
    // shows score notes and is selected, and the unselected lightness.
    struct LaneLook {
        SVArrangementLaneHost* host = nullptr;
        int32_t layers = 0;
        bool showsScoreNotes = false;
        bool selected = false;
        float lightness = kDefaultLightness;
    };
    static LaneLook lookOfLane(RKDisplayRep* lane);
    // While it lives, the notes of the lane draw with its look worked out
    // once, instead of each finding the host, the lane's row and the
    // preference again: the lane rep keeps one for a paint pass over its
    // notes.
    class DrawingLane {
    public:
        explicit DrawingLane(RKDisplayRep* lane);
        ~DrawingLane();
        DrawingLane(const DrawingLane&) = delete;
        DrawingLane& operator=(const DrawingLane&) = delete;

    private:
        friend class SVArrangementNoteRep;
        RKDisplayRep* _lane;
        LaneLook _look;
        const DrawingLane* _outer;
    };

    void noteDidChange() override;
    void drawInRect(GNRect rect) override;

protected:
    void initObject() override;
    bool recordsHitPosition() override;
    void computeBounds() override;

private:
    // One value per pixel column of the frame; rebuilt after the envelope
    // was invalidated or the frame's width changed.
    void buildEnvelopeIfNeeded(SVArrangementLaneHost* host);

    std::vector<float> _envelope;
    // Set when the envelope must be built again (the note changed); it is
    // kept until then, so that one built the same keeps its picture.
    bool _envelopeStale = true;
    // The picture the envelope was last drawn from; forgotten when the
    // envelope's values change.
    SVNoteShapeCache::Reminder _shapeReminder;
    float _envelopeScale = 0;
    GNRect _overlayRect {};
};
