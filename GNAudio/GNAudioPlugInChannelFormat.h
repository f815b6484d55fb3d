#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

// One pair of channel formats a plug-in supports: its input side and its
// output side (values of the audio processors; bit 0x100 marks a plain
// channel count in the low byte).
class GNAudioPlugInChannelFormat : public GNObject {
    GN_DECLARE_CLASS(GNAudioPlugInChannelFormat)
public:
    // Autoreleased.
    static GNAudioPlugInChannelFormat* createWithFormats(int32_t input, int32_t output);

    int32_t getInputChannelFormat() const { return _inputChannelFormat; }
    int32_t getOutputChannelFormat() const { return _outputChannelFormat; }

    // Class version 1: the input format, then the output format.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

private:
    int32_t _inputChannelFormat = 0;
    int32_t _outputChannelFormat = 0;
};
