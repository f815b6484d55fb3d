#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNDictionary;
class GNList;
class GNString;

// One user-interface language: its name, its table of translations and its
// other language-dependent values (date and time formats, weekday and month
// names, decimal separators), all read from one dictionary with the keys
// "Translations", "DateFormat", "TimeFormat", "WeekdayTitles",
// "AbbreviatedWeekdayTitles", "MonthTitles", "AbbreviatedMonthTitles",
// "DecimalSeparator" and "PossibleDecimalSeparator". The dictionary is handed
// in whole; whoever reads the language tables (the resource layer) makes it.
//
// Every user-visible literal goes through GNGetLocalizedString: the current
// locale's translation, else the default (English) locale's, else the literal.
// A literal may carry a comment for translators; "text // comment" is then
// its lookup key. Locales are made on the user-interface thread at start-up
// and only read afterwards; lookups take no lock.
class GNLocale : public GNObject {
    GN_DECLARE_CLASS(GNLocale)
public:
    // Fills the locale, appends it to the list of locales and makes it the
    // default locale when its language is "English" (and current when there
    // is none yet), the current one when it is the user's language.
    virtual void initWithLanguageAndDictionary(GNString* language, GNDictionary* dictionary);
    GNString* getLanguageName();

    // May be null.
    static GNLocale* getCurrentLocale();
    static void setCurrentLocale(GNLocale* locale);
    static GNLocale* getDefaultLocale();
    // Every locale made so far, in order; never released.
    static GNList* getLocales();
    static GNList* getLanguageNames();  // autoreleased
    static GNLocale* getLocaleWithLanguageName(GNString* name);
    // From the first of LC_ALL, LC_MESSAGES and LANG that is set: "German",
    // "Spanish", "French", "Italian", "Japanese", "Swedish", else "English".
    static GNString* getUserDefaultLanguageName();
    // The values of a language without its own tables: the date as
    // month/day/year ("%m/%d/%Y") and the time as "%H:%M". Autoreleased.
    static GNDictionary* createDefaultLocaleDictionary();

    // This locale's value, else the default locale's, else null.
    GNObject* getObjectForKey(GNString* key);

    static GNString* createLocalizationKey(GNString* text, GNString* comment);
    static GNString* getKeyWithoutComment(GNString* key);
    // The table's value for the key, else for its text without the comment,
    // else (for a key with a comment) for the first key with the same text
    // and any comment; null when none.
    static GNString* lookUpTranslation(GNString* key, GNDictionary* translations);
    // A translation that is empty, or that would read other arguments than
    // the text (its format conversions differ), counts as missing. The
    // results belong to the tables or are static: callers do not own them.
    GNString* getLocalizedStringForKey(GNString* text, GNString* comment);
    GNString* getLocalizedStringForCString(const char* text, const char* comment);

    // Drops the tables of every locale that is neither current nor default.
    static void releaseUnusedTranslations();

    // The first character of every conversion of the text ("%i of %@" gives
    // "i@"), or null when the text holds no "%".
    static GNString* getFormatConversionCharacters(GNString* string);
    // Every entry whose text holds a "%" and whose non-empty translation
    // reads other conversions (flags, width, precision, length or kind, in
    // order); null when there are none. Autoreleased.
    GNDictionary* getTranslationsWithMismatchedConversions();

protected:
    void releaseObjects() override;

private:
    GNString* translationFromTable(GNString* key, GNString* text);

    GNRef<GNString> _language;
    GNRef<GNObject> _dateFormat;
    GNRef<GNObject> _timeFormat;
    GNRef<GNDictionary> _translations;
    GNRef<GNDictionary> _dictionary;
};

// The current locale's translation of a literal; without a current locale the
// literal's static string. The comment may be null.
GNString* GNGetLocalizedString(const char* text, const char* comment = nullptr);
