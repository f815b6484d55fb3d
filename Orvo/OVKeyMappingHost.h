#pragma once

class OVKeyMapping;

// A view that shows the phrase of one key mapping: the phrase editor's
// rulers find it on their client view and read the mapping's start time and
// play range through it. User-interface thread only.
class OVKeyMappingHost {
public:
    virtual ~OVKeyMappingHost() = default;

    // The mapping whose phrase is shown; null when none is. Not retained for
    // the caller.
    virtual OVKeyMapping* getKeyMapping() const = 0;
};
