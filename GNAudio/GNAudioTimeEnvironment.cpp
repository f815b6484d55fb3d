/*
 * Stores a buffer's tempo and time signature. Each setter raises its own validity bit, and
 * initObject clears both, so a new object has neither.
 */
#include "GNAudio/GNAudioTimeEnvironment.h"

#include "GNFoundation/GNException.h"

GN_DEFINE_CLASS(GNAudioTimeEnvironment, GNObject) { }

void GNAudioTimeEnvironment::initObject()
{
    GNObject::initObject();
    _validity = 0;
}

void GNAudioTimeEnvironment::setTempo(double beatsPerMinute) noexcept
{
    _tempo = beatsPerMinute;
    _validity |= TempoValid;
}

void GNAudioTimeEnvironment::setSignature(int32_t numerator, int32_t denominator) noexcept
{
    _numerator = numerator;
    _denominator = denominator;
    _validity |= SignatureValid;
}

double GNAudioTimeEnvironment::getTempo()
{
    GN_ASSERT_TEXT(isTempoValid(), "_flags.tempoIsValid");
    return _tempo;
}

void GNAudioTimeEnvironment::getSignature(int32_t* numerator, int32_t* denominator) const
{
    // Either pointer may be null. Nothing is checked here, unlike in getTempo, so ask
    // isSignatureValid() first.
    if (numerator)
        *numerator = _numerator;
    if (denominator)
        *denominator = _denominator;
}
