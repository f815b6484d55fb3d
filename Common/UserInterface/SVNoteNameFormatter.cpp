#include "Common/UserInterface/SVNoteNameFormatter.h"

#include "Common/Model/RKToneScale.h"
#include "Common/UserInterface/SVFormatterReading.h"

#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include <algorithm>

GN_DEFINE_CLASS(SVNoteNameFormatter, GNFormatter) { }

namespace {

constexpr int32_t kLowestNote = 0;
constexpr int32_t kHighestNote = 127;
constexpr int32_t kLargestOffset = 60;

bool isNote(int64_t value)
{
    return value >= kLowestNote && value <= kHighestNote;
}

GNString* noOffsetText()
{
    static constexpr char kNone[] = "---";
    return GNString::createStaticWithConstCString(kNone);
}

} // namespace

void SVNoteNameFormatter::initObject()
{
    GNFormatter::initObject();
    _toneScale = RKToneScale::getDefaultToneScale();
}

void SVNoteNameFormatter::releaseObjects()
{
    _toneScale.reset();
    GNFormatter::releaseObjects();
}

void SVNoteNameFormatter::setToneScale(RKToneScale* scale)
{
    _toneScale = scale;
}

bool SVNoteNameFormatter::hasNoteNames() const
{
    return _toneScale && _toneScale->getNotesPerOctave() == 12;
}

GNString* SVNoteNameFormatter::getStringForIntValue(int32_t value)
{
    if (_isOffsetMode) {
        if (value == 0)
            return noOffsetText();
        // Widened before negating, because the lowest int32_t has no positive counterpart of its
        // own width. 7 gives "+7" and -7 gives "-7".
        return GNString::createWithFormat(value < 0 ? "-%lld" : "+%lld", static_cast<long long>(value < 0 ? -int64_t(value) : value));
    }
    if (!hasNoteNames())
        return nullptr;
    return _toneScale->getNoteNameWithOctave(isNote(value) ? value : _lastValue);
}

int32_t SVNoteNameFormatter::getIntValueForString(GNString* text)
{
    const std::string typed = SVTextOfString(text);
    if (_isOffsetMode) {
        if (typed == "---")
            return 0;
        // Typed offsets are absolute, not relative to the last value: "75" becomes 60 and "-75"
        // becomes -60.
        return std::clamp(SVSaturatedIntOrZero(typed), -kLargestOffset, kLargestOffset);
    }
    const int32_t named = hasNoteNames() ? RKGetPitchForNoteName(text, nullptr) : -1;
    int64_t value = 0;
    if (named != -1) {
        value = named;
    } else {
        int32_t relative = -1;
        SVReadSaturatedInt(typed, &relative);
        // Relative to a last value of 60, "7" gives 67. From 125 it gives 132, which is no note,
        // so 125 stays.
        value = int64_t(_lastValue) + relative;
    }
    // A name or sum beyond the notes keeps the last value.
    if (isNote(value))
        _lastValue = int32_t(value);
    return _lastValue;
}

GNString* SVNoteNameFormatter::getStringForObjectValue(GNObject* value)
{
    auto* number = dynamic_cast<GNNumber*>(value);
    if (!number)
        return GNString::getEmptyString();
    if (_isOffsetMode && number->getIntValue() == 0)
        return noOffsetText();
    return getStringForIntValue(number->getIntValue());
}

GNObject* SVNoteNameFormatter::getObjectValueForString(GNString* text)
{
    return GNNumber::createWithInt(getIntValueForString(text));
}

GNString* SVNoteNameFormatter::getStringByIncrementing(GNString* text, int32_t steps)
{
    const int32_t divisor = std::max(_dragDivisor, 1);
    // Division cuts toward zero: with a divisor of 3, a drag of 7 steps moves by 2 and a drag of 2
    // steps by nothing.
    const int64_t step = SVIsSteppingByDrag() ? steps / divisor : steps;
    int64_t value = int64_t(getIntValueForString(text)) + step;
    if (!_isOffsetMode) {
        value = std::clamp<int64_t>(value, kLowestNote, kHighestNote);
        _lastValue = int32_t(value);
    }
    return getStringForIntValue(SVSaturatedInt(value));
}

bool SVNoteNameFormatter::isValidString(GNString* text)
{
    return hasNoteNames() && RKGetPitchForNoteName(text, nullptr) != -1;
}
