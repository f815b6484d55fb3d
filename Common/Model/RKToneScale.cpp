/*
 * Models a tuning and a key over an octave of n steps, with cents and a used mask kept once by
 * scale step and once by pitch class of the key. Edits run through underscore setters that
 * register the old value for undo, store the new one and report a change; composite edits chain
 * these setters inside a WholeScaleEdit. Queries turn cents into step indexes and back, and derive
 * signatures, names and step maps between keys. The arrays must be ready first: initWithStepCount
 * creates them, or awakeFromCoder checks and locks those read from an archive.
 */
#include "Common/Model/RKToneScale.h"

#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVEngineSettings.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

// Each name must match the selector string its setter passes when registering undo, and the
// setter's parameters the signature there, such as "vfi" for a float followed by an index.
GN_DEFINE_CLASS(RKToneScale, GNModelObject)
{
    // Undo replays every setter through these.
    declaration.version(3)
        .method("_setScaleNoteCentAtIndex", &RKToneScale::_setScaleNoteCentAtIndex)
        .method("_setKeyNoteCentAtIndex", &RKToneScale::_setKeyNoteCentAtIndex)
        .method("_setScaleUsedNotesAtIndex", &RKToneScale::_setScaleUsedNotesAtIndex)
        .method("_setKeyUsedNotesAtIndex", &RKToneScale::_setKeyUsedNotesAtIndex)
        .method("_setScaleName", &RKToneScale::_setScaleName)
        .method("_setScaleBaseNote", &RKToneScale::_setScaleBaseNote)
        .method("_setKeyBaseNote", &RKToneScale::_setKeyBaseNote)
        .method("_setTuningOffset", &RKToneScale::_setTuningOffset)
        .method("_setShouldChangeKeyNotes", &RKToneScale::_setShouldChangeKeyNotes)
        .method("_setDefinitionState", &RKToneScale::_setDefinitionState)
        .method("_setSuperobject", &RKToneScale::_setSuperobject);
}

// Process-wide switch read by didChangeValue: while it is false, the setters still store and
// register undo but report no change.
bool RKToneScaleNotificationsEnabled = true;

namespace {

constexpr int32_t kTwelve = 12;
// Archives declaring more steps than this are taken as damaged.
constexpr int32_t kMaximumStepCount = 1200;
// The byte-order codes of GNData.
constexpr int32_t kSwapRawBytes = 0;
constexpr int32_t kSwapFloat32 = 2;

GNString* staticString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Switches the notifications off for a bulk change and restores the value
// that was set before.
class NotificationsOff {
public:
    // Saving the previous value lets these nest: the one in initWithStepCount, run inside
    // createWithNameAndScaleSteps, restores false, and the outer one then restores the caller's
    // value.
    NotificationsOff()
        : _saved(RKToneScaleNotificationsEnabled)
    {
        RKToneScaleNotificationsEnabled = false;
    }
    ~NotificationsOff() { RKToneScaleNotificationsEnabled = _saved; }
    NotificationsOff(const NotificationsOff&) = delete;
    NotificationsOff& operator=(const NotificationsOff&) = delete;

private:
    bool _saved;
};

// Folds a shift in steps into -6 .. 6.
int32_t foldStepShift(int32_t shift)
{
    // One correction is enough because the callers pass the difference of two pitch classes, -11
    // .. 11: 11 becomes -1 and -11 becomes 1. Exactly 6 and -6 stay as they are.
    if (shift > 6)
        return shift - 12;
    if (shift < -6)
        return shift + 12;
    return shift;
}

} // namespace

// --- Names ------------------------------------------------------------------------

GNString* RKToneScale::getNameDidChangeNotificationName()
{
    return staticString("ToneScaleNameDidChangeNotification");
}

GNString* RKToneScale::getTuningDidChangeNotificationName()
{
    return staticString("ToneScaleTuningDidChangeNotification");
}

GNString* RKToneScale::getKeyStepsDidChangeNotificationName()
{
    return staticString("ToneScaleKeyStepsDidChangeNotification");
}

GNModelObjectChangeKind* RKToneScale::getToneScaleDidChangeKind()
{
    // Created once and kept, so all tone scales report the same kind object.
    static GNModelObjectChangeKind* kind = GNModelObjectChangeKind::createWithName("toneScaleDidChangeKind").detach();
    return kind;
}

// --- Creation -----------------------------------------------------------------------

RKToneScale* RKToneScale::initWithStepCount(int32_t stepCount)
{
    // The arrays must exist before the defaults are written through their cached pointers. Old
    // arrays are replaced, so this also resets a scale already in use, as prepareAfterDecoding
    // does.
    createArrays(stepCount);
    NotificationsOff off;
    setDefaultValues();
    return this;
}

void RKToneScale::createArrays(int32_t stepCount)
{
    // Must come first: with the cached flag still set, cacheArrayPointers would return early and
    // leave the pointers on the old buffers.
    releaseArrays();
    _notesPerOctave = stepCount;
    _scaleNoteCent = GNData::createWithLength(stepCount * static_cast<int64_t>(sizeof(float)));
    _keyNoteCent = GNData::createWithLength(stepCount * static_cast<int64_t>(sizeof(float)));
    _scaleUsedNotes = GNData::createWithLength(stepCount);
    _keyUsedNotes = GNData::createWithLength(stepCount);
    // Archives hold the cents as big-endian 32-bit floats, the masks as bytes.
    _scaleNoteCent->setSwapEncoding(kSwapFloat32);
    _keyNoteCent->setSwapEncoding(kSwapFloat32);
    _scaleUsedNotes->setSwapEncoding(kSwapRawBytes);
    _keyUsedNotes->setSwapEncoding(kSwapRawBytes);
    cacheArrayPointers();
}

void RKToneScale::cacheArrayPointers()
{
    // The locks are held as long as the pointers are cached, and releaseArrays gives back one lock
    // per array, so a second call must not lock again.
    if (_arraysCached)
        return;
    _arraysCached = true;
    GNData* arrays[] = { _scaleNoteCent, _keyNoteCent, _scaleUsedNotes, _keyUsedNotes };
    for (GNData* data : arrays)
        data->lock();
    // A scale of no steps holds no bytes.
    auto bytesOf = [](GNData* data) { return data->getLength() ? data->bytes() : nullptr; };
    _scaleNoteCentValues = static_cast<float*>(bytesOf(_scaleNoteCent));
    _keyNoteCentValues = static_cast<float*>(bytesOf(_keyNoteCent));
    _scaleUsedNotesBytes = static_cast<char*>(bytesOf(_scaleUsedNotes));
    _keyUsedNotesBytes = static_cast<char*>(bytesOf(_keyUsedNotes));
}

void RKToneScale::releaseArrays()
{
    // The arrays are unlocked while the references still hold them. The pointers are cleared as
    // well, so that assertIndex can tell that no array is there.
    if (_arraysCached) {
        GNData* arrays[] = { _scaleNoteCent, _keyNoteCent, _scaleUsedNotes, _keyUsedNotes };
        for (GNData* data : arrays)
            data->unlock();
        _arraysCached = false;
    }
    _scaleNoteCentValues = nullptr;
    _keyNoteCentValues = nullptr;
    _scaleUsedNotesBytes = nullptr;
    _keyUsedNotesBytes = nullptr;
    _scaleNoteCent.reset();
    _keyNoteCent.reset();
    _scaleUsedNotes.reset();
    _keyUsedNotes.reset();
    _keySignatureCacheValid = false;
}

void RKToneScale::releaseObjects()
{
    releaseArrays();
    _scaleName.reset();
    GNModelObject::releaseObjects();
}

void RKToneScale::setDefaultValues()
{
    WholeScaleEdit edit(this);
    // Equal steps across 1200 cents: with twelve steps they lie 100 apart and step 7 gets 700,
    // with 24 steps they lie 50 apart.
    const float stepWidth = 1200.0f / static_cast<float>(_notesPerOctave);
    for (int32_t i = 0; i < _notesPerOctave; ++i) {
        _setScaleNoteCentAtIndex(static_cast<float>(i) * stepWidth, i);
        _setKeyNoteCentAtIndex(static_cast<float>(i) * stepWidth, i);
    }
    setDefaultUsedNotes();
    _setScaleBaseNote(0);
    _setKeyBaseNote(0);
    _setTuningOffset(0.0f);
    _setShouldChangeKeyNotes(true);
    _setScaleName(GNGetLocalizedString("Equal Temperament"));
}

void RKToneScale::setDefaultUsedNotes()
{
    WholeScaleEdit edit(this);
    for (int32_t i = 0; i < _notesPerOctave; ++i) {
        // With twelve steps this marks 0, 2, 4, 5, 7, 9 and 11, the major scale. From 5 upward it
        // takes the odd steps, and larger step counts continue that pattern.
        const char used = (i == 0 || i == 2 || i == 4 || (i >= 5 && i % 2 == 1)) ? 1 : 0;
        _setScaleUsedNotesAtIndex(used, i);
        _setKeyUsedNotesAtIndex(used, i);
    }
}

RKToneScale* RKToneScale::createWithNameAndScaleSteps(GNString* name, GNString* usedSteps)
{
    NotificationsOff off;
    RKToneScale* scale = RKToneScale::create()->initWithStepCount(kTwelve);
    scale->_setScaleName(name ? name->copyIfMutable() : nullptr);
    if (usedSteps && usedSteps->getLength() == kTwelve) {
        for (int32_t i = 0; i < kTwelve; ++i) {
            // A character other than '0' marks the step as used, so "101011010101" gives the major
            // scale. The bytes are written directly, past the setters, which is why the signature
            // cache is cleared by hand afterwards.
            const char used = usedSteps->getCharAtIndex(i) != '0' ? 1 : 0;
            scale->_scaleUsedNotesBytes[i] = used;
            scale->_keyUsedNotesBytes[i] = used;
        }
        scale->_keySignatureCacheValid = false;
    } else {
        // The scale is returned all the same, with the major mask that initWithStepCount gave it.
        GNLog("RKToneScale::createWithNameAndScaleSteps : usedSteps string has incompatible length");
    }
    return scale;
}

RKToneScale* RKToneScale::getDefaultToneScale()
{
    // Callers share this one object, so an edit through the pointer shows for all of them; copy
    // gives a separate scale.
    static RKToneScale* shared = RKToneScale::allocAndInit().detach()->initWithStepCount(kTwelve);
    return shared;
}

RKToneScale* RKToneScale::copy()
{
    // The definition state, the flag for changing key notes and the superobject are not carried
    // over; takeValuesFromToneScale does take the first two.
    RKToneScale* scale = RKToneScale::create()->initWithStepCount(_notesPerOctave);
    WholeScaleEdit edit(scale);
    // Each scale cent is written first and the key cents are derived once at
    // the end: the key cents depend only on the final scale cents and base.
    for (int32_t i = 0; i < _notesPerOctave; ++i) {
        scale->_setScaleNoteCentAtIndex(_scaleNoteCentValues[i], i);
        scale->_setScaleUsedNotesAtIndex(_scaleUsedNotesBytes[i], i);
    }
    scale->setScaleBaseNoteAndKeyCents(_scaleBaseNote);
    scale->transposeKeyToBaseNote(_keyBaseNote);
    // transposeKeyToBaseNote has just filled the key mask from the scale mask. The source's key
    // mask can differ from that, having its own setter, so it is written afterwards.
    for (int32_t i = 0; i < _notesPerOctave; ++i)
        scale->_setKeyUsedNotesAtIndex(_keyUsedNotesBytes[i], i);
    scale->_setTuningOffset(_tuningOffset);
    scale->_setScaleName(_scaleName);
    return scale;
}

void RKToneScale::takeValuesFromToneScale(RKToneScale* other)
{
    // A different step count is refused rather than converted, and nothing changes. Below this
    // line both scales have n steps, so j equals i.
    if (!other || other == this || other->_notesPerOctave != _notesPerOctave)
        return;
    WholeScaleEdit edit(this);
    for (int32_t i = 0; i < _notesPerOctave; ++i) {
        const int32_t j = i % other->_notesPerOctave;
        _setScaleNoteCentAtIndex(other->_scaleNoteCentValues[j], i);
        _setKeyNoteCentAtIndex(other->_keyNoteCentValues[j], i);
        _setScaleUsedNotesAtIndex(other->_scaleUsedNotesBytes[j], i);
        _setKeyUsedNotesAtIndex(other->_keyUsedNotesBytes[j], i);
    }
    _setScaleBaseNote(other->_scaleBaseNote);
    _setKeyBaseNote(other->_keyBaseNote);
    _setTuningOffset(other->_tuningOffset);
    _setShouldChangeKeyNotes(other->_shouldChangeKeyNotes);
    _setDefinitionState(other->_definitionState);
    _setScaleName(other->_scaleName ? other->_scaleName->copyIfMutable() : nullptr);
}

// Asks once per composite edit whether undo is recorded, so that setEntry can skip the
// registration for each step when it is not. Only the outermost edit sets and clears the flags:
// the one in transposeKeyToBaseNote, run inside setTonicKeepingKeyNotes, leaves them alone, or the
// rest of the outer edit would lose them. A null scale is accepted and does nothing.
RKToneScale::WholeScaleEdit::WholeScaleEdit(RKToneScale* scale)
    : _scale(scale)
    , _outer(scale && !scale->_inWholeEdit)
{
    if (!_outer)
        return;
    _scale->_inWholeEdit = true;
    _scale->_wholeEditWithoutUndo = !_scale->receivesUndoRegistrations();
}

RKToneScale::WholeScaleEdit::~WholeScaleEdit()
{
    if (!_outer)
        return;
    _scale->_inWholeEdit = false;
    _scale->_wholeEditWithoutUndo = false;
}

// --- Setters ------------------------------------------------------------------------

void RKToneScale::assertIndex(int32_t index, const void* array) const
{
    GN_ASSERT_TEXT(array, "array");
    GN_ASSERT_TEXT(index >= 0, "(indx >= 0)");
    GN_ASSERT_TEXT(index < _notesPerOctave, "(indx < _notesPerOctave)");
}

// didChange runs first and the named notification follows; a null name leaves only the former.
void RKToneScale::didChangeValue(GNString* notificationName, bool changed)
{
    if (!changed || !RKToneScaleNotificationsEnabled)
        return;
    didChange(getToneScaleDidChangeKind());
    if (notificationName)
        GNNotificationCenter::getDefaultCenter()->postNotificationWithName(notificationName, this);
}

// The common body of the setters for one step. The index is asserted before the old value is read.
// That value is registered even when it equals the new one, while a change is reported only when
// they differ. The selector must name the calling setter, since undo calls it with the old value
// and the index in this order.
template <typename T>
void RKToneScale::setEntry(T* array, T value, int32_t index, const char* selector, const char* signature,
    GNString* notificationName)
{
    assertIndex(index, array);
    const T old = array[index];
    if (!_wholeEditWithoutUndo)
        registerUndoWithSelector<T, int32_t>(selector, signature, old, index);
    array[index] = value;
    didChangeValue(notificationName, old != value);
}

void RKToneScale::_setScaleNoteCentAtIndex(float cents, int32_t index)
{
    setEntry(_scaleNoteCentValues, cents, index, "_setScaleNoteCentAtIndex", "vfi",
        getTuningDidChangeNotificationName());
}

void RKToneScale::_setKeyNoteCentAtIndex(float cents, int32_t index)
{
    setEntry(_keyNoteCentValues, cents, index, "_setKeyNoteCentAtIndex", "vfi", getTuningDidChangeNotificationName());
}

void RKToneScale::_setScaleUsedNotesAtIndex(char used, int32_t index)
{
    // The signature counts a minor-like mode as its relative major.
    if (index >= 0 && index < _notesPerOctave)
        _keySignatureCacheValid = false;
    setEntry(_scaleUsedNotesBytes, used, index, "_setScaleUsedNotesAtIndex", "vci",
        getKeyStepsDidChangeNotificationName());
}

// The signature is derived from the key base note and the scale mask, not from the key mask, so
// its cache stays valid here.
void RKToneScale::_setKeyUsedNotesAtIndex(char used, int32_t index)
{
    setEntry(_keyUsedNotesBytes, used, index, "_setKeyUsedNotesAtIndex", "vci", getKeyStepsDidChangeNotificationName());
}

void RKToneScale::_setScaleName(GNString* name)
{
    registerUndoWithSelector("_setScaleName", "v@", _scaleName.get());
    _scaleName = name;
    // Passing true reports each call, also one that sets the same name again; the names are not
    // compared.
    didChangeValue(getNameDidChangeNotificationName(), true);
}

void RKToneScale::_setScaleBaseNote(int32_t note)
{
    const int32_t old = _scaleBaseNote;
    registerUndoWithSelector("_setScaleBaseNote", "vi", old);
    _scaleBaseNote = note;
    didChangeValue(getTuningDidChangeNotificationName(), old != note);
}

void RKToneScale::_setKeyBaseNote(int32_t note)
{
    const int32_t old = _keyBaseNote;
    registerUndoWithSelector("_setKeyBaseNote", "vi", old);
    _keyBaseNote = note;
    _keySignatureCacheValid = false;
    didChangeValue(getKeyStepsDidChangeNotificationName(), old != note);
}

void RKToneScale::_setTuningOffset(float cents)
{
    const float old = _tuningOffset;
    registerUndoWithSelector("_setTuningOffset", "vf", old);
    _tuningOffset = cents;
    didChangeValue(getTuningDidChangeNotificationName(), old != cents);
}

// Undo is registered, but no change is reported: false makes didChangeValue return at once.
// _setDefinitionState works the same way.
void RKToneScale::_setShouldChangeKeyNotes(bool flag)
{
    registerUndoWithSelector("_setShouldChangeKeyNotes", "vc", _shouldChangeKeyNotes);
    _shouldChangeKeyNotes = flag;
    didChangeValue(nullptr, false);
}

void RKToneScale::_setDefinitionState(int32_t state)
{
    registerUndoWithSelector("_setDefinitionState", "vi", _definitionState);
    _definitionState = state;
    didChangeValue(nullptr, false);
}

void RKToneScale::_setSuperobject(GNModelObject* superobject)
{
    registerUndoWithSelector("_setSuperobject", "v@", _superobject.get());
    _superobject = superobject;
    // Another tree may record undo: a whole-scale edit under way asks again.
    if (_inWholeEdit)
        _wholeEditWithoutUndo = !receivesUndoRegistrations();
}

bool RKToneScale::hasSuperobject()
{
    return _superobject.get() != nullptr;
}

GNModelObject* RKToneScale::getSuperobject()
{
    return _superobject.get();
}

// --- Composite edits --------------------------------------------------------------------

void RKToneScale::setScaleBaseNoteAndKeyCents(int32_t note)
{
    WholeScaleEdit edit(this);
    const int32_t n = _notesPerOctave;
    // The note must not be negative: a C++ remainder keeps the sign, and the base is used to form
    // array indexes below.
    _setScaleBaseNote(note % n);
    // Step i of the scale sounds at pitch class base + i. With twelve equal steps and base 2, key
    // step 0 gets the 1000 cents of scale step 10, key step 1 gets 1100 and key step 2 gets 0.
    for (int32_t i = 0; i < n; ++i)
        _setKeyNoteCentAtIndex(_scaleNoteCentValues[i], (i + _scaleBaseNote) % n);
    if (_scaleBaseNote < 1)
        return;
    // Read before the loop, whose first turn overwrites entry 0. In the example the key steps 0, 1
    // and 2 become 0, 100 and -1000.
    const float base = _keyNoteCentValues[0];
    for (int32_t i = 0; i < n; ++i)
        _setKeyNoteCentAtIndex(_keyNoteCentValues[i] - base, i);
    // Undoes the octave jump left by the turn. Key step 2 at -1000 lies 1100 below its neighbour
    // and becomes 200; key step 3 at -900 is then measured against that 200 and becomes 300. The
    // loop must run upward, because each step is judged against one already corrected.
    for (int32_t i = 1; i < n; ++i) {
        const float previous = _keyNoteCentValues[i - 1];
        const float current = _keyNoteCentValues[i];
        if (std::fabs(current - previous) > 600.0f)
            _setKeyNoteCentAtIndex(previous > current ? current + 1200.0f : current - 1200.0f, i);
    }
}

// Lays the scale mask over the pitch classes from the new base: the major mask on base 7 uses 7,
// 9, 11, 0, 2, 4 and 6. This replaces a key mask edited on its own, and the key cents stay
// untouched. The note must not be negative.
void RKToneScale::transposeKeyToBaseNote(int32_t note)
{
    WholeScaleEdit edit(this);
    const int32_t n = _notesPerOctave;
    _setKeyBaseNote(note % n);
    for (int32_t i = 0; i < n; ++i)
        _setKeyUsedNotesAtIndex(_scaleUsedNotesBytes[i], (i + _keyBaseNote) % n);
}

// Makes another used step the tonic by reading the scale mask anew from there, so the key keeps
// its notes. With the major key on 0 and note 9 the scale mask becomes 101101011010, natural
// minor, and transposing it to 9 yields the same key mask as before. An unused note, or the
// present tonic, changes nothing.
void RKToneScale::setTonicKeepingKeyNotes(int32_t note)
{
    const int32_t n = _notesPerOctave;
    if (!isKeyStepUsed(note) || note == _keyBaseNote)
        return;
    WholeScaleEdit edit(this);
    for (int32_t i = 0; i < n; ++i)
        _setScaleUsedNotesAtIndex(_keyUsedNotesBytes[pitchClassOf(note + i)], i);
    transposeKeyToBaseNote(note);
}

bool RKToneScale::isMajorLike() const
{
    // Step 9 is required too: it becomes step 0 when switchToRelativeMajorOrMinor turns the mask
    // by 9.
    return isScaleStepUsed(4) && isScaleStepUsed(9) && !isScaleStepUsed(3);
}

bool RKToneScale::isMinorLike() const
{
    // Step 3 is both the third that marks the mode and the step that becomes step 0 when the mask
    // is turned by 3.
    return isScaleStepUsed(3) && isScaleStepUsed(7) && !isScaleStepUsed(4);
}

void RKToneScale::switchToRelativeMajorOrMinor()
{
    if (_notesPerOctave != kTwelve)
        return;
    // The new step 0 is the old step 9 or 3. Turning by 9 and then by 3 makes a full 12, so a
    // major mask that is switched twice comes back. A mask that is neither major-like nor
    // minor-like is left alone.
    int32_t rotation = 0;
    if (isMajorLike())
        rotation = 9;
    else if (isMinorLike())
        rotation = 3;
    else
        return;
    char old[kTwelve];
    WholeScaleEdit edit(this);
    // A copy is needed because the loop overwrites the mask while entries of it are still to be
    // read.
    std::memcpy(old, _scaleUsedNotesBytes, kTwelve);
    for (int32_t i = 0; i < kTwelve; ++i)
        _setScaleUsedNotesAtIndex(old[(i + rotation) % kTwelve], i);
    // The key base note stays: major on 0 becomes minor on 0, with other key notes. To keep the
    // notes, the base has to move as well, as prepareAfterDecoding does by adding 9.
    transposeKeyToBaseNote(_keyBaseNote);
}

void RKToneScale::setTuningFromFrequency(int32_t step, float hertz)
{
    // The logarithm of anything else is not a number or infinite, and
    // reducing an infinite pitch by octaves would never end.
    if (!(hertz > 0.0f) || !std::isfinite(hertz))
        return;
    // The result counts cents, 1200 to the octave. 440 Hz gives about 6900, which the loop reduces
    // to about 900. Against step 69, pitch class 9 at 900 cents in equal temperament, the offset
    // comes out near 0; 442 Hz would give about 8.
    float cents = static_cast<float>(1731.234049 * std::log(static_cast<double>(hertz) * 0.122312206));
    while (cents > 1200.0f)
        cents -= 1200.0f;
    float difference = cents - _keyNoteCentValues[pitchClassOf(step)];
    // Takes the shorter way round the octave: a pitch at 1190 against a step at 0 gives -10 rather
    // than 1190.
    if (difference > 600.0f)
        difference -= 1200.0f;
    else if (difference < -600.0f)
        difference += 1200.0f;
    _setTuningOffset(difference);
}

// --- Queries ----------------------------------------------------------------------------

float RKToneScale::getScaleNoteCentAtIndex(int32_t index) const
{
    assertIndex(index, _scaleNoteCentValues);
    return _scaleNoteCentValues[index];
}

float RKToneScale::getKeyNoteCentAtIndex(int32_t index) const
{
    assertIndex(index, _keyNoteCentValues);
    return _keyNoteCentValues[index];
}

char RKToneScale::getScaleUsedNotesAtIndex(int32_t index) const
{
    assertIndex(index, _scaleUsedNotesBytes);
    return _scaleUsedNotesBytes[index];
}

char RKToneScale::getKeyUsedNotesAtIndex(int32_t index) const
{
    assertIndex(index, _keyUsedNotesBytes);
    return _keyUsedNotesBytes[index];
}

int32_t RKToneScale::pitchClassOf(int32_t index) const
{
    // Negative indexes count down into lower octaves instead of reading
    // before the arrays.
    const int32_t pitchClass = index % _notesPerOctave;
    // For twelve steps, -1 % 12 is -1 and becomes 11, while -12 gives 0.
    return pitchClass < 0 ? pitchClass + _notesPerOctave : pitchClass;
}

float RKToneScale::getCentsForKeyStepIndex(int32_t index) const
{
    const int32_t pitchClass = pitchClassOf(index);
    // Rounded down without forming index - pitch class, which would leave
    // the integers for the lowest indexes.
    const int32_t octave = index / _notesPerOctave - (index % _notesPerOctave < 0 ? 1 : 0);
    // With twelve equal steps, index 69 gives 900 + 5 x 1200 = 6900 cents. Index -1 has pitch
    // class 11 and octave -1, so 1100 - 1200 = -100. The tuning offset comes on top of both.
    return _keyNoteCentValues[pitchClass] + static_cast<float>(octave) * 1200.0f + _tuningOffset;
}

bool RKToneScale::splitIntoOctaveAndRest(float cents, const char* query, int32_t* octave, float* rest) const
{
    // Takes off the offset that getCentsForKeyStepIndex adds. The octave is then cut toward zero:
    // 6930 gives octave 5 and rest 930, while -100 gives octave 0 and rest -100. The factor is
    // slightly below 1/1200, so exactly 1200 gives octave 0 and rest 1200, which the callers match
    // with the first steps of the next octave.
    const float pitch = cents - _tuningOffset;
    const double octaves = pitch * 0.000833333;
    // The step answered is octave x n plus at most 2n - 1, or less n.
    const double limit = static_cast<double>(INT32_MAX / _notesPerOctave - 2);
    // The negated form also refuses NaN, for which the comparison is false. For twelve steps the
    // limit is 178956968 octaves: times 12 plus 23 that is 2147483639, still within 32 bits.
    if (!(std::fabs(octaves) <= limit)) {
        GNLog("RKToneScale::%s: %f cents name no key step; the lowest note is taken.", query,
            static_cast<double>(cents));
        return false;
    }
    *octave = static_cast<int32_t>(octaves);
    *rest = pitch - static_cast<float>(*octave) * 1200.0f;
    return true;
}

// Ignores the used mask and compares the rest with each step and with step 0 an octave higher. In
// equal temperament 1180 cents lies 80 above step 11 but 20 below that extra candidate, so the
// answer is 12. On a tie the lower index stays, because a later one must be strictly nearer.
int32_t RKToneScale::getKeyStepIndexForCents(float cents) const
{
    int32_t octave = 0;
    float rest = 0.0f;
    if (!splitIntoOctaveAndRest(cents, "getKeyStepIndexForCents", &octave, &rest))
        return 0;
    float bestDistance = 2000.0f;
    int32_t best = 0;
    for (int32_t i = 0; i <= _notesPerOctave; ++i) {
        const float candidate = i < _notesPerOctave ? _keyNoteCentValues[i] : _keyNoteCentValues[0] + 1200.0f;
        const float distance = std::fabs(rest - candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return octave * _notesPerOctave + best;
}

// distance answers how far a candidate lies from the pitch, or a negative number to reject it, and
// startDistance is the bound a first candidate must beat. If none qualifies, best stays 0 and the
// answer is step 0 of the octave, used or not.
template <typename Distance>
int32_t RKToneScale::findUsedKeyStep(float cents, const char* query, float startDistance, Distance distance) const
{
    int32_t octave = 0;
    float rest = 0.0f;
    if (!splitIntoOctaveAndRest(cents, query, &octave, &rest))
        return 0;
    float bestDistance = startDistance;
    int32_t best = 0;
    // Step i of the scan lies in the octave below for i < 0 and in the next
    // for i >= n.
    auto consider = [&](int32_t i) {
        // In an equally tempered major key on 0, the step below 0 cents is found at i = -1: 1100 -
        // 1200 = -100, and the answer is -1.
        const float octaveCents = i < 0 ? -1200.0f : (i >= _notesPerOctave ? 1200.0f : 0.0f);
        const float d = distance(rest, _keyNoteCentValues[pitchClassOf(i)] + octaveCents);
        if (d >= 0.0f && d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    };
    // Candidates in rising pitch, so that the lower wins a tie: the highest
    // used step of the octave below (the nearest, or the only one below, for
    // a pitch near the octave's start), the used steps of the pitch's
    // octave, and the first used step of the next. Without any used step the
    // scan ends instead of running forever.
    for (int32_t i = -1; i >= -_notesPerOctave; --i) {
        if (_keyUsedNotesBytes[pitchClassOf(i)]) {
            consider(i);
            break;
        }
    }
    for (int32_t i = 0; i < 2 * _notesPerOctave; ++i) {
        if (!_keyUsedNotesBytes[pitchClassOf(i)])
            continue;
        consider(i);
        if (i >= _notesPerOctave)
            break;
    }
    return octave * _notesPerOctave + best;
}

int32_t RKToneScale::getNearestUsedKeyStepIndexForCents(float cents) const
{
    return findUsedKeyStep(cents, "getNearestUsedKeyStepIndexForCents", 2000.0f,
        [](float rest, float candidate) { return std::fabs(rest - candidate); });
}

// Only candidates strictly above (below) count: the others answer -1.
int32_t RKToneScale::getUsedKeyStepIndexAboveCents(float cents) const
{
    // In an equally tempered major key on 0, a pitch of exactly 900 passes over step 9 and answers
    // 11.
    return findUsedKeyStep(cents, "getUsedKeyStepIndexAboveCents", 3000.0f, [](float rest, float candidate) {
        return candidate - rest > 0.0f ? candidate - rest : -1.0f;
    });
}

int32_t RKToneScale::getUsedKeyStepIndexBelowCents(float cents) const
{
    return findUsedKeyStep(cents, "getUsedKeyStepIndexBelowCents", 3000.0f, [](float rest, float candidate) {
        return rest - candidate > 0.0f ? rest - candidate : -1.0f;
    });
}

// Tries at most n steps, so the last candidate is the same pitch class an octave away; direction 0
// counts as upward. When no step is used, or the walk passes below 0, the given index comes back.
int32_t RKToneScale::getNextUsedKeyStepIndexInDirection(int32_t index, int32_t direction) const
{
    const int32_t step = direction >= 0 ? 1 : -1;
    int32_t candidate = index;
    for (int32_t i = 0; i < _notesPerOctave; ++i) {
        candidate += step;
        if (candidate < 0)
            return index;
        if (isKeyStepUsed(candidate))
            return candidate;
    }
    return index;
}

int32_t RKToneScale::getNextUsedKeyStepIndex(int32_t index) const
{
    // The result is not folded into the octave: in a major key on 0, index 11 gives 12, and a key
    // with one used step answers index + n for it. Callers that want a pitch class take the
    // remainder.
    for (int32_t candidate = index + 1; candidate <= index + _notesPerOctave; ++candidate) {
        if (isKeyStepUsed(candidate))
            return candidate;
    }
    return index;
}

int32_t RKToneScale::getPreviousUsedKeyStepIndex(int32_t index) const
{
    // The search stops at 0, so index 0 has no previous step and is returned itself. To wrap
    // around, createKeyChangeStepMap passes the index plus 12 and takes the remainder.
    const int32_t lowest = std::max(index - _notesPerOctave, 0);
    for (int32_t candidate = index - 1; candidate >= lowest; --candidate) {
        if (isKeyStepUsed(candidate))
            return candidate;
    }
    return index;
}

int32_t RKToneScale::getKeyUsedNoteCount() const
{
    int32_t count = 0;
    for (int32_t i = 0; i < _notesPerOctave; ++i)
        count += _keyUsedNotesBytes[i] != 0 ? 1 : 0;
    return count;
}

bool RKToneScale::isMinor() const
{
    // Unlike isMinorLike, this asks nothing of step 7.
    return _notesPerOctave == kTwelve && isScaleStepUsed(3) && !isScaleStepUsed(4);
}

// Cents may differ by up to 0.01, while the scale base notes must match exactly. The masks, the
// key base note and the key cents are not compared, so two different keys in one tuning count as
// equal here.
bool RKToneScale::hasEqualTuning(const RKToneScale* other) const
{
    if (!other || other->_notesPerOctave != _notesPerOctave || other->_scaleBaseNote != _scaleBaseNote)
        return false;
    if (std::fabs(other->_tuningOffset - _tuningOffset) > 0.01f)
        return false;
    for (int32_t i = 0; i < _notesPerOctave; ++i) {
        if (std::fabs(other->_scaleNoteCentValues[i] - _scaleNoteCentValues[i]) > 0.01f)
            return false;
    }
    return true;
}

// The case of no steps is answered before memcmp, since the cached pointers are null then.
bool RKToneScale::hasSameScaleUsedNotes(const RKToneScale* other) const
{
    return other && other->_notesPerOctave == _notesPerOctave
        && (_notesPerOctave == 0 || std::memcmp(other->_scaleUsedNotesBytes, _scaleUsedNotesBytes, _notesPerOctave) == 0);
}

bool RKToneScale::hasSameKeyUsedNotes(const RKToneScale* other) const
{
    return other && other->_notesPerOctave == _notesPerOctave
        && (_notesPerOctave == 0 || std::memcmp(other->_keyUsedNotesBytes, _keyUsedNotesBytes, _notesPerOctave) == 0);
}

int32_t RKToneScale::getKeySignature()
{
    // The cached value depends on the key base note, the scale mask and the step count; code that
    // changes one of these must clear the flag, as the setters and releaseArrays do.
    if (_keySignatureCacheValid)
        return _keySignatureCache;
    // Counts fifths from pitch class 0 to the key and turns counts above 6 into flats: 7 is one
    // fifth away and gives 1, 5 takes eleven and gives -1, and 6 takes six and stays 6. A
    // minor-like key is first moved up by 3, so minor on 9 counts as 0 and has no accidentals.
    int32_t key = _keyBaseNote;
    if (_notesPerOctave == kTwelve && isMinorLike())
        key = (key + 3) % kTwelve;
    // Counting fifths reaches every pitch class 0 .. 11 within 12 steps; a key
    // base note outside them (only possible with more than 12 steps) would
    // never be reached, so it has no signature.
    int32_t count = 0;
    int32_t pitchClass = 0;
    while (pitchClass != key && count < kTwelve) {
        pitchClass = (pitchClass + 7) % kTwelve;
        ++count;
    }
    if (pitchClass != key)
        count = 0;
    if (count > 6)
        count -= kTwelve;
    _keySignatureCache = count;
    _keySignatureCacheValid = true;
    return count;
}

GNString* RKToneScale::getNoteNameForPitchClass(int32_t pitch, bool forceSharps)
{
    // Indexes into the tone-title list. The tables differ only at the pitch classes 1, 3, 6, 8 and
    // 10, which have a sharp and a flat spelling.
    static constexpr int32_t kSharpTitles[kTwelve] = { 0, 1, 3, 4, 6, 9, 10, 12, 13, 15, 16, 18 };
    static constexpr int32_t kFlatTitles[kTwelve] = { 0, 2, 3, 5, 6, 9, 11, 12, 14, 15, 17, 18 };
    if (_notesPerOctave != kTwelve)
        return nullptr;
    const int32_t pitchClass = pitch % kTwelve;
    if (pitchClass < 0)
        return nullptr;
    // Only a negative signature selects flats; a key without accidentals is spelled with sharps.
    const bool sharps = forceSharps || getKeySignature() >= 0;
    const int32_t index = sharps ? kSharpTitles[pitchClass] : kFlatTitles[pitchClass];
    GNList* titles = SVGetToneTitles();
    if (!titles || index >= titles->getCount())
        return nullptr;
    return dynamic_cast<GNString*>(titles->getObjectAtIndex(index));
}

GNString* RKToneScale::getNoteNameWithOctave(int32_t pitch)
{
    GNString* name = getNoteNameForPitchClass(pitch, false);
    if (!name)
        return nullptr;
    // Pitch 60 lies in octave 5 before namedOctaveOffset is taken off; RKGetPitchForNoteName adds
    // the same offset back.
    return GNString::createWithFormat("%s %d", name->getCString(), pitch / kTwelve - namedOctaveOffset);
}

// Multiplying by 7 turns semitones into fifths: 7 goes to 1, 2 to 2 and 5 to 11. It is its own
// inverse, since 49 % 12 is 1.
int32_t RKGetCircleOfFifthsPosition(int32_t pitchClass)
{
    int32_t pc = pitchClass % 12;
    if (pc < 0)
        pc += 12;
    return (pc * 7) % 12;
}

int32_t RKToneScale::getKeyCenterOnCircleOfFifths() const
{
    if (_notesPerOctave != kTwelve)
        return -1;
    // The circle is laid out four times in a row, so that a run of fifths across its seam appears
    // unbroken. The major key on 0 holds the positions 11 and 0 to 5, which are adjacent only from
    // one copy to the next.
    float values[48] = {};
    for (int32_t i = 0; i < kTwelve; ++i) {
        if (!_keyUsedNotesBytes[i])
            continue;
        const int32_t position = RKGetCircleOfFifthsPosition(i);
        for (int32_t copy = 0; copy < 4; ++copy)
            values[position + copy * kTwelve] = 1.0f;
    }
    SVSmoothValuesInPlace(48, values, static_cast<float>(std::exp(-5.0 / 24.0)), 0, 0.0f, 0.0f, true);
    float maximum = 0.0f;
    int32_t best = 0;
    for (int32_t i = 0; i < 48; ++i) {
        // The strict comparison keeps the first of equal maxima, and the remainder below folds the
        // four copies back into one circle.
        if (values[i] > maximum) {
            maximum = values[i];
            best = i;
        }
    }
    return best % kTwelve;
}

// Answers twelve shifts in semitones, each within -6 .. 6, indexed by pitch class, that carry the
// used steps of this key to those of the other. The steps are paired off in order, so both keys
// need the same number of them, and not zero; otherwise the result is null. mode decides what
// happens to the unused pitch classes.
GNStorage* RKToneScale::createKeyChangeStepMap(RKToneScale* other, int32_t mode) const
{
    // Both scales are read at all twelve pitch classes.
    if (!other || _notesPerOctave != kTwelve || other->_notesPerOctave != kTwelve)
        return nullptr;
    const int32_t usedCount = getKeyUsedNoteCount();
    if (usedCount == 0 || usedCount != other->getKeyUsedNoteCount())
        return nullptr;
    const RKToneScale* a = this;
    const RKToneScale* b = other;
    int32_t shifts[kTwelve] = {};
    int32_t direction = 1;

    // With the same key notes the used steps keep their zero shifts; the direction only decides
    // where mode 2 sends the unused pitch classes.
    if (hasSameKeyUsedNotes(other)) {
        direction = (a->isScaleStepUsed(4) && !a->isScaleStepUsed(3)) ? 1 : -1;
    } else {
        const int32_t centreA = a->getKeyCenterOnCircleOfFifths();
        int32_t centreB = b->getKeyCenterOnCircleOfFifths();
        // Brings the difference into 0 .. 11, counted as fifths upward from this key to the other.
        if (centreB < centreA)
            centreB += 12;
        const int32_t difference = centreB - centreA;
        bool shiftedWhole = false;
        // Seven fifths are 49 semitones, one above four octaves, and five are 35, one below three
        // octaves. The same scale thus lies a semitone higher or lower, and the steps all move by
        // that. In mode 2 only this key's used steps take the shift here.
        if (hasSameScaleUsedNotes(other) && (difference == 5 || difference == 7)) {
            direction = difference == 7 ? 1 : -1;
            shiftedWhole = true;
            for (int32_t j = 0; j < kTwelve; ++j) {
                if (mode != 2 || a->_keyUsedNotesBytes[j])
                    shifts[j] = direction;
            }
        }
        if (!shiftedWhole) {
            // Six fifths are equally far both ways and zero favours neither, so the centre
            // decides: (centreA + 10) % 12 is below 6 for the centres 2 to 7. Those go up for a
            // difference of 6, the others for 0.
            if (difference == 6)
                direction = (centreA + 10) % 12 < 6 ? 1 : -1;
            else if (difference == 0)
                direction = (centreA + 10) % 12 >= 6 ? 1 : -1;
            else
                direction = difference < 6 ? 1 : -1;

            int32_t l = -1;
            int32_t m = -1;
            // Looks for a pair to start from: a note only this key uses, whose neighbour in the
            // direction is used by the other. From major on 0 to major on 7 that is 5 and 6. If
            // several fit, the last one is taken.
            for (int32_t j = 0; j < kTwelve; ++j) {
                const int32_t neighbour = (j + direction + 12) % 12;
                if (a->_keyUsedNotesBytes[j] && !b->_keyUsedNotesBytes[j] && b->_keyUsedNotesBytes[neighbour]) {
                    l = j;
                    m = neighbour;
                }
            }
            // Without such a pair, the walk starts at this key's first used step. It is matched
            // with itself if the other key uses it, or else with the other key's next used step in
            // the direction.
            if (l < 0) {
                l = a->_keyUsedNotesBytes[0] ? 0 : a->getNextUsedKeyStepIndex(0) % 12;
                if (b->_keyUsedNotesBytes[l])
                    m = l;
                else
                    m = (direction > 0 ? b->getNextUsedKeyStepIndex(l) : b->getPreviousUsedKeyStepIndex(l + 12)) % 12;
            }
            // Walks up both keys together from the starting pair; the equal counts make the walk
            // visit each used step once. In the example 5 goes to 6, then 7 to 7 and on round to 4
            // to 4, so only pitch class 5 gets a shift.
            for (int32_t k = 0; k < usedCount; ++k) {
                shifts[l % 12] = foldStepShift(m - l);
                l = a->getNextUsedKeyStepIndex(l) % 12;
                m = b->getNextUsedKeyStepIndex(m) % 12;
            }
        }
    }

    // The pitch classes outside this key.
    if (mode == 1) {
        // An unused pitch class moves only when the pitch classes on both sides share the same
        // non-zero shift.
        for (int32_t pc = 0; pc < kTwelve; ++pc) {
            const int32_t above = shifts[(pc + 1) % 12];
            if (!a->_keyUsedNotesBytes[pc] && above != 0 && above == shifts[(pc + 11) % 12])
                shifts[pc] = above;
        }
    } else if (mode == 2) {
        // A pitch class that neither key uses goes to the other key's next used step in the
        // direction. In the example 1 goes up to 2, a shift of 1, while 6, which the other key
        // uses, is passed over and keeps 0.
        for (int32_t pc = 0; pc < kTwelve; ++pc) {
            if (a->_keyUsedNotesBytes[pc] || b->_keyUsedNotesBytes[pc])
                continue;
            const int32_t target
                = (direction > 0 ? b->getNextUsedKeyStepIndex(pc) : b->getPreviousUsedKeyStepIndex(pc + 12)) % 12;
            shifts[pc] = foldStepShift(target - pc);
        }
    }

    GNStorage* storage = GNStorage::create();
    storage->setRefersToElements(false);
    storage->setElementSize(sizeof(int32_t));
    storage->setEncoding(GNStorage::EncodingInt32);
    for (int32_t shift : shifts)
        storage->addElement(&shift);
    return storage;
}

// --- Note names ---------------------------------------------------------------------------

int32_t RKGetPitchForNoteName(GNString* text, bool* hasOctave)
{
    // Keeps (sign x octave + offset) x 12 within 32 bits for any digits.
    constexpr int32_t kMaximumOctave = 99999999;
    // The title that the name tables use for pitch class 11 tells which naming applies: if it
    // contains an H, a typed B means 10 and H means 11; otherwise B means 11 and H is no note
    // letter.
    GNList* titles = SVGetToneTitles();
    GNString* titleOfB = titles && titles->getCount() > 18 ? dynamic_cast<GNString*>(titles->getObjectAtIndex(18))
                                                           : nullptr;
    const bool german = titleOfB && std::strchr(titleOfB->getCString(), 'H') != nullptr;

    bool letterSeen = false;
    bool digitsSeen = false;
    bool digitsAllowed = true;
    int32_t pitchClass = 0;
    int32_t octave = 0;
    int32_t sign = 1;
    const int32_t length = text ? text->getLength() : 0;
    for (int32_t i = 0; i < length; ++i) {
        const char c = text->getCharAtIndex(i);
        if (c >= '0' && c <= '9') {
            if (digitsAllowed) {
                // Clamping at each digit keeps the next octave * 10 + 9 at 999999999 or less,
                // within 32 bits.
                octave = std::min(octave * 10 + (c - '0'), kMaximumOctave);
                digitsSeen = true;
            }
        } else if (digitsSeen) {
            // Ends the first run of digits; digits further on are ignored.
            digitsAllowed = false;
        }
        // The first note letter sets the pitch class, and only after it does a b mean a flat: "bb"
        // reads as 11 - 1 = 10 where B is 11.
        if (!letterSeen) {
            int32_t letter = -1;
            switch (c) {
            case 'C': case 'c': letter = 0; break;
            case 'D': case 'd': letter = 2; break;
            case 'E': case 'e': letter = 4; break;
            case 'F': case 'f': letter = 5; break;
            case 'G': case 'g': letter = 7; break;
            case 'A': case 'a': letter = 9; break;
            case 'B': case 'b': letter = german ? 10 : 11; break;
            case 'H': case 'h': letter = german ? 11 : -1; break;
            default: break;
            }
            if (letter >= 0) {
                pitchClass = letter;
                letterSeen = true;
            }
        } else if (c == '#') {
            ++pitchClass;
        } else if (c == 'b') {
            --pitchClass;
        }
        // A minus counts wherever it stands in the text, and a second one cancels the first.
        if (c == '-')
            sign = -sign;
    }
    if (hasOctave)
        *hasOctave = digitsSeen;
    if (!letterSeen)
        return -1;
    // A bare pitch class, which hasOctave lets the caller tell from a full pitch. Accidentals are
    // not folded into the octave: "B#" gives 12 where B is 11.
    if (!digitsSeen)
        return pitchClass;
    // The counterpart of getNoteNameWithOctave: "A4" gives 9 + (4 + namedOctaveOffset) x 12.
    return pitchClass + (sign * octave + namedOctaveOffset) * 12;
}

// --- Archive ---------------------------------------------------------------------------------

void RKToneScale::encodeWithCoder(GNCoder* coder)
{
    // The order of these calls is the archive format, and initWithCoder reads the same sequence.
    // The definition state and the superobject stand last because older versions end before them.
    coder->setVersionForClassname("RKToneScale", 3);
    coder->encodeObject(_scaleNoteCent);
    coder->encodeObject(_keyNoteCent);
    coder->encodeObject(_scaleUsedNotes);
    coder->encodeObject(_keyUsedNotes);
    coder->encodeObject(_scaleName);
    coder->encodeInt(_notesPerOctave);
    coder->encodeInt(_scaleBaseNote);
    coder->encodeInt(_keyBaseNote);
    coder->encodeFloat(_tuningOffset);
    coder->encodeBool(_relativeMinorFlag);
    coder->encodeBool(_shouldChangeKeyNotes);
    coder->encodeInt(_definitionState);
    coder->encodeObjectReference(_superobject.get());
}

bool RKToneScale::arraysHoldSteps() const
{
    // The cached pointers are indexed up to n - 1 without a further look at the lengths, so these
    // must fit exactly: 48 bytes of cents and 12 of mask for twelve steps. The base notes must be
    // below n because they serve as pitch classes.
    const int64_t n = _notesPerOctave;
    if (n < 1 || n > kMaximumStepCount || !_scaleNoteCent || !_keyNoteCent || !_scaleUsedNotes || !_keyUsedNotes)
        return false;
    return _scaleNoteCent->getLength() == n * 4 && _keyNoteCent->getLength() == n * 4
        && _scaleUsedNotes->getLength() == n && _keyUsedNotes->getLength() == n && _scaleBaseNote >= 0
        && _scaleBaseNote < n && _keyBaseNote >= 0 && _keyBaseNote < n;
}

void RKToneScale::initWithCoder(GNCoder* coder)
{
    const int32_t version = coder->getVersionForClassname("RKToneScale");
    // Gives back the old locks and clears the cached flag; otherwise awakeFromCoder would skip the
    // preparation of the new arrays.
    releaseArrays();
    // An object of another class becomes null through the cast, and for the four arrays
    // arraysHoldSteps then fails.
    _scaleNoteCent = dynamic_cast<GNData*>(coder->decodeObject());
    _keyNoteCent = dynamic_cast<GNData*>(coder->decodeObject());
    _scaleUsedNotes = dynamic_cast<GNData*>(coder->decodeObject());
    _keyUsedNotes = dynamic_cast<GNData*>(coder->decodeObject());
    _scaleName = dynamic_cast<GNString*>(coder->decodeObject());
    _notesPerOctave = coder->decodeInt();
    _scaleBaseNote = coder->decodeInt();
    _keyBaseNote = coder->decodeInt();
    _tuningOffset = coder->decodeFloat();
    _relativeMinorFlag = coder->decodeBool();
    _shouldChangeKeyNotes = coder->decodeBool();
    // An older archive lacks this field; the member then keeps the value it had.
    if (version >= 2)
        _definitionState = coder->decodeInt();
    if (version >= 3)
        _superobject = dynamic_cast<GNModelObject*>(coder->decodeObject());
    // The arrays are checked once awake: the unarchiver lets them read their
    // own bytes only after this scale.
}

void RKToneScale::awakeFromCoder(GNObject* coder)
{
    GNModelObject::awakeFromCoder(coder);
    // Cached arrays mean that the scale is already prepared, so a further awake leaves it alone.
    if (!_arraysCached)
        prepareAfterDecoding(dynamic_cast<GNCoder*>(coder));
}

void RKToneScale::prepareAfterDecoding(GNCoder* coder)
{
    if (!arraysHoldSteps()) {
        GNLog("RKToneScale: the archived scale of %d steps is damaged; the default scale is used.",
            _notesPerOctave);
        // A scale archived before it was set up (no steps, no arrays) only
        // takes the default; any other mismatch is damage, and the read
        // fails with it: what holds the scale was damaged too.
        const bool neverSetUp = _notesPerOctave == 0 && !_scaleNoteCent && !_keyNoteCent && !_scaleUsedNotes
            && !_keyUsedNotes;
        if (coder && !neverSetUp)
            coder->setErrorMessage(GNString::createWithFormat(
                "RKToneScale: the archived scale of %d steps is damaged.", _notesPerOctave));
        NotificationsOff off;
        initWithStepCount(kTwelve);
        _relativeMinorFlag = false;
        return;
    }
    // Must come before the flag is handled, since the mode test and the setters work through these
    // pointers.
    cacheArrayPointers();
    if (!_relativeMinorFlag)
        return;
    {
        NotificationsOff off;
        // The flag marks a major key to be turned into its relative minor. Major on 0 first moves
        // to base 9, then the switch turns the mask to minor on that base, and the key uses the
        // same notes as before.
        if (_notesPerOctave == kTwelve && isMajorLike()) {
            transposeKeyToBaseNote((_keyBaseNote + 9) % kTwelve);
            switchToRelativeMajorOrMinor();
        }
    }
    // Cleared whether or not the key was converted, so the conversion runs once and the next
    // archive stores the flag as false.
    _relativeMinorFlag = false;
}
