/*
 * Holds one set of values that steer the analysis of a sound file, fills it from presets, builds
 * one for a given file and archives it. A preset method first writes the shared values and then
 * its own, so it replaces the whole set. createForFilePath starts from the selected set, or the
 * automatic values without one, and may take the tempo from the file name. Pitch limits are stored
 * in hertz; the note-number methods convert through the default tone scale at each call. The two
 * coder methods must agree on field order, including the layouts of older versions.
 */
#include "Common/Model/SVDetectSoundfileParameters.h"

#include "Common/Model/SVNumericRoutines.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNMethodInvocation.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// The binary archive's layout: 5 writes the three-valued flags as ints, 4
// and older as bools; every older version is read.
constexpr int32_t kArchiveVersion = 5;
} // namespace

// The version declared here and the one encodeWithCoder stamps both come from kArchiveVersion, so
// raising the constant changes them together.
GN_DEFINE_CLASS(SVDetectSoundfileParameters, GNModelObject)
{
    // Plain stores and reads by name, without undo: the detection panels and
    // scripts reach the values this way.
    declaration.version(kArchiveVersion)
        .attribute("_lowPitchLimit", &SVDetectSoundfileParameters::_lowPitchLimit)
        .attribute("_highPitchLimit", &SVDetectSoundfileParameters::_highPitchLimit)
        .attribute("_notesHaveTonalMeaning", &SVDetectSoundfileParameters::_notesHaveTonalMeaning)
        .attribute("_wantsEventBasedPlayAlgorithm", &SVDetectSoundfileParameters::_wantsEventBasedPlayAlgorithm)
        .attribute("_shouldAdaptPitchTransition", &SVDetectSoundfileParameters::_shouldAdaptPitchTransition)
        .attribute("_separationPeakLimit", &SVDetectSoundfileParameters::_separationPeakLimit)
        .attribute("_silenceNoteLimit", &SVDetectSoundfileParameters::_silenceNoteLimit)
        .attribute("_userDefinedTempo", &SVDetectSoundfileParameters::_userDefinedTempo)
        .attribute("_noteSeparationMode", &SVDetectSoundfileParameters::_noteSeparationMode)
        .attribute("_tempoDefinitionMode", &SVDetectSoundfileParameters::_tempoDefinitionMode)
        .attribute("_tempoFromNameDigitOffset", &SVDetectSoundfileParameters::_tempoFromNameDigitOffset)
        .attribute("_title", &SVDetectSoundfileParameters::_title, "GNString")
        .method("getLowPitchLimit", &SVDetectSoundfileParameters::getLowPitchLimit)
        .method("getHighPitchLimit", &SVDetectSoundfileParameters::getHighPitchLimit)
        .method("getSeparationPeakLimit", &SVDetectSoundfileParameters::getSeparationPeakLimit)
        .method("getSilenceNoteLimit", &SVDetectSoundfileParameters::getSilenceNoteLimit)
        .method("getMaxSlopeForPitchTransition", &SVDetectSoundfileParameters::getMaxSlopeForPitchTransition)
        .method("getPitchDetectionSensitivity", &SVDetectSoundfileParameters::getPitchDetectionSensitivity)
        .method("notesHaveTonalMeaning", &SVDetectSoundfileParameters::notesHaveTonalMeaning)
        .method("wantsEventBasedPlayAlgorithm", &SVDetectSoundfileParameters::wantsEventBasedPlayAlgorithm)
        .method("shouldAdaptPitchTransition", &SVDetectSoundfileParameters::shouldAdaptPitchTransition)
        .method("getLowPitchLimitNoteNumber", &SVDetectSoundfileParameters::getLowPitchLimitNoteNumber)
        .method("getHighPitchLimitNoteNumber", &SVDetectSoundfileParameters::getHighPitchLimitNoteNumber)
        .method("getUserDefinedTempo", &SVDetectSoundfileParameters::getUserDefinedTempo)
        .method("getTitle", &SVDetectSoundfileParameters::getTitle)
        .method("setLowPitchLimit", &SVDetectSoundfileParameters::setLowPitchLimit)
        .method("setHighPitchLimit", &SVDetectSoundfileParameters::setHighPitchLimit)
        .method("setSeparationPeakLimit", &SVDetectSoundfileParameters::setSeparationPeakLimit)
        .method("setSilenceNoteLimit", &SVDetectSoundfileParameters::setSilenceNoteLimit)
        .method("setMaxSlopeForPitchTransition", &SVDetectSoundfileParameters::setMaxSlopeForPitchTransition)
        .method("setPitchDetectionSensitivity", &SVDetectSoundfileParameters::setPitchDetectionSensitivity)
        .method("setForwardHandleRatio", &SVDetectSoundfileParameters::setForwardHandleRatio)
        .method("setBackwardHandleRatio", &SVDetectSoundfileParameters::setBackwardHandleRatio)
        .method("setForwardHandleLimit", &SVDetectSoundfileParameters::setForwardHandleLimit)
        .method("setBackwardHandleLimit", &SVDetectSoundfileParameters::setBackwardHandleLimit)
        .method("setNotesHaveTonalMeaning", &SVDetectSoundfileParameters::setNotesHaveTonalMeaning)
        .method("setWantsEventBasedPlayAlgorithm", &SVDetectSoundfileParameters::setWantsEventBasedPlayAlgorithm)
        .method("setShouldAdaptPitchTransition", &SVDetectSoundfileParameters::setShouldAdaptPitchTransition)
        .method("setShouldSetMargins", &SVDetectSoundfileParameters::setShouldSetMargins)
        .method("setShouldSetTempoZeroToSoundZero", &SVDetectSoundfileParameters::setShouldSetTempoZeroToSoundZero)
        .method("setNeedsChecking", &SVDetectSoundfileParameters::setNeedsChecking)
        .method("setLowPitchLimitNoteNumber", &SVDetectSoundfileParameters::setLowPitchLimitNoteNumber)
        .method("setHighPitchLimitNoteNumber", &SVDetectSoundfileParameters::setHighPitchLimitNoteNumber)
        .method("setUserDefinedTempo", &SVDetectSoundfileParameters::setUserDefinedTempo)
        .method("setTitle", &SVDetectSoundfileParameters::setTitle);
}

namespace {

// Null until setSelectedSetFunction is called; createForFilePath then uses the automatic values.
SVDetectSoundfileParameters::SelectedSetFunction gSelectedSetFunction = nullptr;

float hertzOfDefaultKeyStep(int32_t note)
{
    return SVCentsToHertz(RKToneScale::getDefaultToneScale()->getCentsForKeyStepIndex(note));
}

int32_t defaultKeyStepOfHertz(float hertz)
{
    // Turns hertz into cents on a logarithmic scale: 440 Hz gives about 6900, and doubling the
    // frequency adds 1200. The frequency must be above 0, as the logarithm has no finite value
    // otherwise.
    const float cents = static_cast<float>(1731.234049 * std::log(static_cast<double>(hertz) * 0.122312206));
    return RKToneScale::getDefaultToneScale()->getKeyStepIndexForCents(cents);
}

} // namespace

void SVDetectSoundfileParameters::setSelectedSetFunction(SelectedSetFunction function)
{
    gSelectedSetFunction = function;
}

void SVDetectSoundfileParameters::initObject()
{
    GNModelObject::initObject();
    // A new object is a complete melodic set, not an automatic one. createForFilePath overwrites
    // these values after create().
    setMelodicDefaults();
}

void SVDetectSoundfileParameters::releaseObjects()
{
    _title.reset();
    _timeTrack.reset();
    _toneScale.reset();
    GNModelObject::releaseObjects();
}

// --- Presets ----------------------------------------------------------------------

void SVDetectSoundfileParameters::takeTitle(GNString* title)
{
    // Compares the pointers, not the text: an equal title in another string object still replaces
    // the held one.
    if (_title.get() != title)
        _title = title;
}

// Together with the values its two callers set, this covers each field that copyValuesFrom copies,
// so nothing of an earlier preset remains. A new field needs a value here or in both callers. It
// also drops the time track and the tone scale, so a preset applied to a set in use loses them.
void SVDetectSoundfileParameters::setSharedPresetValues()
{
    _maxSlopeForPitchTransition = 1.0f;
    _shouldSetTempoZeroToSoundZero = false;
    _needsChecking = true;
    _forwardHandleRatio = 0.3f;
    _backwardHandleRatio = 0.2f;
    _forwardHandleLimit = 0.2f;
    _backwardHandleLimit = 0.1f;
    _tempoDefinitionMode = TempoFromPresets;
    _tempoFromNameDigitOffset = 1;
    _userDefinedTempo = 120.0;
    _hasTimeTrackOffset = false;
    _timeTrackOffset = 0.0;
    _timeTrack.reset();
    _toneScale.reset();
}

void SVDetectSoundfileParameters::setNamedPreset(int32_t highNote, float sensitivity, bool melodic,
    int32_t separationMode, const char* title)
{
    setSharedPresetValues();
    // The limits are chosen as key steps but stored in hertz, so a later change of the default
    // tone scale does not move the stored frequencies.
    _lowPitchLimit = hertzOfDefaultKeyStep(12);
    _highPitchLimit = hertzOfDefaultKeyStep(highNote);
    _separationPeakLimit = 1.0f;
    _pitchDetectionSensitivity = sensitivity;
    _silenceNoteLimit = 0.02f;
    // One argument sets three flags: a melodic set has tonal meaning and adapts pitch transitions
    // but does not ask for event-based playing, and a non-melodic set has all three reversed.
    _notesHaveTonalMeaning = melodic ? FlagYes : FlagNo;
    _wantsEventBasedPlayAlgorithm = melodic ? FlagNo : FlagYes;
    _shouldAdaptPitchTransition = melodic ? FlagYes : FlagNo;
    _shouldSetMargins = FlagYes;
    _noteSeparationMode = separationMode;
    // The English name is the lookup key, so the stored title depends on the language in use when
    // the preset is applied.
    takeTitle(GNGetLocalizedString(title));
}

void SVDetectSoundfileParameters::setMelodicDefaults()
{
    setNamedPreset(108, 0.4f, true, SeparationMelodic, "Melodic");
}

void SVDetectSoundfileParameters::setPercussiveDefaults()
{
    setNamedPreset(84, 1.0f, false, SeparationPercussive, "Percussive");
}

void SVDetectSoundfileParameters::setPolyphonicDefaults()
{
    // Differs from the percussive preset only in separation mode and title, so _noteSeparationMode
    // is what tells the two apart.
    setNamedPreset(84, 1.0f, false, SeparationPolyphonic, "Polyphonic");
}

void SVDetectSoundfileParameters::setAutomaticDefaults()
{
    setSharedPresetValues();
    // -1 and the Decide constants leave a value to the detection. The shared values, such as the
    // handle ratios and the tempo of 120, remain ordinary numbers even in this set.
    _lowPitchLimit = -1.0f;
    _highPitchLimit = -1.0f;
    _separationPeakLimit = -1.0f;
    _pitchDetectionSensitivity = -1.0f;
    _silenceNoteLimit = -1.0f;
    _notesHaveTonalMeaning = FlagDecide;
    _wantsEventBasedPlayAlgorithm = FlagDecide;
    _shouldAdaptPitchTransition = FlagDecide;
    _shouldSetMargins = FlagDecide;
    _noteSeparationMode = SeparationDecide;
    // A fixed text, not localized: the preferences recognise it.
    takeTitle(GNString::createStaticWithConstCString("SVAutomaticSoundfileParameters"));
}

void SVDetectSoundfileParameters::copyValuesFrom(SVDetectSoundfileParameters* other)
{
    // A null source leaves the set as it is. The fields are listed by hand below, so a new one
    // must be added there, or createForFilePath would lose it when it copies the selected set.
    if (!other || other == this)
        return;
    _lowPitchLimit = other->_lowPitchLimit;
    _highPitchLimit = other->_highPitchLimit;
    _notesHaveTonalMeaning = other->_notesHaveTonalMeaning;
    _wantsEventBasedPlayAlgorithm = other->_wantsEventBasedPlayAlgorithm;
    _shouldAdaptPitchTransition = other->_shouldAdaptPitchTransition;
    _separationPeakLimit = other->_separationPeakLimit;
    _silenceNoteLimit = other->_silenceNoteLimit;
    _pitchDetectionSensitivity = other->_pitchDetectionSensitivity;
    _userDefinedTempo = other->_userDefinedTempo;
    _maxSlopeForPitchTransition = other->_maxSlopeForPitchTransition;
    _noteSeparationMode = other->_noteSeparationMode;
    _tempoDefinitionMode = other->_tempoDefinitionMode;
    _tempoFromNameDigitOffset = other->_tempoFromNameDigitOffset;
    _hasTimeTrackOffset = other->_hasTimeTrackOffset;
    _timeTrackOffset = other->_timeTrackOffset;
    _shouldSetMargins = other->_shouldSetMargins;
    _shouldSetTempoZeroToSoundZero = other->_shouldSetTempoZeroToSoundZero;
    _needsChecking = other->_needsChecking;
    _forwardHandleRatio = other->_forwardHandleRatio;
    _backwardHandleRatio = other->_backwardHandleRatio;
    _forwardHandleLimit = other->_forwardHandleLimit;
    _backwardHandleLimit = other->_backwardHandleLimit;
    // These setters assign references, so both sets afterwards refer to the same title, time track
    // and tone scale.
    setTitle(other->_title);
    setTimeTrack(other->_timeTrack);
    setToneScale(other->_toneScale);
}

void SVDetectSoundfileParameters::setTitle(GNString* title)
{
    takeTitle(title);
}

void SVDetectSoundfileParameters::setTimeTrack(SVTimeTrack* timeTrack)
{
    if (_timeTrack.get() != timeTrack)
        _timeTrack = timeTrack;
}

void SVDetectSoundfileParameters::setToneScale(RKToneScale* toneScale)
{
    if (_toneScale.get() != toneScale)
        _toneScale = toneScale;
}

// --- Pitch limits as note numbers ---------------------------------------------------------

void SVDetectSoundfileParameters::setLowPitchLimitNoteNumber(int32_t note)
{
    _lowPitchLimit = hertzOfDefaultKeyStep(note);
    // Reads the note back from the stored hertz, so both sides of the comparison have gone through
    // the same conversion. With limits 60 and 72, setting the low one to 80 finds 72 < 80 and
    // moves the high one to 81, provided the steps read back unchanged. The nested call then finds
    // 81 above 80 and stops. Equal limits are allowed and move nothing.
    const int32_t low = getLowPitchLimitNoteNumber();
    if (getHighPitchLimitNoteNumber() < low)
        setHighPitchLimitNoteNumber(low + 1);
}

void SVDetectSoundfileParameters::setHighPitchLimitNoteNumber(int32_t note)
{
    _highPitchLimit = hertzOfDefaultKeyStep(note);
    // Mirrors the low setter: with a low limit of 60, a new high limit of 50 pulls the low one
    // down to 49.
    const int32_t high = getHighPitchLimitNoteNumber();
    if (high < getLowPitchLimitNoteNumber())
        setLowPitchLimitNoteNumber(high - 1);
}

int32_t SVDetectSoundfileParameters::getLowPitchLimitNoteNumber() const
{
    return defaultKeyStepOfHertz(_lowPitchLimit);
}

int32_t SVDetectSoundfileParameters::getHighPitchLimitNoteNumber() const
{
    return defaultKeyStepOfHertz(_highPitchLimit);
}

// --- A set for one sound file --------------------------------------------------------------

int32_t SVGetNumberFromFileName(int32_t start, GNString* name)
{
    const int32_t length = name ? name->getLength() : 0;
    // A negative start counts as 0. In "Loop2_120bpm" a start of 0 finds 2 and a start of 5 skips
    // the underscore and finds 120, while a start of 7 lands inside the digits and reads 20. A
    // null name or one without digits gives 0.
    int32_t i = std::max(start, 0);
    while (i < length && !(name->getCharAtIndex(i) >= '0' && name->getCharAtIndex(i) <= '9'))
        ++i;
    int64_t number = 0;
    for (; i < length; ++i) {
        const char c = name->getCharAtIndex(i);
        if (c < '0' || c > '9')
            break;
        // Each step is computed in 64 bits and capped, so a long run of digits stays at INT32_MAX
        // instead of wrapping round to a small or negative number.
        number = std::min<int64_t>(number * 10 + (c - '0'), INT32_MAX);
    }
    return static_cast<int32_t>(number);
}

SVDetectSoundfileParameters* SVDetectSoundfileParameters::createForFilePath(GNFilePath* path)
{
    SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::create();
    // The selected set is copied, not returned, because the tempo found below is written into the
    // result and must not reach the user's own set.
    SVDetectSoundfileParameters* selected = gSelectedSetFunction ? gSelectedSetFunction() : nullptr;
    if (selected)
        parameters->copyValuesFrom(selected);
    else
        parameters->setAutomaticDefaults();
    if (path && parameters->_tempoDefinitionMode == TempoFromFileName) {
        // The stored offset counts characters from 1 and the search counts from 0, hence the
        // subtraction. Only the last path component is searched, so digits in folder names have no
        // effect.
        const int32_t tempo
            = SVGetNumberFromFileName(parameters->_tempoFromNameDigitOffset - 1, path->getLastPathComponent());
        // The range rejects numbers that are no plausible tempo: "Take 7" gives 7 and a name
        // without digits gives 0, and both end as TempoNotInFileName. A name with 120 turns the
        // mode into TempoUserDefined, so later readers find the tempo in _userDefinedTempo.
        if (tempo >= 15 && tempo <= 960) {
            parameters->_tempoDefinitionMode = TempoUserDefined;
            parameters->_userDefinedTempo = tempo;
        } else {
            parameters->_tempoDefinitionMode = TempoNotInFileName;
        }
    }
    return parameters;
}

// --- Archive -------------------------------------------------------------------------------------

void SVDetectSoundfileParameters::encodeWithCoder(GNCoder* coder)
{
    GNModelObject::encodeWithCoder(coder);
    // The decoder chooses its layout by this number, so a change to the order or type of a value
    // below needs a new version and a branch in initWithCoder.
    coder->setVersionForClassname("SVDetectSoundfileParameters", kArchiveVersion);
    // The order must match the list of pointers in initWithCoder. All nine are floats, so two
    // swapped entries would decode without an error into the wrong fields.
    for (float value : { _lowPitchLimit, _highPitchLimit, _separationPeakLimit, _silenceNoteLimit,
             _pitchDetectionSensitivity, _forwardHandleRatio, _backwardHandleRatio, _forwardHandleLimit,
             _backwardHandleLimit })
        coder->encodeFloat(value);
    // Version 5 writes the three-valued flags as ints: as bools, which
    // version 4 wrote, "let the detection decide" read back as "yes".
    for (char flag : { _notesHaveTonalMeaning, _wantsEventBasedPlayAlgorithm, _shouldAdaptPitchTransition,
             _shouldSetMargins })
        coder->encodeInt(flag);
    for (bool flag : { _shouldSetTempoZeroToSoundZero, _needsChecking })
        coder->encodeBool(flag);
    coder->encodeDouble(_userDefinedTempo);
    coder->encodeObject(_title);
    coder->encodeFloat(_maxSlopeForPitchTransition);
    coder->encodeInt(_noteSeparationMode);
    coder->encodeInt(_tempoDefinitionMode);
    // The time track, its offset and the tone scale are not written, so decoding leaves those
    // fields as they were.
    coder->encodeInt(_tempoFromNameDigitOffset);
}

void SVDetectSoundfileParameters::initWithCoder(GNCoder* coder)
{
    GNModelObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname("SVDetectSoundfileParameters");
    for (float* value : { &_lowPitchLimit, &_highPitchLimit, &_separationPeakLimit, &_silenceNoteLimit,
             &_pitchDetectionSensitivity, &_forwardHandleRatio, &_backwardHandleRatio, &_forwardHandleLimit,
             &_backwardHandleLimit })
        *value = coder->decodeFloat();
    // -1 lets the detection decide (the automatic set holds it), so it is
    // kept; any other value is clamped to the limit's range.
    if (_separationPeakLimit != -1.0f)
        _separationPeakLimit = std::clamp(_separationPeakLimit, 0.0f, 2.0f);

    // Hides the change of type between versions, so the calls below only have to follow the order.
    // An int of 7, for example, reads as 1.
    auto decodeFlag = [coder, version]() -> char {
        if (version < 5)
            return coder->decodeBool() ? 1 : 0;
        // 0 no, 1 yes, 2 let the detection decide; anything else is read
        // as a bool would be.
        const int32_t value = coder->decodeInt();
        return static_cast<char>(value >= 0 && value <= 2 ? value : 1);
    };
    _notesHaveTonalMeaning = decodeFlag();
    bool melodic = false;  // b of the older archives
    // Archives before version 4 place this bool between two flags. It has no field of its own and
    // is kept until the separation mode is worked out at the end.
    if (version < 4)
        melodic = coder->decodeBool();
    _wantsEventBasedPlayAlgorithm = decodeFlag();
    _shouldAdaptPitchTransition = decodeFlag();
    bool separates = false;  // c of the older archives
    if (version < 4) {
        // The value is not used, but it must be read: skipping it would shift each value after it
        // by one.
        coder->decodeBool();
        separates = coder->decodeBool();
    }
    _shouldSetMargins = decodeFlag();
    _shouldSetTempoZeroToSoundZero = coder->decodeBool();
    _needsChecking = coder->decodeBool();

    if (version >= 1)
        _userDefinedTempo = coder->decodeDouble();
    // Runs for all versions, so a version 0 archive, which holds no tempo, has the value already
    // in the field checked. A stored 0 becomes 120, and 15 is kept.
    if (_userDefinedTempo < 15.0)
        _userDefinedTempo = 120.0;
    // Values above 0.9 fall back to the 0.02 of the named presets. The -1 of the automatic set is
    // below the bound and passes.
    if (_silenceNoteLimit > 0.9f)
        _silenceNoteLimit = 0.02f;
    if (version >= 2) {
        // A null object or one of another class keeps the present title.
        if (auto* title = dynamic_cast<GNString*>(coder->decodeObject()))
            _title = title;
    }
    // Older archives end before this value, so the field keeps what it held.
    if (version >= 3)
        _maxSlopeForPitchTransition = coder->decodeFloat();
    if (version >= 4) {
        _noteSeparationMode = coder->decodeInt();
        _tempoDefinitionMode = coder->decodeInt();
        _tempoFromNameDigitOffset = coder->decodeInt();
    } else {
        // Rebuilds the mode from the two old bools. Without separation the melodic bool has no
        // effect and the result is SeparationNone; with it, true gives SeparationMelodic and false
        // SeparationPercussive. SeparationPolyphonic cannot come from such an archive.
        _noteSeparationMode = separates ? (melodic ? SeparationMelodic : SeparationPercussive) : SeparationNone;
        _tempoDefinitionMode = TempoFromPresets;
    }
}
