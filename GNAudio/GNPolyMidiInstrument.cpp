/*
 * Plays notes on a pool of voices whose list order doubles as their age, the most recently started
 * standing last in the searched range. noteOn takes a free voice or steals one, moves it to that
 * place and starts it; noteOff looks the voice up by key. process dispatches the events first and
 * then sums the playing voices. Subclasses supply the voices through createVoice, and prepareToRun
 * fills an empty pool and configures and runs each voice before audio is processed.
 */
#include "GNAudio/GNPolyMidiInstrument.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNPolyMidiInstrumentVoice.h"
#include "GNFoundation/GNList.h"

#include <algorithm>

GN_DEFINE_CLASS(GNPolyMidiInstrument, GNMidiInstrument) { }

namespace {
constexpr int32_t kDefaultVoiceCount = 32;

GNPolyMidiInstrumentVoice* voiceAt(GNList* voices, int32_t index)
{
    return static_cast<GNPolyMidiInstrumentVoice*>(voices->getObjectAtIndex(index));
}
} // namespace

GNPolyMidiInstrument::GNPolyMidiInstrument() = default;
GNPolyMidiInstrument::~GNPolyMidiInstrument() = default;

void GNPolyMidiInstrument::initObject()
{
    GNMidiInstrument::initObject();
    _voices = GNList::allocAndInit();
}

void GNPolyMidiInstrument::releaseObjects()
{
    // Something else may still retain a voice, which must not keep pointing at an instrument that
    // is going away.
    if (_voices)
        for (int32_t i = 0; i < _voices->getCount(); ++i)
            voiceAt(_voices, i)->setInstrument(nullptr);
    _voices.reset();
    GNMidiInstrument::releaseObjects();
}

// --- Voices ---------------------------------------------------------------------------

void GNPolyMidiInstrument::updateVoices()
{
    createVoices();
}

void GNPolyMidiInstrument::createVoices()
{
    GNOwned<GNList> voices = GNList::allocAndInit();
    const int32_t count = getNumberOfVoices();
    voices->ensureCapacity(count);
    for (int32_t i = 0; i < count; ++i) {
        GNOwned<GNPolyMidiInstrumentVoice> voice = createVoice();
        // The base createVoice returns null, so without an override the pool stays empty and notes
        // are ignored.
        if (!voice)
            continue;
        voice->setInstrument(this);
        voices->addObject(voice.get());
    }
    // The old voices are detached only once the new list is filled. The new ones are not running
    // yet; prepareToRun sets their formats and starts them.
    if (_voices)
        for (int32_t i = 0; i < _voices->getCount(); ++i)
            voiceAt(_voices, i)->setInstrument(nullptr);
    _voices = std::move(voices);
}

int32_t GNPolyMidiInstrument::getNumberOfVoices()
{
    return kDefaultVoiceCount;
}

int32_t GNPolyMidiInstrument::getPolyphony()
{
    return getNumberOfVoices();
}

GNOwned<GNPolyMidiInstrumentVoice> GNPolyMidiInstrument::createVoice()
{
    return nullptr;
}

// --- Allocation -----------------------------------------------------------------------

int32_t GNPolyMidiInstrument::getSearchedVoiceCount()
{
    // A subclass with 32 voices and a polyphony of 8 allocates from the first 8 places only.
    return std::min(_voices->getCount(), getPolyphony());
}

GNPolyMidiInstrumentVoice* GNPolyMidiInstrument::getFreeVoice()
{
    const int32_t count = getSearchedVoiceCount();
    for (int32_t i = 0; i < count; ++i)
        if (voiceAt(_voices, i)->getKey() == GNPolyMidiInstrumentVoice::kNoKey)
            return voiceAt(_voices, i);
    return nullptr;
}

GNPolyMidiInstrumentVoice* GNPolyMidiInstrument::getVoiceToSteal()
{
    const int32_t count = getSearchedVoiceCount();
    // The search runs from the oldest place, so the released voice that started longest ago goes
    // first. When all keys are held, the voice at index 0 is taken.
    for (int32_t i = 0; i < count; ++i)
        if (voiceAt(_voices, i)->isReleased())
            return voiceAt(_voices, i);
    return count > 0 ? voiceAt(_voices, 0) : nullptr;
}

GNPolyMidiInstrumentVoice* GNPolyMidiInstrument::getNewestHeldVoice()
{
    const int32_t count = getSearchedVoiceCount();
    for (int32_t i = count - 1; i >= 0; --i) {
        GNPolyMidiInstrumentVoice* voice = voiceAt(_voices, i);
        if (voice->isPlaying() && !voice->isReleased())
            return voice;
    }
    // With voices but none held, this still returns the first one, so a result does not prove that
    // a key is down.
    return count > 0 ? voiceAt(_voices, 0) : nullptr;
}

GNPolyMidiInstrumentVoice* GNPolyMidiInstrument::getVoiceForKey(int32_t key)
{
    // Covers the whole list, not just the searched range, so a voice beyond the polyphony can
    // still get its note-off. If two voices have the key, the one nearer the end wins.
    for (int32_t i = _voices->getCount() - 1; i >= 0; --i)
        if (voiceAt(_voices, i)->getKey() == key)
            return voiceAt(_voices, i);
    return nullptr;
}

// --- Notes ----------------------------------------------------------------------------

void GNPolyMidiInstrument::noteOn(GNMidiEvent* event, int32_t offset)
{
    GNPolyMidiInstrumentVoice* voice = getFreeVoice();
    if (!voice) {
        voice = getVoiceToSteal();
        if (voice)
            voice->clearVoice();
    }
    if (!voice)
        return;
    // To the newest place by exchanges: a removal would release the voice.
    const int32_t newest = getSearchedVoiceCount() - 1;
    // Moving B in A B C D gives A C B D, then A C D B: the others keep their order, on which
    // stealing by age depends.
    for (int32_t i = _voices->getIndexOfObjectIdenticalTo(voice); i >= 0 && i < newest; ++i)
        _voices->exchangeObjectsAtIndexes(i, i + 1);
    voice->startNote(event->getParameter1(), event->getParameter2(), offset);
    ++_activeNoteCount;
}

void GNPolyMidiInstrument::noteOff(GNMidiEvent* event, int32_t offset)
{
    GNPolyMidiInstrumentVoice* voice = getVoiceForKey(event->getParameter1());
    // The note may have lost its voice to a later one; its note-off then has nothing to release.
    if (!voice)
        return;
    voice->releaseNote(event->getParameter2(), offset);
    // allNotesOff sets the count to 0 while a released voice may still have its key, so a late
    // note-off must not take it below zero.
    if (_activeNoteCount > 0)
        --_activeNoteCount;
}

void GNPolyMidiInstrument::allNotesOff(GNMidiEvent*, int32_t offset)
{
    for (int32_t i = 0; i < _voices->getCount(); ++i) {
        GNPolyMidiInstrumentVoice* voice = voiceAt(_voices, i);
        if (voice->getKey() != GNPolyMidiInstrumentVoice::kNoKey && !voice->isReleased())
            voice->releaseNote(0, offset);
    }
    _activeNoteCount = 0;
}

void GNPolyMidiInstrument::reset()
{
    // allNotesOff does not read its event, so null will do; an override has to accept null too.
    allNotesOff(nullptr, 0);
}

// --- Processing -------------------------------------------------------------------------

void GNPolyMidiInstrument::process(float** inputs, float** outputs, int32_t frameCount)
{
    // Comes before the check, so events are dispatched even while the instrument is stopped, and
    // notes starting in this buffer are heard in it.
    dispatchEvents(frameCount);
    if (!isRunning())
        return;
    const GNAudioChannelFormat format = getOutputChannelFormat();
    // Cleared once per buffer, because every voice below adds to what the earlier ones left.
    GNAudioClearChannels(outputs, GNAudioSampleFormatFloat32, frameCount, format);
    const int32_t count = _voices->getCount();
    for (int32_t i = 0; i < count; ++i) {
        GNPolyMidiInstrumentVoice* voice = voiceAt(_voices, i);
        if (!voice->isPlaying())
            continue;
        // With buffers of its own, a voice is cleared, processed in place and then mixed in; a
        // voice without them is skipped. Otherwise it gets the shared outputs and has to add to
        // them, not overwrite them.
        if (_usesVoiceBuffers) {
            float** own = voice->getVoiceBuffers();
            if (!own)
                continue;
            GNAudioClearChannels(own, GNAudioSampleFormatFloat32, frameCount, format);
            voice->process(own, own, frameCount);
            GNAudioMixChannels(outputs, own, GNAudioSampleFormatFloat32, frameCount, format);
        } else {
            voice->process(inputs, outputs, frameCount);
        }
    }
}

void GNPolyMidiInstrument::prepareToRun()
{
    GNMidiInstrument::prepareToRun();
    // An existing pool is kept when the instrument is prepared again.
    if (_voices->getCount() == 0)
        createVoices();
    for (int32_t i = 0; i < _voices->getCount(); ++i) {
        GNPolyMidiInstrumentVoice* voice = voiceAt(_voices, i);
        // Stopped first, so that rate, size and formats change while the voice is idle; run comes
        // last, once they are set.
        voice->stop();
        voice->setSampleRate(getSampleRate());
        voice->setBufferSize(getBufferSize());
        voice->setOutputChannelFormat(getOutputChannelFormat());
        voice->setInputChannelFormat(getInputChannelFormat());
        voice->run();
    }
}

void GNPolyMidiInstrument::releaseBuffers()
{
    // The voices stop before the base class releases its buffers.
    for (int32_t i = 0; i < _voices->getCount(); ++i)
        voiceAt(_voices, i)->stop();
    _activeNoteCount = 0;
    GNMidiInstrument::releaseBuffers();
}
