#pragma once

#include "Common/Model/SVNoteDisplayRep.h"
#include "GNFoundation/GNGeometry.h"

#include <cstdint>

class RKToneScale;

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

    int32_t getScorePosition() const { return _scorePosition; }
    int32_t getScoreLength() const { return _scoreLength; }
    bool isRest() const { return _isRest; }
    int32_t getStaffPitch() const { return _staffPitch; }
    int32_t getKeySignature() const { return _keySignature; }
    int32_t getNextBarPosition() const { return _nextBarPosition; }
    float getNextBarX() const { return _nextBarX; }
    float getPixelsPerQuarter() const { return _pixelsPerQuarter; }
    bool hasTonalMeaning() const { return _hasTonalMeaning; }
    float getNoteX() const { return _noteX; }
    float getStaffBaseY() const { return _staffBaseY; }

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

    // Lays the fields out; false when there is no note, melody or time track.
    bool layOutNote();
    GNRect getGlyphBounds() const;
    void drawNote();

private:
    int32_t _scorePosition = 0;
    int32_t _scoreLength = 0;
    bool _isRest = false;
    int32_t _staffPitch = 0;
    int32_t _keySignature = 0;
    int32_t _nextBarPosition = 0;
    float _nextBarX = 0;
    float _pixelsPerQuarter = 0;
    bool _hasTonalMeaning = true;
    float _noteX = 0;
    float _staffBaseY = 0;
};
