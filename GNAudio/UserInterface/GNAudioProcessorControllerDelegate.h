#pragma once

#include <cstdint>

class GNAudioProcessorController;

// What a processor editor asks of the one that shows it: to apply a value
// the user gave a parameter. User-interface thread only.
class GNAudioProcessorControllerDelegate {
public:
    virtual ~GNAudioProcessorControllerDelegate() = default;
    // Sets the parameter on the controller's processor; nothing without one.
    // `extra` is for delegates that tell apart where an edit came from.
    virtual void applyParameterValue(GNAudioProcessorController* controller, float value, int32_t index,
        int32_t extra);
};
