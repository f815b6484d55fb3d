#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

class GNCoder;

// One candidate separation between notes, as the note detection finds it in a
// source wave: its time, its strength and the detection stage that made it
// (its kind, one bit of 1 .. 64). The detection keeps lists of them per source
// wave; the wave segment queries them by time or by their second time. The
// class-name factory sets every member to 0.
class SVRawNoteSeparation : public GNObject {
    GN_DECLARE_CLASS(SVRawNoteSeparation)
public:
    static constexpr int32_t kAuxiliaryValueCount = 6;

    // Autoreleased; the second time equals the time, everything else is 0.
    static SVRawNoteSeparation* createWithTimeValueAndKind(double time, float value, int32_t kind);

    // A new record with every member copied, owned by the caller (+1).
    GNObject* copy() override;

    double getTime() const { return _time; }
    double getSecondTime() const { return _secondTime; }
    void setSecondTime(double time) { _secondTime = time; }
    float getValue() const { return _value; }
    int32_t getKind() const { return _kind; }
    void setTime(double time) { _time = time; }
    void setValue(float value) { _value = value; }
    void setKind(int32_t kind) { _kind = kind; }

    // The auxiliary values as the note segmentation fills them: the strength
    // of a merged earlier partner, the first level curve at the separation,
    // the mean rises of both level curves across it and the highest running
    // averages of both shortly after it.
    enum AuxiliaryIndex : int32_t {
        kPartnerStrength = 0,
        kLevelAtOnset = 1,
        kLevelRise = 2,
        kSecondRise = 3,
        kFirstPeak = 4,
        kSecondPeak = 5,
    };

    // Further values and a code the detection stages keep with a record.
    float getAuxiliaryValueAtIndex(int32_t index) const;
    void setAuxiliaryValueAtIndex(float value, int32_t index);
    int32_t getAuxiliaryCode() const { return _auxiliaryCode; }
    void setAuxiliaryCode(int32_t code) { _auxiliaryCode = code; }

    // A list comparator (GNList::sortUsingFunction): smaller values first.
    static int compareByValue(GNObject* first, GNObject* second, void* userData);

    // Version 5 of "SVRawNoteSeparation": the two times, the value and the
    // auxiliary values, the kind and the auxiliary code. Reading takes every
    // older version: version 2 holds one more float, versions up to 3 hold
    // kinds as numbers 0 .. 6 (read as the bits 1 .. 64), versions up to 4 no
    // auxiliary code.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

private:
    double _time = 0.0;
    double _secondTime = 0.0;
    float _value = 0.0f;
    float _auxiliaryValues[kAuxiliaryValueCount] = {};
    int32_t _kind = 0;
    int32_t _auxiliaryCode = 0;
};
