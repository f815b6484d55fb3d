/*
 * Checks how locales find translations and values, build lookup keys, compare format conversions
 * and pick the user's language. makeLocale builds a translation table, puts it in a dictionary
 * under "Translations" and initializes a new locale with both. The list of locales, the current
 * locale and the default locale are shared by the whole run, and making a locale can change which
 * one is current. Tests that depend on that choice therefore fix the environment variables first,
 * and list positions are counted from the length found at the start.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Non-ASCII letters are passed as single bytes, such as \xF6, and the tests expect textOf to give
// the same bytes back.
GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Locales live for the whole run, so each test makes its own and sets the
// current and default locale it needs; the previous ones are put back after.
class GNLocaleTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // Read before the test makes a locale, because making one can already replace the current
        // locale.
        _previousCurrent = GNLocale::getCurrentLocale();
    }
    void TearDown() override
    {
        GNLocale::setCurrentLocale(_previousCurrent);
        PoolTest::TearDown();
    }

    // Translations as pairs of key and translation.
    static GNLocale* makeLocale(const char* language, std::initializer_list<std::pair<const char*, const char*>> table,
        GNDictionary* values = nullptr)
    {
        GNDictionary* translations = GNDictionary::createWithObjectsAndKeysArray(nullptr, 0);
        for (const auto& [key, translation] : table)
            translations->setObjectForKey(str(translation), str(key));
        // The table is added to a dictionary built from values, not to values itself. With the
        // default null, "Translations" is the only entry put in.
        GNDictionary* dictionary = GNDictionary::createWithDictionary(values);
        dictionary->setObjectForKey(translations, str("Translations"));
        GNLocale* locale = GNLocale::create();  // the list of locales keeps it
        // Only after this call does the locale have its name and table, so makeLocale returns it
        // no earlier.
        locale->initWithLanguageAndDictionary(str(language), dictionary);
        return locale;
    }

    GNLocale* _previousCurrent = nullptr;
};

TEST_F(GNLocaleTest, TranslatesWithFallbacksAndComments)
{
    // With "C" the user's language counts as English, so the German locale made below does not
    // become current by itself and the machine's own settings play no part.
    ScopedEnvironment environment { { "LC_ALL", "C" } };
    GNLocale* english = makeLocale("English", {
        { "Save", "Save" },
        { "Open // Menu item", "Open..." },
        { "%i files", "%i files" },
    });
    GNLocale* german = makeLocale("German", {
        { "Cancel // Alert button", "Abbrechen" },
        { "Save", "" },                    // empty: counts as missing
        { "Quit", "Beenden" },
        { "Delete // Menu item", "L\xF6schen" },
        { "%i files", "%s Dateien" },      // reads another argument
        { "%0.2f dB", "%0.1f dB" },        // same first character, other precision
        { "%i of %@", "%i von %@" },
    });
    // The cases rely on this: whatever German lacks or gets wrong must come from this English
    // table, or else be the text itself.
    ASSERT_EQ(GNLocale::getDefaultLocale(), english);
    // GNGetLocalizedString takes no locale, so German has to be current for the third check in the
    // loop to agree with the first two.
    GNLocale::setCurrentLocale(german);

    struct Case {
        const char* text;
        const char* comment;  // null: none
        const char* translation;
    };
    // Each result shows how far the search went. "Cancel" with "Preferences" has no entry of its
    // own, yet finds "Cancel // Alert button" by its text. Without a comment that entry is not
    // used, English has no "Cancel" either, and the text comes back. "%0.2f dB" is refused in
    // German and missing in English, so it also ends as the text.
    const Case cases[] = {
        { "Cancel", "Alert button", "Abbrechen" },   // the key itself
        { "Cancel", "Preferences", "Abbrechen" },    // the same text with another comment
        { "Cancel", nullptr, "Cancel" },             // a key without comment finds no commented entry
        { "Quit", "File menu", "Beenden" },          // the text alone
        { "Delete", "Menu item", "L\xF6schen" },
        { "Save", nullptr, "Save" },                 // empty translation: the default locale's
        { "Open", "Menu item", "Open..." },          // missing: the default locale's
        { "Unknown", nullptr, "Unknown" },           // missing everywhere: the text
        { "%i files", nullptr, "%i files" },         // mismatched conversions: the default locale's
        { "%0.2f dB", nullptr, "%0.2f dB" },
        { "%i of %@", nullptr, "%i von %@" },
    };
    // Opened before the first lookup, so that the reports about refused translations are caught.
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " // " + (c.comment ? c.comment : "(none)"));
        // A missing comment is handed on as a null pointer and not wrapped by str, since no
        // comment gives other results than some comment does.
        EXPECT_EQ(textOf(german->getLocalizedStringForKey(str(c.text), c.comment ? str(c.comment) : nullptr)),
            c.translation);
        EXPECT_EQ(textOf(german->getLocalizedStringForCString(c.text, c.comment)), c.translation);
        EXPECT_EQ(textOf(GNGetLocalizedString(c.text, c.comment)), c.translation);
    }
    // The caller gets a usable text, so the log is where a refused translation shows up. Each
    // report names the language, the key and the translation.
    EXPECT_TRUE(log.contains("Translation Error Language:German %i files -> %s Dateien"));
    EXPECT_TRUE(log.contains("Translation Error Language:German %0.2f dB -> %0.1f dB"));
}

TEST_F(GNLocaleTest, UntranslatedLiteralsAreTheirStaticStrings)
{
    // Static storage keeps the characters in place for the whole run, so no string made from them
    // can outlive them.
    static const char kLiteral[] = "Nothing to translate";
    GNLocale::setCurrentLocale(nullptr);
    // This compares pointers, not text: an untranslated literal must give the very object that
    // createStaticWithConstCString returns for it.
    EXPECT_EQ(GNGetLocalizedString(kLiteral), GNString::createStaticWithConstCString(kLiteral));
    // An empty table makes the lookup run and fail, unlike the check above, which sets no current
    // locale.
    GNLocale* bare = makeLocale("Klingon", {});
    GNLocale::setCurrentLocale(bare);
    EXPECT_EQ(GNGetLocalizedString(kLiteral), GNString::createStaticWithConstCString(kLiteral));
    EXPECT_EQ(raisedBy([] { GNGetLocalizedString(nullptr); }).name, "GNAssertionException");
}

TEST_F(GNLocaleTest, BuildsAndTakesApartLookupKeys)
{
    EXPECT_EQ(textOf(GNLocale::createLocalizationKey(str("Cancel"), str("Alert button"))), "Cancel // Alert button");
    GNString* text = str("Cancel");
    // Without a comment the key is the text object itself, not an equal copy.
    EXPECT_EQ(GNLocale::createLocalizationKey(text, nullptr), text);
    // The cut is at the first separator, so a comment may contain " // " too; cutting at the last
    // would leave "Cancel // Alert".
    EXPECT_EQ(textOf(GNLocale::getKeyWithoutComment(str("Cancel // Alert // button"))), "Cancel");
    // The separator includes its spaces, so slashes inside a text do not cut it.
    EXPECT_EQ(textOf(GNLocale::getKeyWithoutComment(str("a//b"))), "a//b");
    EXPECT_EQ(GNLocale::getKeyWithoutComment(nullptr), nullptr);
    EXPECT_EQ(GNLocale::lookUpTranslation(str("Cancel"), nullptr), nullptr);
}

TEST_F(GNLocaleTest, ReadsTheFirstCharacterOfEachConversion)
{
    struct Case {
        const char* text;
        const char* characters;  // null: none
    };
    // The character directly after the percent sign is taken, not the conversion letter: "%0.2f"
    // gives "0", as "%0.1f" would. An escaped "%%" gives an empty string, while a lone percent
    // sign at the end gives null, as does a text without any.
    const Case cases[] = {
        { "%i of %@", "i@" },
        { "%0.2f dB", "0" },
        { "no conversions", nullptr },
        { "100%%", "" },
        { "100%", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GNString* characters = GNLocale::getFormatConversionCharacters(str(c.text));
        // Null and the empty string mean different things here, so null gets its own check.
        if (c.characters) {
            EXPECT_EQ(textOf(characters), c.characters);
        } else {
            EXPECT_EQ(characters, nullptr);
        }
    }
    EXPECT_EQ(GNLocale::getFormatConversionCharacters(nullptr), nullptr);
}

TEST_F(GNLocaleTest, ReportsTranslationsWhoseConversionsDiffer)
{
    struct Case {
        const char* key;
        const char* translation;
        bool reported;
    };
    // Unlike the first characters above, the whole conversion counts here, in order: "%0.2f" and
    // "%0.1f" differ in precision alone and are reported. "%%" takes no argument and is no
    // conversion. A key without conversions is not held to any, so "%s" as the translation of
    // "Cancel" passes.
    const Case cases[] = {
        { "%i files", "Dateien", true },
        { "%i files", "%i Dateien", false },
        { "%0.2f dB", "%0.1f dB", true },            // precision
        { "%5.1e s", "%5.1f s", true },              // kind
        { "%lld bytes", "%d Bytes", true },          // length
        { "%-8s|", "%8s|", true },                   // flags
        { "%i of %@", "%@ von %i", true },           // order
        { "%i of %@", "%i von %@", false },
        { "100%% done // Progress", "100%% fertig", false },
        { "Cancel // with 50% // in the comment", "Abbrechen", false },  // the comment is no format
        { "Cancel", "%s", false },                   // not a format
        { "%i tracks", "", false },                  // empty: not used anyway
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " -> " + c.translation);
        // A locale of its own for each case keeps the result to one entry, which the count of 1
        // below depends on.
        GNLocale* locale = makeLocale("Testish", { { c.key, c.translation } });
        GNDictionary* mismatched = locale->getTranslationsWithMismatchedConversions();
        if (c.reported) {
            ASSERT_NE(mismatched, nullptr);
            EXPECT_EQ(mismatched->getCount(), 1);
            // The result is filed under the full key and holds the refused translation.
            EXPECT_EQ(textOf(static_cast<GNString*>(mismatched->getObjectForKey(str(c.key)))), c.translation);
        } else {
            // When nothing differs the result is null, not an empty dictionary, so callers must
            // test for null before using it.
            EXPECT_EQ(mismatched, nullptr);
        }
    }
    // makeLocale always adds a table, so a locale without one has to be built by hand; GNOwned
    // holds it here.
    GNOwned<GNLocale> withoutTable = GNLocale::allocAndInit();
    withoutTable->initWithLanguageAndDictionary(str("Bare"), nullptr);
    EXPECT_EQ(withoutTable->getTranslationsWithMismatchedConversions(), nullptr);
}

TEST_F(GNLocaleTest, FindsTheUsersLanguage)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
    };
    // The first variable that is set and not empty decides, in the order LC_ALL, LC_MESSAGES,
    // LANG. For "es_ES@euro" the part before the underscore gives Spanish, although both others
    // say German. A language without a table gives English and does not move on to the next
    // variable.
    const Case cases[] = {
        { "de_DE.UTF-8", nullptr, nullptr, "German" },
        { nullptr, "fr_FR", "de_DE", "French" },         // LC_MESSAGES before LANG
        { "", "", "it_IT.UTF-8", "Italian" },            // empty settings do not count
        { "es_ES@euro", "de_DE", "de_DE", "Spanish" },   // LC_ALL first
        { nullptr, nullptr, "ja_JP.UTF-8", "Japanese" },
        { nullptr, nullptr, "sv", "Swedish" },
        { nullptr, nullptr, "pt_BR.UTF-8", "English" },  // Portuguese has no table
        { "C", nullptr, nullptr, "English" },
        { nullptr, nullptr, nullptr, "English" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // All three variables are named in each case, so that a setting of the machine cannot
        // decide the result.
        ScopedEnvironment environment { { "LC_ALL", c.lcAll }, { "LC_MESSAGES", c.lcMessages }, { "LANG", c.lang } };
        EXPECT_EQ(textOf(GNLocale::getUserDefaultLanguageName()), c.language);
    }
}

TEST_F(GNLocaleTest, TheUsersLanguageBecomesCurrentAndEnglishDefault)
{
    {
        ScopedEnvironment environment { { "LC_ALL", "de_DE.UTF-8" } };
        // Clearing the current locale reopens the choice, so that the locales made next can take
        // the place.
        GNLocale::setCurrentLocale(nullptr);
        GNLocale* english = makeLocale("English", {});
        EXPECT_EQ(GNLocale::getCurrentLocale(), english) << "English until the user's language comes";
        GNLocale* german = makeLocale("German", {});
        EXPECT_EQ(GNLocale::getCurrentLocale(), german);
        EXPECT_EQ(GNLocale::getDefaultLocale(), english);
    }
    {
        // The user's language has no table here, so it counts as English and the German locale
        // made later must not take over.
        ScopedEnvironment environment { { "LC_ALL", "pt_PT.UTF-8" } };
        GNLocale::setCurrentLocale(nullptr);
        GNLocale* english = makeLocale("English", {});
        makeLocale("German", {});
        // Earlier English locales are still in the list, so this also shows that the newly made
        // one is chosen.
        EXPECT_EQ(GNLocale::getCurrentLocale(), english);
        EXPECT_EQ(GNLocale::getDefaultLocale(), english);
    }
}

TEST_F(GNLocaleTest, ListsLocalesAndFallsBackForValues)
{
    GNDictionary* englishValues = GNDictionary::createWithObjectsAndKeys(str("."), str("DecimalSeparator"),
        str("%H:%M"), str("TimeFormat"));
    GNDictionary* germanValues = GNDictionary::createWithObjectsAndKeys(str(","), str("DecimalSeparator"));
    // Locales of other tests may already be listed, so positions are counted from here: English at
    // before, German at before + 1, French at before + 2.
    const int32_t before = GNLocale::getLocales()->getCount();
    GNLocale* english = makeLocale("English", { { "Yes", "Yes" } }, englishValues);
    GNLocale* german = makeLocale("Deutsch", { { "Yes", "Ja" } }, germanValues);
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // escape \xE7.
    GNLocale* french = makeLocale("Fran\xE7" "ais", { { "Yes", "Oui" } });

    GNList* locales = GNLocale::getLocales();
    ASSERT_EQ(locales->getCount(), before + 3);
    EXPECT_EQ(locales->getObjectAtIndex(before + 1), german);
    GNList* names = GNLocale::getLanguageNames();
    EXPECT_EQ(textOf(static_cast<GNString*>(names->getLastObject())), "Fran\xE7" "ais");
    EXPECT_EQ(GNLocale::getLocaleWithLanguageName(str("Deutsch")), german);
    EXPECT_EQ(GNLocale::getLocaleWithLanguageName(str("Latin")), nullptr);

    EXPECT_EQ(textOf(static_cast<GNString*>(german->getObjectForKey(str("DecimalSeparator")))), ",");
    // The German values have no "TimeFormat", so the default locale's is used; "MonthTitles" is in
    // neither and gives null.
    EXPECT_EQ(textOf(static_cast<GNString*>(german->getObjectForKey(str("TimeFormat")))), "%H:%M");
    EXPECT_EQ(german->getObjectForKey(str("MonthTitles")), nullptr);
    EXPECT_EQ(raisedBy([&] { german->getObjectForKey(nullptr); }).name, "GNAssertionException");

    // Only the current and the default locale keep their tables.
    GNLocale::setCurrentLocale(german);
    GNLocale::releaseUnusedTranslations();
    EXPECT_EQ(textOf(german->getLocalizedStringForKey(str("Yes"), nullptr)), "Ja");
    // French answered from its own table before; with "Oui" gone, the lookup falls through to the
    // default locale and does not fail.
    EXPECT_EQ(textOf(french->getLocalizedStringForKey(str("Yes"), nullptr)), "Yes") << "the default locale's";
    EXPECT_EQ(textOf(english->getLocalizedStringForKey(str("Yes"), nullptr)), "Yes");
    EXPECT_EQ(textOf(french->getLanguageName()), "Fran\xE7" "ais") << "names are kept";
}

TEST_F(GNLocaleTest, TheDefaultDictionaryWritesDatesMonthFirst)
{
    GNDictionary* values = GNLocale::createDefaultLocaleDictionary();
    EXPECT_EQ(textOf(static_cast<GNString*>(values->getObjectForKey(str("DateFormat")))), "%m/%d/%Y");
    EXPECT_EQ(textOf(static_cast<GNString*>(values->getObjectForKey(str("TimeFormat")))), "%H:%M");
}

} // namespace
