/*
 * Supplies the maker's name and builds a bank's product link from two things: the last part of its
 * identifier and the name of the current language.
 */
#include "Common/Model/SVMakerSoundbank.h"

#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNURL.h"

GN_DEFINE_CLASS(SVMakerSoundbank, SVSoundbank) { }

// An address of the configuration, not a real page.
const char* const SVMakerSoundbank::kProductPageAddress = "https://www.example.org/soundbanks/product.php";

SVMakerSoundbank::~SVMakerSoundbank() = default;

GNString* SVMakerSoundbank::getVendorTitle()
{
    return GNString::createStaticWithConstCString("Quintara Software");
}

GNURL* SVMakerSoundbank::getProductWebPage()
{
    GNString* identifier = getIdentifier();
    if (!identifier)
        return nullptr;
    GNString* product = identifier->getPathExtension();
    GNLocale* locale = GNLocale::getCurrentLocale();
    GNString* languageName = locale ? locale->getLanguageName() : nullptr;
    // Stays "0" when there is no locale, no language name or no match; the names are compared in
    // their English spelling.
    const char* language = "0";
    static const char* const kDigits[][2] = {
        { "German", "1" }, { "French", "2" }, { "Spanish", "3" }, { "Japanese", "4" }, { "Italian", "5" },
        { "Swedish", "6" },
    };
    for (const auto& digit : kDigits)
        if (languageName && languageName->isEqualToCString(digit[0]))
            language = digit[1];
    // The product is a string object and takes %@, while the language is a plain C string and
    // takes %s; the arguments must keep this order.
    GNString* query = GNString::createWithFormat("id=svl_%@&L=%s", product, language);
    return GNURL::createWithString(GNString::createWithFormat("%s?%@", kProductPageAddress, query));
}
