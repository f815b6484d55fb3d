/*
 * Sets up the base polyphonic instrument for stereo output and gives it a GNTestToneVoice for each
 * voice it asks for; the voices make the sound.
 */
#include "GNAudio/GNTestToneInstrument.h"

#include "GNAudio/GNTestToneVoice.h"

GN_DEFINE_CLASS(GNTestToneInstrument, GNPolyMidiInstrument) { }

GNTestToneInstrument::GNTestToneInstrument() = default;
GNTestToneInstrument::~GNTestToneInstrument() = default;

void GNTestToneInstrument::initObject()
{
    GNPolyMidiInstrument::initObject();
    setOutputChannelFormat(GNAudioStereo);
}

GNOwned<GNPolyMidiInstrumentVoice> GNTestToneInstrument::createVoice()
{
    return GNTestToneVoice::allocAndInit();
}
