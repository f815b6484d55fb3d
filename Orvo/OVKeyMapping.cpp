/*
 * Ties one key of the instrument to a phrase, and keeps the phrase's tempo, pitch, formant, loop
 * and output settings in step with it. The user-interface side works on _arrangement, while the
 * audio side reads the pointer published in _playedArrangement. A phrase is therefore unpublished,
 * and the buffer in progress waited for, before it is stopped and dismantled. A private transport
 * carries the start time and the loop, and prepareForPlayback brings it and the renderers up to
 * date before raising a generation count for the voices. The same voices feed recordFrames, on
 * which the audio export is built. Documents and archives are read through a reader limited to
 * allowed classes.
 */
#include "Orvo/OVKeyMapping.h"

#include "Orvo/OVInstrument.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

GN_DEFINE_CLASS(OVKeyMapping, GNObject) { }

namespace {

constexpr const char* kClassName = "OVKeyMapping";

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The renderers of the phrase's tracks, in track order.
template <typename Visit>
void forEachRenderer(SVArrangement* arrangement, Visit visit)
{
    // A null phrase visits nothing, and a track without a renderer is passed over, so callers need
    // no checks of their own.
    GNList* tracks = arrangement ? arrangement->getTracks() : nullptr;
    for (int32_t i = 0; tracks && i < tracks->getCount(); ++i)
        if (SVSonavireProcessor* renderer = static_cast<SVTrack*>(tracks->getObjectAtIndex(i))->getRenderer())
            visit(renderer);
}

} // namespace

// --- Document ----------------------------------------------------------------------------

GNFileType* OVKeyMapping::createDocumentFileType(const char* name, const char* identifier, const char* extension)
{
    GNFileType* made = GNFileType::allocAndInit().detach();  // kept for the life of the process
    made->setName(str(name));
    made->setIdentifier(str(identifier));
    made->addExtension(str(extension));
    return made;
}

GNFileType* OVKeyMapping::getKeyMappingFileType()
{
    // The static is initialised on the first call, so later calls answer the same type object.
    static GNFileType* type = createDocumentFileType("Tessel Key Mapping", "com.quintara.tessel.keymapping", "tslk");
    return type;
}

GNFilePath* OVKeyMapping::getDocumentPathInDocumentsFolder(GNString* name, GNFileType* type)
{
    // Without a name or a Documents folder there is no path, and null is the answer. The name
    // "Beat" with the extension "tslk" gives "Beat.tslk" in that folder.
    GNFilePath* folder = GNFilePath::getDocumentsDirectory();
    if (!name || name->getLength() == 0 || !folder || !folder->getPosixPath())
        return nullptr;
    return GNFilePath::createWithPosixPath(
        GNString::createWithFormat("%@/%@.%@", folder->getPosixPath(), name, type->getDefaultExtension()));
}

// A key mapping holds a whole phrase, so the phrase's classes have to be allowed along with the
// mapping's own.
void OVKeyMapping::allowKeyMappingClasses(GNCoder* coder)
{
    SVArrangementFile::allowArrangementClasses(coder);
    coder->allowClassname(kClassName);
}

GNObject* OVKeyMapping::readDocumentAtPath(GNFilePath* path)
{
    if (!path)
        return nullptr;
    return readDocumentData(GNData::createWithContentsOfFilePath(path), path->getPosixPath());
}

// The allowed classes and root names are set before any data is decoded. Null data, an exception
// or a refused root all end in a null answer and one log line, so callers test a single result.
GNObject* OVKeyMapping::readDocumentRoot(GNData* data, void (*allow)(GNCoder*),
    std::initializer_list<const char*> rootClassnames, const char* className, const char* what, GNString* source)
{
    GNUnarchiver* reader = GNUnarchiver::create();
    allow(reader);
    // A graph with another root is refused whole, whatever loops it holds.
    for (const char* rootClassname : rootClassnames)
        reader->addRootClassname(rootClassname);
    GNObject* root = nullptr;
    GN_DURING
        root = data ? reader->getRootObjectForData(data) : nullptr;
    // Whatever was decoded before an exception is discarded, so half-read graphs do not reach the
    // caller.
    GN_HANDLER
        root = nullptr;
    GN_ENDHANDLER
    if (root)
        return root;
    // The reader's own message is the most exact and comes first. A refused root is named next,
    // and "damaged data" remains when neither is known.
    GNString* reason = reader->getErrorMessage();
    if (!reason)
        reason = reader->getClassnameOfRefusedRoot() ? GNString::createWithFormat("it holds no %s", what)
                                                     : str("damaged data");
    GNLog("%s", GNString::createWithFormat("%s: %@ cannot be read: %@", className, source, reason)->getCString());
    return nullptr;
}

GNObject* OVKeyMapping::readDocumentData(GNData* data, GNString* source)
{
    // Two roots are accepted, a key mapping or a bare phrase, so the caller has to look at the
    // class of the object it receives.
    return readDocumentRoot(data, &allowKeyMappingClasses, { kClassName, "SVArrangement" }, kClassName, "key mapping",
        source ? source : str("key-mapping data"));
}

bool OVKeyMapping::writeDocumentToPath(GNFilePath* path)
{
    return path && GNArchiver::create()->writeRootObjectToFilePath(this, path);
}

GNFilePath* OVKeyMapping::getDocumentPathInDocumentsFolder() const
{
    return getDocumentPathInDocumentsFolder(_name, getKeyMappingFileType());
}

// --- Life ----------------------------------------------------------------------------------

void OVKeyMapping::initObject()
{
    GNObject::initObject();
    _startTime = GNAudioTimeStamp::timeStampWithSongTime(0.0);
    _timeManager = GNRef<GNAudioTimeManager>::adopt(GNAudioTimeManager::allocAndInit());
}

void OVKeyMapping::releaseObjects()
{
    // An export is cancelled first, while the record file, the path and the instrument are still
    // there to release the key and delete the unfinished file.
    if (_exportPath)
        cancelAudioExport();
    dropArrangement();
    _name.reset();
    _startTime.reset();
    _timeManager.reset();
    // Ends a recording that was started without an export: the sink is withdrawn and its write
    // buffers are closed before the object goes.
    recordToFile(nullptr, 0);
    GNObject::releaseObjects();
}

OVInstrument* OVKeyMapping::getInstrument() const
{
    // A mapping that belongs to a program answers that program's instrument, even when it is null.
    // The owner instrument counts only for a mapping outside a program.
    if (OVProgram* program = _program.get())
        return program->getInstrument();
    return _ownerInstrument;
}

void OVKeyMapping::waitForBufferInProgress() const
{
    // Without an instrument there is no buffer to wait for. The wait has the default limit of half
    // a second, so a stalled device does not block the user interface for good.
    if (OVInstrument* instrument = getInstrument())
        instrument->waitUntilNotRendering();
}

void OVKeyMapping::publishArrangement(SVArrangement* arrangement)
{
    // The pointer is exchanged before the wait, so buffers that begin later already load the new
    // one and the wait covers those that may have loaded the old. The caller must keep the old
    // phrase alive until this returns.
    _playedArrangement.store(arrangement, std::memory_order_seq_cst);
    _phraseTempo.store(getPhraseTempo(), std::memory_order_relaxed);
    waitForBufferInProgress();
}

void OVKeyMapping::dropArrangement()
{
    if (!_arrangement)
        return;
    // The phrase is unpublished before its renderers stop, because a voice could otherwise still
    // be rendering through them. Dismantling and letting go come last.
    publishArrangement(nullptr);
    forEachRenderer(_arrangement, [](SVSonavireProcessor* renderer) {
        if (renderer->isRunning())
            renderer->stop();
    });
    _arrangement->dismantle();
    _arrangement.reset();
}

// --- Phrase ------------------------------------------------------------------------------

void OVKeyMapping::setArrangement(SVArrangement* arrangement)
{
    // The phrase held already is taken again, not dismantled first; it
    // keeps the tempo factor it plays with.
    const bool another = arrangement != _arrangement.get();
    if (another)
        dropArrangement();
    _arrangement = arrangement;
    if (arrangement) {
        // Stored ahead of the pointer, so that whoever loads the new phrase from
        // _playedArrangement finds its tempo too and does not compute a speed from the previous
        // phrase's.
        _phraseTempo.store(getPhraseTempo(), std::memory_order_relaxed);
        if (another)
            setTempoFactor(getTempoFactorForNewPhrase());
        // The last source wave supplies the name and both formant follow amounts. Without a wave
        // the name is cleared and the amounts are 0, so the formant then ignores the pitch.
        GNList* waves = arrangement->getSourceWaves();
        auto* last = waves && waves->getCount() > 0 ? static_cast<SVSourceWave*>(waves->getLastObject()) : nullptr;
        GNFilePath* file = last ? last->getSoundFilePath() : nullptr;
        _name = file ? file->getLastPathComponentWithoutExtension() : nullptr;
        _formantFollowUp = last ? last->getStoredValue1() : 0.0f;
        _formantFollowDown = last ? last->getStoredValue2() : 0.0f;
        // The offset, in semitones, may be stored as a number or as text, so both forms are taken.
        GNObject* transpose = arrangement->getUserInfo()
            ? arrangement->getUserInfo()->getObjectForKey(str("OVArrangementUserInfoTransposeOffset"))
            : nullptr;
        if (auto* number = dynamic_cast<GNNumber*>(transpose))
            _transpose = number->getIntValue();
        else if (auto* text = dynamic_cast<GNString*>(transpose))
            _transpose = text->getIntValue();
        publishArrangement(arrangement);
        // Runs after the follow amounts and the transposition are read, since the formant is
        // computed from them.
        updateFormant();
        applyQuantize();
    } else {
        _name.reset();
        _formantFollowUp = 0.0f;
        _formantFollowDown = 0.0f;
    }
    prepareForPlayback();
}

// Inverts getPlayTempoForTempo, so the phrase must be set already. A phrase of 100 bpm playing at
// 1.5 under a tempo of 120 gives 1.5 / 1.2 = 1.25. At 120 it then plays at 1.2 * 1.25 = 1.5 again,
// and at 60 at 0.75.
double OVKeyMapping::getTempoFactorForNewPhrase() const
{
    // A phrase that plays as recorded (one just made from its file) has not
    // been put under any tempo yet: it follows the mapping's tempo from its
    // own. Its neutral play tempo taken as a speed to keep would cancel its
    // own tempo, and a phrase of 100 bpm would play at every tempo as if
    // recorded at the mapping's tempo of the moment.
    if (!_arrangement->hasTempoChange())
        return 1.0;
    // A phrase already played at a speed of its own (the browser adapted it
    // to the tempo, or its file kept one) keeps that speed at the mapping's
    // tempo.
    return _arrangement->getPlayTempo() / (getTempo() / getPhraseTempo());
}

void OVKeyMapping::setName(GNString* name)
{
    _name = name;
}

// --- Settings ----------------------------------------------------------------------------

void OVKeyMapping::setFormantOffset(float octaves)
{
    _formantOffset = octaves;
    updateFormant();
}

// Turns a title such as "3-4" into bus 2, the first channel counted from 0. A title without "-" is
// read whole, so "5" gives 4. Anything else answers false and leaves the bus as it was.
bool OVKeyMapping::setOutputBusFromTitle(GNString* title)
{
    // The first part of the title, up to its first "-", is the bus's first
    // channel counted from 1.
    const std::string text = title && title->getCString() ? title->getCString() : "";
    const std::string first = text.substr(0, text.find('-'));
    const size_t begin = first.find_first_not_of(' ');
    if (begin == std::string::npos)
        return false;
    // Spaces on both sides of the number are cut off, so " 3 - 4" reads like "3-4".
    const std::string digits = first.substr(begin, first.find_last_not_of(' ') - begin + 1);
    // Six digits at most keep the value below one million, so neither strtol nor the cast to
    // int32_t can overflow.
    if (digits.size() > 6)
        return false;
    // The cast matters because isdigit is undefined for negative char values, which bytes outside
    // ASCII can be. The test also refuses signs and inner spaces.
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    const long channel = std::strtol(digits.c_str(), nullptr, 10);
    // Channels count from 1, so "0" would give a bus of -1.
    if (channel < 1)
        return false;
    setOutputBus(static_cast<int32_t>(channel - 1));
    return true;
}

// --- Pitch, formant and tempo ----------------------------------------------------------------

float OVKeyMapping::getPitchOctaves() const
{
    if (!_arrangement)
        return 0.0f;
    // The phrase keeps its pitch as a frequency factor, and the base-2 logarithm makes octaves of
    // it: 2.0 gives 1 and 0.5 gives -1.
    return static_cast<float>(std::log(static_cast<double>(_arrangement->getPitch())) / std::log(2.0));
}

void OVKeyMapping::setPitchOctaves(float octaves)
{
    if (!_arrangement)
        return;
    _arrangement->_setArrPitch(static_cast<float>(std::exp2(static_cast<double>(octaves))));
    // The formant depends on the pitch, so it is computed anew after each change here.
    updateFormant();
}

// Adds pitch and transposition in octaves, scales the sum by the follow amount for its direction,
// adds the offset and converts to a factor. One octave up with a transposition of -6 gives b =
// 0.5. With a follow amount of 0.5 and an offset of 0.25 the exponent is 0.5 and the factor about
// 1.414.
void OVKeyMapping::updateFormant()
{
    double b = getPitchOctaves();
    if (_transpose != 0)
        b += _transpose / 12.0;
    if (!_arrangement)
        return;
    // At b = 0 the choice makes no difference, as the product is 0 and just the offset remains.
    const double f = b > 0.0 ? _formantFollowUp : _formantFollowDown;
    _arrangement->_setArrFormant(static_cast<float>(std::exp2(b * f + _formantOffset)));
}

double OVKeyMapping::getPhraseTempo() const
{
    SVTimeTrack* track = _arrangement ? _arrangement->getTimeTrack() : nullptr;
    SVBarTimeDefinition* first = track ? track->getFirstBarTimeDefinition() : nullptr;
    const double tempo = first ? first->getTempo() : 0.0;
    // The result is above 0 in each case, so it can be divided by. A missing time track, a missing
    // bar or a tempo that is not positive counts as 120.
    return tempo > 0.0 ? tempo : 120.0;
}

double OVKeyMapping::getPlayTempoForTempo(double tempo) const noexcept
{
    // Reads the stored phrase tempo instead of walking the time track, which keeps it usable from
    // the audio thread. A tempo of 120 on a phrase of 100 bpm with factor 1 gives 1.2.
    return tempo / _phraseTempo.load(std::memory_order_relaxed) * getTempoFactor();
}

// Works through the published pointer and leaves the melodies unadapted.
// applyTempoAndAdaptMelodies is the fuller counterpart, which goes through _arrangement and also
// brings the melodies' play data up to date.
void OVKeyMapping::applyTempo(double tempo) noexcept
{
    setTempo(tempo);
    if (SVArrangement* arrangement = _playedArrangement.load(std::memory_order_seq_cst))
        arrangement->setPlayTempoDirectly(getPlayTempoForTempo(tempo));
}

void OVKeyMapping::applyTempoAndAdaptMelodies(double tempo)
{
    setTempo(tempo);
    if (!_arrangement)
        return;
    _arrangement->setPlayTempoAndAdaptMelodies(getPlayTempoForTempo(tempo));
    // Nothing else completes a pending adaption in the instrument: the
    // melodies' play data follow the tempo here.
    _arrangement->updateTempoAdaptionOfMelodies();
}

// The new factor multiplies the old one, so 2 followed by 0.5 restores the speed. Without a phrase
// the factor stays untouched and the answer is false.
bool OVKeyMapping::multiplyTempoFactor(double factor)
{
    if (!_arrangement)
        return false;
    setTempoFactor(getTempoFactor() * factor);
    applyTempoAndAdaptMelodies(getTempo());
    return true;
}

void OVKeyMapping::applyQuantize()
{
    if (!_arrangement)
        return;
    GNList* tracks = _arrangement->getTracks();
    for (int32_t i = 0; i < tracks->getCount(); ++i) {
        SVMelody* melody = static_cast<SVTrack*>(tracks->getObjectAtIndex(i))->getMelody();
        // Tracks without a melody are skipped. The notes are handed over in a list made for the
        // call, not in the melody's own.
        if (melody)
            melody->quantizeNoteTimes(GNList::createWithList(melody->getNotes()), nullptr, _quantize);
    }
}

// --- Recording ---------------------------------------------------------------------------

void OVKeyMapping::recordToFile(GNSoundFile* file, int32_t frames, double seconds)
{
    // The voice lets go of the old sink before its buffers go: once the
    // sink is cleared, a voice either saw it cleared or is still inside
    // recordFrames, which never waits, so the spin is short.
    _recordSink.store(nullptr, std::memory_order_seq_cst);
    while (_recording.load(std::memory_order_seq_cst))
        std::this_thread::yield();
    // Cleared only after the spin, because a voice still inside recordFrames stores its remaining
    // count on the way out and would overwrite an earlier zero.
    _framesToRecord.store(0, std::memory_order_seq_cst);
    // Frames still queued are written before the buffers close. The file itself stays open here,
    // and endAudioExport closes it.
    if (_recordFile && _recordFile->hasWriteBuffers()) {
        _recordFile->flushWriteBuffers();
        _recordFile->closeWriteBuffers();
    }
    _recordFile = file;
    // A null file or a count of zero just ends the earlier recording, which is how the export and
    // releaseObjects use it.
    if (!file || frames <= 0)
        return;
    OVInstrument* instrument = getInstrument();
    const int32_t bufferFrames = instrument && instrument->getBufferSize() > 0 ? instrument->getBufferSize() : 1024;
    file->openWriteBuffers(bufferFrames, seconds);
    // The count is stored before the sink, and recordFrames loads them the other way round, so a
    // voice that sees the new sink also sees its count.
    _framesToRecord.store(frames, std::memory_order_seq_cst);
    _recordSink.store(file, std::memory_order_seq_cst);
}

void OVKeyMapping::recordFrames(const float* left, const float* right, int32_t frameCount) noexcept
{
    // Raised before the sink is loaded, while recordToFile clears the sink before it looks at this
    // flag. Sequential consistency ensures at least one side sees the other. With weaker ordering
    // both could miss, and the buffers could close during a write.
    _recording.store(true, std::memory_order_seq_cst);
    GNSoundFile* sink = _recordSink.load(std::memory_order_seq_cst);
    const int32_t pending = _framesToRecord.load(std::memory_order_acquire);
    if (sink && pending > 0 && frameCount > 0) {
        // The last buffer is cut to what is still wanted: with 100 frames pending and 512 offered,
        // 100 are queued and the count reaches 0.
        const int32_t count = std::min(pending, frameCount);
        // A null right channel is replaced by the left one, so both pointers are usable.
        const float* channels[2] = { left, right ? right : left };
        sink->enqueueSamples(channels, count);
        // Release: whoever reads the lower count finds the frames queued.
        _framesToRecord.store(pending - count, std::memory_order_release);
    }
    // Lowered after the last use of the sink, since recordToFile may close the buffers as soon as
    // it sees this.
    _recording.store(false, std::memory_order_seq_cst);
}

// --- Audio export ----------------------------------------------------------------------

GNString* OVKeyMapping::startAudioExport(GNFilePath* path)
{
    // One export at a time. Each failure answers a text for the user and starts nothing; null
    // means the export is running.
    if (_exportPath)
        return str("A sound is being exported already.");
    OVInstrument* instrument = getInstrument();
    if (!_arrangement || !instrument)
        return str("The key plays no phrase to export.");
    // The frames come from a voice playing the key, so without a running device none would arrive.
    if (!instrument->isPlayingDeviceRunning())
        return str("The sound cannot be exported: no audio device is running.");
    const double rate = instrument->getSampleRate();
    const double ratio = _arrangement->getPlayTempo();
    const double range = _arrangement->getPlayRangeEnd() - _arrangement->getPlayRangeStart();
    // The play range is in song seconds, and the play tempo shortens or stretches it. At 48000 Hz,
    // 4 seconds played at 2.0 give 96000 frames.
    const double frames = ratio > 0.0 ? rate * range / ratio : 0.0;
    // Written as a negated comparison so that a NaN is refused as well. The upper bound keeps the
    // count within int32_t for the cast below.
    if (!(frames >= 1.0) || frames > 2147483647.0)
        return str("The phrase's play range holds no sound to export.");
    const GNAudioChannelFormat channels = instrument->getOutputChannelCount() == 1 ? GNAudioMono : GNAudioStereo;
    GNSoundFile* file
        = GNSoundFile::createForWritingAtPath(path, GNSoundFileFormatWAVE, channels, rate, GNAudioSampleFormatInt24);
    if (!file) {
        GNString* name = path ? path->getPosixPath() : nullptr;
        return GNString::createWithFormat("The sound cannot be exported: the file \"%@\" cannot be written.",
            name ? name : str(""));
    }
    _exportFrames = static_cast<int32_t>(frames);
    _exportPath = path;
    // The recording is armed before the key is queued, so the first buffer of the phrase is
    // already captured.
    recordToFile(file, _exportFrames, 10.0);
    instrument->queueKey(_key, true);
    return nullptr;
}

// Moves queued frames into the file while the export runs. Without an export or open write buffers
// it does nothing.
void OVKeyMapping::flushAudioExport()
{
    if (_exportPath && _recordFile && _recordFile->hasWriteBuffers())
        _recordFile->flushWriteBuffers();
}

// Releases the key, ends the recording and closes the file. Answers the samples written, 0 without
// a file, or -1 when frames were dropped or closing failed.
int64_t OVKeyMapping::endAudioExport()
{
    if (OVInstrument* instrument = getInstrument())
        instrument->queueKey(_key, false);
    // Holds the file beyond recordToFile, which flushes it and then clears _recordFile. The sample
    // count is read after that flush and so includes the last frames.
    GNRef<GNSoundFile> file = _recordFile;
    recordToFile(nullptr, 0);
    int64_t written = 0;
    if (file) {
        written = file->getDroppedFrameCount() == 0 ? file->getSampleCount() : -1;
        GN_DURING
            file->close();
        GN_HANDLER
            GNLog("OVKeyMapping: the exported sound file could not be completed: %s",
                localException->getReason() ? localException->getReason()->getUTF8String().c_str() : "");
            written = -1;
        GN_ENDHANDLER
    }
    return written;
}

// Flushes until the voice has handed over its last frame or the time is up, then closes the file.
// True means that exactly the expected number of frames was written. An incomplete file stays on
// disk, while cancelAudioExport deletes it.
bool OVKeyMapping::finishAudioExport(double seconds)
{
    if (!_exportPath)
        return false;
    // The file closes only after the voice has queued its last frames.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (getFramesToRecord() > 0 && std::chrono::steady_clock::now() < deadline) {
        flushAudioExport();
        std::this_thread::yield();
    }
    // Read before endAudioExport, which sets the pending count to zero and would make an
    // unfinished export look finished.
    const bool handedOver = getFramesToRecord() == 0;
    // endAudioExport stands on the left of && so that it runs even after a timeout. In the other
    // order the key would stay down and the recording stay open.
    const bool complete = endAudioExport() == _exportFrames && handedOver;
    _exportPath.reset();
    _exportFrames = 0;
    return complete;
}

void OVKeyMapping::cancelAudioExport()
{
    if (!_exportPath)
        return;
    // Closes the file before it is deleted.
    endAudioExport();
    _exportPath->deleteFile();
    _exportPath.reset();
    _exportFrames = 0;
}

// --- Playback ------------------------------------------------------------------------------

// The stamps the private transport holds, kept alive across a change of
// them: the voices read them without the transport's buffer handshake, so
// the old ones may go only once the instrument's buffer in progress ended.
struct OVKeyMapping::HeldStamps {
    GNRef<GNAudioTimeStamp> playRangeStart;
    GNRef<GNAudioTimeStamp> cycleStart;
    GNRef<GNAudioTimeStamp> cycleStop;
    const OVKeyMapping* mapping;
    // Has to be constructed before the transport's stamps change, since it retains the ones it
    // finds at that moment.
    explicit HeldStamps(const OVKeyMapping* owner)
        : playRangeStart(owner->_timeManager->getPlayRangeStart())
        , cycleStart(owner->_timeManager->getCycleStart())
        , cycleStop(owner->_timeManager->getCycleStop())
        , mapping(owner)
    {
    }
    // A destructor's body runs before the members are destroyed, so the wait is over when the old
    // stamps are released.
    ~HeldStamps() { mapping->waitForBufferInProgress(); }
};

// Resets the transport to the start time and the phrase's loop, then readies the segments and
// renderers. Anything that replaces the phrase or the start time has to be followed by this call
// to reach the transport.
void OVKeyMapping::prepareForPlayback()
{
    if (!_arrangement)
        return;
    waitForBufferInProgress();
    HeldStamps held(this);
    // While the instrument runs, a voice may start the phrase on the audio
    // thread at any buffer and reset the renderers' play state there; the
    // voices reset it when they see the new count below instead.
    OVInstrument* instrument = getInstrument();
    const bool rendered = instrument && instrument->isRunning();
    forEachRenderer(_arrangement, [this, rendered](SVSonavireProcessor* renderer) {
        if (!rendered)
            renderer->resetPlayState();
        renderer->setTimeSourceForSegments(_timeManager);
    });
    _timeManager->setPlayRangeStart(_startTime);
    _timeManager->setCycleMode(_arrangement->getLoopMode() ? 1 : 0);
    _timeManager->setCycleRange(GNAudioTimeStamp::timeStampWithSongTime(_arrangement->getPlayRangeStart()),
        GNAudioTimeStamp::timeStampWithSongTime(_arrangement->getPlayRangeEnd()));
    _arrangement->updatePlaySegmentsForTime(_startTime);
    prepareProcessors();
    // Raised last, so that a voice which sees the new count finds the transport, segments and
    // renderers prepared.
    _playStateGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void OVKeyMapping::prepareProcessors()
{
    OVInstrument* instrument = getInstrument();
    if (!_arrangement || !instrument)
        return;
    const double rate = instrument->getSampleRate();
    const int32_t frames = instrument->getBufferSize();
    // More than one output, the 16-channel format included, is rendered as stereo.
    const GNAudioChannelFormat format = instrument->getOutputChannelCount() > 1 ? GNAudioStereo : GNAudioMono;
    forEachRenderer(_arrangement, [&](SVSonavireProcessor* renderer) {
        // A renderer already prepared as asked may be in a voice's hands.
        if (renderer->isRunning() && renderer->getSampleRate() == rate && renderer->getBufferSize() == frames
            && renderer->getOutputChannelFormat() == format)
            return;
        // A running renderer is stopped before its rate, format and buffer size change, and
        // started again with the new values.
        if (renderer->isRunning())
            renderer->stop();
        renderer->setSampleRate(rate);
        renderer->setOutputChannelFormat(format);
        renderer->setBufferSize(frames);
        renderer->run();
    });
}

// Needs a phrase. A start behind the end takes the end along, so the range never runs backwards:
// with an end of 4, a start of 5 moves the end to 5.
void OVKeyMapping::setLoopStart(double seconds)
{
    GN_ASSERT_TEXT(_arrangement, "_arrangement");
    waitForBufferInProgress();
    HeldStamps held(this);
    _arrangement->_setArrPlayRangeStartPos(seconds);
    if (_arrangement->getPlayRangeEnd() < seconds)
        _arrangement->_setArrPlayRangeEndPos(seconds);
    GNAudioTimeStamp* stop = _timeManager->getCycleStop();
    _timeManager->setCycleRange(GNAudioTimeStamp::timeStampWithSongTime(_arrangement->getPlayRangeStart()),
        stop ? stop : GNAudioTimeStamp::timeStampWithSongTime(_arrangement->getPlayRangeEnd()));
}

// Mirrors setLoopStart: an end before the start pulls the start back, so an end of 2 with a start
// of 3 gives an empty range at 2.
void OVKeyMapping::setLoopEnd(double seconds)
{
    GN_ASSERT_TEXT(_arrangement, "_arrangement");
    waitForBufferInProgress();
    HeldStamps held(this);
    _arrangement->_setArrPlayRangeEndPos(seconds);
    if (_arrangement->getPlayRangeStart() > seconds)
        _arrangement->_setArrPlayRangeStartPos(seconds);
    GNAudioTimeStamp* start = _timeManager->getCycleStart();
    _timeManager->setCycleRange(start ? start : GNAudioTimeStamp::timeStampWithSongTime(_arrangement->getPlayRangeStart()),
        GNAudioTimeStamp::timeStampWithSongTime(_arrangement->getPlayRangeEnd()));
}

void OVKeyMapping::setStartTime(double seconds)
{
    // Makes a new stamp instead of changing the one the transport may hold. The transport takes it
    // over in prepareForPlayback. Infinite and NaN times count as 0.
    _startTime = GNAudioTimeStamp::timeStampWithSongTime(std::isfinite(seconds) ? seconds : 0.0);
}

// Takes over volume, pan, bus, tempo, start, loop, formant offset, pitch and tempo factor. The
// key, name, phrase, transposition and quantize setting stay this mapping's own.
void OVKeyMapping::copySettingsFrom(OVKeyMapping* other)
{
    if (!other || other == this)
        return;
    setVolume(other->getVolume());
    setPan(other->getPan());
    setOutputBus(other->getOutputBus());
    applyTempoAndAdaptMelodies(other->getTempo());
    setStartTime(other->_startTime->getSongTime());
    prepareForPlayback();
    // The start goes first and the end second. With an own range of 0 to 2 and another of 4 to 8,
    // the start moves the end to 4 and the second call sets it to 8.
    if (_arrangement) {
        GNAudioTimeStamp* start = other->_timeManager->getCycleStart();
        GNAudioTimeStamp* stop = other->_timeManager->getCycleStop();
        if (start)
            setLoopStart(start->getSongTime());
        if (stop)
            setLoopEnd(stop->getSongTime());
    }
    setFormantOffset(other->_formantOffset);
    if (_arrangement && other->_arrangement)
        setPitchOctaves(other->getPitchOctaves());
    setTempoFactor(other->getTempoFactor());
    // The tempo was applied above with the old factor, so it is applied again now that the factor
    // has changed.
    applyTempoAndAdaptMelodies(getTempo());
}

// --- Archive -------------------------------------------------------------------------------

void OVKeyMapping::encodeWithCoder(GNCoder* coder)
{
    coder->setVersionForClassname(kClassName, kArchiveVersion);
    coder->encodeObject(_arrangement);
    coder->encodeInt(_key);
    coder->encodeObjectReference(_program.get());
    coder->encodeFloat(getVolume());
    coder->encodeFloat(getPan());
    coder->encodeDouble(_startTime->getSongTime());
    coder->encodeObject(_name);
    coder->encodeDouble(getTempoFactor());
    coder->encodeFloat(_quantize);
    coder->encodeFloat(_formantOffset);
    coder->encodeInt(_transpose);
    coder->encodeInt(getOutputBus());
}

void OVKeyMapping::initWithCoder(GNCoder* coder)
{
    const int32_t version = coder->getVersionForClassname(kClassName);
    if (version < 0 || version > kArchiveVersion) {
        // Newer values would be skipped and the stream read out of step.
        coder->setErrorMessage(GNString::createWithFormat(
            "OVKeyMapping: the archive is of version %d; this program reads versions 0 to %d.", version,
            kArchiveVersion));
        return;
    }
    dropArrangement();
    _arrangement = coder->decodeObjectOfClass<SVArrangement>();
    const int32_t key = coder->decodeInt();
    // Checked as a full integer before the cast to uint8_t, which would turn 300 into key 44.
    if (key < 0 || key > 127) {
        coder->setErrorMessage(GNString::createWithFormat("OVKeyMapping: key %d is no MIDI key.", key));
        return;
    }
    _key = static_cast<uint8_t>(key);
    _program = coder->decodeObjectOfClass<OVProgram>();
    setVolume(coder->decodeFloat());
    setPan(coder->decodeFloat());
    const double start = coder->decodeDouble();
    _startTime->invalidate();
    _startTime->setSongTime(std::isfinite(start) ? start : 0.0);
    _name = coder->decodeObjectOfClass<GNString>();
    // Version 1 added the tempo factor, 2 the quantize and formant offset, 3 the transposition and
    // 4 the output bus. For an older archive the later members keep the values they have.
    if (version >= 1)
        setTempoFactor(coder->decodeDouble());
    if (version >= 2) {
        _quantize = coder->decodeFloat();
        _formantOffset = coder->decodeFloat();
    }
    if (version >= 3)
        _transpose = coder->decodeInt();
    if (version >= 4)
        setOutputBus(coder->decodeInt());
}

// Publishes the phrase that initWithCoder has only stored. It does not prepare the renderers or
// the transport, which remains the task of prepareForPlayback.
void OVKeyMapping::awakeFromCoder(GNObject* coder)
{
    GNObject::awakeFromCoder(coder);
    // The phrase's time track is read by now.
    _playedArrangement.store(_arrangement.get(), std::memory_order_seq_cst);
    _phraseTempo.store(getPhraseTempo(), std::memory_order_relaxed);
}
