#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

// The tempo and the time signature of an audio buffer, each with a validity
// bit; a buffer without a tempo is taken at 120 beats per minute by its
// users. Filled and read on the audio thread.
class GNAudioTimeEnvironment : public GNObject {
    GN_DECLARE_CLASS(GNAudioTimeEnvironment)
public:
    enum : uint32_t {
        TempoValid = 1u << 0,
        SignatureValid = 1u << 3,
    };

    // Audio thread; allocate nothing.
    void setTempo(double beatsPerMinute) noexcept;
    void setSignature(int32_t numerator, int32_t denominator) noexcept;

    // Raises "GNAssertionException" without a tempo.
    double getTempo();
    void getSignature(int32_t* numerator, int32_t* denominator) const;
    bool isTempoValid() const { return _validity & TempoValid; }
    bool isSignatureValid() const { return _validity & SignatureValid; }

protected:
    void initObject() override;

private:
    double _tempo = 0.0;
    int32_t _numerator = 0;
    int32_t _denominator = 0;
    uint32_t _validity = 0;
};
