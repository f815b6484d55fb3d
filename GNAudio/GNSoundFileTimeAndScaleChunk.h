#pragma once

#include "GNAudio/GNSoundFileChunk.h"

class GNData;

// The loop description of loop libraries: whether a sound is a loop, its
// beats, metre and key. Read from WAVE ("acid") and AIFF ("basc") files by
// the two subclasses and never written back.
class GNSoundFileTimeAndScaleChunk : public GNSoundFileChunk {
    GN_DECLARE_CLASS(GNSoundFileTimeAndScaleChunk)
public:
    // 2 (WAVE) makes an "acid" chunk, 3 (AIFF) a "basc" chunk, other codes
    // null; the chunk reads the data and any failure gives null.
    // Autoreleased.
    static GNSoundFileTimeAndScaleChunk* createTimeAndScaleChunk(GNSoundFileFormat fileFormat, GNData* data);

    // "GNSoundFileTimeAndScaleChunk".
    GNString* getChunkKey() override;
    // The second value is not kept; the gender becomes 0.
    virtual void setValues(int32_t tonalKey, int32_t unused, int32_t numerator, int32_t denominator, int32_t beats,
        bool isLoop);

    bool isLoop() const { return _isLoop; }
    int32_t getNumerator() const { return _numerator; }
    int32_t getDenominator() const { return _denominator; }
    int32_t getBeats() const { return _beats; }
    // The root note minus 48.
    int32_t getTonalKey() const { return _tonalKey; }
    // 0 none, 1 minor, 2 major, 3 neither or both.
    int32_t getTonalGender() const { return _tonalGender; }

    // "Key:%d Gen:%d Sig:%d/%d Beats:%d Loop:%s".
    GNString* getObjectDescription() override;

protected:
    // The values a subclass read: the key is the root note minus 48 only
    // when a gender and a root note are known, else 0; without the loop flag
    // the beats are 0.
    void setReadValues(bool isLoop, int32_t beats, int32_t rootNote, int32_t gender, int32_t numerator,
        int32_t denominator);

private:
    bool _isLoop = false;
    int _numerator = 0;
    int _denominator = 0;
    int _beats = 0;
    int _tonalKey = 0;
    int _tonalGender = 0;
};
