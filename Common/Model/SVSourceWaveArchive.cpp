// The archive of SVSourceWave: class version 27 written, versions 1 to 27
// read, and the opening of the sound file once a wave has been decoded.

#include "Common/Model/SVSourceWave.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeepOnlyObjectsOfClass.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include <cmath>

namespace {

// Key under which the class version is written and looked up again; encodeWithCoder, initWithCoder
// and openSoundFileAfterReading must use the same string, or a reader gets the wrong version and
// takes the wrong branches.
constexpr const char* kClassName = "SVSourceWave";
// Dividing line between voiced and unvoiced in the legacy curves: a value of exactly this size
// still counts as voiced, because the test is "less than".
constexpr float kVoicedLimit = 1e-6f;
// Frequency at 0 cents, so a pitch in cents becomes hertz as base * 2^(cents / 1200); 6900 cents
// gives about 440 Hz.
constexpr double kCentsBaseHertz = 8.1757989;

// The object the coder decodes, when it is of the class asked for; any other
// object (a damaged or hostile archive) counts as none.
template <typename T>
T* decodeAs(GNCoder* coder)
{
    return dynamic_cast<T*>(coder->decodeObject());
}

// Reads one object and forgets it. The archive has no field names, so a retired field must still
// be consumed or the reads after it would land on the wrong data.
void dropObject(GNCoder* coder)
{
    coder->decodeObject();
}

// The frames a wave of so many samples has at these rates, with room for
// the rounding of an earlier reader's sample count: a frame count beyond it
// would size every curve by a wave that is not there.
bool framesFitSamples(int32_t frameCount, int64_t sampleCount, double sampleRate, double frameRate)
{
    // For 44100 samples at 44100 Hz and 441 frames per second this gives 441 frames, and the limit
    // becomes 449.41: 449 frames pass, 450 do not. The constant 4 leaves a little room for very
    // short waves, where one percent is less than a frame. The division needs a positive sample
    // rate, which the caller tests first in the same condition.
    const double frames = static_cast<double>(sampleCount) / sampleRate * frameRate;
    return frameCount <= frames * 1.01 + 4.0;
}

} // namespace

// The order of these calls is the file format. It has to match, field for field, the path
// initWithCoder takes for version 27, beginning with the base class. A new field belongs at the
// end, together with a higher class version and a matching version test in the reader.
void SVSourceWave::encodeWithCoder(GNCoder* coder)
{
    GNModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(kClassName, kClassVersion);
    coder->encodeInt(_sampleCount);
    coder->encodeDouble(_sampleRate);
    coder->encodeDouble(_duration);
    coder->encodeDouble(_frameRate);
    coder->encodeInt(_frameCount);
    coder->encodeBool(_isDetected);
    coder->encodeObject(_curves[PitchPeriodCurve]);
    coder->encodeObject(_curves[EnergyCurve]);
    coder->encodeObject(_curves[PitchQualityCurve]);
    coder->encodeObject(_notes);
    coder->encodeObject(_toneScale);
    coder->encodeObject(getTimeTrack());
    coder->encodeObject(_detectParameters);
    coder->encodeObject(_playAlgorithm);
    coder->encodeBool(_isClipped);
    coder->encodeBool(_clippingChecked);
    coder->encodeFloat(_storedValue1);
    coder->encodeFloat(_storedValue2);
    coder->encodeBool(_storedFlag);
    coder->encodeObject(_separations[0]);
    coder->encodeObject(_separations[1]);
    coder->encodeBool(_percussiveFlag);
    coder->encodeFloat(_mainPitch);
    // No element count is written for these arrays. The reader loops over its own arrays, so
    // changing their size shifts the fields behind them unless the class version changes too.
    for (float value : _decayMeasures)
        coder->encodeFloat(value);
    for (float value : _percussionMeasures)
        coder->encodeFloat(value);
    coder->encodeFloat(_strongSeparationStrength);
    coder->encodeFloat(_overallLevel);
    coder->encodeObject(_curves[LevelCurve]);
    coder->encodeBool(_levelCurveValid);
    coder->encodeFloat(_phaseCoherence);
    coder->encodeBool(_eventFlag);
    coder->encodeInt(_saveCount);
}

// Archives below version 12 hold no parameter object, just a tonal flag, so the settings are
// derived from it. Tonal gives separation mode 0 and sensitivity 0.4; not tonal gives mode 1,
// sensitivity 1.0 and the event-based algorithm. That last flag is read again in
// openSoundFileAfterReading, where it selects the percussive play parameters for these old waves.
void SVSourceWave::synthesizeOldDetectParameters(bool tonal, bool needsChecking)
{
    GNOwned<SVDetectSoundfileParameters> parameters(SVDetectSoundfileParameters::allocAndInit());
    parameters->setAutomaticDefaults();
    parameters->setNotesHaveTonalMeaning(tonal);
    parameters->setWantsEventBasedPlayAlgorithm(!tonal);
    parameters->setSeparationPeakLimit(1.0f);
    parameters->setNoteSeparationMode(tonal ? 0 : 1);
    parameters->setPitchDetectionSensitivity(tonal ? 0.4f : 1.0f);
    parameters->setNeedsChecking(needsChecking);
    _detectParameters = parameters.get();
}

// Reads the fields in stream order, each group guarded by the versions that contain it, and fills
// in defaults for what an old version lacks. Objects decoded here may still be empty, so nothing
// may look inside them yet; checkDecodedValues does that once the graph is complete.
void SVSourceWave::initWithCoder(GNCoder* coder)
{
    GNModelObject::initWithCoder(coder);
    const int32_t v = coder->getVersionForClassname(kClassName);
    // Kept in the wave so that openSoundFileAfterReading can still choose its version fixes when
    // it is called without a coder.
    _archiveVersion = v;
    _archivedPath.reset();
    _soundFilePath.reset();
    releaseFrameCurves();
    _notes = GNList::create();
    setToneScale(nullptr);

    // Up to version 7 the path of the sound file is part of the archive; it becomes the first
    // place openSoundFileAfterReading looks.
    if (v <= 7)
        _archivedPath = decodeAs<GNFilePath>(coder);
    _sampleCount = coder->decodeInt();
    // Versions below 5 have a second integer here, which is read past.
    if (v < 5)
        coder->decodeInt();
    if (v >= 2) {
        _sampleRate = coder->decodeDouble();
        _duration = coder->decodeDouble();
        _frameRate = coder->decodeDouble();
    } else {
        // Version 1 stores no rates, so 44100 Hz and 441 frames per second are assumed, which is
        // 100 samples per frame: 88200 samples give a duration of 2.0 seconds. The one float it
        // does hold is consumed to stay in step.
        _sampleRate = 44100.0;
        _duration = _sampleCount / 44100.0;
        _frameRate = 441.0;
        coder->decodeFloat();
    }
    _frameCount = coder->decodeInt();
    _isDetected = coder->decodeBool();
    // The counts come from outside: a negative or absurd geometry would size
    // every curve and query by it. Rates stay where sound lives (a frame is
    // at least one sample long), so every time converts to a frame or sample
    // number in range.
    if (_sampleCount < 0 || _frameCount < 0 || _frameCount > 100000000 || !(_sampleRate >= 1.0)
        || !(_sampleRate <= 10000000.0) || !(_frameRate > 0.0) || !(_frameRate <= _sampleRate)
        || !std::isfinite(_duration) || !framesFitSamples(_frameCount, _sampleCount, _sampleRate, _frameRate)) {
        // The rate tests are written as negated comparisons so that NaN, which fails each
        // comparison, ends up here as well. Both counts are zeroed so that no later code sizes
        // anything by them, and the rest of the wave's fields stay unread.
        coder->setErrorMessage(GNString::createWithCString("SVSourceWave: damaged geometry."));
        _frameCount = 0;
        _sampleCount = 0;
        return;
    }

    // Matters for versions below 12, where it goes into the synthesized parameters. Versions 10
    // and 11 store the flag themselves; for older ones an undetected wave counts as needing a
    // check.
    bool needsChecking = !_isDetected;
    if (v == 10 || v == 11)
        needsChecking = coder->decodeBool();

    _curves[PitchPeriodCurve] = decodeAs<GNData>(coder);
    _curves[EnergyCurve] = decodeAs<GNData>(coder);
    _curves[PitchQualityCurve] = decodeAs<GNData>(coder);
    // Up to version 21 voicing has a signed curve of its own, and up to version 18 a byte flag per
    // frame besides. Both are parked here until foldLegacyVoicingCurves merges them into the sign
    // of the pitch quality curve.
    if (v < 22)
        _legacySignedVoicing = decodeAs<GNData>(coder);
    if (v < 19) {
        _legacyVoicedFlags = decodeAs<GNData>(coder);
        dropObject(coder);
        dropObject(coder);
    }

    GNList* notes = decodeAs<GNList>(coder);
    // A missing list or an object of another class becomes an empty list, so later loops can ask
    // _notes for its count without a null test.
    _notes = notes ? notes : GNList::create();
    RKToneScale* toneScale = decodeAs<RKToneScale>(coder);
    if (!toneScale) {
        // Without a stored scale the wave gets a twelve-step one, so a tone scale is present after
        // a complete read.
        toneScale = RKToneScale::create();
        toneScale->initWithStepCount(12);
    }
    setToneScale(toneScale);
    if (v >= 4) {
        // If nothing usable was decoded, the time track the wave already has stays in place.
        if (SVTimeTrack* track = decodeAs<SVTimeTrack>(coder))
            _timeTrack = track;
    }

    bool tonal = true;
    if (v >= 3 && v <= 11)
        tonal = coder->decodeBool();
    // The version ranges of these retired fields overlap, so they must be tested one by one and in
    // this order. A version 8 archive, for example, has the tonal flag, two objects to drop, no
    // third object and one bool to skip.
    if (v >= 3 && v <= 23) {
        dropObject(coder);
        dropObject(coder);
    }
    if (v >= 9 && v <= 22)
        dropObject(coder);
    if (v >= 7 && v <= 13)
        coder->decodeBool();

    if (v < 12) {
        synthesizeOldDetectParameters(tonal, needsChecking);
    } else if (auto* parameters = decodeAs<SVDetectSoundfileParameters>(coder)) {
        _detectParameters = parameters;
    }

    if (v >= 13 && v <= 21)
        dropObject(coder);
    // Older archives have no play algorithm; openSoundFileAfterReading picks one for them from the
    // detection parameters.
    if (v > 15) {
        if (auto* params = decodeAs<SVPlayAlgorithmParams>(coder))
            _playAlgorithm = params;
    }
    if (v < 17)
        _isLatestSvdFormat = false;
    if (v > 17) {
        _isClipped = coder->decodeBool();
        _clippingChecked = coder->decodeBool();
    }
    if (v > 19) {
        _storedValue1 = coder->decodeFloat();
        // Version 20 stores a single number that serves for both values; from version 21 the
        // second one follows as its own field and overwrites this copy.
        _storedValue2 = _storedValue1;
    }
    if (v > 20)
        _storedValue2 = coder->decodeFloat();
    if (v > 24)
        _storedFlag = coder->decodeBool();
    if (v > 21) {
        GNList* separations = decodeAs<GNList>(coder);
        _separations[0] = separations ? separations : GNList::create();
    }
    if (v > 23) {
        GNList* copies = decodeAs<GNList>(coder);
        _separations[1] = copies ? copies : GNList::create();
        _percussiveFlag = coder->decodeBool();
        _mainPitch = coder->decodeFloat();
        for (float& value : _decayMeasures)
            value = coder->decodeFloat();
        for (float& value : _percussionMeasures)
            value = coder->decodeFloat();
        _strongSeparationStrength = coder->decodeFloat();
        _overallLevel = coder->decodeFloat();
    }
    if (v > 25) {
        _curves[LevelCurve] = decodeAs<GNData>(coder);
        _levelCurveValid = coder->decodeBool();
        _phaseCoherence = coder->decodeFloat();
        _eventFlag = coder->decodeBool();
    }
    if (v > 26)
        _saveCount = coder->decodeInt();
    // Set last, so a wave whose geometry was refused above does not get this flag changed.
    _svdNeedsSaving = v < 6;
}

void SVSourceWave::awakeFromCoder(GNObject* coder)
{
    GNModelObject::awakeFromCoder(coder);
    // Runs when the graph has been filled, which the content checks and the notes need. If the
    // object passed in is not a coder the cast gives null, and failures are then logged or dropped
    // instead of being set as the coder's error.
    openSoundFileAfterReading(dynamic_cast<GNCoder*>(coder));
}

void SVSourceWave::checkDecodedValues()
{
    // The objects of a graph are filled after the wave has read its values:
    // only now can their contents be checked. A curve whose length does not
    // fit the frame count would let every query read past it, and a list may
    // hold anything in a hostile file.
    const int64_t curveLength = (static_cast<int64_t>(_frameCount) + 1) * 4;
    // Curves hold one float per frame plus one extra: 441 frames need 442 values, or 1768 bytes. A
    // curve of another length is dropped whole.
    for (GNRef<GNData>& curve : _curves)
        if (curve && curve->getLength() != curveLength)
            curve.reset();
    if (_legacySignedVoicing && _legacySignedVoicing->getLength() != curveLength)
        _legacySignedVoicing.reset();
    // The flags take one byte per entry, so 441 frames need 442 bytes. With these lengths
    // enforced, foldLegacyVoicingCurves can loop over frame count plus one without bounds tests.
    if (_legacyVoicedFlags && _legacyVoicedFlags->getLength() != static_cast<int64_t>(_frameCount) + 1)
        _legacyVoicedFlags.reset();
    // Must follow the loop above, which may just have removed the level curve; the flag may not
    // claim a curve that is gone.
    _levelCurveValid = _levelCurveValid && _curves[LevelCurve];
    // The static_casts to SVMelodyNote in openSoundFileAfterReading rely on this filter.
    GNKeepOnlyObjectsOfClass<SVMelodyNote>(_notes);
    GNKeepOnlyObjectsOfClass<SVRawNoteSeparation>(_separations[0]);
    GNKeepOnlyObjectsOfClass<SVRawNoteSeparation>(_separations[1]);
}

// Works in two steps: the byte flags first correct the signs of the signed curve, then the signed
// curve gives its sign to the pitch quality curve. Versions 19 to 21 have no flags and enter at
// the second step; with neither curve present nothing changes. Both legacy curves are released at
// the end, so a repeated call does nothing.
void SVSourceWave::foldLegacyVoicingCurves()
{
    GNData* signedCurve = _legacySignedVoicing;
    GNData* flags = _legacyVoicedFlags;
    const int32_t n = _frameCount + 1;
    if (flags && signedCurve) {
        signedCurve->lock();
        flags->lock();
        auto* values = static_cast<float*>(signedCurve->bytes());
        const auto* set = static_cast<const uint8_t*>(flags->bytes());
        // The flag wins over the stored value. Flag set with value -0.3 becomes 1e-6, flag set
        // with 0.5 stays 0.5, and flag clear with 0.5 becomes -1e-6.
        for (int32_t i = 0; i < n; ++i) {
            if (set[i] && values[i] < kVoicedLimit)
                values[i] = kVoicedLimit;
            else if (!set[i])
                values[i] = -kVoicedLimit;
        }
        flags->unlock();
        signedCurve->unlock();
    }
    _legacyVoicedFlags.reset();
    if (signedCurve && _curves[PitchQualityCurve]) {
        GNData* voicing = _curves[PitchQualityCurve];
        signedCurve->lock();
        voicing->lock();
        const auto* values = static_cast<const float*>(signedCurve->bytes());
        auto* quality = static_cast<float*>(voicing->bytes());
        // Magnitude stays quality, the sign becomes voicing: quality 0.8 beside a value of -1e-6
        // turns into -0.8. Taking the absolute value first removes whatever sign the curve had
        // before.
        for (int32_t i = 0; i < n; ++i) {
            quality[i] = std::fabs(quality[i]);
            if (values[i] < kVoicedLimit)
                quality[i] = -quality[i];
        }
        voicing->unlock();
        signedCurve->unlock();
    }
    _legacySignedVoicing.reset();
}

// Completes a wave after reading: check the contents, open the file, compare sample counts, attach
// the notes, then bring old versions up to date. If a file is already open the call returns at
// once.
void SVSourceWave::openSoundFileAfterReading(GNCoder* coder)
{
    if (_soundFile)
        return;
    if (coder)
        _archiveVersion = coder->getVersionForClassname(kClassName);
    const int32_t v = _archiveVersion;
    checkDecodedValues();
    GNRef<GNFilePath> firstPath(_archivedPath.get());

    // Three places are tried in turn: the archived path, the sound file now being read, and a file
    // next to that one found through the archived path. The last needs both paths and helps when
    // the sound was moved along with its archive.
    bool opened = firstPath && openSoundFile(firstPath);
    GNFilePath* beingRead = getSoundFilePathBeingRead();
    if (!opened && beingRead)
        opened = openSoundFile(beingRead);
    if (!opened && firstPath && beingRead) {
        if (GNFilePath* found = firstPath->findFileNextTo(beingRead)) {
            opened = openSoundFile(found);
            if (opened)
                GNLog("%s", GNString::createWithFormat("Missing Sound File was found at %@.", found->getPosixPath())->getCString());
        }
    }
    if (!opened) {
        if (coder) {
            coder->setErrorMessage(GNGetLocalizedString("Cannot open Sound File", "SourceWave"));
            return;
        }
        GNLog("%s", GNString::createWithFormat("Reading %@ failed!", firstPath ? firstPath->getPosixPath() : GNString::createWithCString("Soundfile"))->getCString());
        return;
    }
    if (!_isDetected) {
        // Detection of the file runs in the pool; a wave read undetected is
        // not usable on its own.
        if (coder)
            coder->setErrorMessage(GNString::createWithCString("SVSourceWave: the sound file is not detected."));
        return;
    }

    const int64_t actual = _soundFile->getSampleCount();
    if (actual != _sampleCount) {
        GNLog("sample count svd: %d   actual: %d", _sampleCount, static_cast<int32_t>(actual));
        // A differing count is still accepted for a WAVE file that carries, under this key, a
        // number equal to the archived count. The null tests matter: the chunk dictionary or the
        // entry may be missing, and then the mismatch stands.
        auto* stored = _soundFile->getFileFormat() == GNSoundFileFormatWAVE && _soundFile->getChunks()
            ? dynamic_cast<GNNumber*>(_soundFile->getChunks()->getObjectForKey(
                  GNString::createWithCString("Sonavire1WaveSampleCount")))
            : nullptr;
        if (!stored || stored->getIntValue() != _sampleCount) {
            if (coder)
                coder->setErrorMessage(GNString::createWithFormatString(GNGetLocalizedString(
                        "The melody definition file (.svd) does not fit the corresponding sound file %@.",
                        "SourceWave"),
                    _soundFilePath->getLastPathComponent()));
            // The wave must not keep a file its curves do not describe; closing it also lets a
            // later call get past the test at the top.
            closeSoundFile();
            return;
        }
    }

    // Notes get their wave before the version fixes below, which already call into them.
    for (int32_t i = 0; i < _notes->getCount(); ++i)
        static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i))->setSourceWave(this);

    // Before version 17, with margins not set, a first note that starts at 0 but has a later
    // anchor gets its time handle's start point moved back to the origin.
    if (v < 17 && _detectParameters && !_detectParameters->shouldSetMargins() && _notes->getCount() > 0) {
        auto* first = static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(0));
        if (first->getStartInSourceWave() < 0.00001 && first->getTimeAnchorInSourceWave() > 0.00001)
            first->getTimeHandle()->getBezierSegment()->_setStartPoint(0.0, 0.0);
    }

    // Comes before computePitchCurve so that the voicing signs of old archives are already in the
    // quality curve when the pitch is computed.
    foldLegacyVoicingCurves();
    const double average = computePitchCurve();
    // Main pitch is stored from version 24 on; for older waves it comes from the average in cents,
    // so 5700 cents give about 220 Hz. An average of 0 leaves the value alone.
    if (v < 24 && average != 0.0)
        _mainPitch = static_cast<float>(kCentsBaseHertz * std::pow(2.0, average / 1200.0));

    // The reader enters the wave into the pool once the whole graph has
    // been read, so that a graph that fails later leaves nothing behind.
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        // This is done for versions below 15, and after the sound file is open and the notes know
        // their wave.
        auto* note = static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i));
        if (v < 15)
            note->snapStartToZeroCrossingIfNeeded();
    }
    // FIXME: archives below version 11 get their transitions set (ratios 0.3
    // and 0.2, limits 0.2 and 0.1) once the melody's transition setting exists.
    if (v < 16) {
        // Versions below 16 carry no play algorithm. An event-based flag of 1 selects the
        // percussive set; otherwise, or if the parameters are missing, a detected wave gets the
        // melodic set. Below version 12 that flag is itself the inverse of the old tonal flag.
        if (!_isDetected)
            _playAlgorithm = SVPlayAlgorithmParams::createDefaultParams();
        else if (_detectParameters && _detectParameters->wantsEventBasedPlayAlgorithm() == 1)
            _playAlgorithm = SVPlayAlgorithmParams::createPercussiveParams();
        else
            _playAlgorithm = SVPlayAlgorithmParams::createMelodicParams();
    }
}
