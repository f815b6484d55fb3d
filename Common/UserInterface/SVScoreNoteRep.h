#pragma once

#include "Common/Model/SVNoteDisplayRep.h"
#include "GNFoundation/GNGeometry.h"

#include <cstdint>

class RKToneScale;
class SVMelodyNote;

// One note of the score strip: its score position and length (quanta, 3072
// a quarter), its staff pitch in semitones above the staff's C, the key
// signature, the next bar line and the x of both, laid out from the melody,
// the arrangement's time track and the note editor's horizontal scale, and
// drawn as glyphs with ties by the score engraving. User-interface thread
// only.
class SVScoreNoteRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(SVScoreNoteRep)
public:
    static constexpr int32_t kRepresentationType = 25;
    // The strip's staff is 18 pixels above its reference C.
    static constexpr float kStaffMiddleAboveReference = 18;

    // Where a note stands on the score and how it is drawn.
    struct Layout {
        int32_t scorePosition = 0;    // quanta
        int32_t scoreLength = 0;      // quanta
        bool isRest = false;          // the note is silent
        int32_t staffPitch = 0;       // semitones above the staff's C; 0 for a rest
        int32_t keySignature = 0;     // sharps (+) or flats (-)
        int32_t nextBarPosition = 0;  // the first bar line after the note's start, quanta
        float nextBarX = 0;           // its x + 10
        float pixelsPerQuarter = 0;   // of the quarter from the note's start
        bool hasTonalMeaning = true;
        float noteX = 0;      // x of the note's score position + 10
        float staffBaseY = 0;  // y of the staff's C
    };

    const Layout& getLayout() const { return _layout; }
    int32_t getScorePosition() const { return _layout.scorePosition; }
    int32_t getScoreLength() const { return _layout.scoreLength; }
    bool isRest() const { return _layout.isRest; }
    int32_t getStaffPitch() const { return _layout.staffPitch; }
    int32_t getKeySignature() const { return _layout.keySignature; }
    int32_t getNextBarPosition() const { return _layout.nextBarPosition; }
    float getNextBarX() const { return _layout.nextBarX; }
    float getPixelsPerQuarter() const { return _layout.pixelsPerQuarter; }
    bool hasTonalMeaning() const { return _layout.hasTonalMeaning; }
    float getNoteX() const { return _layout.noteX; }
    float getStaffBaseY() const { return _layout.staffBaseY; }

    // The glyphs' bounds of a layout (on the staff of 6).
    static GNRect getGlyphBounds(const Layout& layout);

    // The octave the staff's C stands for: 5 for a melody whose steps span
    // 60 to 72 (so 60 is drawn on the C below the staff).
    static int32_t getOctaveOffset(int32_t lowestStep, int32_t highestStep);

    void noteDidChange() override;
    void pitchCurveDidChange() override;

protected:
    // What the layout reads of the view: its horizontal scale, the x of time
    // 0 and the staff's reference y, whether note groups count as one, and
    // the tone scale the key comes from.
    struct Staff {
        float pixelsPerSecond = 0;
        float originX = 0;
        float referenceY = 0;
        bool wholeGroups = false;
        RKToneScale* toneScale = nullptr;
    };
    // False without a view to lay out in.
    virtual bool getStaff(bool tonalMeaning, Staff* staff);

    void initObject() override;
    void computeBounds() override;
    void drawInRect(GNRect rect) override;

    // Lays a note of the rep's melody out on the staff the view gives;
    // false when there is no note, melody, time track or view.
    bool layOutNote(SVMelodyNote* note, Layout* layout);
    void drawNote();

    Layout _layout;
};
