/*
 * Keeps a point in time as whole seconds since 1970 and derives every calendar field from it
 * through the C library's local time, so results follow the machine's time zone. Writing walks a
 * format and replaces each specifier. Reading cuts the format into tokens, scans the text along
 * them, fills in the fields that the format does not name, builds a date and accepts it only when
 * writing it again gives the text back. Both directions therefore have to agree on every
 * specifier. The weekday and month names are shared lists, made at first use. Binary archives
 * carry the seconds, keyed ones the formatted local time.
 */
#include "GNFoundation/GNDate.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNScanner.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

GN_DEFINE_CLASS(GNDate, GNObject) { }

namespace {

// The order matters: these lists are indexed with tm_wday, where 0 is Sunday, and the month lists
// below with tm_mon, where 0 is January.
constexpr const char* kWeekdays[] = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
constexpr const char* kShortWeekdays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
constexpr const char* kMonths[] = { "January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December" };
constexpr const char* kShortMonths[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
    "Dec" };

// One list of names, taken once from the current locale (or the default one)
// and kept for the whole run. A locale's list that has not one text for each
// entry is not used: the English names stand in.
GNList* namesFor(const char* key, const char* const* builtIn, int32_t count)
{
    if (GNLocale* locale = GNLocale::getCurrentLocale()) {
        auto* names = dynamic_cast<GNList*>(locale->getObjectForKey(GNString::createStaticWithConstCString(key)));
        bool usable = names && names->getCount() == count;
        // nameAt casts the entries without a check, so each one has to prove itself a string here.
        // The loop ends at the first that does not.
        for (int32_t i = 0; usable && i < count; ++i)
            usable = dynamic_cast<GNString*>(names->getObjectAtIndex(i)) != nullptr;
        // The caller keeps the list in a static variable, so it needs a reference of its own
        // beside the locale's.
        if (usable)
            return static_cast<GNList*>(names->retain());
    }
    // Detaching hands the reference over to the caller, so that both ways out of this function
    // return a list the caller holds.
    GNList* list = GNList::createRetainedWithObjectArray(nullptr, 0).detach();
    for (int32_t i = 0; i < count; ++i)
        list->addObject(GNString::createStaticWithConstCString(builtIn[i]));
    return list;
}

GNString* nameAt(GNList* names, int32_t index)
{
    // An index outside the list is an expected case: for a time that cannot be converted getMonth
    // gives 0, and the month titles then ask for index -1.
    if (index < 0 || index >= names->getCount())
        return GNString::getEmptyString();
    return static_cast<GNString*>(names->getObjectAtIndex(index));
}

GNList* weekdayTitles()
{
    // The static is initialised by the first call only, even with several threads, so a later
    // change of locale does not reach these names. The three functions below work the same way.
    static GNList* names = namesFor("WeekdayTitles", kWeekdays, 7);
    return names;
}

GNList* abbreviatedWeekdayTitles()
{
    static GNList* names = namesFor("AbbreviatedWeekdayTitles", kShortWeekdays, 7);
    return names;
}

GNList* monthTitles()
{
    static GNList* names = namesFor("MonthTitles", kMonths, 12);
    return names;
}

GNList* abbreviatedMonthTitles()
{
    static GNList* names = namesFor("AbbreviatedMonthTitles", kShortMonths, 12);
    return names;
}

// The specifiers that tie a format to a calendar day. A format with none of them is a pure time of
// day, which createWithStringAndFormat places on 1 January 1970.
constexpr char kDateSpecifiers[] = "aAbBdDejmwyY";

// An element of a format: literal text, or a specifier such as "%d".
struct Token {
    bool specifier;
    // For a specifier this holds both characters, such as "%d".
    GNString* text;
    // The character after the percent sign; 0 for literal text.
    char16_t letter;
};

// Cuts a format at its percent signs: "%H:%M" gives the specifier "%H", the literal ":" and the
// specifier "%M".
std::vector<Token> tokensOf(GNString* format)
{
    static constexpr char kPercent[] = "%";
    static constexpr char kPercentLiteral[] = "%";
    std::vector<Token> tokens;
    GNScanner* scanner = GNScanner::createWithString(format);
    GNList* percent = GNList::createWithObjects(GNString::createStaticWithConstCString(kPercent));
    while (!scanner->isAtEnd()) {
        GNString* literal = nullptr;
        // When this scan fails, whatever is left of the format becomes one last literal.
        if (!scanner->scanUpToStringsInList(percent, &literal)) {
            scanner->scanRemainingString(&literal);
            tokens.push_back({ false, literal, 0 });
            break;
        }
        // Nothing stands between two adjacent specifiers, and no empty token is kept for it:
        // "%H%M" gives exactly two tokens.
        if (literal->getLength() > 0)
            tokens.push_back({ false, literal, 0 });
        GNString* specifier = nullptr;
        // A single "%" that ends the format reads nothing.
        if (!scanner->scanCharacterCount(2, &specifier))
            break;
        // The specifier text is two characters long, the percent sign and its letter. "%%" stands
        // for a percent sign and so becomes literal text.
        char16_t letter = specifier->getCharacterAtIndex(1);
        if (letter == '%')
            tokens.push_back({ false, GNString::createStaticWithConstCString(kPercentLiteral), 0 });
        else
            tokens.push_back({ true, specifier, letter });
    }
    return tokens;
}

bool hasSpecifier(const std::vector<Token>& tokens, const char* letters)
{
    for (const Token& token : tokens) {
        // The test for ASCII has to come before the narrowing to char: U+0164 cut to eight bits
        // would be 0x64, which is "d".
        if (token.specifier && token.letter < 128 && strchr(letters, char(token.letter)))
            return true;
    }
    return false;
}

// Every blank that the format does not hold goes, then the zeros that lead
// numbers.
GNString* normalizedForComparison(GNString* text, GNString* format)
{
    // Both the given text and the written one pass through here before they are compared, so
    // "5.3.2005" and "05.03.2005" count as the same for "%d.%m.%Y". A kind of blank that the
    // format itself holds stays in and has to match.
    GNString* blanks = GNString::create();
    for (char16_t blank : { u' ', u'\t', u'\n', u'\r' }) {
        if (!format->containsUnicharacter(blank))
            blanks->appendCharacters(&blank, 1);
    }
    GNString* kept = blanks->getLength() > 0 ? text->getStringByRemovingCharacters(blanks) : text;
    return kept->getStringByRemovingLeadingZeros();
}

// Times come from files and sums as doubles. Beyond 2^53 seconds (some 285
// million years) a double no longer holds every whole second, so a time is
// kept within that range either way: every date then reads back exactly as
// a double, and the difference of any two stays far inside 64 bits.
constexpr int64_t kLatestSeconds = int64_t(1) << 53;

// The whole seconds of a finite time or interval, saturated at `limit` either
// way (infinities included). The caller decides what a NaN means.
int64_t saturatedWholeSeconds(double seconds, int64_t limit)
{
    // Both limits are tested before the conversion, because converting a double outside the range
    // of int64_t is undefined. A NaN fails this comparison and would come out as the upper limit,
    // which is why callers test for it first.
    if (!(seconds < double(limit)))
        return limit;
    if (!(seconds > -double(limit)))
        return -limit;
    // The conversion cuts towards zero: 1.9 gives 1 and -1.9 gives -1.
    return int64_t(seconds);
}

} // namespace

// --- Creation -------------------------------------------------------------------------

void GNDate::initObject()
{
    GNObject::initObject();
    // The current time is the starting value that remains wherever a creation or decoding method
    // finds no usable time.
    _secondsSince1970 = int64_t(time(nullptr));
}

GNDate* GNDate::createWithSecondsSince1970(double seconds)
{
    GNDate* date = create();
    if (!std::isnan(seconds))
        date->_secondsSince1970 = saturatedWholeSeconds(seconds, kLatestSeconds);
    return date;
}

GNDate* GNDate::createWithTimeIntervalSinceNow(double seconds)
{
    // The sum is limited by the called method, which also turns a NaN interval into the current
    // time.
    return createWithSecondsSince1970(double(time(nullptr)) + seconds);
}

GNDate* GNDate::createWithComponents(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
    int32_t second)
{
    // The C structure counts years from 1900 and months from 0: 27 March 2005 is stored as 105, 2
    // and 27.
    struct tm components = {};
    components.tm_year = year - 1900;
    components.tm_mon = month - 1;
    components.tm_mday = day;
    components.tm_hour = hour;
    components.tm_min = minute;
    components.tm_sec = second;
    // A negative value makes mktime work out itself whether daylight saving time applies on that
    // day.
    components.tm_isdst = -1;
    return createWithSecondsSince1970(double(mktime(&components)));
}

GNDate* GNDate::createByAddingTimeInterval(double seconds)
{
    // A NaN must be caught here, since saturatedWholeSeconds would make it the largest interval.
    // The result is still a new date, equal to this one.
    if (std::isnan(seconds))
        return createWithSecondsSince1970(double(_secondsSince1970));
    // Summed in whole seconds, exactly: the interval is first held to twice
    // the range, which no 64-bit sum with a kept time can overflow.
    const int64_t sum = _secondsSince1970 + saturatedWholeSeconds(seconds, 2 * kLatestSeconds);
    // The interval may reach 2^54 because that is the way from the first date to the last. The
    // largest possible sum is 3 * 2^53, far below 2^63, and once clamped to 2^53 it converts to a
    // double exactly.
    return createWithSecondsSince1970(double(std::clamp(sum, -kLatestSeconds, kLatestSeconds)));
}

// --- Components -----------------------------------------------------------------------

bool GNDate::getLocalTime(struct tm* components)
{
    time_t seconds = time_t(_secondsSince1970);
    // The reentrant form fills the caller's structure instead of a buffer shared by the whole
    // process.
    if (localtime_r(&seconds, components))
        return true;
    *components = {};
    // Several callers ignore this result and rely on the zeroed fields.
    return false;
}

double GNDate::getSecondsSince1970()
{
    return double(_secondsSince1970);
}

double GNDate::getTimeIntervalSinceDate(GNDate* other)
{
    GN_ASSERT_TEXT(other, "anotherDate");
    return double(_secondsSince1970 - other->_secondsSince1970);
}

double GNDate::getTimeIntervalSinceNow()
{
    return double(_secondsSince1970 - int64_t(time(nullptr)));
}

int32_t GNDate::getYear()
{
    struct tm t;
    // The result has to be checked here and in getMonth: the offsets would turn the zeroed fields
    // of a failed conversion into the year 1900 and the month 1.
    return getLocalTime(&t) ? t.tm_year + 1900 : 0;
}

int32_t GNDate::getMonth()
{
    struct tm t;
    return getLocalTime(&t) ? t.tm_mon + 1 : 0;
}

int32_t GNDate::getDay()
{
    struct tm t;
    // No check is needed in this and the next getters, because a failed conversion leaves the 0
    // they are to return.
    getLocalTime(&t);
    return t.tm_mday;
}

int32_t GNDate::getHour()
{
    struct tm t;
    getLocalTime(&t);
    return t.tm_hour;
}

int32_t GNDate::getMinute()
{
    struct tm t;
    getLocalTime(&t);
    return t.tm_min;
}

int32_t GNDate::getSecond()
{
    struct tm t;
    getLocalTime(&t);
    return t.tm_sec;
}

GNString* GNDate::getWeekdayTitle()
{
    struct tm t;
    getLocalTime(&t);
    return nameAt(weekdayTitles(), t.tm_wday);
}

GNString* GNDate::getAbbreviatedWeekdayTitle()
{
    struct tm t;
    getLocalTime(&t);
    return nameAt(abbreviatedWeekdayTitles(), t.tm_wday);
}

GNString* GNDate::getMonthTitle()
{
    return nameAt(monthTitles(), getMonth() - 1);
}

GNString* GNDate::getAbbreviatedMonthTitle()
{
    return nameAt(abbreviatedMonthTitles(), getMonth() - 1);
}

// --- Writing ----------------------------------------------------------------------------

GNString* GNDate::getStringWithFormat(GNString* format)
{
    GN_ASSERT_TEXT(format, "format");
    GNString* result = GNString::create();
    if (!format)
        return result;
    struct tm t;
    getLocalTime(&t);
    // Taken from getYear instead of the structure, so that a time that cannot be converted is
    // written as year "0000" and not "1900".
    const int32_t year = getYear();
    const char16_t* units = format->getCharacters();
    const int32_t length = format->getLength();
    int32_t position = 0;
    while (position < length) {
        int32_t percent = position;
        // Finds the end of the literal run, which is then copied in one piece; the run is empty
        // between two adjacent specifiers.
        while (percent < length && units[percent] != '%')
            ++percent;
        result->appendCharacters(units + position, percent - position);
        // A single "%" that ends the format writes nothing.
        if (percent + 1 >= length)
            break;
        const char16_t letter = units[percent + 1];
        // Moves past the percent sign and its letter before the letter is looked at, so an unknown
        // one cannot stall the loop.
        position = percent + 2;
        switch (letter) {
        case 'd': result->appendFormat("%02d", t.tm_mday); break;
        case 'e': result->appendFormat("%d", t.tm_mday); break;
        case 'D': {
            // Counts full spans of 86400 seconds from now, not changes of the calendar day, and
            // cuts towards zero: 36 hours ahead gives "+1", 36 hours ago "-1", and less than a day
            // either way "+0".
            const int64_t days = int64_t(std::trunc(getTimeIntervalSinceNow() / 86400.0));
            result->appendFormat(days >= 0 ? "+%lld" : "%lld", static_cast<long long>(days));
            break;
        }
        // The C library counts the days of the year from 0, so 1 January is written as "001".
        case 'j': result->appendFormat("%03d", t.tm_yday + 1); break;
        case 'w': result->appendFormat("%d", t.tm_wday); break;
        case 'a': result->appendString(nameAt(abbreviatedWeekdayTitles(), t.tm_wday)); break;
        case 'A': result->appendString(nameAt(weekdayTitles(), t.tm_wday)); break;
        case 'm': result->appendFormat("%02d", t.tm_mon + 1); break;
        case 'b': result->appendString(nameAt(abbreviatedMonthTitles(), t.tm_mon)); break;
        case 'B': result->appendString(nameAt(monthTitles(), t.tm_mon)); break;
        case 'Y': result->appendFormat("%04d", year); break;
        case 'y': {
            // Cutting the first two digits off the padded year gives "05" for 2005.
            GNString* fourDigits = GNString::createWithFormat("%04d", year);
            result->appendString(fourDigits->getSubstringFromIndex(2));
            break;
        }
        case 'H': result->appendFormat("%02d", t.tm_hour); break;
        // Noon and midnight are 12 on a 12-hour clock: 12:30 is "12 PM",
        // 00:15 "12 AM".
        case 'I': result->appendFormat("%02d", t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12); break;
        case 'p': result->appendCString(t.tm_hour >= 12 ? "PM" : "AM"); break;
        case 'M': result->appendFormat("%02d", t.tm_min); break;
        case 'S': result->appendFormat("%02d", t.tm_sec); break;
        case '%': result->appendCString("%"); break;
        default: {
            // An unknown specifier is logged and adds nothing to the result; the text after it is
            // still written.
            GNString* unknown = format->getSubstringWithRange(percent, 2);
            GNLog("%s", unknown->getCString());
            break;
        }
        }
    }
    return result;
}

GNString* GNDate::getObjectDescription()
{
    struct tm t;
    getLocalTime(&t);
    return GNString::createWithFormat("%02i-%02i-%04i %02i:%02i", t.tm_mon + 1, t.tm_mday, getYear(), t.tm_hour,
        t.tm_min);
}

// --- Reading ----------------------------------------------------------------------------

GNDate* GNDate::createWithStringAndFormat(GNString* text, GNString* format)
{
    GN_ASSERT_TEXT(text, "dateString");
    GN_ASSERT_TEXT(format, "formatString");
    if (!text || !format)
        return nullptr;
    const std::vector<Token> tokens = tokensOf(format);
    GNScanner* scanner = GNScanner::createWithString(text);
    // An empty optional means that the text gave no value, which has to stay distinct from a 0
    // that was read.
    std::optional<int32_t> year, month, day, hour, hour12, minute, second;
    std::optional<std::u16string> meridiem;
    std::optional<int64_t> relativeSeconds;

    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (!token.specifier)
            continue;
        // When another specifier follows directly, this is its text, such as "%M". A date text
        // does not normally hold that, so the fixed count applies: "1405" with "%H%M" is read as
        // 14 and 05.
        GNString* next = i + 1 < tokens.size() ? tokens[i + 1].text : nullptr;
        // A number: up to the next token when the text holds it further on,
        // else a fixed count of characters.
        auto readNumber = [&](int32_t count, bool fewerWillDo) -> std::optional<int32_t> {
            // With "5.3.2005" and "%d.%m.%Y" the day and the month run up to the next "." and give
            // 5 and 3, while the year, with nothing after it, takes four characters. A single last
            // character is enough for the two-digit fields but not for "%Y".
            GNString* digits = nullptr;
            const int32_t location = scanner->getScanLocation();
            const int32_t remaining = text->getLength() - location;
            if (next && text->getRangeOfStringInRange(next, location, remaining + 1).location >= 0)
                scanner->scanUpToString(next, &digits);
            else if (remaining >= count)
                scanner->scanCharacterCount(count, &digits);
            else if (fewerWillDo && remaining == 1)
                scanner->scanCharacterCount(1, &digits);
            if (!digits)
                return std::nullopt;
            // Whether the characters were a proper number is not checked here; the comparison at
            // the end of the method decides that.
            return digits->getIntValue();
        };
        switch (token.letter) {
        case 'd':
        case 'e': day = readNumber(2, true); break;
        case 'm': month = readNumber(2, true); break;
        case 'H': hour = readNumber(2, true); break;
        case 'I': hour12 = readNumber(2, true); break;
        case 'M': minute = readNumber(2, true); break;
        case 'S': second = readNumber(2, true); break;
        case 'Y': year = readNumber(4, false); break;
        case 'y':
            year = readNumber(2, true);
            // Two digits: 21 to 99 are the 1900s, 0 to 20 the 2000s.
            if (year && *year < 100)
                year = *year > 20 ? 1900 + *year : 2000 + *year;
            break;
        case 'p': {
            GNString* letters = nullptr;
            if (scanner->scanCharacterCount(2, &letters)) {
                GNString* upper = letters->getUppercaseString();
                meridiem = std::u16string(upper->getCharacters(), size_t(upper->getLength()));
            }
            break;
        }
        case 'D': {
            GNString* offset = nullptr;
            if (scanner->scanUpToCharactersFromSet(GNString::getWhitespaceCharacters(), &offset)
                && offset->getLength() > 0) {
                char16_t sign = offset->getCharacterAtIndex(0);
                // Only a signed number counts as an offset in days: "+3" gives 259200 seconds. The
                // product is formed in 64 bits, since a large count of days would overflow 32.
                if (sign == '+' || sign == '-')
                    relativeSeconds = int64_t(offset->getIntValue()) * 86400;
            }
            break;
        }
        default: break;
        }
        // Steps over the literal between two fields so that the next number starts at its first
        // digit. The result is ignored, because a wrong separator shows up when the date is
        // written back.
        if (next)
            scanner->scanString(next, nullptr);
    }

    // An offset in days decides alone: it counts from the current moment, and the other fields,
    // the range checks and the final comparison play no part.
    if (relativeSeconds)
        return createWithTimeIntervalSinceNow(double(*relativeSeconds));

    // Has to come before the modulo below, which would fold a wrong 13 into 1.
    if (hour12 && (*hour12 < 0 || *hour12 > 12))
        return nullptr;
    if (meridiem && *meridiem != u"AM" && *meridiem != u"PM")
        return nullptr;
    // With both "%I" and "%H" in the format the 12-hour value wins.
    std::optional<int32_t> clockHour = hour12 ? hour12 : hour;
    // 12 AM is midnight and 12 PM noon.
    if (meridiem && clockHour)
        clockHour = *clockHour % 12 + (*meridiem == u"PM" ? 12 : 0);
    if (hour12 || meridiem)
        hour = clockHour;

    // A missing value is not outside any range; it is dealt with further down.
    auto outside = [](const std::optional<int32_t>& value, int32_t low, int32_t high) {
        return value && (*value < low || *value > high);
    };
    // The upper ends are generous: hour 24 passes here, but the library turns it into 00 of the
    // next day, and the comparison below then rejects the text.
    if (outside(year, 0, 9999) || outside(month, 1, 12) || outside(day, 1, 31) || outside(hour, 0, 24)
        || outside(minute, 0, 60) || outside(second, 0, 60))
        return nullptr;

    // A fixed day, not today, makes a pure time of day such as "14:05" read as the same date
    // whenever it is read.
    if (!hasSpecifier(tokens, kDateSpecifiers)) {
        year = 1970;
        month = 1;
        day = 1;
    }
    // A time is read to the precision the format gives: "14:05" with
    // "%H:%M" is 14:05:00, never a second of the moment it was read.
    for (std::optional<int32_t>* component : { &hour, &minute, &second }) {
        if (!*component && !hasSpecifier(tokens, component == &hour ? "HI" : component == &minute ? "M" : "S"))
            *component = 0;
    }
    // A new date holds the current time, which supplies the date fields that the format leaves
    // out.
    GNOwned<GNDate> now = allocAndInit();
    struct tm current;
    now->getLocalTime(&current);
    struct Component {
        // A reference, so that filling in a component below sets year, month or day itself.
        std::optional<int32_t>& value;
        const char* specifiers;
        int32_t current;
    };
    Component components[] = {
        { year, "yY", current.tm_year + 1900 },
        { month, "m", current.tm_mon + 1 },
        { day, "de", current.tm_mday },
    };
    for (Component& component : components) {
        if (component.value)
            continue;
        // A field that the format names but the text did not yield is a failure. One that the
        // format leaves out takes today's value: "27.03." with "%d.%m." is read in the current
        // year.
        if (hasSpecifier(tokens, component.specifiers))
            return nullptr;
        component.value = component.current;
    }

    GNDate* date = createWithComponents(*year, *month, *day, *hour, *minute, *second);
    // The library normalises what is out of range (30 February); only a date
    // that writes the text back was read right.
    GNString* written = normalizedForComparison(date->getStringWithFormat(format), format);
    // This also catches what the scan let through: "27.03.2005x" yields a full date, but the
    // written text lacks the "x". A clock time skipped by the change to daylight saving time gives
    // null too, as no date writes it back.
    if (!written->isEqual(normalizedForComparison(text, format)))
        return nullptr;
    return date;
}

// --- Comparison -------------------------------------------------------------------------

bool GNDate::isEqual(GNObject* other)
{
    auto* date = dynamic_cast<GNDate*>(other);
    // Null and objects of other classes fail the cast and compare as unequal.
    return date && date->_secondsSince1970 == _secondsSince1970;
}

GNHash GNDate::getHash()
{
    // Uses the same field as isEqual, so equal dates have equal hashes; the two have to change
    // together.
    return GNHash(_secondsSince1970);
}

int GNDate::compare(GNObject* other)
{
    auto* date = dynamic_cast<GNDate*>(other);
    if (!date) {
        GNException::raiseWithName("GNInvalidArgumentException");
        return 0;
    }
    if (_secondsSince1970 == date->_secondsSince1970)
        return 0;
    return _secondsSince1970 < date->_secondsSince1970 ? -1 : 1;
}

bool GNDate::supportsKeyValueCoding()
{
    return true;
}

// --- Keyed archives -------------------------------------------------------------

void GNDate::encodeWithKeyValueCoder(GNCoder* coder)
{
    GNObject::encodeWithKeyValueCoder(coder);
    // The text is local time without a zone, so an archive read in another time zone keeps the
    // clock reading but stands for another moment. The format must stay the same as in
    // initWithKeyValueCoder, which accepts only a text that this format writes back.
    coder->encodeObjectForKey(getStringWithFormat(GNString::createStaticWithConstCString("%d.%m.%Y %H:%M:%S")),
        GNString::createStaticWithConstCString("dateAsString"));
}

void GNDate::initWithKeyValueCoder(GNCoder* coder)
{
    GNObject::initWithKeyValueCoder(coder);
    auto* text = dynamic_cast<GNString*>(coder->decodeObjectForKey(GNString::createStaticWithConstCString("dateAsString")));
    if (!text)
        return;
    // The text is read into a separate date and only its seconds are taken over, so a failure
    // leaves this object untouched.
    if (GNDate* date = createWithStringAndFormat(text, GNString::createStaticWithConstCString("%d.%m.%Y %H:%M:%S")))
        _secondsSince1970 = date->_secondsSince1970;
}

void GNDate::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    // Keyed coders get no seconds from this method; their form is the text written by
    // encodeWithKeyValueCoder. The decoding method has the matching test.
    if (coder->isKeyedEncoder())
        return;
    coder->setVersionForClassname("GNDate", 1);
    // Loses nothing, because a kept time lies within 2^53 seconds, where a double holds every
    // whole number.
    coder->encodeDouble(double(_secondsSince1970));
}

void GNDate::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    // Has to return before decodeDouble: an archive of version 0 holds no seconds, and reading
    // them would consume the data that follows.
    if (coder->isKeyedDecoder() || coder->getVersionForClassname("GNDate") < 1)
        return;
    const double seconds = coder->decodeDouble();
    // A damaged value: no number leaves the date, one beyond every date
    // stands at the first or last one.
    if (!std::isnan(seconds))
        _secondsSince1970 = saturatedWholeSeconds(seconds, kLatestSeconds);
}
