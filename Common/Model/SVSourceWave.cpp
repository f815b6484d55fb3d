/*
 * Ties one sound file to what has been detected in it: curves with one value per frame, notes,
 * separations, tone scale, time track and playing settings. Samples come from the open file
 * through two ring buffers, which are dropped whenever the file changes. The duration and frame
 * rate fix the frame count, and new curves take their length from it, so the geometry has to be
 * set before curves are made. Level, gate and pitch modulation are computed when first asked for
 * and then kept. Wave segments register as clients; they are told when notes change, and when the
 * last one leaves, the pool is asked to drop the wave.
 */
#include "Common/Model/SVSourceWave.h"

#include "Common/Model/RKPosValue.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVFFTCorrelation.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVDetectionRegionFinders.h"
#include "Common/Model/SVDetectionShared.h"
#include "Common/Model/SVLevelAndPitchRange.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>
#include <utility>

GN_DEFINE_CLASS(SVSourceWave, GNModelObject)
{
    // The name _setPitchDetectionValues is also the selector given to the undo registration
    // further down, so both strings have to stay the same.
    declaration.version(SVSourceWave::kClassVersion)
        .method("_setPitchDetectionValues", &SVSourceWave::_setPitchDetectionValues)
        .method("getSoundFilePath", &SVSourceWave::getSoundFilePath)
        .method("getSoundFile", &SVSourceWave::getSoundFile)
        .method("getDetectSoundfileParameters", &SVSourceWave::getDetectParameters);
}

namespace {

// A frame counts towards the mean pitch only above this voicing value, and belongs to an unvoiced
// gap only below it.
constexpr float kVoicedLimit = 1e-6f;
// Cents of the frequency sample rate / period, 0 cents being 8.1757989 Hz.
constexpr double kCentsPerLog = 1731.234049;
// The inverse of the 0 cents frequency, 1 / 8.1757989, so that the logarithm is 0 there. With 1200
// / ln 2 as the factor, 440 Hz gives 1731.234 x ln(440 x 0.122312) = 6900 cents.
constexpr double kInverseCentsBase = 0.122312206;

// One slot for the whole process, not one per wave. It is built on the first call, so it does not
// depend on the order in which static objects are set up.
GNRef<GNFilePath>& soundFilePathBeingRead()
{
    static GNRef<GNFilePath> path;
    return path;
}

template <typename T>
T* decodeAs(GNCoder* coder)
{
    return dynamic_cast<T*>(coder->decodeObject());
}

// Counts whole floats: 10 bytes give 2. No data counts as 0, so one comparison with a wanted
// length covers both a missing curve and a short one.
int32_t floatCount(GNData* data)
{
    return data ? static_cast<int32_t>(data->getLength() / static_cast<int64_t>(sizeof(float))) : 0;
}

} // namespace

// --- Life cycle ------------------------------------------------------------------------------------

void SVSourceWave::initObject()
{
    GNModelObject::initObject();
    _notes = GNList::allocAndInit();
    _separations[0] = GNList::allocAndInit();
    _separations[1] = GNList::allocAndInit();
    // Not retained: a segment removes itself when it lets the wave go or is
    // released, so that no cycle keeps either alive.
    _clients = GNList::allocAndInit();
    _clients->disableRetaining();
    _toneScale = RKToneScale::allocAndInit();
    _toneScale->initWithStepCount(12);
    _toneScale->_setSuperobject(this);
    // The time track is made on first use: a wave read from its file takes
    // the archived one, and reading many files is what the pool does most.
    _detectParameters = SVDetectSoundfileParameters::allocAndInit();
    _detectParameters->setAutomaticDefaults();
    _playAlgorithm = SVPlayAlgorithmParams::createDefaultParams();
    // Segments announce under this name that they became unused; handleNotification then takes the
    // sender out of the clients.
    GNNotificationCenter::getDefaultCenter()->addObserver(this, getWaveSegmentDidBecomeUnusedNotificationName(),
        nullptr);
}

void SVSourceWave::releaseObjects()
{
    // The observation ends first, so that no notification reaches a wave whose members are already
    // gone.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    releaseFrameCurves();
    freeRingBuffers();
    _soundFile.reset();
    _soundFilePath.reset();
    _archiveIdentifier.reset();
    _clients.reset();
    _notes.reset();
    if (_toneScale)
        _toneScale->_setSuperobject(nullptr);
    // The scale may have other holders, so its pointer back to this wave is cleared before the
    // wave lets it go.
    _toneScale.reset();
    _timeTrack.reset();
    _soundFilePosixPath.reset();
    _detectParameters.reset();
    _playAlgorithm.reset();
    _separations[0].reset();
    _separations[1].reset();
    for (GNRef<GNData>& snapshot : _snapshots)
        snapshot.reset();
    _legacySignedVoicing.reset();
    _legacyVoicedFlags.reset();
    _archivedPath.reset();
    GNModelObject::releaseObjects();
}

GNString* SVSourceWave::getWaveSegmentDidBecomeUnusedNotificationName()
{
    // The extra retain is never given back: the string lives as long as the process.
    static auto* name = static_cast<GNString*>(GNString::createWithCString("SVWaveSegmentDidBecomeUnusedNotification")->retain());
    return name;
}

// The gate curve is a plain calloc block and needs free; the others are counted references. The
// level flag may stay set, because getLevelCurve also asks for a curve to be there.
void SVSourceWave::releaseFrameCurves()
{
    for (GNRef<GNData>& curve : _curves)
        curve.reset();
    _pitchModulationCurve.reset();
    std::free(_gateCurve);
    _gateCurve = nullptr;
}

void SVSourceWave::freeRingBuffers()
{
    for (GNAudioRingBuffer*& ring : _ringBuffers) {
        if (ring)
            GNAudioDeleteRingBuffer(ring);
        // With the pointer cleared, the next getter makes a new ring instead of using the deleted
        // one.
        ring = nullptr;
    }
}

// Puts the analysis back to what initObject sets up, but keeps the sound file, the duration and
// the clients.
void SVSourceWave::resetAnalysis()
{
    releaseFrameCurves();
    _notes->removeAllObjects();
    _separations[0]->removeAllObjects();
    _separations[1]->removeAllObjects();
    _toneScale->initWithStepCount(12);
    // The bars of a new track are taken over into the existing one, so whoever holds the wave's
    // time track keeps the same object.
    getTimeTrack()->takeBarPositionsFromTimeTrack(SVTimeTrack::create());
    _detectParameters->setAutomaticDefaults();
    _playAlgorithm = SVPlayAlgorithmParams::createDefaultParams();
    // Without edited notes, updateClientSegments turns to all clients again and not to the segment
    // of one note.
    _editedNotes = nullptr;
    _svdNeedsSaving = true;
    _levelCurveValid = false;
}

void SVSourceWave::setDuration(double seconds)
{
    // At 44100 Hz, 441 frames a second put one frame on every 100 samples.
    setDurationAndFrameRate(seconds, 441.0);
    allocateFrameCurves();
}

void SVSourceWave::setDurationAndFrameRate(double duration, double frameRate)
{
    _duration = std::max(duration, 0.0);
    // A rate of 0 or below falls back to 441, so later divisions by the frame rate have a positive
    // divisor.
    _frameRate = frameRate > 0.0 ? frameRate : 441.0;
    const double frames = _duration * _frameRate;
    // Part frames are cut off: 2.5 s x 441 = 1102.5 gives 1102. The upper bound keeps the cast in
    // range and leaves room for the frame count + 1 used throughout.
    _frameCount = frames < 2.0e9 ? static_cast<int32_t>(frames) : 2000000000;
}

GNData* SVSourceWave::newFrameCurve() const
{
    // One value more than there are frames, because getFrameForTime can answer the frame count
    // itself. The product is made in 64 bits: 2000000000 frames x 4 bytes would not fit into 32.
    GNData* curve = GNData::createWithLength((static_cast<int64_t>(_frameCount) + 1) * 4);
    curve->setSwapEncoding(2);
    return curve;
}

void SVSourceWave::allocateFrameCurves()
{
    // Whatever these five curves held is given up. The gate and pitch modulation curves are not
    // among them, as their getters make them.
    for (Curve curve : { PitchPeriodCurve, PitchCentsCurve, EnergyCurve, LevelCurve, PitchQualityCurve })
        _curves[curve] = newFrameCurve();
    // The new level curve has no levels yet; clearing the flag makes getLevelCurve fill it.
    _levelCurveValid = false;
}

void SVSourceWave::setNotesFromCopies(GNList* notes)
{
    // A note of the wave that already holds what the copy would hold stays:
    // saving a definition after one edit copies that note only.
    GNRef<GNList> previous = GNList::createWithList(_notes);
    // The list above keeps the old notes alive while this one is refilled. The notes passed in
    // must be in another list than _notes, which is empty from here on.
    _notes->removeAllObjects();
    for (int32_t i = 0; notes && i < notes->getCount(); ++i) {
        auto* note = dynamic_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        if (!note)
            continue;
        // Counts the notes taken so far, not the entries read, so that an entry that is no note
        // does not shift the comparison.
        const int32_t index = _notes->getCount();
        auto* kept = index < previous->getCount()
            ? dynamic_cast<SVMelodyNote*>(previous->getObjectAtIndex(index))
            : nullptr;
        // Only the note at the same place is compared. After an insertion at the front, the later
        // notes face a different neighbour and are copied unless it happens to match.
        if (kept && kept->getSourceWave() == this && kept->holdsACopyOf(note)) {
            _notes->addObject(kept);
            continue;
        }
        // The copy comes with a reference of its own; adopting it avoids a second retain that
        // nobody would release.
        GNRef<GNObject> copy = GNRef<GNObject>::adopt(note->copy());
        auto* noteCopy = static_cast<SVMelodyNote*>(copy.get());
        noteCopy->setSourceWave(this);
        _notes->addObject(noteCopy);
    }
}

bool SVSourceWave::takeDetectionResults(SVPlayAlgorithmParams* playParams, RKToneScale* toneScale,
    SVTimeTrack* timeTrack, bool tonal, GNList* notes)
{
    // The pool is asked before anything changes, so a refusal leaves the wave as it was. A failed
    // write at the end does not undo the values already taken over.
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    if (!pool->canWriteSvdFileForSourceWave(this))
        return false;
    // A null scale, track or set of playing parameters leaves the present one in place, whereas
    // null notes empty the note list.
    if (toneScale)
        _toneScale->takeValuesFromToneScale(toneScale);
    if (timeTrack)
        getTimeTrack()->takeBarPositionsFromTimeTrack(timeTrack);
    // The wave gets a copy, so that later changes to the caller's parameters do not reach it.
    if (playParams)
        _playAlgorithm = GNRef<SVPlayAlgorithmParams>::adopt(static_cast<SVPlayAlgorithmParams*>(playParams->copy()));
    _detectParameters->setNotesHaveTonalMeaning(tonal);
    setNotesFromCopies(notes);
    _detectParameters->setNeedsChecking(false);
    return pool->writeSvdFile(this);
}

// --- Sound file ------------------------------------------------------------------------------------

bool SVSourceWave::openSoundFile(GNFilePath* path)
{
    // The new file is opened before the old one is given up: on failure the file, its path and the
    // rings stay as they were.
    GNSoundFile* file = path ? GNSoundFile::createForReadingAtPath(path) : nullptr;
    if (!file)
        return false;
    // The rings hold samples of the former file. readSample checks positions only and would go on
    // answering from them.
    freeRingBuffers();
    _soundFile = file;
    setSoundFilePath(path);
    return true;
}

bool SVSourceWave::initWithSoundFilePath(GNFilePath* path)
{
    if (!openSoundFile(path))
        return false;
    const int64_t count = _soundFile->getSampleCount();
    // The sample count is kept in 32 bits, so longer files are cut to INT32_MAX here.
    _sampleCount = count < INT32_MAX ? static_cast<int32_t>(count) : INT32_MAX;
    _sampleRate = _soundFile->getSampleRate();
    // The duration follows from the limited count, so the two agree: 88200 samples at 44100 Hz
    // give 2 s and 882 frames. Curves are not made here.
    setDurationAndFrameRate(_sampleRate > 0.0 ? _sampleCount / _sampleRate : 0.0, 441.0);
    return true;
}

void SVSourceWave::closeSoundFile()
{
    if (!_soundFile)
        return;
    // An exception while closing is only logged; the file and its rings are let go in either case.
    // The path stays, so the file can be opened again.
    GN_DURING
        _soundFile->close();
    GN_HANDLER
        GNLog("%s", GNString::createWithFormat("SVSourceWave: closing %@ failed.", _soundFilePath.get())->getCString());
    GN_ENDHANDLER
    _soundFile.reset();
    freeRingBuffers();
}

void SVSourceWave::setSoundFilePath(GNFilePath* path)
{
    _soundFilePath = path;
    // The POSIX form is derived from the path on demand, so a new path has to drop the cached one.
    _soundFilePosixPath.reset();
}

GNString* SVSourceWave::getSoundFilePosixPath()
{
    if (!_soundFilePosixPath && _soundFilePath)
        _soundFilePosixPath = _soundFilePath->getPosixPath();
    return _soundFilePosixPath;
}

void SVSourceWave::setArchiveIdentifier(GNString* identifier)
{
    _archiveIdentifier = identifier;
}

void SVSourceWave::setSoundFilePathBeingRead(GNFilePath* path)
{
    soundFilePathBeingRead() = path;
}

GNFilePath* SVSourceWave::getSoundFilePathBeingRead()
{
    return soundFilePathBeingRead().get();
}

bool SVSourceWave::isStereo() const
{
    // Exactly two channels count as stereo; without an open file the answer is false.
    return _soundFile && _soundFile->getChannelCount() == 2;
}

bool SVSourceWave::isInRecordingDirectory()
{
    // Needs an open sound file, since the directory is taken from the file itself and not from the
    // stored path.
    GN_ASSERT(_soundFile);
    GN_ASSERT(_soundFile->getFilePath());
    GNFilePath* directory = _soundFile->getFilePath()->getDirectory();
    GN_ASSERT(directory);
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // A preference that is missing or not a string gives null here, and the answer is then false.
    auto* recording = preferences ? dynamic_cast<GNString*>(preferences->getObjectForKey(
                                        GNString::createWithCString("SVDefaultRecordingDirectory")))
                                  : nullptr;
    GNString* posix = directory->getPosixPath();
    return recording && posix && posix->isEqual(recording);
}

bool SVSourceWave::copySoundFileToDirectory(GNFilePath* directory)
{
    GN_ASSERT(_soundFile);
    GN_ASSERT(directory);
    // Held by a reference of its own, because opening the copy replaces the wave's path while the
    // old one is still needed for going back.
    GNRef<GNFilePath> oldFilePath(_soundFilePath.get());
    GN_ASSERT(oldFilePath);
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    GNRef<GNFilePath> oldSvdPath(pool->getSvdPathForSoundFile(oldFilePath));
    // The wave has no open file from here until one of the openSoundFile calls below.
    closeSoundFile();

    GNString* name = oldFilePath->getLastPathComponent();
    GNRef<GNFilePath> newFilePath(directory->getPathToFileWithName(name));
    if (newFilePath && (newFilePath->isFile() || newFilePath->isDirectory()))
        newFilePath = GNSoundFile::createUniqueFilePath(newFilePath, nullptr, nullptr, 0, true);

    bool copied = false;
    // Tested again because the search for a unique name may have brought no path; an existing file
    // is not written over.
    if (newFilePath && !newFilePath->isFile()) {
        GNData* bytes = GNData::createWithContentsOfFilePath(oldFilePath);
        copied = bytes && bytes->writeToFilePathAtomically(newFilePath, true);
    }
    // The SVD file goes along under its own name; a copy without it would
    // lose the edits on the next read, so its failure fails the copy.
    if (copied && oldSvdPath && oldSvdPath->isFile()) {
        GNFilePath* newSvdPath = directory->getPathToFileWithName(oldSvdPath->getLastPathComponent());
        GNData* svd = GNData::createWithContentsOfFilePath(oldSvdPath);
        if (newSvdPath && (newSvdPath->isFile() || newSvdPath->isDirectory()))
            newSvdPath->isDirectory() ? newSvdPath->deleteDirectory() : newSvdPath->deleteFile();
        if (!newSvdPath || !svd || !svd->writeToFilePathAtomically(newSvdPath, true)) {
            GNLog("SVSourceWave::copySoundFileToDirectory(): Cannot copy SVD.");
            // The sound file is already copied at this point; it is removed so that no copy is
            // left behind without its edits.
            newFilePath->deleteFile();
            copied = false;
        }
    }
    if (copied) {
        GN_ASSERT_TEXT(newFilePath->isFile(), "newFilePath->isFile()");
        // Opening also moves the wave's path to the copy. If it fails, the block below returns to
        // the old file.
        copied = openSoundFile(newFilePath);
    }
    if (!copied) {
        // Every failure ends up here, so the caller gets false and a wave that reads its old file
        // again.
        openSoundFile(oldFilePath);
        GN_ASSERT(_soundFile);
        return false;
    }
    return true;
}

// --- Geometry ----------------------------------------------------------------------------------------

int32_t SVSourceWave::getFrameForTime(double time) const
{
    // Half a frame is added so that the cast rounds to the nearest: at 441 frames a second, 0.0125
    // s is 5.51, becomes 6.01 and gives frame 6.
    const double position = time * _frameRate + 0.5;
    // Written as a negation so that a time that is not a number gives frame 0 as well.
    if (!(position > 0.0))
        return 0;
    // The frame count itself is a valid answer, as curves have one value more than that.
    if (position >= static_cast<double>(_frameCount))
        return _frameCount;
    return static_cast<int32_t>(position);
}

double SVSourceWave::getTimeForFrame(int32_t frame) const
{
    // Frames outside the wave answer its start or end: in a wave of 2.5 s, frame 2000 gives 2.5 s
    // and not 4.54 s.
    return _frameRate > 0.0 ? std::clamp(frame / _frameRate, 0.0, _duration) : 0.0;
}

// --- Curves --------------------------------------------------------------------------------------------

GNData* SVSourceWave::getCurve(Curve curve) const
{
    // The curve comes as it is and may be null. The level curve may be out of date here;
    // getLevelCurve brings it up to date.
    return curve >= 0 && curve < CurveCount ? _curves[curve].get() : nullptr;
}

void SVSourceWave::setCurve(Curve curve, GNData* values)
{
    if (curve < 0 || curve >= CurveCount)
        return;
    _curves[curve] = values;
    // Levels given are the level curve; without any it is computed when
    // next asked for.
    if (curve == LevelCurve)
        _levelCurveValid = values != nullptr;
}

GNData* SVSourceWave::getLevelCurve()
{
    GNData* curve = _curves[LevelCurve];
    if (curve && _levelCurveValid)
        return curve;
    // The level stages use the detection's shared scratch.
    std::lock_guard<std::recursive_mutex> detectionLock(SVGetDetectionLock());
    // A missing or short curve is replaced; one that is long enough is overwritten in place, so
    // its holders see the new levels.
    if (!curve || floatCount(curve) < _frameCount + 1) {
        _curves[LevelCurve] = newFrameCurve();
        curve = _curves[LevelCurve];
    }
    curve->lock();
    SVDetection_computeLevelCurve(this, nullptr, _sampleCount, static_cast<float*>(curve->bytes()), _frameCount + 1,
        5.0f, _sampleRate, _frameRate);
    curve->unlock();
    _levelCurveValid = true;
    return curve;
}

const int32_t* SVSourceWave::getGateCurve()
{
    // Built once and kept until releaseFrameCurves frees it. The level threshold counts as it is
    // at that first call.
    if (_gateCurve)
        return _gateCurve;
    // getLevelCurve below may take the same lock again, which works only because the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> detectionLock(SVGetDetectionLock());
    const int32_t n = _frameCount + 1;
    GNData* level = getLevelCurve();
    // The memory comes from calloc, so it has to go back through free and not delete.
    _gateCurve = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n), sizeof(int32_t)));
    GNList* regions = GNList::create();
    const float threshold = getLevelThreshold();
    level->lock();
    SVDetection_findSilenceRegions(regions, _gateCurve, static_cast<const float*>(level->bytes()), n, 0.025f,
        threshold, _frameRate);
    level->unlock();
    return _gateCurve;
}

GNData* SVSourceWave::getPitchModulationCurve()
{
    if (!_pitchModulationCurve) {
        GNData* curve = newFrameCurve();
        curve->lock();
        // Uses the pitch and voicing curves as they are at the first call; the result then stays
        // until releaseFrameCurves.
        computePitchModulationCurve(static_cast<float*>(curve->bytes()));
        curve->unlock();
        _pitchModulationCurve = curve;
    }
    return _pitchModulationCurve;
}

float* SVSourceWave::lockAmplitudeEnvelope()
{
    GNData* envelope = _curves[EnergyCurve];
    if (!envelope)
        return nullptr;
    // The data stays locked on return: the caller has to unlock the energy curve when done. A null
    // answer means that nothing was locked.
    envelope->lock();
    return static_cast<float*>(envelope->bytes());
}

double SVSourceWave::computePitchCurve()
{
    GNData* periods = _curves[PitchPeriodCurve];
    const int32_t n = std::min(floatCount(periods), _frameCount + 1);
    GNData* pitches = newFrameCurve();
    // The new curve is put in place even without any periods, so that the cents have the length of
    // the present frame count.
    _curves[PitchCentsCurve] = pitches;
    if (n <= 0)
        return 0.0;
    GNData* voicing = _curves[PitchQualityCurve];
    // Voicing may be missing or shorter than the periods; frames without a value stay out of the
    // mean.
    const int32_t voiced = std::min(floatCount(voicing), n);
    periods->lock();
    pitches->lock();
    if (voicing)
        voicing->lock();
    const auto* p = static_cast<const float*>(periods->bytes());
    auto* cents = static_cast<float*>(pitches->bytes());
    const auto* v = voicing ? static_cast<const float*>(voicing->bytes()) : nullptr;
    double weighted = 0.0;
    double weights = 0.0;
    // cents = k x ln(rate / period x c) = k x ln(rate x c) - k x ln(period),
    // in floats: a log per frame is most of the cost of reading a wave.
    const auto offset = static_cast<float>(kCentsPerLog * std::log(_sampleRate * kInverseCentsBase));
    const auto factor = static_cast<float>(kCentsPerLog);
    // With a sample rate of 0 the offset is minus infinity, which the test of the rate below keeps
    // out of the curve. At 44100 Hz, a period of 100 samples is 441 Hz and gives about 6904 cents.
    for (int32_t i = 0; i < n; ++i) {
        // A period of 0 or below has no frequency: such frames keep 0 cents.
        cents[i] = p[i] > 0.0f && _sampleRate > 0.0 ? offset - factor * std::log(p[i]) : 0.0f;
        // Surely voiced frames count more: 6900 cents with weight 0.9 and 7300 with 0.3 give 8400
        // / 1.2 = 7000.
        if (v && i < voiced && v[i] > kVoicedLimit) {
            weighted += static_cast<double>(v[i]) * cents[i];
            weights += v[i];
        }
    }
    if (voicing)
        voicing->unlock();
    pitches->unlock();
    periods->unlock();
    return weights > 0.0 ? weighted / weights : 0.0;
}

// Measures how strongly the pitch swings periodically around its slow course. Gaps in the pitch
// are bridged, a smoothed copy is subtracted, and the rest is correlated with itself block by
// block; the highest peak relative to the energy is the result. The output needs room for the
// frame count + 1 values.
void SVSourceWave::computePitchModulationCurve(float* out)
{
    const int32_t n = _frameCount + 1;
    // Cleared first, so that the early return and a wave shorter than one block leave zeros.
    std::fill(out, out + n, 0.0f);
    GNData* pitchData = _curves[PitchCentsCurve];
    GNData* voicingData = _curves[PitchQualityCurve];
    if (floatCount(pitchData) < n || floatCount(voicingData) < n || _frameRate <= 0.0)
        return;
    // At 441 frames a second this is 154 frames, and the block step below is 10. The step is at
    // least 1 because the block count divides by it.
    const auto gapDistance = static_cast<int32_t>(_frameRate * 0.35);
    const auto blockStep = std::max(static_cast<int32_t>(_frameRate * 0.023), 1);
    const int32_t blockCount = _frameCount / blockStep;

    pitchData->lock();
    voicingData->lock();
    // A copy, since bridging the gaps must not change the wave's own pitch curve.
    std::vector<float> g(static_cast<const float*>(pitchData->bytes()),
        static_cast<const float*>(pitchData->bytes()) + n);
    const auto* voicing = static_cast<const float*>(voicingData->bytes());

    // Unvoiced gaps, merged when they lie less than the gap distance apart.
    std::vector<std::pair<int32_t, int32_t>> gaps;
    // A gap starts where an unvoiced frame follows a voiced one, so an unvoiced stretch at the
    // very start of the wave is not a gap.
    for (int32_t i = 1; i < n; ++i) {
        if (!(voicing[i] < kVoicedLimit && voicing[i - 1] >= kVoicedLimit))
            continue;
        int32_t end = i;
        while (end < n - 1 && voicing[end] < kVoicedLimit)
            ++end;
        // With 154 frames of distance, gaps at 100 to 120 and 200 to 230 become one from 100 to
        // 230, and the voiced frames between them are bridged too.
        if (!gaps.empty() && i - gaps.back().second < gapDistance)
            gaps.back().second = end;
        else
            gaps.emplace_back(i, end);
        // The search goes on after the end frame, which can itself be the voiced frame before the
        // next gap.
        i = end;
    }
    voicingData->unlock();
    pitchData->unlock();

    for (const auto& [start, end] : gaps) {
        const float a = g[static_cast<size_t>(start)];
        const float b = g[static_cast<size_t>(end)];
        // A straight line between both ends: from 6000 at frame 10 to 6200 at frame 14, frame 11
        // gets 6050.
        for (int32_t i = start; i <= end; ++i)
            g[static_cast<size_t>(i)] = end > start ? a + (b - a) * static_cast<float>(i - start) / (end - start) : a;
    }
    std::vector<float> h(g);
    // The smoothing reach is 80 frames at 441 a second and scales with the rate; the coefficient
    // there is exp(-2.5 / 80) = 0.969. Below one frame nothing is smoothed, and the difference
    // that follows is 0 throughout.
    const double m = _frameRate / 441.0 * 80.0;
    if (m >= 1.0)
        SVSmoothValuesInPlace(n, h.data(), static_cast<float>(std::exp(-2.5 / m)), 1, 0.0f, 0.0f, true);
    // What remains is the quick movement of the pitch without its slow course.
    for (int32_t i = 0; i < n; ++i)
        g[static_cast<size_t>(i)] -= h[static_cast<size_t>(i)];

    std::vector<float> window(512);
    std::vector<float> r(1024);
    std::vector<float> results(static_cast<size_t>(std::max(blockCount, 1)), 0.0f);
    for (int32_t k = 0; k < blockCount; ++k) {
        const int32_t f = k * blockStep;
        double energy = 0.0;
        for (int32_t j = 0; j < 512; ++j) {
            // The window runs from 255 frames before the block's first frame to 256 after it;
            // places outside the wave count as 0.
            const int32_t frame = f - 255 + j;
            const float value = frame >= 0 && frame < n ? g[static_cast<size_t>(frame)] : 0.0f;
            window[static_cast<size_t>(j)] = value;
            energy += static_cast<double>(value) * value;
        }
        std::fill(r.begin(), r.end(), 0.0f);
        SVCorrelate(window.data() - 1, r.data() - 1, 512, window.data() - 1);
        // r[lag] now holds lag 0 first; fold the negative lags onto the positive.
        for (int32_t lag = 1; lag <= 255; ++lag)
            r[static_cast<size_t>(lag)] = 0.5f * (r[static_cast<size_t>(lag)] + r[static_cast<size_t>(512 - lag)]);
        std::vector<std::pair<float, int32_t>> peaks;
        // Lags are in frames: at 441 a second, 40 to 108 frames are swings of about 11 down to 4.1
        // a second. Another frame rate shifts this range.
        for (int32_t lag = 40; lag <= 108 && peaks.size() < 100; ++lag) {
            const float here = r[static_cast<size_t>(lag)];
            // Rising or level on the left and falling on the right, so a flat top counts once, at
            // its last lag.
            if (here > 0.0f && here - r[static_cast<size_t>(lag - 1)] >= 0.0f
                && r[static_cast<size_t>(lag + 1)] - here < 0.0f)
                peaks.emplace_back(here, lag);
        }
        std::stable_sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        // The lower bound keeps the division below defined for a window without any movement,
        // whose result is then 0.
        const double x = std::max(energy / 512.0, 1e-6);
        const float best = peaks.empty() ? 0.0f : peaks.front().first / 512.0f;
        results[static_cast<size_t>(k)] = x < 1e-6 ? 1e-6f : static_cast<float>(best / x);
    }
    // Frames behind the last whole block take its value: with 1102 frames and a step of 10 there
    // are 110 blocks, and frame 1102 reads block 109.
    for (int32_t i = 0; i < n && blockCount > 0; ++i)
        out[i] = results[static_cast<size_t>(std::min(i / blockStep, blockCount - 1))];
    // Bridged pitch is invented, so the frames strictly inside a gap get no modulation.
    for (const auto& [start, end] : gaps)
        for (int32_t i = start + 1; i < end; ++i)
            out[i] = 0.0f;
}

// --- Samples --------------------------------------------------------------------------------------------

GNAudioRingBuffer* SVSourceWave::getLeftRingBuffer()
{
    // Made on first need, so a wave whose samples are not read has no ring.
    if (!_ringBuffers[0])
        _ringBuffers[0] = GNAudioNewRingBuffer(kRingBufferSize);
    return _ringBuffers[0];
}

GNAudioRingBuffer* SVSourceWave::getRightRingBuffer()
{
    if (!_ringBuffers[1])
        _ringBuffers[1] = GNAudioNewRingBuffer(kRingBufferSize);
    return _ringBuffers[1];
}

float SVSourceWave::readSample(int32_t channel, int64_t index)
{
    // Outside the wave, or without a file, there is silence and no error.
    if (!_soundFile || index < 0 || index >= _soundFile->getSampleCount())
        return 0.0f;
    GNAudioRingBuffer* ring = channel == 0 ? getLeftRingBuffer() : getRightRingBuffer();
    // A negative position is treated as a ring that holds nothing usable.
    if (ring->position < 0 || index < ring->position || index >= static_cast<int64_t>(ring->position) + ring->size) {
        // The ring is filled from a quarter of its size before the wanted sample, so that small
        // steps back need no new read. With 4096 places, a miss at 10000 loads 8976 to 13071.
        const int64_t start = std::max<int64_t>(0, index - ring->size / 4);
        if (!_soundFile->fillSampleRingBuffer(ring, channel, start, ring->size))
            return 0.0f;
    }
    // The place follows from the sample's index in the file, not from its distance to the ring's
    // start.
    return ring->samples[index & ring->mask];
}

void SVSourceWave::readSamples(int32_t channel, int64_t start, int32_t count, float* out)
{
    int32_t done = 0;
    while (done < count) {
        // The first sample of a stretch may refill the ring; the ones after
        // it that the ring holds are copied as readSample would answer them.
        out[done] = readSample(channel, start + done);
        ++done;
        // Without a file, readSample supplies a 0 for each place.
        if (!_soundFile)
            continue;
        const GNAudioRingBuffer* ring = channel == 0 ? _ringBuffers[0] : _ringBuffers[1];
        const int64_t next = start + done;
        // When the ring cannot serve the next sample, the loop goes on one sample at a time
        // through readSample.
        if (!ring || ring->position < 0 || next < ring->position)
            continue;
        // The copy stops at the end of the ring, of the file or of the request, whichever comes
        // first. At the end of the ring, the next readSample refills it.
        const int64_t end = std::min<int64_t>({ static_cast<int64_t>(ring->position) + ring->size,
            _soundFile->getSampleCount(), start + count });
        for (int64_t index = next; index < end; ++index)
            out[done++] = ring->samples[index & ring->mask];
    }
}

const float* SVSourceWave::getSignalArray(int32_t index) const
{
    // An empty array answers null, just like an index out of range. The pointer is good only until
    // that array is set again.
    if (index < 0 || index >= kSignalArrayCount || _signalArrays[index].empty())
        return nullptr;
    return _signalArrays[index].data();
}

int32_t SVSourceWave::getSignalArrayLength(int32_t index) const
{
    if (index < 0 || index >= kSignalArrayCount)
        return 0;
    return static_cast<int32_t>(_signalArrays[index].size());
}

void SVSourceWave::setSignalArray(int32_t index, std::vector<float> samples)
{
    // Samples for an index out of range are dropped without notice.
    if (index >= 0 && index < kSignalArrayCount)
        _signalArrays[index] = std::move(samples);
}

void SVSourceWave::getSampleValuesAtTime(double time, float* first, float* second)
{
    *first = 0.0f;
    *second = 0.0f;
    const double position = _sampleRate * time;
    // The negation also catches a time that is not a number. Both outputs are already 0 here, and
    // the second stays so for a file that is not stereo.
    if (!(position >= 0.0) || time > _duration || !_soundFile)
        return;
    const auto index = static_cast<int64_t>(position);
    *first = readSample(0, index);
    if (isStereo())
        *second = readSample(1, index);
}

double SVSourceWave::getNearestZeroCrossingTime(double time)
{
    // Within the first 0.1 ms, the start of the wave itself is the answer.
    if (time < 0.0001)
        return 0.0;
    GNData* periods = _curves[PitchPeriodCurve];
    if (!periods || !_soundFile || !(_sampleRate > 0.0))
        return time;
    const int32_t frame = getFrameForTime(time);
    float period = 0.0f;
    periods->lock();
    // The frame can lie behind the end of a short curve; the period then stays 0.
    if (frame < floatCount(periods))
        period = static_cast<const float*>(periods->bytes())[frame];
    periods->unlock();
    const int64_t count = _soundFile->getSampleCount();
    // Past the wave there is only silence to search: a time there (or one
    // that is not a number, from a damaged archive) is its own answer.
    const double position = time * _sampleRate + 0.5;
    if (!(position < static_cast<double>(count)))
        return time;
    const auto e = static_cast<int64_t>(position);
    // A period of 0 or below (or none) searches nowhere: e itself; a damaged
    // one longer than the wave searches no further than the wave.
    const double reach = period > 0.0f && std::isfinite(period) ? static_cast<double>(period * 0.7f) : 0.0;
    // The search reaches 0.7 periods to each side: a period of 100 samples gives 70.
    const int64_t w = reach < static_cast<double>(count) ? static_cast<int64_t>(reach) : count;
    GNAudioRingBuffer* ring = getLeftRingBuffer();
    // 100 samples of margin on each side: with a reach of 70, the 340 samples from e - 170 on are
    // loaded, at most one ring full.
    const int64_t from = std::max<int64_t>(0, e - w - 100);
    const int64_t length = std::min<int64_t>(2 * w + 200, ring->size);
    _soundFile->fillSampleRingBuffer(ring, 0, from, static_cast<int32_t>(length));
    auto s = [&](int64_t i) { return i >= 0 && i < count ? ring->samples[i & ring->mask] : 0.0f; };

    bool forwardFound = false;
    int64_t forward = e;
    for (int64_t i = e + 1; i < std::min(count, e + w); ++i) {
        // A product of 0 or below means a change of sign or a sample that is exactly 0.
        if (s(i) * s(i - 1) <= 0.0f) {
            // Of the two samples around the crossing the quieter one is taken; when equal, the one
            // nearer to e. The search backwards does the same.
            forward = std::fabs(s(i - 1)) <= std::fabs(s(i)) ? i - 1 : i;
            forwardFound = true;
            break;
        }
        // Remembers the quietest sample so far, in case no crossing turns up.
        if (std::fabs(s(i)) < std::fabs(s(forward)))
            forward = i;
    }
    bool backwardFound = false;
    int64_t backward = e;
    for (int64_t j = e - 1; j >= std::max<int64_t>(0, e - w); --j) {
        if (s(j) * s(j + 1) <= 0.0f) {
            backward = std::fabs(s(j)) < std::fabs(s(j + 1)) ? j : j + 1;
            backwardFound = true;
            break;
        }
        if (std::fabs(s(j)) < std::fabs(s(backward)))
            backward = j;
    }
    int64_t chosen = backward;
    if (forwardFound) {
        // With crossings on both sides the nearer one wins: 12 samples ahead against 9 behind goes
        // backwards, and so does a tie.
        if (!backwardFound || forward - e < e - backward)
            chosen = forward;
    } else if (!backwardFound && std::fabs(s(backward)) > std::fabs(s(forward))) {
        // No crossing on either side: the quieter of the two quietest samples is taken, and the
        // backward one when they are equal.
        chosen = forward;
    }
    return static_cast<double>(chosen) / _sampleRate;
}

// --- Notes and separations ------------------------------------------------------------------------------

GNList* SVSourceWave::getSeparations(int32_t which) const
{
    return which == 0 || which == 1 ? _separations[which].get() : nullptr;
}

void SVSourceWave::setSeparations(int32_t which, GNList* separations)
{
    // Null becomes an empty list, so callers need not test for one.
    if (which == 0 || which == 1)
        _separations[which] = separations ? separations : GNList::create();
}

GNList* SVSourceWave::getSelectedSeparations() const
{
    // Mode 0 selects the first list, every other mode the second.
    const bool second = _detectParameters && _detectParameters->getNoteSeparationMode() != 0;
    return getSeparations(second ? 1 : 0);
}

namespace {

GNList* copiesInTimeRange(GNList* separations, double start, double end)
{
    GNList* result = GNList::create();
    for (int32_t i = 0; separations && i < separations->getCount(); ++i) {
        auto* separation = dynamic_cast<SVRawNoteSeparation*>(separations->getObjectAtIndex(i));
        if (!separation)
            continue;
        // Stops at the first separation behind the range, so the list has to be in ascending order
        // of time. Both ends of the range are included.
        if (separation->getTime() > end)
            break;
        if (separation->getTime() >= start) {
            // Callers get copies and can change them without touching the wave's own separations.
            GNRef<GNObject> copy = GNRef<GNObject>::adopt(separation->copy());
            result->addObject(copy.get());
        }
    }
    return result;
}

GNList* valuesInTimeRange(GNList* separations, double start, double end, bool bySecondTime)
{
    GNList* values = GNList::create();
    for (int32_t i = 0; separations && i < separations->getCount(); ++i) {
        auto* separation = dynamic_cast<SVRawNoteSeparation*>(separations->getObjectAtIndex(i));
        if (!separation)
            continue;
        // The order has to hold for the time chosen here, because the loop ends at the first one
        // past the range.
        const double time = bySecondTime ? separation->getSecondTime() : separation->getTime();
        if (time > end)
            break;
        if (time >= start)
            values->addObject(RKPosValue::createWithPositionAndValue(time, separation->getValue()));
    }
    return values;
}

} // namespace

GNList* SVSourceWave::getSeparationsInTimeRange(double start, double end) const
{
    return copiesInTimeRange(_separations[0], start, end);
}

// Reads the second list, getSeparationsInTimeRange the first; the separation mode plays no part in
// either.
GNList* SVSourceWave::getSeparationCopiesInTimeRange(double start, double end) const
{
    return copiesInTimeRange(_separations[1], start, end);
}

GNList* SVSourceWave::getSeparationValuesInTimeRange(double start, double end, GNList* separations)
{
    return valuesInTimeRange(separations, start, end, false);
}

GNList* SVSourceWave::getSeparationEndValuesInTimeRange(double start, double end, GNList* separations)
{
    return valuesInTimeRange(separations, start, end, true);
}

// Takes the list that the separation mode selects, where the overload above is handed one.
GNList* SVSourceWave::getSeparationValuesInTimeRange(double start, double end) const
{
    return valuesInTimeRange(getSelectedSeparations(), start, end, false);
}

GNList* SVSourceWave::getSeparationValuesByEndInTimeRange(double start, double end) const
{
    return valuesInTimeRange(getSelectedSeparations(), start, end, true);
}

// --- Clients ----------------------------------------------------------------------------------------------

void SVSourceWave::addClient(SVWaveSegment* segment)
{
    // A segment is entered once however often it is added, so a single removal is enough.
    if (segment && _clients->getIndexOfObjectIdenticalTo(segment) < 0)
        _clients->addObject(segment);
}

void SVSourceWave::removeClient(SVWaveSegment* segment)
{
    const int32_t index = _clients->getIndexOfObjectIdenticalTo(segment);
    // Removing a segment that is no longer a client does not ask the pool again.
    if (index < 0)
        return;
    // The pool may give up its reference to the wave in the call below; this one keeps the wave
    // alive until the method ends.
    GNRef<SVSourceWave> keepAlive(this);
    _clients->removeObjectAtIndex(index);
    if (_clients->getCount() == 0)
        SVSourceWavePool::getSharedInstance()->removeSourceWaveIfUnused(this);
}

void SVSourceWave::updateClientSegments()
{
    // While notes are being edited, only the segment of the first edited note is updated; the
    // other clients are left alone, even if that note has no segment.
    if (GNList* edited = _editedNotes; edited && edited->getCount() > 0) {
        auto* note = dynamic_cast<SVMelodyNote*>(edited->getObjectAtIndex(0));
        if (SVWaveSegment* segment = note ? note->getWaveSegment() : nullptr)
            segment->takeNotesFromDetectedSourceWave(false, true);
        return;
    }
    // A copy: a segment left without notes may leave the clients meanwhile.
    GNRef<GNList> clients = GNList::createWithList(_clients);
    for (int32_t i = 0; i < clients->getCount(); ++i)
        static_cast<SVWaveSegment*>(clients->getObjectAtIndex(i))->takeNotesFromDetectedSourceWave(false, true);
}

void SVSourceWave::handleNotification(GNNotification* notification)
{
    // A segment that says it became unused leaves the clients, whoever else
    // still holds a reference to it.
    if (notification->getName() && notification->getName()->isEqual(getWaveSegmentDidBecomeUnusedNotificationName())) {
        if (auto* segment = dynamic_cast<SVWaveSegment*>(notification->getSender()))
            removeClient(segment);
        return;
    }
    GNModelObject::handleNotification(notification);
}

namespace {
// The application's current arrangement's undo manager; set at start-up.
SVSourceWave::CurrentUndoManagerFunction gCurrentUndoManager = nullptr;
} // namespace

GNUndoManager* SVSourceWave::getUndoManager()
{
    // The edited notes' undo manager has priority, so that a change to the curves is undone
    // together with the edit of the notes.
    if (_editedNotes && _editedNotes->getCount() > 0) {
        if (auto* note = dynamic_cast<GNModelObject*>(_editedNotes->getLastObject()))
            return note->getUndoManager();
    }
    return gCurrentUndoManager ? gCurrentUndoManager() : nullptr;
}

void SVSourceWave::setCurrentUndoManagerFunction(CurrentUndoManagerFunction function)
{
    gCurrentUndoManager = function;
}

// --- Settings -----------------------------------------------------------------------------------------------

bool SVSourceWave::hasTonalNotes() const
{
    // The parameter is compared with 1, so any other value counts as not tonal, as does a wave
    // without detection.
    return _isDetected && _detectParameters && _detectParameters->notesHaveTonalMeaning() == 1;
}

void SVSourceWave::setToneScale(RKToneScale* scale)
{
    // The old scale loses its pointer to the wave before it is replaced. Setting the same scale
    // again works too, as the pointer is restored at the end.
    if (_toneScale)
        _toneScale->_setSuperobject(nullptr);
    _toneScale = scale;
    if (_toneScale)
        _toneScale->_setSuperobject(this);
}

SVTimeTrack* SVSourceWave::getTimeTrack()
{
    if (!_timeTrack)
        _timeTrack = SVTimeTrack::allocAndInit();
    return _timeTrack;
}

void SVSourceWave::setTimeTrack(SVTimeTrack* track)
{
    // Null is allowed: the next getTimeTrack then makes a new track.
    _timeTrack = track;
}

void SVSourceWave::setPlayAlgorithm(SVPlayAlgorithmParams* params)
{
    _playAlgorithm = params;
}

void SVSourceWave::setDetectParameters(SVDetectSoundfileParameters* params)
{
    _detectParameters = params;
}

float SVSourceWave::getLevelThreshold() const
{
    // The limit is relative to the loudness of the wave: 0.1 at an overall level of 0.5 gives
    // 0.05. Without parameters the threshold is 0.
    return _detectParameters ? _detectParameters->getSilenceNoteLimit() * _overallLevel : 0.0f;
}

bool SVSourceWave::needsClippingCheck() const
{
    // Integer samples cannot go beyond full scale, so only float files need the scan, and only
    // once.
    return _soundFile && !_clippingChecked && _soundFile->getSampleFormat() == GNAudioSampleFormatFloat32;
}

void SVSourceWave::checkForClipping()
{
    // Set before reading, so that a file that fails to read is not scanned again and again.
    _clippingChecked = true;
    if (!_soundFile)
        return;
    GNAudioRingBuffer* ring = getLeftRingBuffer();
    const int64_t count = _soundFile->getSampleCount();
    for (int64_t i = 0; i < count; ++i) {
        // The ring is refilled whenever the index reaches a multiple of its size: with 4096 places
        // at 0, 4096, 8192 and so on. A failed read ends the scan.
        if (i % ring->size == 0 && !_soundFile->fillSampleRingBuffer(ring, 0, i, ring->size))
            break;
        const float sample = ring->samples[i & ring->mask];
        // Exactly 1.0 or -1.0 is still within range.
        if (sample > 1.0f || sample < -1.0f) {
            _isClipped = true;
            break;
        }
    }
    // The segments already playing the wave learn it too: a clipped wave's
    // interpolation is not clamped.
    for (int32_t i = 0; i < _clients->getCount(); ++i)
        if (SVPlaySegStruct* play = static_cast<SVWaveSegment*>(_clients->getObjectAtIndex(i))->getPlaySegment())
            play->setClipInterpolation(!_isClipped);
}

// --- Pitch-curve edits ------------------------------------------------------------------------------------------

namespace {

GNData* copyFrames(GNData* curve, int32_t start, int32_t count)
{
    const int64_t from = static_cast<int64_t>(start) * 4;
    // Four bytes per frame: 5 frames from frame 10 on are bytes 40 to 59. The length is cut at the
    // end of the curve, and a missing curve or a start outside it gives empty data.
    const int64_t length = std::min<int64_t>(static_cast<int64_t>(count) * 4, curve ? curve->getLength() - from : 0);
    if (!curve || start < 0 || length <= 0)
        return GNData::create();
    curve->lock();
    GNData* copy = GNData::createWithBytes(static_cast<const char*>(curve->bytes()) + from, length);
    curve->unlock();
    return copy;
}

void pasteFrames(GNData* curve, GNData* values, int32_t start)
{
    if (!curve || !values || start < 0)
        return;
    const int64_t from = static_cast<int64_t>(start) * 4;
    // The data itself says how much is written, limited to the end of the curve. Empty data from
    // copyFrames therefore changes nothing.
    const int64_t length = std::min(values->getLength(), curve->getLength() - from);
    if (length <= 0)
        return;
    curve->lock();
    values->lock();
    std::memcpy(static_cast<char*>(curve->bytes()) + from, values->bytes(), static_cast<size_t>(length));
    values->unlock();
    curve->unlock();
}

} // namespace

void SVSourceWave::registerUndoForPitchDetectionValues(int32_t start, int32_t count)
{
    // Without an undo manager the three copies would be made for nothing.
    if (!getUndoManager())
        return;
    // The type string has to match the parameters of _setPitchDetectionValues: three objects, then
    // two integers.
    registerUndoWithSelector("_setPitchDetectionValues", "v@@@ii", copyFrames(_curves[PitchPeriodCurve], start, count),
        copyFrames(_curves[PitchCentsCurve], start, count), copyFrames(_curves[PitchQualityCurve], start, count),
        start, count);
}

void SVSourceWave::_setPitchDetectionValues(GNData* periods, GNData* pitches, GNData* voicing, int32_t start,
    int32_t count)
{
    // Has to come before the pasting, while the curves still hold the old values. As undoing runs
    // through this method as well, it registers the way back again, which gives redo.
    registerUndoForPitchDetectionValues(start, count);
    pasteFrames(_curves[PitchPeriodCurve], periods, start);
    pasteFrames(_curves[PitchCentsCurve], pitches, start);
    pasteFrames(_curves[PitchQualityCurve], voicing, start);
    // The notes are analyzed from the curves, so this follows the pasting.
    reanalyzeNotesForNoteEditor();
    // The client segments' notes over the replaced frames follow the curves.
    const double fps = _frameRate > 0 ? _frameRate : 1.0;
    // A copy of the list, as a segment may leave the clients while its notes are analyzed.
    GNRef<GNList> clients = GNList::createWithList(_clients);
    // Frames are turned into seconds: 441 frames from frame 441 on are 1.0 to 2.0 s at 441 a
    // second.
    for (int32_t i = 0; i < clients->getCount(); ++i)
        static_cast<SVWaveSegment*>(clients->getObjectAtIndex(i))
            ->analyzeNotesInTimeRange(start / fps, (static_cast<double>(start) + count) / fps);
}

void SVSourceWave::takePitchCurveSnapshot()
{
    // The snapshots are copies of the data, because edits are pasted into the curves in place. A
    // missing curve leaves a null snapshot.
    const Curve curves[3] = { PitchPeriodCurve, PitchCentsCurve, PitchQualityCurve };
    for (int32_t i = 0; i < 3; ++i)
        _snapshots[i] = _curves[curves[i]] ? GNData::createWithData(_curves[curves[i]]) : nullptr;
}

void SVSourceWave::restorePitchCurveSnapshot()
{
    const Curve curves[3] = { PitchPeriodCurve, PitchCentsCurve, PitchQualityCurve };
    // The values go back into the present curve objects, and a null snapshot changes nothing. The
    // snapshots stay until discarded, so restoring can be repeated; neither undo nor a new
    // analysis of the notes is started here.
    for (int32_t i = 0; i < 3; ++i)
        pasteFrames(_curves[curves[i]], _snapshots[i], 0);
}

void SVSourceWave::discardPitchCurveSnapshot()
{
    for (GNRef<GNData>& snapshot : _snapshots)
        snapshot.reset();
}
