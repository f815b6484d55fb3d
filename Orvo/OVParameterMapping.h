#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNCoder;
class GNString;
class OVProgram;

// Routes one of the instrument's eight parameters to a quality of the
// phrases sounding on a range of keys. The instrument window binds its
// controls to the target and the key range by key. User-interface thread.
class OVParameterMapping : public GNObject {
    GN_DECLARE_CLASS(OVParameterMapping)
public:
    enum Target : int32_t {
        TargetNone = 0,
        TargetVolume = 1,
        TargetPan = 2,
        TargetPitch = 3,
        TargetFormant = 4,
    };

    int32_t getTarget() const { return _target; }
    void setTarget(int32_t target) { _target = target; }
    int32_t getMinKey() const { return _minKey; }
    void setMinKey(int32_t key) { _minKey = key; }
    int32_t getMaxKey() const { return _maxKey; }
    void setMaxKey(int32_t key) { _maxKey = key; }
    // The key zone as the Automation tab shows it: "<lowest>-<highest>".
    // Autoreleased.
    GNString* getKeyZoneText() const;
    // Takes a key zone typed as "<lowest>-<highest>": two whole numbers of
    // 0 to 127 (spaces around them allowed), the first not above the
    // second. Any other text ("36", "1-2-3", "300-400", "72-36", "-5-9")
    // changes nothing and answers false.
    bool setKeyZoneFromText(GNString* text);
    // Whether the mapping routes its parameter to `target` for `key`.
    bool appliesTo(int32_t target, int32_t key) const { return _target == target && key >= _minKey && key <= _maxKey; }
    OVProgram* getProgram() const { return _program.get(); }
    void setProgram(OVProgram* program) { _program = program; }

    // Target, lowest and highest key, and the program as a reference.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

private:
    int32_t _target = TargetNone;
    int32_t _minKey = 36;
    int32_t _maxKey = 72;
    GNWeak<OVProgram> _program;
};
