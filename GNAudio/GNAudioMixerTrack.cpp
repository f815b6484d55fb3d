/*
 * Runs one mixer channel: setters on the user-interface thread change its routing, levels, slots
 * and recording state, and the audio thread turns these into buffers. A pass goes through
 * processBuffer, which fills the track's own buffers by track type, works the slots on them in
 * place and may write them to a file; the mixInto methods then add the result to outputs, groups
 * or auxes. Scalars cross between threads as atomics, while the slots cross as an immutable chain
 * that is swapped whole. Buffers exist between prepareForProcessing and finishProcessing, and the
 * prepared flag guards their use. Recordings pass from switchRecording through the audio thread to
 * finishRecording, then wait in a queue for dequeueRecording.
 */
#include "GNAudio/GNAudioMixerTrack.h"

#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerDelegate.h"
#include "GNAudio/GNAudioMixerEqualizer.h"
#include "GNAudio/GNAudioMixerInsert.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNAudio/GNReWireAudioProcessor.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

// The undo calls further down name methods by these strings, so an undoable setter needs an entry
// spelled exactly like the selector it registers. The type text beside a selector lists the result
// and then the arguments: "vfi" is void taking a float and an int, as setAuxGainFloatValueAtIndex
// does.
GN_DEFINE_CLASS(GNAudioMixerTrack, GNModelObject)
{
    declaration.version(8)
        .method("_setMixer", &GNAudioMixerTrack::_setMixer)
        .method("setGainFloatValue", &GNAudioMixerTrack::setGainFloatValue)
        .method("setChannelFormat", &GNAudioMixerTrack::setChannelFormat)
        .method("setPanFloatValue", &GNAudioMixerTrack::setPanFloatValue)
        .method("setIsMuted", &GNAudioMixerTrack::setIsMuted)
        .method("setIsSolo", &GNAudioMixerTrack::setIsSolo)
        .method("setIsRoutedToMainOut", &GNAudioMixerTrack::setIsRoutedToMainOut)
        .method("setIsRecording", &GNAudioMixerTrack::setIsRecording)
        .method("setIsInvisible", &GNAudioMixerTrack::setIsInvisible)
        .method("setIsApplicationMuted", &GNAudioMixerTrack::setIsApplicationMuted)
        .method("setInChannelStringValue", &GNAudioMixerTrack::setInChannelStringValue)
        .method("setOutChannelStringValue", &GNAudioMixerTrack::setOutChannelStringValue)
        .method("setTitle", &GNAudioMixerTrack::setTitle)
        .method("setOutGroupTrack", &GNAudioMixerTrack::setOutGroupTrack)
        .method("setAuxGainFloatValueAtIndex", &GNAudioMixerTrack::setAuxGainFloatValueAtIndex)
        .method("setIsAuxBypassingAtIndex", &GNAudioMixerTrack::setIsAuxBypassingAtIndex)
        .method("setOutProcessor", &GNAudioMixerTrack::setOutProcessor)
        .method("_insertInsertAtIndex", &GNAudioMixerTrack::_insertInsertAtIndex)
        .method("_removeInsert", &GNAudioMixerTrack::_removeInsert)
        .method("_insertEqualizerAtIndex", &GNAudioMixerTrack::_insertEqualizerAtIndex)
        .method("_removeEqualizer", &GNAudioMixerTrack::_removeEqualizer);
}

// The slots the audio thread works, equalizers first, within the mixer's
// counts. Made on the user-interface thread, read whole by the audio thread;
// the slots are held by the track's lists.
struct GNAudioMixerTrack::Chain {
    // Plain pointers with no reference of their own. A slot taken out of a list must outlive the
    // chain that still names it, which is why removeSlot holds it with an autorelease until
    // publishChain has replaced the chain.
    std::vector<GNAudioMixerInsert*> slots;
    // Marks where equalizers end and inserts begin. With 2 equalizers and 3 inserts, slots 0 and 1
    // are equalizers and 2 to 4 inserts; resetProcessingChain needs this border, while workSlots
    // simply runs through the whole vector.
    int32_t equalizerCount = 0;
};

namespace {

constexpr const char* kClassName = "GNAudioMixerTrack";
// Has to agree with version(8) in the class definition. A new archive field means raising both,
// writing it in encodeWithCoder and reading it in initWithCoder behind a version test.
constexpr int32_t kClassVersion = 8;
// A routing chain longer than this is damaged: group tracks form a cycle.
constexpr int32_t kLongestRoutingChain = 4096;

// The reference is detached from its holder and kept by the static in the getter macro, so a kind
// lasts as long as the program.
GNModelObjectChangeKind* makeKind(const char* name)
{
    return GNModelObjectChangeKind::createWithName(name).detach();
}

GNString* staticString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Answers a zeroed block that the caller owns and gives back with GNFree. A count of zero or less
// still allocates one float, so a track prepared without a mixer, with 0 frames, has real pointers
// in its buffer arrays.
float* newBlock(int32_t frameCount)
{
    const auto count = static_cast<size_t>(frameCount > 0 ? frameCount : 1);
    auto* block = static_cast<float*>(GNMalloc(sizeof(float) * count));
    std::memset(block, 0, sizeof(float) * count);
    return block;
}

// A null block is skipped, because freeBuffers leaves null pointers behind.
void clearBlock(float* block, int32_t frameCount) noexcept
{
    if (block)
        std::memset(block, 0, sizeof(float) * static_cast<size_t>(frameCount));
}

// The balance law: the centre leaves both sides at full gain.
inline float leftFactor(float pan) noexcept
{
    // Pan is expected within -1 to 1. At 0.25 the left side gets 0.75 and the right side stays at
    // 1; at 1 the left side is silent. The side panned towards is not boosted.
    return pan > 0.0f ? 1.0f - pan : 1.0f;
}

inline float rightFactor(float pan) noexcept
{
    return pan < 0.0f ? 1.0f + pan : 1.0f;
}

// The result serves the callers as the peak of what was added, which they pass on to raiseLevel.
inline float addScaled(float* destination, const float* source, float factor, int32_t frameCount) noexcept
{
    return GNAudioAddScaledMeasuring(destination, source, factor, frameCount);
}

// destination += factor * (left + right).
inline float addScaledSum(float* __restrict destination, const float* __restrict left, const float* __restrict right,
    float factor, int32_t frameCount) noexcept
{
    float peak = 0.0f;
    for (int32_t i = 0; i < frameCount; ++i) {
        // The peak is taken from this track's own share and not from the destination, which may
        // already hold other tracks. Otherwise the meter would show the mix so far.
        const float value = factor * (left[i] + right[i]);
        destination[i] += value;
        peak = std::max(peak, std::fabs(value));
    }
    return peak;
}

// destination += rightFactor * right + leftFactor * left.
inline float addDownmix(float* __restrict destination, const float* __restrict left, const float* __restrict right,
    float leftGain, float rightGain, int32_t frameCount) noexcept
{
    float peak = 0.0f;
    for (int32_t i = 0; i < frameCount; ++i) {
        const float value = rightGain * right[i] + leftGain * left[i];
        destination[i] += value;
        peak = std::max(peak, std::fabs(value));
    }
    return peak;
}

// The law of groups and aux inputs: a gain g into one or two channels.
// Sends do not meter: only groups measure what they add.
template <bool Measuring>
float mixWithLaw(float* const* destination, int32_t destinationChannels, const float* const* source, bool stereo,
    float gain, float pan, int32_t frameCount) noexcept
{
    // Pan matters in three of the four channel layouts: mono into mono has no sides to balance and
    // uses the gain alone.
    const float left = leftFactor(pan);
    const float right = rightFactor(pan);
    if (destinationChannels == 1) {
        if (!stereo) {
            if constexpr (Measuring)
                return addScaled(destination[0], source[0], gain, frameCount);
            GNAudioAddScaled(destination[0], source[0], gain, frameCount);
            return 0.0f;
        }
        // Scales the two weights so that they add up to the gain wherever the pan stands. At pan
        // 0.5 the factors are 0.5 and 1, h is gain / 1.5, and the weights become a third and two
        // thirds of the gain. Within -1 to 1 the sum is at least 1, so the division is defined.
        const float h = gain / (left + right);
        return addDownmix(destination[0], source[0], source[1], left * h, right * h, frameCount);
    }
    if constexpr (Measuring) {
        const float peakLeft = addScaled(destination[0], source[0], gain * left, frameCount);
        // A mono source feeds both sides from its one channel, so pan places it between them; a
        // stereo source keeps its sides apart and pan merely turns one of them down.
        const float peakRight = addScaled(destination[1], source[stereo ? 1 : 0], gain * right, frameCount);
        return std::max(peakLeft, peakRight);
    }
    GNAudioAddScaled(destination[0], source[0], gain * left, frameCount);
    GNAudioAddScaled(destination[1], source[stereo ? 1 : 0], gain * right, frameCount);
    return 0.0f;
}

// One float holds both a send's gain and its switch: above zero is on, below zero is off with the
// gain kept as the magnitude, and zero is off. A missing storage or an index out of range reads as
// 0, hence off. The atomic access lets the audio thread read while a setter writes.
float sendValue(GNStorage* sends, int32_t index) noexcept
{
    if (!sends || index < 0 || index >= sends->getCount())
        return 0.0f;
    return std::atomic_ref<float>(static_cast<float*>(sends->getBytes())[index]).load(std::memory_order_relaxed);
}

// The counterpart of sendValue: the sign given here is stored as the on or off state. An index out
// of range is dropped without a word.
void storeSendValue(GNStorage* sends, int32_t index, float value) noexcept
{
    if (!sends || index < 0 || index >= sends->getCount())
        return;
    std::atomic_ref<float>(static_cast<float*>(sends->getBytes())[index]).store(value, std::memory_order_relaxed);
}

const char* titleForLog(GNString* title)
{
    return title ? title->getCString() : "an untitled track";
}

void postNow(GNString* name, GNObject* sender)
{
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->postNotification(name, sender, nullptr, GNPostNow, 0);
}

// A preference that is absent or not a number gives channel 0, and a negative one is raised to 0.
int32_t defaultInputChannel()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    auto* value = preferences
        ? dynamic_cast<GNNumber*>(preferences->getObjectForKey(staticString("GNAudioMixerDefaultInput")))
        : nullptr;
    return value ? std::max(0, value->getIntValue()) : 0;
}

} // namespace

// --- Change kinds -----------------------------------------------------------------------------

#define GN_TRACK_KIND(getter, name)                                      \
    GNModelObjectChangeKind* GNAudioMixerTrack::getter()                 \
    {                                                                    \
        static GNModelObjectChangeKind* const kind = makeKind(name);     \
        return kind;                                                     \
    }
// A getter makes its kind at the first call and answers the same pointer from then on.
GN_TRACK_KIND(getTitleChangeKind, "titleChangeKind")
GN_TRACK_KIND(getGainChangeKind, "gainChangeKind")
GN_TRACK_KIND(getSoloChangeKind, "soloChangeKind")
GN_TRACK_KIND(getMuteChangeKind, "muteChangeKind")
GN_TRACK_KIND(getRecordingChangeKind, "recordingChangeKind")
GN_TRACK_KIND(getInChangeKind, "inChangeKind")
GN_TRACK_KIND(getOutChangeKind, "outChangeKind")
GN_TRACK_KIND(getAuxGainChangeKind, "auxGainChangeKind")
GN_TRACK_KIND(getAuxBypassChangeKind, "auxBypassChangeKind")
GN_TRACK_KIND(getChannelFormatChangeKind, "channelFormatChangeKind")
GN_TRACK_KIND(getPanoramaChangeKind, "panoramaChangeKind")
GN_TRACK_KIND(getConfigurationChangeKind, "configurationChangeKind")
GN_TRACK_KIND(getInsertsChangeKind, "insertsChangeKind")
GN_TRACK_KIND(getEqualizersChangeKind, "equalizersChangeKind")
#undef GN_TRACK_KIND

// --- Life cycle ---------------------------------------------------------------------------------

GNAudioMixerTrack::GNAudioMixerTrack() = default;

// releaseObjects may already have freed the chain and, through finishProcessing, the buffers. Both
// places leave null behind, so whatever was freed there is not freed again here.
GNAudioMixerTrack::~GNAudioMixerTrack()
{
    freeBuffers();
    delete _chain.exchange(nullptr);
}

void GNAudioMixerTrack::initObject()
{
    GNModelObject::initObject();
    _inserts = GNList::allocAndInit();
    _equalizers = GNList::allocAndInit();
    _sends = GNStorage::allocAndInit();
    _sends->setRefersToElements(false);
    // Sends are read in place as floats by sendValue, so the element size must remain that of a
    // float. initWithCoder applies the same test before it accepts an archived storage.
    _sends->setElementSize(sizeof(float));
    _sends->setEncoding(GNStorage::EncodingFloat32);
    _inChannel.store(defaultInputChannel(), std::memory_order_relaxed);
    _startStamp = GNAudioTimeStamp::allocAndInit();
    _finishedRecordings = GNList::allocAndInit();
    // Comes after the lists are made, since publishChain counts them. A fresh track thus has an
    // empty chain instead of none.
    publishChain();
}

// Takes the track apart in order of dependence: processing ends while lists and source still
// exist, the recording switches go off before the file is dropped, and the superclass comes last.
// Nothing in it waits for the mixer's pass, so the audio thread must have left the track
// beforehand.
void GNAudioMixerTrack::releaseObjects()
{
    if (isPrepared())
        finishProcessing();
    _inputRecording.store(false, std::memory_order_seq_cst);
    _outputRecording.store(false, std::memory_order_seq_cst);
    _inputRecordingInPass.store(false, std::memory_order_relaxed);
    _outputRecordingInPass.store(false, std::memory_order_relaxed);
    dropRecordingFile();
    _recordingPath.reset();
    _startStamp.reset();
    _finishedRecordings.reset();
    // Goes before the source is let go of, because freeing the pool also takes the event list away
    // from that source.
    freeEventPool();
    setSourceDirectly(nullptr);
    setOutGroupTrackDirectly(nullptr);
    delete _chain.exchange(nullptr);
    // A track let go of before it woke (its archive was refused) still holds
    // the lists as read, whatever they hold: only slots learn of it.
    for (GNList* list : { _inserts.get(), _equalizers.get() })
        if (list)
            for (int32_t i = 0; i < list->getCount(); ++i)
                if (auto* slot = dynamic_cast<GNAudioMixerInsert*>(list->getObjectAtIndex(i)))
                    slot->_setTrack(nullptr);
    _inserts.reset();
    _equalizers.reset();
    _sends.reset();
    _title.reset();
    _reWireDeviceName.reset();
    _reWireProcessor.reset();
    _midiQueue.reset();
    _mixer = nullptr;
    GNModelObject::releaseObjects();
}

bool GNAudioMixerTrack::hasSuperobject()
{
    return _mixer.get() != nullptr;
}

GNModelObject* GNAudioMixerTrack::getSuperobject()
{
    return _mixer.get();
}

void GNAudioMixerTrack::modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind)
{
    // Passes on changes of slots that belong to this track. removeSlot clears a slot's back link,
    // so a slot already taken out no longer speaks for the track, and objects of other kinds are
    // ignored.
    auto* slot = dynamic_cast<GNAudioMixerInsert*>(object);
    if (slot && slot->getTrack() == this)
        didChange(kind);
}

template <typename Edit>
void GNAudioMixerTrack::editStructure(Edit edit)
{
    // Hands the edit to the mixer, or runs it directly when there is none. The edits capture
    // locals by reference, and setChannelFormat reads one of them right afterwards, so an edit
    // must have finished when this returns.
    if (_mixer)
        _mixer->performStructuralEdit(edit);
    else
        edit();
}

// --- Simple setters -------------------------------------------------------------------------------

void GNAudioMixerTrack::setGainFloatValue(float gain)
{
    // The value in force is read for the undo record before the store replaces it; the setters
    // that follow depend on the same order. The mixing methods load the gain once per call, so a
    // change does not split a block they are adding.
    registerUndoOnce("setGainFloatValue", "vf", getGainFloatValue());
    _gain.store(gain, std::memory_order_relaxed);
    didChange(getGainChangeKind());
}

void GNAudioMixerTrack::setPanFloatValue(float pan)
{
    registerUndoOnce("setPanFloatValue", "vf", getPanFloatValue());
    _pan.store(pan, std::memory_order_relaxed);
    didChange(getPanoramaChangeKind());
}

void GNAudioMixerTrack::setIsMuted(bool muted)
{
    // Undo is registered even when the value stays the same; setMuteWithGroup filters out such
    // calls for groups. The flag itself does not silence anything: updateAudible combines it with
    // solo, recording mode and visibility, and runs before observers are told.
    registerUndoWithSelector("setIsMuted", "vc", _muted);
    _muted = muted;
    updateAudible();
    didChange(getMuteChangeKind());
}

void GNAudioMixerTrack::setIsSolo(bool solo)
{
    // Solo has a meaning only among other tracks, so without a mixer nothing happens. A repeated
    // value returns before undo is registered.
    if (!_mixer || solo == _solo)
        return;
    registerUndoWithSelector("setIsSolo", "vc", _solo);
    _solo = solo;
    // One solo can change the audibility of any track: those without solo fall silent when the
    // first solo goes on and return when the last goes off. All tracks are therefore worked out
    // anew, after the flag has been changed.
    GNList* tracks = _mixer->getTracks();
    for (int32_t i = tracks->getCount() - 1; i >= 0; --i)
        static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(i))->updateAudible();
    didChange(getSoloChangeKind());
}

void GNAudioMixerTrack::setIsRecording(bool recording)
{
    // Arming the track may start an input recording and disarming may end one. updateRecording
    // settles that from the new flag, so the store has to come first.
    registerUndoWithSelector("setIsRecording", "vc", isRecording());
    _recordEnabled.store(recording, std::memory_order_relaxed);
    updateRecording();
    didChange(getRecordingChangeKind());
}

void GNAudioMixerTrack::setIsRoutedToMainOut(bool routed)
{
    registerUndoWithSelector("setIsRoutedToMainOut", "vc", isRoutedToMainOut());
    _routedToMainOut.store(routed, std::memory_order_relaxed);
    updateAudible();
    didChange(getOutChangeKind());
}

void GNAudioMixerTrack::setIsInvisible(bool invisible)
{
    if (invisible == _invisible)
        return;
    registerUndoWithSelector("setIsInvisible", "vc", _invisible);
    _invisible = invisible;
    if (_mixer)
        _mixer->updateVisibleTracks();
    didChange(getConfigurationChangeKind());
}

void GNAudioMixerTrack::setIsApplicationMuted(bool muted)
{
    // Registers no undo and posts no change kind, unlike setIsMuted. It is also left out of the
    // archive, and it counts in updateAudible only when neither a recording mode nor solo nor
    // invisibility decides.
    if (muted == _applicationMuted)
        return;
    _applicationMuted = muted;
    updateAudible();
}

void GNAudioMixerTrack::setIsMarkedForExport(bool marked)
{
    // Changes audibility at once, but does not open or end a recording by itself: switchRecording
    // reads the mark when it next runs.
    _markedForExport = marked;
    updateAudible();
}

void GNAudioMixerTrack::setTitle(GNString* title)
{
    // "Main" is the name that the output strings use for the main out. setOutChannelStringValue
    // tests for it before it considers groups, so a group with this title could not be chosen by
    // name.
    if (getType() == GNAudioMixerGroupTrack && title && title->isEqualToCString("Main")) {
        GNLog("Cannot use %s as a group tracks title.", title->getCString());
        return;
    }
    registerUndoWithSelector("setTitle", "v@", static_cast<GNObject*>(_title.get()));
    _title = title;
    didChange(getTitleChangeKind());
}

void GNAudioMixerTrack::setChannelFormat(GNAudioChannelFormat format)
{
    GN_ASSERT_TEXT(format == GNAudioMono || format == GNAudioStereo, "format == GNAudioMono || format == GNAudioStereo");
    registerUndoWithSelector("setChannelFormat", "vi", _channelFormat);
    bool dropSource = false;
    // The buffers change size: no pass may work on the track meanwhile.
    editStructure([&] {
        // A prepared track is torn down under the old format and built again under the new one, so
        // buffers, slots and source agree. The edit keeps the pass away from the buffers while
        // they are missing.
        const bool wasPrepared = isPrepared();
        if (wasPrepared)
            finishProcessing();
        _channelFormat = format;
        GNAudioProcessor* source = getSourceProcessor();
        if (getType() == GNAudioMixerInstrumentTrack && source) {
            if (source->isRunning())
                source->stop();
            // Prefers the source as a pure generator without input and falls back to equal input
            // and output formats. The order matters for a processor that supports both, and
            // configureSource makes the same choice.
            if (source->supportsChannelFormats(0, format)) {
                source->setInputChannelFormat(0);
                source->setOutputChannelFormat(format);
            } else if (source->supportsChannelFormats(format, format)) {
                source->setInputChannelFormat(format);
                source->setOutputChannelFormat(format);
            } else {
                dropSource = true;
            }
        }
        if (wasPrepared)
            prepareForProcessing();
    });
    // Left until the edit is over, because setOutProcessor waits for the mixer itself and
    // registers its own undo, through which the dropped processor can come back.
    if (dropSource)
        setOutProcessor(nullptr);
    didChange(getChannelFormatChangeKind());
}

// Stops the processor, sets its sizes and formats, and runs it again. If it supports neither
// layout it is left stopped, and processBuffer then treats the track as having no source. Without
// a mixer the buffer size and sample rate stay as they were.
void GNAudioMixerTrack::configureSource(GNAudioProcessor* source)
{
    if (!source)
        return;
    if (source->isRunning())
        source->stop();
    if (_mixer) {
        source->setBufferSize(_mixer->getBufferSize());
        source->setSampleRate(_mixer->getSampleRate());
    }
    if (source->supportsChannelFormats(0, _channelFormat)) {
        source->setInputChannelFormat(0);
        source->setOutputChannelFormat(_channelFormat);
    } else if (source->supportsChannelFormats(_channelFormat, _channelFormat)) {
        source->setInputChannelFormat(_channelFormat);
        source->setOutputChannelFormat(_channelFormat);
    } else {
        return;
    }
    source->run();
}

// Swaps the source without undo, configuration or waiting, for decoding and teardown, when no pass
// may be using it. The new processor is retained before the old one is released, so passing the
// current one again does not free it.
void GNAudioMixerTrack::setSourceDirectly(GNAudioProcessor* processor)
{
    if (processor)
        processor->retain();
    if (GNAudioProcessor* old = _source.exchange(processor, std::memory_order_acq_rel))
        old->release();
}

void GNAudioMixerTrack::setOutProcessor(GNAudioProcessor* processor)
{
    // Replacing a source goes in fixed steps: retain and configure the new one, publish it, wait
    // for the pass, then stop the old one. Stopping earlier would pull the old processor from
    // under a buffer in progress.
    GNAudioProcessor* old = getSourceProcessor();
    registerUndoWithSelector("setOutProcessor", "v@", static_cast<GNObject*>(old));
    if (processor != old) {
        if (processor) {
            processor->retain();
            // Configured before the pass can see it.
            if (isPrepared())
                configureSource(processor);
            else if (_mixer) {
                // In a mixer but not prepared, the processor gets its sizes and stays stopped;
                // prepareForProcessing runs it later.
                if (processor->isRunning())
                    processor->stop();
                processor->setBufferSize(_mixer->getBufferSize());
                processor->setSampleRate(_mixer->getSampleRate());
            }
        }
        _source.store(processor, std::memory_order_release);
        if (old) {
            // The pass in progress may still render it: stopped only after.
            if (_mixer)
                _mixer->waitForProcessing();
            if (isPrepared() && old->isRunning())
                old->stop();
            // Gives up the reference the track held. The undo argument and the caller can still
            // use the object until the pool drains.
            old->autorelease();
        }
    }
    didChange(getConfigurationChangeKind());
}

// Follows the outputs from the proposed group on and answers true when it meets this track. With A
// routed to B and B to C, routing C to A walks A, B, C and finds C. A null group makes no cycle.
bool GNAudioMixerTrack::wouldMakeCycle(GNAudioMixerTrack* groupTrack)
{
    GNAudioMixerTrack* track = groupTrack;
    for (int32_t step = 0; track && step < kLongestRoutingChain; ++step) {
        if (track == this)
            return true;
        track = track->getOutGroupTrack();
    }
    // A chain not at its end after 4096 steps is taken for a cycle that does not include this
    // track, and the routing is refused as well.
    return track != nullptr;
}

void GNAudioMixerTrack::setOutGroupTrackDirectly(GNAudioMixerTrack* track)
{
    // Retained before the exchange, so routing to the group already set does not drop its last
    // reference.
    if (track)
        track->retain();
    // The pass only compares the old one with others; it goes when the pool drains.
    if (GNAudioMixerTrack* old = _outGroupTrack.exchange(track, std::memory_order_acq_rel))
        old->autorelease();
}

void GNAudioMixerTrack::setOutGroupTrack(GNAudioMixerTrack* track)
{
    // Tested before undo is registered, so a refused routing leaves neither a change nor an undo
    // step. Passing null takes the track out of its group.
    if (wouldMakeCycle(track)) {
        GNLog("GNAudioMixerTrack: routing %s to %s would route it into itself.", titleForLog(_title),
            titleForLog(track ? track->getTitle() : nullptr));
        return;
    }
    registerUndoWithSelector("setOutGroupTrack", "v@", static_cast<GNObject*>(getOutGroupTrack()));
    setOutGroupTrackDirectly(track);
    didChange(getOutChangeKind());
}

void GNAudioMixerTrack::setOutChannelStringValue(GNString* name)
{
    // One name selects among three destinations: "Main", a group track by its title, or device
    // channels by their name. The first match in that order wins, and a null name changes nothing.
    if (!name)
        return;
    GNAudioMixerTrack* group = _mixer ? _mixer->getGroupTrackWithTitle(name) : nullptr;
    const bool main = name->isEqualToCString("Main");
    if (!main && group && wouldMakeCycle(group)) {
        GNLog("GNAudioMixerTrack: routing %s to %s would route it into itself.", titleForLog(_title),
            name->getCString());
        return;
    }
    // One string describes whichever destination is in force, so a single undo call can lead back
    // to any of the three.
    registerUndoWithSelector("setOutChannelStringValue", "v@", static_cast<GNObject*>(getOutChannelStringValue()));
    if (main) {
        setOutGroupTrackDirectly(nullptr);
        _routedToMainOut.store(true, std::memory_order_relaxed);
    } else if (group) {
        setOutGroupTrackDirectly(group);
        _routedToMainOut.store(false, std::memory_order_relaxed);
    } else {
        // Any name that is neither "Main" nor a group title counts as device channels. The group
        // link has to go, since getOutChannelStringValue and mixIntoOutput let a group take
        // precedence over the channels. Without a mixer the old channel numbers stay, as nothing
        // can translate the name.
        _routedToMainOut.store(false, std::memory_order_relaxed);
        setOutGroupTrackDirectly(nullptr);
        if (_mixer) {
            _outChannel.store(_mixer->getChannelIndexForString(name), std::memory_order_relaxed);
            _outChannelCount.store(_mixer->getChannelCountForString(name), std::memory_order_relaxed);
        }
    }
    didChange(getOutChangeKind());
}

void GNAudioMixerTrack::setOutChannels(int32_t channel, int32_t count)
{
    _outChannel.store(channel, std::memory_order_relaxed);
    _outChannelCount.store(count, std::memory_order_relaxed);
    _routedToMainOut.store(false, std::memory_order_relaxed);
    didChange(getOutChangeKind());
}

void GNAudioMixerTrack::setInChannelStringValue(GNString* name)
{
    if (!name || !_mixer)
        return;
    registerUndoWithSelector("setInChannelStringValue", "v@", static_cast<GNObject*>(getInChannelStringValue()));
    _inChannel.store(_mixer->getChannelIndexForString(name), std::memory_order_relaxed);
    _inChannelCount.store(_mixer->getChannelCountForString(name), std::memory_order_relaxed);
    didChange(getInChangeKind());
}

void GNAudioMixerTrack::setInChannels(int32_t channel, int32_t count)
{
    // Undo goes through the string setter, because one name holds both the first channel and the
    // count. The name must be built before either number is replaced.
    registerUndoWithSelector("setInChannelStringValue", "v@", static_cast<GNObject*>(getInChannelStringValue()));
    _inChannel.store(channel, std::memory_order_relaxed);
    _inChannelCount.store(count, std::memory_order_relaxed);
    didChange(getInChangeKind());
}

// --- Sends ----------------------------------------------------------------------------------------

int32_t GNAudioMixerTrack::getAuxSendCount() const
{
    return _sends ? _sends->getCount() : 0;
}

float GNAudioMixerTrack::getAuxGainFloatValueAtIndex(int32_t index) const
{
    // Drops the sign, which is the switch and not part of the gain. An off send stored as -0.5
    // therefore reports 0.5, the gain it returns to when switched on.
    return std::fabs(sendValue(_sends, index));
}

bool GNAudioMixerTrack::isAuxBypassingAtIndex(int32_t index) const
{
    // Counts zero as bypassing along with the negative values. An index out of range reads as 0
    // and so reports a gain of 0 and bypassing.
    return !(sendValue(_sends, index) > 0.0f);
}

bool GNAudioMixerTrack::isAuxSendActiveAtIndex(int32_t index) const
{
    return sendValue(_sends, index) > 0.0f;
}

void GNAudioMixerTrack::setAuxGainFloatValueAtIndex(float gain, int32_t index)
{
    if (index < 0 || index >= getAuxSendCount())
        return;
    registerUndoOnce("setAuxGainFloatValueAtIndex", "vfi", getAuxGainFloatValueAtIndex(index), index);
    // The sign of the argument is ignored, since it would otherwise work the switch: with -0.5
    // stored, a new gain of 0.8 or -0.8 gives -0.8 and the send stays off.
    const float magnitude = std::fabs(gain);
    // An off send keeps its sign; one stored as 0.0 takes the gain and turns on.
    storeSendValue(_sends, index, sendValue(_sends, index) < 0.0f ? -magnitude : magnitude);
    didChange(getAuxGainChangeKind());
}

void GNAudioMixerTrack::setIsAuxBypassingAtIndex(bool bypassing, int32_t index)
{
    if (index < 0 || index >= getAuxSendCount())
        return;
    registerUndoWithSelector("setIsAuxBypassingAtIndex", "vci", isAuxBypassingAtIndex(index), index);
    // Switching negates the stored number: 0.5 becomes -0.5 when bypassed and 0.5 again
    // afterwards. A send stored as 0 has no sign to turn and stays 0 either way, until a gain is
    // set.
    const float value = sendValue(_sends, index);
    if ((value < 0.0f && !bypassing) || (value > 0.0f && bypassing))
        storeSendValue(_sends, index, -value);
    didChange(getAuxBypassChangeKind());
}

void GNAudioMixerTrack::updateAuxSends()
{
    // Brings the number of sends in line with the mixer's auxes: missing ones are appended
    // switched off and surplus ones are cut from the end. Without a mixer the wanted count is 0,
    // so the sends are all removed.
    const int32_t count = _mixer ? _mixer->getNumberOfAuxs() : 0;
    const float off = 0.0f;
    while (_sends->getCount() < count)
        _sends->addElement(&off);
    while (_sends->getCount() > count)
        _sends->removeLastElement();
}

void GNAudioMixerTrack::insertAuxSendAtIndex(int32_t index)
{
    const float off = 0.0f;
    // Shifts the later sends up by one, so they keep their gains when an aux is inserted among
    // them. An index beyond either end is moved to that end; updateAuxSends by contrast works at
    // the end alone.
    _sends->insertElementAtIndex(&off, std::clamp(index, 0, _sends->getCount()));
}

void GNAudioMixerTrack::removeAuxSendAtIndex(int32_t index)
{
    if (index >= 0 && index < _sends->getCount())
        _sends->removeElementAtIndex(index);
}

// --- Routing names --------------------------------------------------------------------------------

GNString* GNAudioMixerTrack::getInChannelStringValue()
{
    if (!_mixer)
        return GNString::getEmptyString();
    return _mixer->getStringForChannels(getInChannel(), getInChannelCount());
}

GNString* GNAudioMixerTrack::getOutChannelStringValue()
{
    // Asks in the order mixIntoOutput uses: main out first, then the group, then device channels.
    // An untitled group gives an empty string.
    if (isRoutedToMainOut())
        return staticString("Main");
    if (GNAudioMixerTrack* group = getOutGroupTrack())
        return group->getTitle() ? group->getTitle() : GNString::getEmptyString();
    if (!_mixer)
        return GNString::getEmptyString();
    return _mixer->getStringForChannels(getOutChannel(), getOutChannelCount());
}

// --- Levels ---------------------------------------------------------------------------------------

float GNAudioMixerTrack::getLevel()
{
    // Reading also clears, so a call answers the highest peak since the previous one, and two
    // meters polling the same track would take peaks from each other.
    return _level.exchange(0.0f, std::memory_order_relaxed);
}

void GNAudioMixerTrack::clearLevel()
{
    _level.store(0.0f, std::memory_order_relaxed);
}

void GNAudioMixerTrack::raiseLevel(float magnitude) noexcept
{
    // Keeps two maxima: the level, which getLevel empties, and the peak hold, which among the
    // methods here is zeroed by prepareForProcessing alone.
    if (magnitude > _level.load(std::memory_order_relaxed))
        _level.store(magnitude, std::memory_order_relaxed);
    if (magnitude > _peakHold.load(std::memory_order_relaxed))
        _peakHold.store(magnitude, std::memory_order_relaxed);
}

// --- Slots ----------------------------------------------------------------------------------------

GNAudioMixerInsert* GNAudioMixerTrack::getInsertAtIndex(int32_t index)
{
    return index >= 0 && index < _inserts->getCount() ? static_cast<GNAudioMixerInsert*>(_inserts->getObjectAtIndex(index))
                                                       : nullptr;
}

GNAudioMixerEqualizer* GNAudioMixerTrack::getEqualizerAtIndex(int32_t index)
{
    return index >= 0 && index < _equalizers->getCount()
        ? static_cast<GNAudioMixerEqualizer*>(_equalizers->getObjectAtIndex(index))
        : nullptr;
}

bool GNAudioMixerTrack::hasNoInsertProcessors()
{
    if (getType() == GNAudioMixerReWireTrack)
        return false;
    // Slots beyond the mixer's count are not part of the chain, so a processor in one of them does
    // not count. With 6 slots in the list and a mixer count of 4, the first 4 are looked at.
    // Equalizers are not considered, and a ReWire track answers false in any case.
    const int32_t count = std::min(_inserts->getCount(), _mixer ? _mixer->getNumberOfInserts() : _inserts->getCount());
    for (int32_t i = 0; i < count; ++i)
        if (getInsertAtIndex(i)->getProcessor())
            return false;
    return true;
}

bool GNAudioMixerTrack::usesProcessor(GNAudioProcessor* processor)
{
    // Looks at the source, then at the inserts and equalizers within the mixer's counts, the same
    // slots that publishChain lets the audio thread see.
    if (!processor)
        return false;
    if (processor == getSourceProcessor())
        return true;
    const int32_t inserts = std::min(_inserts->getCount(), _mixer ? _mixer->getNumberOfInserts() : _inserts->getCount());
    for (int32_t i = inserts - 1; i >= 0; --i)
        if (getInsertAtIndex(i)->getProcessor() == processor)
            return true;
    const int32_t equalizers
        = std::min(_equalizers->getCount(), _mixer ? _mixer->getNumberOfEqualizers() : _equalizers->getCount());
    for (int32_t i = equalizers - 1; i >= 0; --i)
        if (getEqualizerAtIndex(i)->getProcessor() == processor)
            return true;
    return false;
}

void GNAudioMixerTrack::publishChain()
{
    // Built complete before it is exchanged, so the audio thread finds either the old chain or the
    // new one and not a half-filled vector. Allocation and deletion stay on the calling thread.
    auto* chain = new Chain;
    const int32_t equalizers
        = std::min(_equalizers->getCount(), _mixer ? _mixer->getNumberOfEqualizers() : _equalizers->getCount());
    const int32_t inserts = std::min(_inserts->getCount(), _mixer ? _mixer->getNumberOfInserts() : _inserts->getCount());
    chain->slots.reserve(static_cast<size_t>(equalizers + inserts));
    for (int32_t i = 0; i < equalizers; ++i)
        chain->slots.push_back(getEqualizerAtIndex(i));
    for (int32_t i = 0; i < inserts; ++i)
        chain->slots.push_back(getInsertAtIndex(i));
    chain->equalizerCount = equalizers;
    Chain* old = _chain.exchange(chain, std::memory_order_seq_cst);
    // A pass may have loaded the old chain just before the exchange. The wait lets it finish with
    // that chain before the chain is deleted; without a mixer there is no pass to wait for.
    if (old && _mixer)
        _mixer->waitForProcessing();
    delete old;
}

void GNAudioMixerTrack::updateProcessingChain()
{
    publishChain();
}

void GNAudioMixerTrack::insertSlot(GNList* list, GNAudioMixerInsert* slot, int32_t index, bool equalizer)
{
    if (!slot)
        return;
    // An insertion is undone by the matching removal, and removeSlot registers the insertion in
    // turn, so undo and redo run through the same two methods.
    registerUndoWithSelector(equalizer ? "_removeEqualizer" : "_removeInsert", "v@", static_cast<GNObject*>(slot));
    // The back link comes first, because preparing a processor takes the track's formats, and
    // changes it posts are forwarded only when the link names this track.
    slot->_setTrack(this);
    // Configured before the pass can reach it.
    if (_mixer && _mixer->isRunning() && isPrepared())
        slot->prepareProcessor();
    list->insertObjectAtIndex(slot, std::clamp(index, 0, list->getCount()));
    publishChain();
    didChange(equalizer ? getEqualizersChangeKind() : getInsertsChangeKind());
}

void GNAudioMixerTrack::removeSlot(GNList* list, GNAudioMixerInsert* slot, bool equalizer)
{
    // Finds the slot by identity. One that is null or in another list gives -1 and nothing is
    // changed or registered.
    const int32_t index = slot ? list->getIndexOfObjectIdenticalTo(slot) : -1;
    if (index < 0)
        return;
    // Records the place as well as the slot, taken before the removal, so undo puts the slot back
    // among its neighbours and keeps the processing order.
    registerUndoWithSelector(equalizer ? "_insertEqualizerAtIndex" : "_insertInsertAtIndex", "v@i",
        static_cast<GNObject*>(slot), index);
    // Lives until the pool drains, and the pass has left it before it stops.
    slot->retain();
    slot->autorelease();
    list->removeObjectAtIndex(index);
    // Returns once the pass no longer uses the chain with this slot. Stopping the processor and
    // clearing the back link must stay after it.
    publishChain();
    if (_mixer && _mixer->isRunning())
        slot->stopProcessor();
    slot->_setTrack(nullptr);
    didChange(equalizer ? getEqualizersChangeKind() : getInsertsChangeKind());
}

void GNAudioMixerTrack::_insertInsertAtIndex(GNAudioMixerInsert* slot, int32_t index)
{
    insertSlot(_inserts, slot, index, false);
}

void GNAudioMixerTrack::_removeInsert(GNAudioMixerInsert* slot)
{
    removeSlot(_inserts, slot, false);
}

void GNAudioMixerTrack::_insertEqualizerAtIndex(GNAudioMixerEqualizer* slot, int32_t index)
{
    insertSlot(_equalizers, slot, index, true);
}

void GNAudioMixerTrack::_removeEqualizer(GNAudioMixerEqualizer* slot)
{
    removeSlot(_equalizers, slot, true);
}

void GNAudioMixerTrack::addInsert()
{
    _insertInsertAtIndex(GNAudioMixerInsert::create(), _inserts->getCount());
}

void GNAudioMixerTrack::addEqualizer()
{
    _insertEqualizerAtIndex(GNAudioMixerEqualizer::create(), _equalizers->getCount());
}

void GNAudioMixerTrack::removeLastEmptySlot(GNList* list, bool equalizer)
{
    const int32_t count = list->getCount();
    if (count == 0)
        return;
    // Spares slots in use where possible. In a list of filled, empty, filled, the middle one goes;
    // if all are filled, the last goes with its processor. An empty list is left alone.
    GNAudioMixerInsert* victim = static_cast<GNAudioMixerInsert*>(list->getLastObject());
    for (int32_t i = count - 1; i >= 0; --i) {
        auto* slot = static_cast<GNAudioMixerInsert*>(list->getObjectAtIndex(i));
        if (!slot->getProcessor()) {
            victim = slot;
            break;
        }
    }
    removeSlot(list, victim, equalizer);
}

void GNAudioMixerTrack::removeLastEmptyInsert()
{
    removeLastEmptySlot(_inserts, false);
}

void GNAudioMixerTrack::removeLastEmptyEqualizer()
{
    removeLastEmptySlot(_equalizers, true);
}

void GNAudioMixerTrack::updateInsertSlots()
{
    // Adding and removing go through the undoable slot methods. Without a mixer the wanted count
    // is the present one, so neither loop runs.
    const int32_t count = _mixer ? _mixer->getNumberOfInserts() : _inserts->getCount();
    while (_inserts->getCount() < count)
        addInsert();
    while (_inserts->getCount() > count)
        removeLastEmptyInsert();
    // Needed even when neither loop ran: a chain made under a mixer count of 2 from a list of 4
    // holds two slots, and once the count is 4 the list already fits while the chain does not.
    publishChain();
}

void GNAudioMixerTrack::updateEqualizerSlots()
{
    // The equalizer side of updateInsertSlots, down to the closing publication for a list that
    // fits already.
    const int32_t count = _mixer ? _mixer->getNumberOfEqualizers() : _equalizers->getCount();
    while (_equalizers->getCount() < count)
        addEqualizer();
    while (_equalizers->getCount() > count)
        removeLastEmptyEqualizer();
    publishChain();
}

// --- Type, mixer and ReWire -----------------------------------------------------------------------

void GNAudioMixerTrack::_setMixer(GNAudioMixer* mixer)
{
    // Sets the link alone. Sends, slot counts and audibility also depend on the mixer and are
    // brought up to date by their own update methods.
    registerUndoWithSelector("_setMixer", "v@", static_cast<GNObject*>(_mixer.get()));
    _mixer = mixer;
}

void GNAudioMixerTrack::setType(int32_t type)
{
    if (type == getType())
        return;
    // The limit is tested before anything changes, so a refused track keeps its type. Loading an
    // archive does not come through here.
    if (type == GNAudioMixerGroupTrack && _mixer && _mixer->getNumberOfGroupTracks() >= GNAudioMixer::kMaxGroupTracks) {
        GNLog("GNAudioMixerTrack: a mixer holds at most %d group tracks.", GNAudioMixer::kMaxGroupTracks);
        return;
    }
    editStructure([&] {
        _type.store(type, std::memory_order_relaxed);
        // An instrument needs a queue and a pool of events before collectMidiEvents can deliver
        // anything. A prepared track must get its pool now, since prepareForProcessing has already
        // run; otherwise preparation makes it. Any other type gives up the queue.
        if (type == GNAudioMixerInstrumentTrack) {
            if (!_midiQueue) {
                _midiQueue = GNMidiQueue::allocAndInit();
                _midiQueue->setCopiesPackets(true);
            }
            if (isPrepared())
                makeEventPool();
        } else {
            _midiQueue.reset();
        }
    });
}

void GNAudioMixerTrack::lookUpReWireProcessor()
{
    // Looks the processor up once and keeps it. A null result is tried again at the next
    // preparation.
    if (!_reWireProcessor)
        _reWireProcessor = GNReWireAudioProcessor::getProcessorWithDeviceName(_reWireDeviceName);
    GNReWireAudioProcessor* processor = _reWireProcessor;
    if (!processor || !_mixer)
        return;
    // Buffer size and sample rate are set while the processor is stopped; one already running,
    // perhaps for another track, keeps its settings.
    if (!processor->isRunning()) {
        processor->setBufferSize(_mixer->getBufferSize());
        processor->setSampleRate(_mixer->getSampleRate());
    }
    // Enables the channels this track reads: for a first channel of 4, a mono track enables 4 and
    // a stereo track 4 and 5.
    processor->setChannelEnabled(_reWireFirstChannel, true);
    if (_channelFormat == GNAudioStereo)
        processor->setChannelEnabled(_reWireFirstChannel + 1, true);
}

void GNAudioMixerTrack::setReWireSource(GNString* deviceName, int32_t firstChannel)
{
    // Device, channel and type are set before the format, because setChannelFormat may prepare the
    // track again, and that preparation enables channels from these very fields.
    setType(GNAudioMixerReWireTrack);
    editStructure([&] {
        _reWireFirstChannel = firstChannel;
        _reWireDeviceName = deviceName;
        _reWireProcessor = GNReWireAudioProcessor::getProcessorWithDeviceName(deviceName);
    });
    GNReWireAudioProcessor* processor = _reWireProcessor;
    setChannelFormat(processor && processor->isStereoChannelActive(firstChannel) ? GNAudioStereo : GNAudioMono);
}

// --- Audibility and groups --------------------------------------------------------------------------

void GNAudioMixerTrack::updateAudible()
{
    // Decides whether the track is worked at all. A recording mode of 1 or 2 comes first and looks
    // at the export mark; otherwise solo or invisibility makes the track audible even when muted,
    // and only then do the mutes and the solo of other tracks count.
    const int32_t mode = _mixer ? _mixer->getRecordingMode() : 0;
    bool audible = false;
    if (mode == 2) {
        audible = _markedForExport;
        // A track feeding a marked group has to be worked too, or the group would have nothing to
        // sum. If a track goes to group A and A to a marked group B, the walk reaches B and the
        // track is audible unless it is muted itself. The step limit ends the walk in a damaged,
        // circular routing.
        if (!audible && !_muted) {
            GNAudioMixerTrack* group = getOutGroupTrack();
            for (int32_t step = 0; group && step < kLongestRoutingChain && !audible; ++step) {
                audible = group->isMarkedForExport();
                group = group->getOutGroupTrack();
            }
        }
    } else if (mode == 1) {
        audible = _markedForExport;
    } else if (_solo || _invisible) {
        audible = true;
    } else {
        audible = !_muted && !_applicationMuted && !(_mixer && _mixer->isAnyTrackSolo());
    }
    // Overrules the decisions above, mute included.
    if (_mixer && _mixer->getPermanentlyProcessedTrack() == this)
        audible = true;
    // An unchanged result ends here, so setters may call this freely without resetting effects or
    // posting notifications again.
    if (audible == isAudible())
        return;
    // The chain resets at the track's next buffer, on the audio thread.
    if (isPrepared())
        _resetRequested.store(true, std::memory_order_release);
    else
        resetProcessingChain();
    const bool deviceRuns = _mixer && _mixer->isDeviceRunning();
    if (!audible) {
        // The notifications are ordered around the flag: a pause is announced after the track has
        // become inaudible, a resumption before it becomes audible. Receivers can thus act before
        // sound returns.
        _audible.store(false, std::memory_order_relaxed);
        if (deviceRuns)
            postNow(GNAudioMixerGetDidPauseProcessingNotification(), this);
    } else {
        if (deviceRuns)
            postNow(GNAudioMixerGetWillResumeProcessingNotification(), this);
        _audible.store(true, std::memory_order_relaxed);
    }
}

// --- Recording ---------------------------------------------------------------------------------

bool GNAudioMixerTrack::updateRecording()
{
    // With a mixer the switching goes through the mixer. Alone, the track ends its own recordings
    // straight away, as no pass can be writing to them.
    if (_mixer)
        return _mixer->updateTrackRecordings(this);
    std::vector<GNRef<GNAudioMixerTrack>> ended;
    const bool started = switchRecording(ended);
    for (const GNRef<GNAudioMixerTrack>& track : ended)
        track->finishRecording();
    return started;
}

bool GNAudioMixerTrack::switchRecording(std::vector<GNRef<GNAudioMixerTrack>>& ended)
{
    // Turns recordings on and off but does not close files: a track whose recording ended goes
    // into the list, and the caller must call finishRecording on it once the audio thread has left
    // the file. The answer is false when a wanted recording could not be opened. A track entered
    // twice does no harm, since the second finishRecording finds no file.
    updateAudible();
    const int32_t mode = _mixer ? _mixer->getRecordingMode() : GNAudioMixerRecordingOff;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const bool playing = manager->isPlaying() || manager->isGoingToPlay();
    bool started = true;

    // Input recording needs the armed track, the right mixer mode and a running or starting
    // transport. When any of them goes away the recording ends. Without a mixer the mode is off,
    // so recordings can end but not begin.
    const bool inputWanted = isRecording() && mode == GNAudioMixerRecordTrackInputs && playing;
    if (!isRecordingInput() && inputWanted) {
        started &= startInputRecording();
    } else if (isRecordingInput() && !inputWanted) {
        _inputRecording.store(false, std::memory_order_seq_cst);
        ended.emplace_back(this);
    }

    const bool outputWanted = _markedForExport && mode == GNAudioMixerRecordTrackOutputs && playing;
    // The file is open and has its write buffers before the switch goes on, because the audio
    // thread may write as soon as it sees the switch. Offline no write buffers are made, and
    // writeRecording then appends directly.
    if (!isRecordingOutput() && outputWanted) {
        GNSoundFile* file = openTrackRecordingFile();
        if (file && !_mixer->recordsOffline())
            file->openWriteBuffers(std::max(_mixer->getBufferSize(), 1), 10.0);
        if (file)
            _outputRecording.store(true, std::memory_order_seq_cst);
        started &= file != nullptr;
    } else if (isRecordingOutput() && !outputWanted) {
        _outputRecording.store(false, std::memory_order_seq_cst);
        ended.emplace_back(this);
    }
    return started;
}

void GNAudioMixerTrack::readRecordingSwitch() noexcept
{
    // Reads the switches into plain members that do not yet affect processing. takeRecordingSwitch
    // makes them count, so a switch turned in the middle of a pass has no effect before the next
    // time it is taken.
    _inputSwitchRead = _inputRecording.load(std::memory_order_seq_cst);
    _outputSwitchRead = _outputRecording.load(std::memory_order_seq_cst);
}

void GNAudioMixerTrack::takeRecordingSwitch() noexcept
{
    // From here on recordsInputInPass and recordsOutputInPass answer by the values read earlier,
    // not by the live switches, so they hold steady through the pass.
    _inputRecordingInPass.store(_inputSwitchRead, std::memory_order_relaxed);
    _outputRecordingInPass.store(_outputSwitchRead, std::memory_order_relaxed);
}

bool GNAudioMixerTrack::recordsInputInPass() const noexcept
{
    return _inputRecordingInPass.load(std::memory_order_relaxed) && _mixer && _mixer->passRecords();
}

bool GNAudioMixerTrack::recordsOutputInPass() const noexcept
{
    return _outputRecordingInPass.load(std::memory_order_relaxed) && _mixer && _mixer->passRecords();
}

bool GNAudioMixerTrack::startInputRecording()
{
    // Answers true if the track is recording already, without opening a second file. The input
    // switch is set last, when file, buffers and log text are ready for the audio thread.
    if (isRecordingInput())
        return true;
    GNSoundFile* file = openTrackRecordingFile();
    if (!file)
        return false;
    if (!_mixer->recordsOffline())
        file->openWriteBuffers(std::max(_mixer->getBufferSize(), 1), 10.0);
    GNAudioDevice* device = GNAudioDevice::getCurrentDevice();
    GNString* name = device ? device->getName() : nullptr;
    // Copied into a fixed array so that receiveDeviceInput can log the name without going to the
    // device. A long name is cut to fit.
    snprintf(_hardwareDescription, sizeof _hardwareDescription, "%s", name ? name->getCString() : "no device");
    _songTimeMissingLogged.store(false, std::memory_order_relaxed);
    _inputRecording.store(true, std::memory_order_seq_cst);
    return true;
}

void GNAudioMixerTrack::setRecordingFilePath(GNFilePath* path)
{
    _recordingPath = path;
}

GNFilePath* GNAudioMixerTrack::getRecordingFilePath()
{
    // A path set explicitly is used as it is, even if a file exists there. Otherwise a free name
    // is sought in the mixer's recording folder, from the track's title or "Soundfile" when that
    // gives nothing usable.
    if (_recordingPath)
        return _recordingPath;
    if (!_mixer)
        return nullptr;
    GNString* base = _title ? GNCreateValidFileName(_title) : nullptr;
    if (!base || base->getLength() == 0)
        base = staticString("Soundfile");
    GNFilePath* folder = _mixer->getRecordingDirectory();
    if (!folder)
        return nullptr;
    if (!folder->isDirectory())
        GNLog("No Dir");
    if (!folder->getPosixPath())
        GNLog("No posixPath");
    GNFileType* type = GNSoundFile::getFileTypeForFileFormat(_mixer->getSoundFileFormat());
    GNString* extension = type ? type->getDefaultExtension() : nullptr;
    // Takes the first number that names neither a file nor a folder. For the title "Bass" with
    // Bass_1 present, the answer is Bass_2 with the format's extension. When all numbers are taken
    // it is null, which openTrackRecordingFile reports as a missing path.
    for (int32_t i = 1; i <= 99998; ++i) {
        // The title is text, never a format: "50% mix" stays as it is.
        GNString* name = GNString::createWithFormat("%@_%d", base, i);
        if (extension && extension->getLength() > 0)
            name = GNString::createWithFormat("%@.%@", name, extension);
        GNFilePath* path = folder->getPathToFileWithName(name);
        if (path && !path->isFile() && !path->isDirectory())
            return path;
    }
    return nullptr;
}

GNSoundFile* GNAudioMixerTrack::openTrackRecordingFile()
{
    GNDictionary* info = GNDictionary::create();
    _hasSamples = false;
    // Closes and drops a file still held from before, so the new one does not overwrite its
    // pointer.
    dropRecordingFile();
    GNAudioDevice* device = _mixer ? _mixer->getDevice() : nullptr;
    if (!device) {
        const char* line = "Track: Cannot record, no device or mixer set.";
        if (_mixer)
            _mixer->reportRecordingFailure(staticString(line));
        else
            GNLog("%s", line);
        return nullptr;
    }
    // Forgets the start time of the previous recording, so that takeStartStamp accepts the first
    // stamp of this one.
    _hasStartStamp.store(false, std::memory_order_release);
    GNFilePath* path = getRecordingFilePath();
    if (!path) {
        _mixer->reportRecordingFailure(staticString("Track: Cannot record, no path set."));
        return nullptr;
    }
    int32_t channels = 0;
    // An input recording gets the number of input channels, an output recording the track's own
    // format. In other modes there is nothing to record, and the failure is reported before a file
    // is made.
    switch (_mixer->getRecordingMode()) {
    case GNAudioMixerRecordTrackInputs: channels = getInChannelCount(); break;
    case GNAudioMixerRecordTrackOutputs: channels = _channelFormat; break;
    default:
        _mixer->reportRecordingFailure(staticString(
            "Track: Cannot record, no channel format available (mixers recording mode not appropriate)."));
        return nullptr;
    }
    GNOwned<GNSoundFile> file = GNSoundFile::allocAndInit();
    // Carries the text of a raised exception out of the guarded block, so reporting and returning
    // happen after it. The file not yet detached is released by its holder.
    GNString* failure = nullptr;
    GN_DURING
        file->openForWriting(path, _mixer->getSoundFileFormat(), channels == 2 ? GNAudioStereo : GNAudioMono,
            device->getSampleRate(), _mixer->getSoundFileSampleFormat(), _mixer->getSoundFileSplitsStereo(), info);
    GN_HANDLER
        GNString* reason = localException->getReason();
        failure = GNString::createWithFormat("Canot open soundfile for recording (%@)",
            reason ? reason : GNString::getEmptyString());
    GN_ENDHANDLER
    if (failure) {
        _mixer->reportRecordingFailure(failure);
        return nullptr;
    }
    GNSoundFile* opened = file.detach();
    // The track now owns one reference through this pointer. finishRecording and dropRecordingFile
    // both take it by exchange, so just one of them closes and releases the file.
    _recordingFile.store(opened, std::memory_order_release);
    return opened;
}

void GNAudioMixerTrack::dropRecordingFile()
{
    // Closes a file without queueing it as a finished recording or telling the delegate. A failure
    // to close is logged, and the reference is released all the same.
    GNSoundFile* file = _recordingFile.exchange(nullptr, std::memory_order_acq_rel);
    if (!file)
        return;
    GN_DURING
        file->close();
    GN_HANDLER
        GNLog("Track: a recording file could not be closed.");
    GN_ENDHANDLER
    file->release();
}

void GNAudioMixerTrack::finishRecording()
{
    // Taking the pointer out makes a second call harmless and hides the file from writeRecording.
    // The pass must have left it by then, as closing follows.
    GNSoundFile* taken = _recordingFile.exchange(nullptr, std::memory_order_acq_rel);
    if (!taken)
        return;
    GNRef<GNSoundFile> file = GNRef<GNSoundFile>::adopt(taken);
    // The delegate hears of the file before it is closed, and also when it turns out to hold no
    // samples and is deleted below.
    if (GNAudioMixerDelegate* delegate = _mixer ? _mixer->getDelegate() : nullptr)
        delegate->audioMixerDidFinishRecording(_mixer.get(), this, file);
    GN_DURING
        file->close();
    GN_HANDLER
        GNString* reason = localException->getReason();
        GNString* line = GNString::createWithFormat("Track: The recording could not be completed. %@",
            reason ? reason : GNString::getEmptyString());
        if (_mixer)
            _mixer->reportRecordingFailure(line);
        else
            GNLog("%s", line->getCString());
    GN_ENDHANDLER
    _hasSamples = file->getSampleCount() > 0;
    // An empty recording leaves here without entering the queue. In split stereo the samples lie
    // in two files, so both channel paths are cleaned up.
    if (!_hasSamples) {
        // Nothing was recorded: no empty file is left behind.
        for (int32_t channel = 0; channel < (file->getSplitStereoMode() ? 2 : 1); ++channel)
            if (GNFilePath* path = file->getFilePathOfChannel(channel); path && path->isFile())
                path->deleteFile();
        return;
    }
    // The stamp is copied because the track uses the same stamp object again for its next
    // recording, while this file waits in the queue. Without a start stamp the file is queued with
    // no recording time.
    if (_hasStartStamp.load(std::memory_order_acquire)) {
        GNOwned<GNAudioTimeStamp> start = GNAudioTimeStamp::allocAndInit();
        start->setWithTimeStamp(_startStamp);
        file->getChunks()->setObjectForKey(start.get(), staticString("recordingTime"));
    }
    _finishedRecordings->addObject(file);
}

bool GNAudioMixerTrack::hasFinishedRecordings() const
{
    return _finishedRecordings && _finishedRecordings->getCount() > 0;
}

GNSoundFile* GNAudioMixerTrack::dequeueRecording()
{
    if (!hasFinishedRecordings())
        return nullptr;
    // Recordings leave in the order they were finished. The retain keeps the file alive while the
    // list lets go of it; the caller receives it autoreleased and must retain it to keep it.
    GNObject* oldest = _finishedRecordings->getObjectAtIndex(0);
    oldest->retain();
    _finishedRecordings->removeObjectAtIndex(0);
    oldest->autorelease();
    return static_cast<GNSoundFile*>(oldest);
}

template <typename Visit>
void GNAudioMixerTrack::forEachGroupMember(Visit visit)
{
    // Visits the direct members alone, and none for a track that is not a group. Nested groups are
    // reached because the visitors call it again on each member.
    if (getType() != GNAudioMixerGroupTrack || !_mixer)
        return;
    GNList* members = _mixer->getTracksRoutedToGroupTrack(this);
    for (int32_t i = 0; i < members->getCount(); ++i)
        visit(static_cast<GNAudioMixerTrack*>(members->getObjectAtIndex(i)));
}

void GNAudioMixerTrack::setMuteWithGroup(bool muted)
{
    // The entry for muting one track together with what feeds it: members first, to any depth,
    // then the track itself. A member already in the wanted state ends the descent there, so its
    // own members are left as they are.
    if (muted == _muted)
        return;
    forEachGroupMember([&](GNAudioMixerTrack* member) { member->setMuteOfGroupMember(muted); });
    if (GNAudioMixerTrack* group = _mixer ? getOutGroupTrack() : nullptr)
        GN_ASSERT_TEXT(group->getType() == GNAudioMixerGroupTrack, "_type == GNAudioMixerGroupTrack");
    setIsMuted(muted);
}

void GNAudioMixerTrack::setMuteOfGroupMember(bool muted)
{
    if (muted == _muted)
        return;
    forEachGroupMember([&](GNAudioMixerTrack* member) { member->setMuteOfGroupMember(muted); });
    setIsMuted(muted);
}

void GNAudioMixerTrack::setSoloWithGroup(bool solo)
{
    // Spreads solo both ways: down to the members when this is a group, and up to the group it
    // feeds. Without the way up, the group would be silenced by the very solo of its member.
    if (solo == _solo)
        return;
    forEachGroupMember([&](GNAudioMixerTrack* member) { member->setSoloOfGroupMember(solo); });
    // Must come before setIsSolo, because updateGroupTrackSolo counts on the caller's flag being
    // still unchanged.
    if (GNAudioMixerTrack* group = getOutGroupTrack())
        group->updateGroupTrackSolo(solo);
    setIsSolo(solo);
}

void GNAudioMixerTrack::setSoloOfGroupMember(bool solo)
{
    if (solo == _solo)
        return;
    forEachGroupMember([&](GNAudioMixerTrack* member) { member->setSoloOfGroupMember(solo); });
    setIsSolo(solo);
}

void GNAudioMixerTrack::updateGroupTrackSolo(bool solo)
{
    GN_ASSERT_TEXT(getType() == GNAudioMixerGroupTrack, "_type == GNAudioMixerGroupTrack");
    // Starts from the present state, so without a mixer a member losing solo leaves the group as
    // it is.
    bool wanted = _solo;
    if (solo) {
        wanted = true;
    } else if (_mixer) {
        // The calling member has not cleared its own flag yet.
        int32_t soloed = 0;
        // With two members soloed, the first to go still finds a count of 2 and the group keeps
        // its solo; the second finds 1, which is itself, and the group loses it.
        forEachGroupMember([&](GNAudioMixerTrack* member) { soloed += member->isSolo() ? 1 : 0; });
        if (soloed <= 1)
            wanted = false;
    }
    if (wanted == _solo)
        return;
    // Goes upwards before this group's own flag changes, so the next group counts by the same
    // rule.
    if (GNAudioMixerTrack* group = getOutGroupTrack())
        group->updateGroupTrackSolo(wanted);
    setIsSolo(wanted);
}

// --- Preparation ----------------------------------------------------------------------------------

void GNAudioMixerTrack::freeBuffers()
{
    // Leaves null pointers, so it can run twice and prepareForProcessing can call it before
    // allocating afresh. The pass must not be working on the track.
    for (float** block : { &_buffers[0], &_buffers[1], &_recordingBuffers[0], &_recordingBuffers[1] }) {
        GNFree(*block);
        *block = nullptr;
    }
}

void GNAudioMixerTrack::makeEventPool()
{
    // The events, their MIDI events and the list's capacity are made ahead, so the audio thread
    // reuses them without allocating. An existing pool is kept.
    if (!_eventPool.empty())
        return;
    _eventPool.reserve(kEventPoolSize);
    for (int32_t i = 0; i < kEventPoolSize; ++i) {
        GNAudioProcessorEvent* event = GNAudioProcessorEvent::allocAndInit().detach();
        GNOwned<GNMidiEvent> midiEvent = GNMidiEvent::allocAndInit();
        event->setMidiEvent(midiEvent.get(), 0);
        _eventPool.push_back(event);
    }
    _bufferEvents = GNList::allocAndInit();
    _bufferEvents->ensureCapacity(kEventPoolSize);
}

void GNAudioMixerTrack::freeEventPool()
{
    // The source was handed this list by processBuffer, so it must let go of it before the list
    // and the events are released.
    if (GNAudioProcessor* source = getSourceProcessor())
        if (_bufferEvents)
            source->setBufferEvents(nullptr);
    _bufferEvents.reset();
    for (GNAudioProcessorEvent* event : _eventPool)
        event->release();
    _eventPool.clear();
}

void GNAudioMixerTrack::prepareForProcessing()
{
    if (isAudible())
        postNow(GNAudioMixerGetWillStartProcessingNotification(), this);
    freeBuffers();
    // Sizes all four blocks by the mixer's buffer size at this moment. A new buffer size requires
    // preparing again, and a pass must not hand the track more frames than this.
    _bufferFrames = _mixer ? _mixer->getBufferSize() : 0;
    _buffers[0] = newBlock(_bufferFrames);
    _buffers[1] = newBlock(_bufferFrames);
    _recordingBuffers[0] = newBlock(_bufferFrames);
    _recordingBuffers[1] = newBlock(_bufferFrames);
    for (GNList* list : { _inserts.get(), _equalizers.get() })
        for (int32_t i = 0; i < list->getCount(); ++i)
            static_cast<GNAudioMixerInsert*>(list->getObjectAtIndex(i))->prepareProcessor();
    configureSource(getSourceProcessor());
    _peakHold.store(0.0f, std::memory_order_relaxed);
    if (getType() == GNAudioMixerReWireTrack)
        lookUpReWireProcessor();
    if (getType() == GNAudioMixerInstrumentTrack)
        makeEventPool();
    // Set last, with release order, so a pass that sees the flag also sees the buffers, the
    // configured processors and the event pool.
    _prepared.store(true, std::memory_order_release);
}

void GNAudioMixerTrack::finishProcessing()
{
    // Mirrors the preparation: the flag goes off first, then the processors stop, and the buffers
    // are freed last. The flag does not stop a pass already past its test, so callers must keep
    // the pass away, as setChannelFormat does through editStructure.
    _prepared.store(false, std::memory_order_release);
    if (getType() == GNAudioMixerReWireTrack && _reWireProcessor && _reWireProcessor->isRunning())
        _reWireProcessor->stop();
    GNAudioProcessor* source = getSourceProcessor();
    if (source && source->isRunning())
        source->stop();
    for (GNList* list : { _equalizers.get(), _inserts.get() })
        for (int32_t i = 0; i < list->getCount(); ++i)
            static_cast<GNAudioMixerInsert*>(list->getObjectAtIndex(i))->stopProcessor();
    freeBuffers();
    if (isAudible())
        postNow(GNAudioMixerGetDidStopProcessingNotification(), this);
}

// --- The buffer -------------------------------------------------------------------------------------

void GNAudioMixerTrack::resetProcessingChain()
{
    // Clears what the processors still carry from earlier sound. On a prepared track it is called
    // from processBuffer, by request of updateAudible or after idling; on an unprepared one
    // updateAudible calls it directly.
    if (GNAudioProcessor* source = getSourceProcessor())
        source->reset();
    Chain* chain = _chain.load(std::memory_order_acquire);
    if (!chain)
        return;
    // Inserts from the last, then equalizers from the last.
    for (size_t i = chain->slots.size(); i > static_cast<size_t>(chain->equalizerCount); --i)
        chain->slots[i - 1]->resetProcessor();
    for (int32_t i = chain->equalizerCount; i > 0; --i)
        chain->slots[static_cast<size_t>(i - 1)]->resetProcessor();
}

void GNAudioMixerTrack::clearBuffers() noexcept
{
    // Clears the full prepared length and not just the frames of the current pass. A mono track
    // leaves its second channel alone, since the mixing methods read that one for stereo only.
    const int32_t channels = _channelFormat == GNAudioStereo ? 2 : 1;
    for (int32_t c = 0; c < channels; ++c) {
        clearBlock(_buffers[c], _bufferFrames);
        clearBlock(_recordingBuffers[c], _bufferFrames);
    }
}

void GNAudioMixerTrack::workSlots(int32_t frameCount)
{
    // Every slot gets the same buffers, so each works on what the one before it left: equalizers
    // first, then inserts in list order.
    Chain* chain = _chain.load(std::memory_order_acquire);
    if (!chain)
        return;
    for (GNAudioMixerInsert* slot : chain->slots)
        slot->processInPlace(_buffers, frameCount);
}

void GNAudioMixerTrack::collectMidiEvents(int32_t frameCount) noexcept
{
    GNList* events = _bufferEvents;
    GNMidiQueue* queue = _midiQueue;
    if (!events || !queue)
        return;
    events->removeAllObjects();
    GNAudioTimeStamp* stamp = GNAudioTimeManager::getSharedTimeManager()->getTimeStamp();
    const double sampleRate = _mixer ? _mixer->getSampleRate() : 0.0;
    double start = 0.0;
    // Without a valid system time or a sample rate, arrival times cannot be placed, and the events
    // all go to the start of the buffer.
    bool timed = stamp && stamp->isSystemTimeValid() && sampleRate > 0.0;
    if (timed) {
        start = stamp->getSystemTime();
        timed = start + frameCount / sampleRate != 0.0;
    }
    // The pool limits how many events one buffer takes. Once it is used up the loop ends and the
    // rest waits in the queue for the next buffer; skipped messages use up no pool event.
    for (size_t used = 0; used < _eventPool.size();) {
        double time = 0.0;
        GNMidiEvent* received = queue->dequeueEventForAudioThread(&time, nullptr);
        if (!received)
            break;
        // An instrument takes channel and system messages of three bytes at
        // most; system-exclusive data has no place in the pool.
        if (received->isSystemExclusive())
            continue;
        int32_t offset = 0;
        if (timed) {
            // Turns an arrival time into a frame. At 48000 Hz, an event 0.005 seconds after the
            // start lands on frame 240. With a buffer of 128 frames that lies outside, so it is
            // played at frame 0 instead of being dropped.
            const double position = (time - start) * sampleRate;
            if (position >= 0.0 && position < frameCount)
                offset = static_cast<int32_t>(position);
        }
        GNAudioProcessorEvent* event = _eventPool[used++];
        GNMidiEvent* copy = event->getMidiEvent();
        copy->setBytes(received->getStatus(), received->getParameter1(), received->getParameter2());
        event->setMidiEvent(copy, offset);
        events->addObject(event);
    }
}

void GNAudioMixerTrack::processBuffer(int32_t frameCount)
{
    if (!isPrepared())
        return;
    // The exchange takes the request and clears it in one step, so one request causes one reset,
    // before this buffer is worked.
    if (_resetRequested.exchange(false, std::memory_order_acq_rel))
        resetProcessingChain();
    // An inaudible track still leaves silence behind, so a reader of its buffers does not find the
    // previous pass.
    if (!isAudible()) {
        clearBuffers();
        return;
    }
    Chain* chain = _chain.load(std::memory_order_acquire);
    if (chain)
        for (GNAudioMixerInsert* slot : chain->slots)
            slot->processQueuedEvents();
    GNAudioProcessor* source = getSourceProcessor();
    // A source that could not be configured is left stopped, and is treated from here on as if
    // there were none.
    if (source && !source->isRunning())
        source = nullptr;
    switch (getType()) {
    case GNAudioMixerAudioTrack:
        if (isRecording()) {
            // When playing through, receiveDeviceInput has put the live input into these buffers,
            // and clearing would erase it. Otherwise they are emptied so that old sound does not
            // remain.
            if (!_mixer->isPlayingThrough())
                clearBuffers();
            GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
            GNAudioTimeStamp* stamp = manager->getTimeStamp();
            // While inputs record, inside the punch range the input passes
            // unchanged.
            if (source && _mixer->passTransportPlaying() && stamp && stamp->isSongTimeValid()
                && !(_mixer->getRecordingMode() == GNAudioMixerRecordTrackInputs
                    && !_mixer->isOutsidePunchRange(stamp->getSongTime())))
                source->process(_buffers, _buffers, frameCount);
            _idleCountdown = kCountdownReload;
            _idle = false;
        } else if (source && _mixer->passProcessingActive()) {
            source->renderOutput(_buffers, frameCount);
            int32_t rangeStart = 0;
            int32_t rangeLength = 0;
            source->getProcessingRange(&rangeStart, &rangeLength);
            // The source is needed while it has a range to process, its output is recorded, it is
            // marked for export, or the mixer wants the track worked permanently. Any of these
            // refills the countdown.
            const bool busy = rangeLength > 0 || recordsOutputInPass() || _markedForExport
                || _mixer->getPermanentlyProcessedTrack() == this;
            // Ten idle buffers are still summed; the eleventh stops.
            if (busy) {
                // The countdown has run out, so the slots may have stood still in the meantime.
                // Resetting keeps tails from before the pause out of the new sound.
                if (_idleCountdown == 0)
                    resetProcessingChain();
                _idleCountdown = kCountdownReload;
                _idle = false;
            } else if (_idleCountdown == 0) {
                // Returns before the slots are worked, which saves their time, and mixIntoOutput
                // skips an idle audio track.
                _idle = true;
                return;
            } else {
                --_idleCountdown;
            }
        } else {
            clearBuffers();
        }
        break;
    case GNAudioMixerGroupTrack: {
        // A group begins at silence and adds its members' buffers, each with that member's gain
        // and pan. The members must have been worked earlier in the same pass, or their sound of
        // the previous pass would be summed.
        clearBuffers();
        int32_t count = 0;
        GNAudioMixerTrack* const* tracks = _mixer->getProcessingTracks(&count);
        for (int32_t t = 0; t < count; ++t)
            if (tracks[t]->getOutGroupTrack() == this)
                tracks[t]->mixIntoGroupTrack(this, _buffers, frameCount);
        break;
    }
    case GNAudioMixerInstrumentTrack:
        if (source) {
            collectMidiEvents(frameCount);
            // Hands over the list filled just before. The source processes its queued events ahead
            // of rendering, so both precede renderOutput.
            source->setBufferEvents(_bufferEvents);
            source->processQueuedEvents();
            source->renderOutput(_buffers, frameCount);
        } else {
            clearBuffers();
        }
        break;
    default:
        // The processor is looked up on the user-interface thread only.
        if (GNReWireAudioProcessor* processor = _reWireProcessor)
            processor->readChannels(_buffers, _reWireFirstChannel, _channelFormat == GNAudioStereo ? 2 : 1, frameCount);
        else
            clearBuffers();
        break;
    }
    // Comes after the type-specific filling, so the slots treat instrument, group, ReWire and
    // audio sound alike, and what is recorded next includes their effect.
    workSlots(frameCount);
    if (recordsOutputInPass() && _mixer)
        recordOutput();
}

void GNAudioMixerTrack::recordOutput()
{
    // Limited to the prepared length, since the mixer's count of frames to write is set
    // independently of this track's buffers.
    const int32_t frames = std::min(_mixer->getFramesToWrite(), _bufferFrames);
    if (frames <= 0)
        return;
    const float gain = getGainFloatValue();
    if (_channelFormat == GNAudioStereo) {
        const float pan = getPanFloatValue();
        const float leftGain = gain * leftFactor(pan);
        const float rightGain = gain * rightFactor(pan);
        for (int32_t i = 0; i < frames; ++i) {
            // Gain and pan go into separate buffers, because the track's own buffers are mixed
            // afterwards with gain and pan of their own. Writing in place would apply them twice.
            // With gain 0.5 and pan 0.5 the file gets 0.25 of the left and 0.5 of the right side.
            _recordingBuffers[0][i] = leftGain * _buffers[0][i];
            _recordingBuffers[1][i] = rightGain * _buffers[1][i];
        }
    } else {
        for (int32_t i = 0; i < frames; ++i)
            _recordingBuffers[0][i] = gain * _buffers[0][i];
    }
    writeRecording(_recordingBuffers, frames);
}

void GNAudioMixerTrack::writeRecording(const float* const* blocks, int32_t frameCount)
{
    GNSoundFile* file = getRecordingSoundFile();
    if (!file || frameCount <= 0)
        return;
    // Offline the rendering thread may write; in real time the write
    // buffers take the blocks and the user-interface thread writes them.
    if (file->hasWriteBuffers())
        file->enqueueSamples(blocks, frameCount);
    else
        file->appendSamples(blocks, frameCount);
}

void GNAudioMixerTrack::takeStartStamp(GNAudioTimeStamp* stamp) noexcept
{
    // The first stamp of a recording wins and later calls do nothing. The flag is stored after the
    // contents, so finishRecording, which loads it with acquire order, reads a complete stamp.
    if (!stamp || _hasStartStamp.load(std::memory_order_relaxed))
        return;
    _startStamp->setWithTimeStamp(stamp);
    _hasStartStamp.store(true, std::memory_order_release);
}

bool GNAudioMixerTrack::feedsOutputChannel(int32_t channel) const noexcept
{
    if (!isAudible())
        return false;
    // Main out is decided by the mixer. For direct outputs the range is half open: first channel 2
    // with count 2 covers 2 and 3. A track in a group feeds no device channel itself.
    if (isRoutedToMainOut())
        return _mixer && _mixer->isMainOutChannel(channel);
    const int32_t first = getOutChannel();
    return !getOutGroupTrack() && first <= channel && channel < first + getOutChannelCount();
}

void GNAudioMixerTrack::mixIntoOutput(float* output, int32_t channel, int32_t frameCount) noexcept
{
    // Called for one output channel at a time, adding this track's share. Idle audio tracks are
    // skipped because their buffers were not worked in this pass.
    if (!isPrepared() || !isAudible() || (getType() == GNAudioMixerAudioTrack && _idle))
        return;
    int32_t first = 0;
    int32_t count = 0;
    if (isRoutedToMainOut()) {
        first = _mixer->getMainOutChannel();
        count = _mixer->getMainOutChannelCount();
    } else {
        if (getOutGroupTrack())
            return;
        first = getOutChannel();
        count = getOutChannelCount();
    }
    const float gain = getGainFloatValue();
    const bool stereo = _channelFormat == GNAudioStereo;
    float peak = 0.0f;
    if (count == 2) {
        const float pan = getPanFloatValue();
        // The first channel of the pair takes the left side and the next one the right. A mono
        // track supplies its single buffer for both, with pan setting the balance.
        if (channel == first)
            peak = addScaled(output, _buffers[0], gain * leftFactor(pan), frameCount);
        else if (channel == first + 1)
            peak = addScaled(output, _buffers[stereo ? 1 : 0], gain * rightFactor(pan), frameCount);
        else
            return;
    } else if (count == 1 && channel == first) {
        // Stereo into one output is averaged: at gain 1, two sides of 1.0 add 1.0 and not 2.0. Pan
        // has no part in a single output. Channel counts other than 1 and 2 add nothing.
        if (stereo)
            peak = addScaledSum(output, _buffers[0], _buffers[1], gain * 0.5f, frameCount);
        else
            peak = addScaled(output, _buffers[0], gain, frameCount);
    } else {
        return;
    }
    // While the track is armed, the meter belongs to the input level that receiveDeviceInput
    // stores, so the output must not raise it.
    if (!isRecording())
        raiseLevel(peak);
}

void GNAudioMixerTrack::mixIntoGroupTrack(GNAudioMixerTrack* groupTrack, float* const* buffers,
    int32_t frameCount) noexcept
{
    if (!isPrepared() || !isAudible() || !getOutGroupTrack())
        return;
    // The group's format decides how many channels are written, the member's own how many are
    // read, and mixWithLaw handles all four pairings.
    const int32_t channels = groupTrack->getChannelFormat() == GNAudioStereo ? 2 : 1;
    const float peak = mixWithLaw<true>(buffers, channels, _buffers, _channelFormat == GNAudioStereo, getGainFloatValue(),
        getPanFloatValue(), frameCount);
    if (!isRecording())
        raiseLevel(peak);
}

void GNAudioMixerTrack::mixIntoAux(float* const* buffers, int32_t sendIndex, int32_t auxChannelCount, bool preFader,
    int32_t frameCount) noexcept
{
    if (!isPrepared() || !isAudible())
        return;
    // A bypassed send holds a negative number and the sign is not tested here. The caller has to
    // leave such sends out, as isAuxSendActiveAtIndex tells, or the sound would be added inverted.
    float send = sendValue(_sends, sendIndex);
    // A send before the fader ignores the track's gain, so with a send of 0.5 and a gain of 0.2 it
    // adds at 0.5 instead of 0.1. Pan applies in both cases.
    if (!preFader)
        send *= getGainFloatValue();
    mixWithLaw<false>(buffers, auxChannelCount == 1 ? 1 : 2, _buffers, _channelFormat == GNAudioStereo, send,
        getPanFloatValue(), frameCount);
}

void GNAudioMixerTrack::applyGainAndPan(int32_t firstFrame, int32_t frameCount) noexcept
{
    // Changes the track's buffers in place, so the mixing methods must not apply gain and pan to
    // the same frames again. A track without a source is left as it is.
    if (!isPrepared() || !isAudible() || (getType() == GNAudioMixerAudioTrack && _idle)
        || !getSourceProcessor() || frameCount == 0)
        return;
    const float gain = getGainFloatValue();
    const float pan = getPanFloatValue();
    const bool stereo = _channelFormat == GNAudioStereo;
    // A mono track takes the gain without pan. Sides whose factor is exactly 1 are skipped, and
    // the frames run from the first one given: start 128 with 64 frames touches 128 to 191.
    const float leftGain = stereo ? gain * leftFactor(pan) : gain;
    if (leftGain != 1.0f)
        for (int32_t i = firstFrame; i < firstFrame + frameCount; ++i)
            _buffers[0][i] *= leftGain;
    const float rightGain = gain * rightFactor(pan);
    if (stereo && rightGain != 1.0f)
        for (int32_t i = firstFrame; i < firstFrame + frameCount; ++i)
            _buffers[1][i] *= rightGain;
}

bool GNAudioMixerTrack::recordsInputChannel(int32_t channel) const noexcept
{
    return isRecording() && getInChannel() == channel;
}

void GNAudioMixerTrack::receiveDeviceInput(float* const* inputs, int32_t channelCount, int32_t frameCount)
{
    if (!isPrepared())
        return;
    // Metering and playing through depend on the armed flag alone, so the input can be seen and
    // heard before any recording begins.
    if (isRecording()) {
        float peak = 0.0f;
        for (int32_t c = 0; c < channelCount; ++c)
            for (int32_t i = 0; i < frameCount; ++i)
                peak = std::max(peak, std::fabs(inputs[c][i]));
        // Raises the level but not the peak hold, which raiseLevel keeps for the track's mixed
        // output.
        if (peak > _level.load(std::memory_order_relaxed))
            _level.store(peak, std::memory_order_relaxed);
        if (_mixer && _mixer->isPlayingThrough()) {
            // Puts the input where processBuffer expects it when playing through, so this must run
            // before it in the pass. A stereo track with a single input gets that input on both
            // sides.
            std::memcpy(_buffers[0], inputs[0], sizeof(float) * static_cast<size_t>(frameCount));
            if (_channelFormat == GNAudioStereo)
                std::memcpy(_buffers[1], inputs[channelCount > 1 ? 1 : 0], sizeof(float) * static_cast<size_t>(frameCount));
        }
    }
    if (!recordsInputInPass() || !_mixer || !_mixer->passProcessingActive())
        return;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    GNAudioTimeStamp* stamp = manager->getTimeStamp();
    // With a valid song time, input outside the punch range is not written. Without one the range
    // cannot be tested, and the input is recorded throughout.
    if (stamp && stamp->isSongTimeValid()) {
        if (_mixer->isOutsidePunchRange(stamp->getSongTime()))
            return;
    } else if (!_songTimeMissingLogged.exchange(true, std::memory_order_relaxed)) {
        // Once per recording, not once per buffer.
        GNLog("GNAudioMixerTrack misses song time. PunchIn/Out ignored.");
    }
    if (!getRecordingSoundFile())
        return;
    if (!_hasStartStamp.load(std::memory_order_relaxed)) {
        // Prefers the time at which playing began; if that stamp is not valid the current one is
        // used and the choice is logged. takeStartStamp ignores a null stamp, so the next buffer
        // tries again.
        GNAudioTimeStamp* start = manager->getPlayStartStamp();
        if (start && start->getValidity() != 0) {
            takeStartStamp(start);
        } else {
            GNLog("No recording time stamp set. Using current time stamp. Hardware was (%s)", _hardwareDescription);
            takeStartStamp(stamp);
        }
    }
    GN_ASSERT_TEXT(getInChannelCount() == channelCount, "(GNAudioChannelFormat)_inChannelCount == channelFormat");
    writeRecording(inputs, frameCount);
}

void GNAudioMixerTrack::receiveHostInput(float* const* inputs, int32_t frameCount, int32_t, int32_t channelCount,
    GNAudioTimeStamp* stamp)
{
    if (!isPrepared())
        return;
    // Takes the stamp before knowing whether anything is recorded. Opening a recording file clears
    // the flag, so the first call afterwards sets the time that counts.
    takeStartStamp(stamp);
    GNSoundFile* file = getRecordingSoundFile();
    // Surplus channels from the host are harmless, but with fewer than the file has, writing would
    // read past the blocks given, so the buffer is left out.
    if (file && recordsInputInPass() && channelCount >= file->getChannelCount())
        writeRecording(inputs, frameCount);
}

// --- Archive ----------------------------------------------------------------------------------------

void GNAudioMixerTrack::encodeWithCoder(GNCoder* coder)
{
    GNModelObject::encodeWithCoder(coder);
    // The values follow without names, so initWithCoder must read them in exactly this order. New
    // fields go at the end with a higher class version.
    coder->setVersionForClassname(kClassName, kClassVersion);
    _sends->setEncoding(GNStorage::EncodingFloat32);
    coder->encodeInt(getInChannel());
    coder->encodeInt(getOutChannel());
    coder->encodeInt(getOutChannelCount());
    // Carries values read from an archive back out unchanged. They keep their place in the
    // sequence even though nothing else in this code uses them.
    coder->encodeBool(_reserved1);
    coder->encodeBool(_reserved2);
    coder->encodeObject(_inserts);
    coder->encodeObject(_sends);
    coder->encodeFloat(getPanFloatValue());
    coder->encodeFloat(_reservedFloat);
    coder->encodeFloat(getGainFloatValue());
    coder->encodeBool(_invisible);
    coder->encodeObjectReference(_mixer.get());
    coder->encodeBool(_muted);
    coder->encodeInt(_channelFormat);
    coder->encodeObject(_title);
    coder->encodeInt(getType());
    coder->encodeObject(_equalizers);
    coder->encodeObject(getOutGroupTrack());
    coder->encodeObject(_reWireDeviceName);
    coder->encodeInt(getInChannelCount());
    coder->encodeInt(_reWireFirstChannel);
    coder->encodeBool(isRoutedToMainOut());
    // Written for instruments alone. The type comes earlier in the archive, so the reader knows
    // whether a processor follows.
    if (getType() == GNAudioMixerInstrumentTrack)
        GNAudioProcessor::encodeProcessorWithCoder(getSourceProcessor(), coder);
}

void GNAudioMixerTrack::initWithCoder(GNCoder* coder)
{
    GNModelObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(kClassName);
    // A newer archive is refused before any field is read, since its layout is unknown. The track
    // keeps the values it had, and the coder carries the error.
    if (version > kClassVersion) {
        coder->setErrorMessage(GNString::createWithFormat(
            "GNAudioMixerTrack: archive version %d is newer than this program reads (8).", version));
        return;
    }
    _inChannel.store(coder->decodeInt(), std::memory_order_relaxed);
    _outChannel.store(coder->decodeInt(), std::memory_order_relaxed);
    _outChannelCount.store(coder->decodeInt(), std::memory_order_relaxed);
    _reserved1 = coder->decodeBool();
    _reserved2 = coder->decodeBool();
    auto* inserts = dynamic_cast<GNList*>(coder->decodeObject());
    _inserts = inserts ? inserts : GNList::create();
    // A storage whose elements are not of float size is passed over and the present one kept,
    // because sendValue reads the bytes as floats.
    if (auto* sends = dynamic_cast<GNStorage*>(coder->decodeObject()); sends && sends->getElementSize() == sizeof(float))
        _sends = sends;
    _pan.store(coder->decodeFloat(), std::memory_order_relaxed);
    _reservedFloat = coder->decodeFloat();
    _gain.store(coder->decodeFloat(), std::memory_order_relaxed);
    _invisible = coder->decodeBool();
    _mixer = dynamic_cast<GNAudioMixer*>(coder->decodeObject());
    _muted = coder->decodeBool();
    // Each test adds the fields that arrived with that version. An archive of version 3 gives
    // format, title, type, equalizers and group, but no device name, and its input channel count
    // stays at the default.
    if (version >= 1) {
        const int32_t format = coder->decodeInt();
        _channelFormat = format == GNAudioStereo ? GNAudioStereo : GNAudioMono;
    }
    if (version >= 2)
        _title = dynamic_cast<GNString*>(coder->decodeObject());
    if (version >= 3) {
        const int32_t type = coder->decodeInt();
        // An unknown type becomes an audio track. That matters for the default branch of
        // processBuffer, which takes whatever is not audio, group or instrument for ReWire.
        _type.store(type >= GNAudioMixerAudioTrack && type <= GNAudioMixerReWireTrack ? type : GNAudioMixerAudioTrack,
            std::memory_order_relaxed);
        if (auto* equalizers = dynamic_cast<GNList*>(coder->decodeObject()))
            _equalizers = equalizers;
        // Set directly, without undo, notification or cycle test, as the other tracks may be only
        // partly read. Walks along the groups are limited in length for this reason.
        setOutGroupTrackDirectly(dynamic_cast<GNAudioMixerTrack*>(coder->decodeObject()));
    }
    if (version >= 4)
        _reWireDeviceName = dynamic_cast<GNString*>(coder->decodeObject());
    if (version >= 5)
        _inChannelCount.store(coder->decodeInt() == 2 ? 2 : 1, std::memory_order_relaxed);
    // Before version 6 the input channel served as the first ReWire channel as well, so its value
    // is taken over.
    _reWireFirstChannel = version >= 6 ? coder->decodeInt() : getInChannel();
    _routedToMainOut.store(version >= 7 ? coder->decodeBool() : false, std::memory_order_relaxed);
    if (version >= 8 && getType() == GNAudioMixerInstrumentTrack)
        setSourceDirectly(GNAudioProcessor::processorWithCoder(coder));
}

void GNAudioMixerTrack::awakeFromCoder(GNObject* coder)
{
    GNModelObject::awakeFromCoder(coder);
    // Only slots of the right kind stay; each knows its track.
    for (GNList* list : { _inserts.get(), _equalizers.get() }) {
        // Runs backwards, so removing an entry does not shift those still to be looked at.
        for (int32_t i = list->getCount() - 1; i >= 0; --i) {
            auto* slot = dynamic_cast<GNAudioMixerInsert*>(list->getObjectAtIndex(i));
            // An equalizer must stand in the equalizer list and a plain insert in the other one.
            // getEqualizerAtIndex casts without a test and relies on this.
            const bool fits = slot && (list == _equalizers.get()) == (dynamic_cast<GNAudioMixerEqualizer*>(slot) != nullptr);
            if (!fits)
                list->removeObjectAtIndex(i);
            else
                slot->_setTrack(this);
        }
    }
    // The queue is not archived, and setType, which normally makes it, was not called while
    // decoding.
    if (getType() == GNAudioMixerInstrumentTrack && !_midiQueue) {
        _midiQueue = GNMidiQueue::allocAndInit();
        _midiQueue->setCopiesPackets(true);
    }
    updateAudible();
    // Comes after the lists have been sorted out, so the audio thread is given nothing but slots
    // of the right kind that know their track.
    publishChain();
}
