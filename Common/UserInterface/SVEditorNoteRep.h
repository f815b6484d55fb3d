#pragma once

#include "Common/Model/SVNoteDisplayRep.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <vector>

class GNImage;
class GNList;
class SVNote;

// The note blob of the note editor: the note's amplitude envelope drawn
// symmetric about its centre pitch, from its start to its end. The blob is
// 20 pixels taller than its loudest column so that quiet notes can still be
// grabbed. User-interface thread only.
class SVEditorNoteRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(SVEditorNoteRep)
public:
    static constexpr int32_t kRepresentationType = 8;

    // The size at which drag feedback draws the blob; the note editor sets
    // and reads it while dragging.
    GNRect getOverlayRect() const { return _overlayRect; }
    void setOverlayRect(GNRect rect) { _overlayRect = rect; }
    // Drag feedback: the blob's outline stretched to the overlay rectangle's
    // size, with its top-left corner at (x, y).
    void drawOverlayAt(float x, float y);
    // Paints the envelope into the image at its top-left corner, the blob's
    // size: its glow (when asked) and outline from the colour table's
    // fraction colourPosition on over colourSpan, or, flat, one line along
    // the middle.
    virtual void renderEnvelopeIntoImage(GNImage* image, float colourPosition, float colourSpan, bool withGlow,
        bool flat);
    // Pixels of half-height per unit of energy.
    float getEnvelopeScale() const { return _envelopeScale; }
    // The blob's half-height per pixel column of its frame, built on demand.
    const std::vector<float>& getEnvelope();

    // Redraws the note when its melody shows note details.
    void pitchCurveDidChange() override;
    void noteDidChange() override;
    // The blob in the colour scheme's style for the view's tool and the
    // selection; in the definition editor silent notes get a coloured box.
    void drawInRect(GNRect rect) override;
    // Takes in the pitch curve while the melody shows note details.
    GNRect getDisplayBounds() override;

    // The pitch curve, one path per voiced run of columns (points relative
    // to the frame's x and the view's pitch origin), built on demand; and
    // its extent: x and width of the frame, y and height of the curve
    // measured from the pitch origin.
    GNList* getPitchCurvePaths() const { return _pitchCurvePaths; }
    GNRect getPitchCurveBounds() const { return _pitchCurveBounds; }
    bool isPitchCurveValid() const { return _pitchCurvePathValid; }

    // The blob's look: the colour scheme's note style (0 unselected, 1
    // melody selected, 2 note selected, 3 pale) and whether it is filled.
    struct BlobStyle {
        int32_t style;
        bool filled;
    };
    BlobStyle getBlobStyle();

protected:
    void initObject() override;
    void releaseObjects() override;
    bool recordsHitPosition() override;
    // Places a melody note or a rhythm note alike.
    void computeBounds() override;
    // The melody note or the rhythm note shown, or null.
    SVNote* getShownNote();

private:
    // Whether the blob shows its pitch curve now.
    bool showsPitchCurve();
    void buildPitchCurvePath();
    // The frame and the pitch curve, 3 pixels more above and below.
    GNRect getPitchCurveArea();
    void drawPitchCurve();

    GNRect _overlayRect {};
    GNRect _pitchCurveBounds {};
    GNRef<GNList> _pitchCurvePaths;
    bool _pitchCurvePathValid = false;
    std::vector<float> _envelope;
    bool _envelopeBuilt = false;
    float _envelopeScale = 0;
};
