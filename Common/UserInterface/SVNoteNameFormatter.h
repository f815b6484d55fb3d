#pragma once

#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class RKToneScale;

// Shows a MIDI note number as its name and octave ("C 3") and reads note
// names, or numbers of semitones relative to the last value, back; in offset
// mode it shows a signed semitone offset ("+7", "-7", "---" for none). Names
// come from the tone scale, which has them only with 12 steps. The
// inspectors' fields use it. User-interface thread only.
class SVNoteNameFormatter : public GNFormatter {
    GN_DECLARE_CLASS(SVNoteNameFormatter)
public:
    GNString* getStringForIntValue(int32_t value) override;
    int32_t getIntValueForString(GNString* text) override;
    GNString* getStringForObjectValue(GNObject* value) override;
    GNObject* getObjectValueForString(GNString* text) override;
    GNString* getStringByIncrementing(GNString* text, int32_t steps) override;
    // True only for a note name under a 12-step scale.
    bool isValidString(GNString* text) override;

    void setToneScale(RKToneScale* scale);
    RKToneScale* getToneScale() const { return _toneScale; }
    // The base for relative input and what out-of-range values fall back to.
    void setLastValue(int32_t value) { _lastValue = value; }
    int32_t getLastValue() const { return _lastValue; }
    void setIsOffsetMode(bool offsetMode) { _isOffsetMode = offsetMode; }
    bool isOffsetMode() const { return _isOffsetMode; }
    // Steps of a drag on the field are divided by it; below 1 counts as 1.
    void setDragDivisor(int32_t divisor) { _dragDivisor = divisor; }
    int32_t getDragDivisor() const { return _dragDivisor; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    bool hasNoteNames() const;

    GNRef<RKToneScale> _toneScale;
    int32_t _lastValue = 60;
    bool _isOffsetMode = false;
    int32_t _dragDivisor = 3;
};
