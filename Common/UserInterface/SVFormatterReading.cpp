/*
 * Parsing runs in two stages: a hand-written scan first decides where a number begins and ends,
 * and only then is it converted, so the accepted spellings are fixed here and not by the C
 * library. Integers build up digit by digit and are clamped at the end, while decimals are cut out
 * as a substring for strtod_l. The region reader stacks the other helpers: split at the comma,
 * demand a whole decimal in both parts, then check the range against the file's duration. Readers
 * returning bool write their outputs only on success, so a caller's defaults survive a failed
 * read.
 */
#include "Common/UserInterface/SVFormatterReading.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNEvent.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

size_t skipBlanks(const std::string& text, size_t at)
{
    // The cast matters: isspace is undefined for negative values, which UTF-8 bytes above 127
    // become where char is signed.
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string SVTextOfString(GNString* text)
{
    if (!text)
        return {};
    return text->getUTF8String();
}

std::vector<std::string> SVSplitText(const std::string& text, char separator)
{
    // Starting with one part keeps empty pieces: "a,,b" gives three parts and "a," gives two.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    return parts;
}

int32_t SVSaturatedInt(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool SVReadSaturatedInt(const std::string& text, int32_t* value)
{
    size_t at = skipBlanks(text, 0);
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    if (at >= text.size() || !isDigit(text[at]))
        return false;
    // Past this bound the int range is left whatever follows.
    constexpr int64_t kBeyondInt = int64_t(INT32_MAX) + 2;
    int64_t magnitude = 0;
    // Digits past the bound are still consumed but no longer added, so the magnitude stays below
    // about 2.2e10 and cannot overflow. 2147483648 still counts in full, which lets "-2147483648"
    // come out exactly.
    for (; at < text.size() && isDigit(text[at]); ++at)
        if (magnitude < kBeyondInt)
            magnitude = magnitude * 10 + (text[at] - '0');
    *value = SVSaturatedInt(negative ? -magnitude : magnitude);
    return true;
}

int32_t SVSaturatedIntOrZero(const std::string& text)
{
    int32_t value = 0;
    SVReadSaturatedInt(text, &value);
    return value;
}

namespace {

// The end of a decimal number at the start of the text (after blanks), or 0
// when there is none; the number's first character in `start`.
size_t endOfDecimal(const std::string& text, size_t* start)
{
    size_t at = skipBlanks(text, 0);
    *start = at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    bool hasDigit = false;
    for (; at < text.size() && isDigit(text[at]); ++at)
        hasDigit = true;
    if (at < text.size() && text[at] == '.')
        for (++at; at < text.size() && isDigit(text[at]); ++at)
            hasDigit = true;
    if (!hasDigit)
        return 0;
    // An exponent counts only when a digit follows it: "2e+5" ends at 4, but "2e" ends at 1 and
    // leaves the letter as trailing text.
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        if (exponent < text.size() && isDigit(text[exponent])) {
            while (exponent < text.size() && isDigit(text[exponent]))
                ++exponent;
            at = exponent;
        }
    }
    return at;
}

double finiteValueOf(const std::string& number)
{
    // Only text already matched by endOfDecimal arrives here, so "inf" or hexadecimal never
    // reaches strtod_l; "1e999" overflows to infinity and becomes FLT_MAX.
    double read = strtod_l(number.c_str(), nullptr, GNGetCLocale());
    if (!std::isfinite(read) || std::fabs(read) > FLT_MAX)
        read = read < 0.0 ? -FLT_MAX : FLT_MAX;
    return read;
}

// Sound files are never near this long: a region beyond it is damage.
constexpr double kLongestRegion = 1.0e9;
// "%f" keeps six decimals: a region may end this much after the file.
constexpr double kRegionRounding = 1.0e-6;

} // namespace

bool SVReadFiniteDecimal(const std::string& text, double* value)
{
    size_t start = 0;
    const size_t end = endOfDecimal(text, &start);
    if (end == 0)
        return false;
    *value = finiteValueOf(text.substr(start, end - start));
    return true;
}

bool SVReadWholeFiniteDecimal(const std::string& text, double* value)
{
    size_t start = 0;
    const size_t end = endOfDecimal(text, &start);
    if (end == 0 || skipBlanks(text, end) != text.size())
        return false;
    *value = finiteValueOf(text.substr(start, end - start));
    return true;
}

bool SVReadSoundFileRegionText(GNString* text, double fileDuration, double* start, double* length)
{
    const std::vector<std::string> parts = SVSplitText(SVTextOfString(text), ',');
    double from = 0.0;
    double span = 0.0;
    if (parts.size() != 2 || !SVReadWholeFiniteDecimal(parts[0], &from) || !SVReadWholeFiniteDecimal(parts[1], &span))
        return false;
    // The negated comparisons also refuse a NaN duration. With a 10 second file, "4,6" passes and
    // "4,6.1" fails.
    if (!(from >= 0.0) || !(span > 0.0) || from >= kLongestRegion || span >= kLongestRegion
        || !(from + span <= fileDuration + kRegionRounding))
        return false;
    *start = from;
    *length = span;
    return true;
}

double SVTimeOriginOfTrack(SVTimeTrack* track)
{
    SVBarTimeDefinition* first = track ? track->getFirstBarTimeDefinition() : nullptr;
    return first ? first->getExternalTime() : 0.0;
}

bool SVIsSteppingByDrag()
{
    return GNEvent::getCurrentEventType() == GNEventTypeMouseMoved;
}
