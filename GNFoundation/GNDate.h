#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>
#include <ctime>

class GNCoder;
class GNString;

// A point in time with one-second resolution. Calendar components are those
// of the machine's local time zone (the C library's localtime and mktime, so
// TZ decides). Dates are written and read with a small strftime-like
// language whose weekday and month names come from the current locale; a
// text is read only when writing the date again gives the text back.
class GNDate : public GNObject {
    GN_DECLARE_CLASS(GNDate)
public:
    // Autoreleased. Seconds are truncated to whole seconds. Times come from
    // files: one beyond 2^53 seconds either side of 1970 (infinities too)
    // stands at that first or last date, and no number (NaN) gives the
    // current time, as a new date holds.
    static GNDate* createWithSecondsSince1970(double seconds);
    static GNDate* createWithTimeIntervalSinceNow(double seconds);
    // Local time; the library normalises components out of range (31 April
    // gives 1 May) and decides daylight saving time.
    static GNDate* createWithComponents(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
        int32_t second);
    // Null for any text that does not give itself back when the date is
    // written with the same format.
    static GNDate* createWithStringAndFormat(GNString* text, GNString* format);
    // Held to the same first and last dates; no number (NaN) adds nothing.
    GNDate* createByAddingTimeInterval(double seconds);

    double getSecondsSince1970();
    double getTimeIntervalSinceDate(GNDate* other);
    // Negative for past dates.
    double getTimeIntervalSinceNow();

    // Local time: the full year, month 1-12, day 1-31, hour 0-23; all 0 when
    // the time cannot be converted.
    int32_t getYear();
    int32_t getMonth();
    int32_t getDay();
    int32_t getHour();
    int32_t getMinute();
    int32_t getSecond();
    // The locale's names (fixed at their first use), else English ones.
    GNString* getWeekdayTitle();
    GNString* getAbbreviatedWeekdayTitle();
    GNString* getMonthTitle();
    GNString* getAbbreviatedMonthTitle();

    // "%d" day, "%e" day without zero, "%D" whole days from now ("+3", "-2"),
    // "%j" day of the year, "%w" weekday (0 Sunday), "%a" "%A" weekday names,
    // "%m" month, "%b" "%B" month names, "%Y" year, "%y" its last two digits,
    // "%H" hour, "%I" hour on a 12-hour clock (12 for noon and midnight),
    // "%p" "AM" or "PM", "%M" minute, "%S" second, "%%" "%".
    GNString* getStringWithFormat(GNString* format);

    // "03-27-2005 14:05": month, day, year, hour, minute.
    GNString* getObjectDescription() override;
    bool isEqual(GNObject* other) override;
    GNHash getHash() override;
    // Raises "GNInvalidArgumentException" for anything but a date.
    int compare(GNObject* other) override;
    bool supportsKeyValueCoding() override;
    // Keyed archives: the base's keys, then the local time as "dateAsString"
    // ("%d.%m.%Y %H:%M:%S"). A text that does not read leaves the date as
    // it was.
    void initWithKeyValueCoder(GNCoder* coder) override;
    void encodeWithKeyValueCoder(GNCoder* coder) override;
    // Binary archives (and so the registry form of property lists): the
    // seconds since 1970 as a double, class version 1. An archive of version
    // 0 holds no time: the date reads as the time it is read, as it always did;
    // so does a damaged version 1 whose seconds are no number. Seconds beyond
    // the first or last date stand at it.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;

private:
    // False, with every field 0, when the time cannot be converted.
    bool getLocalTime(struct tm* components);

    int64_t _secondsSince1970 = 0;
};
