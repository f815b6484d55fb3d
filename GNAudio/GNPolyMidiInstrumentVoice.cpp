/*
 * Holds the state of one note and, when the instrument asks for voice buffers, a block of them.
 * The instrument has to be set before prepareToRun, which reads that choice. Note calls only store
 * values; making the sound and ending a released note fall to the subclass.
 */
#include "GNAudio/GNPolyMidiInstrumentVoice.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNPolyMidiInstrument.h"
#include "GNFoundation/GNException.h"

#include <cmath>

GN_DEFINE_CLASS(GNPolyMidiInstrumentVoice, GNAudioProcessor) { }

GNPolyMidiInstrumentVoice::GNPolyMidiInstrumentVoice() = default;

GNPolyMidiInstrumentVoice::~GNPolyMidiInstrumentVoice()
{
    freeVoiceBuffers();
}

void GNPolyMidiInstrumentVoice::releaseObjects()
{
    freeVoiceBuffers();
    _instrument = nullptr;
    GNAudioProcessor::releaseObjects();
}

void GNPolyMidiInstrumentVoice::freeVoiceBuffers()
{
    if (_voiceBuffers) {
        GNAudioDeleteChannelBuffers(_voiceBuffers);
        _voiceBuffers = nullptr;
    }
}

void GNPolyMidiInstrumentVoice::startNote(int32_t key, int32_t velocity, int32_t offset)
{
    _key = static_cast<uint8_t>(key);
    _velocity = static_cast<uint8_t>(velocity);
    _startOffset = offset;
    _releaseOffset = 0;
    _isReleased = false;
    _isPlaying = true;
}

// Key and playing flag stay set, so a released voice keeps its pitch and counts as playing until
// clearVoice.
void GNPolyMidiInstrumentVoice::releaseNote(int32_t velocity, int32_t offset)
{
    _releaseVelocity = static_cast<uint8_t>(velocity);
    _releaseOffset = offset;
    _isReleased = true;
}

void GNPolyMidiInstrumentVoice::clearVoice()
{
    _isReleased = false;
    _isPlaying = false;
    _key = kNoKey;
}

bool GNPolyMidiInstrumentVoice::isPlaying()
{
    return _isPlaying;
}

double GNPolyMidiInstrumentVoice::getFrequency()
{
    return getFrequencyWithDetune(0.0);
}

double GNPolyMidiInstrumentVoice::getFrequencyWithDetune(double)
{
    if (_key == kNoKey)
        return 100.0;
    // Key 69 gives 6900 / 1200 = 5.75 octaves above key 0, about 440 Hz.
    return 8.1757989 * std::pow(2.0, _key * 100.0 / 1200.0);
}

void GNPolyMidiInstrumentVoice::prepareToRun()
{
    GNAudioProcessor::prepareToRun();
    if (_instrument && _instrument->usesVoiceBuffers()) {
        // A second preparation without releaseBuffers in between would overwrite the pointer and
        // lose the first block.
        GN_ASSERT_TEXT(_voiceBuffers == nullptr, "_voiceBuffers == 0");
        _voiceBuffers = GNAudioNewChannelBuffers(GNAudioSampleFormatFloat32, getBufferSize(), getOutputChannelFormat());
    }
}

void GNPolyMidiInstrumentVoice::releaseBuffers()
{
    freeVoiceBuffers();
    GNAudioProcessor::releaseBuffers();
}
