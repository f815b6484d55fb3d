// The melody's archive: positional values after the class version of
// "SVMelody" (23 today). The reader takes every older version, whose values
// moved, changed type or were dropped over time; an archive of a newer
// version is refused, since values it added anywhere would be misread.
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"

#include <algorithm>
#include <cmath>
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioMixerTrack.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNKeepOnlyObjectsOfClass.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>

namespace {

// The version is stored and looked up under this name, so writer and reader must use the same one.
constexpr const char* kClassName = "SVMelody";
// Old archives kept their time offset in samples at this rate.
constexpr double kLegacyOffsetRate = 44100.0;

} // namespace

void SVMelody::encodeWithCoder(GNCoder* coder)
{
    // The order of the calls below is the format. Adding, removing or moving a value needs a
    // higher kArchiveVersion and a matching branch in initWithCoder, or what follows is read from
    // the wrong place.
    coder->setVersionForClassname(kClassName, kArchiveVersion);
    coder->encodeObject(_allWaveSegments);
    // The track goes in as a reference, unlike the segments and notes, which are encoded as
    // objects of the melody.
    coder->encodeObjectReference(_track.get());
    coder->encodeObject(_name);
    coder->encodeObject(_notes);
    coder->encodeDouble(_playTempoAdaption);
    coder->encodeObject(_detectionParameters);
    coder->encodeFloat(_pitchRatio);
    coder->encodeFloat(_formantRatio);
    coder->encodeBool(_takesGlobalOffsets);
    coder->encodeBool(_shouldSendMidi);
    coder->encodeInt(_midiSendChannel);
    coder->encodeObject(_midiSendPortIdentifier);
    coder->encodeObject(_midiSendInstrumentTrack);
    coder->encodeObject(_midiSendReWireIdentifier);
    coder->encodeFloat(_velocityMapLowLimit);
    coder->encodeFloat(_velocityMapHighLimit);
    coder->encodeFloat(_velocityMapPower);
    coder->encodeBool(_shouldUsePitchBend);
    coder->encodeInt(_pitchBendMode);
    coder->encodeInt(_pitchBendRange);
    coder->encodeBool(_shouldUseEnvelope);
    coder->encodeInt(_envelopeCtrlNum);
    coder->encodeFloat(_envelopeMapLowLimit);
    coder->encodeFloat(_envelopeMapHighLimit);
    coder->encodeFloat(_envelopeMapPower);
    coder->encodeFloat(_startEnvelopeFactor);
    coder->encodeBool(_notesHaveTonalMeaning);
    coder->encodeFloat(_mainPitch);
    coder->encodeBool(_melodyNameIsInital);
}

void SVMelody::initWithCoder(GNCoder* coder)
{
    // A refused version returns before a value is read or a member is set; the caller learns of it
    // through the coder's error message.
    const int32_t v = coder->getVersionForClassname(kClassName);
    if (v > kArchiveVersion || v < 0) {
        coder->setErrorMessage(GNString::createWithFormat(
            "SVMelody: the archive is of version %d; this program reads versions 0 to %d.", v, kArchiveVersion));
        return;
    }
    // Kept for awakeFromCoder and takeValuesFromSourceWaves, which derive what an older archive
    // does not hold.
    _archivedVersion = v;
    // Before version 9 there was no segment list; awakeFromCoder then gathers the segments from
    // the notes. When the list cannot be decoded, the present one stays.
    if (v >= 9)
        if (GNList* segments = coder->decodeObjectOfClass<GNList>())
            _allWaveSegments = segments;
    _track = dynamic_cast<SVTrack*>(coder->decodeObject());
    // Values no longer used must still be decoded and thrown away, here and below, because each
    // read moves the coder on to the next value.
    if (v < 12)
        coder->decodeObject();
    _name = coder->decodeObjectOfClass<GNString>();
    if (v < 6)
        coder->decodeObject();
    if (GNList* notes = coder->decodeObjectOfClass<GNList>()) {
        _notes = notes;
        _notes->setUsesHashIndex(true);
    }
    if (v >= 5 && v <= 11)
        coder->decodeObject();
    if (v < 8)
        coder->decodeBool();
    int32_t preset = 0;
    // Archives before version 7 counted the presets one lower, so a stored 1 means preset 2 today.
    if (v < 13) {
        preset = coder->decodeInt();
        if (v < 7)
            ++preset;
    }
    if (v < 11)
        for (int32_t i = 0; i < 3; ++i)
            coder->decodeFloat();
    // Converts samples to seconds: a stored 22050 becomes 0.5.
    if (v < 3)
        _legacyTimeOffset = coder->decodeFloat() / kLegacyOffsetRate;
    if (v < 8) {
        coder->decodeFloat();
        coder->decodeFloat();
        coder->decodeBool();
    }
    if (v < 6)
        coder->decodeBool();
    // The tempo adaption was a float from version 2 to 11 and is a double from 12 on. Versions 0
    // and 1 have none, so the member keeps its value.
    if (v < 12) {
        if (v >= 2)
            _playTempoAdaption = coder->decodeFloat();
        if (v >= 7)
            coder->decodeFloat();
    } else {
        _playTempoAdaption = coder->decodeDouble();
        if (v < 14)
            coder->decodeDouble();
    }
    // The mode has three sources: the fixed 2 before version 4, a bool up to 9, an integer from 10
    // to 12. For example, a version 6 archive with stored preset 1 and a false bool gives preset 2
    // and mode 0, which turns into preset 4 with auxiliary mode 0.
    if (v < 13) {
        int32_t mode = 2;
        if (v >= 10)
            mode = coder->decodeInt();
        else if (v >= 4)
            mode = coder->decodeBool() ? 2 : 0;
        if (preset == 2 && mode != 2)
            preset = 4;
        _playAlgorithmParams = SVPlayAlgorithmParams::createParamsForPreset(preset);
        _playAlgorithmParams->setAuxiliaryMode(mode);
    }
    if (v >= 15)
        _detectionParameters = coder->decodeObjectOfClass<SVDetectSoundfileParameters>();
    if (v >= 16) {
        _pitchRatio = coder->decodeFloat();
        _formantRatio = coder->decodeFloat();
    }
    if (v >= 19)
        _takesGlobalOffsets = coder->decodeBool();
    // Two values were later inserted in the middle of this block, the instrument track at 18 and
    // the ReWire identifier at 20, so their checks must stay at these places. The limits are
    // applied once the block has been read.
    if (v >= 17) {
        _shouldSendMidi = coder->decodeBool();
        _midiSendChannel = coder->decodeInt();
        _midiSendPortIdentifier = coder->decodeObjectOfClass<GNString>();
        if (v >= 18)
            _midiSendInstrumentTrack = coder->decodeObjectOfClass<GNAudioMixerTrack>();
        if (v >= 20)
            _midiSendReWireIdentifier = coder->decodeObjectOfClass<GNString>();
        _velocityMapLowLimit = coder->decodeFloat();
        _velocityMapHighLimit = coder->decodeFloat();
        _velocityMapPower = coder->decodeFloat();
        _shouldUsePitchBend = coder->decodeBool();
        _pitchBendMode = coder->decodeInt();
        _pitchBendRange = coder->decodeInt();
        _shouldUseEnvelope = coder->decodeBool();
        _envelopeCtrlNum = coder->decodeInt();
        _envelopeMapLowLimit = coder->decodeFloat();
        _envelopeMapHighLimit = coder->decodeFloat();
        _envelopeMapPower = coder->decodeFloat();
        _startEnvelopeFactor = coder->decodeFloat();
        limitMidiSendValues();
    }
    if (v >= 21)
        _notesHaveTonalMeaning = coder->decodeBool();
    if (v >= 22)
        _mainPitch = coder->decodeFloat();
    _melodyNameIsInital = v >= 23 ? coder->decodeBool() : false;
    // Comes last, when the values above have been read and limited.
    publishPlayValues();
}

namespace {

// A map limit between 0 and 1; not a number: the fallback.
float limitOfMap(float limit, float fallback)
{
    // The test for not a number comes first because clamp's comparisons would let such a value
    // through. Otherwise 1.5 becomes 1 and -0.2 becomes 0.
    return std::isnan(limit) ? fallback : std::clamp(limit, 0.0f, 1.0f);
}

// A map's power is positive; not a number or not positive: the usual one.
float powerOfMap(float power, float fallback)
{
    // Not a number compares false with 0, so it needs its own test beside the sign.
    return std::isnan(power) || power <= 0 ? fallback : power;
}

} // namespace

void SVMelody::limitMidiSendValues()
{
    // A damaged or foreign file must not make the sender write a status
    // byte of another kind or a controller byte above 127.
    _midiSendChannel = std::clamp(_midiSendChannel, 0, 15);
    _envelopeCtrlNum = std::clamp(_envelopeCtrlNum, 0, 127);
    // Each value is repaired on its own, so one bad limit leaves the others as read. The fallbacks
    // give a map from 0 to 1 with power 0.5.
    _velocityMapLowLimit = limitOfMap(_velocityMapLowLimit, 0.0f);
    _velocityMapHighLimit = limitOfMap(_velocityMapHighLimit, 1.0f);
    _velocityMapPower = powerOfMap(_velocityMapPower, 0.5f);
    _envelopeMapLowLimit = limitOfMap(_envelopeMapLowLimit, 0.0f);
    _envelopeMapHighLimit = limitOfMap(_envelopeMapHighLimit, 1.0f);
    _envelopeMapPower = powerOfMap(_envelopeMapPower, 0.5f);
}

// The order matters. Both lists are filtered first, and the two counts are added because a logical
// or could skip the second filter. Then the notes learn their melody, an old archive's segments
// are gathered from them, and only then does the track take the segments into its play chain.
void SVMelody::awakeFromCoder(GNObject* coder)
{
    RKDisplayedItem::awakeFromCoder(coder);
    // Only notes and segments stay in their lists, whatever a damaged archive
    // put there.
    if (GNKeepOnlyObjectsOfClass<SVMelodyNote>(_notes) + GNKeepOnlyObjectsOfClass<SVWaveSegment>(_allWaveSegments) > 0)
        GNLog("SVMelody: notes or segments of another class are left out.");
    for (int32_t i = 0; i < _notes->getCount(); ++i)
        static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i))->setMelody(this);
    if (_archivedVersion < 9)
        _allWaveSegments = collectWaveSegmentsOfNotes();
    // The renderer plays the segments read.
    if (SVTrack* track = _track.get())
        track->addAllWaveSegmentsToPlayChain();
    // The segments, read after the melody, complete the rest (waveSegmentDidAwake).
    takeValuesFromSourceWaves();
}

// May run once for each segment; every call works the values out afresh, so a later segment
// corrects what an earlier call could not yet see.
void SVMelody::waveSegmentDidAwake(SVWaveSegment*)
{
    takeValuesFromSourceWaves();
}

void SVMelody::takeValuesFromSourceWaves()
{
    // The pitch range stays fixed unless the source waves are all detected ones; a later pitch
    // edit releases it in updateDisplayForChange.
    const bool detected = hasOnlyDetectedSourceWaves();
    _tookDetectedNotes = detected;
    _pitchRangeIsFixed = !detected;
    // From version 21 on the tonal flag was read from the archive and must not be overwritten.
    if (_archivedVersion >= 21)
        return;
    // The first note's source wave decides for the whole melody. Without a note, a segment or a
    // wave the flag becomes false.
    SVWaveSegment* segment = _notes->getCount() > 0
        ? static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(0))->getWaveSegment()
        : nullptr;
    SVSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
    _notesHaveTonalMeaning = wave && wave->hasTonalNotes();
}
