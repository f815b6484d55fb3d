/*
 * Holds the locales of the program and turns texts into the user's language. Each locale registers
 * itself in a shared list when initialised, and two atomic pointers name the current locale and
 * the default one, which is English. A lookup builds a key from a text and an optional comment,
 * searches the locale's own table, then the default locale's, and ends with the untranslated text.
 * A translation of a format text is used only if its directives equal those of the text. Locales
 * have to be initialised before lookups, since without a current one GNGetLocalizedString returns
 * its text as it came.
 */
#include "GNFoundation/GNLocale.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFormatEngine.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

GN_DEFINE_CLASS(GNLocale, GNObject) { }

namespace {

// Must match the separator spelled out in the formats of createLocalizationKey and
// getLocalizedStringForCString; otherwise comments would no longer be cut off keys.
constexpr char kCommentSeparator[] = " // ";
constexpr char kEnglish[] = "English";

// Written on the user-interface thread at start-up, read everywhere after.
std::atomic<GNLocale*> gCurrentLocale { nullptr };
std::atomic<GNLocale*> gDefaultLocale { nullptr };

GNString* keyString(const char* literal)
{
    return GNString::createStaticWithConstCString(literal);
}

// Lists the format directives in order, so comparing two lists with == checks their number, order
// and spelling together.
std::vector<std::string> directivesOf(GNString* string)
{
    return GNFormatEngineListDirectives(string->getCharacters(), size_t(string->getLength()));
}

// Whether a translation reads the same arguments as its text. Only texts with
// a "%" are formats; a translation of any other text is free.
bool conversionsMatch(GNString* text, GNString* translation)
{
    // A text such as "Half" may therefore be translated as "50%" without being rejected.
    if (!text->containsUnicharacter(u'%'))
        return true;
    return directivesOf(text) == directivesOf(translation);
}

} // namespace

void GNLocale::releaseObjects()
{
    _language.reset();
    _dateFormat.reset();
    _timeFormat.reset();
    _translations.reset();
    _dictionary.reset();
    GNObject::releaseObjects();
}

// Fills the fields, lists the locale, then may publish it as default or current. A null dictionary
// is allowed and leaves formats and translations null, so lookups go on to the default locale.
void GNLocale::initWithLanguageAndDictionary(GNString* language, GNDictionary* dictionary)
{
    _language = language;
    _dictionary = dictionary;
    _dateFormat = dictionary ? dictionary->getObjectForKey(keyString("DateFormat")) : nullptr;
    _timeFormat = dictionary ? dictionary->getObjectForKey(keyString("TimeFormat")) : nullptr;
    // An entry of any other type gives null here, which later lookups treat as having no table.
    _translations = dictionary ? dynamic_cast<GNDictionary*>(dictionary->getObjectForKey(keyString("Translations")))
                               : nullptr;
    getLocales()->addObject(this);

    if (language && language->isEqual(keyString(kEnglish))) {
        // The fields are set before this release store, so a thread that loads the pointer with
        // acquire sees them filled.
        gDefaultLocale.store(this, std::memory_order_release);
        GNLocale* none = nullptr;
        // English becomes current only while nothing else is. If German was initialised first for
        // a German user, the exchange fails and German stays.
        gCurrentLocale.compare_exchange_strong(none, this, std::memory_order_acq_rel);
    }
    // The user's own language replaces whatever is current, so the order in which English and it
    // are initialised does not matter.
    if (language && language->isEqual(getUserDefaultLanguageName()))
        gCurrentLocale.store(this, std::memory_order_release);
}

GNString* GNLocale::getLanguageName()
{
    return _language;
}

GNLocale* GNLocale::getCurrentLocale()
{
    return gCurrentLocale.load(std::memory_order_acquire);
}

// Null is accepted; GNGetLocalizedString then returns texts untranslated.
void GNLocale::setCurrentLocale(GNLocale* locale)
{
    gCurrentLocale.store(locale, std::memory_order_release);
}

GNLocale* GNLocale::getDefaultLocale()
{
    return gDefaultLocale.load(std::memory_order_acquire);
}

GNList* GNLocale::getLocales()
{
    // Made on the first call and detached from its owner, so it stays for the life of the process.
    static GNList* locales = GNList::createRetainedWithObjectArray(nullptr, 0).detach();
    return locales;
}

GNList* GNLocale::getLanguageNames()
{
    GNList* names = GNList::createWithObjectArray(nullptr, 0);
    GNList* locales = getLocales();
    for (int32_t i = 0; i < locales->getCount(); ++i) {
        if (GNString* name = static_cast<GNLocale*>(locales->getObjectAtIndex(i))->getLanguageName())
            names->addObject(name);
    }
    return names;
}

GNLocale* GNLocale::getLocaleWithLanguageName(GNString* name)
{
    GNList* locales = getLocales();
    for (int32_t i = 0; i < locales->getCount(); ++i) {
        auto* locale = static_cast<GNLocale*>(locales->getObjectAtIndex(i));
        if (locale->getLanguageName() && locale->getLanguageName()->isEqual(name))
            return locale;
    }
    return nullptr;
}

GNString* GNLocale::getUserDefaultLanguageName()
{
    const char* setting = nullptr;
    // The first variable that is set and not empty decides, even if its language is not in the
    // table below.
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = getenv(variable);
        if (value && *value) {
            setting = value;
            break;
        }
    }
    // "de_DE.UTF-8", "de@euro", "de": the language code comes first.
    std::string code = setting ? setting : "";
    // "de_DE.UTF-8" is cut at index 2 to "de". With none of these characters the whole value is
    // kept.
    code = code.substr(0, code.find_first_of("_.@"));
    static const struct {
        const char* code;
        const char* language;
    } kLanguages[] = {
        { "de", "German" }, { "es", "Spanish" }, { "fr", "French" },
        { "it", "Italian" }, { "ja", "Japanese" }, { "sv", "Swedish" },
    };
    for (const auto& entry : kLanguages) {
        if (code == entry.code)
            return keyString(entry.language);
    }
    // No setting, "C" or a language outside the table, such as "pt_BR", all end here.
    return keyString(kEnglish);
}

GNDictionary* GNLocale::createDefaultLocaleDictionary()
{
    // Each value comes before its key. There is no "Translations" entry, so a locale initialised
    // with this has no table of its own.
    return GNDictionary::createWithObjectsAndKeys(keyString("%m/%d/%Y"), keyString("DateFormat"),
        keyString("%H:%M"), keyString("TimeFormat"));
}

GNObject* GNLocale::getObjectForKey(GNString* key)
{
    GN_ASSERT_TEXT(key, "key != 0");
    if (_dictionary) {
        if (GNObject* value = _dictionary->getObjectForKey(key))
            return value;
    }
    GNLocale* fallback = getDefaultLocale();
    // The default locale does not ask itself a second time.
    if (fallback && fallback != this && fallback->_dictionary)
        return fallback->_dictionary->getObjectForKey(key);
    return nullptr;
}

GNString* GNLocale::createLocalizationKey(GNString* text, GNString* comment)
{
    GN_ASSERT_TEXT(text, "string");
    // The same object is returned, not a copy.
    if (!comment)
        return text;
    return GNString::createWithFormat("%@ // %@", text, comment);
}

GNString* GNLocale::getKeyWithoutComment(GNString* key)
{
    if (!key)
        return nullptr;
    GNRange separator = key->getRangeOfString(keyString(kCommentSeparator));
    // A negative location means no separator, and the key itself comes back; lookUpTranslation
    // relies on that identity. "Open // menu" gives "Open".
    return separator.location < 0 ? key : key->getSubstringToIndex(separator.location);
}

// Tries the exact key, then its text without the comment, then any key with the same text under
// another comment. "Open // menu" can thus be answered by "Open // button".
GNString* GNLocale::lookUpTranslation(GNString* key, GNDictionary* translations)
{
    if (!translations || !key)
        return nullptr;
    if (auto* value = dynamic_cast<GNString*>(translations->getObjectForKey(key)))
        return value;
    GNString* text = getKeyWithoutComment(key);
    if (auto* value = dynamic_cast<GNString*>(translations->getObjectForKey(text)))
        return value;
    // The same pointer means the key had no comment, so a plain key never borrows a commented
    // key's translation.
    if (text == key)
        return nullptr;
    GNList* keys = translations->getKeys();
    for (int32_t i = 0; i < (keys ? keys->getCount() : 0); ++i) {
        auto* candidate = dynamic_cast<GNString*>(keys->getObjectAtIndex(i));
        // The prefix test is only a quick filter: "Opening // title" passes it for "Open" but
        // fails the comparison of whole texts.
        if (candidate && candidate->hasPrefix(text) && getKeyWithoutComment(candidate)->isEqual(text))
            return dynamic_cast<GNString*>(translations->getObjectForKey(candidate));
    }
    return nullptr;
}

// A usable translation from this locale's table, or null.
GNString* GNLocale::translationFromTable(GNString* key, GNString* text)
{
    GNString* translation = lookUpTranslation(key, _translations);
    // An empty translation counts as missing, so the default locale is asked next.
    if (!translation || translation->getLength() == 0)
        return nullptr;
    if (!conversionsMatch(text, translation)) {
        // A format must never read other arguments than its callers pass.
        GNLog("Translation Error Language:%s %s -> %s", _language ? _language->getCString() : "",
            key->getCString(), translation->getCString());
        return nullptr;
    }
    return translation;
}

GNString* GNLocale::getLocalizedStringForKey(GNString* text, GNString* comment)
{
    GNString* key = createLocalizationKey(text, comment);
    // Runs for this locale and then the default one, and stops once the default has been tried.
    for (GNLocale* locale = this; locale;) {
        if (GNString* translation = locale->translationFromTable(key, text))
            return translation;
        GNLocale* fallback = getDefaultLocale();
        if (!fallback || locale == fallback)
            break;
        locale = fallback;
    }
    // The text is returned, not the key, so the comment is never shown to the user.
    return text;
}

GNString* GNLocale::getLocalizedStringForCString(const char* text, const char* comment)
{
    GN_ASSERT_TEXT(text, "cString");
    if (!text)
        text = "";
    GNString* literal = GNString::createStaticWithConstCString(text);
    // The text is passed as an argument, so a "%" in it is not read as a directive.
    GNString* key = comment ? GNString::createWithFormat("%s // %s", text, comment) : literal;
    for (GNLocale* locale = this; locale;) {
        if (GNString* translation = locale->translationFromTable(key, literal))
            return translation;
        GNLocale* fallback = getDefaultLocale();
        if (!fallback || locale == fallback)
            break;
        locale = fallback;
    }
    return literal;
}

void GNLocale::releaseUnusedTranslations()
{
    GNList* locales = getLocales();
    for (int32_t i = 0; i < locales->getCount(); ++i) {
        auto* locale = static_cast<GNLocale*>(locales->getObjectAtIndex(i));
        // Both of these still serve lookups. Any other locale finds nothing in its own table
        // afterwards and relies on the default's.
        if (locale != getCurrentLocale() && locale != getDefaultLocale())
            locale->_translations.reset();
    }
}

// Collects the character right after each "%": "%d of %s" splits into "", "d of " and "s", giving
// "ds". Returns null if there is no "%".
GNString* GNLocale::getFormatConversionCharacters(GNString* string)
{
    if (!string)
        return nullptr;
    static constexpr char kPercent[] = "%";
    // Empty fragments are kept so that the first one is always what precedes the first "%", even
    // when the string starts with it.
    GNList* fragments = string->getComponentsSeparatedByStringSkippingEmpty(keyString(kPercent), false);
    if (fragments->getCount() < 2)
        return nullptr;
    GNString* characters = GNString::create();
    for (int32_t i = 1; i < fragments->getCount(); ++i) {
        auto* fragment = static_cast<GNString*>(fragments->getObjectAtIndex(i));
        // An empty fragment comes from "%%" or a "%" at the end, which name no conversion.
        if (fragment->getLength() == 0 || fragment->getCharacterAtIndex(0) == '%')
            continue;
        // The low byte of the character, as "%c" writes it.
        char byte = char(fragment->getCharacterAtIndex(0) & 0xFF);
        characters->appendCStringWithLength(&byte, 1);
    }
    characters->setImmutable();
    return characters;
}

// Finds the entries that translationFromTable would reject, under their full keys with comments.
// Null means no table or no mismatch.
GNDictionary* GNLocale::getTranslationsWithMismatchedConversions()
{
    if (!_translations)
        return nullptr;
    GNDictionary* mismatched = nullptr;
    GNList* keys = _translations->getKeys();
    for (int32_t i = 0; i < (keys ? keys->getCount() : 0); ++i) {
        auto* key = dynamic_cast<GNString*>(keys->getObjectAtIndex(i));
        auto* translation = key ? dynamic_cast<GNString*>(_translations->getObjectForKey(key)) : nullptr;
        if (!translation || translation->getLength() == 0)
            continue;
        // The comment is no format: only the text before it is compared.
        GNString* text = getKeyWithoutComment(key);
        if (!getFormatConversionCharacters(text) || conversionsMatch(text, translation))
            continue;
        if (!mismatched)
            mismatched = GNDictionary::createWithObjectsAndKeysArray(nullptr, 0);
        mismatched->setObjectForKey(translation, key);
    }
    return mismatched;
}

GNString* GNGetLocalizedString(const char* text, const char* comment)
{
    GNLocale* locale = GNLocale::getCurrentLocale();
    if (!locale)
        return GNString::createStaticWithConstCString(text);
    return locale->getLocalizedStringForCString(text, comment);
}
