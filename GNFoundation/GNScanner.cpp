/*
 * Reads numbers and pieces of text from a string at a moving location. The number rules are
 * templates over the character type: the member scans run them on the scanned string's 16-bit
 * units, the two C-string readers on 8-bit text, and readDouble calls readInt for its exponent. A
 * scan borrows views of the units, works on a local index and stores the new location only once it
 * has succeeded, so a caller can try one kind of scan after another from the same place.
 */
#include "GNFoundation/GNScanner.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

GN_DEFINE_CLASS(GNScanner, GNObject) { }

namespace {

// Takes ASCII digits only, whatever the character type, so that c - '0' in the readers is 0 to 9.
template <typename CharT>
bool isDigit(CharT c)
{
    return c >= '0' && c <= '9';
}

// The number rules over any text: `skip` tells the characters skipped first.
// Each reader answers false, with `location` unchanged, when no number is there.

// Skips to where a number would start and, when `negative` is asked for,
// takes an optional sign; false at the end of the text.
template <typename CharT, typename Skip>
bool startNumber(std::basic_string_view<CharT> text, int32_t location, Skip skip, size_t& p, bool* negative)
{
    // A negative location becomes a huge index here and gets the same answer as the end of the
    // text.
    p = size_t(location);
    while (p < text.size() && skip(text[p]))
        ++p;
    if (p >= text.size())
        return false;
    if (negative) {
        *negative = false;
        // At most one sign is taken and nothing is skipped after it, so "- 5" and "+-5" fail on
        // the reader's digit test.
        if (text[p] == '+' || text[p] == '-')
            *negative = text[p++] == '-';
    }
    return true;
}

template <typename CharT, typename Skip>
bool readInt(std::basic_string_view<CharT> text, int32_t& location, Skip skip, int32_t& value)
{
    size_t p = 0;
    bool negative = false;
    if (!startNumber(text, location, skip, p, &negative))
        return false;
    // The sign may have been the last unit, so the end is tested again before text[p] is read.
    if (p >= text.size() || !isDigit(text[p]))
        return false;
    int64_t magnitude = 0;
    bool overflow = false;
    for (; p < text.size() && isDigit(text[p]); ++p) {
        // Below this bound one more digit gives at most 4294967289, well inside int64_t; from it
        // on, another digit must pass INT32_MAX, so a flag is enough. The loop still consumes the
        // rest: "99999999999" is read whole and yields INT32_MAX.
        if (magnitude < 429496729)
            magnitude = magnitude * 10 + (text[p] - '0');
        else
            overflow = true;
    }
    // The magnitude of INT32_MIN, 2147483648, is itself above INT32_MAX, so "-2147483648" gets its
    // value from the clamp.
    if (overflow || magnitude > INT32_MAX)
        value = negative ? INT32_MIN : INT32_MAX;
    else
        value = int32_t(negative ? -magnitude : magnitude);
    location = int32_t(p);
    return true;
}

// Reads unsigned digits in a base up to 16. No sign is accepted, since startNumber gets a null
// `negative`. The caller passes as `limit` the largest value that can take one more digit and
// still fit 32 bits.
template <typename CharT, typename Skip>
bool readBased(std::basic_string_view<CharT> text, int32_t& location, Skip skip, uint32_t base, uint32_t limit,
    int32_t maximumDigits, uint32_t& value)
{
    size_t p = 0;
    if (!startNumber(text, location, skip, p, nullptr))
        return false;
    auto digitOf = [base](CharT c) -> int {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        // A digit too large for the base ends the number like any other character: in base 8,
        // "178" reads 17 octal, which is 15, and stops at the 8.
        return digit < int(base) ? digit : -1;
    };
    uint32_t result = 0;
    int32_t digits = 0;
    // The test for zero digits lets one digit through even when maximumDigits is 0 or less.
    while (p < text.size() && (digits < maximumDigits || digits == 0)) {
        int digit = digitOf(text[p]);
        if (digit < 0)
            break;
        // Digits past the limit are consumed without changing the value; the
        // limit lets the last of eight hex (or eleven octal) digits in.
        if (result <= limit)
            result = result * base + uint32_t(digit);
        ++digits;
        ++p;
    }
    if (digits == 0)
        return false;
    value = result;
    location = int32_t(p);
    return true;
}

// The powers of ten a double holds exactly.
constexpr double kPowersOfTen[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13,
    1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

// Collects the significant digits as text, tracks the position of the point in `exponent`, and
// scales once at the end. "0.05" leaves the mantissa "5" and the exponent -2, as both digits after
// the point lower it, and 5 / 100 is the result.
template <typename CharT, typename Skip>
bool readDouble(std::basic_string_view<CharT> text, int32_t& location, Skip skip, double& value)
{
    size_t p = 0;
    bool negative = false;
    if (!startNumber(text, location, skip, p, &negative))
        return false;
    // The digits that make the mantissa, and the power of ten they are scaled by.
    std::string mantissa;
    int64_t exponent = 0;
    bool sawDigit = false;
    bool sawPoint = false;
    bool nonZero = false;
    for (; p < text.size(); ++p) {
        CharT c = text[p];
        // A second point ends the number: "1.2.3" reads 1.2 and stops before the last point.
        if (c == '.' && !sawPoint) {
            sawPoint = true;
            continue;
        }
        if (!isDigit(c))
            break;
        // Set for zeros too, so that "0" is a number while "." alone is not.
        sawDigit = true;
        // Leading zeros add nothing; beyond what a double holds, a digit
        // only scales the value.
        if (mantissa.empty() && c == '0')
            ;
        else if (mantissa.size() < 309)
            mantissa.push_back(char(c));
        else
            ++exponent;
        // A digit dropped after the point was counted up just above and is counted down here,
        // which leaves the scale unchanged.
        if (sawPoint)
            --exponent;
        nonZero = nonZero || c != '0';
    }
    if (!sawDigit)
        return false;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        int32_t exponentLocation = int32_t(p + 1);
        int32_t power = 0;
        // The power follows readInt's rules, its skipping included, so with blanks skipped "1e 3"
        // reads as 1000. An e without digits after it fails the whole number: "2em" is not read as
        // 2.
        if (!readInt(text, exponentLocation, skip, power))
            return false;
        p = size_t(exponentLocation);
        // readInt has clamped the power to 32 bits, so this sum stays far inside int64_t.
        if (nonZero)
            exponent += power;
    }
    double result = 0.0;
    if (nonZero) {
        // A power beyond these bounds is already far past what a double can hold, so clamping does
        // not change the result.
        exponent = std::clamp<int64_t>(exponent, INT32_MIN, INT32_MAX);
        if (mantissa.size() <= 15 && exponent >= -22 && exponent <= 22) {
            // The digits and the power of ten are both exact doubles, so the
            // one product or quotient rounds once, just as the C library
            // rounds the decimal: the same value without building a text.
            double digits = 0.0;
            // Fifteen digits stay below 2^53, so every step here is exact: "12.5" gives 125, then
            // 125 / 10.
            for (char digit : mantissa)
                digits = digits * 10.0 + double(digit - '0');
            result = exponent < 0 ? digits / kPowersOfTen[-exponent] : digits * kPowersOfTen[exponent];
        } else {
            // The C library rounds the decimal correctly; its C locale reads
            // it whatever locale the process has.
            std::string decimal = mantissa + "e" + std::to_string(exponent);
            // A value too large still counts as read: "1e400" yields infinity.
            result = strtod_l(decimal.c_str(), nullptr, GNGetCLocale());
        }
    }
    // The sign comes last, so "-0" yields -0.0.
    value = negative ? -result : result;
    location = int32_t(p);
    return true;
}

// The fixed skip rule of the C-string readers, which have no scanner to supply a set.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

GNString* newText(const char16_t* units, int32_t count)
{
    GNString* text = GNString::create();
    text->appendCharacters(units, count);
    return text;
}

} // namespace

GNScanner* GNScanner::createWithString(GNString* string)
{
    GNScanner* scanner = create();
    scanner->setString(string);
    return scanner;
}

void GNScanner::initObject()
{
    GNObject::initObject();
    _charactersToBeSkipped = GNString::getWhitespaceCharacters();
}

void GNScanner::releaseObjects()
{
    _string.reset();
    _charactersToBeSkipped.reset();
    GNObject::releaseObjects();
}

// A location means something only within its own string, so a new string starts at 0; set the
// string first, then the location.
void GNScanner::setString(GNString* string)
{
    _string = string;
    _scanLocation = 0;
}

GNString* GNScanner::getString()
{
    return _string;
}

void GNScanner::setScanLocation(int32_t location)
{
    _scanLocation = location;
}

int32_t GNScanner::getScanLocation()
{
    return _scanLocation;
}

bool GNScanner::isAtEnd()
{
    return _scanLocation >= getLength();
}

// Without a string the length is 0, so a scanner at location 0 is at its end, and the scans that
// test isAtEnd first do not touch the null string.
int32_t GNScanner::getLength()
{
    return _string ? _string->getLength() : 0;
}

void GNScanner::setCharactersToBeSkipped(GNString* characters)
{
    _charactersToBeSkipped = characters;
}

GNString* GNScanner::getCharactersToBeSkipped()
{
    return _charactersToBeSkipped;
}

namespace {

// The scanned units and the set of skipped ones, as the readers take them.
struct ScannedText {
    // Both views borrow the strings' own units and hold only while neither string changes, so each
    // scan makes a fresh pair.
    std::u16string_view units;
    std::u16string_view skipped;

    explicit ScannedText(GNString* string, GNString* skippedCharacters)
    {
        if (string)
            units = std::u16string_view(string->getCharacters(), size_t(string->getLength()));
        if (skippedCharacters)
            skipped = std::u16string_view(skippedCharacters->getCharacters(), size_t(skippedCharacters->getLength()));
    }

    auto skip() const
    {
        // The lambda copies the view, not the units. An empty set finds nothing, so nothing is
        // skipped.
        return [set = skipped](char16_t c) { return set.find(c) != set.npos; };
    }
};

std::u16string_view unitsOf(GNString* string)
{
    return string ? std::u16string_view(string->getCharacters(), size_t(string->getLength())) : std::u16string_view();
}

} // namespace

// For callers that want a text scan to start past the skipped characters; the number readers skip
// on their own.
void GNScanner::skipCharactersToBeSkipped()
{
    ScannedText text(_string, _charactersToBeSkipped);
    auto skip = text.skip();
    while (_scanLocation < int32_t(text.units.size()) && skip(text.units[size_t(_scanLocation)]))
        ++_scanLocation;
}

bool GNScanner::scanUpToString(GNString* string, GNString** text)
{
    if (isAtEnd() || !string || string->getLength() == 0)
        return false;
    std::u16string_view units = unitsOf(_string);
    std::u16string_view searched = unitsOf(string);
    // This refuses just one possible match, a remainder equal to the searched string: "ab" is not
    // found in a remaining "ab", but is found in "abc", with empty text.
    if (int64_t(units.size()) - _scanLocation < int64_t(searched.size()) + 1)
        return false;
    size_t found = units.find(searched, size_t(_scanLocation));
    if (found == units.npos)
        return false;
    // The text is built before the location moves, since its start and length come from the old
    // location.
    if (text)
        *text = newText(units.data() + _scanLocation, int32_t(found) - _scanLocation);
    _scanLocation = int32_t(found);
    return true;
}

bool GNScanner::scanUpToStringsInList(GNList* strings, GNString** text)
{
    return scanUpToStringsInListGettingMatch(strings, text, nullptr);
}

bool GNScanner::scanUpToStringsInListGettingMatch(GNList* strings, GNString** text, GNString** match)
{
    if (isAtEnd() || !strings)
        return false;
    std::u16string_view units = unitsOf(_string);
    size_t nearest = units.npos;
    GNString* matched = nullptr;
    for (int32_t i = 0; i < strings->getCount(); ++i) {
        auto* candidate = dynamic_cast<GNString*>(strings->getObjectAtIndex(i));
        // An empty string would match at once at the current location and beat every real
        // delimiter, so it is passed over, as are objects that are not strings.
        if (!candidate || candidate->getLength() == 0)
            continue;
        size_t found = units.find(unitsOf(candidate), size_t(_scanLocation));
        // The strict test keeps the earlier string on a tie and also drops misses, because npos is
        // never below `nearest`. In "a, b", the list "b", "," first gives 3, then 1, and the comma
        // wins.
        if (found < nearest) {
            nearest = found;
            matched = candidate;
        }
    }
    if (!matched)
        return false;
    if (text)
        *text = newText(units.data() + _scanLocation, int32_t(nearest) - _scanLocation);
    if (match)
        *match = newText(matched->getCharacters(), matched->getLength());
    _scanLocation = int32_t(nearest);
    return true;
}

// With a null or empty set, or when no member follows, the run reaches the end of the string and
// still succeeds.
bool GNScanner::scanUpToCharactersFromSet(GNString* set, GNString** text)
{
    if (isAtEnd())
        return false;
    std::u16string_view units = unitsOf(_string);
    std::u16string_view members = unitsOf(set);
    size_t end = size_t(_scanLocation);
    while (end < units.size() && members.find(units[end]) == members.npos)
        ++end;
    if (text)
        *text = newText(units.data() + _scanLocation, int32_t(end) - _scanLocation);
    _scanLocation = int32_t(end);
    return true;
}

bool GNScanner::scanCharacterCount(int32_t count, GNString** text)
{
    // Subtracting from the length, instead of adding count to the location, keeps a huge count
    // from overflowing. A count of 0 succeeds with empty text unless the scanner is at its end.
    if (isAtEnd() || count < 0 || getLength() - _scanLocation < count)
        return false;
    if (text)
        *text = newText(_string->getCharacters() + _scanLocation, count);
    _scanLocation += count;
    return true;
}

bool GNScanner::scanRemainingString(GNString** text)
{
    if (isAtEnd())
        return false;
    return scanCharacterCount(getLength() - _scanLocation, text);
}

bool GNScanner::scanCharactersFromSet(GNString* set, GNString** text)
{
    if (isAtEnd())
        return false;
    std::u16string_view units = unitsOf(_string);
    std::u16string_view members = unitsOf(set);
    size_t end = size_t(_scanLocation);
    while (end < units.size() && members.find(units[end]) != members.npos)
        ++end;
    // Unlike scanUpToCharactersFromSet, an empty run is a failure, so a loop over this scan ends
    // once no member follows.
    if (end == size_t(_scanLocation))
        return false;
    if (text)
        *text = newText(units.data() + _scanLocation, int32_t(end) - _scanLocation);
    _scanLocation = int32_t(end);
    return true;
}

bool GNScanner::scanString(GNString* string, GNString** text)
{
    if (isAtEnd() || !string || string->getLength() == 0)
        return false;
    std::u16string_view units = unitsOf(_string);
    std::u16string_view expected = unitsOf(string);
    // The isAtEnd test above keeps the first substr in range. A remainder shorter than the
    // expected string compares unequal and needs no test of its own.
    if (units.substr(size_t(_scanLocation)).substr(0, expected.size()) != expected)
        return false;
    if (text)
        *text = newText(expected.data(), int32_t(expected.size()));
    _scanLocation += int32_t(expected.size());
    return true;
}

bool GNScanner::scanInt(int32_t* value)
{
    ScannedText text(_string, _charactersToBeSkipped);
    int32_t result = 0;
    // The reader moves _scanLocation itself through the reference; `value` is left untouched on
    // failure.
    if (!readInt(text.units, _scanLocation, text.skip(), result))
        return false;
    if (value)
        *value = result;
    return true;
}

bool GNScanner::scanBasedInt(int32_t* value, int32_t maximumDigits, uint32_t base, uint32_t limit)
{
    ScannedText text(_string, _charactersToBeSkipped);
    uint32_t result = 0;
    if (!readBased(text.units, _scanLocation, text.skip(), base, limit, maximumDigits, result))
        return false;
    // All 32 bits are kept, so hexadecimal FFFFFFFF arrives as -1.
    if (value)
        *value = int32_t(result);
    return true;
}

// The limit is 0x0FFFFFFF: times 16 plus 15 it gives exactly 0xFFFFFFFF. With "0x1F" the scan
// reads 0 and stops at the x.
bool GNScanner::scanHexInt(int32_t* value, int32_t maximumDigits)
{
    return scanBasedInt(value, maximumDigits, 16, 268435455);
}

// The limit is 0x1FFFFFFF, which times 8 plus 7 gives 0xFFFFFFFF.
bool GNScanner::scanOctalInt(int32_t* value, int32_t maximumDigits)
{
    return scanBasedInt(value, maximumDigits, 8, 536870911);
}

bool GNScanner::scanDouble(double* value)
{
    ScannedText text(_string, _charactersToBeSkipped);
    double result = 0.0;
    if (!readDouble(text.units, _scanLocation, text.skip(), result))
        return false;
    if (value)
        *value = result;
    return true;
}

bool GNScanner::scanFloat(double* value)
{
    return scanDouble(value);
}

// Text after the number is ignored, so "12px" gives 12. A result of 0 does not tell a read zero
// from a failure.
int32_t GNScanner::readIntFromCString(const char* text)
{
    int32_t location = 0;
    int32_t value = 0;
    if (!text || !readInt(std::string_view(text), location, isBlank, value))
        return 0;
    return value;
}

double GNScanner::readDoubleFromCString(const char* text)
{
    int32_t location = 0;
    double value = 0.0;
    if (!text || !readDouble(std::string_view(text), location, isBlank, value))
        return 0.0;
    return value;
}
