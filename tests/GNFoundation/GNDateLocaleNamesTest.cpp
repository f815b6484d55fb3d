#include "GNFoundation/GNDate.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <initializer_list>

// Dates take their names from the locale that is current when they first need
// them, and keep them: this program makes that locale before any date is written.
namespace {

using GNDateLocaleNamesTest = PoolTest;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNList* listOf(std::initializer_list<const char*> texts)
{
    GNList* list = GNList::createWithObjectArray(nullptr, 0);
    for (const char* text : texts)
        list->addObject(str(text));
    return list;
}

TEST_F(GNDateLocaleNamesTest, NamesComeFromTheCurrentLocaleAndStay)
{
    GNDictionary* values = GNDictionary::createWithObjectsAndKeys(
        listOf({ "Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag" }),
        str("WeekdayTitles"),
        listOf({ "Januar", "Februar", "M\xE4rz", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober",
            "November", "Dezember" }),
        str("MonthTitles"),
        listOf({ "So", "Mo", "Di" }), str("AbbreviatedWeekdayTitles"));  // not one name per day: unusable
    GNOwned<GNLocale> german = GNLocale::allocAndInit();
    german->initWithLanguageAndDictionary(str("German"), values);
    GNLocale::setCurrentLocale(german);

    GNDate* date = GNDate::createWithComponents(2005, 3, 27, 14, 5, 0);
    EXPECT_EQ(textOf(date->getStringWithFormat(str("%A, %e. %B %Y"))), "Sonntag, 27. M\xE4rz 2005");
    EXPECT_EQ(textOf(date->getWeekdayTitle()), "Sonntag");
    EXPECT_EQ(textOf(date->getMonthTitle()), "M\xE4rz");
    EXPECT_EQ(textOf(date->getAbbreviatedWeekdayTitle()), "Sun");
    EXPECT_EQ(textOf(date->getAbbreviatedMonthTitle()), "Mar");

    // Later changes of the current locale do not reach names already taken.
    GNLocale::setCurrentLocale(nullptr);
    EXPECT_EQ(textOf(date->getWeekdayTitle()), "Sonntag");
}

} // namespace
