// The melody note's archive: positional values after the class version of
// "SVMelodyNote" (30 today). The reader takes every older version, filling
// what a version lacks with fixed defaults, and completes old notes once the
// whole graph is read.
#include "Common/Model/SVMelodyNote.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNString.h"

namespace {

constexpr const char* kClassName = "SVMelodyNote";
// Versions before 3 stored times in samples at this rate.
constexpr double kOldArchiveSampleRate = 44100.0;

} // namespace

// The order and width of these calls are the file format. Adding, removing or retyping a value
// needs a higher kArchiveVersion and a matching version branch at the same position in
// initWithCoder, or everything after it is misread.
void SVMelodyNote::encodeWithCoder(GNCoder* coder)
{
    coder->setVersionForClassname(kClassName, kArchiveVersion);
    coder->encodeObjectReference(_melody.get());
    coder->encodeObject(_waveSegment);
    coder->encodeObject(_timeHandle);
    coder->encodeDouble(_startInSourceWave);
    coder->encodeDouble(_endInSourceWave);
    coder->encodeFloat(_maxStartHandleLength);
    coder->encodeFloat(_maxEndHandleLength);
    coder->encodeFloat(_startHandleRatio);
    coder->encodeFloat(_endHandleRatio);
    coder->encodeBool(_noteAssignedManually);
    coder->encodeFloat(_maximumEnergy);
    coder->encodeFloat(_averageEnergy);
    coder->encodeFloat(_averageQuality);
    coder->encodeFloat(_averageTonality);
    coder->encodeFloat(_pitchHoldQuality);
    coder->encodeFloat(_pitchQuality);
    coder->encodeFloat(_assignCorrection);
    coder->encodeFloat(_pitchDetectCorrection);
    coder->encodeBool(_origPitchCenterWasEditedManually);
    coder->encodeBool(_beatAssignmentWasEditedManually);
    coder->encodeFloat(_origPitchCenter);
    coder->encodeFloat(_pitchOffset);
    coder->encodeFloat(_pitchCorrection);
    coder->encodeFloat(_amplitude);
    coder->encodeFloat(_formant);
    coder->encodeFloat(_pitchTransition);
    coder->encodeFloat(_ampTransition);
    coder->encodeFloat(_formantTransition);
    coder->encodeFloat(_noteCurveAlignRate);
    coder->encodeFloat(_noteCurveWideAlignRate);
    coder->encodeBool(_wantsPitchTransition);
    coder->encodeInt(_rhythmSeparationState);
    coder->encodeBool(_isMuted);
    coder->encodeInt(_origScorePositionQuanta);
    coder->encodeDouble(_origScoreQuantaSourceWaveAnchor);
    coder->encodeInt(_currentScorePositionQuanta);
    coder->encodeInt(_currentQuantaPositionInBar);
    coder->encodeInt(_currentSignatureNum);
    coder->encodeInt(_currentSignatureDenom);
    coder->encodeDouble(_origTempo);
    coder->encodeDouble(_quantizeRatio);
    coder->encodeDouble(_offsetSetByQuantizeMaster);
    coder->encodeDouble(_currentTempo);
    coder->encodeDouble(_currentScoreQuantaSourceWaveAnchor);
    coder->encodeInt(_origQuantaPositionInBar);
    coder->encodeInt(_origSignatureNum);
    coder->encodeInt(_origSignatureDenom);
    coder->encodeDouble(_unquantizedDistToQuantizedPosInQuarters);
    coder->encodeDouble(_maximumEnergyTime);
    coder->encodeBool(_isGroupedWithNextNote);
    coder->encodeBool(_isNoteGroupMainNote);
    coder->encodeFloat(_currentPitchDiffToAssignedPitch);
    coder->encodeDouble(_wantedTempoCompensation);
    // From version 28 on the type is stored here as an integer; older archives hold a silence flag
    // much earlier, right after the time handle.
    coder->encodeInt(_noteType);
    coder->encodeFloat(_origDisplayPitchCenter);
}

void SVMelodyNote::initWithCoder(GNCoder* coder)
{
    SVNote::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(kClassName);
    // A newer program may have added values anywhere: reading on would
    // misread them, so the archive is refused.
    if (version > kArchiveVersion || version < 0) {
        coder->setErrorMessage(GNString::createWithFormat(
            "SVMelodyNote: the archive is of version %d; this program reads versions 0 to %d.", version,
            kArchiveVersion));
        return;
    }
    // Kept for awakeFromCoder, which uses it to decide which values still have to be computed.
    _archivedVersion = version;
    // Let go of the segment and the handle made with the note.
    adoptTimeHandle(nullptr);
    _waveSegment.reset();

    _melody = coder->decodeObjectOfClass<SVMelody>();
    // The segment and the handle wait in local pointers and are attached to the note only after
    // the last value has been read.
    SVWaveSegment* segment = coder->decodeObjectOfClass<SVWaveSegment>();
    // Decodes whose result is dropped, here and below, step over values that later versions no
    // longer store. Without them every following value would be read from the wrong position.
    if (version < 10)
        coder->decodeObject();
    SVBezierTimeHandle* handle = coder->decodeObjectOfClass<SVBezierTimeHandle>();
    if (version < 28)
        _noteType = coder->decodeBool() ? TypeSilence : TypeTonal;
    if (version < 7)
        coder->decodeBool();
    // Version 11 widened the times to double. The older float form must be read as float, because
    // the reader goes by position and does not convert widths.
    if (version >= 11) {
        _startInSourceWave = coder->decodeDouble();
        _endInSourceWave = coder->decodeDouble();
    } else {
        _startInSourceWave = coder->decodeFloat();
        _endInSourceWave = coder->decodeFloat();
        // Turns samples into seconds: 88200 becomes 2.0.
        if (version < 3) {
            _startInSourceWave /= kOldArchiveSampleRate;
            _endInSourceWave /= kOldArchiveSampleRate;
        }
    }
    // Where a version lacks a value and there is no else branch, as here, the field keeps what it
    // held before decoding.
    if (version >= 16) {
        _maxStartHandleLength = coder->decodeFloat();
        _maxEndHandleLength = coder->decodeFloat();
    }
    if (version >= 17) {
        _startHandleRatio = coder->decodeFloat();
        _endHandleRatio = coder->decodeFloat();
    }
    _noteAssignedManually = coder->decodeBool();
    _maximumEnergy = coder->decodeFloat();
    _averageEnergy = coder->decodeFloat();
    _averageQuality = coder->decodeFloat();
    _averageTonality = coder->decodeFloat();
    if (version < 27)
        coder->decodeFloat();
    _pitchHoldQuality = coder->decodeFloat();
    _pitchQuality = coder->decodeFloat();
    _assignCorrection = coder->decodeFloat();
    _pitchDetectCorrection = coder->decodeFloat();
    if (version < 24)
        coder->decodeBool();
    _origPitchCenterWasEditedManually = coder->decodeBool();
    if (version >= 18)
        _beatAssignmentWasEditedManually = coder->decodeBool();
    _origPitchCenter = coder->decodeFloat();
    _pitchOffset = coder->decodeFloat();
    _pitchCorrection = coder->decodeFloat();
    _amplitude = coder->decodeFloat();
    _formant = coder->decodeFloat();
    _pitchTransition = coder->decodeFloat();
    _ampTransition = coder->decodeFloat();
    _formantTransition = coder->decodeFloat();
    // These two lengths were in samples as well, so 4410 becomes 0.1.
    if (version < 3) {
        _ampTransition = static_cast<float>(_ampTransition / kOldArchiveSampleRate);
        _formantTransition = static_cast<float>(_formantTransition / kOldArchiveSampleRate);
    }
    _noteCurveAlignRate = coder->decodeFloat();
    if (version >= 20)
        _noteCurveWideAlignRate = coder->decodeFloat();
    // This value exists only in versions 19 to 28, so both ends of the range must be tested.
    if (version >= 19 && version <= 28)
        coder->decodeFloat();
    // Archives from before the flag existed count as wanting a transition.
    _wantsPitchTransition = version >= 13 ? coder->decodeBool() : true;
    if (version < 3)
        coder->decodeFloat();
    // Only archives below version 12 hold these two values, and the first of them is a double in
    // version 11 alone. encodeWithCoder no longer writes either.
    if (version < 12) {
        _bestPitchPosition = version < 11 ? coder->decodeFloat() : coder->decodeDouble();
        _transitionIntegralScale = coder->decodeFloat();
    }
    _rhythmSeparationState = coder->decodeInt();
    if (version >= 2)
        _isMuted = coder->decodeBool();
    if (version >= 4) {
        _origScorePositionQuanta = coder->decodeInt();
        _origScoreQuantaSourceWaveAnchor = version < 11 ? coder->decodeFloat() : coder->decodeDouble();
        // Version 4 alone has an extra value at this position.
        if (version == 4)
            coder->decodeFloat();
    }
    // The fallback copies the original position, so it has to come after that value has been read.
    _currentScorePositionQuanta = version >= 5 ? coder->decodeInt() : _origScorePositionQuanta;
    if (version >= 6) {
        _currentQuantaPositionInBar = coder->decodeInt();
        _currentSignatureNum = coder->decodeInt();
        _currentSignatureDenom = coder->decodeInt();
    }
    if (version >= 5) {
        _origTempo = version < 11 ? coder->decodeFloat() : coder->decodeDouble();
        _quantizeRatio = version < 11 ? coder->decodeFloat() : coder->decodeDouble();
    }
    if (version >= 14)
        _offsetSetByQuantizeMaster = coder->decodeDouble();
    if (version >= 8) {
        _currentTempo = version < 11 ? coder->decodeFloat() : coder->decodeDouble();
        _currentScoreQuantaSourceWaveAnchor = version < 11 ? coder->decodeFloat() : coder->decodeDouble();
        _origQuantaPositionInBar = coder->decodeInt();
        _origSignatureNum = coder->decodeInt();
        _origSignatureDenom = coder->decodeInt();
    } else {
        // The copying goes both ways: tempo and anchor of the current state come from the original
        // ones, while the original bar position and signature come from the current ones, which
        // versions 6 and 7 do store.
        _currentTempo = _origTempo;
        _currentScoreQuantaSourceWaveAnchor = _origScoreQuantaSourceWaveAnchor;
        _origQuantaPositionInBar = _currentQuantaPositionInBar;
        _origSignatureNum = _currentSignatureNum;
        _origSignatureDenom = _currentSignatureDenom;
    }
    // Present in versions 9 to 14 only.
    if (version >= 9 && version <= 14)
        coder->decodeInt();
    // Only marks the work; the snapping itself is requested in awakeFromCoder.
    if (version < 21)
        _needsZeroCrossingSnap = true;
    if (version >= 22)
        _unquantizedDistToQuantizedPosInQuarters = coder->decodeDouble();
    _maximumEnergyTime = version >= 23 ? coder->decodeDouble() : _startInSourceWave;
    if (version >= 24) {
        _isGroupedWithNextNote = coder->decodeBool();
        _isNoteGroupMainNote = coder->decodeBool();
    }
    if (version >= 25)
        _currentPitchDiffToAssignedPitch = coder->decodeFloat();
    if (version >= 26)
        _wantedTempoCompensation = coder->decodeDouble();
    if (version >= 28)
        _noteType = coder->decodeInt();
    _origDisplayPitchCenter = version >= 30 ? coder->decodeFloat() : -12000.0f;

    _waveSegment = segment;
    // Every note has a time handle; an archive without one (damaged, or
    // made by hand) gets the default handle instead of failing later.
    if (handle)
        _timeHandle = handle;
    else
        adoptTimeHandle(GNRef<SVBezierTimeHandle>::adopt(SVBezierTimeHandle::allocAndInit().detach()));
}

void SVMelodyNote::awakeFromCoder(GNObject* coder)
{
    SVNote::awakeFromCoder(coder);
    const int32_t version = _archivedVersion;
    // Set to the current version before the work starts, so waking the note a second time does not
    // recompute values that may have been edited since.
    _archivedVersion = kArchiveVersion;
    if (version < 21)
        snapStartToZeroCrossingIfNeeded();
    // Distance in quarters: source time from the quantized anchor to the note's anchor, stretched,
    // then divided by the length of a quarter. With a stretch of 1, 0.25 s at tempo 120 gives 0.25
    // / 0.5 = 0.5. The tempo is already in place, as initWithCoder fills it in for old versions.
    if (version < 22 && _timeHandle)
        _unquantizedDistToQuantizedPosInQuarters = _timeHandle->getStretchFactor()
            * (getTimeAnchorInSourceWave() - _currentScoreQuantaSourceWaveAnchor) / (60.0 / _currentTempo);
    if (version < 23)
        findMaximumEnergyTime();
    // Uses the default tone scale here, not the one getToneScale would return.
    if (version < 25)
        updateCurrentPitchDiffToAssignedPitch(RKToneScale::getDefaultToneScale());
    // The compensation the old handle carries becomes the wanted one, which
    // updateTimeHandleTempoCompensation multiplies into the pitch ratio from then on.
    if (version < 26 && _timeHandle)
        _wantedTempoCompensation = _timeHandle->getTempoCompensation();
    // A handle that already has an owner keeps it; only one without an owner is tied to this note.
    if (_timeHandle && !_timeHandle->hasSuperobject())
        _timeHandle->_setSuperobject(this);
}
